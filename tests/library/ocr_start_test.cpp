/*
 * Checks on_read_text_changed, the reaction to a Settings change, against a temporary home that
 * holds a stored text file and a History of two captures. The app's globals are replaced before
 * each call. The worker side is observed by handing the state's pending messages to an
 * OcrWorkerState and draining the history channel.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/settings.h"
#include "framework/app.h"
#include "library/history.h"
#include "library/ocr.h"
#include "library_fixture.h"

using namespace library;

class ReadTextSwitch : public library_test::TempHome {};

// The Settings observer follows "read_text": off deletes what was read and
// empties the queue, on queues every capture of the history again, and a
// change of any other setting does nothing.
TEST_F(ReadTextSwitch, FollowsTheSetting) {
    ui::App app;
    config::Settings settings;
    settings.read_text = true;
    app.set_global(settings);
    History history;
    for (std::uint64_t id : {3, 4}) {
        Entry e;
        e.id = id;
        e.path = home / (std::to_string(id) + ".png");
        history.entries.push_back(e);
    }
    app.set_global(history);
    OcrState& state = ocr_state();
    state.reading = true;
    OcrWorkerState worker;
    library_test::write_file(home / "text.jsonl", R"({"id":3,"text":"x","boxes":true})"
                                                  "\n");

    // A change to another setting leaves the stored texts and the log untouched.
    settings.theme = "other";
    app.set_global(settings);
    on_read_text_changed(app);
    EXPECT_TRUE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_EQ(log().find("reading text in captures was turned"), std::string::npos);

    settings.read_text = false;
    app.set_global(settings);
    on_read_text_changed(app);
    EXPECT_FALSE(state.reading);
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    // The switch-off reaches the worker only as messages, so they are taken here before the
    // history channel is read.
    ocr_worker_take_messages(state, worker);
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<HistoryMsg::TextsDropped>(msgs[0].kind));

    settings.read_text = true;
    app.set_global(settings);
    on_read_text_changed(app);
    EXPECT_TRUE(state.reading);
    ocr_worker_take_messages(state, worker);
    // Both captures are queued again, 3 included, because its stored text was deleted; the queue
    // is keyed by id.
    EXPECT_EQ(worker.queue.size(), 2u);
    EXPECT_EQ(worker.queue[4], home / "4.png");
}

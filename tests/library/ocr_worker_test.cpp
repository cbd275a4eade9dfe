/*
 * Runs the text-reading worker one step at a time. Captures are queued into an OcrState, moved
 * into an OcrWorkerState by ocr_worker_take_messages and read by ocr_worker_pass with a fake
 * recognizer. Results land in text.jsonl, in per-capture word files and in Texts messages on the
 * history channel. The tests cover reading order, which captures count as done, failures,
 * switching reading off and on, loading stored texts at start, stopping a waiting worker, resting
 * after idle time, and a switch-off that races the start-up load.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "e2e/harness.h"
#include "library/ocr.h"
#include "library/text_store.h"
#include "library_fixture.h"

using namespace library;
using namespace std::chrono_literals;
using library_test::read_file;
using library_test::write_file;

namespace {

// Reads every picture as the text "text-{width}" with one word.
struct FakeRecognizer {
    std::vector<std::uint32_t> widths;  // in the order pictures were read
    bool fail = false;
    // With use_override set, text_override replaces the text, while the single word box is still
    // named after the width.
    std::string text_override;
    bool use_override = false;

    // The recognizer captures this, so the FakeRecognizer must outlive every pass that uses it.
    // With fail set, each call records the width and then returns an error.
    Recognizer fn() {
        return [this](RgbaView picture) -> Result<RecognizedText> {
            widths.push_back(picture.width);
            if (fail) return base::fail("Windows has no text recognizer for any of Morvane's languages");
            std::string text = use_override ? text_override : fmt::format("text-{}", picture.width);
            return RecognizedText{text, {{1, 2, 3, 4, "w" + std::to_string(picture.width)}}};
        };
    }
};

}  // namespace

class OcrWorker : public library_test::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // Every test starts with reading on; queueing is ignored while it is off.
        state.reading = true;
    }
    // A picture whose width names it.
    std::filesystem::path picture(int width) {
        // Saves an 8-pixel-high PNG named after its width, for example 50.png, so the recorded
        // widths show which captures were read.
        auto path = home / fmt::format("{}.png", width);
        library_test::pattern_image(width, 8).save(QString::fromStdString(path.string()), "PNG");
        return path;
    }
    // Queues the captures, then moves the pending messages into the worker state, the step a
    // running worker takes on its own.
    void queue(std::vector<ReadRequest> captures) {
        queue_captures_for_reading(state, captures);
        ocr_worker_take_messages(state, worker);
    }
    bool pass(const Recognizer& recognize) { return ocr_worker_pass(state, worker, recognize); }

    OcrState state;
    OcrWorkerState worker;
    FakeRecognizer fake;
};

TEST_F(OcrWorker, ReadsNewestFirstAndStoresEachResult) {
    // Ids 5, 9, 7: the largest id is read first.
    queue({{5, picture(50)}, {9, picture(90)}, {7, picture(70)}});
    EXPECT_TRUE(pass(fake.fn()));
    queue({{8, picture(80)}});  // queued while 9 was read: larger than 7, so next
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pass(fake.fn()));
    EXPECT_EQ(fake.widths, (std::vector<std::uint32_t>{90, 80, 70, 50}));

    // Each result is appended to text.jsonl, and its words are kept apart. Each read sends its own
    // Texts message, so four reads give four messages.
    StoredTexts stored = load_stored_texts();
    EXPECT_EQ(stored.done, (std::unordered_set<std::uint64_t>{5, 7, 8, 9}));
    EXPECT_EQ(stored.texts[9], "text-90");
    EXPECT_EQ(load_words(9), (std::vector<Word>{{1, 2, 3, 4, "w90"}}));
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 4u);
    auto& first = std::get<HistoryMsg::Texts>(msgs[0].kind).texts;
    EXPECT_EQ(first, (std::vector<std::pair<std::uint64_t, std::string>>{{9, "text-90"}}));

    // Done captures are neither queued again nor read again.
    queue({{9, picture(90)}});
    EXPECT_TRUE(worker.queue.empty());
}

TEST_F(OcrWorker, QueueRules) {
    // A repeated id keeps one queue slot and takes the later path.
    queue({{3, "/a.png"}, {3, "/b.png"}});
    ASSERT_EQ(worker.queue.size(), 1u);
    EXPECT_EQ(worker.queue[3], "/b.png");
    // With reading off, nothing more is queued.
    state.reading = false;
    queue({{4, "/c.png"}});
    EXPECT_EQ(worker.queue.size(), 1u);
}

TEST_F(OcrWorker, FailuresAreNotMarkedDone) {
    // A missing file fails before the recognizer is called, so no width is recorded.
    queue({{1, home / "missing.png"}});
    EXPECT_FALSE(pass(fake.fn()));  // dropped silently, no pause
    EXPECT_TRUE(fake.widths.empty());

    // A recognizer error is logged with the file's path; the capture is not marked done, nothing
    // is stored and nothing is sent.
    fake.fail = true;
    queue({{2, picture(20)}});
    EXPECT_FALSE(pass(fake.fn()));
    EXPECT_NE(
        log().find(fmt::format("could not read the text in {}: Windows has no text recognizer for any of "
                               "Morvane's languages",
                               (home / "20.png").string())),
        std::string::npos)
        << log();
    EXPECT_TRUE(worker.done.empty());
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_TRUE(library_test::drain_messages().empty());
}

TEST_F(OcrWorker, EmptyTextIsStoredButNotSent) {
    // The override text is left empty.
    fake.use_override = true;
    queue({{4, picture(40)}});
    EXPECT_TRUE(pass(fake.fn()));
    EXPECT_TRUE(worker.done.contains(4));
    // Stored with boxes, so the capture counts as done and is not read again; only the message is
    // left out.
    EXPECT_EQ(read_file(home / "text.jsonl"), R"({"id":4,"text":"","boxes":true})"
                                              "\n");
    EXPECT_TRUE(std::filesystem::exists(home / "text" / "4.json"));
    EXPECT_TRUE(library_test::drain_messages().empty());
}

TEST_F(OcrWorker, ResultAfterSwitchOffIsDiscarded) {
    queue({{4, picture(40)}});
    // Switching off during the read: the result arrives but is neither stored nor marked done.
    Recognizer switch_off_midway = [&](RgbaView picture) -> Result<RecognizedText> {
        state.reading = false;
        return fake.fn()(picture);
    };
    EXPECT_TRUE(pass(switch_off_midway));  // a result: the pause still follows
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_TRUE(worker.done.empty());
}

TEST_F(OcrWorker, StartLoadsStoredTextsOnce) {
    // The line for 4 has no boxes field. Its text is sent, but it does not count as done, so the
    // log counts 2.
    write_file(home / "text.jsonl", R"({"id":8,"text":"eight","boxes":true})"
                                    "\n"
                                    R"({"id":3,"text":"three","boxes":true})"
                                    "\n"
                                    R"({"id":4,"text":"four"})"
                                    "\n");
    ocr_worker_start(state, worker);
    EXPECT_EQ(worker.done, (std::unordered_set<std::uint64_t>{3, 8}));
    EXPECT_NE(log().find("text read from 2 captures before"), std::string::npos);
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 1u);
    // Texts are sent in id order, not in file order.
    EXPECT_EQ(std::get<HistoryMsg::Texts>(msgs[0].kind).texts,
              (std::vector<std::pair<std::uint64_t, std::string>>{{3, "three"}, {4, "four"}, {8, "eight"}}));
    // Captures whose text is stored are skipped; a line without "boxes" is read again.
    queue({{3, picture(30)}, {4, picture(40)}});
    EXPECT_EQ(worker.queue.size(), 1u);
}

TEST_F(OcrWorker, NothingStoredSaysNothing) {
    // An unparsable line leaves nothing done, nothing logged and nothing sent.
    write_file(home / "text.jsonl", "garbage\n");
    ocr_worker_start(state, worker);
    EXPECT_TRUE(worker.done.empty());
    EXPECT_EQ(log().find("text read from"), std::string::npos);
    EXPECT_TRUE(library_test::drain_messages().empty());
}

TEST_F(OcrWorker, SwitchingOffDeletesEverythingAndOnQueuesAgain) {
    queue({{4, picture(40)}, {5, picture(50)}});
    EXPECT_TRUE(pass(fake.fn()));
    library_test::drain_messages();
    ASSERT_TRUE(std::filesystem::exists(home / "text"));

    // Turning off needs both the flag and switch_reading_off. Once the worker takes the messages,
    // it clears queue and done, deletes text.jsonl and the text folder, and sends one
    // TextsDropped.
    state.reading = false;
    switch_reading_off(state);
    ocr_worker_take_messages(state, worker);
    EXPECT_TRUE(worker.queue.empty());
    EXPECT_TRUE(worker.done.empty());
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(home / "text"));
    EXPECT_NE(log().find("reading text in captures was turned off, so what was read is deleted"),
              std::string::npos);
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<HistoryMsg::TextsDropped>(msgs[0].kind));

    state.reading = true;
    std::vector<ReadRequest> all = {{4, home / "40.png"}, {5, home / "50.png"}};
    // Turning on queues every capture given, including those read before, and sends nothing.
    switch_reading_on(state, all);
    ocr_worker_take_messages(state, worker);
    EXPECT_EQ(worker.queue.size(), 2u);
    EXPECT_NE(log().find("reading text in captures was turned on"), std::string::npos);
    EXPECT_TRUE(library_test::drain_messages().empty());
}

TEST_F(OcrWorker, StopEndsAWaitingWorkerPromptly) {
    // The thread signals through a promise, so a hanging worker is caught by a timed wait instead
    // of by join.
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    std::thread thread([&] {
        ocr_worker(state);
        ended.set_value();
    });
    // Past its start (the languages published) it waits for a message.
    e2e::wait_until(
        [&] {
            // The worker publishes its languages during start-up, so a non-empty list means it has
            // moved on to waiting.
            std::lock_guard lock(state.languages_lock);
            return !state.languages.empty();
        },
        10s, 1ms);
    stop_ocr_worker(state);
    // A worker that does not end fails here; its thread, still joinable, then
    // ends the test program rather than letting it hang in a join.
    ASSERT_EQ(end.wait_for(10s), std::future_status::ready) << "the worker did not stop";
    thread.join();
    EXPECT_EQ(state.inbox.size(), 0u) << "the worker took the Stop message";
}

// The engines go once reading has rested, once only, and a capture queued
// afterwards is still read.
TEST_F(OcrWorker, RestingGivesTheEnginesBackOnceAndLaterCapturesAreRead) {
    // Atomic because the pass thread calls rest while this thread reads the count.
    std::atomic<int> rests{0};
    worker.rest = [&] { ++rests; };
    // A 1 ms idle limit lets the second pass rest almost at once.
    worker.rest_after = 1ms;
    queue({{5, picture(50)}});
    ASSERT_TRUE(pass(fake.fn()));
    EXPECT_EQ(rests, 0) << "no rest while there was work";

    std::promise<bool> passed;
    // With an empty queue this pass waits. It should rest once, then wake for the capture queued
    // below and read it.
    std::thread thread([&] { passed.set_value(pass(fake.fn())); });
    EXPECT_TRUE(e2e::wait_until([&] { return rests == 1; }, 10s, 1ms));
    // Queued without ocr_worker_take_messages: the waiting pass must pick it up itself.
    queue_captures_for_reading(state, std::vector<ReadRequest>{{6, picture(60)}});
    auto result = passed.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the rested worker did not wake";
    thread.join();
    EXPECT_TRUE(result.get());
    EXPECT_EQ(rests, 1);
    EXPECT_EQ(fake.widths, (std::vector<std::uint32_t>{50, 60}));
}

// Switching off at the moment the worker has read "text.jsonl" but not yet
// taken its done set: what it read must reach neither the history nor its
// done set, or those captures would show text while reading is off and never
// be read again once it is on.
TEST_F(OcrWorker, SwitchingOffWhileTheStoredTextsAreLoadedLeavesNoTextAndOnReadsEveryCapture) {
    write_file(home / "text.jsonl", R"({"id":3,"text":"three","boxes":true})"
                                    "\n");
    // The third argument replaces the stored-text loader, so the switch-off falls after the file
    // was read but before the worker uses what it read.
    ocr_worker_start(state, worker, [&] {
        StoredTexts stored = load_stored_texts();
        state.reading = false;
        switch_reading_off(state);
        return stored;
    });
    bool history_has_texts = false;
    // Messages are replayed in order: a TextsDropped after a Texts leaves the history without
    // text.
    for (const auto& msg : library_test::drain_messages()) {
        if (std::holds_alternative<HistoryMsg::Texts>(msg.kind)) history_has_texts = true;
        if (std::holds_alternative<HistoryMsg::TextsDropped>(msg.kind)) history_has_texts = false;
    }
    EXPECT_FALSE(history_has_texts) << "texts reached the history after the switch-off";
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_EQ(log().find("text read from"), std::string::npos);

    state.reading = true;
    std::vector<ReadRequest> all = {{3, picture(30)}, {4, picture(40)}};
    switch_reading_on(state, all);
    ocr_worker_take_messages(state, worker);
    EXPECT_EQ(worker.queue.size(), 2u) << "a capture read before the switch-off is read again";
    // Passes until the queue is empty; both 3 and 4 must then be stored as done.
    while (pass(fake.fn())) {
        if (worker.queue.empty()) break;
    }
    EXPECT_EQ(load_stored_texts().done, (std::unordered_set<std::uint64_t>{3, 4}));
}

/*
 * Runs start_history on a temporary MORVANE_HOME whose history file holds two entries. While the
 * load runs, it records a capture from another thread. It then pumps the Qt event loop until the
 * History global holds all three entries. The capture's id, search text, upload and thumbnail
 * marks and the version must all arrive through the history channel.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

#include "framework/app.h"
#include "library/history.h"
#include "library/ocr.h"
#include "library_fixture.h"

using namespace library;

namespace {

// Spins the Qt event loop in 10 ms slices for up to 5 s; the last call to done() lets a condition
// met right at the deadline still pass.
template <typename Done>
bool pump_until(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

// The whole road on the UI side: the loader's history and a capture recorded
// while it loads both reach the History global through the channel.
TEST(HistoryStart, LoadsAndAppliesMessagesOnTheUiThread) {
    // start_history opens the process's only history channel, and a second open yields nullptr, so
    // this test cannot run once a fixture has taken it.
    if (library_test::channel_taken_by_tests())
        GTEST_SKIP() << "the history channel was opened by another test";
    char pattern[] = "/tmp/morvane-start-XXXXXX";
    std::filesystem::path home = mkdtemp(pattern);
    setenv("MORVANE_HOME", home.c_str(), 1);
    // This id lies about 27.8 hours ahead of now_millis, so the check on the capture's id shows
    // whether that id was chosen with the loaded ids in view.
    std::uint64_t future = now_millis() + 100'000'000;
    library_test::write_file(
        home / "history.jsonl",
        fmt::format(R"({{"id":5,"path":"/a.png","app":"","title":"","width":4,"height":3}})"
                    "\n"
                    R"({{"id":{},"path":"/b.png","app":"","title":"","width":4,"height":3}})"
                    "\n",
                    future));
    ocr_state().reading = false;

    ui::App app;
    start_history(home / "Screenshots", app);
    QImage picture = library_test::pattern_image(64, 40);
    std::uint64_t id = 0;
    std::thread deliver([&] {
        id = record_capture(home / "c.png", library_test::view_of(picture), "Files", "Home", true, false);
    });

    // Three entries: the two from the file plus the capture.
    ASSERT_TRUE(pump_until([&] { return app.global<History>().entries.size() == 3; }));
    deliver.join();
    const History& history = app.global<History>();
    EXPECT_GT(id, future);  // waited for the loader: no id the file already holds
    EXPECT_EQ(history.entries.back().id, id);
    // App and title are lowercased, followed by the file name and an empty link field.
    EXPECT_EQ(history.entries.back().search, "files\nhome\nc.png\n");
    EXPECT_TRUE(history.uploading.contains(id));
    EXPECT_TRUE(history.thumbnails.contains(id));
    EXPECT_GE(history.version, 2u);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

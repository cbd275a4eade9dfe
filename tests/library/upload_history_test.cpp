/*
 * Tests uploading a capture and taking an upload down from the history view. The start functions
 * mark the capture id in the app's History global and hand a named body to a spawn function. The
 * body reads the file and queues an UploadJob, or asks the host to delete, and reports through
 * HistoryMsg messages, UploadEvent events, the history file and the log. One process-wide
 * UploadQueue is installed with worker_running set but no worker, so jobs and events wait in its
 * channels for a test to drain. FakeSpawn keeps thread bodies so each test decides when they run.
 */
#include "library/upload_history.h"

#include <gtest/gtest.h>

#include "framework/app.h"
#include "library/history_file.h"
#include "library_fixture.h"
#include "platform/clipboard_order.h"
#include "support/https_server.h"

using library::History;
using library::HistoryMsg;
using library::UploadEvent;
using K = UploadEvent::Kind;
using namespace std::string_literals;

namespace {

// The process's upload queue, without a worker: jobs and events stay in its channels.
library::UploadQueue& test_queue() {
    // Built once per process. If another queue was already installed, the new one is freed and the
    // installed one is used, so every test shares the same channels and length counter.
    static library::UploadQueue* queue = [] {
        auto* q = new library::UploadQueue;
        q->worker_running = true;
        if (!library::install_upload_queue(q)) delete q;
        return library::upload_queue();
    }();
    return *queue;
}

std::vector<UploadEvent> drain_events() {
    std::vector<UploadEvent> out;
    while (auto e = test_queue().events->try_recv()) out.push_back(std::move(*e));
    return out;
}

std::vector<library::UploadJob> drain_jobs() {
    std::vector<library::UploadJob> out;
    while (auto j = test_queue().jobs->try_recv()) out.push_back(std::move(*j));
    return out;
}

// Records the bodies it was asked to start, to run them when the test says so.
struct FakeSpawn {
    // Setting works to false makes each spawn fail with "no more threads", acting like a thread
    // that cannot start.
    bool works = true;
    std::vector<std::pair<std::string, std::function<void()>>> started;
    library::SpawnThread fn() {
        // The lambda captures this, so the FakeSpawn must outlive every call of the returned
        // function. A stored body does not run until the test calls it.
        return [this](std::string name, std::function<void()> body) -> Result<void> {
            if (!works) return base::fail("no more threads");
            started.emplace_back(std::move(name), std::move(body));
            return {};
        };
    }
};

class UploadFromHistory : public library_test::TempHome {
protected:
    void SetUp() override {
        // Drains leftovers from the shared queue and replaces the History global, so no uploading
        // or deleting marks carry over from an earlier test.
        TempHome::SetUp();
        test_queue();
        drain_events();
        drain_jobs();
        app.set_global(History{});
    }
    const History& history() const { return app.global<History>(); }
    // Fills only the id, path and optional delete code. Every other Entry field keeps its default.
    library::Entry entry(std::uint64_t id, std::filesystem::path path, std::optional<std::string> code = {}) {
        library::Entry e;
        e.id = id;
        e.path = std::move(path);
        e.delete_code = std::move(code);
        return e;
    }

    ui::App app;
};

}  // namespace

TEST_F(UploadFromHistory, HandsTheFileToTheQueueOnceWhileMarked) {
    // The file holds a NUL inside its bytes, so the job's bytes must be compared with their length
    // and not as a C string.
    auto file = home / "2026-12-14_shot.png";
    const std::string bytes("\x89PNG\r\n\x1a\n\0\0rest", 14);
    library_test::write_file(file, bytes);
    config::Settings settings;
    settings.host = config::UploadHost::Catbox;

    FakeSpawn spawn;
    library::start_history_upload(app, entry(5, file), settings, spawn.fn());
    library::start_history_upload(app, entry(5, file), settings, spawn.fn());  // already marked: nothing
    // Starting twice while id 5 is marked spawns only once.
    ASSERT_EQ(spawn.started.size(), 1u);
    EXPECT_EQ(spawn.started[0].first, "history-upload");
    EXPECT_EQ(history().uploading, (std::unordered_set<std::uint64_t>{5}));

    // The test expects the job to carry the sequence value as it stood before the body ran, so
    // taking a number returns the current value and then advances it.
    std::uint64_t before = platform::DELIVERY_SEQ.load();
    spawn.started[0].second();
    auto jobs = drain_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(std::string(jobs[0].png.begin(), jobs[0].png.end()), bytes);
    EXPECT_EQ(jobs[0].file_name, "2026-12-14_shot.png");
    EXPECT_EQ(jobs[0].capture_id, 5u);
    EXPECT_EQ(jobs[0].job_number, before);
    EXPECT_EQ(jobs[0].settings, settings);
    // The count is the queue length after this job is added.
    EXPECT_EQ(drain_events(), (std::vector<UploadEvent>{{.kind = K::Queued, .count = 1}}));
    // No worker ever takes the job, so the test clears the shared length itself. Otherwise the
    // next test's Queued count would start one higher.
    test_queue().length->store(0);
    EXPECT_NE(log().find("queued upload 2026-12-14_shot.png (1 in the queue)"), std::string::npos);
}

TEST_F(UploadFromHistory, AFileThatCannotBeReadEndsTheMarkWithoutAToast) {
    // A file that cannot be read must not use up a delivery number, queue a job or raise an event.
    std::uint64_t before = platform::DELIVERY_SEQ.load();
    library::upload_from_history(home / "gone.png", {}, 9);
    EXPECT_TRUE(drain_jobs().empty());
    EXPECT_TRUE(drain_events().empty());
    EXPECT_EQ(platform::DELIVERY_SEQ.load(), before);  // no number taken
    EXPECT_NE(log().find("could not read " + (home / "gone.png").string() + " to upload it: No such file"),
              std::string::npos)
        << log();
    // UploadEnded for id 9 is still posted so the history can drop its uploading mark.
    auto messages = library_test::drain_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<HistoryMsg::UploadEnded>(messages[0].kind).id, 9u);
}

TEST_F(UploadFromHistory, AThreadThatCannotStartRemovesTheMark) {
    FakeSpawn spawn{.works = false};
    // When the spawn fails, the mark added before it is removed at once and the spawner's message
    // is logged. No event reaches the user.
    library::start_history_upload(app, entry(5, home / "a.png"), {}, spawn.fn());
    EXPECT_TRUE(history().uploading.empty());
    EXPECT_NE(log().find("could not start the upload: no more threads"), std::string::npos);
    EXPECT_TRUE(drain_events().empty());
}

TEST_F(UploadFromHistory, JobNumbersFollowTheOrderTheyWereTaken) {
    library_test::write_file(home / "a.png", "png");
    // Numbers taken before and after the upload bracket its job number. This shows the number is
    // taken while the upload runs, not earlier.
    std::uint64_t first = platform::take_delivery_number();
    library::upload_from_history(home / "a.png", {}, 1);
    std::uint64_t third = platform::take_delivery_number();
    auto jobs = drain_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_LT(first, jobs[0].job_number);
    EXPECT_LT(jobs[0].job_number, third);
    drain_events();
    // As above, the worker-less queue's length has to be reset by hand.
    test_queue().length->store(0);
}

TEST(UploadFileName, IsTheLastComponentOrAFixedName) {
    struct Case {
        std::filesystem::path path;
        std::string want;
    };
    // A root path or one ending in .. has no final file name and gets the fixed name. A byte that
    // is not UTF-8 in the name becomes the replacement character.
    for (const Case& c : std::initializer_list<Case>{{"/home/u/Pictures/a b.png", "a b.png"},
                                                     {"/", "screenshot.png"},
                                                     {"/home/u/..", "screenshot.png"},
                                                     {"/home/u/\xff.png", "\xEF\xBF\xBD.png"}})
        EXPECT_EQ(library::upload_file_name(c.path), c.want) << c.path;
}

TEST_F(UploadFromHistory, ATakedownStartsOnlyForAnUnmarkedCaptureWithADeleteCode) {
    FakeSpawn spawn;
    // Without a delete code nothing is spawned and the call returns false.
    EXPECT_FALSE(library::start_takedown_from_history(app, entry(3, "/a.png"), {}, spawn.fn()));
    EXPECT_TRUE(library::start_takedown_from_history(app, entry(3, "/a.png", "code"), {}, spawn.fn()));
    // The second request for id 3 finds it already in deleting and returns false, so only one
    // upload-delete body was started.
    EXPECT_FALSE(library::start_takedown_from_history(app, entry(3, "/a.png", "code"), {}, spawn.fn()));
    ASSERT_EQ(spawn.started.size(), 1u);
    EXPECT_EQ(spawn.started[0].first, "upload-delete");
    EXPECT_EQ(history().deleting, (std::unordered_set<std::uint64_t>{3}));

    FakeSpawn broken{.works = false};
    // A failed spawn returns false, never adds id 4, leaves id 3's mark alone, and logs the
    // spawner's message.
    EXPECT_FALSE(library::start_takedown_from_history(app, entry(4, "/b.png", "code"), {}, broken.fn()));
    EXPECT_EQ(history().deleting, (std::unordered_set<std::uint64_t>{3}));
    EXPECT_NE(log().find("could not start the takedown: no more threads"), std::string::npos);
}

TEST_F(UploadFromHistory, ATakedownReportsItsOutcome) {
    test_support::HttpsServer server;
    // Only the Imgur endpoint is set, pointed at a local HTTPS server.
    library::HostEndpoints endpoints{.imgur = server.url("/3/image")};
    config::Settings settings;
    settings.imgur_client_id = "cid42";

    server.reply({{"body", R"({"success":true,"status":200})"}});
    // On success a gone record for id 11 is appended to the history file, and Gone, a TakenDown
    // event and a log line follow.
    library::take_upload_down(11, "dc11", settings, endpoints);
    EXPECT_EQ(library_test::read_file(history_file()), "{\"id\":11,\"gone\":true}\n");
    auto messages = library_test::drain_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<HistoryMsg::Gone>(messages[0].kind).id, 11u);
    EXPECT_EQ(drain_events(), (std::vector<UploadEvent>{{.kind = K::TakenDown}}));
    EXPECT_NE(log().find("the upload for capture 11 was taken down"), std::string::npos);

    // Each failing reply posts TakedownEnded for the id instead of Gone and sends exactly one
    // request. It raises either NeedsSetup with the host's error text or TakedownFailed.
    struct Case {
        const char* name;
        nlohmann::json reply;
        UploadEvent event;
        std::string log_line;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"refused client id",
              {{"status", 403}, {"body", R"({"data":{"error":"nope"}})"}},
              {.kind = K::NeedsSetup,
              .text = "Imgur said nope. Add your Imgur client ID in Settings to delete an upload."},
              "cannot take an upload down: Imgur said nope."},
             {"busy is not retried",
              {{"status", 429}, {"body", "slow"}},
              {.kind = K::TakedownFailed, .text = "Imgur answered 429: slow"},
              "could not take the upload down: Imgur answered 429: slow"},
         }) {
        server.reply(c.reply);
        int before = server.request_count();
        library::take_upload_down(12, "dc12", settings, endpoints);
        // One request per call shows that a 429 is not retried.
        EXPECT_EQ(server.request_count(), before + 1) << c.name;
        auto msgs = library_test::drain_messages();
        ASSERT_EQ(msgs.size(), 1u) << c.name;
        EXPECT_EQ(std::get<HistoryMsg::TakedownEnded>(msgs[0].kind).id, 12u) << c.name;
        EXPECT_EQ(drain_events(), std::vector<UploadEvent>{c.event}) << c.name;
        EXPECT_NE(log().find(c.log_line), std::string::npos) << c.name;
    }
    // Only the first take-down wrote to the history.
    EXPECT_EQ(library_test::read_file(history_file()), "{\"id\":11,\"gone\":true}\n");
    // The client id must never reach the log, not even inside an error text.
    EXPECT_EQ(log().find("cid42"), std::string::npos);
}

// Runs the real worker on a private queue with its own length counter. The custom host answers job
// 1 with a JSON link read at file.url and job 2 with a 400.
TEST_F(UploadFromHistory, TheWorkerUploadsJobsInOrderAndRecordsTheirLinks) {
    test_support::HttpsServer server;
    server.reply_to(1, {{"body", R"({"file":{"url":"https://cdn.example/1.png"}})"}});
    server.reply_to(2, {{"status", 400}, {"body", "bad file"}});
    config::Settings settings;
    settings.host = config::UploadHost::Custom;
    settings.custom_url = server.url("/upload");
    settings.custom_link_path = "file.url";

    // This queue is never installed, so the shared queue and the worker-less test queue stay
    // untouched.
    library::UploadQueue queue;
    std::atomic<std::uint64_t> length{0};
    queue.length = &length;
    queue.worker_running = true;
    // A capture went to the clipboard after these jobs were made: the links stay off it.
    platform::raise_latest_clipboard_seq(platform::take_delivery_number() + 100);
    library::enqueue_upload_to(queue, {.png = {0x89, 'P', 'N', 'G', 0},
                                       .file_name = "one.png",
                                       .settings = settings,
                                       .job_number = 1,
                                       .capture_id = 21});
    library::enqueue_upload_to(
        queue, {.png = {1}, .file_name = "two.png", .settings = settings, .job_number = 2, .capture_id = 22});
    // upload_worker loops until its job channel is closed. Closing it after the events arrive is
    // what lets join return.
    std::thread worker([&] { library::upload_worker(queue); });
    std::vector<UploadEvent> events;
    // Waits up to ten seconds for each of four events. A missing event breaks out and the
    // comparison below fails instead of hanging the test.
    while (events.size() < 4) {
        auto e = queue.events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        if (!e) break;
        events.push_back(std::move(*e));
    }
    queue.jobs->close();
    worker.join();

    // Both Queued events come before any result, and their counts rise as each job is added. The
    // success carries the link, while the failure carries the host's status and body.
    EXPECT_EQ(events, (std::vector<UploadEvent>{
                          {.kind = K::Queued, .count = 1},
                          {.kind = K::Queued, .count = 2},
                          {.kind = K::Uploaded, .count = 1, .link = "https://cdn.example/1.png"},
                          {.kind = K::Failed, .text = "the host answered 400: bad file"},
                      }));
    auto first = server.request(1);
    ASSERT_TRUE(first);
    // The file part holds the file name and the PNG bytes unchanged, NUL included.
    EXPECT_NE(first->body.find("filename=\"one.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG\0\r\n"s),
              std::string::npos);
    // Only the successful job writes a url record for capture 21. Capture 22 gets UploadEnded
    // instead of Link.
    EXPECT_EQ(library_test::read_file(history_file()), "{\"id\":21,\"url\":\"https://cdn.example/1.png\"}\n");
    auto messages = library_test::drain_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(std::get<HistoryMsg::Link>(messages[0].kind).id, 21u);
    EXPECT_EQ(std::get<HistoryMsg::UploadEnded>(messages[1].kind).id, 22u);
    EXPECT_NE(log().find("uploaded one.png https://cdn.example/1.png"), std::string::npos);
    EXPECT_NE(log().find("upload failed: the host answered 400: bad file"), std::string::npos);
    // The worker takes the length back down to 0 once both jobs are finished.
    EXPECT_EQ(length.load(), 0u);
}

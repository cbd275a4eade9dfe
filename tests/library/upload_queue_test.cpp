/*
 * Tests for the upload worker and queue. They feed the library's worker a FakeWorld whose hooks
 * play back queued attempt results, record sleeps, clipboard copies and history calls, and then
 * compare these with what each case expects. A shared atomic length counter, set before each run,
 * is checked against the counts carried by the events the queue emits. TempLog sends the library's
 * log to a fresh folder, so each case can check the exact log lines it caused. Events are read
 * back without blocking through drain once the worker or enqueue call has returned.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>

#include "base/channel.h"
#include "base/log.h"
#include "library/history.h"
#include "library/upload.h"
#include "library_fixture.h"
#include "support/https_server.h"

using library::UploadEvent;
using library::UploadFailure;
using library::UploadFailureKind;
using library::UploadResult;
using K = UploadEvent::Kind;

namespace {

// A log folder of the test's own, read back line by line (without the time stamps).
class TempLog {
public:
    TempLog() {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/morvane-upload-log-XXXXXX";
        dir_ = mkdtemp(pattern);
        base::set_log_folder(dir_);
    }
    ~TempLog() {
        // The log folder is reset before the directory is removed, so the library no longer points
        // at a folder that is about to vanish.
        base::set_log_folder({});
        std::filesystem::remove_all(dir_);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(test_support::read_whole_file(dir_ / "morvane.log"));
        // Keeps only what follows the first space found at index 11 or later. If a line has no
        // such space, find returns npos, and npos + 1 wraps to 0, so the whole line is kept.
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ', 11) + 1));
        return out;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// Builds a successful result, with an optional second code that write_link shows as "-" when it is
// absent.
UploadResult ok(std::string link, std::optional<std::string> code = std::nullopt) {
    return library::UploadedLink{std::move(link), std::move(code)};
}
UploadResult fail(UploadFailureKind kind, std::string text) {
    return std::unexpected(UploadFailure{kind, std::move(text)});
}

// Hooks that play back attempt results and record what the worker did.
struct FakeWorld {
    std::deque<UploadResult> results;
    int attempts = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    std::uint64_t latest_clipboard_seq = 0;
    bool clipboard_works = true;
    std::vector<std::string> copied;
    std::vector<std::string> calls;  // "link 7 https://... code" / "ended 7", in order

    // The lambdas capture this, so the FakeWorld must outlive every use of these hooks. Each
    // attempt pops the next queued result in order, so results must hold at least as many entries
    // as the worker makes attempts.
    library::UploadWorkerHooks hooks() {
        return {
            .attempt =
                [this](const library::UploadJob&) {
                    ++attempts;
                    auto r = results.front();
                    results.pop_front();
                    return r;
                },
            .sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); },
            .latest_clipboard_seq = [this] { return latest_clipboard_seq; },
            .copy_link = [this](const std::string& link) -> Result<void> {
                // A refused copy returns an error and records nothing in copied, which lets tests
                // check that the worker reports Uploaded rather than UploadedCopied.
                if (!clipboard_works) return base::fail("the clipboard is held by another program");
                copied.push_back(link);
                return {};
            },
            .write_link =
                [this](std::uint64_t id, const std::string& url, const std::optional<std::string>& code) {
                    // Each call is flattened to one string, so a single vector comparison checks
                    // both the order of the calls and their arguments.
                    calls.push_back(fmt::format("link {} {} {}", id, url, code.value_or("-")));
                },
            .upload_ended = [this](std::uint64_t id) { calls.push_back(fmt::format("ended {}", id)); },
        };
    }
};

// The capture id is optional. The tests treat its presence as "the file was saved" and as the id
// the history hooks receive.
library::UploadJob job(std::uint64_t number, std::optional<std::uint64_t> capture_id = std::nullopt) {
    return {.png = {1, 2, 3}, .file_name = "shot.png", .job_number = number, .capture_id = capture_id};
}

std::vector<UploadEvent> drain(base::Channel<UploadEvent>& channel) {
    std::vector<UploadEvent> out;
    while (auto e = channel.try_recv()) out.push_back(std::move(*e));
    return out;
}

}  // namespace

// Only Retry failures are retried, with waits of 1 s, 3 s and 8 s, for at most four attempts.
// Every other failure kind ends the job after its first attempt.
TEST(UploadWorker, RetriesOnlyRetryFailuresAfterOneThreeAndEightSeconds) {
    using std::chrono::milliseconds;
    const auto retry = fail(UploadFailureKind::Retry, "connection refused");
    struct Case {
        const char* name;
        std::vector<UploadResult> results;
        int attempts;
        std::vector<milliseconds> sleeps;
        UploadEvent event;
        std::vector<std::string> log;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"three retries then a link",
              {retry, retry, retry, ok("https://h/a")},
              4,
              {milliseconds(1000), milliseconds(3000), milliseconds(8000)},
              {.kind = K::UploadedCopied, .count = 0, .link = "https://h/a"},
              {"upload will retry: connection refused", "upload will retry: connection refused",
               "upload will retry: connection refused", "uploaded shot.png https://h/a"}},
             {"four retry failures",
              {retry, retry, retry, fail(UploadFailureKind::Retry, "the fourth")},
              4,
              {milliseconds(1000), milliseconds(3000), milliseconds(8000)},
              {.kind = K::Failed, .text = "the fourth"},
              {"upload will retry: connection refused", "upload will retry: connection refused",
               "upload will retry: connection refused", "upload failed: the fourth"}},
             {"needs setup at once",
              {fail(UploadFailureKind::NeedsSetup, "Add your upload URL.")},
              1,
              {},
              {.kind = K::NeedsSetup, .text = "Add your upload URL."},
              {"upload needs setup: Add your upload URL."}},
             {"bad reply at once",
              {fail(UploadFailureKind::BadReply, "the host answered 404: no")},
              1,
              {},
              {.kind = K::Failed, .text = "the host answered 404: no"},
              {"upload failed: the host answered 404: no"}},
             {"no answer is not retried",
              {fail(UploadFailureKind::NoAnswer, "No answer"), ok("https://never")},
              1,
              {},
              {.kind = K::Failed, .text = "No answer"},
              {"upload failed: No answer"}},
         }) {
        TempLog log;
        FakeWorld world;
        world.results.assign(c.results.begin(), c.results.end());
        library::UploadQueue queue;
        // The length starts at 1 because the job under test counts as queued. The worker drops it
        // to 0 and reports that value as the event's count.
        std::atomic<std::uint64_t> length{1};
        queue.length = &length;
        // A job with a capture id: its file was saved.
        library::run_upload_job(job(5, 77), world.hooks(), queue);
        EXPECT_EQ(world.attempts, c.attempts) << c.name;
        EXPECT_EQ(world.sleeps, c.sleeps) << c.name;
        EXPECT_EQ(drain(*queue.events), std::vector<UploadEvent>{c.event}) << c.name;
        EXPECT_EQ(log.lines(), c.log) << c.name;
        EXPECT_EQ(length.load(), 0u) << c.name;
    }
}

TEST(UploadWorker, AFailedUploadOfAnUnsavedCaptureDoesNotClaimTheFileWasSaved) {
    TempLog log;
    FakeWorld world;
    world.results.assign({fail(UploadFailureKind::BadReply, "the host answered 500: x")});
    library::UploadQueue queue;
    std::atomic<std::uint64_t> length{1};
    queue.length = &length;
    library::run_upload_job(job(6), world.hooks(), queue);
    auto events = drain(*queue.events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].file_saved);
}

// The link is copied only when the job number is strictly greater than the latest clipboard
// sequence. With job 8, a sequence of 7 copies, while 9 or 8 do not.
TEST(UploadWorker, PutsTheLinkOnTheClipboardOnlyWhenNoNewerCaptureWentThere) {
    struct Case {
        const char* name;
        std::uint64_t job_number;
        std::uint64_t latest_clipboard_seq;
        bool clipboard_works;
        K kind;
        bool copied;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"newer than the last plain capture", 8, 7, true, K::UploadedCopied, true},
             {"a plain capture came after the job", 8, 9, true, K::Uploaded, false},
             {"the same number is not newer", 8, 8, true, K::Uploaded, false},
             {"the clipboard stays held", 8, 0, false, K::Uploaded, false},
         }) {
        TempLog log;
        FakeWorld world;
        world.results = {ok("https://h/x", "del1")};
        world.latest_clipboard_seq = c.latest_clipboard_seq;
        world.clipboard_works = c.clipboard_works;
        library::UploadQueue queue;
        // A length of 3 becomes 2 once this job finishes, so every case expects a count of 2.
        std::atomic<std::uint64_t> length{3};
        queue.length = &length;
        library::run_upload_job(job(c.job_number, 42), world.hooks(), queue);

        EXPECT_EQ(drain(*queue.events),
                  (std::vector<UploadEvent>{{.kind = c.kind, .count = 2, .link = "https://h/x"}}))
            << c.name;
        EXPECT_EQ(world.copied,
                  c.copied ? std::vector<std::string>{"https://h/x"} : std::vector<std::string>{})
            << c.name;
        // The link is recorded whatever happens to the clipboard.
        EXPECT_EQ(world.calls, std::vector<std::string>{"link 42 https://h/x del1"}) << c.name;
        auto lines = log.lines();
        bool copy_failed_logged =
            !lines.empty() &&
            lines.back() == "could not copy the link: the clipboard is held by another program";
        // Only a refused copy adds the "could not copy" line, so comparing the last log line tells
        // the cases apart.
        EXPECT_EQ(copy_failed_logged, !c.clipboard_works) << c.name;
    }
}

// With a capture id, success calls write_link and any failure calls upload_ended. Without a
// capture id, neither hook is called.
TEST(UploadWorker, TouchesTheHistoryOnlyForJobsWithACaptureId) {
    TempLog log;
    for (auto [result, id, want] : std::initializer_list<
             std::tuple<UploadResult, std::optional<std::uint64_t>, std::vector<std::string>>>{
             {ok("https://h/1"), 9, {"link 9 https://h/1 -"}},
             {fail(UploadFailureKind::BadReply, "x"), 9, {"ended 9"}},
             {fail(UploadFailureKind::NeedsSetup, "x"), 9, {"ended 9"}},
             {ok("https://h/1"), std::nullopt, {}},
             {fail(UploadFailureKind::BadReply, "x"), std::nullopt, {}},
         }) {
        FakeWorld world;
        world.results = {result};
        library::UploadQueue queue;
        // Starting at 0 checks that finishing a job does not move the counter below zero or wrap
        // it around.
        std::atomic<std::uint64_t> length{0};  // already 0: stays 0
        queue.length = &length;
        library::run_upload_job(job(1, id), world.hooks(), queue);
        EXPECT_EQ(world.calls, want);
        EXPECT_EQ(length.load(), 0u);
        EXPECT_EQ(drain(*queue.events).size(), 1u);
    }
}

// Each hand-over raises the count (1, 2, 3), and each finished job lowers it (2, 1, 0). The
// clipboard sequence stays at 0, so every link is copied.
TEST(UploadQueue, CountsJobsFromHandOverToOutcome) {
    TempLog log;
    library::UploadQueue queue;
    std::atomic<std::uint64_t> length{0};
    queue.length = &length;
    queue.worker_running = true;
    for (int i = 0; i < 3; ++i) library::enqueue_upload_to(queue, job(10 + i));
    EXPECT_EQ(drain(*queue.events), (std::vector<UploadEvent>{{.kind = K::Queued, .count = 1},
                                                              {.kind = K::Queued, .count = 2},
                                                              {.kind = K::Queued, .count = 3}}));
    FakeWorld world;
    world.results = {ok("https://h/1"), ok("https://h/2"), ok("https://h/3")};
    // The jobs are pulled from the queue's own channel in the order they were handed over, which
    // is why the links arrive as 1, 2, 3.
    while (auto next = queue.jobs->try_recv())
        library::run_upload_job(std::move(*next), world.hooks(), queue);
    EXPECT_EQ(drain(*queue.events),
              (std::vector<UploadEvent>{{.kind = K::UploadedCopied, .count = 2, .link = "https://h/1"},
                                        {.kind = K::UploadedCopied, .count = 1, .link = "https://h/2"},
                                        {.kind = K::UploadedCopied, .count = 0, .link = "https://h/3"}}));
    EXPECT_EQ(log.lines().front(), "queued upload shot.png (1 in the queue)");
}

// With no worker running, the hand-over still emits Queued, then fails at once. It leaves nothing
// in the channel, puts the length back to 0, and sends an UploadEnded history message for the
// capture id.
TEST(UploadQueue, AStoppedQueueFailsEachHandOver) {
    TempLog log;
    // This first call throws away messages left by earlier tests, so the later call sees only the
    // message this hand-over sent.
    library_test::drain_messages();
    library::UploadQueue queue;
    std::atomic<std::uint64_t> length{0};
    queue.length = &length;
    queue.worker_running = false;
    library::enqueue_upload_to(queue, job(3, 77));
    EXPECT_EQ(
        drain(*queue.events),
        (std::vector<UploadEvent>{{.kind = K::Queued, .count = 1},
                                  {.kind = K::Failed, .text = "The upload queue stopped, restart Morvane"}}));
    EXPECT_EQ(length.load(), 0u);
    EXPECT_EQ(queue.jobs->size(), 0u);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"queued upload shot.png (1 in the queue)",
                                        "the upload queue is not running, so shot.png was not uploaded"}));
    auto messages = library_test::drain_messages();
    ASSERT_EQ(messages.size(), 1u);
    auto* ended = std::get_if<library::HistoryMsg::UploadEnded>(&messages[0].kind);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->id, 77u);
}

// A held clipboard is retried up to fifty more times, sleeping 40 ms before each retry. With 50
// busy replies, the 51st call succeeds after 50 sleeps. With 51 busy replies, the call fails after
// 50 sleeps with "held". Any other error fails at once with no sleep.
TEST(UploadClipboard, TriesAHeldClipboardFiftyTimesMore) {
    struct Case {
        int busy_times;
        bool other_failure;
        bool ok;
        std::size_t sleeps;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, false, true, 0}, {50, false, true, 50}, {51, false, false, 50}, {0, true, false, 0}}) {
        int calls = 0;
        std::vector<std::chrono::milliseconds> sleeps;
        auto set =
            [&](std::string text) -> std::expected<platform::ClipboardContent, platform::ClipboardError> {
            EXPECT_EQ(text, "https://h/x");
            // The first busy_times calls report the clipboard as held. The flag set to true marks
            // this error as the kind that may be retried.
            if (calls++ < c.busy_times) return std::unexpected(platform::ClipboardError{true, "held"});
            if (c.other_failure) return std::unexpected(platform::ClipboardError{false, "no display"});
            return 1;
        };
        auto result = library::copy_link_to_clipboard(
            "https://h/x", set, [&](std::chrono::milliseconds d) { sleeps.push_back(d); });
        EXPECT_EQ(result.has_value(), c.ok) << c.busy_times;
        EXPECT_EQ(sleeps.size(), c.sleeps) << c.busy_times;
        for (auto d : sleeps) EXPECT_EQ(d, std::chrono::milliseconds(40));
        if (!c.ok) {
            EXPECT_EQ(result.error().to_string(), c.other_failure ? "no display" : "held");
        }
    }
}

// The upload queue: every upload of the program goes through one queue and
// one worker thread, "upload", one job after another in the order asked.
//
//   library::start_upload_queue(app);            // UI thread, once, at launch
//   library::enqueue_upload(std::move(job));      // any thread; never waits for the upload
//
// The worker makes one attempt per job with `upload_to_host` (hosts.h) and
// retries only failures of the Retry kind, after 1, 3 and 8 seconds. A link is
// written to the history (`write_link_line`), logged, and put on the clipboard
// when no capture delivered without upload went there since the job was made
// (its job number is above LATEST_CLIPBOARD_SEQ). Every job gets one outcome
// event; events reach the UI thread over a channel, and the launch hands them
// to the toasts.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/error.h"
#include "config/settings.h"
#include "library/hosts.h"
#include "platform/clipboard_order.h"

namespace ui {
class App;
}

namespace library {

// One upload; moved, never copied, through the queue.
struct UploadJob {
    std::vector<std::uint8_t> png;            // the whole PNG file, sent unchanged
    std::string file_name;                    // the name the host gets; also in log lines
    config::Settings settings;                // as they were when the job was made
    std::uint64_t job_number = 0;             // taken from DELIVERY_SEQ by the job's maker
    std::optional<std::uint64_t> capture_id;  // without one nothing goes to the history
};

// An outcome for the user; the launch shows it as a toast (capture::upload_toast),
// so a kind's number is the number of its toast kind.
struct UploadEvent {
    enum class Kind : std::uint8_t {
        Queued = 0,          // count: the queue length
        UploadedCopied = 1,  // count: jobs left; link
        Uploaded = 2,        // count: jobs left; link
        Failed = 3,          // text
        NeedsSetup = 4,      // text
        TakenDown = 6,
        TakedownFailed = 7,  // text
    };
    Kind kind = Kind::Failed;
    std::uint64_t count = 0;
    std::string link;
    std::string text;
    bool file_saved =
        true;  // Failed: the capture's PNG is on disk (a job without a capture id was not saved)
    bool operator==(const UploadEvent&) const = default;
};

// Jobs handed to the queue whose outcome was not reported yet.
extern std::atomic<std::uint64_t> UPLOAD_QUEUE_LEN;

inline constexpr std::array<std::chrono::seconds, 3> UPLOAD_RETRY_WAITS{
    std::chrono::seconds(1), std::chrono::seconds(3), std::chrono::seconds(8)};

// The channels of one queue. The process has one, in UPLOAD_QUEUE; tests make their own.
struct UploadQueue {
    std::shared_ptr<base::Channel<UploadJob>> jobs = std::make_shared<base::Channel<UploadJob>>();
    std::shared_ptr<base::Channel<UploadEvent>> events = std::make_shared<base::Channel<UploadEvent>>();
    // False when the worker could not be started: no job can be handed over.
    std::atomic<bool> worker_running{false};
    std::atomic<std::uint64_t>* length = &UPLOAD_QUEUE_LEN;
};

// The process's queue (UPLOAD_QUEUE), or nullptr before `start_upload_queue`.
UploadQueue* upload_queue();
// Makes `queue` the process's queue; false (and nothing changed) when one is set.
bool install_upload_queue(UploadQueue* queue);

// UI thread, once at launch: makes the queue, starts the "upload" thread and
// the task that hands each event to `on_event` on the UI thread. A second
// call changes nothing.
using UploadEventSink = std::function<void(ui::App&, UploadEvent)>;
void start_upload_queue(ui::App& app, UploadEventSink on_event);

// Any thread.
void enqueue_upload(UploadJob job);
void enqueue_upload_to(UploadQueue& queue, UploadJob job);

// Any thread; dropped when the queue was not started.
void send_upload_event(UploadEvent event);

// What the worker does besides deciding; the defaults are the real ones.
struct UploadWorkerHooks {
    std::function<UploadResult(const UploadJob&)> attempt;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::uint64_t()> latest_clipboard_seq;
    std::function<Result<void>(const std::string&)> copy_link;
    std::function<void(std::uint64_t, const std::string&, const std::optional<std::string>&)> write_link;
    std::function<void(std::uint64_t)> upload_ended;
};

// The real hooks around one HTTP client (which must outlive them).
UploadWorkerHooks default_upload_hooks(platform::HttpClient& client);

// Attempts, retries and the outcome of one job.
void run_upload_job(UploadJob job, const UploadWorkerHooks& hooks, UploadQueue& queue);

// The "upload" thread's body: jobs until the channel is closed and empty.
void upload_worker(UploadQueue& queue);

// Puts the link on the clipboard as text; a clipboard another program holds
// is tried again every 40 ms, 50 times.
Result<void> copy_link_to_clipboard(const std::string& link, const platform::ClipboardTextSetter& set_text,
                                    const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace library

/*
 * Keeps the process's one upload queue in an atomic cell that can be filled only once, and moves
 * jobs through it. enqueue_upload finds the installed queue, and enqueue_upload_to counts the job,
 * announces it and either hands it to the worker or reports a failure at once. run_upload_job,
 * called by the worker, makes the attempts through the hooks, lowers the shared length and turns
 * the result into a history update, a clipboard copy and one outcome event. The length counter is
 * shared by all of these and is lowered only through take_one, so it never wraps below zero.
 */
#include "library/upload.h"

#include <fmt/format.h>

#include "base/log.h"
#include "library/history.h"
#include "platform/clipboard_order.h"

namespace library {

// Raised by enqueue_upload_to for each job and lowered once when that job's outcome is known;
// UploadQueue::length points here unless a test's queue points elsewhere.
std::atomic<std::uint64_t> UPLOAD_QUEUE_LEN{0};

namespace {

// UPLOAD_QUEUE: set once, never freed (the worker and late senders may outlive statics).
std::atomic<UploadQueue*> upload_queue_cell{nullptr};

// One less job in the queue; never below 0. Gives the new length.
std::uint64_t take_one(std::atomic<std::uint64_t>& length) {
    // A failed compare_exchange_weak reloads `current`, so each pass tries again with the latest
    // value; at 0 the loop stops without storing anything.
    std::uint64_t current = length.load();
    while (current > 0 && !length.compare_exchange_weak(current, current - 1)) {
    }
    // `current` still holds the value that was replaced: 3 becomes 2 and 2 is returned, while 0
    // stays 0.
    return current > 0 ? current - 1 : 0;
}

}  // namespace

UploadQueue* upload_queue() { return upload_queue_cell.load(); }

// Succeeds only while the cell is nullptr; a second call leaves the first queue in place, and the
// caller must free the one it passed.
bool install_upload_queue(UploadQueue* queue) {
    UploadQueue* expected = nullptr;
    return upload_queue_cell.compare_exchange_strong(expected, queue);
}

void enqueue_upload(UploadJob job) {
    // A job before the queue exists is never counted, so the length needs no undoing here.
    if (UploadQueue* queue = upload_queue()) return enqueue_upload_to(*queue, std::move(job));
    // Only before launch started the queue; nothing can show a toast yet.
    append_log(fmt::format("the upload queue is not running, so {} was not uploaded", job.file_name));
    // The upload will never run, so the history is told now that it ended.
    if (job.capture_id) send_history_message(HistoryMsg{HistoryMsg::UploadEnded{*job.capture_id}});
}

void enqueue_upload_to(UploadQueue& queue, UploadJob job) {
    // fetch_add gives the old value, so with 2 jobs already waiting n is 3, the length that
    // includes this job.
    std::uint64_t n = queue.length->fetch_add(1) + 1;
    append_log(fmt::format("queued upload {} ({} in the queue)", job.file_name, n));
    // Queued goes out before the worker check, so a refused job shows Queued and then Failed.
    queue.events->send({.kind = UploadEvent::Kind::Queued, .count = n});
    // Without a running worker nobody reads the jobs channel, so the job is not sent there.
    if (queue.worker_running.load()) {
        queue.jobs->send(std::move(job));
        return;
    }
    // Takes back the count added above, because this job will not reach the worker.
    take_one(*queue.length);
    append_log(fmt::format("the upload queue is not running, so {} was not uploaded", job.file_name));
    if (job.capture_id) send_history_message(HistoryMsg{HistoryMsg::UploadEnded{*job.capture_id}});
    queue.events->send({.kind = UploadEvent::Kind::Failed,
                        .text = "The upload queue stopped, restart Morvane",
                        .file_saved = job.capture_id.has_value()});
}

void send_upload_event(UploadEvent event) {
    if (UploadQueue* queue = upload_queue()) queue->events->send(std::move(event));
}

// One first attempt plus up to one retry per wait in UPLOAD_RETRY_WAITS, so four attempts at most;
// success or any failure other than Retry stops at once. Example: Retry, Retry, success sleeps 1 s
// and 3 s and makes three attempts.
void run_upload_job(UploadJob job, const UploadWorkerHooks& hooks, UploadQueue& queue) {
    UploadResult result = hooks.attempt(job);
    for (std::size_t retry = 0;
         !result && result.error().kind == UploadFailureKind::Retry && retry < UPLOAD_RETRY_WAITS.size();
         ++retry) {
        append_log(fmt::format("upload will retry: {}", result.error().text));
        hooks.sleep(UPLOAD_RETRY_WAITS[retry]);
        result = hooks.attempt(job);
    }
    // Lowered only after the last attempt, so a job that is retrying still counts as queued;
    // `left` goes into the outcome event.
    std::uint64_t left = take_one(*queue.length);

    if (result) {
        const UploadedLink& uploaded = *result;
        // Only a job with a capture id has a history line to write the link to.
        if (job.capture_id) hooks.write_link(*job.capture_id, uploaded.link, uploaded.delete_code);
        append_log(fmt::format("uploaded {} {}", job.file_name, uploaded.link));
        auto kind = UploadEvent::Kind::Uploaded;
        // A capture delivered without upload after this job was made owns the clipboard now.
        if (job.job_number > hooks.latest_clipboard_seq()) {
            if (auto copied = hooks.copy_link(uploaded.link))
                kind = UploadEvent::Kind::UploadedCopied;
            else
                append_log(fmt::format("could not copy the link: {}", copied.error().to_string()));
        }
        queue.events->send({.kind = kind, .count = left, .link = uploaded.link});
        return;
    }

    const UploadFailure& failure = result.error();
    // On failure the history is told the upload ended; on success write_link takes its place.
    if (job.capture_id) hooks.upload_ended(*job.capture_id);
    if (failure.kind == UploadFailureKind::NeedsSetup) {
        append_log(fmt::format("upload needs setup: {}", failure.text));
        queue.events->send({.kind = UploadEvent::Kind::NeedsSetup, .text = failure.text});
    } else {
        append_log(fmt::format("upload failed: {}", failure.text));
        queue.events->send({.kind = UploadEvent::Kind::Failed,
                            .text = failure.text,
                            .file_saved = job.capture_id.has_value()});
    }
}

// The busy-clipboard retries come from retry_while_clipboard_busy; a final failure keeps only its
// text.
Result<void> copy_link_to_clipboard(const std::string& link, const platform::ClipboardTextSetter& set_text,
                                    const std::function<void(std::chrono::milliseconds)>& sleep) {
    auto set = platform::retry_while_clipboard_busy([&] { return set_text(link); }, sleep);
    if (!set) return base::fail(set.error().text);
    return {};
}

}  // namespace library

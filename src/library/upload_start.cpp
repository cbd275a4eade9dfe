// The "upload" thread and its start at launch.
#include <fmt/format.h>

#include <thread>

#include "base/log.h"
#include "base/thread.h"
#include "framework/app.h"
#include "library/history_file.h"
#include "library/upload.h"
#include "library/upload_history.h"
#include "platform/clipboard_order.h"

namespace library {

UploadWorkerHooks default_upload_hooks(platform::HttpClient& client) {
    auto sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return {
        .attempt =
            [&client](const UploadJob& job) {
                return upload_to_host(client, job.png, job.file_name, job.settings);
            },
        .sleep = sleep,
        .latest_clipboard_seq = [] { return platform::LATEST_CLIPBOARD_SEQ.load(); },
        .copy_link =
            [sleep](const std::string& link) {
                return copy_link_to_clipboard(link, platform::clipboard_set_text, sleep);
            },
        .write_link = write_link_line,
        .upload_ended =
            [](std::uint64_t id) { send_history_message(HistoryMsg{HistoryMsg::UploadEnded{id}}); },
    };
}

void upload_worker(UploadQueue& queue) {
    // One client for the thread's life, so connections are reused between jobs.
    platform::HttpClient client(upload_client_options());
    UploadWorkerHooks hooks = default_upload_hooks(client);
    while (auto job = queue.jobs->recv()) {
        if (queue.jobs->closed()) break;  // the program is closing
        run_upload_job(std::move(*job), hooks, queue);
    }
}

void start_upload_queue(ui::App& app, UploadEventSink on_event) {
    auto* queue = new UploadQueue;  // lives for the process: threads and late senders hold it
    if (!install_upload_queue(queue)) {
        delete queue;
        return;
    }
    queue->worker_running = true;
    auto thread = base::spawn_thread("upload", [queue] { upload_worker(*queue); });
    if (thread) {
        // At exit the worker finishes the job it is on and stops; waiting jobs are dropped.
        base::register_worker(
            "upload", [queue] { queue->jobs->close(); }, std::move(*thread));
    } else {
        queue->worker_running = false;
        append_log(fmt::format("could not start the upload queue: {}", thread.error().to_string()));
    }
    app.listen(*queue->events,
               [on_event = std::move(on_event)](UploadEvent event, ui::App& app) {
                   if (on_event) on_event(app, std::move(event));
               })
        .detach();
}

}  // namespace library

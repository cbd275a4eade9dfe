/*
 * Starts uploads and Imgur take-downs of history captures from the UI thread. Each start first
 * sets the capture's mark in the History global through mark and stops when it was already set,
 * then runs the slow work on a named thread made by spawn_with. When no thread can be started the
 * mark is removed at once; otherwise the thread bodies, or the upload queue they hand work to,
 * send the history message that ends it. take_upload_down reports its result both to the history
 * and as an upload event for the toasts.
 */
#include "library/upload_history.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "base/home_file.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "framework/app.h"
#include "library/history_file.h"
#include "library/history_load.h"
#include "library/imgur.h"
#include "platform/clipboard_order.h"

namespace library {

namespace {

// An empty SpawnThread means the real spawner; tests pass one that fails.
Result<void> spawn_with(const SpawnThread& spawn, std::string name, std::function<void()> body) {
    if (spawn) return spawn(std::move(name), std::move(body));
    return base::spawn_named(std::move(name), std::move(body));
}

// Adds or removes `id` in one of the History sets; gives whether the set changed.
bool mark(ui::App& app, std::unordered_set<std::uint64_t> History::*set, std::uint64_t id, bool on) {
    // insert's `.second` is true only for a new id and erase counts removals, so marking id 5
    // twice gives true and then false.
    return app.update_global<History>([&](History& history, ui::App&) {
        return on ? (history.*set).insert(id).second : (history.*set).erase(id) > 0;
    });
}

}  // namespace

void start_history_upload(ui::App& app, const Entry& entry, config::Settings settings,
                          const SpawnThread& spawn) {
    std::uint64_t id = entry.id;
    // A capture already marked as uploading is left alone, so one click cannot start two uploads.
    if (!mark(app, &History::uploading, id, true)) return;
    // The thread gets copies of the path and id and the moved settings, so it does not depend on
    // `entry` after this returns.
    auto started = spawn_with(
        spawn, "history-upload",
        [path = entry.path, settings = std::move(settings), id] { upload_from_history(path, settings, id); });
    if (!started) {
        append_log(fmt::format("could not start the upload: {}", started.error().to_string()));
        // No thread will end the upload, so the mark is removed here or the capture would stay
        // "uploading".
        mark(app, &History::uploading, id, false);
    }
}

std::string upload_file_name(const std::filesystem::path& path) {
    auto name = path.filename();
    // A path ending in a separator, ".", or ".." has no usable file name to give the host.
    if (name.empty() || name == "." || name == "..") return "screenshot.png";
    // Path bytes need not be valid UTF-8, and the name goes to the host and into log lines.
    return base::to_valid_utf8(name.string());
}

void upload_from_history(const std::filesystem::path& path, config::Settings settings, std::uint64_t id,
                         const std::function<void(UploadJob)>& enqueue) {
    // The limit is in MB and the shift by 20 turns it into bytes: 64 becomes 67108864.
    auto bytes =
        base::read_regular_file_bytes(path, std::size_t(PICTURE_ALLOCATION_LIMIT_MB) << 20, base::Owner::Any);
    if (!bytes) {
        append_log(
            fmt::format("could not read {} to upload it: {}", path.string(), bytes.error().to_string()));
        // No job is made, so the history must be told the upload ended.
        send_history_message(HistoryMsg{HistoryMsg::UploadEnded{id}});
        return;
    }
    // The number is taken only now, so a capture that cannot be read takes none.
    std::uint64_t number = platform::take_delivery_number();
    // capture_id is set, so the queue writes the link and sends UploadEnded for this capture.
    enqueue(UploadJob{.png = std::move(*bytes),
                      .file_name = upload_file_name(path),
                      .settings = std::move(settings),
                      .job_number = number,
                      .capture_id = id});
}

bool start_takedown_from_history(ui::App& app, const Entry& entry, config::Settings settings,
                                 const SpawnThread& spawn) {
    // Without a delete code nothing is marked and nothing starts.
    if (!entry.delete_code) return false;
    // A take-down already running for this capture makes this one do nothing.
    if (!mark(app, &History::deleting, entry.id, true)) return false;
    if (!spawn_takedown_thread(entry.id, *entry.delete_code, std::move(settings), spawn)) {
        // Nothing is running, so the take-down can be asked for again.
        mark(app, &History::deleting, entry.id, false);
        return false;
    }
    return true;
}

bool spawn_takedown_thread(std::uint64_t id, std::string delete_code, config::Settings settings,
                           const SpawnThread& spawn) {
    auto started = spawn_with(spawn, "upload-delete",
                              [id, code = std::move(delete_code), settings = std::move(settings)] {
                                  take_upload_down(id, code, settings);
                              });
    if (!started) append_log(fmt::format("could not start the takedown: {}", started.error().to_string()));
    // True only when the thread was started.
    return started.has_value();
}

void take_upload_down(std::uint64_t id, const std::string& delete_code, const config::Settings& settings,
                      const HostEndpoints& endpoints) {
    // A client of its own, used for this one request and dropped when the thread ends.
    platform::HttpClient client(takedown_client_options());
    auto done = delete_imgur_upload(client, delete_code, settings, endpoints);
    if (done) {
        append_log(fmt::format("the upload for capture {} was taken down", id));
        // The gone line is written first, then the history drops the link with Gone and a
        // TakenDown toast follows.
        write_gone_line(id);
        send_history_message(HistoryMsg{HistoryMsg::Gone{id}});
        send_upload_event({.kind = UploadEvent::Kind::TakenDown});
        return;
    }
    const UploadFailure& failure = done.error();
    if (failure.kind == UploadFailureKind::NeedsSetup) {
        append_log(fmt::format("cannot take an upload down: {}", failure.text));
        // TakedownEnded removes the deleting mark so the take-down can be asked for again after
        // setup.
        send_history_message(HistoryMsg{HistoryMsg::TakedownEnded{id}});
        send_upload_event({.kind = UploadEvent::Kind::NeedsSetup, .text = failure.text});
        return;
    }
    append_log(fmt::format("could not take the upload down: {}", failure.text));
    // Any other failure also removes the mark, and only the toast kind differs from the NeedsSetup
    // case.
    send_history_message(HistoryMsg{HistoryMsg::TakedownEnded{id}});
    send_upload_event({.kind = UploadEvent::Kind::TakedownFailed, .text = failure.text});
}

}  // namespace library

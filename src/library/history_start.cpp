// Starting the history store on the UI thread and applying its messages.
#include <fmt/format.h>

#include <memory>

#include "base/log.h"
#include "base/thread.h"
#include "framework/app.h"
#include "library/history.h"
#include "library/history_load.h"
#include "library/ocr.h"

namespace library {

namespace {

void receive_history_message(HistoryMsg msg, ui::App& app, const CaptureAddedSink& on_capture_added) {
    app.update_global<History>([&](History& history, ui::App& app) {
        HistoryEffects effects = apply_history_message(history, std::move(msg));
        if (effects.read_all && ocr_state().reading.load()) {
            effects.to_read.reserve(history.entries.size());
            for (const auto& entry : history.entries) effects.to_read.emplace_back(entry.id, entry.path);
        }
        if (!effects.to_read.empty()) queue_captures_for_reading(effects.to_read);
        if (effects.preview && on_capture_added) on_capture_added(app, std::move(*effects.preview));
    });
}

}  // namespace

void start_history(const std::filesystem::path& save_folder, ui::App& app,
                   CaptureAddedSink on_capture_added) {
    auto* channel = open_history_channel();
    if (!channel) return;  // started before: keep the store that holds this run's captures
    app.set_global(History{});

    // Captures wait for their id until the loader knows the ids on disk.
    close_capture_ids();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto thread =
        base::spawn_thread("history", [save_folder, stop] { load_history(save_folder, stop.get()); });
    if (thread) {
        base::register_worker(
            "history", [stop] { stop->store(true); }, std::move(*thread));
    } else {
        append_log(fmt::format("could not load the history: {}", thread.error().to_string()));
        open_capture_ids();
    }

    app.listen(*channel,
               [on_capture_added = std::move(on_capture_added)](HistoryMsg msg, ui::App& app) {
                   receive_history_message(std::move(msg), app, on_capture_added);
               })
        .detach();
}

}  // namespace library

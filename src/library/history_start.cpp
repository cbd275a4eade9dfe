// Starting the history store on the UI thread and applying its messages.
#include <fmt/format.h>

#include <memory>

#include "base/log.h"
#include "base/thread.h"
#include "capture/preview.h"
#include "framework/app.h"
#include "library/history.h"
#include "library/history_load.h"
#include "library/ocr.h"

namespace library {

namespace {

void receive_history_message(HistoryMsg msg, ui::App& app) {
    app.update_global<History>([&](History& history, ui::App& app) {
        HistoryEffects effects = apply_history_message(history, std::move(msg));
        if (effects.read_all && ocr_state().reading.load()) {
            effects.to_read.reserve(history.entries.size());
            for (const auto& entry : history.entries) effects.to_read.emplace_back(entry.id, entry.path);
        }
        if (!effects.to_read.empty()) queue_captures_for_reading(effects.to_read);
        if (effects.preview)
            if (auto content = capture::preview_content(*effects.preview))
                capture::show_preview(app, std::move(*content));
    });
}

}  // namespace

void start_history(const std::filesystem::path& save_folder, ui::App& app) {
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

    app.listen(*channel, receive_history_message).detach();
}

}  // namespace library

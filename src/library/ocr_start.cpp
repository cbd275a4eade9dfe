// Text reading on the UI side: the launch step and the "read_text" switch.
#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "config/settings_global.h"
#include "framework/app.h"
#include "library/history.h"
#include "library/ocr.h"

namespace library {

void on_read_text_changed(ui::App& app) {
    auto& state = ocr_state();
    bool wanted = app.global<config::Settings>().read_text;
    if (state.reading.exchange(wanted) == wanted) return;
    if (!wanted) {
        switch_reading_off(state);
        return;
    }
    std::vector<ReadRequest> captures;
    if (app.has_global<History>()) {
        const auto& entries = app.global<History>().entries;
        captures.reserve(entries.size());
        for (const auto& entry : entries) captures.emplace_back(entry.id, entry.path);
    }
    switch_reading_on(state, captures);
}

void spawn_ocr_thread(ui::App& app) {
    auto& state = ocr_state();
    state.reading.store(app.global<config::Settings>().read_text);
    app.observe_global<config::Settings>([](ui::App& app) { on_read_text_changed(app); }).detach();
    auto thread = base::spawn_thread("ocr", [] { ocr_worker(ocr_state()); });
    if (!thread) {
        append_log(fmt::format("could not start reading text in captures: {}", thread.error().to_string()));
        return;
    }
    // At exit the worker ends after the picture it is reading, if any.
    base::register_worker(
        "ocr", [] { stop_ocr_worker(ocr_state()); }, std::move(*thread));
}

}  // namespace library

/*
 * Opens one drawing editor per capture and keeps their window ids in an app-wide OpenDrawings map.
 * open_or_focus_drawing either brings an existing window forward, or records a placeholder, reads
 * the picture on the background executor and passes the result to finish_opening_drawing on the UI
 * thread. That step opens the window through open_drawing_window and stores its id. Every failure,
 * and the release of the editor's view, removes the entry through forget, so a later request
 * starts afresh. The window's size is the picture plus chrome, capped by the primary display.
 */
#include "annotate/open_drawings.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "annotate/drawing.h"
#include "annotate/export.h"
#include "base/log.h"
#include "library/history.h"

namespace annotate {

namespace {

// Room around the picture: the canvas margins across, the title bar,
// toolbar, margins and footer down.
constexpr float CHROME_WIDTH = 28, CHROME_HEIGHT = 132;
constexpr float DISPLAY_ROOM = 140;

// Creates the global, empty, on first use, so callers never find it missing.
OpenDrawings& open_drawings(ui::App& app) {
    if (!app.has_global<OpenDrawings>()) app.set_global(OpenDrawings{});
    // Nothing observes this global, so a plain reference is handed out.
    return app.update_global<OpenDrawings>(
        [](OpenDrawings& value, ui::App&) -> OpenDrawings& { return value; });
}

void forget(ui::App& app, std::uint64_t capture_id) { open_drawings(app).windows.erase(capture_id); }

}  // namespace

// A 1920×1080 picture on a 1920×1080 display gives 1948×1212, capped to 1780×940. The minimum is
// applied last, so it wins even when the display is smaller.
ui::Size drawing_window_size(std::uint32_t picture_width, std::uint32_t picture_height,
                             std::optional<ui::Size> display) {
    float width = static_cast<float>(picture_width) + CHROME_WIDTH;
    float height = static_cast<float>(picture_height) + CHROME_HEIGHT;
    if (display) {
        width = std::min(width, display->width - DISPLAY_ROOM);
        height = std::min(height, display->height - DISPLAY_ROOM);
    }
    return {std::max(width, DRAWING_MIN_SIZE.width), std::max(height, DRAWING_MIN_SIZE.height)};
}

std::optional<ui::Size> primary_display_size() {
    std::optional<ui::Display> display = ui::primary_display();
    if (!display) return std::nullopt;
    // A scale of zero or below counts as 1, leaving the bounds undivided.
    const float scale = display->scale > 0 ? display->scale : 1;
    return ui::Size{static_cast<float>(display->bounds.width) / scale,
                    static_cast<float>(display->bounds.height) / scale};
}

ui::WindowOptions drawing_window_options(std::uint32_t picture_width, std::uint32_t picture_height) {
    ui::WindowOptions options;
    options.title = DRAWING_WINDOW_TITLE;
    options.logical_size = drawing_window_size(picture_width, picture_height, primary_display_size());
    options.bounds = ui::center_bounds(std::nullopt, options.logical_size);
    options.min_size = DRAWING_MIN_SIZE;
    // The view draws its own title bar; the window stays resizable at its edges.
    options.frame = false;
    options.kind = ui::WindowKind::Normal;
    options.show = true;
    options.focus = true;
    return options;
}

void open_or_focus_drawing(ui::App& app, std::uint64_t capture_id) {
    auto& windows = open_drawings(app).windows;
    if (auto found = windows.find(capture_id); found != windows.end()) {
        if (!found->second) return;  // the editor is on its way
        if (ui::Window* window = app.window(*found->second)) {
            window->activate();
            app.activate_app();
            return;
        }
        // The entry names a window the app no longer has, so it is dropped and the editor is
        // opened anew.
        windows.erase(found);
    }
    const library::Entry* entry = app.has_global<library::History>()
                                      ? app.global<library::History>().entry_for_id(capture_id)
                                      : nullptr;
    if (!entry) {
        append_log(
            fmt::format("capture {} is not in the history, so there is nothing to draw on", capture_id));
        return;
    }
    // The placeholder goes in before the read starts, so requests that arrive during the read
    // return at the check above.
    windows.emplace(capture_id, std::nullopt);
    // The path and names are copied into the callbacks instead of keeping entry, which points into
    // the history.
    app.background([path = entry->path] { return read_capture_picture(path); },
                   [capture_id, path = entry->path, app_name = entry->app, title = entry->title](
                       Result<library::RgbaImage> picture, ui::App& app) mutable {
                       finish_opening_drawing(app, capture_id, path, std::move(app_name), std::move(title),
                                              std::move(picture));
                   });
}

Result<library::RgbaImage> read_capture_picture(const std::filesystem::path& path) {
    return decode_rgba_picture(path).context("reading the screenshot");
}

void finish_opening_drawing(ui::App& app, std::uint64_t capture_id, const std::filesystem::path& path,
                            std::string app_name, std::string title, Result<library::RgbaImage> picture) {
    if (!picture) {
        append_log(
            fmt::format("could not open {} to draw on it: {}", path.string(), picture.error().to_string()));
        // Forgetting lets a later request try again instead of meeting a placeholder that never
        // resolves.
        forget(app, capture_id);
        return;
    }
    auto window =
        open_drawing_window(app, capture_id, std::move(app_name), std::move(title), std::move(*picture));
    if (!window) {
        append_log(fmt::format("could not open the drawing window: {}", window.error().to_string()));
        forget(app, capture_id);
        return;
    }
    // Replaces the placeholder with the real window id.
    open_drawings(app).windows[capture_id] = *window;
}

Result<ui::WindowId> open_drawing_window(ui::App& app, std::uint64_t capture_id, std::string app_name,
                                         std::string title, library::RgbaImage picture,
                                         std::optional<ui::WindowOptions> options) {
    if (!options) options = drawing_window_options(picture.width, picture.height);
    ui::Entity<Drawing> view = app.new_entity<Drawing>(capture_id, std::move(app_name), std::move(title),
                                                       std::move(picture), nullptr, app);
    ui::Window* window = app.open_window(std::move(*options), view);
    if (!window) return base::fail("the window system refused the window");
    // Detached, so the observation outlives this call and stays with the view.
    app.observe_release(view, [capture_id](Drawing&, ui::App& app) { forget(app, capture_id); }).detach();
    const ui::WindowId id = window->id();
    // Focus is given only once the window exists, since the view focuses within that window.
    app.update(view, [&](Drawing& drawing, ui::App& app) { drawing.focus_window(*window, app); });
    app.activate_app();
    return id;
}

}  // namespace annotate

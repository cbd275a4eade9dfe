#include "capture/overlay.h"

#include <fmt/format.h>
#include <malloc.h>

#include <cmath>
#include <thread>

#include "base/big_buffer.h"
#include "base/fork_join.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/time_format.h"
#include "capture/capture.h"
#include "capture/corner.h"
#include "capture/toast.h"
#include "framework/window.h"
#include "platform/popup_window.h"
#include "platform/windows.h"

namespace capture {

namespace {

constexpr const char* OVERLAY_TITLE = "Morvane overlay";
constexpr std::chrono::milliseconds CARD_HIDE_WAIT{40};
// Captures come in bursts. Within one, the next press reuses the grab's
// shared memory and the overlays' backing stores (a screen's worth of memory
// each); fresh ones cost the X server and us a page fault per 4 KiB, which
// measured 100-300 ms for a 4K monitor on a virtual machine. After this long
// without a press the memory is given back instead.
constexpr std::chrono::seconds REST_AFTER{30};

// The timer that gives the memory back once the captures have stopped.
struct RestTimer {
    ui::TimerId timer = 0;
};

void cancel_rest(ui::App& app) {
    if (app.has_global<RestTimer>() && app.global<RestTimer>().timer != 0)
        app.cancel_timer(app.global<RestTimer>().timer);
    app.set_global(RestTimer{});
}

void rest_after_a_while(ui::App& app) {
    cancel_rest(app);
    app.set_global(RestTimer{app.after(REST_AFTER, [](ui::App& app) {
        app.set_global(RestTimer{});
        if (overlay_session_active(app)) return;
        for (const OverlayWindow& entry : overlay_session(app).windows)
            if (ui::Window* window = app.window(entry.window)) window->drop_hidden_frame();
        platform::release_grab_memory();
        ::malloc_trim(0);
    })});
}

const SessionSources& sources(const ui::App& app) { return app.global_or_default<SessionSources>(); }

Result<std::vector<MonitorRect>> source_list_monitors(const ui::App& app) {
    const auto& list = sources(app).list_monitors;
    return list ? list() : platform::list_monitors();
}
Result<std::vector<MonitorFrame>> source_capture_all(const ui::App& app) {
    const auto& capture = sources(app).capture_all;
    return capture ? capture() : capture_all_monitors();
}
std::vector<SnapWindow> source_list_windows(const ui::App& app) {
    const auto& list = sources(app).list_windows;
    return list ? list() : platform::list_top_windows();
}
platform::NativeWindow source_foreground(const ui::App& app) {
    const auto& foreground = sources(app).foreground;
    return foreground ? foreground() : platform::foreground_window();
}
bool source_restore(const ui::App& app, platform::NativeWindow w) {
    const auto& restore = sources(app).restore_foreground;
    return restore ? restore(w) : platform::restore_foreground(w);
}
std::vector<ui::Display> source_displays(const ui::App& app) {
    const auto& displays = sources(app).displays;
    return displays ? displays() : ui::displays();
}

void ensure_session(ui::App& app) {
    if (!app.has_global<OverlaySession>()) app.set_global(OverlaySession{});
}

template <typename F>
void update_session(ui::App& app, F&& f) {
    ensure_session(app);
    app.update_global<OverlaySession>([&](OverlaySession& s, ui::App&) { f(s); });
}

// Runs f in an update of the overlay's view with its window; false when the window is gone.
template <typename F>
bool with_overlay(ui::App& app, const OverlayWindow& entry, F&& f) {
    ui::Window* window = app.window(entry.window);
    if (!window || !entry.view) return false;
    app.update(entry.view, [&](Overlay& overlay, ui::App& app) { f(overlay, *window, app); });
    return true;
}

// A toast kept back at the press comes back first; the priority rule may then drop this one.
void capture_failed(ui::App& app) {
    present_pending_toast(app);
    show_toast(app, ToastMessage{.kind = ToastKind::CaptureFailed});
}

bool same_monitors(const std::vector<OverlayWindow>& windows, std::span<const MonitorRect> monitors) {
    if (windows.size() != monitors.size()) return false;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (!(windows[i].rect == monitors[i])) return false;
    return true;
}

// The overlay that should take the keyboard: the one under the pointer.
std::size_t keyboard_overlay(const std::vector<OverlayWindow>& windows) {
    if (auto pointer = platform::pointer_position()) {
        auto [px, py] = *pointer;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const MonitorRect& r = windows[i].rect;
            if (r.x <= px && px < std::int64_t{r.x} + r.width && r.y <= py &&
                py < std::int64_t{r.y} + r.height)
                return i;
        }
    }
    return 0;
}

void reveal_overlays(ui::App& app, ui::TimePoint start) {
    std::vector<OverlayWindow> windows = overlay_session(app).windows;
    if (windows.empty()) return;
    // The overlay under the pointer is mapped last, so its activation is the one that holds.
    std::size_t keyboard = keyboard_overlay(windows);
    std::swap(windows[keyboard], windows.back());
    for (const OverlayWindow& entry : windows) {
        ui::Window* window = app.window(entry.window);
        // An overlay hidden before its reveal (the session already ended) stays hidden.
        if (!window || !entry.view || !app.read(entry.view).has_picture()) continue;
        window->show();
        window->activate();
        update_session(app, [](OverlaySession& s) { s.started.reset(); });
        append_log("visible after " + base::format_duration(app.now() - start));
    }
}

}  // namespace

void set_session_sources(ui::App& app, SessionSources s) { app.set_global(std::move(s)); }

std::optional<platform::ScreenPoint> overlay_pointer_position(const ui::App& app) {
    const auto& pointer = sources(app).pointer;
    return pointer ? pointer() : platform::pointer_position();
}

const OverlaySession& overlay_session(ui::App& app) {
    ensure_session(app);
    return app.global<OverlaySession>();
}

bool overlay_session_active(ui::App& app) { return overlay_session(app).active; }

void preload_overlays(ui::App& app) {
    auto monitors = source_list_monitors(app);
    if (!monitors) {
        append_log("could not list monitors: " + monitors.error().to_string());
        return;
    }
    sync_overlay_windows(app, *monitors);
    // One grab now, thrown away, so the server maps each monitor's shared
    // memory before the first press instead of during it; a whole monitor's
    // crop buffer and the threads the click crops on, likewise.
    if (sources(app).capture_all) return;  // a test's own frames need no warming
    std::vector<MonitorRect> rects = *monitors;
    auto started = base::spawn_named("capture-warmup", [rects] {
        (void)capture_monitors(rects);
        base::shared_fork_join_pool();
        for (const MonitorRect& r : rects)
            (void)base::share_big_vector(base::take_big_vector(std::size_t(r.width) * r.height * 4));
    });
    if (!started) append_log("could not prepare the screen grab: " + started.error().to_string());
    // The overlays' backing stores likewise, so a first press soon after the
    // start paints as fast as the presses of a burst. Both go back with the
    // rest of a burst's memory when no press came.
    for (const OverlayWindow& entry : overlay_session(app).windows)
        if (ui::Window* window = app.window(entry.window)) window->prepare_hidden_frame();
    rest_after_a_while(app);
}

void open_overlay_session(ui::App& app) {
    const OverlaySession& session = overlay_session(app);
    if (session.active) {
        if (session.started && app.now() - *session.started <= RESTART_GRACE) return;
        queue_end_overlay_session(app);
        return;
    }
    ui::TimePoint start = app.now();
    cancel_rest(app);

    // The cards would be frozen into the picture; give their windows time to go.
    if (hide_cards_for_session(app)) std::this_thread::sleep_for(CARD_HIDE_WAIT);

    platform::NativeWindow foreground = source_foreground(app);
    auto snaps = std::make_shared<const std::vector<SnapWindow>>(source_list_windows(app));

    auto frames = source_capture_all(app);
    if (frames && frames->empty()) frames = base::fail("no monitor to capture");
    if (!frames) {
        append_log("capture failed: " + frames.error().to_string());
        capture_failed(app);
        return;
    }
    ui::Duration grabbed = app.now() - start;

    std::vector<MonitorRect> rects;
    for (const MonitorFrame& frame : *frames) rects.push_back(frame.rect);
    sync_overlay_windows(app, rects);

    std::vector<OverlayWindow> windows = overlay_session(app).windows;
    if (windows.size() != frames->size()) {
        append_log(fmt::format("have {} overlays for {} monitors", windows.size(), frames->size()));
        capture_failed(app);
        return;
    }

    update_session(app, [&](OverlaySession& s) {
        s.active = true;
        s.started = start;
        s.previous_foreground = foreground;
    });

    for (std::size_t i = 0; i < windows.size(); ++i) {
        MonitorFrame frame = std::move((*frames)[i]);
        with_overlay(app, windows[i], [&](Overlay& overlay, ui::Window& window, ui::App& app) {
            place_window_exactly(window, frame.rect);
            overlay.show_frame(std::move(frame), snaps, window, app);
        });
    }
    append_log(fmt::format("freeze: grabbed {}, overlays loaded {}, {} windows to snap to",
                           base::format_duration(grabbed), base::format_duration(app.now() - start),
                           snaps->size()));
    // Mapped on the next turn of the loop, once every overlay holds its picture.
    app.spawn([start](ui::App& app) { reveal_overlays(app, start); });
}

void queue_end_overlay_session(ui::App& app) {
    app.defer([](ui::App& app) { end_overlay_session(app); });
}

void end_overlay_session(ui::App& app) {
    platform::NativeWindow previous = 0;
    update_session(app, [&](OverlaySession& s) {
        s.active = false;
        s.started.reset();
        // Given back once: a later end (queued twice) must not pull the focus again.
        previous = std::exchange(s.previous_foreground, 0);
    });
    std::vector<OverlayWindow> windows = overlay_session(app).windows;
    for (const OverlayWindow& entry : windows)
        with_overlay(app, entry,
                     [](Overlay& overlay, ui::Window& window, ui::App& app) { overlay.hide(window, app); });
    // A hidden window does not paint, so its last frame would keep the frozen
    // picture (and the grab's memory) until the next press; lay it out once
    // now without the picture so the memory goes back for the next grab.
    for (const OverlayWindow& entry : windows)
        if (ui::Window* window = app.window(entry.window)) window->draw();
    rest_after_a_while(app);
    if (previous != 0) source_restore(app, previous);
    present_pending_toast(app);
}

void sync_overlay_windows(ui::App& app, std::span<const MonitorRect> monitors) {
    std::vector<OverlayWindow> old;
    update_session(app, [&](OverlaySession& s) { old.swap(s.windows); });
    if (same_monitors(old, monitors)) {
        bool all_there = std::all_of(old.begin(), old.end(),
                                     [&](const OverlayWindow& w) { return app.window(w.window) != nullptr; });
        if (all_there) {
            update_session(app, [&](OverlaySession& s) { s.windows = std::move(old); });
            return;
        }
    }
    for (const OverlayWindow& entry : old)
        if (app.window(entry.window)) app.close_window(entry.window);
    old.clear();

    std::vector<ui::Display> displays = source_displays(app);
    std::vector<OverlayWindow> fresh;
    for (const MonitorRect& rect : monitors) {
        const ui::Display* match = nullptr;
        for (const ui::Display& d : displays) {
            float bx = static_cast<float>(d.bounds.x), by = static_cast<float>(d.bounds.y);
            bool same = std::abs(bx - rect.x) < 1 && std::abs(by - rect.y) < 1;
            bool scaled = std::abs(bx * rect.scale - rect.x) < 1 && std::abs(by * rect.scale - rect.y) < 1;
            if (same || scaled) {
                match = &d;
                break;
            }
        }
        if (!match) {
            append_log(fmt::format("no display at {},{}", rect.x, rect.y));
            continue;
        }
        // The rectangle places the window; the display only had to exist.
        auto built = build_overlay_window(app, rect);
        if (!built) {
            append_log("could not open overlay: " + built.error().to_string());
            continue;
        }
        fresh.push_back(std::move(*built));
    }
    update_session(app, [&](OverlaySession& s) { s.windows = std::move(fresh); });
}

Result<OverlayWindow> build_overlay_window(ui::App& app, const MonitorRect& rect) {
    ui::WindowOptions options;
    options.title = OVERLAY_TITLE;
    options.bounds = ui::IRect{rect.x, rect.y, rect.width, rect.height};
    options.kind = ui::WindowKind::Overlay;
    // Shown only at a press, and then it must take the keyboard (Escape, the hotkey's own chord).
    options.focus = true;
    options.show = false;
    options.always_on_top = true;
    options.frame = false;
    options.taskbar = false;
    // On the native window before it is first mapped: the pointer shows the
    // crosshair as the overlay appears, not only after the first move.
    options.cursor = ui::Cursor::Crosshair;
    auto view = app.new_entity<Overlay>(rect);
    ui::Window* window = app.open_window(options, view);
    if (!window) return base::fail("the window could not be created");
    window->set_title(OVERLAY_TITLE);
    place_window_exactly(*window, rect);
    // Alt+F4 or any close request ends the session; the window stays for the next press.
    window->on_close_requested([](ui::Window&, ui::App& app) {
        queue_end_overlay_session(app);
        return false;
    });
    return OverlayWindow{window->id(), std::move(view), rect};
}

void place_window_exactly(ui::Window& window, const MonitorRect& rect) {
    // Overlay windows have no frame, so their client area is their whole area.
    window.move_to(ui::IRect{rect.x, rect.y, rect.width, rect.height});
}

void overlay_pointer_entered(ui::WindowId window, ui::App& app) {
    std::vector<OverlayWindow> windows = overlay_session(app).windows;
    for (const OverlayWindow& entry : windows) {
        if (entry.window == window) continue;
        app.defer([entry](ui::App& app) {
            with_overlay(app, entry, [](Overlay& o, ui::Window& w, ui::App& app) { o.pointer_left(w, app); });
        });
    }
}

}  // namespace capture

// The overlay session: a hotkey press freezes every monitor under a window of
// its own until the user picks something or cancels.
//
//   capture::preload_overlays(app);        // at launch: one hidden overlay window per monitor
//   capture::open_overlay_session(app);    // at each hotkey press
//   capture::queue_end_overlay_session(app);  // Escape, right click, a finished pick, a second press
//
// A press lists the other programs' windows (to snap to), grabs every monitor
// (capture.h), fills the windows with the frozen pictures and maps them on the
// next turn of the loop. A second press while nothing is revealed yet is
// ignored for 2 s (the start may be slow); any later press ends the session.
// At the end the windows hide (they stay open for the next press) and the
// window that had the keyboard at the press gets it back.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "capture/selection.h"
#include "framework/app.h"
#include "framework/system.h"
#include "platform/foreground.h"
#include "platform/popup_window.h"
#include "platform/screen.h"

namespace capture {

struct OverlayWindow {
    ui::WindowId window = 0;
    ui::Entity<Overlay> view;
    MonitorRect rect;
};

struct OverlaySession {
    std::vector<OverlayWindow> windows;
    std::optional<ui::TimePoint> started;  // set while starting, cleared at the first reveal
    platform::NativeWindow previous_foreground = 0;
    bool active = false;
};

inline constexpr std::chrono::seconds RESTART_GRACE{2};

// The session global, installed with its defaults on first use.
const OverlaySession& overlay_session(ui::App& app);
bool overlay_session_active(ui::App& app);

void preload_overlays(ui::App& app);
void open_overlay_session(ui::App& app);
void queue_end_overlay_session(ui::App& app);
void end_overlay_session(ui::App& app);

void sync_overlay_windows(ui::App& app, std::span<const MonitorRect> monitors);
Result<OverlayWindow> build_overlay_window(ui::App& app, const MonitorRect& rect);
void place_window_exactly(ui::Window& window, const MonitorRect& rect);
// The pointer moved over the overlay of `window`: the others drop their highlight.
void overlay_pointer_entered(ui::WindowId window, ui::App& app);

// What a press needs from the system; tests replace it on their App.
struct SessionSources {
    std::function<Result<std::vector<MonitorRect>>()> list_monitors;
    std::function<Result<std::vector<MonitorFrame>>()> capture_all;
    std::function<std::vector<SnapWindow>()> list_windows;
    std::function<platform::NativeWindow()> foreground;
    std::function<bool(platform::NativeWindow)> restore_foreground;
    std::function<std::vector<ui::Display>()> displays;
    std::function<std::optional<platform::ScreenPoint>()> pointer;  // physical pixels
};
void set_session_sources(ui::App& app, SessionSources sources);  // empty members keep the real ones

// The pointer's position on the screen, physical pixels (a test's own when set).
std::optional<platform::ScreenPoint> overlay_pointer_position(const ui::App& app);

}  // namespace capture

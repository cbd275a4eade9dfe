// The main window: one resizable window with the History and Settings pages
// under a title bar of our own. At most one is open; every way into it goes
// through `open_main_window`.
//
//   app.set_global(MainWindowServices{...});                  // once, at launch
//   open_main_window(app, capture::MainPage::History, id);    // opens it, or brings the open one forward
//
// A request to an open window brings it forward, switches the page unless it
// asks to keep it, and points the History page at the capture. Closing the
// window drops both pages, so the next window starts afresh.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/main_page.h"
#include "framework/app.h"
#include "framework/system.h"
#include "main_window/history_page.h"
#include "main_window/settings_page.h"

namespace main_window {

using capture::MainPage;

inline constexpr const char* MAIN_WINDOW_TITLE = "Morvane";
inline constexpr ui::Size MAIN_WINDOW_SIZE{1180, 780};
inline constexpr ui::Size MAIN_WINDOW_MIN_SIZE{720, 460};
// Kept free around the window on the primary display.
inline constexpr float MAIN_WINDOW_MARGIN = 96;

// What both pages ask of the program; the launch installs it as a global.
struct MainWindowServices {
    SettingsServices settings;
    HistoryServices history;
};

class MainView : public ui::View {
public:
    // Builds both pages inside `window`, shows `page` and focuses it
    // (Keep shows History); the window is open around the view already.
    void build(MainPage page, std::optional<CaptureId> capture, ui::Window& window, ui::App& app);

    ui::Element render(ui::Window& window, ui::App& app) override;

    void show_page(MainPage page, ui::Window& window, ui::App& app);
    void focus_page(ui::Window& window, ui::App& app);
    void apply_open_request(MainPage page, std::optional<CaptureId> capture, ui::Window& window,
                            ui::App& app);
    void activate(ui::Window& window, ui::App& app);
    void on_appearance_changed(ui::App& app);

    ui::Entity<HistoryPage> history;
    ui::Entity<SettingsPage> settings;
    MainPage page = MainPage::History;  // History or Settings

private:
    std::vector<ui::Subscription> subscriptions_;
};

// The open main window, if any; a closed window leaves a stale id that the
// next request finds gone.
struct MainWindowSlot {
    std::optional<ui::WindowId> window;
};

// The main window's size on a primary display of `display` logical pixels
// (none known: 1180 x 780).
ui::Size main_window_size(std::optional<ui::Size> display);
ui::WindowOptions main_window_options(const std::optional<ui::Display>& primary);
// Opens the window with its root view; nullptr when the window system refuses.
ui::Window* build_main_window(ui::WindowOptions options, MainPage page, std::optional<CaptureId> capture,
                              ui::App& app);

// Opens the main window on `page` (History for Keep), or brings the open one
// forward; `capture` is revealed on its History page.
void open_main_window(ui::App& app, MainPage page, std::optional<CaptureId> capture = std::nullopt);

}  // namespace main_window

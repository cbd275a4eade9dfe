// The main window's frame: its options, the root view with the two page tabs,
// page switching, and the one way in for the rest of the program.
#include "main_window/main_window.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "config/settings.h"
#include "framework/window.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using MainViewEntity = ui::Entity<MainView>;

// A tab's click, run on the view while it still exists.
ui::MouseHandler tab_click(MainView* view, MainPage page) {
    // The view is held weakly, so a click arriving after it is gone does nothing.
    auto weak = MainViewEntity::from_view(view)->downgrade();
    return [weak, page](const ui::MouseEvent&, ui::Window& window, ui::App& app) {
        if (auto strong = weak.upgrade())
            app.update(*strong, [&](MainView& v, ui::App& app) { v.show_page(page, window, app); });
    };
}

}  // namespace

// Any page other than Settings, Keep included, opens on History.
void MainView::build(MainPage page_in, std::optional<CaptureId> capture, ui::Window& window, ui::App& app) {
    page = page_in == MainPage::Settings ? MainPage::Settings : MainPage::History;
    const auto& services = app.global_or_default<MainWindowServices>();
    history = HistoryPage::create(capture, services.history, window, app);
    settings = SettingsPage::create(window, app, services.settings);
    // A recording must not outlive the window: the old hotkey comes back.
    window.on_close_requested([weak = settings.downgrade()](ui::Window&, ui::App& app) {
        if (auto page = weak.upgrade())
            app.update(*page, [](SettingsPage& p, ui::App& app) { p.cancel_recording(app); });
        return true;
    });
    auto self = MainViewEntity::from_view(this)->downgrade();
    // The subscription lives in subscriptions_ and re-applies the theme setting through a weak
    // handle.
    subscriptions_.push_back(app.observe_appearance([self](ui::Appearance, ui::App& app) {
        if (auto view = self.upgrade())
            app.update(*view, [](MainView& v, ui::App& app) { v.on_appearance_changed(app); });
    }));
    // Focus first, then notify, so the first frame draws the chosen page with its focus set.
    focus_page(window, app);
    app.notify(*this);
}

void MainView::on_appearance_changed(ui::App& app) {
    // Without a Settings global, appearance changes leave the theme as it is.
    if (app.has_global<config::Settings>()) theme::apply_setting(app, app.global<config::Settings>().theme);
}

void MainView::focus_page(ui::Window& window, ui::App& app) {
    // Before build has made both pages there is nothing to focus.
    if (!history || !settings) return;
    if (page == MainPage::Settings)
        window.focus(app.read(settings).focus);
    else
        window.focus(app.read(history).focus_handle);
}

void MainView::show_page(MainPage wanted, ui::Window& window, ui::App& app) {
    // Showing the page already shown does nothing; any real switch cancels a recording first.
    if (wanted == page) return;
    if (settings) app.update(settings, [](SettingsPage& p, ui::App& app) { p.cancel_recording(app); });
    page = wanted;
    focus_page(window, app);
    app.notify(*this);
}

void MainView::apply_open_request(MainPage wanted, std::optional<CaptureId> capture, ui::Window& window,
                                  ui::App& app) {
    window.activate();
    // Keep leaves the current page; reveal runs with the capture even when it is empty.
    if (wanted != MainPage::Keep) show_page(wanted, window, app);
    if (history) app.update(history, [&](HistoryPage& p, ui::App& app) { p.reveal(capture, app); });
}

void MainView::activate(ui::Window& window, ui::App&) { window.activate(); }

ui::Element MainView::render(ui::Window& window, ui::App&) {
    const theme::Theme& colours = theme::current();
    auto tabs = ui::div()
                    .flex_row()
                    .items_center()
                    .gap(4)
                    .child(kit::chip("tab-history", "History", page == MainPage::History,
                                     tab_click(this, MainPage::History)))
                    .child(kit::chip("tab-settings", "Settings", page == MainPage::Settings,
                                     tab_click(this, MainPage::Settings)));
    // Until build has run, the window shows an empty body under the title bar.
    ui::Element shown = !history || !settings        ? ui::div()
                        : page == MainPage::Settings ? ui::view(settings)
                                                     : ui::view(history);
    return ui::div()
        .id("main-window")
        .flex_col()
        .size_full()
        .size(14)
        .bg(ui::rgb(colours.background))
        .color(ui::rgb(colours.text))
        .child(kit::title_bar(
            MAIN_WINDOW_TITLE, window.scale_factor(), std::move(tabs),
            {kit::WindowButton::Minimize, kit::WindowButton::Maximize, kit::WindowButton::Close}))
        .child(std::move(shown).flex_1());
}

// Each side is the smaller of the default size and the display less the margin; without a display
// the default size is used.
ui::Size main_window_size(std::optional<ui::Size> display) {
    if (!display) return MAIN_WINDOW_SIZE;
    return {std::min(display->width - MAIN_WINDOW_MARGIN, MAIN_WINDOW_SIZE.width),
            std::min(display->height - MAIN_WINDOW_MARGIN, MAIN_WINDOW_SIZE.height)};
}

// Converts the display's physical bounds to logical size: 3840×2160 at scale 2 gives 1920×1080.
ui::WindowOptions main_window_options(const std::optional<ui::Display>& primary) {
    std::optional<ui::Size> logical;
    if (primary)
        logical = ui::Size{static_cast<float>(primary->bounds.width) / primary->scale,
                           static_cast<float>(primary->bounds.height) / primary->scale};
    ui::WindowOptions options;
    options.title = MAIN_WINDOW_TITLE;
    options.logical_size = main_window_size(logical);
    options.bounds = ui::center_bounds(primary, options.logical_size);
    options.min_size = MAIN_WINDOW_MIN_SIZE;
    options.kind = ui::WindowKind::Normal;
    // The title bar is ours (kit::title_bar); the window stays resizable at its edges.
    options.frame = false;
    options.focus = true;
    options.show = true;
    return options;
}

ui::Window* build_main_window(ui::WindowOptions options, MainPage page, std::optional<CaptureId> capture,
                              ui::App& app) {
    // The pages observe the window they live in, so the root view is made
    // empty, the window opened around it, and the pages built inside it
    // before the loop draws its first frame.
    MainViewEntity root = app.new_entity<MainView>();
    ui::Window* window = app.open_window(std::move(options), root);
    // When the window system refuses, the root view stays unbuilt and the caller gets null.
    if (!window) return nullptr;
    app.update(root, [&](MainView& v, ui::App& app) { v.build(page, capture, *window, app); });
    return window;
}

void open_main_window(ui::App& app, MainPage page, std::optional<CaptureId> capture) {
    // The slot is created on first use, before it is read.
    if (!app.has_global<MainWindowSlot>()) app.set_global(MainWindowSlot{});
    // The stored window is reused only when its id still names an open window with a root view,
    // which is taken to be the MainView.
    if (auto id = app.global<MainWindowSlot>().window)
        if (ui::Window* window = app.window(*id))
            if (auto view = window->root().view
                                ? MainViewEntity::from_view(static_cast<MainView*>(window->root().view))
                                : std::nullopt) {
                app.update(*view, [&](MainView& v, ui::App& app) {
                    v.apply_open_request(page, capture, *window, app);
                });
                app.activate_app();
                return;
            }
    // A new window has no page to keep, so Keep opens History.
    const MainPage opening = page == MainPage::Keep ? MainPage::History : page;
    ui::Window* window = build_main_window(main_window_options(ui::primary_display()), opening, capture, app);
    if (!window) {
        append_log("could not open the window: the window system refused it");
        return;
    }
    // Storing the id lets the next call find and reuse this window.
    app.update_global<MainWindowSlot>([&](MainWindowSlot& slot, ui::App&) { slot.window = window->id(); });
    window->activate();
    app.activate_app();
}

}  // namespace main_window

// The History page in a headless window of its own, over a `History` global
// the test fills: a temporary home folder (for the thumbnails) and services
// that record what the page asked of the program.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/layout.h"
#include "framework/window.h"
#include "library/history.h"
#include "main_window/history_page.h"
#include "support/page_host.h"
#include "support/ui_app.h"
#include "ui/theme.h"

namespace history_frame_test {

using main_window::CaptureId;
using main_window::HistoryPage;

// Every fixture uses the same app, which has text-key handling.
inline ui::App& test_app() { return test_support::ui_app_with_text_keys(); }

// A capture of the 14th of December 2026, `n` minutes after 09:00 UTC.
inline library::Entry entry(std::uint64_t n, std::string app_name = "firefox",
                            std::optional<std::string> url = {}) {
    library::Entry e;
    // Each step of `n` adds 60000 ms, one minute, to the base id. For example, `n = 2` gives the
    // base plus 120000, and the path is named after that id.
    e.id = 1797238800000ULL + n * 60000ULL;
    e.path = std::filesystem::path("/nonexistent/shots") / (std::to_string(e.id) + ".png");
    e.app = std::move(app_name);
    e.title = "Window " + std::to_string(n);
    e.width = 800;
    e.height = 600;
    e.url = std::move(url);
    // A new offset cache per entry, so the derived fields are worked out in the zone in force when
    // the entry is built.
    library::UtcOffsetCache cache;
    e.refresh_derived(cache);
    return e;
}

// The ids rise with the index, one minute apart, and every entry has the app "firefox".
inline std::vector<library::Entry> entries(std::size_t count) {
    std::vector<library::Entry> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(entry(i));
    return out;
}

class Host : public ui::View {
public:
    // The page is drawn in a full-size column only once `page` is set, so the first render before
    // it is set is an empty column.
    ui::Element render(ui::Window&, ui::App&) override {
        ui::Element root = ui::div().flex_col().size_full();
        if (page) root.child(ui::view(page));
        return root;
    }
    ui::Entity<HistoryPage> page;
};

class PageFixture {
public:
    // The home variable is saved and pointed at the temporary folder. The History global, at
    // version 1, is installed before the page is created, and the page is then attached to the
    // host and drawn once.
    explicit PageFixture(std::vector<library::Entry> items, ui::Size size = {1180, 740},
                         std::optional<CaptureId> capture = std::nullopt) {
        previous_home_ = std::getenv("MORVANE_HOME") ? std::optional<std::string>(std::getenv("MORVANE_HOME"))
                                                     : std::nullopt;
        ::setenv("MORVANE_HOME", home_.path().c_str(), 1);
        theme::exchange_index(0);
        ui::App& app = test_app();
        library::History history;
        history.entries = std::move(items);
        history.version = 1;
        app.set_global(std::move(history));

        ui::WindowOptions options;
        options.headless = true;
        options.show = false;
        options.focus = false;
        options.logical_size = size;
        options.title = "History page test";
        host_ = app.new_entity<Host>();
        window = app.open_window(options, host_);
        page = HistoryPage::create(capture, {}, *window, app);
        app.update(host_, [&](Host& h, ui::App&) { h.page = page; });
        window->draw();
    }
    // The window is closed first, then the home variable is put back as it was, or removed if it
    // was unset.
    ~PageFixture() {
        if (window) window->close();
        if (previous_home_)
            ::setenv("MORVANE_HOME", previous_home_->c_str(), 1);
        else
            ::unsetenv("MORVANE_HOME");
    }
    // Copying is blocked because two copies would each close the window and restore the variable.
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    ui::App& app() { return test_app(); }
    const HistoryPage& state() { return app().read(page); }
    template <typename F>
    void update(F&& f) {
        app().update(page, [&](HistoryPage& p, ui::App& app) { f(p, app); });
    }
    template <typename F>
    void change_history(F&& f) {
        app().update_global<library::History>([&](library::History& h, ui::App&) {
            f(h);
            // The version is raised after every change so the page can tell the history has
            // changed.
            ++h.version;
        });
    }
    // Each call draws a new frame, so the result reflects every update made so far.
    const ui::Frame& frame() { return window->draw(); }
    // A left click in the middle of the element with this id.
    void click(std::string_view id) { ASSERT_TRUE(test_support::click_middle(*window, frame(), id)) << id; }

    ui::Window* window = nullptr;
    ui::Entity<HistoryPage> page;
    const std::filesystem::path& home() const { return home_.path(); }

private:
    // `home_` is built before the constructor body, so the folder exists when the variable is
    // pointed at it. It is destroyed after the destructor body has restored the variable.
    e2e::TempDir home_;
    std::optional<std::string> previous_home_;
    ui::Entity<Host> host_;
};

}  // namespace history_frame_test

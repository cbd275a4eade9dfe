// A History page in a headless window over a made-up history, with services
// that record what the page asked of the rest of the program.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/layout.h"
#include "framework/window.h"
#include "main_window/history_fixture.h"
#include "main_window/history_page.h"
#include "support/page_host.h"
#include "support/ui_app.h"
#include "ui/theme.h"

namespace history_test {

using main_window::CaptureId;
using main_window::HistoryPage;

// Record of what the page asked of its services, shared by the fixture and every service lambda.
// The two flags and copy_outcome are what the stubbed services answer, and a test may change them
// before acting.
struct Calls {
    std::vector<std::filesystem::path> opened, shown_in_folder, pictures_copied;
    std::vector<CaptureId> drawn, uploads, takedowns;
    std::vector<std::vector<std::filesystem::path>> pasted;
    std::vector<std::string> clipboard;
    std::mutex copy_lock;  // pictures_copied is written on the executor
    // Default answers: a paste is taken and a takedown starts, unless a test sets these to false
    // first.
    bool paste_taken = true;
    bool takedown_starts = true;
    // Left default, copy_picture answers with this value, and the page then reports "Image
    // copied", as the Ctrl-C test expects.
    Result<void> copy_outcome{};
};

using Host = test_support::PageHost<HistoryPage>;

class PageFixture {
public:
    // The steps run in a fixed order. The home variable and theme are set before any window
    // exists. The manual clock is installed before the page is created, so the page's timers read
    // it. The history becomes the app's global before HistoryPage::create runs.
    explicit PageFixture(library::History history, ui::Size size = {1180, 780})
        : calls(std::make_shared<Calls>()), clock_(std::make_shared<ui::ManualClock>()) {
        ::setenv("MORVANE_HOME", home_.path().c_str(), 1);
        theme::exchange_index(0);
        ui::App& a = app();
        a.set_clock(clock_);
        a.set_global(std::move(history));
        ui::WindowOptions options;
        options.headless = true;
        options.show = false;
        options.focus = false;
        options.logical_size = size;
        // The host entity is the window's root. Its page member is filled only once the page
        // exists, because the page is created against the window.
        host_ = a.new_entity<Host>();
        window = a.open_window(options, host_);
        page = HistoryPage::create(std::nullopt, services(), *window, a);
        a.update(host_, [&](Host& h, ui::App&) { h.page = page; });
        // As the main window does when it shows the page: keys go to it.
        window->focus(a.read(page).focus_handle);
        // The second draw has the viewer area measured (it is measured while painting).
        window->paint_to_image();
        window->paint_to_image();
    }
    explicit PageFixture(const std::vector<Capture>& captures, ui::Size size = {1180, 780})
        : PageFixture(history_of(captures), size) {}
    // app() returns one shared app, so closing the window and putting back a system clock keeps
    // this fixture's manual clock out of the next test.
    ~PageFixture() {
        if (window) window->close();
        ::unsetenv("MORVANE_HOME");
        app().set_clock(std::make_shared<ui::SystemClock>());
    }
    // Not copyable: the window pointer and the page entity belong to this one fixture's window.
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    static ui::App& app() { return test_support::ui_app_with_text_keys(); }
    // state() reads the page through the app, so it reflects changes made by update() and by key
    // or click handling.
    const HistoryPage& state() { return app().read(page); }
    template <typename F>
    decltype(auto) update(F&& f) {
        // The callable gets the page and the app, and its result is passed back to the caller.
        return app().update(page, [&](HistoryPage& p, ui::App& app) { return f(p, app); });
    }
    template <typename F>
    void update_history(F&& f) {
        app().update_global<library::History>([&](library::History& h, ui::App&) { f(h); });
    }
    const ui::Frame& frame() { return window->draw(); }
    void paint() { window->paint_to_image(); }
    void advance(std::chrono::milliseconds by) { app().advance_clock(by); }

    // Runs the UI loop until the condition holds (background answers come back through it).
    bool pump_until(const std::function<bool()>& done) {
        // Polls every 2 ms for at most 20 seconds. Qt events are processed before each check, and
        // the result is false if the time runs out.
        return e2e::wait_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(2));
    }

    bool click(std::string_view id, ui::Modifiers mods = {}) {
        // Draws a fresh frame first, so the click lands on the layout of the current state.
        return test_support::click_middle(*window, frame(), id, mods);
    }
    bool key(std::string_view keystroke, std::string_view text = {}) {
        // A keystroke string that does not parse ends the test with an exception from value().
        return window->key_down(ui::parse_keystroke(keystroke).value(), text);
    }
    // Resolved against the live history global, so it need not equal state().focus while a filter
    // hides the focused capture.
    std::optional<CaptureId> current() { return state().current_capture(app().global<library::History>()); }

    std::shared_ptr<Calls> calls;
    ui::Window* window = nullptr;
    ui::Entity<HistoryPage> page;

private:
    main_window::HistoryServices services() {
        main_window::HistoryServices s;
        // Each lambda holds its own copy of the shared pointer, so the records stay alive as long
        // as the page keeps its services.
        auto c = calls;
        s.open_picture = [c](const std::filesystem::path& p) { c->opened.push_back(p); };
        s.show_picture_in_folder = [c](const std::filesystem::path& p) { c->shown_in_folder.push_back(p); };
        s.open_or_focus_drawing = [c](ui::App&, CaptureId id) { c->drawn.push_back(id); };
        // Every pasted list is kept in call order, and paste_taken is what the page hears back.
        s.paste_captures = [c](std::vector<std::filesystem::path> files) {
            c->pasted.push_back(files);
            return c->paste_taken;
        };
        // Besides recording the id, it marks the entry as uploading in the history global, so the
        // page sees the upload as under way.
        s.start_history_upload = [c](ui::App& app, const library::Entry& e, config::Settings) {
            c->uploads.push_back(e.id);
            app.update_global<library::History>(
                [&](library::History& h, ui::App&) { h.uploading.insert(e.id); });
        };
        s.start_takedown = [c](ui::App&, const library::Entry& e, config::Settings) {
            c->takedowns.push_back(e.id);
            return c->takedown_starts;
        };
        // Called from the executor, hence the lock. A test must hold copy_lock while reading
        // pictures_copied.
        s.copy_picture = [c](const std::filesystem::path& p) -> Result<void> {
            std::lock_guard lock(c->copy_lock);
            c->pictures_copied.push_back(p);
            return c->copy_outcome;
        };
        s.copy_text = [c](std::string_view text) { c->clipboard.emplace_back(text); };
        return s;
    }

    // Temporary directory that the home variable points at for the fixture's lifetime.
    e2e::TempDir home_;
    std::shared_ptr<ui::ManualClock> clock_;
    ui::Entity<Host> host_;
};

// Captures 1..n (ids 1001, 1002, ...), oldest first, so position 0 is the
// last; their files exist in `folder`.
inline std::vector<Capture> numbered(std::size_t n, const std::filesystem::path& folder) {
    // Each file holds a few bytes of text, not a picture; only its path and existence matter. For
    // example, n = 3 gives ids 1001 to 1003 with files shot1.png to shot3.png.
    std::vector<Capture> out;
    for (std::size_t i = 1; i <= n; ++i) {
        auto file = folder / ("shot" + std::to_string(i) + ".png");
        std::ofstream(file) << "png";
        out.push_back(Capture{1000 + i, "app" + std::to_string(i), "", file.string()});
    }
    return out;
}

}  // namespace history_test

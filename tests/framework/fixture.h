// Shared helpers for the framework tests: an App on the offscreen platform
// and a view made from a render function.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <thread>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
}  // namespace ui

namespace ui_test {

inline void use_offscreen_platform() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

// A view whose render is a plain function, so a test can say what to show.
class FnView : public ui::View {
public:
    explicit FnView(std::function<ui::Element(ui::Window&, ui::App&)> fn) : fn_(std::move(fn)) {}
    ui::Element render(ui::Window& w, ui::App& a) override { return fn_(w, a); }
    void set(std::function<ui::Element(ui::Window&, ui::App&)> fn) { fn_ = std::move(fn); }

private:
    std::function<ui::Element(ui::Window&, ui::App&)> fn_;
};

inline ui::Window* headless(ui::App& app, ui::AnyView view, ui::Size size) {
    ui::WindowOptions options;
    options.headless = true;
    options.logical_size = size;
    return app.open_window_any(options, std::move(view));
}

// Runs the Qt loop until `done` holds; `limit` only bounds a failing test.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

struct AppFixture {
    AppFixture() { use_offscreen_platform(); }
};

}  // namespace ui_test

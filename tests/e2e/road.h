// A test fixture for the capture road: the real program on a private display
// with given settings, the hotkey, a drag over the frozen screen, and what the
// delivery leaves behind.
//
//   class MyRoad : public e2e::Road {};
//   TEST_F(MyRoad, Something) {
//       start(R"({"file_name": "fixed"})");
//       press_hotkey();
//       drag(250, 200, 651, 480);
//       wait_delivered();
//   }
//
// Helpers that assert report through gtest; wrap them in
// ASSERT_NO_FATAL_FAILURE where the test must stop at a failure.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "platform/screen.h"

// Xlib after our headers: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace e2e {

class Road : public testing::Test {
protected:
    // A display of `screen`, `settings_json` (when given) as the settings
    // file, and the program running on them.
    void start(const std::string& settings_json = "", const std::string& screen = "1920x1080x24") {
        open_display(screen);
        write_settings(settings_json);
        ASSERT_NO_FATAL_FAILURE(start_app());
    }
    void open_display(const std::string& screen = "1920x1080x24") { x = std::make_unique<Xvfb>(screen); }
    void write_settings(const std::string& settings_json) {
        if (!settings_json.empty()) std::ofstream(home.path() / "settings.json") << settings_json;
    }
    // Starts the program with `args` on the open display and waits for its ready line.
    // Without settings of the test's own it starts on the defaults in a file:
    // a missing file is a first run, which opens the Settings window over the
    // screen the tests capture.
    void start_app(std::vector<std::string> args = {}) {
        if (!std::filesystem::exists(home.path() / "settings.json"))
            std::ofstream(home.path() / "settings.json") << "{}";
        args.insert(args.begin(), binary().string());
        app = std::make_unique<Program>(std::move(args), home.env(*x));
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << app->err();
    }
    void TearDown() override {
        if (app) {
            app->signal(SIGTERM);
            app->wait_exit(exit_wait);
        }
        // The grab's connection is kept for the next grab of the same
        // rectangle, which in the next test would be on another display.
        screen.reset();
        platform::keep_grabbers_for({});
    }

    RunResult xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run(std::move(args), {{"DISPLAY", x->display()}});
    }
    // The hotkey, then the program's log says `overlays` more overlays are up.
    void press_hotkey(int overlays = 1, std::chrono::milliseconds timeout = 15s) {
        int before = home.count_in_log("visible after");
        ASSERT_EQ(xdo({"key", "ctrl+alt+w"}).status, 0);
        ASSERT_TRUE(home.wait_for_log("visible after", timeout, before + overlays)) << home.log();
    }
    // A drag over the frozen screen from (x0, y0) through the middle to (x1, y1).
    void drag(int x0, int y0, int x1, int y1) {
        ASSERT_EQ(xdo({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"}).status, 0);
        ASSERT_EQ(xdo({"mousemove", std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)}).status, 0);
        ASSERT_EQ(xdo({"mousemove", std::to_string(x1), std::to_string(y1), "mouseup", "1"}).status, 0);
    }
    // Waits until the log holds `count` "delivered" lines.
    void wait_delivered(int count = 1, std::chrono::milliseconds timeout = 15s) {
        ASSERT_TRUE(home.wait_for_log("delivered ", timeout, count)) << home.log();
    }
    // The id of the first visible window called exactly `name`, once there is one ("" after the timeout).
    std::string wait_window(const std::string& name, std::chrono::milliseconds timeout = 10s) {
        std::string id;
        wait_until([&] { return !(id = showing(name)).empty(); }, timeout);
        return id;
    }
    // The visible window of that name, with its client area on the screen.
    std::optional<Geometry> visible(const std::string& name) {
        std::string id = showing(name);
        if (id.empty()) return std::nullopt;
        return window_geometry({{"DISPLAY", x->display()}}, id);
    }
    // The id of the mapped window of that name that shows some of itself ("" when none):
    // a card is mapped with no area, and takes no input, until its first frame is painted.
    std::string showing(const std::string& name) {
        auto found = xdo({"search", "--onlyvisible", "--name", "^" + name + "$"});
        std::string id = found.out.substr(0, found.out.find('\n'));
        if (id.empty()) return "";
        Display* d = XOpenDisplay(x->display().c_str());
        if (!d) return "";
        int count = 0, ordering = 0;
        if (XRectangle* area = XShapeGetRectangles(d, std::stoul(id), ShapeBounding, &count, &ordering))
            XFree(area);
        XCloseDisplay(d);
        return count > 0 ? id : "";
    }
    // The clipboard as `target` (empty: text).
    RunResult clipboard(const std::string& target = "") { return read_clipboard(x->display(), target); }

    // Grabs the whole 1920 x 1080 screen the way the program grabs it, for screen_pixel.
    void grab_screen() {
        setenv("DISPLAY", x->display().c_str(), 1);
        auto frame = platform::capture_monitor({0, 0, 1920, 1080, 1.0f});
        ASSERT_TRUE(frame) << frame.error().to_string();
        screen = std::move(*frame);
    }
    // The grabbed screen at (px, py) as 0xRRGGBB.
    unsigned screen_pixel(int px, int py) const {
        const std::uint8_t* p =
            screen->pixels.data() + (static_cast<std::size_t>(py) * screen->width + px) * 4;
        return (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
    }

    Home home;
    std::unique_ptr<Xvfb> x;
    std::unique_ptr<Program> app;
    std::chrono::milliseconds exit_wait = 5s;
    std::optional<platform::MonitorFrame> screen;  // dropped first: its memory belongs to the display
};

}  // namespace e2e

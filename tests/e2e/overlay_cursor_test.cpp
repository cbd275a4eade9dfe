// The pointer over a fresh overlay: the crosshair from the moment it shows,
// not only after the first move.
#include <gtest/gtest.h>

#include <vector>

#include "e2e/road.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

using namespace std::chrono_literals;

struct CursorLook {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const CursorLook&) const = default;
};

CursorLook cursor_now(Display* d) {
    CursorLook look;
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
        look = {image->width, image->height, image->xhot, image->yhot,
                std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height)};
        XFree(image);
    }
    return look;
}

class OverlayCursor : public e2e::Road {};

// Under a window manager: a bare server hands the new window an enter event
// that moves the pointer in Qt's eyes, which hides the fault.
TEST_F(OverlayCursor, IsTheCrosshairBeforeThePointerMoves) {
    open_display();
    e2e::TempDir wm_config;
    e2e::Env env{{"DISPLAY", x->display()}, {"XDG_CONFIG_HOME", wm_config.path().string()}};
    e2e::Program wm({"openbox", "--sm-disable"}, env);
    ASSERT_TRUE(e2e::wait_for_window_manager(env));
    ASSERT_NO_FATAL_FAILURE(start_app());
    Display* d = XOpenDisplay(x->display().c_str());
    ASSERT_TRUE(d);
    ASSERT_EQ(xdo({"mousemove", "500", "400"}).status, 0);
    const CursorLook desktop = cursor_now(d);

    ASSERT_NO_FATAL_FAILURE(press_hotkey());
    // Not a pixel moved: what shows now is what the overlay set before it was mapped.
    CursorLook shown;
    e2e::wait_until([&] { return (shown = cursor_now(d)) != desktop; }, 2s, 20ms);
    // One pixel of movement asks the overlay for its cursor the usual way.
    ASSERT_EQ(xdo({"mousemove", "501", "400"}).status, 0);
    CursorLook moved;
    e2e::wait_until([&] { return (moved = cursor_now(d)) != desktop; }, 5s, 20ms);
    ASSERT_NE(moved, desktop) << "the overlay's own cursor never came";
    EXPECT_EQ(shown, moved) << "the crosshair only came with the first move";
    XCloseDisplay(d);
}

}  // namespace

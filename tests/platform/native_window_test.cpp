// Our own windows and the window manager, against a private Xvfb and openbox.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.h"
#include "platform/native_window.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

std::vector<unsigned long> property(Display* d, Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
}

// The server's time now: the stamp of a property change of our own.
Time server_time(Display* d, Window w) {
    XSelectInput(d, w, PropertyChangeMask);
    unsigned char byte = 0;
    XChangeProperty(d, w, XInternAtom(d, "MORVANE_TIME", False), XA_CARDINAL, 8, PropModeReplace, &byte, 1);
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask, &e);
    return e.xproperty.time;
}

TEST(NativeWindows, SkipTheTaskbarAndComeForwardUnderAWindowManager) {
    e2e::Xvfb server("800x600x24");
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    auto make = [&] {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
        XSync(d, False);
        return w;
    };
    Window a = make(), b = make();
    platform::skip_taskbar(a);
    auto state = property(d, a, "_NET_WM_STATE");
    EXPECT_EQ(state, (std::vector<unsigned long>{XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                                                 XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)}));

    // Mapped before the manager starts, which takes in the windows it finds;
    // one mapped while it starts up may stay unmanaged.
    XMapWindow(d, a);
    XMapWindow(d, b);
    XSync(d, False);
    e2e::TempDir config;
    e2e::Program wm({"openbox", "--sm-disable"},
                    {{"DISPLAY", server.display()}, {"XDG_CONFIG_HOME", config.path().string()}});
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            return !property(d, a, "_NET_FRAME_EXTENTS").empty() &&
                   !property(d, b, "_NET_FRAME_EXTENTS").empty();
        },
        20s));
    auto active = [&] {
        auto v = property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
        return v.empty() ? 0ul : v[0];
    };
    for (Window w : {a, b, a}) {
        EXPECT_TRUE(platform::activate_native_window(w, static_cast<std::uint32_t>(server_time(d, w))));
        EXPECT_TRUE(e2e::wait_until([&] { return active() == w; }, 10s)) << w;
    }
    XDestroyWindow(d, b);
    XSync(d, False);
    EXPECT_FALSE(platform::activate_native_window(b, static_cast<std::uint32_t>(server_time(d, a))))
        << "gone";
    XCloseDisplay(d);
}

unsigned long pixel_at(Display* d, Drawable drawable, int x, int y) {
    XImage* image = XGetImage(d, drawable, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return value;
}

// The window the pointer is over, as input sees it.
Window window_under_pointer(Display* d, int x, int y) {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    Window root, child = None;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
}

// Drawn while hidden, the window's pixels land in a picture of its own: the
// screen keeps showing what lies below and the pointer passes through. After,
// the window is as it was: unmapped, and once shown it draws on the screen
// and takes input.
TEST(NativeWindows, DrawsAHiddenWindowOnceWithNothingOnScreen) {
    e2e::Xvfb server("400x300x24");
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, 0x0000ff);
    XClearWindow(d, root);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    Window w = XCreateWindow(d, root, 0, 0, 200, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attributes);
    GC gc = XCreateGC(d, w, 0, nullptr);
    auto fill = [&](unsigned long colour) {
        XSetForeground(d, gc, colour);
        XFillRectangle(d, w, gc, 0, 0, 200, 100);
        XSync(d, False);
    };
    XSync(d, False);

    unsigned long drawn = 0, on_screen = 0;
    Window under = w;
    EXPECT_TRUE(platform::draw_hidden_window_once(w, [&] {
        fill(0xff0000);
        drawn = pixel_at(d, w, 50, 50);
        on_screen = pixel_at(d, root, 50, 50);
        under = window_under_pointer(d, 50, 50);
    }));
    EXPECT_EQ(drawn, 0xff0000u);
    EXPECT_EQ(on_screen, 0x0000ffu);
    EXPECT_EQ(under, static_cast<Window>(None));

    XWindowAttributes after;
    XGetWindowAttributes(d, w, &after);
    EXPECT_EQ(after.map_state, IsUnmapped);
    XMapWindow(d, w);
    fill(0x00ff00);
    EXPECT_EQ(pixel_at(d, root, 50, 50), 0x00ff00u);
    EXPECT_EQ(window_under_pointer(d, 50, 50), w);

    // Not while the window shows, nor where a compositor would show it.
    bool ran = false;
    EXPECT_FALSE(platform::draw_hidden_window_once(w, [&] { ran = true; }));
    XUnmapWindow(d, w);
    Window compositor = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), compositor, CurrentTime);
    XSync(d, False);
    EXPECT_FALSE(platform::draw_hidden_window_once(w, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    XFreeGC(d, gc);
    XCloseDisplay(d);
}

}  // namespace

// Our own windows and the window manager, against a private Xvfb and openbox.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.h"
#include "platform/native_window.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

}  // namespace

// A client of its own on the benchmark's display that sees what the user
// would: every top-level map, every key and button press as the server got it
// (raw events reach it whoever grabs the key or the pointer), and the screen's
// pixels.
//
//   bench_x::Watcher watcher;                      // on $DISPLAY
//   watcher.drain();
//   auto pressed = watcher.wait([&](XEvent& e) { return watcher.is_key_press(e, XK_w); });
//
// Include it last: Xlib's macros clash with names in Qt and the program's headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

namespace bench_x {

using Clock = std::chrono::steady_clock;

class Watcher {
public:
    Watcher() {
        display_ = XOpenDisplay(nullptr);
        Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask);
        int opcode, event, error;
        if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
            xi_opcode_ = opcode;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawButtonPress);
            XISelectEvents(display_, root, &mask, 1);
        }
        XSync(display_, False);
    }
    ~Watcher() { XCloseDisplay(display_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Waits for the next event that `match` accepts; the time it was read, or none at the deadline.
    template <typename F>
    std::optional<Clock::time_point> wait(F&& match,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                auto now = Clock::now();
                if (match(e)) return now;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        return std::nullopt;
    }
    // The press of the chord's last key (xdotool presses the modifiers first).
    bool is_key_press(XEvent& e, KeySym key) {
        return is_raw(e, XI_RawKeyPress, static_cast<int>(XKeysymToKeycode(display_, key)));
    }
    bool is_button_press(XEvent& e, int button) { return is_raw(e, XI_RawButtonPress, button); }
    bool is_full_screen_map(XEvent& e, int width, int height) {
        if (e.type != MapNotify) return false;
        XWindowAttributes a;
        return XGetWindowAttributes(display_, e.xmap.window, &a) && a.width == width && a.height == height;
    }
    void drain() {
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }
    // The screen's pixels in a rectangle, as 0x00RRGGBB, read from the root window.
    std::vector<std::uint32_t> pixels(int x, int y, int width, int height) {
        std::vector<std::uint32_t> out;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return out;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

private:
    bool is_raw(XEvent& e, int evtype, int detail) {
        if (e.type != GenericEvent || e.xcookie.extension != xi_opcode_) return false;
        if (!XGetEventData(display_, &e.xcookie)) return false;
        bool match = e.xcookie.evtype == evtype && static_cast<XIRawEvent*>(e.xcookie.data)->detail == detail;
        XFreeEventData(display_, &e.xcookie);
        return match;
    }

    Display* display_ = nullptr;
    int xi_opcode_ = -1;
};

}  // namespace bench_x

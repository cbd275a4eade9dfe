// Paints a picture as the root window's background of an X display, kept after
// the connection closes, so every grab of that screen sees the same pixels.
//
// Header-only and free of gtest, so benchmarks can use it as well as tests.
// Include it after Qt and the program's own headers: Xlib's macros clash with
// names in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

// `xrgb` holds width * height pixels as 0x00RRGGBB. False when the display
// cannot be opened.
inline bool paint_root(const std::string& display_name, std::vector<std::uint32_t>& xrgb, int width,
                       int height) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(xrgb.data()), width, height, 32, 0);
    Pixmap pixmap = XCreatePixmap(display, root, width, height, 24);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    image->data = nullptr;  // the pixels belong to the caller's vector
    XDestroyImage(image);
    XFreeGC(display, gc);
    XSetCloseDownMode(display, RetainPermanent);
    XCloseDisplay(display);
    return true;
}

}  // namespace e2e

// Kept apart from the Qt code: Xlib's macros clash with Qt's headers.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace platform {

bool display_reachable() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && std::string_view(qpa) != "xcb") return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace platform

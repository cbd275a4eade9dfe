// Catching X protocol errors of one connection around a few requests.
//
//   XErrorTrap trap(display);
//   XGrabKey(display, ...);
//   XSync(display, False);
//   if (trap.code() == BadAccess) ...   // another client holds the key
//
// Xlib reports errors through one process-wide handler whose default ends the
// process. The trap installs a handler that records errors of connections
// with a live trap and hands every other connection's error to the handler
// that was installed before (Qt installs its own when it opens its display,
// so the trap installs ours again each time, keeping Qt's as the one to
// forward to). Several threads may trap on their own connections at once.
#pragma once

#include <X11/Xlib.h>

namespace platform {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The first error code seen since the trap was made or last cleared, 0 when none.
    // Call XSync first for requests without a reply.
    int code() const;
    void clear();

private:
    Display* display_;
};

}  // namespace platform

// Whether the desktop wants interface animations.
//
//   std::optional<bool> on = platform::read_desktop_animations();  // nullopt: not readable
//
// Read from the XDG desktop portal's settings, key "enable-animations" of
// "org.gnome.desktop.interface" (desktops that share GNOME's settings answer
// it). No session bus, no portal or no such key gives nullopt. Needs a
// Q(Gui)Application. The read blocks for up to 300 ms: call it off the UI
// thread (Qt's bus connection may be used from any thread).
#pragma once

#include <functional>
#include <optional>

namespace platform {

std::optional<bool> read_desktop_animations();

// Calls `changed` on the UI thread whenever the portal reports a new value.
// False when the session bus is not reachable (nothing will be reported).
bool watch_desktop_animations(std::function<void(std::optional<bool>)> changed);

}  // namespace platform

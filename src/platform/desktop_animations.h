// Whether the desktop wants interface animations.
//
//   std::optional<bool> on = platform::read_desktop_animations();  // nullopt: not readable
//
// Read from the XDG desktop portal's settings, key "enable-animations" of
// "org.gnome.desktop.interface" (desktops that share GNOME's settings answer
// it). No session bus, no portal or no such key gives nullopt. Needs a
// Q(Gui)Application; call on the UI thread.
#pragma once

#include <optional>

namespace platform {

std::optional<bool> read_desktop_animations();

}  // namespace platform

// The desktop's light or dark preference.
//
//   bool dark = platform::read_prefers_dark();           // false when no portal answers
//   platform::watch_prefers_dark([](bool dark) { ... });  // on the UI thread, on each change
//
// Read from the XDG desktop portal setting "org.freedesktop.appearance"
// "color-scheme" (1 = prefer dark, 2 = prefer light, 0 = no preference) over
// the session bus. No bus, no portal or no preference counts as light.
// Needs a Q(Gui)Application; call on the UI thread.
#pragma once

#include <functional>
#include <optional>

namespace platform {

// nullopt when the portal did not answer; else whether it prefers dark.
std::optional<bool> read_portal_prefers_dark();
bool read_prefers_dark();

// Calls `changed` for every later change of the setting. Returns false when
// the session bus is not reachable (nothing will be reported).
bool watch_prefers_dark(std::function<void(bool dark)> changed);

// The portal's color-scheme value to "prefers dark".
bool color_scheme_is_dark(unsigned value);

}  // namespace platform

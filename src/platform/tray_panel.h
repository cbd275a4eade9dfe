// Whether the panel that shows the tray icon is light, read off the X server.
//
//   auto light = platform::tray_colours_light();                // the tray's own colours, if it publishes them
//   auto light = platform::surroundings_light(icon_window_id);  // the pixels around the docked icon
//
// Both answer nothing when the server has nothing to say (no tray, no
// colours published, the icon not docked yet). A light panel wants a dark glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// From `_NET_SYSTEM_TRAY_COLORS` on the tray manager's window: its
// foreground (the colour it wants icons drawn in) is dark on a light panel.
std::optional<bool> tray_colours_light();

// From the mean luminance of the pixels of the windows the icon window is
// embedded in, the icon's own pixels left out: light above one half.
std::optional<bool> surroundings_light(std::uint64_t icon_window);

// Pure parts of the above. `colours` is the property's twelve 16-bit
// channels (foreground, error, warning, success).
std::optional<bool> light_from_tray_colours(std::span<const unsigned long> colours);
// Relative luminance of a colour (channels 0 to 1), 0 to 1.
double luminance(double red, double green, double blue);

}  // namespace platform

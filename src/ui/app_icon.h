// The application emblem, drawn from a table of flat-coloured triangles.
//
//   auto rgba = ui_kit::render_app_icon(32, {});                         // full colour
//   auto tray = ui_kit::render_app_icon(22, {.mono = true, .tint = {255, 255, 255}});
//
// The result is size x size x 4 bytes, rows top to bottom, RGBA with straight
// (not premultiplied) alpha. Rendering takes 16 samples per pixel over up to 82
// triangles, so callers keep what they render.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/error.h"

namespace ui_kit {

struct AppIconStyle {
    bool mono = false;                         // one-colour silhouette, no badge
    std::array<float, 3> tint{255, 255, 255};  // silhouette colour, 0 to 255
};

struct AppIconShape {
    std::array<std::array<float, 2>, 3> points;  // design units, 1024 wide, y down
    uint32_t colour;                             // 0xRRGGBB
};

inline constexpr std::size_t app_icon_shape_count = 82;

// Drawn in table order; row 2k+1 is row 2k mirrored about x = 512.
extern const std::array<AppIconShape, app_icon_shape_count> app_icon_shapes;

std::vector<uint8_t> render_app_icon(uint32_t size, const AppIconStyle& style);

// The sizes the desktop's icon theme folders use.
inline constexpr std::array<uint32_t, 8> desktop_icon_sizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Writes the full-colour icon as "hicolor/NxN/apps/morvane.png" under `folder`
// for every desktop icon size.
Result<void> write_desktop_icons(const std::filesystem::path& folder);

}  // namespace ui_kit

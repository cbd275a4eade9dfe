// PNG encoding of 8-bit RGBA pictures.
//
//   auto bytes = TRY(platform::encode_png_rgba(pixels, width, height));
//
// libpng writes the file; the pixel rows get adaptive filters (per row, the
// filter libpng's own heuristic would pick) and the fastest deflate level, and
// large pictures are filtered and compressed in strips on several cores. The
// result is an ordinary 8-bit RGBA PNG. Errors carry no context text: callers add theirs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace platform {

inline constexpr int PNG_FAST_LEVEL = 1;
inline constexpr int PNG_DEFAULT_LEVEL = 6;

// `rgba` holds width * height * 4 bytes, rows top to bottom; `level` is zlib's
// 0 to 9, mapped onto the deflate library's three (1; 2 to 5; 6 and above).
Result<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, int level = PNG_FAST_LEVEL);

}  // namespace platform

// PNG encoding of captures.
//
//   auto bytes = TRY(capture::encode_png(job.pixels, job.width, job.height));
//
// 8-bit RGBA in, a whole PNG file out. libpng at zlib's fastest level with
// adaptive row filters (each row gets the filter that suits it): screenshots
// compress well enough that a slower level buys little, and the file is on the
// way to the disk while the user waits. Errors carry "encoding screenshot".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace capture {

inline constexpr int PNG_FAST_LEVEL = 1;
inline constexpr int PNG_DEFAULT_LEVEL = 6;

// `rgba` holds width * height * 4 bytes, rows top to bottom.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

// The same encoder at another zlib level; the benchmark compares levels with it.
Result<std::vector<std::uint8_t>> encode_png_at_level(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height, int level);

}  // namespace capture

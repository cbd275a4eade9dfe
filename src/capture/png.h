// PNG files of captures.
//
//   auto bytes = TRY(capture::encode_png(job.pixels, job.width, job.height));
//
// 8-bit RGBA in, a whole PNG file out, at the fast compression level with
// adaptive row filters (platform/png.h): screenshots compress well enough that
// a slower level buys little, and the user waits for the file. Errors carry
// the context "encoding screenshot".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace capture {

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace capture

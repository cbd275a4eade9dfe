/*
 * Forwards the RGBA pixels and size unchanged to the platform encoder at its fast level, and tags
 * any failure with one context.
 */
#include "capture/png.h"

#include "platform/png.h"

namespace capture {

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height) {
    return platform::encode_png_rgba(rgba, width, height, platform::PNG_FAST_LEVEL)
        .context("encoding screenshot");
}

}  // namespace capture

/*
 * Round-trips pictures through capture::encode_png and decodes them with libpng's simplified read
 * API. A generated picture mixes flat areas, gradients, noise and two-tone blocks so that
 * different row filters get used. The tests cover many sizes, including ones that exercise the
 * multi-core strip compression. They also cover incompressible noise, the IHDR bit depth and
 * colour type, and refusal of pixel buffers that do not match the stated size.
 */
#include "capture/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

namespace {

// Text-like edges, smooth runs and noise, so every row filter gets picked somewhere.
std::vector<std::uint8_t> test_picture(std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, with the size computed in size_t so large width × height products do
    // not wrap in 32 bits.
    std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
    // The seed depends on the size, so pictures of different sizes get different noise, yet each
    // size is the same on every run.
    std::uint32_t seed = width * 7919 + height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
            // A linear congruential step that advances once per pixel, whichever block the pixel
            // falls in.
            seed = seed * 1664525u + 1013904223u;
            // Blocks are 13 pixels wide and 7 rows high. Their type cycles through four kinds
            // along both axes. For example, x = 30 and y = 10 give (1 + 2) % 4 = 3, a two-tone
            // block.
            switch ((y / 7 + x / 13) % 4) {
                case 0:
                    p[0] = 240, p[1] = 240, p[2] = 240;
                    break;
                case 1:
                    p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y);
                    break;
                case 2:
                    p[0] = std::uint8_t(seed >> 24), p[1] = std::uint8_t(seed >> 16),
                    p[2] = std::uint8_t(seed >> 8);
                    break;
                default:
                    // Each pixel in these blocks is either near black or near white, depending on
                    // one seed bit.
                    p[0] = (seed >> 20) & 1 ? 20 : 230, p[1] = p[0], p[2] = p[0];
                    break;
            }
            // Alpha stays opaque everywhere, so the compared RGBA only differs if colour is lost.
            p[3] = 255;
        }
    return px;
}

// Holds the decoded size and the pixels converted to 8-bit RGBA.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// On any libpng failure it records a test failure and returns what it has. The zero size or empty
// pixels then also fail the caller's comparisons.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng cannot read the file: " << image.message;
        return out;
    }
    // The output format is set after the header is read and before the pixels are read, so libpng
    // converts any stored format to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // The zero row stride asks libpng for tightly packed rows, which matches the layout of the
    // input pixels.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        ADD_FAILURE() << "libpng cannot decode the file: " << image.message;
    return out;
}

TEST(PngEncoding, DecodesToTheSamePixels) {
    // Large pictures are compressed in strips on several cores; the sizes cover
    // one strip, many strips, strips of unequal height and more cores than rows.
    struct Case {
        std::uint32_t width, height;
    };
    // 1 × 5000 gives many rows of tiny width, and 2000 × 3 gives fewer rows than cores. 2561 ×
    // 1441 uses odd sizes that do not split evenly into strips.
    for (Case c : {Case{1, 1}, Case{3, 2}, Case{1, 5000}, Case{2000, 3}, Case{640, 480}, Case{1920, 1080},
                   Case{2561, 1441}}) {
        auto pixels = test_picture(c.width, c.height);
        auto bytes = capture::encode_png(pixels, c.width, c.height);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
        Decoded back = decode(*bytes);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.rgba == pixels) << c.width << "x" << c.height;
    }
}

// Pure noise does not compress: every strip comes out a little larger than
// its rows, and must still fit and decode.
TEST(PngEncoding, NoiseThatDoesNotCompressStillDecodes) {
    // 1500 × 1400 × 4 is 8.4 MB of pixels.
    const std::uint32_t width = 1500, height = 1400;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    // A fixed seed and shift-xor steps make the noise identical on each run.
    std::uint64_t seed = 88172645463325252ull;
    for (auto& byte : pixels) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        byte = std::uint8_t(seed >> 32);
    }
    auto bytes = capture::encode_png(pixels, width, height);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
    // The output exceeds the raw pixels because noise cannot be compressed.
    EXPECT_GT(bytes->size(), pixels.size());
    EXPECT_TRUE(decode(*bytes).rgba == pixels);
}

TEST(PngEncoding, WritesEightBitRgba) {
    auto bytes = capture::encode_png(test_picture(4, 4), 4, 4);
    ASSERT_TRUE(bytes.has_value());
    // 8 signature bytes plus a 25-byte IHDR chunk is 33, so the bytes read below exist.
    ASSERT_GT(bytes->size(), 33u);
    // Skips the 8-byte signature and the chunk's 4-byte length and 4-byte type, landing on the
    // IHDR data. Width and height take its first 8 bytes.
    const std::uint8_t* ihdr = bytes->data() + 16;
    EXPECT_EQ(ihdr[8], 8);  // bit depth
    EXPECT_EQ(ihdr[9], 6);  // colour type RGBA
}

TEST(PngEncoding, RefusesPixelsThatDoNotFitTheSize) {
    struct Case {
        std::size_t bytes;
        std::uint32_t width, height;
    };
    // The cases are: an empty 0 × 0 picture, a zero width, one byte short of 2 × 2 × 4 = 16, and
    // four bytes over it.
    for (Case c : {Case{0, 0, 0}, Case{16, 0, 4}, Case{15, 2, 2}, Case{20, 2, 2}}) {
        std::vector<std::uint8_t> pixels(c.bytes, 255);
        auto bytes = capture::encode_png(pixels, c.width, c.height);
        ASSERT_FALSE(bytes.has_value());
        // Every refusal shares the same error prefix.
        EXPECT_TRUE(bytes.error().to_string().starts_with("encoding screenshot: "))
            << bytes.error().to_string();
    }
}

}  // namespace

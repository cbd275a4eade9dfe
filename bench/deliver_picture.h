// A screenshot-like RGBA picture for the delivery benchmarks: a desktop of flat
// panels, lines of antialiased text and a photo region with smooth colour and
// sensor noise. Deterministic, so sizes compare between runs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_picture {

struct Rgb {
    std::uint8_t r, g, b;
};

// Returns width x height RGBA bytes row by row, painted in layers where later ones cover earlier
// ones; the fixed seed makes equal sizes give equal bytes.
inline std::vector<std::uint8_t> screenshot_like(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t seed = 12345;
    // A linear congruential step wrapping modulo 2^32; the shift drops the low 8 bits, whose
    // periods are the shortest in such a generator.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Clips to the picture, so rectangles and glyphs may run past its edges; every pixel written
    // gets alpha 255.
    auto put = [&](std::uint32_t x, std::uint32_t y, Rgb c) {
        if (x >= width || y >= height) return;
        std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    };
    auto fill = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Rgb c) {
        for (std::uint32_t y = y0; y < std::min(y0 + h, height); ++y)
            for (std::uint32_t x = x0; x < std::min(x0 + w, width); ++x) put(x, y, c);
    };

    // Desktop, a window with a title bar, a side bar and a content area.
    fill(0, 0, width, height, {32, 60, 92});
    // At 3840 x 2160 the window starts at (96, 72) and is 3648 x 2016, leaving a 96 px margin at
    // the right and ending at row 2088.
    fill(width / 40, height / 30, width - width / 20, height - height / 15, {246, 246, 246});
    fill(width / 40, height / 30, width - width / 20, 44, {43, 43, 48});
    fill(width / 40, height / 30 + 44, 420, height, {230, 232, 236});
    fill(0, height - 48, width, 48, {24, 24, 28});
    for (int b = 0; b < 8; ++b) fill(500 + b * 180, height / 30 + 70, 150, 40, {70, 120, 210});

    // 64 glyph shapes of 9 x 16 cells with antialiased edges.
    std::array<std::array<std::uint8_t, 9 * 16>, 64> glyphs{};
    // Ink only in rows 3 to 13 and columns 1 to 7; each cell is full in 4 of 10 draws, 140 in 2,
    // 60 in 1 and empty in 3.
    for (auto& g : glyphs)
        for (int y = 3; y < 14; ++y)
            for (int x = 1; x < 8; ++x) {
                std::uint32_t r = next() % 10;
                g[y * 9 + x] = r < 4 ? 255 : r < 6 ? 140 : r < 7 ? 60 : 0;
            }
    auto text_block = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Rgb ink,
                          Rgb paper) {
        for (std::uint32_t line = y0; line + 16 <= y0 + h; line += 22) {
            std::uint32_t x = x0;
            // Ragged right edge, up to w / 3 short: up to 126 px for the side bar's 380.
            std::uint32_t end = x0 + w - (next() % (w / 3 + 1));
            while (x + 9 <= end) {
                std::uint32_t word = 2 + next() % 9;
                for (std::uint32_t k = 0; k < word && x + 9 <= end; ++k, x += 9) {
                    const auto& g = glyphs[next() % 64];
                    for (int gy = 0; gy < 16; ++gy)
                        for (int gx = 0; gx < 9; ++gx) {
                            // Empty cells keep what is beneath; others blend ink over the given
                            // paper colour, not the pixel beneath: a = 140, ink 40, paper 230
                            // gives 32050 / 255 = 125.
                            int a = g[gy * 9 + gx];
                            if (a == 0) continue;
                            Rgb c{static_cast<std::uint8_t>((ink.r * a + paper.r * (255 - a)) / 255),
                                  static_cast<std::uint8_t>((ink.g * a + paper.g * (255 - a)) / 255),
                                  static_cast<std::uint8_t>((ink.b * a + paper.b * (255 - a)) / 255)};
                            put(x + gx, line + gy, c);
                        }
                }
                x += 9;
            }
        }
    };
    text_block(width / 40 + 20, height / 30 + 70, 380, height - 300, {40, 40, 40}, {230, 232, 236});
    text_block(width / 40 + 460, height / 30 + 140, width / 2, height - 400, {20, 20, 20}, {246, 246, 246});

    // The photo: smooth light and colour with noise, a third of the width.
    std::uint32_t pw = width / 3, ph = height / 3;
    // At 3840 x 2160 the photo is 1280 x 720 at (2368, 432), painted after the content text, which
    // can reach x 2476, so it covers that text's right end.
    std::uint32_t px0 = width - pw - width / 20, py0 = height / 5;
    for (std::uint32_t y = 0; y < ph; ++y)
        for (std::uint32_t x = 0; x < pw; ++x) {
            double fx = double(x) / pw, fy = double(y) / ph;
            double light = 0.5 + 0.5 * std::sin(fx * 5.0 + std::cos(fy * 3.0) * 2.0);
            auto noise = [&] { return int(next() % 17) - 8; };
            auto channel = [&](double v) {
                return static_cast<std::uint8_t>(std::clamp(int(v) + noise(), 0, 255));
            };
            // Braced arguments are evaluated left to right, so the noise draws for red, green and
            // blue keep their order on every compiler.
            put(px0 + x, py0 + y,
                {channel(60 + 150 * light * fy), channel(90 + 120 * light),
                 channel(40 + 170 * (1 - fx) * light)});
        }
    return px;
}

}  // namespace bench_picture

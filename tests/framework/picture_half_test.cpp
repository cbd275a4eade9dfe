// The half-size copies a large picture is drawn small from: each pixel the
// rounded mean of the two by two it covers, the last odd row and column
// folded into their neighbours, whichever core did the row.
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <random>

#include "framework/picture_internal.h"

namespace {

// Premultiplied pixels: no channel above its alpha.
QImage premultiplied_noise(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned a = random() % 256;
            image.setPixel(x, y, qRgba(random() % (a + 1), random() % (a + 1), random() % (a + 1), a));
        }
    return image;
}

QImage expected_half(const QImage& image) {
    const int w = std::max(1, image.width() / 2), h = std::max(1, image.height() / 2);
    QImage out(w, h, image.format());
    auto at = [&](int x, int y) {
        return image.pixel(std::min(x, image.width() - 1), std::min(y, image.height() - 1));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p[4] = {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
            auto mean = [&](int (*channel)(QRgb)) {
                return (channel(p[0]) + channel(p[1]) + channel(p[2]) + channel(p[3]) + 2) / 4;
            };
            out.setPixel(x, y, qRgba(mean(qRed), mean(qGreen), mean(qBlue), mean(qAlpha)));
        }
    return out;
}

bool same_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0)
            return false;
    return true;
}

TEST(PictureHalf, EachPixelIsTheRoundedMeanOfTheTwoByTwoItCovers) {
    struct Case {
        int width, height;
    };
    // Widths below, at and past the eight source pixels done at once, odd
    // sizes, a single row or column, and one large enough to be cut into
    // parts on several cores and kept in a block of its own.
    const Case cases[] = {{2, 2}, {1, 5}, {5, 1}, {9, 3}, {16, 7}, {17, 8}, {37, 21}, {2101, 2050}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        QImage source = premultiplied_noise(c.width, c.height, seed++);
        const QImage want = expected_half(source);
        auto half = ui::half_size(source);
        ASSERT_TRUE(half.has_value()) << c.width << "x" << c.height;
        source = QImage();  // the copy stands on its own
        EXPECT_TRUE(same_pixels(*half, want)) << c.width << "x" << c.height;
    }
}

TEST(PictureHalf, KeepsOpaquePicturesOpaqueAndLeavesOtherFormatsToQt) {
    QImage opaque(10, 6, QImage::Format_RGB32);
    opaque.fill(qRgb(10, 200, 30));
    auto half = ui::half_size(opaque);
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->format(), QImage::Format_RGB32);
    EXPECT_EQ(half->pixel(4, 2), qRgb(10, 200, 30));
    EXPECT_FALSE(ui::half_size(QImage(10, 6, QImage::Format_RGBA8888)).has_value());
}

}  // namespace

#include "ui/app_icon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <QImage>

using ui_kit::app_icon_shapes;
using ui_kit::render_app_icon;

namespace {

float luminance(uint32_t c) {
    return 0.299f * float((c >> 16) & 0xFF) + 0.587f * float((c >> 8) & 0xFF) + 0.114f * float(c & 0xFF);
}

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const std::vector<uint8_t>& px, uint32_t size, uint32_t x, uint32_t y) {
    const uint8_t* p = &px[(std::size_t(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, TableFollowsTheDesignRules) {
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    std::set<uint32_t> colours;
    std::vector<std::size_t> dark;
    for (std::size_t i = 0; i < app_icon_shapes.size(); ++i) {
        const auto& s = app_icon_shapes[i];
        for (const auto& p : s.points) {
            EXPECT_EQ(p[0], std::round(p[0]));
            EXPECT_EQ(p[1], std::round(p[1]));
            min_x = std::min(min_x, p[0]), max_x = std::max(max_x, p[0]);
            min_y = std::min(min_y, p[1]), max_y = std::max(max_y, p[1]);
        }
        colours.insert(s.colour);
        if (luminance(s.colour) < 45) dark.push_back(i);
        if (i % 2 == 1) {
            const auto& left = app_icon_shapes[i - 1];
            EXPECT_EQ(s.colour, left.colour) << i;
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(s.points[j][0], 1024 - left.points[j][0]) << i;
                EXPECT_EQ(s.points[j][1], left.points[j][1]) << i;
            }
        }
    }
    EXPECT_EQ(app_icon_shapes.size(), 82u);
    EXPECT_EQ(colours.size(), 41u);
    EXPECT_EQ(dark, (std::vector<std::size_t>{32, 33, 68, 69, 70, 71}));
    EXPECT_EQ(min_x, 122);
    EXPECT_EQ(max_x, 902);
    EXPECT_EQ(min_y, 63);
    EXPECT_EQ(max_y, 958);

    EXPECT_EQ(app_icon_shapes[0].colour, 0xB9381Au);
    EXPECT_EQ(app_icon_shapes[0].points,
              (std::array<std::array<float, 2>, 3>{{{195, 63}, {160, 210}, {194, 438}}}));
    EXPECT_EQ(app_icon_shapes[2].points,
              (std::array<std::array<float, 2>, 3>{{{195, 63}, {194, 438}, {344, 290}}}));
    EXPECT_EQ(app_icon_shapes[2].colour, 0x993810u);
    EXPECT_EQ(app_icon_shapes[32].colour, 0x371B19u);
    EXPECT_EQ(app_icon_shapes[80].colour, 0xF9E5B7u);
    EXPECT_EQ(app_icon_shapes[81].points,
              (std::array<std::array<float, 2>, 3>{{{578, 816}, {512, 958}, {512, 838}}}));
}

TEST(AppIcon, BufferSizes) {
    EXPECT_TRUE(render_app_icon(0, {}).empty());
    EXPECT_EQ(render_app_icon(1, {}).size(), 4u);
    EXPECT_EQ(render_app_icon(17, {.mono = true}).size(), 17u * 17u * 4u);
}

TEST(AppIcon, OnePixelAlphaIsTheCoveredShare) {
    // Of the 16 samples of a 1 px icon, the two at the top middle fall between
    // the ears and the two at the bottom corners beside the jaw: 12 are covered.
    auto px = render_app_icon(1, {});
    EXPECT_EQ(px[3], 191);  // round(12 / 16 x 255)
}

TEST(AppIcon, BadgeStartsAt48) {
    // 47 px: no badge; the emblem's height (the larger extent) fills every row.
    auto small = render_app_icon(47, {});
    EXPECT_EQ(at(small, 47, 0, 0).a, 0);
    EXPECT_EQ(at(small, 47, 0, 46).a, 0);
    bool top_row = false, bottom_row = false;
    for (uint32_t x = 0; x < 47; ++x) {
        top_row |= at(small, 47, x, 0).a > 0;
        bottom_row |= at(small, 47, x, 46).a > 0;
    }
    EXPECT_TRUE(top_row);
    EXPECT_TRUE(bottom_row);

    // 48 px: margin 3, badge side 42, brackets 2 px thick whose outer corner
    // sits 16.38 px from the centre.
    auto big = render_app_icon(48, {});
    EXPECT_EQ(at(big, 48, 0, 0).a, 0);                          // outside the margin
    EXPECT_EQ(at(big, 48, 5, 24), (Pixel{40, 42, 48, 255}));    // badge
    EXPECT_EQ(at(big, 48, 8, 8), (Pixel{250, 247, 240, 255}));  // bracket corner
    EXPECT_EQ(at(big, 48, 39, 39), (Pixel{250, 247, 240, 255}));
    EXPECT_EQ(at(big, 48, 10, 8), (Pixel{250, 247, 240, 255}));  // along its arm
    EXPECT_EQ(at(big, 48, 10, 10), (Pixel{40, 42, 48, 255}));    // inside the bracket
    EXPECT_EQ(at(big, 48, 24, 5), (Pixel{40, 42, 48, 255}));     // above the emblem (24.36 px tall)
}

TEST(AppIcon, MonoIsASilhouetteWithHoles) {
    const uint32_t size = 256;
    auto mono = render_app_icon(size, {.mono = true, .tint = {24, 24, 27}});
    auto full = render_app_icon(size, {});
    // Straight alpha: every covered pixel carries the tint itself, edges too.
    int partial = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            Pixel p = at(mono, size, x, y);
            if (p.a == 0) continue;
            EXPECT_EQ((Pixel{p.r, p.g, p.b, 0}), (Pixel{24, 24, 27, 0})) << x << "," << y;
            partial += p.a < 255;
        }
    EXPECT_GT(partial, 0);
    // No badge in mono, even at 256 px.
    EXPECT_EQ(at(mono, size, 2, size / 2).a, 0);
    EXPECT_EQ(at(full, size, 20, size / 2), (Pixel{40, 42, 48, 255}));

    // The eyes and the nose are holes in the silhouette although the face lies
    // under them; in full colour they are drawn in their own colour.
    auto pixel_of = [&](std::size_t shape, float extent) {
        const auto& pts = app_icon_shapes[shape].points;
        float cx = (pts[0][0] + pts[1][0] + pts[2][0]) / 3, cy = (pts[0][1] + pts[1][1] + pts[2][1]) / 3;
        const float k = extent / 895.0f;
        return std::pair{uint32_t((cx - 122) * k + (256.0f - 780.0f * k) / 2),
                         uint32_t((cy - 63) * k + (256.0f - 895.0f * k) / 2)};
    };
    const float badge_extent = 0.58f * (256 - 2 * 16);
    for (std::size_t shape : {32u, 33u, 68u, 70u}) {
        auto [mx, my] = pixel_of(shape, 256);
        EXPECT_EQ(at(mono, size, mx, my).a, 0) << shape;
    }
    for (std::size_t shape : {32u, 33u}) {
        auto [fx, fy] = pixel_of(shape, badge_extent);
        EXPECT_EQ(at(full, size, fx, fy), (Pixel{0x37, 0x1B, 0x19, 255})) << shape;
    }
}

TEST(AppIcon, WritesDesktopIcons) {
    auto dir = std::filesystem::temp_directory_path() / "morvane-icons-test";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ui_kit::write_desktop_icons(dir).has_value());
    for (uint32_t size : ui_kit::desktop_icon_sizes) {
        QImage image(QString::fromStdString(
            (dir / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "morvane.png")
                .string()));
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.width(), int(size));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

// The marks the user saw are the marks the picture gets: the canvas painter
// at 100 % and the export are compared pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotate/drawing.h"
#include "annotate/export.h"
#include "annotate/fonts.h"
#include "framework/paint.h"
#include "support/offscreen_gui.h"

namespace {

using annotate::DrawingTool;
using annotate::Shape;

constexpr std::uint32_t width = 640, height = 400;
// The stroke width of an editor on a 1920 x 1080 capture.
constexpr float stroke = 1920 / 420.0f;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Both pictures start black and opaque; each pixel as R, G, B.
std::vector<Rgb> on_screen(const std::vector<Shape>& marks) {
    test_support::ensure_offscreen_gui("test_annotate");
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter qp(&image);
        ui::Painter painter(qp);
        annotate::CanvasFit fit;  // scale 1, the picture at the canvas's top-left
        annotate::paint_marks(painter, marks, fit, false, false, std::nullopt);
    }
    std::vector<Rgb> pixels;
    for (int y = 0; y < static_cast<int>(height); ++y)
        for (int x = 0; x < static_cast<int>(width); ++x) {
            QRgb p = image.pixel(x, y);
            pixels.push_back({qRed(p), qGreen(p), qBlue(p)});
        }
    return pixels;
}

std::vector<Rgb> exported(const std::vector<Shape>& marks) {
    library::RgbaImage picture{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    auto result = annotate::render_marked_up_picture(std::move(picture), marks);
    EXPECT_EQ(result.outcome, annotate::TextOutcome::AllDrawn);
    std::vector<Rgb> pixels;
    const auto& px = result.picture.pixels;
    for (std::size_t i = 0; i < px.size(); i += 4) pixels.push_back({px[i], px[i + 1], px[i + 2]});
    return pixels;
}

bool black(Rgb p) { return p.r == 0 && p.g == 0 && p.b == 0; }

Shape mark(DrawingTool kind, ui::Point start, ui::Point end, std::uint32_t colour) {
    return Shape{.start = start, .end = end, .colour = colour, .size = stroke, .kind = kind};
}

// Where the two Parts of the drawing differ on purpose: the screen gives a
// stroke square ends reaching half its width past each end point, the export
// round ends. Pixels within reach of an end point are left out of the
// comparison of anti-aliasing below.
bool near_an_end(const std::vector<Shape>& marks, std::size_t x, std::size_t y) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    for (const Shape& m : marks)
        for (const annotate::Segment& s : annotate::shape_outline(m))
            for (ui::Point end : {s.a, s.b})
                if (std::hypot(px - end.x, py - end.y) < m.size * std::sqrt(0.5f) + 1.5f) return true;
    return false;
}

TEST(ScreenAndExport, StrokesAndCoversAgree) {
    // Whole-pixel positions, as a pointer gives them at 100 %.
    const std::vector<Shape> marks{
        mark(DrawingTool::Box, {40, 30}, {250, 160}, 0xE5484D),
        mark(DrawingTool::Box, {420, 90}, {300, 40}, 0xFFFFFF),
        mark(DrawingTool::Arrow, {60, 360}, {280, 210}, 0x4ED2A8),
        mark(DrawingTool::Arrow, {600, 380}, {460, 380}, 0xE4B25E),
        mark(DrawingTool::Line, {330, 130}, {610, 330}, 0x5B9CF8),
        mark(DrawingTool::Line, {20, 200}, {20, 390}, 0xFFFFFF),
        mark(DrawingTool::Cover, {450, 150}, {560, 230}, 0x111111),
        mark(DrawingTool::Cover, {120, 220}, {200, 300}, 0xE5484D),
    };
    std::vector<Rgb> screen = on_screen(marks), picture = exported(marks);
    int covered = 0, differing = 0, compared = 0, worst_compared = 0;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (black(screen[i]) && black(picture[i])) continue;
        ++covered;
        int worst = std::max({std::abs(screen[i].r - picture[i].r), std::abs(screen[i].g - picture[i].g),
                              std::abs(screen[i].b - picture[i].b)});
        differing += worst > 8;
        if (near_an_end(marks, i % width, i / width)) continue;
        ++compared;
        worst_compared = std::max(worst_compared, worst);
    }
    ASSERT_GT(covered, 20000);
    // Elsewhere the screen covers a pixel by the area inside the stroke, the
    // export by the distance of its centre from the segment: on slanted
    // edges the two differ by up to 0.043 (11 levels), nowhere more.
    EXPECT_LE(worst_compared, 12) << compared << " pixels compared";
    // The ends and corners make up the rest of the difference.
    EXPECT_LT(differing * 50, covered) << differing << " of " << covered << " pixels differ by more than 8";
}

struct Box {
    int left = width, top = height, right = -1, bottom = -1;
};

Box ink(const std::vector<Rgb>& pixels) {
    Box box;
    for (int y = 0; y < static_cast<int>(height); ++y)
        for (int x = 0; x < static_cast<int>(width); ++x) {
            if (black(pixels[static_cast<std::size_t>(y) * width + x])) continue;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    return box;
}

TEST(ScreenAndExport, TextsLandInTheSamePlace) {
    struct Case {
        std::string typed;
        std::size_t font;
        float factor;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Hello, marked world", 0, 1.0f},
             {"AVATAR Wy 0123", 0, 2.2f},
             {"mono: x = y + 1;", 1, 1.5f},
             {"Serif gjpq", 2, 0.65f},
             {"iiiiiiiiiiiiiiiiiiiiiiii", 0, 1.0f},
             {"The quick brown fox jumps", 2, 1.5f},
         }) {
        ASSERT_TRUE(annotate::find_font_file(c.font)) << "no font for family " << c.font;
        Shape text{.text = c.typed,
                   .start = {33.4f, 41.7f},
                   .end = {33.4f, 41.7f},
                   .font = c.font,
                   .colour = 0xFFFFFF,
                   .size = stroke * c.factor,
                   .kind = DrawingTool::Text};
        Box screen = ink(on_screen({text})), picture = ink(exported({text}));
        ASSERT_GE(screen.right, 0) << c.typed;
        EXPECT_NEAR(screen.left, picture.left, 2) << c.typed;
        EXPECT_NEAR(screen.top, picture.top, 2) << c.typed;
        EXPECT_NEAR(screen.right, picture.right, 2) << c.typed;
        EXPECT_NEAR(screen.bottom, picture.bottom, 2) << c.typed;
    }
}

}  // namespace

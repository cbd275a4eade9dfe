// What the canvas shows at 100 % is what the export writes: the same marks
// painted on screen and into the picture's pixels agree.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>

#include "annotate/export.h"
#include "drawing_fixture.h"

using namespace annotate;
using annotate_test::paint_scene;
using annotate_test::plain_picture;
using annotate_test::scene_of;
using annotate_test::stroke_mark;
using annotate_test::text_mark;

namespace {

// Its channels are 0x2A, 0x2F and 0x38 (42, 47, 56). is_base and inked split it the same way, so
// it must stay a 24-bit RGB value.
constexpr std::uint32_t base_colour = 0x2A2F38;

class CanvasAgreesWithExport : public ::testing::Test, annotate_test::OffscreenFirst {
protected:
    ui::App app;
    // Every pixel starts at base_colour, so any pixel that differs from it was painted by a mark.
    library::RgbaImage picture = plain_picture(640, 420, base_colour);

    // The canvas exactly the picture's size: scale 1, no offset.
    QImage on_screen(const std::vector<Shape>& marks) {
        return paint_scene(app, scene_of(picture, marks), {640, 420}, {0, 0, 640, 420});
    }
    // The export path over the same picture; only its pixels are compared.
    library::RgbaImage exported(const std::vector<Shape>& marks) {
        return render_marked_up_picture(picture, marks).picture;
    }
};

std::array<int, 3> exported_rgb(const library::RgbaImage& p, int x, int y) {
    // Rows are width * 4 RGBA bytes: pixel (2, 1) of a 640-wide picture starts at byte (640 + 2) *
    // 4 = 2568. The size_t casts keep the product out of int.
    const std::uint8_t* px = &p.pixels[(std::size_t(y) * p.width + std::size_t(x)) * 4];
    return {px[0], px[1], px[2]};
}

std::array<int, 3> screen_rgb(const QImage& image, int x, int y) {
    // Alpha is ignored on both sides; only the three colour channels are compared.
    QRgb c = image.pixel(x, y);
    return {qRed(c), qGreen(c), qBlue(c)};
}

bool is_base(std::array<int, 3> c) {
    return c[0] == int(base_colour >> 16) && c[1] == int((base_colour >> 8) & 0xFF) &&
           c[2] == int(base_colour & 0xFF);
}

struct Comparison {
    int covered = 0;    // pixels either painting changed
    int differing = 0;  // of those, pixels more than 8 levels apart in a channel
};

// Pixels in `skip` are left out of the count.
Comparison compare(
    const QImage& screen, const library::RgbaImage& file,
    const std::function<bool(int, int)>& skip = [](int, int) { return false; }) {
    Comparison c;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            auto s = screen_rgb(screen, x, y), f = exported_rgb(file, x, y);
            // A pixel counts when either side changed it, so a mark drawn by only one painting
            // still shows up as covered and differing.
            if ((is_base(s) && is_base(f)) || skip(x, y)) continue;
            ++c.covered;
            // The break counts a pixel once, however many channels differ; a difference of exactly
            // 8 still agrees.
            for (int k = 0; k < 3; ++k)
                if (std::abs(s[k] - f[k]) > 8) {
                    ++c.differing;
                    break;
                }
        }
    return c;
}

// The editor's stroke widths for common capture sizes.
const float widths[] = {3,
                        14,
                        stroke_width_for(1366, 768),
                        stroke_width_for(1920, 1080),
                        stroke_width_for(2560, 1440),
                        stroke_width_for(3840, 2160)};

TEST_F(CanvasAgreesWithExport, BoxesCoversAndLongLinesDifferInUnderOnePercentOfTheirPixels) {
    using enum DrawingTool;
    std::vector<std::vector<Shape>> cases;
    // The six widths give six box cases, each with forward, reversed and half-pixel corners. One
    // case each for covers, lines and a mix follows, nine cases in all.
    for (float w : widths)
        cases.push_back({stroke_mark(Box, {40, 40}, {300, 200}, w, 0xE5484D),
                         stroke_mark(Box, {600, 380}, {330, 60}, w, 0x4ED2A8),
                         stroke_mark(Box, {80.5f, 250}, {200, 330.5f}, w, 0xFFFFFF)});
    cases.push_back({stroke_mark(Cover, {40, 40}, {300, 200}, 3, 0x111111),
                     stroke_mark(Cover, {350, 100}, {600, 380}, 3, 0xFFFFFF)});
    cases.push_back({stroke_mark(Line, {20, 20}, {620, 400}, widths[3], 0xE5484D),
                     stroke_mark(Line, {20, 300}, {620, 300}, widths[1], 0x111111),
                     stroke_mark(Line, {500, 20}, {480, 400}, widths[2], 0xFFFFFF)});
    cases.push_back({stroke_mark(Cover, {100, 100}, {400, 300}, 3, 0x111111),
                     stroke_mark(Box, {90, 90}, {410, 310}, widths[2], 0xE5484D),
                     stroke_mark(Line, {0, 410}, {640, 10}, widths[3], 0x5B9CF8)});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Comparison cmp = compare(on_screen(cases[i]), exported(cases[i]));
        // The floor of 1000 covered pixels fails a case that painted nothing, instead of passing
        // it on 0 of 0.
        ASSERT_GT(cmp.covered, 1000) << "case " << i;
        // Under one percent: with 5000 covered pixels, at most 49 may differ.
        EXPECT_LT(cmp.differing * 100, cmp.covered)
            << "case " << i << ": " << cmp.differing << " of " << cmp.covered;
    }
}

// The screen ends a stroke square (half its width past the end point), the
// export round: around the end points the two differ by design. Everywhere
// else they agree.
TEST_F(CanvasAgreesWithExport, StrokesDifferInUnderOnePercentOfTheirPixelsAwayFromTheirEnds) {
    using enum DrawingTool;
    struct Direction {
        ui::Point from, to;
    };
    for (DrawingTool kind : {Line, Arrow, Box})
        for (float w : widths)
            for (const Direction& d : std::initializer_list<Direction>{{{50, 380}, {500, 180}},
                                                                       {{600, 40}, {520, 400}},
                                                                       {{300, 200}, {390, 160}},
                                                                       {{30, 30}, {620, 390}}}) {
                Shape m = stroke_mark(kind, d.from, d.to, w, 0xE4B25E);
                Outline outline = shape_outline(m);
                auto near_an_end = [&](int x, int y) {
                    for (const Segment& s : outline)
                        for (ui::Point p : {s.a, s.b})
                            if (std::hypot(x + 0.5f - p.x, y + 0.5f - p.y) <= w * 0.7072f + 1.5f) return true;
                    return false;
                };
                Comparison cmp = compare(on_screen({m}), exported({m}), near_an_end);
                // Only 100 here, since a thin, short stroke without its ends leaves few pixels.
                ASSERT_GT(cmp.covered, 100) << tool_name(kind) << " " << w;
                EXPECT_LT(cmp.differing * 100, cmp.covered)
                    << tool_name(kind) << " " << w << " from " << d.from.x << "," << d.from.y << ": "
                    << cmp.differing << " of " << cmp.covered;
            }
}

struct Bounds {
    // Starts empty: right stays -1 until a pixel is added, which the ASSERTs below use to spot an
    // empty painting.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// Pixels at least a third of the way from the background to white.
template <typename Rgb>
Bounds inked(int width, int height, Rgb rgb_at) {
    Bounds b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgb_at(x, y)[0] - int(base_colour >> 16) > (255 - int(base_colour >> 16)) / 3) b.add(x, y);
    return b;
}

TEST_F(CanvasAgreesWithExport, TextsLandWithinTwoPixelsOfEachOther) {
    struct Case {
        const char* what;
        Shape mark;
    };
    // The cases cover small and large text, font choices 0, 1 and 2, a long run of one glyph, and
    // text placed near the picture's lower right corner.
    for (const Case& c : std::initializer_list<Case>{
             {"sans, small", text_mark("Quick brown fox", {30, 40}, 3 * 0.65f, 0xFFFFFF, 0)},
             {"sans, large, kerned", text_mark("AVery Wavy Text", {20, 120}, 12, 0xFFFFFF, 0)},
             {"mono", text_mark("fn main() {}", {40, 260}, 6, 0xFFFFFF, 1)},
             {"serif", text_mark("Georgia's glyphs", {60, 330}, 5, 0xFFFFFF, 2)},
             // 27.5 px: a size between whole pixels over a long line.
             {"sans, many letters", text_mark("oooooooooooooooooooooooooooooo", {10, 200}, 5, 0xFFFFFF, 0)},
             {"serif, half off the picture", text_mark("Edge of the picture", {500, 390}, 6, 0xFFFFFF, 2)},
         }) {
        QImage screen = on_screen({c.mark});
        library::RgbaImage file = exported({c.mark});
        Bounds s = inked(640, 420, [&](int x, int y) { return screen_rgb(screen, x, y); });
        Bounds f = inked(640, 420, [&](int x, int y) { return exported_rgb(file, x, y); });
        // Both sides must have drawn something, or the checks below would compare two empty boxes.
        ASSERT_GE(s.right, 0) << c.what << ": nothing on screen";
        ASSERT_GE(f.right, 0) << c.what << ": nothing exported";
        // Each edge of the inked box may move by at most 2 px between screen and export.
        EXPECT_LE(std::abs(s.left - f.left), 2) << c.what;
        EXPECT_LE(std::abs(s.top - f.top), 2) << c.what;
        EXPECT_LE(std::abs(s.right - f.right), 2) << c.what;
        EXPECT_LE(std::abs(s.bottom - f.bottom), 2) << c.what;
    }
}

}  // namespace

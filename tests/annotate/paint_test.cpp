/*
 * Paints CanvasScenes offscreen through paint_scene and checks single pixels of the resulting
 * QImage. The CanvasPaint fixture fixes the window, the canvas and a flat 400 x 300 picture.
 * Picture pixel (x, y) therefore sits at window (300 + x, 200 + y), which at and expect_pixels
 * rely on. The tests cover fitting the picture, stroke shapes, covers, cutting at the picture's
 * edge, text and caret, the text tool's frames, a picture that cannot be shown and a canvas with
 * no area.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "drawing_fixture.h"
#include "e2e/harness.h"
#include "ui/theme.h"

using namespace annotate;
using annotate_test::paint_scene;
using annotate_test::plain_picture;
using annotate_test::scene_of;
using annotate_test::stroke_mark;
using annotate_test::text_mark;

namespace {

// These are colours as QImage::pixel returns them, with alpha FF; the marks are given the same
// colours without the alpha byte.
constexpr QRgb white = 0xFFFFFFFF, picture_blue = 0xFF336699, green = 0xFF00FF00, black = 0xFF000000;

// A 400 x 300 picture in an 800 x 600 canvas at (100, 50): scale 1, the
// picture's top-left at window (300, 200).
class CanvasPaint : public ::testing::Test, annotate_test::OffscreenFirst {
protected:
    ui::App app;
    library::RgbaImage picture = plain_picture(400, 300, 0x336699);

    // The window is 1000 x 700 with the canvas at (100, 50), 800 x 600. The vector overload wraps
    // the marks with the fixture's picture through scene_of.
    QImage paint(CanvasScene scene) { return paint_scene(app, scene, {1000, 700}, {100, 50, 800, 600}); }
    QImage paint(std::vector<Shape> marks) { return paint(scene_of(picture, std::move(marks))); }
    // Maps a picture pixel to a window pixel; it holds only while the picture is drawn at scale 1
    // from (300, 200).
    static QRgb at(const QImage& image, int x, int y) { return image.pixel(300 + x, 200 + y); }
};

struct Expect {
    int x, y;  // picture pixels
    QRgb want;
    const char* what;
};

// On failure the message shows the actual pixel in hex.
void expect_pixels(const QImage& image, std::initializer_list<Expect> cases) {
    for (const Expect& c : cases)
        EXPECT_EQ(image.pixel(300 + c.x, 200 + c.y), c.want)
            << c.what << " at " << c.x << "," << c.y << ": " << std::hex << image.pixel(300 + c.x, 200 + c.y);
}

TEST_F(CanvasPaint, ASmallPictureIsCentredAtItsOwnSize) {
    QImage image = paint(std::vector<Shape>{});
    // At scale 1 the picture fills window x 300 to 699 and y 200 to 499; one pixel further out on
    // either side is the white canvas.
    EXPECT_EQ(image.pixel(300, 200), picture_blue);
    EXPECT_EQ(image.pixel(699, 499), picture_blue);
    EXPECT_EQ(image.pixel(299, 200), white);
    EXPECT_EQ(image.pixel(700, 499), white);
    EXPECT_EQ(image.pixel(500, 500), white);
}

TEST_F(CanvasPaint, ALargePictureIsScaledDownToFitAndCentredOnTheOtherAxis) {
    library::RgbaImage big = plain_picture(2000, 1000, 0xFF0000);
    // The right half, from x 1000 on, is made blue by clearing red and setting blue.
    for (std::uint32_t y = 0; y < big.height; ++y)
        for (std::uint32_t x = big.width / 2; x < big.width; ++x) {
            std::size_t i = (std::size_t(y) * big.width + x) * 4;
            big.pixels[i] = 0;
            big.pixels[i + 2] = 0xFF;
        }
    // Scale 0.4: 800 x 400, 100 px above and below.
    QImage image =
        paint_scene(app, scene_of(big, {stroke_mark(DrawingTool::Line, {0, 500}, {2000, 500}, 10, 0x00FF00)}),
                    {1000, 700}, {100, 50, 800, 600});
    // Scale is min(800 / 2000, 600 / 1000) = 0.4, and the picture starts at window (100, 150), so
    // y 140 above it and y 560 below it are white.
    EXPECT_EQ(image.pixel(110, 160), 0xFFFF0000);
    EXPECT_EQ(image.pixel(890, 160), 0xFF0000FF);
    EXPECT_EQ(image.pixel(500, 140), white);
    EXPECT_EQ(image.pixel(500, 560), white);
    // The mark scales with the picture: 10 px wide becomes 4.
    EXPECT_EQ(image.pixel(300, 50 + 100 + 200 - 1), green);
    EXPECT_EQ(image.pixel(300, 50 + 100 + 200 + 1), green);
    EXPECT_NE(image.pixel(300, 50 + 100 + 200 + 3), green);
}

TEST_F(CanvasPaint, StrokesAreSquareEndedQuadsHalfTheWidthPastTheirEnds) {
    QImage image = paint({
        stroke_mark(DrawingTool::Box, {150, 100}, {50, 50}, 4, 0x00FF00),
        stroke_mark(DrawingTool::Line, {200, 200}, {300, 200}, 6, 0x00FF00),
    });
    // Width 4 reaches 2 px past each corner, so the box's strokes cover 48 to 151 and leave 52 to
    // 147 inside. The 6 px line covers 197 to 302 across and 197 to 202 down.
    expect_pixels(image, {
                             {48, 48, green, "box corner: filled square"},
                             {151, 101, green, "opposite corner"},
                             {100, 49, green, "top side"},
                             {100, 75, picture_blue, "inside the box"},
                             {47, 60, picture_blue, "left of the box"},
                             {152, 60, picture_blue, "right of the box"},
                             {197, 199, green, "line, half the width before its start"},
                             {302, 202, green, "line, half the width past its end"},
                             {196, 199, picture_blue, "before the line"},
                             {303, 199, picture_blue, "past the line"},
                             {250, 196, picture_blue, "above the line"},
                         });
}

TEST_F(CanvasPaint, ArrowsHaveTwoHeadStrokes) {
    // The head ends sit about 14.4 px back from the tip and 7 px off the shaft. So (242, 146) and
    // (242, 153) fall on the heads near their middles, while (242, 142) lies above the upper head.
    QImage image = paint({stroke_mark(DrawingTool::Arrow, {50, 150}, {250, 150}, 4, 0x00FF00)});
    // Heads of max(4 * 4, 14) = 16 px leave the tip at ±0.45 rad.
    expect_pixels(image, {
                             {250 - 8, 150 - 4, green, "upper head"},
                             {250 - 8, 150 + 3, green, "lower head"},
                             {250 - 8, 150 - 8, picture_blue, "between the heads' ends, above"},
                             {100, 150, green, "shaft"},
                         });
}

TEST_F(CanvasPaint, CoversAreOpaqueRectanglesAndLaterMarksLieOnTop) {
    QImage image = paint({
        stroke_mark(DrawingTool::Cover, {30, 20}, {10, 10}, 4, 0x000000),
        stroke_mark(DrawingTool::Line, {0, 15}, {100, 15}, 2, 0x00FF00),
    });
    // Unlike a box, a cover fills from its smaller corner up to but not including the larger one,
    // with no width added: 10 to 29 across and 10 to 19 down.
    expect_pixels(image, {
                             {10, 10, black, "cover's first pixel"},
                             {29, 19, black, "cover's last pixel"},
                             {30, 12, picture_blue, "right of the cover"},
                             {20, 14, green, "the line over the cover"},
                         });
}

TEST_F(CanvasPaint, MarksAreCutAtThePictureNotAtTheCanvas) {
    // The line would reach window x 750, still inside the canvas, but only the part over the
    // picture, up to x 399, is drawn.
    QImage image = paint({stroke_mark(DrawingTool::Line, {350, 100}, {450, 100}, 6, 0x00FF00)});
    EXPECT_EQ(at(image, 399, 100), green);
    EXPECT_EQ(at(image, 400, 100), white);
    EXPECT_EQ(at(image, 420, 100), white);
}

// Pixels of the image in `r` (window pixels) whose colour is near `rgb`.
int count_near(const QImage& image, QRect r, QRgb rgb, int tolerance = 60) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) + std::abs(qGreen(p) - qGreen(rgb)) +
                    std::abs(qBlue(p) - qBlue(rgb)) <=
                tolerance)
                ++n;
        }
    return n;
}

TEST_F(CanvasPaint, TextsAreDrawnInTheirLineBoxFromTheStartPoint) {
    Shape text = text_mark("Hello", {40, 100}, 6, 0xFF00FF);  // 33 px high
    float width = shape_mark_text(text, text_px(6)).width();
    ASSERT_GT(width, 40);
    QImage image = paint({text});
    // The text's box is its measured width by text_px(6) = 33 px, starting at window (340, 300).
    QRect box(300 + 40, 200 + 100, int(width), 33);
    EXPECT_GT(count_near(image, box, 0xFF00FF), 60);
    // Nothing of it outside its box, give or take the anti-aliasing.
    QImage outside = image.copy();
    // The box grown by 2 px is painted over so that anti-aliased edges do not count; after that no
    // pixel on the picture may be within 200 of magenta.
    for (int y = box.top() - 2; y <= box.bottom() + 2; ++y)
        for (int x = box.left() - 2; x <= box.right() + 2; ++x) outside.setPixel(x, y, picture_blue);
    EXPECT_EQ(count_near(outside, QRect(300, 200, 400, 300), 0xFF00FF, 200), 0);
}

TEST_F(CanvasPaint, TheCaretStandsAtTheEndOfTheTypedText) {
    CanvasScene scene = scene_of(picture, {text_mark("", {100, 150}, 3, 0x00FF00)});
    scene.editing = true;
    QImage image = paint(scene);
    // c = max(1.5 / 1, 2) = 2: from y 152 to 164.5, 2 px wide round x = 100.
    expect_pixels(image, {
                             {99, 158, green, "caret, left half"},
                             {100, 158, green, "caret, right half"},
                             {101, 158, picture_blue, "right of the caret"},
                             {99, 149, picture_blue, "above the caret"},
                         });
    // Not while the text is only shown.
    scene.editing = false;
    EXPECT_EQ(at(paint(scene), 99, 158), picture_blue);
}

TEST_F(CanvasPaint, TheTextToolFramesEveryTextAndMarksTheSelectedOne) {
    // Index 0 fixes the theme, so theme::accent() below gives a known colour.
    theme::exchange_index(0);
    Shape plain = text_mark("ab", {60, 60}, 3, 0x00FF00);
    Shape chosen = text_mark("cd", {60, 160}, 3, 0x00FF00);
    float w = shape_mark_text(chosen, text_px(3)).width();
    CanvasScene scene = scene_of(picture, {plain, chosen});
    scene.selected = 1;

    QImage without = paint(scene);
    // Without the text tool no frame is drawn at x 56, which is 4 px left of both texts.
    EXPECT_EQ(at(without, 56, 70), picture_blue);
    EXPECT_EQ(at(without, 56, 170), picture_blue);

    scene.text_tool = true;
    QImage framed = paint(scene);
    // The faint white frame: 4 px left of the text, 1 px wide.
    QRgb faint = at(framed, 56, 70);
    EXPECT_GT(qRed(faint), qRed(picture_blue) + 20);
    EXPECT_EQ(at(framed, 57, 70), picture_blue);
    // The accent frame and the 9 x 9 handle centred on its top-right corner.
    QRgb accent = 0xFF000000 | theme::accent();
    QRgb accent_frame = at(framed, 56, 170);
    EXPECT_NE(accent_frame, faint);
    // The accent frame is blended at alpha 0xDD over the picture blue; the check allows 3 levels
    // for rounding.
    EXPECT_NEAR(qRed(accent_frame), (qRed(accent) * 0xDD + qRed(picture_blue) * (255 - 0xDD)) / 255, 3);
    // The frame's right edge is the start minus 4, plus the text width, plus 8, and its top is 3
    // px above the start. The handle reaches 4 px either way from that corner, so 6 px to the
    // right is outside it.
    int corner_x = int(std::lround(60 - 4 + w + 8)), corner_y = 160 - 3;
    EXPECT_EQ(at(framed, corner_x, corner_y), accent);
    EXPECT_EQ(at(framed, corner_x - 4, corner_y - 4), accent);
    EXPECT_EQ(at(framed, corner_x + 3, corner_y + 3), accent);
    EXPECT_NE(at(framed, corner_x + 6, corner_y), accent);
}

TEST_F(CanvasPaint, APictureThatCannotBeShownIsLoggedOnceAndTheMarksStillShow) {
    e2e::TempDir home;
    std::filesystem::path previous = base::log_folder();
    // The log goes to a temporary folder for this test and is set back before the checks, so later
    // logging returns to the previous folder.
    base::set_log_folder(home.path());
    CanvasScene scene = scene_of(picture, {stroke_mark(DrawingTool::Line, {0, 10}, {400, 10}, 4, 0x00FF00)});
    scene.display_picture = Error::msg("too big").context("showing");
    QImage first = paint(scene);
    // A second paint of the same scene must not log again, because the first paint set the shared
    // flag.
    paint(scene);
    base::set_log_folder(previous);
    EXPECT_TRUE(*scene.draw_failure_logged);
    EXPECT_EQ(at(first, 100, 10), green);
    // Where the picture would be, the canvas stays white, yet the line is still drawn in its
    // place.
    EXPECT_EQ(at(first, 100, 100), white);

    std::ifstream log(home.path() / "morvane.log");
    std::stringstream text;
    text << log.rdbuf();
    std::string all = text.str();
    std::string line = "could not draw the picture to mark up: showing: too big";
    EXPECT_NE(all.find(line), std::string::npos) << all;
    // The first and last places of the line match only when it was written once.
    EXPECT_EQ(all.find(line), all.rfind(line)) << all;
}

TEST_F(CanvasPaint, ACanvasWithoutAreaPaintsNothing) {
    QImage image =
        paint_scene(app, scene_of(picture, {stroke_mark(DrawingTool::Cover, {0, 0}, {400, 300}, 4, 0)}),
                    {200, 100}, {10, 10, 0, 80});
    // The canvas is 0 px wide at (10, 10), so even a cover over the whole picture must leave all
    // 200 x 100 window pixels exactly white.
    EXPECT_EQ(count_near(image, QRect(0, 0, 200, 100), 0xFFFFFF, 0), 200 * 100);
}

}  // namespace

/*
 * Checks painting by rendering element trees headlessly to images and probing their pixels. paint
 * wraps a tree factory in a view, opens a headless window of the requested size, paints it, closes
 * the window and returns an ARGB32 image. expect_pixels compares chosen pixels channel by channel,
 * and worst_channel_difference compares whole images. Rounded boxes are checked against the same
 * shape drawn directly with QPainter. Other tests cover clips, opacity, pictures built from BGRA
 * bytes, canvases, gradients, shadows and text shaping by family and style.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "fixture.h"
#include "framework/paint.h"
#include "framework/picture.h"
#include "framework/text.h"

using namespace ui;

namespace {

// `what` labels the pixel in the failure message.
struct Pixel {
    int x, y;
    QRgb want;
    const char* what;
};

// Channel-wise within `tolerance`: anti-aliasing and premultiplication round.
void expect_pixels(const QImage& image, std::initializer_list<Pixel> pixels, int tolerance = 2) {
    for (const Pixel& p : pixels) {
        QRgb got = image.pixel(p.x, p.y);
        bool close = std::abs(qRed(got) - qRed(p.want)) <= tolerance &&
                     std::abs(qGreen(got) - qGreen(p.want)) <= tolerance &&
                     std::abs(qBlue(got) - qBlue(p.want)) <= tolerance &&
                     std::abs(qAlpha(got) - qAlpha(p.want)) <= tolerance;
        // std::hex shows both colours as hexadecimal ARGB values.
        EXPECT_TRUE(close) << p.what << " at " << p.x << "," << p.y << ": got " << std::hex << got << " want "
                           << p.want;
    }
}

// The tree factory is copied into the view, which calls it whenever the window draws.
QImage paint(App& app, std::function<Element()> tree, Size size) {
    auto view = app.new_entity<ui_test::FnView>([tree](Window&, App&) { return tree(); });
    Window* w = ui_test::headless(app, view, size);
    QImage image = w->paint_to_image();
    // Closing the window lets tests call paint repeatedly in one App.
    app.close_window(w->id());
    // Setting PAINT_TEST_DUMP saves each image to that prefix plus the image width. Images of the
    // same width overwrite one another.
    if (const char* dump = getenv("PAINT_TEST_DUMP"))
        image.save(QString(dump) + QString::number(image.width()) + ".png");
    // Converted so that every caller reads pixels in the same non-premultiplied format.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// All four colours are fully opaque.
const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255),
           green = qRgb(0, 255, 0);

// A half-opaque red box with a blue border on white, painted by us...
QImage paint_rounded_box(App& app, QRectF box, float radius, float border, Size size) {
    // The fill and the border are both partly transparent, so any overlap or gap between painted
    // pieces changes the colours.
    return paint(
        app,
        [=] {
            return div()
                .bg(rgb(0xffffff))
                .child(div()
                           .absolute()
                           .left(box.x())
                           .top(box.y())
                           .wh(box.width(), box.height())
                           .rounded(radius)
                           .bg(rgba(0xff000080))
                           .border(border, rgba(0x0000ffc0)));
        },
        size);
}

// ...and the same box drawn by QPainter as one whole shape.
QImage draw_rounded_box(QRectF box, float radius, float border, Size size) {
    // Same format as paint's result, so the images can be compared pixel by pixel.
    QImage want(int(size.width), int(size.height), QImage::Format_ARGB32);
    want.fill(Qt::white);
    {
        QPainter p(&want);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath fill;
        fill.addRoundedRect(box, radius, radius);
        p.fillPath(fill, QColor(255, 0, 0, 128));
        QPainterPath ring;
        ring.addRoundedRect(box, radius, radius);
        // The inner outline is inset by the border width, and its radius shrinks by the same
        // amount. Odd-even filling then covers only the band between the two outlines.
        ring.addRoundedRect(box.adjusted(border, border, -border, -border), radius - border, radius - border);
        ring.setFillRule(Qt::OddEvenFill);
        // The ring is filled after the body, so it blends over the half-opaque red.
        p.fillPath(ring, QColor(0, 0, 255, 192));
    }
    return want;
}

// The largest difference of one colour channel between two pictures of the same size.
int worst_channel_difference(const QImage& ours, const QImage& want) {
    // Alpha is ignored. The loops run over want's size, so ours must be at least as large.
    int worst = 0;
    for (int py = 0; py < want.height(); ++py)
        for (int px = 0; px < want.width(); ++px) {
            QRgb a = ours.pixel(px, py), b = want.pixel(px, py);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    return worst;
}

TEST(Paint, BackgroundsBordersRadiiOpacityAndClipLandOnTheirPixels) {
    ui_test::use_offscreen_platform();
    App app;
    // Boxes traced: the bordered box covers x 10–49 and y 10–39. The rounded box covers 60–89 with
    // a 10 px radius, so its corner pixels fall outside the arc. The clipped child is 40 wide
    // inside a parent 20 wide that spans x 10–29, so x 35 is cut away. Black at half opacity over
    // white comes out as 128. The bottom border sits on row 45 + 10 - 1 = 54.
    QImage image = paint(
        app,
        [] {
            return div()
                .bg(rgb(0xffffff))
                .child(
                    div().absolute().left(10).top(10).wh(40, 30).bg(rgb(0xff0000)).border(1, rgb(0x0000ff)))
                .child(div().absolute().left(60).top(10).wh(30, 30).bg(rgb(0x00ff00)).rounded(10))
                .child(div().absolute().left(10).top(45).wh(20, 10).overflow_hidden().child(
                    div().wh(40, 10).bg(rgb(0xff0000))))
                .child(div().absolute().left(40).top(45).wh(10, 10).bg(rgb(0x000000)).opacity(0.5))
                .child(div().absolute().left(60).top(45).wh(30, 10).border_b(1).border_color(rgb(0x0000ff)));
        },
        {100, 60});
    ASSERT_EQ(image.width(), 100);
    expect_pixels(image,
                  {
                      {9, 9, white, "outside the bordered box"},
                      {10, 10, blue, "border top-left"},
                      {49, 39, blue, "border bottom-right"},
                      {11, 11, red, "inside the 1 px border"},
                      {48, 38, red, "inside the border, far corner"},
                      {50, 40, white, "just outside the bordered box"},
                      {60, 10, white, "cut-off rounded corner"},
                      {89, 39, white, "cut-off far rounded corner"},
                      {75, 25, green, "inside the rounded box"},
                      {60, 25, green, "straight edge of the rounded box"},
                      {25, 50, red, "clipped child inside its parent"},
                      {35, 50, white, "clipped child outside its parent"},
                      {45, 50, qRgb(128, 128, 128), "half-opaque black over white"},
                      {70, 54, blue, "bottom border only"},
                      {70, 53, white, "no fill above the bottom border"},
                      {60, 45, white, "no top border"},
                  },
                  3);
}

// Tall rounded boxes are painted in pieces; they must match one whole shape.
TEST(Paint, TallRoundedBoxesMatchTheWholeShape) {
    ui_test::use_offscreen_platform();
    App app;
    struct Case {
        float x, y, width;
    };
    // The cases cover half- and quarter-pixel offsets and one box 300 wide. All are 200 high.
    for (const Case& c : {Case{10, 10, 60}, Case{10, 10.5f, 60}, Case{10, 10.25f, 60}, Case{10.5f, 10, 60},
                          Case{10.25f, 10.75f, 60}, Case{4, 10, 300}}) {
        QRectF box(c.x, c.y, c.width, 200);
        QImage ours = paint_rounded_box(app, box, 12, 2, {320, 230});
        EXPECT_LE(worst_channel_difference(ours, draw_rounded_box(box, 12, 2, {320, 230})), 4)
            << "box at " << c.x << "," << c.y;
    }
}

// Small rounded boxes are copied from a cache; they must match the shape
// drawn in place (within an eighth of a pixel of placement).
TEST(Paint, SmallRoundedBoxesMatchTheShapeDrawnInPlace) {
    ui_test::use_offscreen_platform();
    App app;
    struct Case {
        float x, y;
        int tolerance;
    };
    // The third case lies between eighth-pixel positions (10.4 is between 10.375 and 10.5), so it
    // is allowed a much looser tolerance than the first two.
    for (const Case& c : {Case{10, 6, 4}, Case{10.25f, 6.75f, 4}, Case{10.4f, 6.1f, 28}}) {
        QRectF box(c.x, c.y, 37, 18);
        QImage ours = paint_rounded_box(app, box, 9, 1, {60, 30});
        EXPECT_LE(worst_channel_difference(ours, draw_rounded_box(box, 9, 1, {60, 30})), c.tolerance)
            << "box at " << c.x << "," << c.y;
    }
}

TEST(Paint, WhatTheRootDoesNotCoverIsTransparent) {
    ui_test::use_offscreen_platform();
    App app;
    // Runs twice, so a second render in the same App is checked as well.
    for (int frame = 0; frame < 2; ++frame) {
        // The root has no background, so only the 10 by 10 red child should leave colour behind.
        QImage image = paint(app, [] { return div().child(div().wh(10, 10).bg(rgb(0xff0000))); }, {40, 40});
        EXPECT_EQ(qAlpha(image.pixel(30, 30)), 0);
        EXPECT_EQ(image.pixel(5, 5), red);
    }
}

TEST(Paint, RoundedClipCutsChildrenAtTheCorners) {
    ui_test::use_offscreen_platform();
    App app;
    QImage image = paint(app,
                         [] {
                             return div()
                                 .bg(rgb(0xffffff))
                                 .p(10)
                                 .child(div().wh(40, 40).rounded(12).overflow_hidden().child(
                                     div().wh(40, 40).bg(rgb(0x0000ff))));
                         },
                         {60, 60});
    // The child starts at (10,10) after the padding, so (10,10) is its corner pixel, outside the
    // 12 px arc. (30,10) is on the straight top edge.
    expect_pixels(image, {{10, 10, white, "corner cut by the rounded clip"},
                          {30, 30, blue, "middle"},
                          {30, 10, blue, "top edge"}});
}

// Plain boxes under a rounded clip take the clip into their own shapes; they
// must look as they do under the clip path used when other children are there.
TEST(Paint, PlainBoxesUnderARoundedClipMatchTheClipPath) {
    ui_test::use_offscreen_platform();
    App app;
    // Whole, half and quarter-pixel offsets.
    for (float x : {10.0f, 10.5f, 10.25f}) {
        auto box = [&](bool with_text) {
            return [=] {
                Element thumb =
                    div()
                        .absolute()
                        .left(x)
                        .top(8)
                        .wh(96, 48)
                        .rounded(6)
                        .overflow_hidden()
                        .bg(rgb(0x111318))
                        .child(div().absolute().left(0).bottom(0).right(0).h(12).bg(rgba(0xff000080)))
                        .child(div().absolute().left(-4).top(-4).wh(20, 20).bg(rgb(0x00ff00)));
                // Per the comment above, an extra child sends painting down the clip-path route
                // that is used for comparison. An empty, 1 px text is enough to be that child
                // without drawing anything visible.
                if (with_text) thumb.child(text("").size(1));
                return div().bg(rgb(0xffffff)).child(std::move(thumb));
            };
        };
        QImage ours = paint(app, box(false), {120, 70});
        QImage clip_path = paint(app, box(true), {120, 70});
        EXPECT_LE(worst_channel_difference(ours, clip_path), 6) << "box at x " << x;
        // The green child reaches past the thumb's top-left corner, and the 6 px rounded clip must
        // cut it at (x,8).
        EXPECT_EQ(ours.pixel(int(x), 8), white) << "the green child is cut at the rounded corner";
    }
}

TEST(Paint, PicturesFromBgraPixels) {
    ui_test::use_offscreen_platform();
    App app;
    // B, G, R, A: red, green / blue, white
    const std::uint8_t px[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    auto pic = Picture::from_bgra(px, 2, 2);
    ASSERT_TRUE(pic.has_value());
    QImage image =
        paint(app, [&] { return div().child(picture(*pic).wh(2, 2).fit(ObjectFit::Fill)); }, {4, 4});
    expect_pixels(image, {{0, 0, red, "top-left"},
                          {1, 0, green, "top-right"},
                          {0, 1, blue, "bottom-left"},
                          {1, 1, white, "bottom-right"}});
}

TEST(Paint, PictureSizesAreCappedBeforeAllocating) {
    // Needs neither the offscreen platform nor an App. Sixteen bytes hold exactly 2 by 2 pixels at
    // 4 bytes each; 3 by 3 would need 36.
    std::vector<std::uint8_t> few(16);
    EXPECT_FALSE(Picture::from_bgra(few, 40000, 1).has_value());
    EXPECT_FALSE(Picture::from_bgra(few, 30000, 30000).has_value());
    EXPECT_FALSE(Picture::from_bgra(few, 3, 3).has_value()) << "data shorter than the size";
    EXPECT_FALSE(Picture::from_bgra(few, 0, 1).has_value());
    EXPECT_TRUE(Picture::from_bgra(few, 2, 2).has_value());
}

TEST(Paint, CanvasesDrawRectanglesPathsAndTextLines) {
    ui_test::use_offscreen_platform();
    App app;
    QImage image = paint(app,
                         [] {
                             return div()
                                 .bg(rgb(0xffffff))
                                 .child(canvas([](Painter& p, const PaintContext& cx) {
                                            // The rectangle is placed through cx.bounds, while the
                                            // path and the stroke use fixed coordinates.
                                            p.fill_rect({cx.bounds.x, cx.bounds.y, 10, 10}, rgb(0xff0000));
                                            // The triangle (20,0), (40,0), (40,20) covers the
                                            // upper right of its square. (38,3) lies inside it,
                                            // and (22,17) lies below the diagonal, outside it.
                                            Path tri;
                                            tri.move_to({20, 0});
                                            tri.line_to({40, 0});
                                            tri.line_to({40, 20});
                                            tri.close();
                                            p.fill_path(tri, rgb(0x0000ff));
                                            // A 2 px stroke around (0,30)–(20,50): (0,40) is on
                                            // the left edge, and (10,40) is in the unfilled
                                            // middle.
                                            p.stroke_rect({0, 30, 20, 20}, rgb(0x00ff00), 2);
                                        })
                                            .w_full()
                                            .h_full());
                         },
                         {50, 50});
    expect_pixels(image, {{5, 5, red, "rectangle"},
                          {38, 3, blue, "inside the triangle"},
                          {22, 17, white, "outside the triangle"},
                          {0, 40, green, "stroke"},
                          {10, 40, white, "inside the stroke"}});
}

TEST(Paint, TextIsDrawnInItsColourInsideItsBox) {
    ui_test::use_offscreen_platform();
    App app;
    QImage image = paint(
        app,
        [] {
            return div().bg(rgb(0xffffff)).p(10).child(text("HHHH").id("t").size(20).color(rgb(0xff0000)));
        },
        {120, 50});
    // The threshold counts any strongly red pixel, so anti-aliased edges may or may not be
    // counted.
    int red_pixels = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = image.pixel(x, y);
            bool reddish = qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            if (!reddish) continue;
            ++red_pixels;
            // The text starts after 10 px of padding; any red left of or above the padding, or
            // more than 26 px below it, counts as outside.
            if (x < 10 || y < 10 || y > 10 + 26) ++outside;
        }
    EXPECT_GT(red_pixels, 40);
    EXPECT_EQ(outside, 0);
}

}  // namespace

namespace {

TEST(Paint, LinearGradientsRunAlongTheirAngle) {
    ui_test::use_offscreen_platform();
    App app;
    struct Case {
        float angle;
        int x0, y0, x1, y1;  // a pixel near the start of the gradient line and one near its end
    };
    // Going by the sample pixels, 90 runs left to right, 180 top to bottom and 270 right to left.
    for (const Case& c : {Case{90, 1, 50, 98, 50}, Case{180, 50, 1, 50, 98}, Case{270, 98, 50, 1, 50}}) {
        QImage image = paint(app,
                             [&] {
                                 return div()
                                     .bg(rgb(0xffffff))
                                     .child(div().wh(100, 100).bg_gradient(
                                         linear_gradient(c.angle, rgb(0xff0000), rgba(0xff000000))));
                             },
                             {100, 100});
        QRgb start = image.pixel(c.x0, c.y0), end = image.pixel(c.x1, c.y1), middle = image.pixel(50, 50);
        EXPECT_GT(qRed(start), 250) << c.angle;
        EXPECT_LT(qGreen(start), 10) << "opaque red at the start, angle " << c.angle;
        EXPECT_GT(qGreen(end), 245) << "white shows through at the end, angle " << c.angle;
        EXPECT_NEAR(qGreen(middle), 128, 12) << "half way, angle " << c.angle;
    }
    // Over the background colour, inside the rounded corner.
    QImage rounded =
        paint(app,
              [] {
                  // The gradient runs from clear green to opaque green over a blue background. So
                  // the clear start shows blue, and the 30 px corner shows the white behind the
                  // box.
                  return div()
                      .bg(rgb(0xffffff))
                      .child(div()
                                 .wh(100, 100)
                                 .rounded(30)
                                 .bg(rgb(0x0000ff))
                                 .bg_gradient(linear_gradient(90, rgba(0x00ff0000), rgb(0x00ff00))));
              },
              {100, 100});
    expect_pixels(rounded,
                  {{1, 50, blue, "the background under the clear start"},
                   {98, 50, green, "the gradient's end"},
                   {1, 1, white, "outside the rounded corner"}},
                  8);
}

TEST(Paint, BoxShadowsFallOffOutsideTheBox) {
    ui_test::use_offscreen_platform();
    App app;
    QImage image = paint(app,
                         [] {
                             // The box covers x 40–100 and y 40–80, and it is painted over both of
                             // its shadows.
                             return div()
                                 .bg(rgb(0xffffff))
                                 .child(div()
                                            .absolute()
                                            .left(40)
                                            .top(40)
                                            .wh(60, 40)
                                            .rounded(8)
                                            .bg(rgb(0xffffff))
                                            .shadow({0, 10, 15, -3, rgba(0x0000001a)})
                                            .shadow({0, 4, 6, -4, rgba(0x00000080)}));
                         },
                         {140, 140});
    // The darkness of a pixel on white: 0 means untouched.
    auto shade = [&](int x, int y) { return 255 - qGreen(image.pixel(x, y)); };
    EXPECT_EQ(shade(70, 60), 0) << "the box itself is painted over its shadows";
    EXPECT_GT(shade(70, 82), 20) << "just under the box";
    EXPECT_GT(shade(70, 82), shade(70, 92)) << "fading with distance";
    EXPECT_GT(shade(70, 92), 0) << "the wide blur reaches further";
    EXPECT_EQ(shade(70, 125), 0) << "far below";
    EXPECT_LT(shade(70, 36), shade(70, 82)) << "offset downwards, less above";
    EXPECT_EQ(shade(5, 60), 0) << "far left";
}

TEST(Text, AChosenFamilyDrawsAloneWithoutFallback) {
    ui_test::use_offscreen_platform();
    App app;
    TextStyle mono;
    mono.size = 20;
    mono.family = "DejaVu Sans Mono";
    // The width of one character cell in the chosen family.
    float cell = shape_text_line("i", mono).width();
    ASSERT_GT(cell, 0);
    // If every character has the same advance, three characters measure exactly three cells.
    EXPECT_NEAR(shape_text_line("iWm", mono).width(), 3 * cell, 0.01)
        << "a monospaced family, not the UI font";
    // DejaVu Sans Mono has no emoji: the family's own missing-glyph box
    // stands in, one cell wide, instead of the glyph of another family.
    EXPECT_NEAR(shape_text_line("\U0001F600", mono).width(), cell, 0.01);
    TextStyle ui_style;
    ui_style.size = 20;
    EXPECT_NE(shape_text_line("iWm", ui_style).width(), shape_text_line("iWm", mono).width());
    // Text elements take the family too, and measure with it.
    auto view = app.new_entity<ui_test::FnView>([](Window&, App&) {
        return div()
            .child(text("iiii").id("mono").size(20).font_family("DejaVu Sans Mono"))
            .child(text("iiii").id("ui").size(20));
    });
    // draw lays out the headless window and returns its frame.
    const Frame& frame = ui_test::headless(app, view, {400, 100})->draw();
    EXPECT_NEAR(frame.find("mono")->bounds.width, 4 * cell, 0.05);
    // The test expects the UI font's 'i' to be narrower than a monospaced cell.
    EXPECT_LT(frame.find("ui")->bounds.width, 4 * cell);
}

}  // namespace

namespace {

// Shaped lines are kept from frame to frame: the same text in another colour,
// size, weight or family is a line of its own.
TEST(Text, LinesDifferingOnlyInStyleAreShapedApart) {
    ui_test::use_offscreen_platform();
    App app;
    TextStyle red_text;
    red_text.size = 24;
    red_text.color = rgb(0xff0000);
    red_text.family = "DejaVu Sans";
    TextStyle blue_text = red_text;
    blue_text.color = rgb(0x0000ff);
    // Both lines draw the same characters; only the colour differs. They must not come out in the
    // same colour.
    QImage image = paint(app,
                         [red_text, blue_text] {
                             return div()
                                 .bg(rgb(0xffffff))
                                 .child(canvas([red_text, blue_text](Painter& p, const PaintContext&) {
                                            p.text_line(shape_text_line("HHHH", red_text), {0, 0}, 30);
                                            p.text_line(shape_text_line("HHHH", blue_text), {0, 40}, 30);
                                        }).size_full());
                         },
                         {100, 80});
    auto count = [&](int top, QRgb colour) {
        int n = 0;
        for (int y = top; y < top + 30; ++y)
            for (int x = 0; x < 100; ++x) n += image.pixel(x, y) == colour;
        return n;
    };
    EXPECT_GT(count(0, red), 20);
    EXPECT_EQ(count(0, blue), 0);
    EXPECT_GT(count(40, blue), 20);
    EXPECT_EQ(count(40, red), 0);

    float width = shape_text_line("HHHH", red_text).width();
    TextStyle larger = red_text, bolder = red_text, other_family = red_text;
    larger.size = 30;
    bolder.weight = 700;
    other_family.family = "DejaVu Sans Mono";
    // The width is expected to scale linearly with size, to within 1 px: 24 to 30 multiplies it by
    // 1.25.
    EXPECT_NEAR(shape_text_line("HHHH", larger).width(), width * 30 / 24, 1);
    EXPECT_GT(shape_text_line("HHHH", bolder).width(), width);
    EXPECT_NE(shape_text_line("HHHH", other_family).width(), width);
}

}  // namespace

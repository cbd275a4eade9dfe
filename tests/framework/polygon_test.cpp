// Convex polygons are blended into an image's pixels by the painter itself
// where nothing but a rectangle clips them, and handed to Qt otherwise: either
// way they land on the pixels Qt's own path fill paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "framework/convex_fill_internal.h"
#include "framework/paint.h"

using namespace ui;

namespace {

struct Polygon {
    std::vector<Point> corners;
    Color colour;
};

// Inside a 160 x 110 window, reaching past every edge of a 120 x 90 canvas at
// (20, 10) and past the window's left and bottom.
const std::vector<Polygon>& polygons() {
    static const std::vector<Polygon> all = {
        // A thin slanted stroke, as a drawing's lines are.
        {{{25.3f, 20.1f}, {131.7f, 74.8f}, {133.4f, 71.4f}, {27.0f, 16.7f}}, rgb(0xE5484D)},
        // A box side with fractional edges.
        {{{30.25f, 40.5f}, {110.75f, 40.5f}, {110.75f, 44.3f}, {30.25f, 44.3f}}, rgb(0x4ED2A8)},
        // Triangles wound both ways, half transparent.
        {{{60, 30}, {90.5f, 85.2f}, {40.2f, 70.9f}}, rgba(0x3366FF80)},
        {{{100, 20}, {118.4f, 60.6f}, {150.3f, 35.1f}}, rgba(0xFFCC0099)},
        // An octagon over the canvas's bottom-left corner and the window's edges.
        {{{-10, 80}, {0, 70}, {15, 70}, {25, 80}, {25, 95}, {15, 120}, {0, 120}, {-10, 95}}, rgb(0x111111)},
        // A shallow sliver crossing many pixels in each row.
        {{{5, 50.2f}, {155, 57.9f}, {155, 58.6f}, {5, 50.9f}}, rgb(0xFFFFFF)},
    };
    return all;
}

using PaintPolygon = std::function<void(Painter&, const Polygon&)>;

void as_polygon(Painter& p, const Polygon& polygon) {
    p.fill_convex_polygon(polygon.corners, polygon.colour);
}

void as_path(Painter& p, const Polygon& polygon) {
    Path path;
    path.move_to(polygon.corners[0]);
    for (std::size_t i = 1; i < polygon.corners.size(); ++i) path.line_to(polygon.corners[i]);
    path.close();
    p.fill_path(path, polygon.colour);
}

struct Case {
    std::string what;
    std::function<Element(Element)> around;  // whatever clips or fades the canvas
    std::function<void(QPainter&)> before;   // the caller's own painter state
    std::optional<Rect> canvas_clip;         // pushed inside the canvas
    double pixel_ratio = 1;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
};

Element canvas_of(const PaintPolygon& paint, std::optional<Rect> clip) {
    return canvas([paint, clip](Painter& p, const PaintContext&) {
               if (clip) p.push_clip(*clip);
               for (const Polygon& polygon : polygons()) paint(p, polygon);
               if (clip) p.pop_clip();
           })
        .absolute()
        .left(20)
        .top(10)
        .wh(120, 90);
}

QImage paint_case(App& app, const Case& c, const PaintPolygon& paint) {
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        Element canvas = canvas_of(paint, c.canvas_clip);
        return div()
            .size_full()
            .bg(rgb(0xE0E0E0))
            .child(c.around ? c.around(std::move(canvas)) : std::move(canvas));
    });
    Window* w = ui_test::headless(app, view, {160, 110});
    QImage image(int(160 * c.pixel_ratio), int(110 * c.pixel_ratio), c.format);
    image.setDevicePixelRatio(c.pixel_ratio);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        if (c.before) c.before(painter);
        w->paint(painter);
    }
    app.close_window(w->id());
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Difference {
    int worst = 0, x = -1, y = -1;
};

Difference compare(const QImage& ours, const QImage& want) {
    Difference d;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            QRgb a = ours.pixel(x, y), b = want.pixel(x, y);
            int worst = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (worst > d.worst) d = {worst, x, y};
        }
    return d;
}

TEST(ConvexPolygon, LandsOnThePixelsOfQtsPathFillUnderEveryClipScaleAndFormat) {
    ui_test::use_offscreen_platform();
    App app;
    const std::vector<Case> cases = {
        {"plain"},
        {"painter scaled by 1.5", {}, [](QPainter& p) { p.scale(1.5, 1.5); }},
        {"pixel ratio 2", {}, {}, {}, 2},
        {"opaque image format", {}, {}, {}, 1, QImage::Format_RGB32},
        {"a clipping parent at fractional bounds",
         [](Element canvas) {
             return div()
                 .absolute()
                 .left(10.3f)
                 .top(7.6f)
                 .wh(95.5f, 60.25f)
                 .overflow_hidden()
                 .child(std::move(canvas));
         }},
        {"a clip pushed in the canvas", {}, {}, Rect{33.4f, 18.5f, 80.2f, 50.7f}},
        {"a clip pushed at pixel ratio 1.25 under a scaled painter",
         {},
         [](QPainter& p) { p.scale(1.2, 1.2); },
         Rect{33.4f, 18.5f, 80.2f, 50.7f},
         1.25},
        {"a rounded clipping parent",
         [](Element canvas) {
             return div().absolute().left(12).top(5).wh(110, 80).rounded(24).overflow_hidden().child(
                 std::move(canvas));
         }},
        // The canvas's own clip keeps away from the rounded corners, as a
        // picture fitted into a rounded frame does; Qt clips it softly there.
        {"a clip pushed under a rounded parent",
         [](Element canvas) {
             return div().absolute().left(12).top(5).wh(110, 80).rounded(24).overflow_hidden().child(
                 std::move(canvas));
         },
         {},
         Rect{40.3f, 8.6f, 50.2f, 70.7f}},
        {"a clip pushed under a rounded parent, painter scaled by 1.5",
         [](Element canvas) {
             return div().absolute().left(12.5f).top(5).wh(110, 80).rounded(10).overflow_hidden().child(
                 std::move(canvas));
         },
         [](QPainter& p) { p.scale(1.5, 1.5); }, Rect{23.7f, 16.2f, 97.1f, 57.9f}},
        {"a half-faded parent",
         [](Element canvas) { return div().size_full().opacity(0.5f).child(std::move(canvas)); }},
        {"the caller's own clip", {}, [](QPainter& p) { p.setClipRect(QRectF(30.5, 12.2, 70, 50)); }},
        {"a deferred layer lifted out of a clipping parent",
         [](Element canvas) {
             return div().absolute().left(40).top(30).wh(30, 30).overflow_hidden().child(
                 deferred(std::move(canvas)));
         }},
    };
    for (const Case& c : cases) {
        QImage ours = paint_case(app, c, as_polygon);
        QImage want = paint_case(app, c, as_path);
        QImage blank = paint_case(app, c, [](Painter&, const Polygon&) {});
        ASSERT_GT(compare(want, blank).worst, 100) << c.what << ": the polygons show";
        Difference d = compare(ours, want);
        // Coverage rounds to 8 bits on both sides, and Qt places edges to 1/256 px.
        EXPECT_LE(d.worst, 3) << c.what << ": at " << d.x << "," << d.y << " " << std::hex
                              << ours.pixel(d.x, d.y) << " where Qt paints " << want.pixel(d.x, d.y);
    }
}

// The blend itself: each pixel takes the colour by the exact share of its area
// inside the polygon; outside the clip nothing changes.
TEST(ConvexPolygon, BlendsEachPixelByTheAreaItShares) {
    QImage image(12, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    PixelTarget target{
        reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4, {0, 0, 10, 8}, false};
    const QPointF square[] = {{1.25, 1.5}, {8.75, 1.5}, {8.75, 5.75}, {1.25, 5.75}};
    blend_convex_polygon(target, square, 0xFFFFFFFF);
    const QPointF past_the_clip[] = {{9.5, 6}, {30, 6}, {30, 7}, {9.5, 7}};
    blend_convex_polygon(target, past_the_clip, 0xFF00FF00);
    struct Expect {
        int x, y, want;  // red channel: white over black
        const char* what;
    };
    for (const Expect& e : std::initializer_list<Expect>{
             {1, 1, 96, "top-left corner: 0.75 x 0.5"},
             {4, 1, 128, "top edge: half the row"},
             {8, 1, 96, "top-right corner"},
             {1, 3, 191, "left edge: three quarters"},
             {4, 3, 255, "inside"},
             {8, 5, 143, "bottom-right corner: 0.75 x 0.75"},
             {4, 5, 191, "bottom edge"},
             {0, 3, 0, "left of the square"},
             {9, 3, 0, "right of the square"},
             {4, 6, 0, "below the square"},
         })
        EXPECT_NEAR(qRed(image.pixel(e.x, e.y)), e.want, 1) << e.what;
    EXPECT_EQ(image.pixel(9, 6), qRgb(0, 128, 0)) << "half a pixel of green inside the clip";
    EXPECT_EQ(image.pixel(10, 6), qRgb(0, 0, 0)) << "the clip's right edge";
    EXPECT_EQ(image.pixel(11, 6), qRgb(0, 0, 0)) << "past the clip";
}

}  // namespace

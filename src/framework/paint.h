// Painting in canvases: what a `ui::canvas(...)` callback draws with.
//
//   ui::canvas([](ui::Painter& p, const ui::PaintContext& cx) {
//       p.fill_rect(cx.bounds, ui::rgb(0x202020), 6);
//       ui::Path arrow;  arrow.move_to({0, 0}); arrow.line_to({20, 10}); arrow.close();
//       p.fill_path(arrow, ui::rgb(0xff0000));
//       p.stroke_rect({10, 10, 40, 30}, ui::rgb(0xffffff), 2);
//       p.picture(picture, cx.bounds);
//       p.text_line(ui::shape_text_line("label", cx.text_style), {cx.bounds.x, cx.bounds.y}, 22);
//   }).w_full().h(200)
//
// Coordinates are window logical pixels (the same space as `cx.bounds`); the
// canvas is clipped like any other element. Gradients and shadows of boxes
// are element styles (style.h: `.bg_gradient(...)`, `.shadow(...)`);
// `fill_gradient` paints a gradient in a canvas.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "framework/geometry.h"
#include "framework/style.h"

class QPainter;
class QPainterPath;

namespace ui {

class App;
class Picture;
class TextLine;
class Window;
struct Element;
class Frame;

class Path {
public:
    Path();
    ~Path();
    Path(const Path&);
    Path& operator=(const Path&);
    void move_to(Point p);
    void line_to(Point p);
    void quad_to(Point control, Point to);
    void cubic_to(Point c1, Point c2, Point to);
    void add_rect(Rect r, float radius = 0);
    void add_ellipse(Rect r);
    void close();

private:
    friend class Painter;
    std::unique_ptr<QPainterPath> path_;
};

// The clip a painter works under, in device pixels, as far as the frame
// painter can tell. Rectangles clip to whole pixels; under a rounded clip Qt
// clips later rectangles softly, by the share of each edge pixel, and the
// rounded one covers whole pixels only in its two corner-free bands.
struct DeviceClip {
    IRect rect;
    bool rounded = false;
    float soft_left = 0, soft_top = 0, soft_right = 0, soft_bottom = 0;
    IRect wide_band, tall_band;
};

class Painter {
public:
    // `device_clip`: the clip in force when it is known (the frame painter
    // keeps track); with it, convex polygons are blended straight into a
    // raster image's pixels where nothing but rectangles clip them.
    explicit Painter(QPainter& painter, std::optional<DeviceClip> device_clip = std::nullopt)
        : p_(painter), device_clip_(device_clip) {}
    void fill_rect(Rect r, Color c, float radius = 0);
    void stroke_rect(Rect r, Color c, float width, float radius = 0);  // stroke inside r
    void fill_gradient(Rect r, const LinearGradient& gradient, float radius = 0);
    void fill_path(const Path& path, Color c);
    // A convex polygon, anti-aliased by the exact area each pixel shares with
    // it: cheaper than a path for the many small quads of a drawing, most of
    // all where it can be blended straight into a raster image (see above).
    void fill_convex_polygon(std::span<const Point> corners, Color c);
    void stroke_path(const Path& path, Color c, float width);
    void line(Point a, Point b, Color c, float width);
    void picture(const Picture& pic, Rect dest, std::optional<Rect> source = std::nullopt);
    // Draws the line with its top-left at origin, centred vertically in line_height.
    void text_line(const TextLine& line, Point origin, float line_height);
    void push_clip(Rect r);
    void pop_clip();
    // Scales what is painted until the matching pop_scale by `factor` about
    // `origin` (e.g. text shaped at a whole pixel size drawn at a fractional one).
    // Pushes and pops of clips and scales nest.
    void push_scale(Point origin, float factor);
    void pop_scale();

private:
    void save();
    void restore();

    QPainter& p_;
    int clips_ = 0;
    int scales_ = 0;
    // The device clip before each save still open, as Qt's restore brings it
    // back; deeper saves than this forget it until they are restored.
    std::optional<DeviceClip> device_clip_;
    std::array<std::optional<DeviceClip>, 8> saved_clips_;
    int saves_ = 0;
};

struct PaintContext {
    Rect bounds;           // the canvas element's bounds, window logical pixels
    TextStyle text_style;  // the text style in force at the canvas
    Window& window;
    App& app;
};

// Paints a laid-out frame (layout.h); used by windows and by tests that paint
// into a QImage. `scale` is device pixels per logical pixel.
void paint_frame(const Frame& frame, QPainter& painter, Window* window, App* app);

}  // namespace ui

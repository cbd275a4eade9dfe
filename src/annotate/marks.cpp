/*
 * Builds the stroke geometry of marks from their two points. shape_outline turns a mark into at
 * most four segments, and adds an arrow's head only when its shaft has a direction. stroke_quad
 * widens one segment into the rectangle that is filled to draw it.
 */
#include "annotate/marks.h"

#include <cmath>

#include "base/utf8.h"

namespace annotate {

namespace {

// 2^-23: shorter segments have no direction.
constexpr float tiny_length = 1.1920929e-7f;

// The head strokes leave the tip at ±0.45 rad from the shaft.
constexpr float head_cos = 0.90044713f;
constexpr float head_sin = 0.43496552f;

}  // namespace

// A value outside the enum falls through the switch to "Box".
std::string_view tool_name(DrawingTool tool) {
    switch (tool) {
        case DrawingTool::Box:
            return "Box";
        case DrawingTool::Arrow:
            return "Arrow";
        case DrawingTool::Line:
            return "Line";
        case DrawingTool::Text:
            return "Text";
        case DrawingTool::Cover:
            return "Cover";
    }
    return "Box";
}

bool would_keep(const Shape& shape) {
    if (shape.kind == DrawingTool::Text) return !base::trim_white_space(shape.text).empty();
    // Any other kind needs its points to differ on at least one axis, so a box of zero width but
    // nonzero height is kept.
    return shape.end.x != shape.start.x || shape.end.y != shape.start.y;
}

Outline shape_outline(const Shape& shape) {
    Outline out;
    auto add = [&](ui::Point a, ui::Point b) { out.segments[out.count++] = {a, b}; };
    ui::Point s = shape.start, e = shape.end;
    switch (shape.kind) {
        case DrawingTool::Box: {
            float lx = std::min(s.x, e.x), ly = std::min(s.y, e.y), hx = std::max(s.x, e.x),
                  hy = std::max(s.y, e.y);
            add({lx, ly}, {hx, ly});
            add({hx, ly}, {hx, hy});
            add({hx, hy}, {lx, hy});
            add({lx, hy}, {lx, ly});
            break;
        }
        case DrawingTool::Arrow: {
            add(s, e);
            // This vector points from the tip back towards the start, so rotating it by ±0.45 rad
            // gives two head strokes trailing the tip.
            float dx = s.x - e.x, dy = s.y - e.y;
            float len = std::hypot(dx, dy);
            if (len > tiny_length) {
                float ux = dx / len, uy = dy / len;
                // The head is at least 14 long but never longer than the shaft. Size 2 on a shaft
                // 10 long gives min(10, max(8, 14)) = 10.
                float l = std::min(len, std::max(4 * shape.size, 14.0f));
                // R(θ)(x, y) = (x cos θ - y sin θ, x sin θ + y cos θ), for +0.45 then -0.45.
                add(e,
                    {e.x + l * (ux * head_cos - uy * head_sin), e.y + l * (ux * head_sin + uy * head_cos)});
                add(e,
                    {e.x + l * (ux * head_cos + uy * head_sin), e.y + l * (-ux * head_sin + uy * head_cos)});
            }
            break;
        }
        case DrawingTool::Line:
            add(s, e);
            break;
        case DrawingTool::Text:
        case DrawingTool::Cover:
            break;
    }
    return out;
}

StrokeQuad stroke_quad(Segment segment, float width) {
    ui::Point a = segment.a, b = segment.b;
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::hypot(dx, dy);
    float h = width / 2;
    float ux = 1, uy = 0, nx = 0, ny = 1;
    // A zero-length segment keeps the x axis as its direction. A dot of width 4 at (0, 0) becomes
    // the square from (-2, -2) to (2, 2).
    if (len > tiny_length) {
        ux = dx / len;
        uy = dy / len;
        nx = -dy / len;
        ny = dx / len;
    }
    float tx = ux * h, ty = uy * h, mx = nx * h, my = ny * h;
    return {{{
        {a.x - tx + mx, a.y - ty + my},
        {b.x + tx + mx, b.y + ty + my},
        {b.x + tx - mx, b.y + ty - my},
        {a.x - tx - mx, a.y - ty - my},
    }}};
}

}  // namespace annotate

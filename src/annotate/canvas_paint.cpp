// The picture canvas: the capture fitted into the canvas and the marks over
// it, clipped to the picture.
#include <array>
#include <cmath>

#include "annotate/drawing.h"
#include "base/log.h"
#include "ui/theme.h"

namespace annotate {

namespace {

// Frames of text marks while the Text tool is chosen.
constexpr std::uint32_t faint_frame = 0xFFFFFF55;  // 0xRRGGBBAA

void paint_text_mark(ui::Painter& painter, const CanvasFit& fit, const Shape& mark, bool caret, bool frame,
                     bool is_selected) {
    float s = fit.scale;
    float height = text_px(mark.size);
    MarkText text = shape_mark_text(mark, height * s);
    ui::Point at = fit.to_window(mark.start);
    if (text.scale > 0 && height * s >= 0.5f) {
        // The line box of the whole size, scaled about its top-left corner.
        painter.push_scale(at, text.scale);
        painter.text_line(text.line, at, height * s / text.scale);
        painter.pop_scale();
    }
    float w = text.width();

    if (caret) {
        float c = std::max(1.5f / s, 2.0f);
        float x = mark.start.x + w / s;
        paint_stroke_quad(painter, fit,
                          stroke_quad({{x, mark.start.y + c}, {x, mark.start.y + height - c}}, c),
                          mark.colour);
    }
    if (!frame) return;
    std::uint32_t accent = theme::accent();
    ui::Rect box{at.x - 4, at.y - 3, w + 8, height * s + 6};
    painter.stroke_rect(box, is_selected ? ui::rgba(accent << 8 | 0xDD) : ui::rgba(faint_frame), 1);
    if (is_selected) painter.fill_rect({box.right() - 4.5f, box.y - 4.5f, 9, 9}, ui::rgb(accent));
}

}  // namespace

MarkText shape_mark_text(const Shape& text_mark, float font_size) {
    float whole = std::max(1.0f, std::round(font_size));
    ui::TextStyle style;
    style.family = screen_font_family(text_mark.font);
    style.size = whole;
    style.weight = 400;
    style.color = ui::rgb(text_mark.colour);
    style.overflow = ui::TextOverflow::NoWrap;
    // A size that is not a number or 0 shows nothing; the scale stays finite.
    float scale = font_size > 0 ? font_size / whole : 0;
    return {ui::shape_text_line(text_mark.text, style), scale};
}

// Filled as a convex polygon: each pixel gets its exact share of the quad,
// which keeps the edges within a few levels of the export's (the rasteriser's
// line and rectangle shortcuts stray from it), and the painter blends it
// straight into the window's pixels.
void paint_stroke_quad(ui::Painter& painter, const CanvasFit& fit, const StrokeQuad& quad,
                       std::uint32_t colour) {
    std::array<ui::Point, 4> corners;
    for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = fit.to_window(quad.corners[i]);
    painter.fill_convex_polygon(corners, ui::rgb(colour));
}

void paint_marks(ui::Painter& painter, std::span<const Shape> marks, const CanvasFit& fit, bool editing,
                 bool text_tool, std::optional<std::size_t> selected) {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Shape& mark = marks[i];
        if (mark.kind == DrawingTool::Cover) {
            ui::Point lo =
                fit.to_window({std::min(mark.start.x, mark.end.x), std::min(mark.start.y, mark.end.y)});
            ui::Point hi =
                fit.to_window({std::max(mark.start.x, mark.end.x), std::max(mark.start.y, mark.end.y)});
            painter.fill_rect({lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}, ui::rgb(mark.colour));
            continue;
        }
        for (const Segment& segment : shape_outline(mark))
            paint_stroke_quad(painter, fit, stroke_quad(segment, mark.size), mark.colour);
        if (mark.kind == DrawingTool::Text)
            paint_text_mark(painter, fit, mark, editing && i + 1 == marks.size(), text_tool, selected == i);
    }
}

void paint_drawing_canvas(const CanvasScene& scene, ui::Painter& painter, const ui::PaintContext& cx) {
    CanvasFit fit = fit_picture(cx.bounds, scene.picture_size);
    ui::Rect picture_rect = fit.picture_rect(scene.picture_size);
    if (scene.display_picture) {
        painter.picture(*scene.display_picture, picture_rect);
    } else if (scene.draw_failure_logged && !*scene.draw_failure_logged) {
        *scene.draw_failure_logged = true;
        base::append_log("could not draw the picture to mark up: " +
                         scene.display_picture.error().to_string());
    }
    painter.push_clip(picture_rect);
    paint_marks(painter, scene.marks, fit, scene.editing, scene.text_tool, scene.selected);
    painter.pop_clip();
}

}  // namespace annotate

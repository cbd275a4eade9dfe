// Marks of the drawing editor and their geometry, shared by the screen and
// the export: what a mark is (`Shape`), its text height (`text_px`) and the
// stroke segments it is drawn from (`shape_outline`). No Qt in here, so the
// export can use it on the background executor.
//
//   annotate::Shape box{.start = {10, 10}, .end = {60, 40}, .colour = 0xE5484D, .size = 4,
//                       .kind = annotate::DrawingTool::Box};
//   for (const annotate::Segment& s : annotate::shape_outline(box)) ...   // four sides
//   float height = annotate::text_px(text_mark.size);                    // font size and hit-box height
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/geometry.h"

namespace annotate {

// The tool the user draws with, and the kind of every mark.
enum class DrawingTool : std::uint8_t { Box = 0, Arrow = 1, Line = 2, Text = 3, Cover = 4 };

inline constexpr std::array<DrawingTool, 5> drawing_tools{
    DrawingTool::Box, DrawingTool::Arrow, DrawingTool::Line, DrawingTool::Text, DrawingTool::Cover};

// "Box", "Arrow", "Line", "Text", "Cover": the tool chips' ids and labels.
std::string_view tool_name(DrawingTool tool);

// One mark. Positions are picture pixels, (0, 0) at the capture's top-left.
struct Shape {
    std::string text;          // a Text mark's typed text; empty for other kinds
    ui::Point start;           // first corner or line start; a Text's top-left corner
    ui::Point end;             // opposite corner or line end; for a Text equal to start
    std::size_t font = 0;      // row of the font families: 0 Sans, 1 Mono, 2 Serif
    std::uint32_t colour = 0;  // 0xRRGGBB, always opaque
    float size = 0;            // stroke width; for a Text the size factor times the stroke width
    DrawingTool kind = DrawingTool::Box;

    friend bool operator==(const Shape&, const Shape&) = default;
};

// The pixel height of a Text mark: its font size, the height of its hit box,
// and the line box it is painted in, on screen and in the export alike.
inline float text_px(float size) { return std::max(size * 5.5f, 16.0f); }

// Whether committing would keep the mark: a Text needs a text that is not
// blank, any other kind an end that differs from its start.
bool would_keep(const Shape& shape);

// A stroke segment, picture pixels.
struct Segment {
    ui::Point a, b;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// The stroke segments of a mark, at most four: a box's four sides, an
// arrow's shaft and two head strokes, a line's one segment; none for texts
// and covers.
struct Outline {
    std::array<Segment, 4> segments{};
    std::size_t count = 0;
    const Segment* begin() const { return segments.data(); }
    const Segment* end() const { return segments.data() + count; }
    std::size_t size() const { return count; }
    const Segment& operator[](std::size_t i) const { return segments[i]; }
};

Outline shape_outline(const Shape& shape);

// A segment drawn `width` wide: a rectangle centred on it and reaching
// width / 2 past both ends (square ends). Corners in drawing order.
struct StrokeQuad {
    std::array<ui::Point, 4> corners;
};

StrokeQuad stroke_quad(Segment segment, float width);

}  // namespace annotate

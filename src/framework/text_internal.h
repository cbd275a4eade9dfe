// Framework-internal text helpers shared by layout and paint.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/text.h"

class QFont;
class QPainter;
class QTextLayout;

namespace ui {

struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    Size size;
    // Filled at first paint and reused: drawing glyph runs skips the layout's
    // per-draw work. `paint_lines` holds each line's runs and natural width.
    struct Line;
    mutable std::vector<Line> paint_lines;
    mutable bool have_paint_lines = false;
    // The block last drawn into a picture, for copying while it looks the same.
    struct Sprite;
    mutable std::shared_ptr<Sprite> sprite;
    // The elided variant for the last width a truncated text was painted at.
    mutable float elided_for = -1;
    mutable std::shared_ptr<const TextBlock> elided;
};

// The font for a style: the UI font (Inter, falling back to DejaVu Sans), or
// the style's family alone.
QFont font_for(const TextStyle& style);

std::shared_ptr<const TextBlock> shape_text_block(std::string_view text, const TextStyle& style,
                                                  std::optional<float> max_width);
void paint_text_block(QPainter& painter, std::string_view text, const TextStyle& style, Rect bounds);
void paint_text_line(QPainter& painter, const TextLine& line, Point origin, float line_height);
// Marks the end of a frame for the shaped-text cache.
void end_text_frame();

}  // namespace ui

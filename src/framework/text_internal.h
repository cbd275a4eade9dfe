// Framework-internal text helpers shared by layout and paint.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "framework/text.h"

class QPainter;
class QTextLayout;

namespace ui {

struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    Size size;
};

std::shared_ptr<const TextBlock> shape_text_block(std::string_view text, const TextStyle& style, std::optional<float> max_width);
void paint_text_block(QPainter& painter, std::string_view text, const TextStyle& style, Rect bounds);
void paint_text_line(QPainter& painter, const TextLine& line, Point origin, float line_height);
// Marks the end of a frame for the shaped-text cache.
void end_text_frame();

}  // namespace ui

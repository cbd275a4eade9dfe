// Shaped text lines (Qt's QTextLayout underneath) and the UI font.
//
//   ui::TextStyle style;  style.size = 13;  style.color = theme_text;
//   std::vector<ui::TextRun> runs{{5, style.color, false}, {3, style.color, true}};  // byte lengths
//   ui::TextLine line = ui::shape_text_line("hello世", style, runs);
//   float caret_x = line.offset_x(caret_byte);           // x of a byte index
//   std::optional<size_t> hit = line.index_at_x(pointer_x);   // byte index of the glyph under x
//   size_t nearest = line.nearest_index(pointer_x);      // nearest glyph boundary
//   painter.text_line(line, bounds.origin(), 22);        // in a canvas (paint.h)
//
// Offsets are byte offsets into the UTF-8 text. Text uses the UI font, Inter
// with DejaVu Sans as the fallback, unless the style names a family
// (`style.family = "DejaVu Sans Mono"`, `.font_family(...)` on an element):
// then that family alone draws it, and a character it lacks shows as its
// missing-glyph box rather than in another family, so what is measured on
// screen is what a picture rendered with that font file shows. Runs cover
// the text in order; a missing tail takes the first run's look (or the
// style's colour when there are no runs).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/geometry.h"
#include "framework/style.h"

class QTextLayout;

namespace ui {

struct TextRun {
    std::size_t length = 0;  // bytes
    Color color{};
    bool underline = false;  // a straight 1 px line in the run's colour
};

class TextLine {
public:
    TextLine() = default;
    float width() const;
    float ascent() const;
    float descent() const;
    const std::string& text() const;

    // x of the first glyph at or after the byte index; the line's width when none.
    float offset_x(std::size_t byte_index) const;
    // Byte index of the glyph under x; nullopt when x is before 0 or at/past the width.
    std::optional<std::size_t> index_at_x(float x) const;
    // Byte index of the glyph boundary nearest to x; the text's length past the end.
    std::size_t nearest_index(float x) const;

    struct Data;
    const std::shared_ptr<const Data>& data() const { return data_; }

private:
    friend TextLine shape_text_line(std::string_view, const TextStyle&, std::span<const TextRun>);
    std::shared_ptr<const Data> data_;
};

TextLine shape_text_line(std::string_view text, const TextStyle& style, std::span<const TextRun> runs = {});

// Size of a text block laid out with the style: wrapped at `max_width` when
// the style wraps, else one line. Used by layout; cached per frame.
Size measure_text(std::string_view text, const TextStyle& style, std::optional<float> max_width);

}  // namespace ui

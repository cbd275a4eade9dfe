// The marked-up picture: the marks painted into the capture's own pixels.
//
//   auto [picture, outcome] = annotate::render_marked_up_picture(std::move(rgba), std::move(marks));
//   if (outcome == annotate::TextOutcome::NoFont) ...   // some text is not in the picture
//
// Runs on the background executor: it owns the picture and the marks and
// touches nothing shared but the log. Strokes are our own anti-aliased
// capsules (a one-pixel ramp at the edge, round ends), covers are plain
// fills over whole pixels, texts are glyph coverage from the family's font
// file, placed as the screen places them (`text_px`, the ascender-to-descender
// block centred in the line box). Marks partly outside the picture are cut at
// its edges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "annotate/marks.h"
#include "base/error.h"
#include "library/thumbnail.h"

namespace annotate {

enum class TextOutcome : std::uint8_t {
    NoFont = 0,         // a text's font could not be loaded; that text is missing
    MissingGlyphs = 1,  // every text is there, but a character (not a space) had no glyph
    AllDrawn = 2,       // also when there is no text
};

struct MarkedUpPicture {
    library::RgbaImage picture;
    TextOutcome outcome = TextOutcome::AllDrawn;
};

MarkedUpPicture render_marked_up_picture(library::RgbaImage picture, std::vector<Shape> marks);

// The capture's file decoded to 8-bit R, G, B, A, not premultiplied, so pixels
// that are not opaque keep their exact colours through the export.
Result<library::RgbaImage> decode_rgba_picture(const std::filesystem::path& path);

// ---- The pieces, each on its own for tests ---------------------------------

// Colour `colour` (0xRRGGBB) over pixel (x, y) at coverage 0 < a <= 1; alpha
// only grows. The pixel must lie inside the picture.
void blend_pixel(library::RgbaImage& picture, std::uint32_t x, std::uint32_t y, std::uint32_t colour,
                 float a);
// Clamps the coverage to 0..1; does nothing outside the picture or at no coverage.
void blend_glyph_pixel(library::RgbaImage& picture, std::int64_t x, std::int64_t y, std::uint32_t colour,
                       float coverage);

// Every pixel the rectangle touches, set to the colour at full alpha.
void paint_cover(library::RgbaImage& picture, ui::Point start, ui::Point end, std::uint32_t colour);
// A segment `width` wide with round ends and a one-pixel ramp at its edge.
void paint_stroke_segment(library::RgbaImage& picture, Segment segment, float width, std::uint32_t colour);

// Where a text's first glyph sits: the pen's x and the baseline's y, with the
// ascender-to-descender block of a face scaled to `em_pixels` per em centred
// in a line box `line_height` high whose top-left is `start`.
struct TextOrigin {
    float pen_x = 0;
    float baseline = 0;
    float scale = 0;  // pixels per font unit
};
TextOrigin place_text(ui::Point start, float line_height, float em_pixels, std::uint16_t units_per_em,
                      std::int16_t ascender, std::int16_t descender);

}  // namespace annotate

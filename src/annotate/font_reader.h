// Font files read for drawing text into pictures (FreeType underneath).
//
//   auto font = TRY(annotate::parse_font(std::move(bytes)));  // face 0; "InvalidFont"
//   std::uint32_t g = annotate::font_glyph_id(*font, U'A');   // 0 when unmapped
//   pen += annotate::font_advance(*font, g) * scale;           // font units
//   if (auto outline = annotate::glyph_outline(*font, g))
//       annotate::rasterize_glyph(*font, *outline, scale, origin, box, clip,
//                                 [&](int column, int row, float coverage) { ... });
//
// Metrics, kerning and outlines are in font units, unhinted. A `Font` belongs
// to one thread at a time: it owns its own FreeType library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "framework/geometry.h"

namespace annotate {

class Font {
public:
    struct Handles;
    explicit Font(std::unique_ptr<Handles> handles);
    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();
    const Handles& handles() const { return *handles_; }

private:
    std::unique_ptr<Handles> handles_;
};

// Face 0 of the file's bytes; the error text is "InvalidFont" for anything
// that is not a scalable font.
Result<Font> parse_font(std::vector<std::uint8_t> bytes);

std::uint16_t font_units_per_em(const Font& font);
std::int16_t font_ascender(const Font& font);
std::int16_t font_descender(const Font& font);  // negative below the baseline
// The glyph of a character by the font's Unicode character map; 0 when none.
std::uint32_t font_glyph_id(const Font& font, char32_t character);
// From the font's kern table; 0 without a value for the pair.
std::int32_t font_kerning(const Font& font, std::uint32_t left, std::uint32_t right);
// Horizontal advance, with variation deltas where the font has them.
std::int32_t font_advance(const Font& font, std::uint32_t glyph);

struct GlyphOutline {
    std::vector<long> xs, ys;  // points, font units, y up
    std::vector<char> tags;
    std::vector<short> contour_ends;
    int flags = 0;
    long x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // bounds of every point
};

// None for a glyph without contours (a space, or one the font lacks).
std::optional<GlyphOutline> glyph_outline(const Font& font, std::uint32_t glyph);

// A box of whole pixels, (left, top) its first column and row.
struct PixelBox {
    std::int64_t left = 0, top = 0, width = 0, height = 0;
};

// Anti-aliased coverage of the outline scaled by `scale` (font y up, pixel y
// down) with its origin at `origin`, measured from the box's top-left corner.
// Calls `pixel` with the column and row inside `box` and the coverage (0 to
// 1) of each covered pixel that lies inside `clip` too (in the same
// coordinates as `box`); pixels left out have no coverage.
void rasterize_glyph(const Font& font, const GlyphOutline& outline, float scale, ui::Point origin,
                     PixelBox box, PixelBox clip,
                     const std::function<void(std::int64_t, std::int64_t, float)>& pixel);

}  // namespace annotate

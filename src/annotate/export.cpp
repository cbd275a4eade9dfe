/*
 * Paints marks into an RGBA picture's own pixels for the export. render_marked_up_picture walks
 * the marks in order, so later marks land over earlier ones. Covers are opaque rectangle fills.
 * Boxes, arrows and lines are split into segments by shape_outline, and each segment is painted as
 * an anti-aliased capsule. Texts are rasterised glyph by glyph through the font reader, with each
 * family's font loaded the first time a text needs it and kept for the rest of the call.
 * Coordinates pass through limit_index and saturate_int64, so marks reaching outside the picture
 * are cut rather than written out of range.
 */
#include "annotate/export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "annotate/font_reader.h"
#include "annotate/fonts.h"
#include "base/home_file.h"
#include "base/log.h"
#include "base/utf8.h"
#include "framework/picture.h"

namespace annotate {

namespace {

// 2^-23: a shorter segment has no direction and is measured from its start.
constexpr float tiny_length = 1.1920929e-7f;
// Font files larger than any real one are not read.
constexpr std::size_t font_file_limit = 256u << 20;

// Extracts one 8-bit channel of 0xRRGGBB as a float: shift 16 gives red, 8 gives green and 0 gives
// blue.
float channel(std::uint32_t colour, int shift) { return static_cast<float>((colour >> shift) & 0xFF); }

// Rounds to nearest, then clamps, so 255.6 becomes 255 and -0.4 becomes 0.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// floor/ceil results limited to 0..limit; NaN counts as 0.
std::uint32_t limit_index(float v, std::uint32_t limit) {
    // !(v > 0) also catches NaN, because NaN fails every comparison.
    if (!(v > 0)) return 0;
    // Values at or past the limit return the limit itself, which serves as an exclusive end; with
    // a width of 100, an input of 130 gives 100.
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<std::uint32_t>(v);
}

// Converting a double outside the int64 range is undefined behaviour, so large values are pinned
// to the extremes; 9.2e18 sits just below 2^63, which is about 9.22e18.
std::int64_t saturate_int64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

// The byte offset is (y * width + x) * 4, computed in size_t so large pictures do not overflow 32
// bits. Each colour channel mixes as old * (1 - a) + new * a; for example, old red 200, new red 0
// and a 0.25 give 150. Alpha keeps the larger of the old alpha and a * 255, so a transparent pixel
// gains opacity and an opaque one stays opaque.
void blend_pixel(library::RgbaImage& picture, std::uint32_t x, std::uint32_t y, std::uint32_t colour,
                 float a) {
    std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    const float keep = 1 - a;
    for (int i = 0; i < 3; ++i) {
        float mixed = static_cast<float>(p[i]) * keep;
        mixed = mixed + channel(colour, 16 - 8 * i) * a;
        p[i] = to_byte(mixed);
    }
    p[3] = std::max(p[3], to_byte(a * 255.0f));
}

void blend_glyph_pixel(library::RgbaImage& picture, std::int64_t x, std::int64_t y, std::uint32_t colour,
                       float coverage) {
    // The rasteriser's coverage is clamped first. Bounds are checked in int64, so negative glyph
    // positions are rejected before the cast to unsigned.
    float a = std::clamp(coverage, 0.0f, 1.0f);
    if (!(a > 0) || x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
    blend_pixel(picture, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), colour, a);
}

void paint_cover(library::RgbaImage& picture, ui::Point start, ui::Point end, std::uint32_t colour) {
    // Each range runs from the floor of the smaller edge to the ceil of the larger, so every pixel
    // the rectangle touches even partly is filled, whatever the order of the corners. For example,
    // x from 2.3 to 5.1 fills columns 2 through 5. An empty rectangle, or one wholly outside the
    // picture, gives x0 >= x1 and paints nothing.
    std::uint32_t x0 = limit_index(std::floor(std::min(start.x, end.x)), picture.width);
    std::uint32_t x1 = limit_index(std::ceil(std::max(start.x, end.x)), picture.width);
    std::uint32_t y0 = limit_index(std::floor(std::min(start.y, end.y)), picture.height);
    std::uint32_t y1 = limit_index(std::ceil(std::max(start.y, end.y)), picture.height);
    if (x0 >= x1 || y0 >= y1) return;
    // The bytes are in R, G, B, A order, matching the layout blend_pixel uses; each cast keeps the
    // low byte of its shifted value.
    const std::array<std::uint8_t, 4> fill{static_cast<std::uint8_t>(colour >> 16),
                                           static_cast<std::uint8_t>(colour >> 8),
                                           static_cast<std::uint8_t>(colour), 255};
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x0) * 4;
        for (std::uint32_t x = x0; x < x1; ++x, p += 4) std::copy(fill.begin(), fill.end(), p);
    }
}

// A pixel's coverage is h + 0.5 minus the distance from its centre to the segment, clamped to
// 0..1. The stroke is therefore solid within h - 0.5 of the segment and fades over one pixel; with
// a width of 4, a centre 2.2 away gets 0.3. The box is grown by h + 1 to take in that ramp.
void paint_stroke_segment(library::RgbaImage& picture, Segment segment, float width, std::uint32_t colour) {
    const ui::Point a = segment.a, b = segment.b;
    const float h = width / 2;
    const float grow = h + 1;
    const std::uint32_t bx0 = limit_index(std::floor(std::min(a.x, b.x) - grow), picture.width);
    const std::uint32_t bx1 = limit_index(std::ceil(std::max(a.x, b.x) + grow), picture.width);
    const std::uint32_t by0 = limit_index(std::floor(std::min(a.y, b.y) - grow), picture.height);
    const std::uint32_t by1 = limit_index(std::ceil(std::max(a.y, b.y) + grow), picture.height);
    if (bx0 >= bx1 || by0 >= by1) return;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float l2 = dx * dx + dy * dy;
    // When l2 is at most tiny_length, the projection below would divide by almost nothing, so the
    // segment is measured as a dot at a.
    const bool directed = l2 > tiny_length;

    // A slanted segment's box is mostly empty: each row only needs the
    // columns within reach of the line through the segment. The reach is
    // padded by a pixel, so every pixel with coverage is still visited and
    // each one is measured exactly as below.
    const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    // A pixel at perpendicular distance d from the line lies d * len / |dy| away along its row, so
    // dividing reach by |dy| gives the half-width of the row's scan.
    const double reach = (static_cast<double>(h) + 1.5) * len;
    // Segments that are nearly horizontal, with |dy| tiny relative to len, skip the narrowing
    // because dividing by dy would blow up; they scan the whole box row.
    const bool narrow_rows = directed && std::abs(static_cast<double>(dy)) > 1e-6 * len;

    for (std::uint32_t y = by0; y < by1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        std::uint32_t x_begin = bx0, x_end = bx1;
        if (narrow_rows) {
            // The x at which the line through a and b crosses this row's centre; with a = (0,0), b
            // = (10,10) and py = 3.5, it gives 3.5.
            double centre = a.x + static_cast<double>(dx) * (py - static_cast<double>(a.y)) / dy;
            double spread = std::abs(reach / dy);
            double lo = std::floor(centre - spread - 1.5), hi = std::ceil(centre + spread + 1.5);
            // lo and hi are clamped to 0..bx1 before the unsigned cast, so negative or huge
            // doubles cannot wrap, and the result is then intersected with the box.
            x_begin =
                std::max(bx0, static_cast<std::uint32_t>(std::clamp(lo, 0.0, static_cast<double>(bx1))));
            x_end = std::min(bx1, static_cast<std::uint32_t>(std::clamp(hi, 0.0, static_cast<double>(bx1))));
        }
        for (std::uint32_t x = x_begin; x < x_end; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            float nx = a.x, ny = a.y;
            if (directed) {
                // The pixel centre's position along the segment, clamped so points beyond either
                // end are measured to that end; this clamping is what makes the caps round.
                float t = ((px - a.x) * dx + (py - a.y) * dy) / l2;
                t = std::clamp(t, 0.0f, 1.0f);
                nx = a.x + dx * t;
                ny = a.y + dy * t;
            }
            const float dist = std::hypot(px - nx, py - ny);
            const float coverage = std::clamp(h + 0.5f - dist, 0.0f, 1.0f);
            if (coverage > 0) blend_pixel(picture, x, y, colour, coverage);
        }
    }
}

// block is the ascender minus the descender in font units. glyph_scale / block reduces to
// em_pixels / units_per_em, so s is pixels per font unit either way, and the division runs only
// when block is non-zero. Example: with line_height 20, em 20, units_per_em 1000, ascender 800 and
// descender -200, s is 0.02, the block is 20 px and the baseline is start.y + 0 + 16.
TextOrigin place_text(ui::Point start, float line_height, float em_pixels, std::uint16_t units_per_em,
                      std::int16_t ascender, std::int16_t descender) {
    const float block = static_cast<float>(ascender) - static_cast<float>(descender);
    const float glyph_scale = em_pixels * block / static_cast<float>(units_per_em);
    // Pixels per font unit. A face whose ascender meets its descender has no
    // block to scale by.
    const float s = block != 0 ? glyph_scale / block : em_pixels / static_cast<float>(units_per_em);
    return {start.x, start.y + (line_height - block * s) / 2 + static_cast<float>(ascender) * s, s};
}

namespace {

// The font of one family for the length of one export.
struct FontSlot {
    // Unavailable is set before any loading step, so a failed load leaves the slot marked, and
    // that family is not tried again during the same export.
    enum class State { NotTried, Unavailable, Loaded } state = State::NotTried;
    std::optional<Font> font;
};

// Only a fully parsed font turns the slot to Loaded. A family with no font file returns without
// logging; every later failure is logged with the path and its cause.
void load_slot(FontSlot& slot, std::size_t family) {
    slot.state = FontSlot::State::Unavailable;
    auto found = find_font_file(family);
    if (!found) return;
    auto cannot = [&](const std::string& why) {
        append_log("cannot paint text with " + found->path.string() + ": " + why);
    };
    // Installed fonts are often links into another folder.
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(found->path, error);
    if (error) return cannot(error.message());
    // The file is read from the resolved path, with font_file_limit as the size cap.
    auto bytes = base::read_regular_file_bytes(real, font_file_limit, base::Owner::Any);
    if (!bytes) return cannot(bytes.error().cause());
    auto font = parse_font(std::move(*bytes));
    if (!font) return cannot(font.error().cause());
    slot.font = std::move(*font);
    slot.state = FontSlot::State::Loaded;
}

// Paints the text; false when a character other than the space had no glyph.
bool paint_text(library::RgbaImage& picture, const Shape& mark, const Font& font) {
    // An empty text paints nothing and counts as fully drawn.
    if (mark.text.empty()) return true;
    // The line box and the em are both text_px: the screen draws the text at
    // that exact size too, also where the face asks for whole pixels per em.
    const float height = text_px(mark.size);
    const TextOrigin origin = place_text(mark.start, height, height, font_units_per_em(font),
                                         font_ascender(font), font_descender(font));
    const float s = origin.scale;
    float pen_x = origin.pen_x;
    const float baseline = origin.baseline;
    bool all_found = true;
    std::optional<std::uint32_t> previous;
    auto pixel = [&](std::int64_t x, std::int64_t y, float coverage) {
        blend_glyph_pixel(picture, x, y, mark.colour, coverage);
    };
    // For each character, glyph 0 marks the text incomplete unless the character is a space.
    // Kerning against the previous glyph moves the pen before drawing. The pen then advances by
    // the glyph's advance, whether or not the glyph has an outline.
    base::decode_utf8(mark.text, [&](char32_t c) {
        const std::uint32_t g = font_glyph_id(font, c);
        if (g == 0 && c != U' ') all_found = false;
        if (previous) pen_x += static_cast<float>(font_kerning(font, *previous, g)) * s;
        if (auto outline = glyph_outline(font, g)) {
            // The pen and baseline are split into whole pixels (ix, iy) and fractions (fx, fy).
            // The glyph's box is computed around the fraction, then shifted by the whole part.
            // Font y grows upward, so top comes from y_max and bottom from y_min, with the sign
            // flipped.
            const float ix = std::trunc(pen_x), iy = std::trunc(baseline);
            const float fx = pen_x - ix, fy = baseline - iy;
            const float left = std::floor(fx + static_cast<float>(outline->x_min) * s);
            const float right = std::ceil(fx + static_cast<float>(outline->x_max) * s);
            const float top = std::floor(fy - static_cast<float>(outline->y_max) * s);
            const float bottom = std::ceil(fy - static_cast<float>(outline->y_min) * s);
            // Left, top, width and height in pixels, saturated so extreme sizes or positions
            // cannot overflow int64.
            PixelBox box{saturate_int64(static_cast<double>(left) + ix),
                         saturate_int64(static_cast<double>(top) + iy),
                         saturate_int64(static_cast<double>(right) - left),
                         saturate_int64(static_cast<double>(bottom) - top)};
            // Only the part inside the picture is worth rasterising.
            PixelBox inside{-box.left, -box.top, static_cast<std::int64_t>(picture.width),
                            static_cast<std::int64_t>(picture.height)};
            // The offset {fx - left, fy - top} places the glyph origin inside the box. Each
            // covered column and row is shifted back to picture coordinates, and blend_glyph_pixel
            // drops anything that falls outside.
            rasterize_glyph(font, *outline, s, {fx - left, fy - top}, box, inside,
                            [&](std::int64_t column, std::int64_t row, float coverage) {
                                pixel(box.left + column, box.top + row, coverage);
                            });
        }
        pen_x += static_cast<float>(font_advance(font, g)) * s;
        previous = g;
    });
    return all_found;
}

}  // namespace

// slots holds one entry per family. A font index past the table gives NoFont instead of reading
// out of range. NoFont from any text overrides everything; MissingGlyphs is set only while the
// outcome is still AllDrawn, so it never hides an earlier NoFont.
MarkedUpPicture render_marked_up_picture(library::RgbaImage picture, std::vector<Shape> marks) {
    std::array<FontSlot, font_families.size()> slots;
    TextOutcome outcome = TextOutcome::AllDrawn;
    for (const Shape& mark : marks) {
        switch (mark.kind) {
            case DrawingTool::Cover:
                paint_cover(picture, mark.start, mark.end, mark.colour);
                break;
            case DrawingTool::Text: {
                if (mark.font >= slots.size()) {
                    outcome = TextOutcome::NoFont;
                    break;
                }
                FontSlot& slot = slots[mark.font];
                if (slot.state == FontSlot::State::NotTried) load_slot(slot, mark.font);
                if (slot.state != FontSlot::State::Loaded) {
                    outcome = TextOutcome::NoFont;
                    break;
                }
                if (!paint_text(picture, mark, *slot.font) && outcome == TextOutcome::AllDrawn)
                    outcome = TextOutcome::MissingGlyphs;
                break;
            }
            // Each outline segment is painted on its own, with mark.size passed as the stroke
            // width.
            case DrawingTool::Box:
            case DrawingTool::Arrow:
            case DrawingTool::Line:
                for (const Segment& segment : shape_outline(mark))
                    paint_stroke_segment(picture, segment, mark.size, mark.colour);
                break;
        }
    }
    return {std::move(picture), outcome};
}

// TRY returns early with the decoder's error; the width and height are narrowed to uint32.
Result<library::RgbaImage> decode_rgba_picture(const std::filesystem::path& path) {
    ui::RgbaPixels pixels = TRY(ui::decode_picture_file_rgba(path));
    return library::RgbaImage{std::move(pixels.bytes), static_cast<std::uint32_t>(pixels.width),
                              static_cast<std::uint32_t>(pixels.height)};
}

}  // namespace annotate

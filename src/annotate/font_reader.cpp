/*
 * Wraps a FreeType face read from memory so text can be measured and drawn straight from font
 * units. parse_font builds a Handles that owns the library, the face and the file bytes, and gives
 * it to a Font; every query then reaches the face through face_of. glyph_outline copies an
 * unscaled, unhinted outline out of the face's shared glyph slot. rasterize_glyph scales and flips
 * that copy into pixel space and streams anti-aliased spans to a callback, using the Font's own
 * library.
 */
#include "annotate/font_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace annotate {

// Owns the FreeType objects of one Font. The destructor releases the face before the library that
// created it. Members are destroyed after the destructor body, so bytes outlive the face that
// reads them.
struct Font::Handles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<std::uint8_t> bytes;  // the face reads from them for its whole life

    ~Handles() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Font::Font(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defined here rather than in the header, because unique_ptr needs Handles to be a complete type
// to move and delete it.
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

namespace {

constexpr std::string_view INVALID_FONT = "InvalidFont";

FT_Face face_of(const Font& font) { return font.handles().face; }

}  // namespace

Result<Font> parse_font(std::vector<std::uint8_t> bytes) {
    auto handles = std::make_unique<Font::Handles>();
    handles->bytes = std::move(bytes);
    // This failure gets its own message rather than INVALID_FONT. On this and every later early
    // return, destroying handles releases whatever was already created.
    if (FT_Init_FreeType(&handles->library) != 0) return base::fail("could not start the font reader");
    // FT_New_Memory_Face takes the size as FT_Long, so a larger buffer is refused before the
    // narrowing cast.
    if (handles->bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()))
        return base::fail(std::string(INVALID_FONT));
    if (FT_New_Memory_Face(handles->library, handles->bytes.data(),
                           static_cast<FT_Long>(handles->bytes.size()), 0, &handles->face) != 0)
        return base::fail(std::string(INVALID_FONT));
    // Text is scaled from font units: a bitmap-only face, or one without
    // units per em, cannot be.
    if (!FT_IS_SCALABLE(handles->face) || handles->face->units_per_EM == 0)
        return base::fail(std::string(INVALID_FONT));
    return Font(std::move(handles));
}

std::uint16_t font_units_per_em(const Font& font) { return face_of(font)->units_per_EM; }
std::int16_t font_ascender(const Font& font) { return face_of(font)->ascender; }
std::int16_t font_descender(const Font& font) { return face_of(font)->descender; }

std::uint32_t font_glyph_id(const Font& font, char32_t character) {
    return FT_Get_Char_Index(face_of(font), static_cast<FT_ULong>(character));
}

// FT_KERNING_UNSCALED keeps the value in font units, like the advances. A face without kerning
// data, or a failed lookup, yields 0, so the result can always be added.
std::int32_t font_kerning(const Font& font, std::uint32_t left, std::uint32_t right) {
    FT_Face face = face_of(font);
    if (!FT_HAS_KERNING(face)) return 0;
    FT_Vector kerning{};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &kerning) != 0) return 0;
    return static_cast<std::int32_t>(kerning.x);
}

std::int32_t font_advance(const Font& font, std::uint32_t glyph) {
    FT_Fixed advance = 0;
    // With FT_LOAD_NO_SCALE the advance comes back in font units rather than 16.16 fixed point; a
    // failed lookup gives 0.
    if (FT_Get_Advance(face_of(font), glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return static_cast<std::int32_t>(advance);
}

std::optional<GlyphOutline> glyph_outline(const Font& font, std::uint32_t glyph) {
    FT_Face face = face_of(font);
    // The face's glyph slot is overwritten by the next load, so everything is copied into outline
    // below. A failed load, a non-outline format or an empty outline all yield nullopt.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    const FT_Outline& source = slot->outline;
    if (source.n_contours <= 0 || source.n_points <= 0) return std::nullopt;
    GlyphOutline outline;
    auto points = static_cast<std::size_t>(source.n_points);
    outline.xs.resize(points);
    outline.ys.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        outline.xs[i] = source.points[i].x;
        outline.ys[i] = source.points[i].y;
    }
    outline.tags.assign(source.tags, source.tags + points);
    outline.contour_ends.assign(source.contours, source.contours + source.n_contours);
    outline.flags = source.flags;
    FT_BBox bounds{};
    FT_Outline_Get_CBox(&source, &bounds);
    outline.x_min = bounds.xMin;
    outline.y_min = bounds.yMin;
    outline.x_max = bounds.xMax;
    outline.y_max = bounds.yMax;
    return outline;
}

namespace {

struct SpanTarget {
    const std::function<void(std::int64_t, std::int64_t, float)>* pixel;
    std::int64_t height;
};

void on_spans(int y, int count, const FT_Span* spans, void* user) {
    auto& target = *static_cast<SpanTarget*>(user);
    // The rasteriser counts rows upwards from the box's bottom edge.
    std::int64_t row = target.height - 1 - y;
    for (int i = 0; i < count; ++i) {
        const FT_Span& span = spans[i];
        float coverage = static_cast<float>(span.coverage) / 255.0f;
        for (int k = 0; k < span.len; ++k) (*target.pixel)(span.x + k, row, coverage);
    }
}

// 26.6 fixed point, the rasteriser's unit.
FT_Pos to_fixed(float v) { return static_cast<FT_Pos>(std::lround(v * 64.0f)); }

}  // namespace

void rasterize_glyph(const Font& font, const GlyphOutline& outline, float scale, ui::Point origin,
                     PixelBox box, PixelBox clip,
                     const std::function<void(std::int64_t, std::int64_t, float)>& pixel) {
    // Spans carry 16-bit columns; a glyph never comes near that.
    constexpr std::int64_t limit = std::numeric_limits<short>::max();
    // A box with no area, or one wider or taller than a short can count, draws nothing.
    if (box.width <= 0 || box.height <= 0 || box.width > limit || box.height > limit) return;
    std::int64_t clip_left = std::max<std::int64_t>(clip.left, 0);
    std::int64_t clip_top = std::max<std::int64_t>(clip.top, 0);
    // The clip is intersected with the box. A clip with left -5 and width 20 on a box 10 wide
    // keeps columns 0 to 10. An empty intersection returns before any work.
    std::int64_t clip_right = std::min(clip.left + clip.width, box.width);
    std::int64_t clip_bottom = std::min(clip.top + clip.height, box.height);
    if (clip_left >= clip_right || clip_top >= clip_bottom) return;

    std::size_t points = outline.xs.size();
    std::vector<FT_Vector> placed(points);
    auto height = static_cast<float>(box.height);
    for (std::size_t i = 0; i < points; ++i) {
        // Font y grows upwards and pixel y downwards. y_down is the point's pixel row, and height
        // - y_down turns it back into upward rows. With height 100, origin.y 80, ys 700 and scale
        // 0.02, y_down is 66 and the placed y is 34, or 2176 in 26.6.
        float x = origin.x + static_cast<float>(outline.xs[i]) * scale;
        float y_down = origin.y - static_cast<float>(outline.ys[i]) * scale;
        placed[i] = {to_fixed(x), to_fixed(height - y_down)};
    }
    // FT_Outline holds non-const pointers, so the tags and contour ends are copied instead of
    // pointing into the const outline.
    std::vector<char> tags = outline.tags;
    std::vector<short> ends = outline.contour_ends;
    FT_Outline source{};
    source.n_contours = static_cast<decltype(source.n_contours)>(ends.size());
    source.n_points = static_cast<decltype(source.n_points)>(points);
    source.points = placed.data();
    source.tags = tags.data();
    source.contours = ends.data();
    source.flags = outline.flags;

    SpanTarget target{&pixel, box.height};
    FT_Raster_Params params{};
    params.source = &source;
    // DIRECT sends the spans to on_spans instead of filling a bitmap, and CLIP limits them to
    // clip_box.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = on_spans;
    params.user = &target;
    // The clip box counts rows upwards too.
    params.clip_box = {static_cast<FT_Pos>(clip_left), static_cast<FT_Pos>(box.height - clip_bottom),
                       static_cast<FT_Pos>(clip_right), static_cast<FT_Pos>(box.height - clip_top)};
    FT_Outline_Render(font.handles().library, &source, &params);
}

}  // namespace annotate

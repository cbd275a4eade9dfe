/*
 * Tests the export path that paints annotation shapes onto an RGBA picture: per-pixel blending,
 * cover rectangles, anti-aliased line, box and arrow strokes, text placed and kerned with a real
 * font, the reported text outcome, and PNG decoding. The helpers build solid pictures, read single
 * pixels, build Shape values and find the inked bounding box. Most tests paint white over opaque
 * black, so each channel of a result pixel is 255 times the coverage there. Text tests first
 * install DejaVu Sans through FontFolder, and font index 0 in a text Shape selects that family.
 */
#include "annotate/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "annotate/font_reader.h"
#include "annotate/fonts.h"
#include "base/home_file.h"
#include "base/log.h"
#include "font_folder.h"
#include "platform/png.h"

namespace {

using annotate::DrawingTool;
using annotate::Shape;
using annotate::TextOutcome;
using annotate_test::FontFolder;
using Pixel = std::array<std::uint8_t, 4>;

// Colours are packed as 0xRRGGBB; the blend tests expect the bytes E5, 48, 4D in that order with
// alpha 255.
constexpr std::uint32_t RED = 0xE5484D;
constexpr std::uint32_t WHITE = 0xFFFFFF;

// The size is computed in std::size_t, so width * height * 4 is not limited to 32 bits.
library::RgbaImage filled(std::uint32_t width, std::uint32_t height, Pixel pixel) {
    library::RgbaImage picture{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
        std::copy(pixel.begin(), pixel.end(), &picture.pixels[i]);
    return picture;
}

// Row-major offset (y * width + x) * 4 with no bounds check; callers keep x below width and y
// below height.
Pixel at(const library::RgbaImage& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &picture.pixels[(std::size_t{y} * picture.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The size is the stroke width for lines, boxes and arrows; the Cover test shows it does not widen
// a cover.
Shape mark(DrawingTool kind, ui::Point start, ui::Point end, float size, std::uint32_t colour = WHITE) {
    return Shape{.start = start, .end = end, .colour = colour, .size = size, .kind = kind};
}

// A text has no second corner, so end repeats start; font 0 is the family the text tests install.
Shape text(std::string typed, ui::Point start, float size, std::size_t font = 0,
           std::uint32_t colour = WHITE) {
    return Shape{.text = std::move(typed),
                 .start = start,
                 .end = start,
                 .font = font,
                 .colour = colour,
                 .size = size,
                 .kind = DrawingTool::Text};
}

// White over opaque black at coverage a, as the blend rule rounds it.
std::uint8_t grey(double a) { return static_cast<std::uint8_t>(std::lround(255 * a)); }
// With white ink on this background, every channel of a pixel equals grey(coverage).
constexpr Pixel BLACK{0, 0, 0, 255};
Pixel white_at(double a) { return {grey(a), grey(a), grey(a), 255}; }

// The inked rectangle: first and last column and row that differ from `base`.
struct Ink {
    // -1 means no pixel differed; a picture identical to the base leaves all four at -1.
    std::int64_t left = -1, top = -1, right = -1, bottom = -1;
};
// Rows are scanned top to bottom, so top is set once at the first inked row and bottom is
// overwritten by each later one, while left and right keep the minimum and maximum column over all
// rows.
Ink ink_of(const library::RgbaImage& picture, Pixel base) {
    Ink ink;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            if (at(picture, x, y) == base) continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            if (ink.right < x) ink.right = x;
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
        }
    return ink;
}

// Red at 0.5 over transparent gives 0xE5 * 0.5 = 114.5 -> 115 and 0x4D * 0.5 = 38.5 -> 39; black
// at 0.25 over 10 gives 7.5 -> 8. Colours mix linearly whatever the alpha underneath, and the
// expected alphas equal the larger of the old alpha and 255 * a rounded: 128, 255, 255, 200.
TEST(ExportBlend, MixesEachChannelRoundingHalvesAwayAndNeverLowersAlpha) {
    struct Case {
        Pixel under;
        std::uint32_t colour;
        float a;
        Pixel want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0, 0, 0}, RED, 0.5f, {115, 36, 39, 128}},
             {{0, 0, 0, 0}, RED, 1.0f, {0xE5, 0x48, 0x4D, 255}},
             {{10, 200, 30, 255}, 0x000000, 0.25f, {8, 150, 23, 255}},
             {{255, 255, 255, 200}, RED, 0.1f, {252, 237, 237, 200}},
         }) {
        // A 2 x 2 picture leaves (0, 0) as a neighbour that must stay as it was.
        auto picture = filled(2, 2, c.under);
        annotate::blend_pixel(picture, 1, 1, c.colour, c.a);
        EXPECT_EQ(at(picture, 1, 1), c.want) << c.a;
        EXPECT_EQ(at(picture, 0, 0), c.under);
    }
}

// Coordinates are signed, so positions left of or above the picture can be passed; zero, negative
// and NaN coverage must draw nothing.
TEST(ExportBlend, GlyphPixelsOutsideThePictureOrWithoutCoverageChangeNothing) {
    auto picture = filled(3, 3, {0, 0, 0, 0});
    for (auto [x, y, coverage] : std::initializer_list<std::tuple<std::int64_t, std::int64_t, float>>{
             {-1, 0, 1}, {0, -1, 1}, {3, 0, 1}, {0, 3, 1}, {1, 1, 0}, {1, 1, -2}, {1, 1, NAN}})
        annotate::blend_glyph_pixel(picture, x, y, RED, coverage);
    // The whole buffer is compared with a fresh fill, so no stray write anywhere passes.
    EXPECT_EQ(picture.pixels, filled(3, 3, {0, 0, 0, 0}).pixels);
    annotate::blend_glyph_pixel(picture, 2, 2, RED, 3.5f);  // clamped to full
    EXPECT_EQ(at(picture, 2, 2), (Pixel{0xE5, 0x48, 0x4D, 255}));
}

// The first cover is given its corners in reverse order; the pixels from 10 to 20 and 5 to 9 are
// every whole pixel any part of 10.2..20.1 by 5.7..9.2 reaches. The second runs past the picture
// and is cut at column 39 and row 19.
TEST(ExportCover, ReachesTheWholePixelsItTouchesAndIsCutAtTheEdges) {
    auto picture = filled(40, 20, {0, 0, 0, 0});
    auto result = annotate::render_marked_up_picture(
        std::move(picture), {mark(DrawingTool::Cover, {20.1f, 9.2f}, {10.2f, 5.7f}, 3, RED),
                             mark(DrawingTool::Cover, {35.5f, 18.5f}, {90, 70}, 3, 0x112233)});
    // No text shapes at all still reports AllDrawn.
    EXPECT_EQ(result.outcome, TextOutcome::AllDrawn);
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            Pixel want{0, 0, 0, 0};
            if (x >= 10 && x <= 20 && y >= 5 && y <= 9) want = {0xE5, 0x48, 0x4D, 255};
            if (x >= 35 && y >= 18) want = {0x11, 0x22, 0x33, 255};
            ASSERT_EQ(at(result.picture, x, y), want) << x << "," << y;
        }
}

// Width 4 gives coverage clamp(2.5 - distance, 0, 1) from the pixel centre: row 8 has its centre
// 1.5 away, row 7 is 2.5 away and stays black.
TEST(ExportStroke, ALineHasAOnePixelRampAndRoundEnds) {
    auto result = annotate::render_marked_up_picture(filled(40, 20, BLACK),
                                                     {mark(DrawingTool::Line, {10, 10}, {30, 10}, 4)});
    // Rows 8 to 11 have their centres within 1.5 of the line: full colour.
    for (std::uint32_t y = 8; y <= 11; ++y) EXPECT_EQ(at(result.picture, 20, y), white_at(1)) << y;
    for (std::uint32_t y : {7u, 12u}) EXPECT_EQ(at(result.picture, 20, y), BLACK) << y;
    // Past the ends a half disc of radius 2.5 around each end point.
    struct Case {
        std::uint32_t x, y;
        double a;
    };
    // The pixel (8, 10) has its centre at (8.5, 10.5), hypot(1.5, 0.5) from the end point (10,
    // 10), giving about 0.92 coverage; (7, 10) is exactly 2.5 away and gets none.
    for (const Case& c : std::initializer_list<Case>{
             {8, 10, 2.5 - std::hypot(1.5, 0.5)},
             {31, 9, 2.5 - std::hypot(1.5, 0.5)},
             {8, 8, 2.5 - std::hypot(1.5, 1.5)},
             {31, 11, 2.5 - std::hypot(1.5, 1.5)},
             {7, 10, 0},
             {32, 10, 0},
             {9, 7, 0},
         })
        EXPECT_EQ(at(result.picture, c.x, c.y), white_at(c.a)) << c.x << "," << c.y;
}

// Width 7 gives coverage clamp(4 - distance, 0, 1); the reference projects each pixel centre onto
// the segment, clamping t to [0, 1] so the ends are measured from the end points.
TEST(ExportStroke, ASlantedStrokeRampsByDistanceFromTheSegment) {
    // Every pixel of the picture is checked against the distance rule, so
    // the columns skipped in each row can only be ones the stroke misses.
    const ui::Point a{5.3f, 70.6f}, b{93.2f, 11.9f};
    auto result =
        annotate::render_marked_up_picture(filled(100, 80, BLACK), {mark(DrawingTool::Line, a, b, 7)});
    int partial = 0;
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) {
            double px = x + 0.5, py = y + 0.5, dx = b.x - a.x, dy = b.y - a.y;
            double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            double dist = std::hypot(px - (a.x + dx * t), py - (a.y + dy * t));
            double coverage = std::clamp(4.0 - dist, 0.0, 1.0);
            Pixel got = at(result.picture, x, y);
            // A tolerance of one level covers rounding between the two computations.
            ASSERT_NEAR(got[0], 255 * coverage, 1.0) << x << "," << y;
            partial += coverage > 0 && coverage < 1;
        }
    // Demanding over 100 partial pixels makes sure the ramp itself is tested, not only full and
    // empty pixels.
    EXPECT_GT(partial, 100);
}

// The box corners are given in reverse order; width 2 gives coverage clamp(1.5 - distance, 0, 1).
TEST(ExportStroke, BoxCornersAreBlendedOncePerSide) {
    auto result = annotate::render_marked_up_picture(filled(40, 30, BLACK),
                                                     {mark(DrawingTool::Box, {30, 20}, {10, 10}, 2)});
    // Outside the corner (10, 10) both the top and the left side reach the
    // pixel with coverage 1.5 - hypot(0.5, 0.5); the second blend lands on the first.
    double a = 1.5 - std::hypot(0.5, 0.5);
    std::uint8_t once = grey(a);
    // The second side blends white again over the first result, as blend_pixel mixes any colour
    // onto what is there.
    std::uint8_t twice = static_cast<std::uint8_t>(std::lround(once * (1 - a) + 255 * a));
    EXPECT_EQ(at(result.picture, 9, 9), (Pixel{twice, twice, twice, 255}));
    EXPECT_EQ(at(result.picture, 29, 19), white_at(1));
    EXPECT_EQ(at(result.picture, 20, 10), white_at(1));
    // The middle of the box stays black: a box is drawn as its four sides only.
    EXPECT_EQ(at(result.picture, 20, 15), BLACK);
}

TEST(ExportStroke, ArrowHeadsLeaveTheTipAtTheirAngle) {
    // Shaft (20, 40) to (120, 40), width 4: heads max(16, 14) = 16 long at
    // ±0.45 rad, ending at (120 - 16 cos 0.45, 40 ± 16 sin 0.45) = (105.59, 40 ± 6.96).
    auto result = annotate::render_marked_up_picture(filled(140, 80, BLACK),
                                                     {mark(DrawingTool::Arrow, {20, 40}, {120, 40}, 4)});
    // These points lie inside the two head strokes near their far ends and along them.
    for (auto [x, y] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {105, 46}, {105, 33}, {112, 43}, {112, 36}})
        EXPECT_EQ(at(result.picture, x, y), white_at(1)) << x << "," << y;
    // (123, 40) is 3.5 from the tip, beyond the 2.5 reach of a width 4 stroke; the others lie just
    // outside the heads.
    for (auto [x, y] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {123, 40}, {103, 50}, {103, 29}, {112, 48}})
        EXPECT_EQ(at(result.picture, x, y), BLACK) << x << "," << y;

    // A shaft shorter than the head length gets heads as long as the shaft.
    auto short_arrow = annotate::render_marked_up_picture(filled(40, 40, BLACK),
                                                          {mark(DrawingTool::Arrow, {10, 20}, {18, 20}, 2)});
    // Heads end at (18 - 8 cos 0.45, 20 ± 8 sin 0.45) = (10.80, 20 ± 3.48).
    EXPECT_EQ(at(short_arrow.picture, 10, 23), white_at(1));
    EXPECT_EQ(at(short_arrow.picture, 10, 16), white_at(1));
    EXPECT_EQ(at(short_arrow.picture, 8, 25), BLACK);
}

// Both shapes extend far outside the 20 x 20 picture; only the parts inside are painted.
TEST(ExportStroke, MarksOverTheEdgeAreCut) {
    auto result = annotate::render_marked_up_picture(
        filled(20, 20, BLACK),
        {mark(DrawingTool::Line, {-50, -50}, {70, 70}, 9), mark(DrawingTool::Box, {-2, -2}, {25, 25}, 6)});
    EXPECT_EQ(at(result.picture, 10, 10), white_at(1));
    EXPECT_EQ(at(result.picture, 19, 19), white_at(1));
    // The box side at y = -2 with width 6 reaches row 0 fully: its centre is 2.5 away, within 3 +
    // 0.5 - 1.
    EXPECT_EQ(at(result.picture, 15, 0), white_at(1));
    EXPECT_EQ(at(result.picture, 0, 15), white_at(1));
    // (15, 5) is about 7 from the diagonal and 7.5 from the top side, beyond both strokes.
    EXPECT_EQ(at(result.picture, 15, 5), BLACK);
}

// DejaVu Sans, read the way the export reads it.
annotate::Font dejavu_sans() {
    // The second argument caps the number of bytes read.
    auto bytes = base::read_regular_file_bytes(annotate_test::DEJAVU_SANS, 1 << 24, base::Owner::Any);
    EXPECT_TRUE(bytes);
    auto font = annotate::parse_font(std::move(*bytes));
    EXPECT_TRUE(font) << font.error().to_string();
    return std::move(*font);
}

TEST(ExportText, SitsInItsLineBoxAtTheTextHeight) {
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    annotate::Font font = dejavu_sans();
    // DejaVu Sans: 2048 units per em, ascender 1901, descender -483, "H" is
    // 1493 units tall and stands on the baseline.
    ASSERT_EQ(annotate::font_units_per_em(font), 2048);
    ASSERT_EQ(annotate::font_ascender(font), 1901);
    ASSERT_EQ(annotate::font_descender(font), -483);
    struct Case {
        float size;  // text_px = max(size * 5.5, 16)
        float px;
    };
    // Size 1 is raised to the 16 pixel minimum; 4 and 10 give 22 and 55.
    for (const Case& c : std::initializer_list<Case>{{4, 22}, {1, 16}, {10, 55}}) {
        const ui::Point start{10.25f, 20.5f};
        double s = c.px / 2048.0;
        // The font's full height is 1901 + 483 = 2384 units; the baseline sits where that height,
        // scaled, is centred in a line box c.px tall, then the ascender down from its top. At 22
        // px the scaled height is about 25.6, so the offset is negative.
        double baseline = start.y + (c.px - 2384 * s) / 2 + 1901 * s;
        auto placed = annotate::place_text(start, c.px, c.px, 2048, 1901, -483);
        EXPECT_NEAR(placed.baseline, baseline, 1e-4) << c.size;
        EXPECT_FLOAT_EQ(placed.pen_x, start.x);

        auto result = annotate::render_marked_up_picture(filled(120, 100, BLACK), {text("H", start, c.size)});
        EXPECT_EQ(result.outcome, TextOutcome::AllDrawn);
        auto outline = annotate::glyph_outline(font, annotate::font_glyph_id(font, U'H'));
        ASSERT_TRUE(outline);
        Ink ink = ink_of(result.picture, BLACK);
        // "H" stands on the baseline, so its last inked row is the one just above ceil(baseline),
        // and its first is 1493 scaled units higher.
        EXPECT_EQ(ink.top, static_cast<std::int64_t>(std::floor(baseline - 1493 * s))) << c.size;
        EXPECT_EQ(ink.bottom, static_cast<std::int64_t>(std::ceil(baseline)) - 1) << c.size;
        // Left and right come from the glyph's outline extent scaled from the pen x that
        // place_text returns.
        EXPECT_EQ(ink.left, static_cast<std::int64_t>(std::floor(start.x + outline->x_min * s))) << c.size;
        EXPECT_EQ(ink.right, static_cast<std::int64_t>(std::ceil(start.x + outline->x_max * s)) - 1)
            << c.size;
    }
}

TEST(ExportText, KernedPairsMoveCloser) {
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    annotate::Font font = dejavu_sans();
    std::uint32_t a = annotate::font_glyph_id(font, U'A'), v = annotate::font_glyph_id(font, U'V');
    std::int32_t kerning = annotate::font_kerning(font, a, v);
    ASSERT_LT(kerning, 0);
    // A pair without kerning gives 0, so only some pairs are moved.
    EXPECT_EQ(annotate::font_kerning(font, a, annotate::font_glyph_id(font, U'H')), 0);

    // "AV" is "A" and then "V" at A's advance plus the kerning.
    const ui::Point start{7.5f, 9.25f};
    const float size = 6;
    // The scale is taken from place_text so the test uses the same value the renderer does.
    float s =
        annotate::place_text(start, annotate::text_px(size), annotate::text_px(size), 2048, 1901, -483).scale;
    float v_x = start.x + static_cast<float>(annotate::font_advance(font, a)) * s;
    float v_kerned = v_x + static_cast<float>(kerning) * s;
    auto pair = annotate::render_marked_up_picture(filled(120, 60, BLACK), {text("AV", start, size)});
    auto apart = annotate::render_marked_up_picture(
        filled(120, 60, BLACK), {text("A", start, size), text("V", {v_kerned, start.y}, size)});
    auto unkerned = annotate::render_marked_up_picture(
        filled(120, 60, BLACK), {text("A", start, size), text("V", {v_x, start.y}, size)});
    // Drawing "AV" must match drawing "V" alone at A's advance plus the kerning.
    EXPECT_EQ(pair.picture.pixels, apart.picture.pixels);
    // The kerning must change real pixels, so the check above cannot pass by rounding alone.
    EXPECT_NE(pair.picture.pixels, unkerned.picture.pixels);
}

TEST(ExportText, CharactersWithoutAGlyphShowTheMissingGlyphShape) {
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    struct Case {
        std::string typed;
        TextOutcome want;
    };
    // A space has a glyph and an empty string draws nothing, so both report AllDrawn.
    for (const Case& c : std::initializer_list<Case>{
             {"a b", TextOutcome::AllDrawn},
             {"", TextOutcome::AllDrawn},
             {"a\xe4\xb8\x80", TextOutcome::MissingGlyphs},  // U+4E00, no CJK in DejaVu Sans
             {"\xe3\x81\x82 ", TextOutcome::MissingGlyphs},
         }) {
        auto result = annotate::render_marked_up_picture(filled(80, 40, BLACK), {text(c.typed, {2, 2}, 4)});
        EXPECT_EQ(result.outcome, c.want) << c.typed;
    }
    // The missing glyph is drawn: the text is as wide as "a" plus glyph 0.
    auto missing =
        annotate::render_marked_up_picture(filled(80, 40, BLACK), {text("a\xe4\xb8\x80", {2, 2}, 4)});
    auto alone = annotate::render_marked_up_picture(filled(80, 40, BLACK), {text("a", {2, 2}, 4)});
    // The extra width over "a" alone shows glyph 0 was drawn in place of the missing character.
    EXPECT_GT(ink_of(missing.picture, BLACK).right, ink_of(alone.picture, BLACK).right + 5);
}

TEST(ExportText, AFamilyWithoutAFontLeavesItsTextsOutAndSaysSo) {
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    auto blank = filled(100, 40, BLACK);
    auto mono_only =
        annotate::render_marked_up_picture(blank, {text("mono", {2, 2}, 4, 1), text("x", {2, 2}, 4, 7)});
    // Families 1 and 7 have no installed font, so nothing at all is painted.
    EXPECT_EQ(mono_only.outcome, TextOutcome::NoFont);
    EXPECT_EQ(mono_only.picture.pixels, blank.pixels);

    // A later text that lacks glyphs does not hide the missing font, and a
    // text in an installed family is still drawn.
    auto both = annotate::render_marked_up_picture(
        blank, {text("mono", {2, 2}, 4, 1), text("sans", {2, 2}, 4, 0), text("\xe4\xb8\x80", {40, 2}, 4, 0)});
    // NoFont is reported even though a later text lacks glyphs, while the sans texts are still
    // painted.
    EXPECT_EQ(both.outcome, TextOutcome::NoFont);
    EXPECT_NE(both.picture.pixels, blank.pixels);

    auto none = annotate::render_marked_up_picture(blank, {mark(DrawingTool::Line, {1, 1}, {9, 9}, 3)});
    EXPECT_EQ(none.outcome, TextOutcome::AllDrawn);
}

TEST(ExportText, AnUnreadableFontIsLoggedOncePerFamily) {
    e2e::TempDir home;
    base::set_log_folder(home.path());
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    // The file is found first, then replaced by bytes that do not parse.
    ASSERT_TRUE(annotate::find_font_file(0));  // fontconfig has listed it; now it breaks
    std::ofstream(folder.fonts() / "DejaVuSans.ttf", std::ios::trunc) << "not a font";
    auto blank = filled(60, 30, BLACK);
    auto result =
        annotate::render_marked_up_picture(blank, {text("one", {2, 2}, 4), text("two", {2, 12}, 4)});
    EXPECT_EQ(result.outcome, TextOutcome::NoFont);
    EXPECT_EQ(result.picture.pixels, blank.pixels);
    std::ifstream log(home.path() / "morvane.log");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(log, line)) lines.push_back(line);
    // Two texts in the same broken family produce exactly one log line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" cannot paint text with " + (folder.fonts() / "DejaVuSans.ttf").string() +
                                   ": InvalidFont"))
        << lines[0];
    // The log folder is cleared before the temporary home is removed.
    base::set_log_folder({});
}

TEST(ExportText, OnlyThePixelsInsideThePictureChange) {
    FontFolder folder({{"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    // Both texts start above and left of the picture; their glyphs must be cut at every edge.
    auto result = annotate::render_marked_up_picture(
        filled(30, 20, BLACK), {text("WWWWWWWW", {-12.5f, -9.75f}, 6), text("WW", {5, -5}, 8)});
    EXPECT_EQ(result.outcome, TextOutcome::AllDrawn);
    Ink ink = ink_of(result.picture, BLACK);
    // Ink touching all four edges shows the glyphs reach past each edge and only in-picture pixels
    // changed.
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.right, 29);
    EXPECT_EQ(ink.bottom, 19);
}

TEST(ExportPicture, DecodesTheFileToExactUnpremultipliedPixels) {
    e2e::TempDir dir;
    // A 2 x 1 PNG whose second pixel is nearly transparent: premultiplying
    // would lose its colour.
    const std::vector<std::uint8_t> rgba{200, 100, 50, 255, 201, 99, 51, 3};
    auto png = platform::encode_png_rgba(rgba, 2, 1);
    ASSERT_TRUE(png);
    std::ofstream(dir.path() / "shot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), png->size());
    auto picture = annotate::decode_rgba_picture(dir.path() / "shot.png");
    ASSERT_TRUE(picture) << picture.error().to_string();
    EXPECT_EQ(picture->width, 2u);
    EXPECT_EQ(picture->height, 1u);
    EXPECT_EQ(picture->pixels, rgba);
    // A file that does not exist gives an error, not a picture.
    EXPECT_FALSE(annotate::decode_rgba_picture(dir.path() / "none.png"));
}

}  // namespace

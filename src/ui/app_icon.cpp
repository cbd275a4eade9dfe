/*
 * Renders the application emblem from a table of flat-coloured triangles into RGBA bytes, and
 * saves it as PNG files into icon theme folders. tables() derives, once, a box per triangle, the
 * box around all of them and which triangles count as dark. render_app_icon maps 16 sample points
 * per pixel into design units, asks topmost_shape for the last triangle covering each, and
 * averages their colours. Full-colour sizes of 48 and up also draw a dark rounded badge with four
 * light corner brackets behind the emblem. write_desktop_icons renders each desktop size and hands
 * the bytes to Qt for saving.
 */
#include "ui/app_icon.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace ui_kit {

// A fox head in 41 mirrored pairs: ears, crown, cheeks, muzzle and chin, with
// the eyes (rows 32, 33) and the nose (rows 68 to 71) as the six dark shapes.
const std::array<AppIconShape, app_icon_shape_count> app_icon_shapes = {{
    {{{{195, 63}, {160, 210}, {194, 438}}}, 0xB9381A},   // 0
    {{{{829, 63}, {864, 210}, {830, 438}}}, 0xB9381A},   // 1
    {{{{195, 63}, {194, 438}, {344, 290}}}, 0x993810},   // 2
    {{{{829, 63}, {830, 438}, {680, 290}}}, 0x993810},   // 3
    {{{{208, 140}, {206, 392}, {312, 292}}}, 0x6E2A12},  // 4
    {{{{816, 140}, {818, 392}, {712, 292}}}, 0x6E2A12},  // 5
    {{{{194, 438}, {344, 290}, {512, 300}}}, 0xC8461E},  // 6
    {{{{830, 438}, {680, 290}, {512, 300}}}, 0xC8461E},  // 7
    {{{{344, 290}, {512, 210}, {512, 300}}}, 0xD4562A},  // 8
    {{{{680, 290}, {512, 210}, {512, 300}}}, 0xD4562A},  // 9
    {{{{344, 290}, {412, 232}, {512, 210}}}, 0xC24A22},  // 10
    {{{{680, 290}, {612, 232}, {512, 210}}}, 0xC24A22},  // 11
    {{{{194, 438}, {122, 560}, {260, 470}}}, 0xA83A18},  // 12
    {{{{830, 438}, {902, 560}, {764, 470}}}, 0xA83A18},  // 13
    {{{{194, 438}, {260, 470}, {512, 300}}}, 0xCF5326},  // 14
    {{{{830, 438}, {764, 470}, {512, 300}}}, 0xCF5326},  // 15
    {{{{260, 470}, {512, 300}, {512, 430}}}, 0xDD6A33},  // 16
    {{{{764, 470}, {512, 300}, {512, 430}}}, 0xDD6A33},  // 17
    {{{{260, 470}, {512, 430}, {380, 520}}}, 0xE27B3E},  // 18
    {{{{764, 470}, {512, 430}, {644, 520}}}, 0xE27B3E},  // 19
    {{{{122, 560}, {260, 470}, {300, 600}}}, 0xB9461F},  // 20
    {{{{902, 560}, {764, 470}, {724, 600}}}, 0xB9461F},  // 21
    {{{{122, 560}, {300, 600}, {200, 700}}}, 0xF1C99A},  // 22
    {{{{902, 560}, {724, 600}, {824, 700}}}, 0xF1C99A},  // 23
    {{{{200, 700}, {300, 600}, {320, 760}}}, 0xF5D7AC},  // 24
    {{{{824, 700}, {724, 600}, {704, 760}}}, 0xF5D7AC},  // 25
    {{{{260, 470}, {380, 520}, {300, 600}}}, 0xE88A4A},  // 26
    {{{{764, 470}, {644, 520}, {724, 600}}}, 0xE88A4A},  // 27
    {{{{380, 520}, {512, 430}, {512, 560}}}, 0xEC9A58},  // 28
    {{{{644, 520}, {512, 430}, {512, 560}}}, 0xEC9A58},  // 29
    {{{{300, 600}, {380, 520}, {420, 640}}}, 0xF0A868},  // 30
    {{{{724, 600}, {644, 520}, {604, 640}}}, 0xF0A868},  // 31
    {{{{318, 538}, {414, 552}, {372, 592}}}, 0x371B19},  // 32
    {{{{706, 538}, {610, 552}, {652, 592}}}, 0x371B19},  // 33
    {{{{380, 520}, {512, 560}, {420, 640}}}, 0xE5925A},  // 34
    {{{{644, 520}, {512, 560}, {604, 640}}}, 0xE5925A},  // 35
    {{{{420, 640}, {512, 560}, {512, 700}}}, 0xF3E0C0},  // 36
    {{{{604, 640}, {512, 560}, {512, 700}}}, 0xF3E0C0},  // 37
    {{{{300, 600}, {420, 640}, {320, 760}}}, 0xF7DDB4},  // 38
    {{{{724, 600}, {604, 640}, {704, 760}}}, 0xF7DDB4},  // 39
    {{{{320, 760}, {420, 640}, {446, 816}}}, 0xFBE8C6},  // 40
    {{{{704, 760}, {604, 640}, {578, 816}}}, 0xFBE8C6},  // 41
    {{{{420, 640}, {512, 700}, {446, 816}}}, 0xF6E2BD},  // 42
    {{{{604, 640}, {512, 700}, {578, 816}}}, 0xF6E2BD},  // 43
    {{{{446, 816}, {512, 700}, {512, 838}}}, 0xF2D8AE},  // 44
    {{{{578, 816}, {512, 700}, {512, 838}}}, 0xF2D8AE},  // 45
    {{{{200, 700}, {320, 760}, {446, 816}}}, 0xEACBA0},  // 46
    {{{{824, 700}, {704, 760}, {578, 816}}}, 0xEACBA0},  // 47
    {{{{200, 700}, {446, 816}, {512, 958}}}, 0xD9B48A},  // 48
    {{{{824, 700}, {578, 816}, {512, 958}}}, 0xD9B48A},  // 49
    {{{{200, 700}, {300, 850}, {512, 958}}}, 0xC9A47C},  // 50
    {{{{824, 700}, {724, 850}, {512, 958}}}, 0xC9A47C},  // 51
    {{{{300, 850}, {446, 900}, {512, 958}}}, 0xE9B98C},  // 52
    {{{{724, 850}, {578, 900}, {512, 958}}}, 0xE9B98C},  // 53
    {{{{122, 560}, {150, 680}, {200, 700}}}, 0xA5441C},  // 54
    {{{{902, 560}, {874, 680}, {824, 700}}}, 0xA5441C},  // 55
    {{{{412, 232}, {470, 160}, {512, 210}}}, 0xD46A30},  // 56
    {{{{612, 232}, {554, 160}, {512, 210}}}, 0xD46A30},  // 57
    {{{{470, 160}, {512, 120}, {512, 210}}}, 0xE07438},  // 58
    {{{{554, 160}, {512, 120}, {512, 210}}}, 0xE07438},  // 59
    {{{{160, 210}, {150, 330}, {194, 438}}}, 0x8E3414},  // 60
    {{{{864, 210}, {874, 330}, {830, 438}}}, 0x8E3414},  // 61
    {{{{150, 330}, {140, 450}, {194, 438}}}, 0xB04A20},  // 62
    {{{{874, 330}, {884, 450}, {830, 438}}}, 0xB04A20},  // 63
    {{{{140, 450}, {122, 560}, {194, 438}}}, 0x9C4019},  // 64
    {{{{884, 450}, {902, 560}, {830, 438}}}, 0x9C4019},  // 65
    {{{{372, 592}, {420, 640}, {330, 640}}}, 0xF4B477},  // 66
    {{{{652, 592}, {604, 640}, {694, 640}}}, 0xF4B477},  // 67
    {{{{462, 776}, {512, 764}, {512, 806}}}, 0x381B1A},  // 68
    {{{{562, 776}, {512, 764}, {512, 806}}}, 0x381B1A},  // 69
    {{{{462, 776}, {512, 806}, {488, 812}}}, 0x371B1A},  // 70
    {{{{562, 776}, {512, 806}, {536, 812}}}, 0x371B1A},  // 71
    {{{{150, 680}, {200, 700}, {230, 800}}}, 0xFFF1D6},  // 72
    {{{{874, 680}, {824, 700}, {794, 800}}}, 0xFFF1D6},  // 73
    {{{{200, 700}, {230, 800}, {300, 850}}}, 0xEEC79A},  // 74
    {{{{824, 700}, {794, 800}, {724, 850}}}, 0xEEC79A},  // 75
    {{{{195, 63}, {206, 120}, {232, 200}}}, 0xE06A34},   // 76
    {{{{829, 63}, {818, 120}, {792, 200}}}, 0xE06A34},   // 77
    {{{{318, 538}, {372, 592}, {300, 600}}}, 0xF8D8A8},  // 78
    {{{{706, 538}, {652, 592}, {724, 600}}}, 0xF8D8A8},  // 79
    {{{{446, 816}, {512, 958}, {512, 838}}}, 0xF9E5B7},  // 80
    {{{{578, 816}, {512, 958}, {512, 838}}}, 0xF9E5B7},  // 81
}};

namespace {

struct Box {
    float min_x, min_y, max_x, max_y;
};

// Seeds the bounds with the first point so no sentinel values are needed; the loop then visits
// that point again harmlessly.
Box box_of(const AppIconShape& shape) {
    Box b{shape.points[0][0], shape.points[0][1], shape.points[0][0], shape.points[0][1]};
    for (const auto& p : shape.points) {
        b.min_x = std::min(b.min_x, p[0]);
        b.max_x = std::max(b.max_x, p[0]);
        b.min_y = std::min(b.min_y, p[1]);
        b.max_y = std::max(b.max_y, p[1]);
    }
    return b;
}

// Data derived from app_icon_shapes and indexed like it: boxes cull the point tests, dark marks
// the shapes a mono rendering leaves out, and emblem is the union of all boxes, used to scale and
// centre the drawing.
struct Tables {
    Box emblem;
    std::array<Box, app_icon_shape_count> boxes;
    std::array<bool, app_icon_shape_count> dark;
};

// Built on the first call only; the function-local static runs that build once even if several
// threads render at the same time.
const Tables& tables() {
    static const Tables t = [] {
        Tables t{};
        t.emblem = box_of(app_icon_shapes[0]);
        for (std::size_t i = 0; i < app_icon_shape_count; ++i) {
            const AppIconShape& s = app_icon_shapes[i];
            t.boxes[i] = box_of(s);
            t.emblem.min_x = std::min(t.emblem.min_x, t.boxes[i].min_x);
            t.emblem.min_y = std::min(t.emblem.min_y, t.boxes[i].min_y);
            t.emblem.max_x = std::max(t.emblem.max_x, t.boxes[i].max_x);
            t.emblem.max_y = std::max(t.emblem.max_y, t.boxes[i].max_y);
            float r = float((s.colour >> 16) & 0xFF), g = float((s.colour >> 8) & 0xFF),
                  b = float(s.colour & 0xFF);
            // Rec. 601 luma of the shape's colour on the 0 to 255 scale, and dark below 45:
            // 0x000000 gives 0 and is dark, while 0x404040 gives 64 and is not.
            t.dark[i] = 0.299f * r + 0.587f * g + 0.114f * b < 45.0f;
        }
        return t;
    }();
    return t;
}

// Points on an edge count as inside: only a sign change of the cross products
// puts the point outside.
bool contains(const AppIconShape& shape, float x, float y) {
    // Works for either winding order, since inside a triangle every edge sees the point on the
    // same side and the cross products share one sign; a zero cross product sets neither flag.
    bool positive = false, negative = false;
    for (std::size_t j = 0; j < shape.points.size(); ++j) {
        const auto& a = shape.points[j];
        const auto& b = shape.points[(j + 1) % shape.points.size()];
        float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        if (cross > 0) positive = true;
        if (cross < 0) negative = true;
    }
    return !(positive && negative);
}

// Index of the topmost shape containing the point, or -1.
int topmost_shape(float x, float y) {
    const Tables& t = tables();
    // Walks the table backwards because later entries are drawn over earlier ones, so the first
    // hit is the visible shape.
    for (int i = int(app_icon_shape_count) - 1; i >= 0; --i) {
        const Box& b = t.boxes[i];
        // The box test is inclusive, so it never rejects a point on an edge.
        if (x < b.min_x || x > b.max_x || y < b.min_y || y > b.max_y) continue;
        if (contains(app_icon_shapes[i], x, y)) return i;
    }
    return -1;
}

// Rounds and clamps to 0 to 255 before converting, so out-of-range values never wrap.
uint8_t to_byte(float v) { return uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

std::vector<uint8_t> render_app_icon(uint32_t size, const AppIconStyle& style) {
    if (size == 0) return {};
    const Tables& t = tables();
    const float s = float(size);

    // b is the badge's side and e the emblem's larger extent, in pixels. Without the badge the
    // emblem fills the whole square. With it, size 64 gives a margin m of round(4) = 4, b = 56 and
    // e = 0.58 * 56 = 32.48, so the emblem takes about half the icon.
    const bool badge = s >= 48.0f && !style.mono;
    float b = s, e = s;
    if (badge) {
        float m = std::max(std::round(s * 0.0625f), 1.0f);
        b = s - 2 * m;
        e = 0.58f * b;
    }
    const float box_w = t.emblem.max_x - t.emblem.min_x;
    const float box_h = t.emblem.max_y - t.emblem.min_y;
    // One scale for both axes keeps the design's proportions: the larger side of the emblem box is
    // fitted to e, and the offsets centre the scaled box in the square.
    const float k = e / std::max(box_w, box_h);
    const float off_x = (s - box_w * k) / 2;
    const float off_y = (s - box_h * k) / 2;
    const float centre = s / 2;
    // Bracket stroke width, at least one pixel; size 64 gives round(0.045 * 56) = round(2.52) = 3.
    const float w = std::max(std::round(0.045f * b), 1.0f);
    const float bracket_outer = 0.39f * b, bracket_arm = 0.24f * b;
    // Badge half side plus corner radius is 0.5 b, so the badge leaves the margin m free on every
    // side: for size 64, 15.68 + 12.32 = 28 pixels from the centre, spanning 4 to 60.
    const float badge_half = 0.28f * b, badge_radius = 0.22f * b;

    // Zero-filled, so a pixel with no covered sample stays fully transparent black.
    std::vector<uint8_t> out(std::size_t(size) * size * 4);
    // Sample points at the centres of a 4 x 4 grid of equal cells inside the pixel, so coverage is
    // counted in sixteenths.
    static constexpr float offsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (uint32_t py = 0; py < size; ++py) {
        for (uint32_t px = 0; px < size; ++px) {
            float sum[3] = {0, 0, 0};
            int n = 0;
            for (float oy : offsets) {
                for (float ox : offsets) {
                    const float sx = float(px) + ox, sy = float(py) + oy;
                    // Inverts the pixel mapping: remove the centring offset, divide by the scale
                    // and add back the emblem box's top-left corner.
                    const float dx_design = (sx - off_x) / k + t.emblem.min_x;
                    const float dy_design = (sy - off_y) / k + t.emblem.min_y;
                    float r, g, bl;
                    int shape = topmost_shape(dx_design, dy_design);
                    // In mono a dark shape becomes a hole: the sample counts as uncovered even
                    // where a lower shape lies beneath, and with no badge in mono it stays
                    // transparent.
                    if (shape >= 0 && style.mono && t.dark[shape]) shape = -1;
                    if (shape >= 0) {
                        if (style.mono) {
                            r = style.tint[0], g = style.tint[1], bl = style.tint[2];
                        } else {
                            uint32_t c = app_icon_shapes[shape].colour;
                            r = float((c >> 16) & 0xFF), g = float((c >> 8) & 0xFF), bl = float(c & 0xFF);
                        }
                    } else {
                        // An uncovered sample without a badge adds nothing to the sum or the
                        // count, which lowers the pixel's alpha.
                        if (!badge) continue;
                        const float dx = std::abs(sx - centre), dy = std::abs(sy - centre);
                        // Four L-shaped corner marks: inside the square of half side
                        // bracket_outer, a point belongs to one when it lies in the outer band of
                        // width w on one axis and at least bracket_arm from the centre on the
                        // other.
                        const bool bracket = dx <= bracket_outer && dy <= bracket_outer &&
                                             ((dx >= bracket_outer - w && dy >= bracket_arm) ||
                                              (dy >= bracket_outer - w && dx >= bracket_arm));
                        if (bracket) {
                            r = 250, g = 247, bl = 240;
                        } else {
                            // Signed distance to the rounded square: past the straight part it is
                            // the Euclidean distance beyond the corner, inside it is the negative
                            // distance to the nearest side, and the radius is then subtracted;
                            // zero or less lies on the badge.
                            const float qx = dx - badge_half, qy = dy - badge_half;
                            const float dist = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
                                               std::min(std::max(qx, qy), 0.0f) - badge_radius;
                            if (dist > 0) continue;
                            r = 40, g = 42, bl = 48;
                        }
                    }
                    sum[0] += r, sum[1] += g, sum[2] += bl;
                    ++n;
                }
            }
            uint8_t* p = &out[(std::size_t(py) * size + px) * 4];
            if (n > 0)
                for (int c = 0; c < 3; ++c) p[c] = to_byte(sum[c] / float(n));
            // The colour is the plain mean of the covered samples, so the output has straight
            // alpha; 8 covered samples give alpha round(8 / 16 * 255) = round(127.5) = 128.
            p[3] = to_byte(float(n) / 16.0f * 255.0f);
        }
    }
    return out;
}

// Stops at the first failure; files already written for smaller sizes stay on disk.
Result<void> write_desktop_icons(const std::filesystem::path& folder) {
    for (uint32_t size : desktop_icon_sizes) {
        std::vector<uint8_t> rgba = render_app_icon(size, {});
        // This QImage constructor wraps rgba's bytes without copying them, so rgba must outlive
        // image, which holds within each pass of the loop; Format_RGBA8888 matches the renderer's
        // straight-alpha byte order.
        QImage image(rgba.data(), int(size), int(size), int(size) * 4, QImage::Format_RGBA8888);
        std::filesystem::path dir = folder / "hicolor" / fmt::format("{}x{}", size, size) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return Error::os(ec.value()).context(fmt::format("creating {}", dir.string()));
        std::filesystem::path file = dir / "morvane.png";
        if (!image.save(QString::fromStdString(file.string()), "PNG"))
            return base::fail(fmt::format("could not write {}", file.string()));
    }
    return {};
}

}  // namespace ui_kit

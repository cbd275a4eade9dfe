// Colour arithmetic of the picker: 0xRRGGBB to HSV and back.
#include <cmath>
#include <limits>

#include "annotate/drawing.h"

namespace annotate {

namespace {

constexpr float epsilon = 1.1920929e-7f;

// Float to unsigned as the picker's rules convert: negatives and NaN give 0,
// values past the range the largest value.
std::uint32_t saturate_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Example: 0xE5484D gives r ≈ 0.898, g ≈ 0.282, b ≈ 0.302, so v = r and d ≈ 0.616; (g − b) / d ≈
// −0.032 lifts to hue ≈ 5.968 sixths, which is 0.9947 of a turn.
Hsv colour_to_hsv(std::uint32_t colour) {
    float r = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    float b = static_cast<float>(colour & 0xFF) / 255.0f;
    float v = std::max({r, g, b});
    float d = v - std::min({r, g, b});
    float h = 0;
    // A spread below epsilon counts as grey, so the hue stays 0 instead of coming from a division
    // by a near-zero d.
    if (d > epsilon) {
        if (v == r) {
            // fmod keeps the sign of (g − b), so a negative result is lifted into 0..6 on the next
            // line.
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0) h += 6;
        } else if (v == g) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
    }
    // Black gives saturation 0 rather than a division by a zero value.
    float s = v <= epsilon ? 0 : d / v;
    return {h, s, v};
}

std::uint32_t hsv_to_colour(float hue, float saturation, float value) {
    // Hue wraps to one turn: 1.25 gives 0.25, and −0.25 gives −0.25, lifted to 0.75.
    float turn = std::fmod(hue, 1.0f);
    if (turn < 0) turn += 1;
    float h = turn * 6;
    float s = clamp01(saturation), v = clamp01(value);
    float i = std::floor(h);
    float f = h - i;
    float p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - s * (1 - f)) * v;
    float r = 0, g = 0, b = 0;
    // A turn just under 1 can round h up to exactly 6. The % 6 folds it into sector 0, where f is
    // 0 and the result matches hue 0.
    switch (saturate_u32(i) % 6) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    // Each channel is rounded to 0..255. saturate_u32 turns NaN or negatives into 0, and min caps
    // the top.
    auto channel = [](float c) { return std::min<std::uint32_t>(saturate_u32(std::round(c * 255)), 255); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

RectCell new_rect_cell() { return std::make_shared<ui::Rect>(); }

bool inside(const ui::Rect& r, ui::Point p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

ColourPicker ColourPicker::from_colour(std::uint32_t colour, float remembered_hue) {
    Hsv hsv = colour_to_hsv(colour);
    ColourPicker picker;
    picker.square_bounds = new_rect_cell();
    picker.panel_bounds = new_rect_cell();
    // Greys and black carry no hue, so the picker keeps the remembered one. Otherwise the sixths
    // become a fraction of a turn.
    picker.hue = hsv.value > 0 && hsv.saturation > 0 ? hsv.hue / 6 : remembered_hue;
    picker.saturation = hsv.saturation;
    picker.value = hsv.value;
    picker.drag = PickerDrag::Idle;
    return picker;
}

}  // namespace annotate

// Geometry and colour values shared by the whole framework.
//
//   ui::Rect card{10, 10, 200, 80};
//   if (card.contains(pointer)) ...
//   ui::Color accent = ui::rgb(0x4f8cff);          // from 0xRRGGBB
//   ui::Color panel_border = ui::rgba(0xffffff1f); // from 0xRRGGBBAA
//
// Lengths in layout are logical pixels (floats); window bounds handed to the
// platform are physical pixels (ints). `saturate_int` is the one way a float
// size becomes an int: NaN gives 0, out-of-range values clamp to the int range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ui {

struct Point {
    float x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool empty() const { return !(width > 0) || !(height > 0); }
    // Edges count as inside on the left/top and outside on the right/bottom.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Rect intersect(const Rect& o) const {
        float l = std::max(x, o.x), t = std::max(y, o.y);
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0.0f, r - l), std::max(0.0f, b - t)};
    }
    Rect translated(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Physical-pixel rectangle (window bounds, displays).
struct IRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    friend bool operator==(const IRect&, const IRect&) = default;
};

// Clamps instead of overflowing: float-to-int conversion of an out-of-range
// value is undefined behaviour, and sizes here come from arithmetic on floats.
inline int saturate_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
inline int saturate_round(double v) { return saturate_int(std::isnan(v) ? 0 : std::round(v)); }

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    bool transparent() const { return a == 0; }
    Color with_alpha(float alpha) const {
        return {r, g, b, static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f)};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb), 255};
}
constexpr Color rgba(std::uint32_t rrggbbaa) {
    return {static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
            static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
}

}  // namespace ui

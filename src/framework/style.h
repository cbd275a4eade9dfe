// The style record of an element: box model, flex layout, paint and text.
//
// Views rarely touch `Style` directly; they use the builder methods of
// `ui::Element` (element.h), which set these fields. Style refinements — the
// functions given to `.hover()`, `.pressed()` and `.group_hover()` and the
// per-frame restyle of an animation — receive a `Style&` and change it:
//
//   void pressed_style(ui::Style& s) { s.opacity = 0.72f; }
//   ui::div().id("ok").hover([](ui::Style& s) { s.background = hover_fill; }).pressed(pressed_style)
//
// Layout follows CSS flexbox (see layout.h): `min_width`/`min_height` left
// unset mean "auto" (a flex item does not shrink below its content, unless
// its overflow is hidden), `flex_shrink` defaults to 1 and `flex_grow` to 0.
// Refinements applied for hover/pressed change how an element looks, not
// where it is: the layout of a frame uses the un-refined style.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/geometry.h"

namespace ui {

struct Length {
    enum class Unit { Auto, Px, Percent } unit = Unit::Auto;
    float value = 0;

    bool is_auto() const { return unit == Unit::Auto; }
    // Resolves against a basis (the parent's content size); nullopt when the
    // length is auto, or a percentage of an unknown basis.
    std::optional<float> resolve(std::optional<float> basis) const {
        if (unit == Unit::Px) return value;
        if (unit == Unit::Percent && basis) return *basis * value / 100.0f;
        return std::nullopt;
    }
    friend bool operator==(const Length&, const Length&) = default;
};
inline Length px(float v) { return {Length::Unit::Px, v}; }
inline Length percent(float v) { return {Length::Unit::Percent, v}; }
inline Length auto_length() { return {}; }

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
    friend bool operator==(const Edges&, const Edges&) = default;
};

enum class Direction { Row, Column };
enum class Align { Start, Center, End, Stretch };
enum class Justify { Start, Center, End, SpaceBetween, SpaceAround };
enum class Position { Relative, Absolute };
enum class Cursor {
    Default,
    Pointer,
    Text,
    Move,
    Crosshair,
    ResizeHorizontal,
    ResizeVertical,
    NotAllowed,
    Grab
};
enum class TextOverflow { Wrap, NoWrap, Truncate };  // Truncate: one line ending in "…"
enum class TextAlign { Left, Center, Right };
// Contain: fit inside, keeping proportions; ScaleDown: Contain, but never
// enlarged; Cover: fill and crop; Fill: exactly the box's size.
enum class ObjectFit { Contain, ScaleDown, Cover, Fill };

// A linear gradient across a box, as CSS draws one: `angle` in degrees, 0
// running to the top, 90 to the right, 180 (the default) to the bottom; the
// gradient line is long enough that the stops at 0 and 1 meet the corners.
struct GradientStop {
    float at = 0;  // 0..1 along the gradient line
    Color color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
struct LinearGradient {
    float angle = 180;
    std::vector<GradientStop> stops;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};
inline LinearGradient linear_gradient(float angle, Color from, Color to) {
    return {angle, {{0, from}, {1, to}}};
}

// An outer shadow like CSS box-shadow: the box's shape moved by (x, y),
// grown by `spread` on every side and blurred by `blur` (a Gaussian of
// standard deviation blur / 2). Painted under the box, first one on top.
struct BoxShadow {
    float x = 0, y = 0, blur = 0, spread = 0;
    Color color;
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Text properties inherit from the parent, like CSS: a div's `.size(13)`
// applies to every text below it that does not set its own.
struct TextStyle {
    std::string family;     // empty: the UI font; else this family alone, no fallback
    float size = 14;        // px
    int weight = 400;       // 100..900
    float line_height = 0;  // px; 0 = 1.3 × size
    Color color = rgb(0x000000);
    bool italic = false;
    TextOverflow overflow = TextOverflow::Wrap;
    TextAlign align = TextAlign::Left;

    float resolved_line_height() const { return line_height > 0 ? line_height : size * 1.3f; }
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Which text fields an element sets; the rest inherit.
struct TextStyleRefinement {
    std::optional<std::string> family;
    std::optional<float> size;
    std::optional<int> weight;
    std::optional<float> line_height;
    std::optional<Color> color;
    std::optional<bool> italic;
    std::optional<TextOverflow> overflow;
    std::optional<TextAlign> align;

    TextStyle apply(TextStyle base) const {
        if (family) base.family = *family;
        if (size) base.size = *size;
        if (weight) base.weight = *weight;
        if (line_height) base.line_height = *line_height;
        if (color) base.color = *color;
        if (italic) base.italic = *italic;
        if (overflow) base.overflow = *overflow;
        if (align) base.align = *align;
        return base;
    }
};

struct Style {
    // Box
    Length width, height;
    Length min_width, min_height;  // auto: see the header comment
    Length max_width, max_height;  // auto: no maximum
    Edges padding, margin;

    // Flex container
    Direction direction = Direction::Row;
    bool wrap = false;
    float gap_x = 0, gap_y = 0;  // between columns / between rows
    Align align_items = Align::Stretch;
    Justify justify = Justify::Start;

    // Flex item
    float flex_grow = 0, flex_shrink = 1;
    Length flex_basis;  // auto: the main size, else the content size
    std::optional<Align> align_self;

    // Position: relative offsets by the insets; absolute places the element in
    // its parent's padding box by the insets (a side left unset is not pinned).
    Position position = Position::Relative;
    std::optional<Length> top, right, bottom, left;

    // Paint
    Color background{};
    std::optional<LinearGradient> gradient;  // painted over the background colour
    std::vector<BoxShadow> shadows;
    Edges border_widths;
    Color border_color{};
    float corner_radius = 0;  // clamped to half the shorter side when painted
    float opacity = 1;
    bool clip_x = false, clip_y = false;  // overflow hidden per axis
    Cursor cursor = Cursor::Default;
    bool has_cursor = false;  // set by `.cursor()`; the innermost one wins

    TextStyleRefinement text;
};

}  // namespace ui

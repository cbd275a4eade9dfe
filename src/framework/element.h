// Elements: what a view's `render` returns. Plain data — kind, id, style,
// text, children and listeners — built with chained methods:
//
//   return ui::div().id("toast").flex_row().items_center().gap(10).px(14).py(8)
//       .rounded(12).bg(theme.panel).border(1, theme.panel_border)
//       .hover([](ui::Style& s) { s.background = hover_fill; })
//       .pressed([](ui::Style& s) { s.opacity = 0.72f; })
//       .cursor(ui::Cursor::Pointer)
//       .on_click(ui::view_listener(this, &ToastView::clicked))
//       .child(ui::text(title).size(13).weight(600).color(theme.text).truncate())
//       .child(ui::picture(icon).w(16).h(16));
//
// Boxes can carry a linear gradient over their background and box shadows
// under them (style.h), e.g. a floating panel and a colour square:
//
//   ui::div().rounded(12).bg(theme.popup)
//       .shadow({0, 10, 15, -3, ui::rgba(0x0000001a)}).shadow({0, 4, 6, -4, ui::rgba(0x0000001a)})
//   ui::div().absolute().inset(0).bg_gradient(ui::linear_gradient(90, ui::rgb(0xffffff), ui::rgba(0xffffff00)))
//
// Texts use the UI font unless `.font_family("...")` names a family, which
// then draws them alone, without falling back to another (text.h).
// Pictures are fitted with `.fit(...)` (Contain, ScaleDown, Cover, Fill);
// cached ones can ask for a decode at their drawn size with `.decode_size(w, h)`
// (picture.h).
//
// Element kinds: `div()` (a flex container), `text("...")`, `picture(...)`,
// `canvas(paint)` (custom painting, paint.h), `view(entity)` (another view
// rendered in place, e.g. a text field inside a page), `list(...)` (a virtual
// list of equal-height rows: only the visible rows are rendered), `deferred(e)`
// (painted above everything else and hit first: menus, popovers; layers of a
// higher `.priority(n)` above lower ones), `floating(e)` (a deferred layer
// placed in window coordinates: next to its parent element, or `.at(point)`,
// and moved back to stay 8 px inside the window — in the same frame):
//
//   chip.child(ui::floating(menu_panel()).anchor(ui::Corner::BottomLeft).offset({0, 4}).priority(1))
//   page.child(ui::floating(capture_menu()).at(press_position))
//
// Ids: hover, pressed, scroll and animation state is kept by the window by
// element key: the ids of the element and its ancestors (an element without
// an id is keyed by its position in its parent). Give interactive elements
// ids so their state survives changes in their siblings. Tests find
// elements by id in a frame (layout.h).
//
// Pointer rules: hover styles apply while the pointer is over the element;
// pressed styles while the left button, pressed on it, is held and the
// pointer is still over it; `.group("g")` names an ancestor whose hover
// applies `.group_hover("g", ...)` below it. Pointer styles are applied
// before layout, so a hover that changes padding, borders or size lays out
// the hovered box. A click (left press and release on the same element, with
// the press's click count: 2 for a double click) goes to the innermost
// element under the pointer with a click handler and stops there; a press
// that is dragged off and released elsewhere clicks nothing.
//
// Mouse down/up/move and scroll listeners are registered as the element is
// painted and run in the bubble phase (window.h) for the elements under the
// pointer, innermost and last painted first, until one calls
// `window.stop_propagation()`. `.on_mouse_down_out` runs in the capture
// phase, before any press handler, for a press of any button outside the
// element (popups close on it). A move carries the button held, if any
// (`held`). A drag keeps the pointer: after a press on an element, its move
// and release listeners get the events wherever the pointer goes, also
// outside the window, until the button is released. `.on_mouse_up_out` runs
// when the button is released anywhere outside the element.
// `.block_pointer()`: the element takes the pointer events over it, so what
// lies under it (its ancestors and earlier siblings) gets none of them.
//
// Drags of a typed value: `.on_drag(value, preview)` starts a drag once the
// left button moves 2 px from a press on the element; `preview(value)` gives
// the view drawn at the pointer while it lasts (an empty view draws nothing);
// `.on_drag_move<T>(handler)` hears every move of a drag of a T, wherever the
// pointer is, with the element's bounds; the drag ends at the release.
//
// Wheel: `ScrollEvent::unit` says whether the device gave lines (a wheel: one
// notch is 3 lines) or pixels (touchpads), `amount` is what it gave (positive
// y: turned away from the user), and `delta` is the pixel distance boxes
// scroll by. `.window_control(...)` marks
// title-bar areas: Drag starts a system move (double click maximizes),
// Minimize/Maximize/Close act on a click unless the element has its own
// click handler (Close asks `Window::on_close_requested` first). The wheel
// scrolls the innermost list or `.scroll_y(handle)` box under the pointer
// after the scroll listeners, unless one stopped propagation.
//
// Animations: `.animate(anim, restyle)` calls `restyle(element, eased t)`
// each frame while the animation runs (before layout, so a restyled inset
// moves the element); a new animation id starts it afresh.
// When the App's `ui::AnimationsSwitch` global says animations are off, the
// restyle is skipped entirely and the element is drawn as built (at rest).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "framework/entity.h"
#include "framework/geometry.h"
#include "framework/keys.h"
#include "framework/picture.h"
#include "framework/style.h"

namespace ui {

class Painter;
struct PaintContext;

enum class MouseButton { Left, Right, Middle };
enum class WindowControl { Unset, Drag, Minimize, Maximize, Close };

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct MouseEvent {
    Point position;                          // window logical pixels
    MouseButton button = MouseButton::Left;  // moves: the held button, else Left
    Modifiers modifiers;
    int click_count = 1;
    std::optional<MouseButton> held;  // moves: the button held, none when no button is
};

enum class ScrollUnit { Lines, Pixels };

struct ScrollEvent {
    Point position;
    Point delta;  // logical pixels; positive y scrolls the content up (wheel towards the user)
    Modifiers modifiers;
    ScrollUnit unit = ScrollUnit::Pixels;
    Point amount;  // as the device gave it, in `unit`; positive y: away from the user
};

struct KeyEvent {
    Keystroke keystroke;
    std::string text;  // the typed text, if any
};

using MouseHandler = std::function<void(const MouseEvent&, Window&, App&)>;
using ScrollHandler = std::function<void(const ScrollEvent&, Window&, App&)>;
using KeyHandler = std::function<void(const KeyEvent&, Window&, App&)>;
using ActionHandler = std::function<void(Window&, App&)>;
using StyleRefinement = std::function<void(Style&)>;
using CanvasPaint = std::function<void(Painter&, const PaintContext&)>;

template <typename T>
struct DragMoveEvent {
    MouseEvent event;
    Rect bounds;  // the listening element's bounds
    const T& value;
};

// What `.on_drag` gives the window (framework-internal type erasure).
struct DragSource {
    std::shared_ptr<const void> value;
    std::type_index type = typeid(void);
    std::function<AnyView(Window&, App&)> preview;
};
using DragMoveHandler = std::function<void(const MouseEvent&, Rect bounds, const void* value, Window&, App&)>;

// Scroll position shared between a view and the window (virtual lists and
// `.scroll_y()` divs). Copies share one position.
class ScrollHandle {
public:
    ScrollHandle();
    float offset() const;                    // px scrolled from the top, >= 0
    void set_offset(float y);                // clamped at the next layout
    float viewport_height() const;           // from the last layout
    float content_height() const;            // from the last layout
    void scroll_to_item(std::size_t index);  // virtual lists: bring the row into view
    // Virtual lists: put the row in the middle of the view, as far as the list's length allows.
    void scroll_to_item_centered(std::size_t index);

    struct State;
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

struct Animation {
    std::string id;
    std::chrono::milliseconds duration{110};
    bool repeat = false;
    std::function<float(float)> easing;  // of linear progress 0..1; empty = linear
};

using RowRenderer = std::function<std::vector<Element>(std::size_t first, std::size_t end, Window&, App&)>;

enum class ElementKind { Div, Text, Picture, Canvas, View, List, Deferred };

// Listeners and pointer styles; kept apart so plain boxes stay small.
struct Interactivity {
    MouseHandler on_click;
    std::vector<std::pair<MouseButton, MouseHandler>> on_mouse_down, on_mouse_up, on_mouse_up_out;
    std::vector<MouseHandler> on_mouse_down_out;
    bool block_pointer = false;
    std::shared_ptr<DragSource> drag;
    std::vector<std::pair<std::type_index, DragMoveHandler>> on_drag_move;
    MouseHandler on_mouse_move;
    ScrollHandler on_scroll;
    KeyHandler on_key_down;
    std::vector<std::pair<std::string, ActionHandler>> actions;
    std::string key_context;
    FocusHandle focus;
    StyleRefinement hover, pressed;
    std::string group;
    std::vector<std::pair<std::string, StyleRefinement>> group_hover;
    std::string tooltip;
    WindowControl window_control = WindowControl::Unset;
    std::optional<ScrollHandle> scroll;  // .scroll_y(): children scroll vertically
};

// Kind-specific data.
struct Payload {
    Picture picture;
    std::shared_ptr<PictureCache> picture_cache;
    std::string picture_source;
    std::optional<Size> decode_size;  // logical px; the window asks the cache for it in device pixels
    ObjectFit fit = ObjectFit::Contain;
    std::shared_ptr<Element> fallback;
    CanvasPaint paint;
    AnyView view;
    std::size_t row_count = 0;
    float row_height = 0;
    RowRenderer rows;
    ScrollHandle list_scroll;
    Animation animation;
    std::function<void(Element&, float)> restyle;
    // Deferred layers
    int layer_priority = 0;
    bool floating = false;
    std::optional<Point> floating_at;           // window point; else next to the parent
    Corner anchor_corner = Corner::BottomLeft;  // of the parent, where the layer goes
    Corner layer_corner = Corner::TopLeft;      // of the layer, put there
    Point floating_offset;
    bool pointer_transparent = false;  // the subtree is never hit (drag previews)
};

#define UI_BUILDER(name, params, args)                             \
    Element&& name params&& { return std::move(this->name args); } \
    Element& name params&

struct Element {
    Element() = default;
    Element(const Element&) = default;
    Element(Element&&) noexcept = default;
    Element& operator=(const Element&) = default;
    // Safe for `e = std::move(e).bg(...)`, where the builder hands back `e` itself.
    Element& operator=(Element&& o) noexcept {
        if (this == &o) return *this;
        kind = o.kind;
        element_id = std::move(o.element_id);
        style = std::move(o.style);
        text = std::move(o.text);
        children = std::move(o.children);
        interactivity = std::move(o.interactivity);
        payload = std::move(o.payload);
        return *this;
    }

    ElementKind kind = ElementKind::Div;
    std::string element_id;  // read with id(), set with .id("...")
    Style style;
    std::string text;
    std::vector<Element> children;
    std::shared_ptr<Interactivity> interactivity;  // copy-on-write
    std::shared_ptr<Payload> payload;              // copy-on-write

    Interactivity& interact();
    Payload& data();

    // One line a builder reads as a table; the formatter would unfold each into four.
    // clang-format off
    // Identity and tree
    UI_BUILDER(id, (std::string v), (std::move(v))) { element_id = std::move(v); return *this; }
    const std::string& id() const { return element_id; }
    UI_BUILDER(child, (Element c), (std::move(c))) { children.push_back(std::move(c)); return *this; }
    UI_BUILDER(children_from, (std::vector<Element> cs), (std::move(cs))) {
        for (auto& c : cs) children.push_back(std::move(c));
        return *this;
    }

    // Size
    UI_BUILDER(w, (float v), (v)) { style.width = ui::px(v); return *this; }
    UI_BUILDER(w, (Length v), (v)) { style.width = v; return *this; }
    UI_BUILDER(h, (float v), (v)) { style.height = ui::px(v); return *this; }
    UI_BUILDER(h, (Length v), (v)) { style.height = v; return *this; }
    UI_BUILDER(w_full, (), ()) { style.width = ui::percent(100); return *this; }
    UI_BUILDER(h_full, (), ()) { style.height = ui::percent(100); return *this; }
    UI_BUILDER(size_full, (), ()) { style.width = style.height = ui::percent(100); return *this; }
    UI_BUILDER(wh, (float wv, float hv), (wv, hv)) { style.width = ui::px(wv); style.height = ui::px(hv); return *this; }
    UI_BUILDER(min_w, (float v), (v)) { style.min_width = ui::px(v); return *this; }
    UI_BUILDER(min_h, (float v), (v)) { style.min_height = ui::px(v); return *this; }
    UI_BUILDER(max_w, (float v), (v)) { style.max_width = ui::px(v); return *this; }
    UI_BUILDER(max_h, (float v), (v)) { style.max_height = ui::px(v); return *this; }
    UI_BUILDER(max_w, (Length v), (v)) { style.max_width = v; return *this; }
    UI_BUILDER(max_h, (Length v), (v)) { style.max_height = v; return *this; }

    // Flex container
    UI_BUILDER(flex_row, (), ()) { style.direction = Direction::Row; return *this; }
    UI_BUILDER(flex_col, (), ()) { style.direction = Direction::Column; return *this; }
    UI_BUILDER(flex_wrap, (), ()) { style.wrap = true; return *this; }
    UI_BUILDER(gap, (float v), (v)) { style.gap_x = style.gap_y = v; return *this; }
    UI_BUILDER(gap_x, (float v), (v)) { style.gap_x = v; return *this; }
    UI_BUILDER(gap_y, (float v), (v)) { style.gap_y = v; return *this; }
    UI_BUILDER(items_start, (), ()) { style.align_items = Align::Start; return *this; }
    UI_BUILDER(items_center, (), ()) { style.align_items = Align::Center; return *this; }
    UI_BUILDER(items_end, (), ()) { style.align_items = Align::End; return *this; }
    UI_BUILDER(items_stretch, (), ()) { style.align_items = Align::Stretch; return *this; }
    UI_BUILDER(justify_start, (), ()) { style.justify = Justify::Start; return *this; }
    UI_BUILDER(justify_center, (), ()) { style.justify = Justify::Center; return *this; }
    UI_BUILDER(justify_end, (), ()) { style.justify = Justify::End; return *this; }
    UI_BUILDER(justify_between, (), ()) { style.justify = Justify::SpaceBetween; return *this; }
    UI_BUILDER(justify_around, (), ()) { style.justify = Justify::SpaceAround; return *this; }

    // Flex item
    UI_BUILDER(grow, (float v = 1), (v)) { style.flex_grow = v; return *this; }
    UI_BUILDER(shrink, (float v = 1), (v)) { style.flex_shrink = v; return *this; }
    UI_BUILDER(shrink_0, (), ()) { style.flex_shrink = 0; return *this; }
    UI_BUILDER(basis, (float v), (v)) { style.flex_basis = ui::px(v); return *this; }
    UI_BUILDER(basis, (Length v), (v)) { style.flex_basis = v; return *this; }
    // grow 1, shrink 1, base 0: share the free space equally
    UI_BUILDER(flex_1, (), ()) { style.flex_grow = 1; style.flex_shrink = 1; style.flex_basis = ui::px(0); style.min_width = style.min_height = ui::px(0); return *this; }
    UI_BUILDER(flex_none, (), ()) { style.flex_grow = 0; style.flex_shrink = 0; return *this; }
    UI_BUILDER(self_start, (), ()) { style.align_self = Align::Start; return *this; }
    UI_BUILDER(self_center, (), ()) { style.align_self = Align::Center; return *this; }
    UI_BUILDER(self_end, (), ()) { style.align_self = Align::End; return *this; }
    UI_BUILDER(self_stretch, (), ()) { style.align_self = Align::Stretch; return *this; }

    // Padding and margin
    UI_BUILDER(p, (float v), (v)) { style.padding = {v, v, v, v}; return *this; }
    UI_BUILDER(px, (float v), (v)) { style.padding.left = style.padding.right = v; return *this; }
    UI_BUILDER(py, (float v), (v)) { style.padding.top = style.padding.bottom = v; return *this; }
    UI_BUILDER(pt, (float v), (v)) { style.padding.top = v; return *this; }
    UI_BUILDER(pr, (float v), (v)) { style.padding.right = v; return *this; }
    UI_BUILDER(pb, (float v), (v)) { style.padding.bottom = v; return *this; }
    UI_BUILDER(pl, (float v), (v)) { style.padding.left = v; return *this; }
    UI_BUILDER(m, (float v), (v)) { style.margin = {v, v, v, v}; return *this; }
    UI_BUILDER(mx, (float v), (v)) { style.margin.left = style.margin.right = v; return *this; }
    UI_BUILDER(my, (float v), (v)) { style.margin.top = style.margin.bottom = v; return *this; }
    UI_BUILDER(mt, (float v), (v)) { style.margin.top = v; return *this; }
    UI_BUILDER(mr, (float v), (v)) { style.margin.right = v; return *this; }
    UI_BUILDER(mb, (float v), (v)) { style.margin.bottom = v; return *this; }
    UI_BUILDER(ml, (float v), (v)) { style.margin.left = v; return *this; }

    // Position
    UI_BUILDER(absolute, (), ()) { style.position = Position::Absolute; return *this; }
    UI_BUILDER(relative, (), ()) { style.position = Position::Relative; return *this; }
    UI_BUILDER(top, (float v), (v)) { style.top = ui::px(v); return *this; }
    UI_BUILDER(right, (float v), (v)) { style.right = ui::px(v); return *this; }
    UI_BUILDER(bottom, (float v), (v)) { style.bottom = ui::px(v); return *this; }
    UI_BUILDER(left, (float v), (v)) { style.left = ui::px(v); return *this; }
    UI_BUILDER(top, (Length v), (v)) { style.top = v; return *this; }
    UI_BUILDER(left, (Length v), (v)) { style.left = v; return *this; }
    UI_BUILDER(inset, (float v), (v)) { style.top = style.right = style.bottom = style.left = ui::px(v); return *this; }

    // Paint
    UI_BUILDER(bg, (Color c), (c)) { style.background = c; return *this; }
    UI_BUILDER(bg_gradient, (LinearGradient g), (std::move(g))) { style.gradient = std::move(g); return *this; }
    UI_BUILDER(shadow, (BoxShadow s), (s)) { style.shadows.push_back(s); return *this; }
    UI_BUILDER(border, (float width, Color c), (width, c)) { style.border_widths = {width, width, width, width}; style.border_color = c; return *this; }
    UI_BUILDER(border_t, (float v), (v)) { style.border_widths.top = v; return *this; }
    UI_BUILDER(border_r, (float v), (v)) { style.border_widths.right = v; return *this; }
    UI_BUILDER(border_b, (float v), (v)) { style.border_widths.bottom = v; return *this; }
    UI_BUILDER(border_l, (float v), (v)) { style.border_widths.left = v; return *this; }
    UI_BUILDER(border_color, (Color c), (c)) { style.border_color = c; return *this; }
    UI_BUILDER(rounded, (float r), (r)) { style.corner_radius = r; return *this; }
    UI_BUILDER(rounded_full, (), ()) { style.corner_radius = 1e6f; return *this; }
    UI_BUILDER(opacity, (float v), (v)) { style.opacity = v; return *this; }
    UI_BUILDER(overflow_hidden, (), ()) { style.clip_x = style.clip_y = true; return *this; }
    UI_BUILDER(overflow_x_hidden, (), ()) { style.clip_x = true; return *this; }
    UI_BUILDER(overflow_y_hidden, (), ()) { style.clip_y = true; return *this; }
    UI_BUILDER(cursor, (Cursor c), (c)) { style.cursor = c; style.has_cursor = true; return *this; }

    // Text (inherited by descendants)
    UI_BUILDER(size, (float v), (v)) { style.text.size = v; return *this; }
    UI_BUILDER(weight, (int v), (v)) { style.text.weight = v; return *this; }
    UI_BUILDER(font_family, (std::string f), (std::move(f))) { style.text.family = std::move(f); return *this; }
    UI_BUILDER(line_height, (float v), (v)) { style.text.line_height = v; return *this; }
    UI_BUILDER(color, (Color c), (c)) { style.text.color = c; return *this; }
    UI_BUILDER(italic, (), ()) { style.text.italic = true; return *this; }
    UI_BUILDER(truncate, (), ()) { style.text.overflow = TextOverflow::Truncate; return *this; }
    UI_BUILDER(no_wrap, (), ()) { style.text.overflow = TextOverflow::NoWrap; return *this; }
    UI_BUILDER(wrap_text, (), ()) { style.text.overflow = TextOverflow::Wrap; return *this; }
    UI_BUILDER(text_center, (), ()) { style.text.align = TextAlign::Center; return *this; }
    UI_BUILDER(text_right, (), ()) { style.text.align = TextAlign::Right; return *this; }

    // Pointer styles
    UI_BUILDER(hover, (StyleRefinement f), (std::move(f))) { interact().hover = std::move(f); return *this; }
    UI_BUILDER(pressed, (StyleRefinement f), (std::move(f))) { interact().pressed = std::move(f); return *this; }
    UI_BUILDER(group, (std::string name), (std::move(name))) { interact().group = std::move(name); return *this; }
    UI_BUILDER(group_hover, (std::string name, StyleRefinement f), (std::move(name), std::move(f))) {
        interact().group_hover.emplace_back(std::move(name), std::move(f));
        return *this;
    }

    // Listeners
    UI_BUILDER(on_click, (MouseHandler h), (std::move(h))) { interact().on_click = std::move(h); return *this; }
    UI_BUILDER(on_mouse_down, (MouseButton b, MouseHandler h), (b, std::move(h))) { interact().on_mouse_down.emplace_back(b, std::move(h)); return *this; }
    UI_BUILDER(on_mouse_up, (MouseButton b, MouseHandler h), (b, std::move(h))) { interact().on_mouse_up.emplace_back(b, std::move(h)); return *this; }
    UI_BUILDER(on_mouse_up_out, (MouseButton b, MouseHandler h), (b, std::move(h))) { interact().on_mouse_up_out.emplace_back(b, std::move(h)); return *this; }
    UI_BUILDER(on_mouse_down_out, (MouseHandler h), (std::move(h))) { interact().on_mouse_down_out.push_back(std::move(h)); return *this; }
    UI_BUILDER(block_pointer, (), ()) { interact().block_pointer = true; return *this; }
    UI_BUILDER(on_mouse_move, (MouseHandler h), (std::move(h))) { interact().on_mouse_move = std::move(h); return *this; }
    UI_BUILDER(on_scroll, (ScrollHandler h), (std::move(h))) { interact().on_scroll = std::move(h); return *this; }
    UI_BUILDER(on_key_down, (KeyHandler h), (std::move(h))) { interact().on_key_down = std::move(h); return *this; }
    UI_BUILDER(on_action, (std::string name, ActionHandler h), (std::move(name), std::move(h))) {
        interact().actions.emplace_back(std::move(name), std::move(h));
        return *this;
    }
    UI_BUILDER(key_context, (std::string name), (std::move(name))) { interact().key_context = std::move(name); return *this; }
    UI_BUILDER(track_focus, (FocusHandle f), (std::move(f))) { interact().focus = std::move(f); return *this; }
    UI_BUILDER(tooltip, (std::string t), (std::move(t))) { interact().tooltip = std::move(t); return *this; }
    UI_BUILDER(window_control, (WindowControl c), (c)) { interact().window_control = c; return *this; }
    // Children scroll vertically inside this (clipped) box; the wheel moves it.
    UI_BUILDER(scroll_y, (ScrollHandle h), (std::move(h))) { interact().scroll = std::move(h); style.clip_x = style.clip_y = true; return *this; }

    // Drags (see above); `preview` runs once, when the drag starts.
    template <typename T>
    Element& on_drag(T value, std::function<AnyView(const T&, Window&, App&)> preview) & {
        auto v = std::make_shared<const T>(std::move(value));
        auto source = std::make_shared<DragSource>();
        source->value = v;
        source->type = typeid(T);
        source->preview = [v, preview = std::move(preview)](Window& w, App& a) { return preview(*v, w, a); };
        interact().drag = std::move(source);
        return *this;
    }
    template <typename T>
    Element&& on_drag(T value, std::function<AnyView(const T&, Window&, App&)> preview) && {
        return std::move(on_drag(std::move(value), std::move(preview)));
    }
    template <typename T>
    Element& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> handler) & {
        interact().on_drag_move.emplace_back(typeid(T), [handler = std::move(handler)](const MouseEvent& e, Rect bounds, const void* value, Window& w, App& a) {
            handler(DragMoveEvent<T>{e, bounds, *static_cast<const T*>(value)}, w, a);
        });
        return *this;
    }
    template <typename T>
    Element&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> handler) && {
        return std::move(on_drag_move<T>(std::move(handler)));
    }

    // Deferred and floating layers
    UI_BUILDER(priority, (int p), (p)) { data().layer_priority = p; return *this; }
    UI_BUILDER(at, (Point p), (p)) { data().floating_at = p; return *this; }
    UI_BUILDER(anchor, (Corner of_parent, Corner of_layer = Corner::TopLeft), (of_parent, of_layer)) {
        data().anchor_corner = of_parent;
        data().layer_corner = of_layer;
        return *this;
    }
    UI_BUILDER(offset, (Point by), (by)) { data().floating_offset = by; return *this; }

    // Pictures
    UI_BUILDER(fit, (ObjectFit f), (f)) { data().fit = f; return *this; }
    // Cached pictures: ask the cache for the picture decoded to cover this size (picture.h).
    UI_BUILDER(decode_size, (float w, float h), (w, h)) { data().decode_size = Size{w, h}; return *this; }
    UI_BUILDER(fallback, (Element e), (std::move(e))) { data().fallback = std::make_shared<Element>(std::move(e)); return *this; }

    // Animation
    UI_BUILDER(animate, (Animation a, std::function<void(Element&, float)> restyle), (std::move(a), std::move(restyle))) {
        data().animation = std::move(a);
        data().restyle = std::move(restyle);
        return *this;
    }
    bool animated() const { return payload && payload->restyle != nullptr; }
};

// clang-format on
#undef UI_BUILDER

inline Element div() { return Element{}; }
Element text(std::string content);
Element picture(Picture pic);
Element picture(std::shared_ptr<PictureCache> cache, std::string source);
Element canvas(CanvasPaint paint);
Element view(AnyView v);
Element list(std::string id, ScrollHandle scroll, std::size_t row_count, float row_height, RowRenderer rows);
Element deferred(Element child);
Element floating(Element child);

// An App global the motion code sets: while `enabled` returns false,
// animated elements are drawn at rest. Unset = animations on.
struct AnimationsSwitch {
    std::function<bool()> enabled;
};

}  // namespace ui

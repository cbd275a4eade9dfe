/*
 * Builds the drawing editor's element tree on each render: a title bar, a body holding the
 * toolbar, canvas frame and footer, and an invisible listener layer over everything. Footer clicks
 * go through on_view, which holds only a weak handle to the view and runs the action inside an
 * update of it. The canvas paint stores its laid-out bounds in the view's shared cell and
 * schedules a notify only when they changed. The listener layer's paint registers the press, move
 * and release listeners with the window on every frame, and those listeners act only in the bubble
 * phase.
 */
#include "annotate/editor_window.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "annotate/drawing.h"
#include "annotate/open_drawings.h"
#include "framework/paint.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace annotate {

namespace {

using ui::rgb;
using ui::rgba;

// Predicate for std::any_of in drawing_hint: true for shapes drawn with the Cover tool.
bool is_cover(const Shape& shape) { return shape.kind == DrawingTool::Cover; }

// A click handler that runs `act` in an update of the view while it lives.
ui::MouseHandler on_view(const ui::WeakEntity<Drawing>& weak,
                         std::function<void(Drawing&, ui::Window&, ui::App&)> act) {
    // The handler captures only the weak handle, so it does not keep the view alive. When upgrade
    // fails because the view is gone, the click does nothing. The window and app are passed by
    // reference into the update's callback, which runs before this handler returns.
    return [weak, act = std::move(act)](const ui::MouseEvent&, ui::Window& window, ui::App& app) {
        if (auto view = weak.upgrade())
            app.update(*view, [&](Drawing& d, ui::App& app) { act(d, window, app); });
    };
}

}  // namespace

// Checks run in priority order, so finishing beats an armed discard, which beats the two
// informational hints; for example, finishing and discard_armed both true gives HINT_FINISHING.
std::string drawing_hint(const Drawing& d) {
    if (d.finishing) return HINT_FINISHING;
    if (d.discard_armed) return HINT_DISCARD;
    // A cover counts whether it is committed or still being dragged, so the hint changes as soon
    // as a cover drag begins.
    bool covered = std::any_of(d.shapes.begin(), d.shapes.end(), is_cover) ||
                   (d.in_progress && is_cover(*d.in_progress));
    return covered ? HINT_COVERED : HINT_KEPT;
}

// The pill geometry is shared; primary and secondary pills differ only in fill, border, text
// colour and hover style. The pressed style is applied last, on top of the hover style.
ui::Element footer_button(const std::string& id, const std::string& label, bool primary) {
    const theme::Theme& t = theme::current();
    ui::Element e = ui::div()
                        .id(id)
                        .rounded_full()
                        .py(7)
                        .px(16)
                        .size(12.5f)
                        .line_height(17)
                        .no_wrap()
                        .cursor(ui::Cursor::Pointer)
                        .shrink_0()
                        .child(ui::text(label));
    if (primary) {
        e = kit::primary_hover_style(std::move(e).bg(rgb(t.primary)).color(rgb(t.on_primary)));
    } else {
        e = kit::control_hover_style(
            std::move(e).bg(rgba(t.control)).border(1, rgba(t.control_border)).color(rgb(t.text)));
    }
    return kit::pressed_style(std::move(e));
}

// Called from the canvas paint with the bounds the canvas was laid out at. std::exchange stores
// the new bounds unconditionally and returns the old ones. A notify is requested only when one of
// the four fields differs, so a steady layout does not keep asking for extra frames, while a
// resize makes the view render once more with the new bounds.
void store_canvas_bounds(const RectCell& cell, ui::EntityId view, ui::Rect bounds, ui::Window& window) {
    const ui::Rect old = std::exchange(*cell, bounds);
    if (old.x == bounds.x && old.y == bounds.y && old.width == bounds.width && old.height == bounds.height)
        return;
    // The notify is deferred with on_next_frame because this code runs inside a paint callback.
    window.on_next_frame([view](ui::Window&, ui::App& app) { app.notify(view); });
}

// Runs on every paint of the listener layer, so the listeners are registered anew each frame. Each
// table entry maps an event kind to a Drawing member function; the pointer-to-member is captured
// by value and invoked inside an update of the view.
void register_drawing_mouse_listeners(const ui::Entity<Drawing>& view, ui::Window& window) {
    using Operation = void (Drawing::*)(const ui::MouseEvent&, ui::Window&, ui::App&);
    const std::pair<ui::MouseEventKind, Operation> listeners[] = {
        {ui::MouseEventKind::Down, &Drawing::mouse_down},
        {ui::MouseEventKind::Move, &Drawing::mouse_move},
        {ui::MouseEventKind::Up, &Drawing::mouse_up},
    };
    for (const auto& [kind, operation] : listeners) {
        window.on_mouse_event(kind, [view, operation](const ui::MouseEvent& event, ui::DispatchPhase phase,
                                                      ui::Window& window, ui::App& app) {
            // Only the bubble phase is handled, so each event reaches the view once rather than
            // once per dispatch phase.
            if (phase != ui::DispatchPhase::Bubble) return;
            app.update(view, [&](Drawing& d, ui::App& app) { (d.*operation)(event, window, app); });
        });
    }
}

// The scene, the bounds cell and the entity id are captured when the element is built, so the
// paint callback can record bounds and draw without reaching back into the view.
ui::Element drawing_canvas(Drawing& drawing) {
    return ui::canvas([scene = drawing.canvas_scene(), cell = drawing.canvas_bounds,
                       view = drawing.entity_id()](ui::Painter& painter, const ui::PaintContext& cx) {
               store_canvas_bounds(cell, view, cx.bounds, cx.window);
               paint_drawing_canvas(scene, painter, cx);
           })
        .size_full();
}

// Paints nothing: its paint callback serves only to register the mouse listeners with the window
// on each frame.
ui::Element drawing_listener_layer(Drawing& drawing) {
    return ui::canvas(
               [view = *ui::Entity<Drawing>::from_view(&drawing)](ui::Painter&, const ui::PaintContext& cx) {
                   register_drawing_mouse_listeners(view, cx.window);
               })
        .absolute()
        .size_full();
}

// The hint text is read from the view's current state each time, and the one weak handle taken
// here is shared by the three footer handlers.
ui::Element Drawing::render(ui::Window& window, ui::App& ui_app) {
    const theme::Theme& t = theme::current();
    ui::WeakEntity<Drawing> weak = ui::Entity<Drawing>::from_view(this)->downgrade();

    // The canvas sits in an absolutely positioned, full-size child, so it fills the frame's box.
    // overflow_hidden clips its painting to the rounded frame.
    ui::Element canvas_frame =
        ui::div()
            .id("canvas")
            .flex_1()
            .m(14)
            .relative()
            .overflow_hidden()
            .rounded(10)
            .bg(rgb(t.well))
            .cursor(ui::Cursor::Crosshair)
            .child(ui::div().absolute().top(0).left(0).size_full().child(drawing_canvas(*this)));

    // The hint div takes the spare width with flex_1. Upload and Save both call finish and differ
    // only in the upload flag; Cancel calls cancel.
    ui::Element footer =
        ui::div()
            .id("footer")
            .flex_row()
            .shrink_0()
            .items_center()
            .gap(10)
            .pl(14)
            .pr(14)
            .pb(12)
            .child(ui::div().id("hint").flex_1().child(kit::muted(drawing_hint(*this))))
            .child(
                footer_button("cancel", "Cancel", false)
                    .on_click(on_view(weak, [](Drawing& d, ui::Window& w, ui::App& a) { d.cancel(w, a); })))
            .child(footer_button("upload", "Upload", false)
                       .on_click(on_view(
                           weak, [](Drawing& d, ui::Window& w, ui::App& a) { d.finish(true, w, a); })))
            .child(footer_button("save", "Save", true)
                       .on_click(on_view(
                           weak, [](Drawing& d, ui::Window& w, ui::App& a) { d.finish(false, w, a); })));

    // Focus tracking and the key handler sit on the body, so key_down receives key presses while
    // the body or its children hold focus.
    ui::Element body = ui::div()
                           .id("body")
                           .flex_col()
                           .flex_1()
                           .track_focus(focus)
                           .on_key_down(ui::view_listener(this, &Drawing::key_down))
                           .child(render_toolbar(ui_app))
                           .child(std::move(canvas_frame))
                           .child(std::move(footer));

    // The listener layer is the last child, so it is painted after everything else in the window.
    return ui::div()
        .id("drawing")
        .flex_col()
        .size_full()
        .bg(rgb(t.background))
        .color(rgb(t.text))
        .size(14)
        .child(kit::title_bar(
            DRAWING_WINDOW_TITLE, window.scale_factor(), ui::div(),
            {kit::WindowButton::Minimize, kit::WindowButton::Maximize, kit::WindowButton::Close}))
        .child(std::move(body))
        .child(drawing_listener_layer(*this));
}

}  // namespace annotate

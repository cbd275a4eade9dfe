// The editor's toolbar and its colour picker panel.
#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "annotate/drawing.h"
#include "annotate/editor_window.h"
#include "annotate/fonts.h"
#include "framework/paint.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace annotate {

namespace {

using ui::rgb;
using ui::rgba;

// The picker's square and strip are this wide; the pointer handlers rely on
// the panel's 1 px border and 10 px padding and gap around them.
constexpr float SQUARE = 176;
// With the 10 px gap, the strip spans 10 to 24 px below the square. Its marker (top -3, height 20)
// spans 7 to 27 px, which sits inside the 6 to 28 px band that the pointer handlers treat as the
// strip.
constexpr float STRIP_HEIGHT = 14;

// A click handler that runs `act` in an update of the view while it lives.
template <typename Act>
ui::MouseHandler on_view(const ui::WeakEntity<Drawing>& weak, Act act) {
    // The handler holds only a weak handle. Once the Drawing is gone, upgrade fails and the click
    // does nothing.
    return [weak, act = std::move(act)](const ui::MouseEvent&, ui::Window&, ui::App& app) {
        if (auto view = weak.upgrade()) app.update(*view, [&](Drawing& d, ui::App& app) { act(d, app); });
    };
}

// One chip per entry of drawing_tools. The tool's name serves as both id and label, and the chip
// shows selected when it is the current tool.
ui::Element tool_chips(const Drawing& d, const ui::WeakEntity<Drawing>& weak) {
    ui::Element row = ui::div().id("tools").flex_row().items_center().gap(4);
    for (DrawingTool tool : drawing_tools) {
        std::string name(tool_name(tool));
        row.child(kit::chip(name, name, d.tool == tool,
                            on_view(weak, [tool](Drawing& d, ui::App& a) { d.set_tool(tool, a); })));
    }
    return row;
}

ui::Element text_options(const Drawing& d, const ui::WeakEntity<Drawing>& weak) {
    ui::Element row = ui::div().id("text-options").flex_row().items_center().gap(4);
    // For tools other than Text the row is returned empty rather than left out.
    if (d.tool != DrawingTool::Text) return row;
    for (const FontChoice& choice : font_choices(0, 3)) {
        std::string label(choice.label);
        row.child(kit::chip(
            label, label, d.font == choice.index,
            on_view(weak, [index = choice.index](Drawing& d, ui::App& a) { d.set_font(index, a); })));
    }
    for (const TextSizeChoice& size : text_sizes) {
        std::string label(size.label);
        // A tolerance is used because text_size can come from a division in mouse_down (size over
        // stroke width), which need not equal a factor exactly.
        row.child(kit::chip(
            label, label, std::fabs(d.text_size - size.factor) < 0.02f,
            on_view(weak, [factor = size.factor](Drawing& d, ui::App& a) { d.set_text_size(factor, a); })));
    }
    return row;
}

// The 1 px border is drawn open or closed, with only its colour changing, so opening the picker
// does not shift the layout. The press event itself is handed to toggle_picker.
ui::Element colour_button(const Drawing& d, const ui::WeakEntity<Drawing>& weak) {
    const theme::Theme& t = theme::current();
    const bool open = d.picker.has_value();
    ui::Element button = ui::div()
                             .id("colour")
                             .flex_row()
                             .items_center()
                             .gap(7)
                             .py(4)
                             .px(6)
                             .rounded_full()
                             .border(1, open ? rgba(t.raised_border) : rgba(0x00000000))
                             .cursor(ui::Cursor::Pointer)
                             .on_mouse_down(ui::MouseButton::Left,
                                            [weak](const ui::MouseEvent& press, ui::Window&, ui::App& app) {
                                                if (auto view = weak.upgrade())
                                                    app.update(*view, [&](Drawing& d, ui::App& app) {
                                                        d.toggle_picker(press, app);
                                                    });
                                            })
                             .child(ui::div()
                                        .id("colour-swatch")
                                        .wh(20, 20)
                                        .rounded_full()
                                        .bg(rgb(d.colour))
                                        .border(1, rgba(t.control_border)))
                             .child(ui::div()
                                        .id("colour-label")
                                        .size(12)
                                        .color(rgb(t.text_muted))
                                        .child(ui::text(colour_label(d.colour))));
    // The raised background is shown only while the picker is open.
    if (open) button.bg(rgb(t.raised));
    return kit::pressed_style(kit::subtle_hover_style(std::move(button)));
}

// The pure hue fills the square, with a horizontal and a vertical gradient laid over it, so
// saturation runs across and value runs down, as square_place reads them. Each ring is offset by
// half its size to centre it. Example: saturation 0.5 and value 0.75 centre it at (88, 44).
ui::Element picker_square(const ColourPicker& picker) {
    return ui::div()
        .id("picker-square-box")
        .relative()
        .wh(SQUARE, SQUARE)
        .child(ui::div()
                   .id("picker-square")
                   .relative()
                   .wh(SQUARE, SQUARE)
                   .rounded(6)
                   .overflow_hidden()
                   .bg(rgb(hsv_to_colour(picker.hue, 1, 1)))
                   .child(bounds_probe(picker.square_bounds))
                   .child(ui::div().absolute().top(0).left(0).size_full().bg_gradient(
                       ui::linear_gradient(90, rgba(0xFFFFFFFF), rgba(0xFFFFFF00))))
                   .child(ui::div().absolute().top(0).left(0).size_full().bg_gradient(
                       ui::linear_gradient(180, rgba(0x00000000), rgba(0x000000FF)))))
        .child(ui::div()
                   .id("picker-ring-outer")
                   .absolute()
                   .left(picker.saturation * SQUARE - 8)
                   .top((1 - picker.value) * SQUARE - 8)
                   .wh(16, 16)
                   .rounded_full()
                   .border(1, rgba(0x00000077)))
        .child(ui::div()
                   .id("picker-ring-inner")
                   .absolute()
                   .left(picker.saturation * SQUARE - 7)
                   .top((1 - picker.value) * SQUARE - 7)
                   .wh(14, 14)
                   .rounded_full()
                   .border(2, rgba(0xFFFFFFFF)));
}

// The marker's left edge is hue times SQUARE minus 2, which centres the 4 px marker on the hue.
ui::Element hue_strip(const ColourPicker& picker) {
    ui::Element strip = ui::div()
                            .id("picker-strip")
                            .absolute()
                            .top(0)
                            .left(0)
                            .size_full()
                            .flex_row()
                            .rounded(4)
                            .overflow_hidden();
    // Six segments, each a gradient from hue i/6 to (i+1)/6, so hue runs 0 to 1 across the strip
    // as on_strip reads it.
    for (int i = 0; i < 6; ++i) {
        strip.child(ui::div().flex_1().h_full().bg_gradient(ui::linear_gradient(
            90, rgb(hsv_to_colour(float(i) / 6, 1, 1)), rgb(hsv_to_colour(float(i + 1) / 6, 1, 1)))));
    }
    return ui::div()
        .id("picker-hue-box")
        .relative()
        .wh(SQUARE, STRIP_HEIGHT)
        .child(std::move(strip))
        .child(ui::div()
                   .id("picker-hue-marker")
                   .absolute()
                   .left(picker.hue * SQUARE - 2)
                   .top(-3)
                   .wh(4, 20)
                   .rounded(2)
                   .bg(rgba(0xFFFFFFFF))
                   .border(1, rgba(0x00000055)));
}

// A swatch shows selected only when the drawing colour equals it exactly. mouse_down leaves swatch
// presses alone, so this on_click does the work.
ui::Element swatches(const Drawing& d, const ui::WeakEntity<Drawing>& weak) {
    const theme::Theme& t = theme::current();
    ui::Element row = ui::div().id("picker-swatches").flex_row().items_center().gap(7);
    for (const PaletteColour& swatch : palette) {
        ui::Element e = ui::div()
                            .id(std::string(swatch.name))
                            .wh(20, 20)
                            .rounded_full()
                            .bg(rgb(swatch.colour))
                            .border(2, d.colour == swatch.colour ? rgb(t.text) : rgba(t.raised_border))
                            .cursor(ui::Cursor::Pointer)
                            .on_click(on_view(weak, [colour = swatch.colour](Drawing& d, ui::App& a) {
                                d.set_colour(colour, a);
                            }));
        row.child(kit::pressed_style(std::move(e)));
    }
    return row;
}

// The 10 px padding, 10 px gap and 1 px border are the figures the pointer handlers rely on.
// panel_bounds gets the painted panel rectangle, which mouse_down tests to decide whether a press
// closes the picker.
ui::Element picker_panel(const Drawing& d, const ColourPicker& picker, const ui::WeakEntity<Drawing>& weak) {
    const theme::Theme& t = theme::current();
    ui::Element panel = ui::div()
                            .id("picker-panel")
                            .relative()
                            .flex_col()
                            .p(10)
                            .gap(10)
                            .rounded(12)
                            .bg(rgb(t.popup))
                            .border(1, rgba(t.popup_border))
                            .shadow({0, 10, 15, -3, rgba(0x0000001A)})
                            .shadow({0, 4, 6, -4, rgba(0x0000001A)})
                            .child(bounds_probe(picker.panel_bounds))
                            .child(picker_square(picker))
                            .child(hue_strip(picker))
                            .child(swatches(d, weak));
    // The panel floats, anchored at its BottomLeft corner and offset 6 px, with priority 1.
    return ui::floating(kit::appear("picker-panel", std::move(panel)))
        .anchor(ui::Corner::BottomLeft)
        .offset({0, 6})
        .priority(1);
}

ui::Element edit_group(const Drawing& d, const ui::WeakEntity<Drawing>& weak) {
    ui::Element group = ui::div().id("edit").flex_row().items_center().gap(8);
    // Undo and Clear are shown only when there are shapes or a text is being edited.
    if (d.shapes.empty() && !d.edited_text) return group;
    return std::move(group)
        .child(kit::button("undo", "Undo", on_view(weak, [](Drawing& d, ui::App& a) { d.undo(a); })))
        .child(kit::button("clear", "Clear", on_view(weak, [](Drawing& d, ui::App& a) { d.clear(a); })));
}

}  // namespace

// Only the low 24 bits are shown, as six uppercase hex digits after "#". Example: 0x12FF8040 gives
// "#FF8040".
std::string colour_label(std::uint32_t colour) { return fmt::format("#{:06X}", colour & 0xFFFFFF); }

// A full-size overlay whose canvas writes its painted bounds into the cell on every paint. The
// cell therefore holds the last painted rectangle, and only after a first paint.
ui::Element bounds_probe(RectCell cell) {
    return ui::div().absolute().top(0).left(0).size_full().child(
        ui::canvas([cell = std::move(cell)](ui::Painter&, const ui::PaintContext& cx) {
            *cell = cx.bounds;
        }).size_full());
}

// The picker panel is a child of colour-group, so it floats next to the colour button. Every
// handler gets the same weak handle to this view.
ui::Element Drawing::render_toolbar(ui::App&) {
    ui::WeakEntity<Drawing> weak = ui::Entity<Drawing>::from_view(this)->downgrade();
    ui::Element colour_group = ui::div().id("colour-group").child(colour_button(*this, weak));
    if (picker) colour_group.child(picker_panel(*this, *picker, weak));
    return ui::div()
        .id("toolbar")
        .flex_row()
        .flex_wrap()
        .shrink_0()
        .items_center()
        .gap(12)
        .py(9)
        .px(14)
        .child(tool_chips(*this, weak))
        .child(text_options(*this, weak))
        .child(std::move(colour_group))
        .child(ui::div().id("toolbar-spacer").flex_1())
        .child(edit_group(*this, weak));
}

}  // namespace annotate

/*
 * Builds the shared pieces of the program's pages as ui::Element chains: text styles, titles,
 * panels, buttons, chips and on/off switches. Each builder reads the theme through t() at call
 * time, so elements built after a theme change take its colours. Controls wrap a pill or div in
 * the hover and pressed helpers, and switch_row animates the switch with ease_in_out_quad when
 * recently_toggled reports a change and animations are on.
 */
#include "ui/kit.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>

#include "framework/geometry.h"
#include "ui/easing.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace kit {

using namespace std::chrono_literals;
using ui::rgb;
using ui::rgba;

namespace {

// Reads the current theme afresh on each call instead of caching it.
const theme::Theme& t() { return theme::current(); }

// A div holding one text; the style sits on the div so the text inherits it.
ui::Element text_box(const std::string& text) { return ui::div().child(ui::text(text)); }

// The clickable rounded shape and label size that buttons and chips share.
ui::Element pill(const std::string& id) {
    return ui::div()
        .id(id)
        .cursor(ui::Cursor::Pointer)
        .py(5)
        .px(12)
        .rounded(999)
        .size(12.5f)
        .line_height(17)
        .no_wrap();
}

// The colour is captured by value, so the hover lambda stays valid after this call returns.
ui::Element hover_background(ui::Element e, ui::Color bg) {
    return std::move(e).hover([bg](ui::Style& s) { s.background = bg; });
}

ui::Element hover_colors(ui::Element e, ui::Color bg, ui::Color fg) {
    return std::move(e).hover([bg, fg](ui::Style& s) {
        s.background = bg;
        s.text.color = fg;
    });
}

}  // namespace

// ---- Texts and containers

ui::Element span(const std::string& text, std::uint32_t colour) {
    return text_box(text).size(22).line_height(28).weight(600).color(rgb(colour));
}

// flex_wrap lets the second span move to a line of its own when the row is too narrow for both.
ui::Element page_title(const std::string& first, const std::string& second) {
    // Rows align items on their baseline; both spans share one size and line,
    // so aligning their boxes at the start puts the texts on one baseline.
    return ui::div()
        .flex_row()
        .flex_wrap()
        .items_start()
        .gap_x(7)
        .child(span(first, t().heading))
        .child(span(second, t().heading_accent));
}

// Uppercases, then puts a hair space (U+200A) between every two code points; working on UCS-4
// keeps a character outside the Basic Multilingual Plane from being split into surrogate halves.
// "ab" becomes "A", hair space, "B"; an empty text stays empty.
std::string spaced_upper(const std::string& text) {
    QString upper = QString::fromStdString(text).toUpper();
    QList<uint> scalars = upper.toUcs4();
    QString out;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        if (i > 0) out.append(QChar(0x200A));
        char32_t c = scalars[i];
        out.append(QString::fromUcs4(&c, 1));
    }
    return out.toStdString();
}

ui::Element section_title(const std::string& text) {
    return text_box(spaced_upper(text))
        .size(10.5f)
        .line_height(13)
        .weight(600)
        .no_wrap()
        .color(rgb(t().text_muted));
}

// Unlike muted, a hint wraps across lines and uses a 17-pixel line instead of 16.
ui::Element hint(const std::string& text) {
    return text_box(text).size(12).line_height(17).wrap_text().color(rgb(t().text_muted));
}

ui::Element muted(const std::string& text) {
    return text_box(text).size(12).line_height(16).no_wrap().color(rgb(t().text_muted));
}

ui::Element panel() {
    return ui::div()
        .flex_col()
        .gap(12)
        .p(16)
        .rounded(14)
        .bg(rgb(t().panel))
        .border(1, rgba(t().panel_border))
        .min_w(0);
}

ui::Element dot(std::uint32_t colour) { return ui::div().wh(7, 7).rounded(9999).bg(rgb(colour)).shrink_0(); }

// ---- Shared styles

ui::Element control_hover_style(ui::Element e) {
    return hover_background(std::move(e), rgba(t().control_border));
}

ui::Element chip_hover_style(ui::Element e) {
    return hover_colors(std::move(e), rgba(t().hover), rgb(t().text));
}

// Close buttons take the danger colours on hover; every other window button takes the ordinary
// hover background and text colour.
ui::Element window_button_hover_style(ui::Element e, bool close) {
    ui::Color bg = close ? rgb(t().danger) : rgba(t().hover);
    ui::Color fg = close ? rgb(t().on_danger) : rgb(t().text);
    return hover_colors(std::move(e), bg, fg);
}

ui::Element primary_hover_style(ui::Element e) {
    return hover_background(std::move(e), rgb(t().primary_hover));
}

ui::Element row_hover_style(ui::Element e) {
    return hover_colors(std::move(e), rgba(t().control_border), rgb(t().text));
}

ui::Element raised_hover_style(ui::Element e) { return hover_background(std::move(e), rgb(t().raised)); }

ui::Element subtle_hover_style(ui::Element e) { return hover_background(std::move(e), rgba(t().hover)); }

// Pressing only fades the element to pressed_opacity; its colours are left as they are.
ui::Element pressed_style(ui::Element e) {
    return std::move(e).pressed([](ui::Style& s) { s.opacity = pressed_opacity; });
}

ui::Element pressed_colour_style(ui::Element e, std::uint32_t background) {
    ui::Color c = rgb(mix_rgb(t().background, background, pressed_opacity));
    return std::move(e).pressed([c](ui::Style& s) { s.background = c; });
}

// Only the border reacts, and only while the pointer is over the element marked with group(group),
// which in switch_row is the whole row.
ui::Element switch_group_hover_style(ui::Element e, const std::string& group) {
    return std::move(e).group_hover(group, [c = rgb(t().text)](ui::Style& s) { s.border_color = c; });
}

// ---- Controls

ui::Element button(const std::string& id, const std::string& label, ui::MouseHandler on_click) {
    ui::Element e = pill(id)
                        .bg(rgba(t().control))
                        .border(1, rgba(t().control_border))
                        .color(rgb(t().text))
                        .child(ui::text(label))
                        .on_click(std::move(on_click));
    return pressed_style(control_hover_style(std::move(e)));
}

ui::Element chip(const std::string& id, const std::string& label, bool selected, ui::MouseHandler on_click) {
    // The unselected chip keeps a transparent border of the same width, so
    // selecting it never shifts its label.
    ui::Element e = pill(id)
                        .border(1, selected ? rgba(t().raised_border) : ui::Color{})
                        .color(rgb(selected ? t().text : t().text_muted))
                        .child(ui::text(label))
                        .on_click(std::move(on_click));
    // An unselected chip gets no background and stays transparent until hovered.
    if (selected) e.bg(rgb(t().raised));
    return pressed_style(chip_hover_style(std::move(e)));
}

// Per-channel linear blend of two 0xRRGGBB colours, rounded and clamped so a p outside 0 to 1
// never overflows a channel; blending 0x000000 to 0xFFFFFF at 0.5 gives 127.5, rounded to 128,
// that is 0x808080.
std::uint32_t mix_rgb(std::uint32_t from, std::uint32_t to, float p) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
        float v = std::clamp(std::round(a + (b - a) * p), 0.0f, 255.0f);
        out |= std::uint32_t(v) << shift;
    }
    return out;
}

// p runs from off (0) to on (1): the accent track fades in with alpha round(255 p) / 255, the knob
// slides from left 2 to left 18 inside the 36 x 20 track (p of 0.5 puts it at 10), and the knob
// and border colours blend along.
ui::Element toggle_switch(const std::string& group, float p) {
    const theme::Theme& th = t();
    ui::Color track = rgb(th.accent).with_alpha(std::clamp(std::round(255.0f * p), 0.0f, 255.0f) / 255.0f);
    ui::Element knob = ui::div()
                           .absolute()
                           .top(2)
                           .left(2 + 16 * p)
                           .wh(14, 14)
                           .rounded(9999)
                           .bg(rgb(mix_rgb(th.text_muted, th.background, p)));
    ui::Element e = ui::div()
                        .wh(36, 20)
                        .shrink_0()
                        .relative()
                        .rounded(999)
                        .bg(track)
                        .border(1, rgb(mix_rgb(th.text_faint, th.accent, p)))
                        .child(std::move(knob));
    return switch_group_hover_style(std::move(e), group);
}

ui::Element switch_row(ui::App& app, const std::string& id, const std::string& label, bool on,
                       ui::MouseHandler on_click) {
    // Only when recently_toggled reports a change and the global animation switch is on does the
    // switch animate; otherwise it is drawn at its end position.
    const bool toggled = recently_toggled(app, id, on);
    ui::Element sw;
    if (toggled && animations_on.load(std::memory_order_relaxed)) {
        // Each frame draws the switch afresh at the eased progress, so the
        // knob travels from the old position to the new one.
        ui::Animation animation{id, 130ms, false, ease_in_out_quad};
        // Keyed by the row's id; switching on runs the progress from 0 up to 1, switching off runs
        // 1 - eased from 1 down to 0.
        sw = ui::div().shrink_0().animate(std::move(animation), [id, on](ui::Element& e, float eased) {
            e.children.clear();
            e.children.push_back(toggle_switch(id, on ? eased : 1.0f - eased));
        });
        // At rest (animations skipped by the framework) it shows the new state.
        sw.children.push_back(toggle_switch(id, on ? 1.0f : 0.0f));
    } else {
        sw = toggle_switch(id, on ? 1.0f : 0.0f);
    }
    const theme::Theme& th = t();
    // id doubles as the group name, matching the group toggle_switch(id, ...) passes to
    // switch_group_hover_style; the label grows from a zero basis and wraps, leaving the On/Off
    // text and the switch at their own width.
    ui::Element e = ui::div()
                        .id(id)
                        .group(id)
                        .flex_row()
                        .items_center()
                        .gap(8)
                        .cursor(ui::Cursor::Pointer)
                        .child(ui::div()
                                   .grow()
                                   .shrink()
                                   .basis(0)
                                   .min_w(0)
                                   .size(12.5f)
                                   .line_height(20)
                                   .wrap_text()
                                   .color(rgb(th.text))
                                   .child(ui::text(label)))
                        .child(ui::div()
                                   .size(12)
                                   .line_height(20)
                                   .no_wrap()
                                   .color(rgb(on ? th.text : th.text_muted))
                                   .child(ui::text(on ? "On" : "Off")))
                        .child(std::move(sw))
                        .on_click(std::move(on_click));
    // The pressed fade covers the whole row, label and switch alike.
    return pressed_style(std::move(e));
}

}  // namespace kit

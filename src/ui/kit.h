// The shared vocabulary of every window: text styles, panels, status dots,
// hover and pressed looks, buttons, chips, switch rows and the title bar.
//
//   return kit::panel()
//       .child(kit::section_title("Hotkey"))
//       .child(kit::switch_row(app, "animations", "Animations", settings.animations,
//                              [](const ui::MouseEvent&, ui::Window&, ui::App& app) { toggle(app); }))
//       .child(kit::button("browse", "Browse", on_browse));
//
// Builders are plain functions called during a render; each reads its colours
// from the current theme at the call, so a theme change shows at the next
// render. Styles take an element and return it with the look added; a new
// hover or pressed style replaces the one the element had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/element.h"

namespace kit {

// ---- Texts and containers
ui::Element span(const std::string& text, std::uint32_t rgb);
ui::Element page_title(const std::string& first, const std::string& second);
ui::Element section_title(const std::string& text);
ui::Element hint(const std::string& text);
ui::Element muted(const std::string& text);
ui::Element panel();
ui::Element dot(std::uint32_t rgb);

// Upper-cased, with a hair space (U+200A) between every two characters.
std::string spaced_upper(const std::string& text);

// ---- Shared styles
ui::Element control_hover_style(ui::Element e);
ui::Element chip_hover_style(ui::Element e);
ui::Element window_button_hover_style(ui::Element e, bool close);
ui::Element primary_hover_style(ui::Element e);
ui::Element row_hover_style(ui::Element e);
ui::Element raised_hover_style(ui::Element e);
ui::Element subtle_hover_style(ui::Element e);
ui::Element pressed_style(ui::Element e);
// The pressed look as a colour, for an element drawn straight on a window
// whose transparent pixels show black (no compositor): its background
// `background` at the pressed opacity over the theme's window background.
ui::Element pressed_colour_style(ui::Element e, std::uint32_t background);
ui::Element switch_group_hover_style(ui::Element e, const std::string& group);

inline constexpr float pressed_opacity = 0.72f;

// ---- Controls
ui::Element button(const std::string& id, const std::string& label, ui::MouseHandler on_click);
ui::Element chip(const std::string& id, const std::string& label, bool selected, ui::MouseHandler on_click);
// `app`: the App the row is drawn for, which times the switch's motion.
ui::Element switch_row(ui::App& app, const std::string& id, const std::string& label, bool on,
                       ui::MouseHandler on_click);
// The switch alone at progress p: 0 off, 1 on.
ui::Element toggle_switch(const std::string& group, float p);

// Per-channel mix of two 0xRRGGBB colours: round(from + (to - from) x p), clamped.
std::uint32_t mix_rgb(std::uint32_t from, std::uint32_t to, float p);

// ---- Title bar
enum class WindowButton { Minimize, Maximize, Close };

// The custom title bar: icon and title (a drag area), the caller's middle
// element, a flexible drag space and the window buttons in list order.
ui::Element title_bar(const std::string& title, float scale, ui::Element middle,
                      const std::vector<WindowButton>& controls);

// The pixel size of the title-bar icon at a scale: max(round(scale x 16), 1).
std::uint32_t title_icon_pixels(float scale);

}  // namespace kit

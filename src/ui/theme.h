// The seven colour themes and the theme in use.
//
//   const theme::Theme& t = theme::current();     // read afresh on every render
//   div().bg(rgb_color(t.panel)).border_color(rgba_color(t.panel_border));
//
// Views never keep colours: every render reads the slots it needs from
// `theme::current()`, so a theme change shows by redrawing every window.
// Slots `background` .. `on_danger` are opaque 0xRRGGBB; `divider` ..
// `selection` carry alpha, 0xRRGGBBAA.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ui {
class App;
}

namespace theme {

// The theme of a first run and of an unknown "theme" setting.
inline constexpr std::string_view DEFAULT_THEME = "razozo";

struct Theme {
    std::string_view key;           // the value of the "theme" setting
    std::string_view display_name;  // shown on the settings page
    // 0xRRGGBB
    uint32_t background;
    uint32_t title_bar;
    uint32_t panel;
    uint32_t raised;
    uint32_t popup;
    uint32_t input;
    uint32_t well;
    uint32_t primary;
    uint32_t primary_hover;
    uint32_t on_primary;
    uint32_t text;
    uint32_t heading;
    uint32_t heading_accent;
    uint32_t text_secondary;
    uint32_t text_muted;
    uint32_t text_faint;
    uint32_t accent;
    uint32_t success;
    uint32_t warning;
    uint32_t danger;
    uint32_t on_danger;
    // 0xRRGGBBAA
    uint32_t divider;
    uint32_t raised_border;
    uint32_t control_border;
    uint32_t panel_border;
    uint32_t control;
    uint32_t hover;
    uint32_t popup_border;
    uint32_t selection;
};

inline constexpr std::size_t theme_count = 7;

// Indexed 0 (razozo) to 6 (ember); the settings page offers them in this order.
extern const std::array<Theme, theme_count> themes;

// The key "system" follows the desktop's appearance; it has no record.
inline constexpr std::string_view system_key = "system";
inline constexpr std::string_view system_display_name = "Follow Windows";

// Index of `themes` in use. Written only by `apply_setting`; always below 7.
extern std::atomic<uint32_t> current_theme;

// The record of the theme in use.
const Theme& current();

// Slot `accent` of the theme in use (0xRRGGBB).
uint32_t accent();

// True exactly for the seven keys and "system" (byte-exact).
bool is_known(std::string_view key);

// The index a setting selects: "system" is "paper" under a light appearance
// and "razozo" under a dark one; every unknown text (other case included) is 0.
uint32_t index_for_setting(std::string_view key, bool light_appearance);

// Selects the theme of the "theme" setting `key` under the system
// appearance, stores the index and redraws every window when it changed.
// Whoever observes the settings calls it with their value; the themes never
// read the settings themselves.
void apply_setting(ui::App& app, std::string_view key);

// Stores `index` in `current_theme` and tells whether it differs from the
// previous one. `apply_setting` is its one caller outside tests.
bool exchange_index(uint32_t index);

}  // namespace theme

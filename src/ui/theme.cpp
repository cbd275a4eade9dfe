/*
 * Holds the table of theme records and the atomic index of the one in use, along with lookups from
 * a setting key to an index. current() reads the index without a lock, and exchange_index is how a
 * new index gets stored. Each record's position in the table is the index these functions return,
 * so reordering the table changes what every stored index means.
 */
#include "ui/theme.h"

namespace theme {

// Slot order: background, title_bar, panel, raised, popup, input, well,
// primary, primary_hover, on_primary, text, heading, heading_accent,
// text_secondary, text_muted, text_faint, accent, success, warning, danger,
// on_danger, then with alpha: divider, raised_border, control_border,
// panel_border, control, hover, popup_border, selection.
const std::array<Theme, theme_count> themes = {
    Theme{"razozo",   "Razozo",   0x111015,   0x0C0B10,   0x1B1921,   0x24202D,   0x28232F,  0x24212B,
          0x0C0B10,   0xE8DDEF,   0xF4ECF8,   0x302439,   0xEEEAF2,   0xF0EAF5,   0xB9A2CE,  0xBEB7C7,
          0xA6A0AF,   0x80788E,   0xC2A2E9,   0x59C7AE,   0xE4B25E,   0xC42B3A,   0xEEEAF2,  0xFFFFFF10,
          0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF0D, 0xFFFFFF0A, 0xFFFFFF0A, 0xC2A3D033, 0xC2A2E940},
    Theme{"paper",    "Paper",    0xF6F4F9,   0xECE8F1,   0xFFFFFF,   0xE6E0EE,   0xFFFFFF,  0xFFFFFF,
          0x1D1A23,   0x3A2A4A,   0x4B385E,   0xF6F0FA,   0x1D1A23,   0x17131D,   0x6E4E93,  0x4A4454,
          0x665F71,   0x857E90,   0x7A45C2,   0x0B7A64,   0x8A5A00,   0xC42B3A,   0xFFFFFF,  0x1D1A231A,
          0x1D1A2326, 0x1D1A231F, 0x1D1A2314, 0x1D1A230D, 0x1D1A2312, 0x3A2A4A59, 0x7A45C240},
    Theme{"morvane-dark", "Morvane Dark", 0x16171B,   0x111215,   0x202227,   0x2A2C33,   0x2C2E35,
          0x26282E,       0x111215,       0xE97C4D,   0xF5A06F,   0x241A17,   0xFBF4E4,   0xFFF8EA,
          0xF0A27A,       0xCFC6BA,       0xB3A99D,   0x8A8279,   0xE97C4D,   0x59C7AE,   0xE4B25E,
          0xC42B3A,       0xFBF4E4,       0xFFFFFF10, 0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF0D, 0xFFFFFF0A,
          0xFFFFFF0A,     0xE97C4D33,     0xE97C4D40},
    Theme{"morvane-light", "Morvane Light", 0xFAF6EE,   0xF1EADD,   0xFFFFFF,   0xF1E6D6,   0xFFFFFF,
          0xFFFFFF,        0x1E1F23,        0xC94418,   0xA52B12,   0xFFFFFF,   0x241A17,   0x1C1411,
          0xB23C14,        0x4E433D,        0x6E625A,   0x8E8178,   0xC94418,   0x0B7A64,   0x8A5A00,
          0xC42B3A,        0xFFFFFF,        0x241A171A, 0x241A1726, 0x241A171F, 0x241A1714, 0x241A170D,
          0x241A1712,      0xC944184D,      0xC9441840},
    Theme{"midnight", "Midnight", 0x000000,   0x000000,   0x0C0C0E,   0x1A1A1F,   0x141417,  0x121215,
          0x000000,   0xE8DDEF,   0xF4ECF8,   0x302439,   0xF2F2F5,   0xFFFFFF,   0xB9A2CE,  0xC4C4CC,
          0xA0A0AA,   0x77777F,   0xC2A2E9,   0x59C7AE,   0xE4B25E,   0xC42B3A,   0xF2F2F5,  0xFFFFFF17,
          0xFFFFFF1F, 0xFFFFFF1C, 0xFFFFFF14, 0xFFFFFF0D, 0xFFFFFF0F, 0xC2A3D040, 0xC2A2E940},
    Theme{"ocean",    "Ocean",    0x0E1318,   0x0A0E12,   0x161D24,   0x1E2832,   0x212C37,  0x1C252E,
          0x0A0E12,   0xD9E8F5,   0xEAF3FB,   0x1B2B3A,   0xE8EEF3,   0xEAF1F7,   0x8FB8DC,  0xB5C0CA,
          0x9AA6B1,   0x728090,   0x6CB6F5,   0x59C7AE,   0xE4B25E,   0xC42B3A,   0xE8EEF3,  0xFFFFFF10,
          0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF0D, 0xFFFFFF0A, 0xFFFFFF0A, 0x8FB8DC33, 0x6CB6F540},
    Theme{"ember",    "Ember",    0x151110,   0x100C0B,   0x201A18,   0x2C2421,   0x302724,  0x2A2220,
          0x100C0B,   0xF3E1D3,   0xFAEEE4,   0x3A2618,   0xF2EBE6,   0xF5EDE7,   0xD9A27E,  0xC9BDB5,
          0xAFA29A,   0x8C7D74,   0xF0935A,   0x59C7AE,   0xE4B25E,   0xC42B3A,   0xF2EBE6,  0xFFFFFF10,
          0xFFFFFF13, 0xFFFFFF14, 0xFFFFFF0D, 0xFFFFFF0A, 0xFFFFFF0A, 0xD9A27E33, 0xF0935A40},
};

// Starts at 0, the first record. Reads are relaxed atomic loads of this one value.
std::atomic<uint32_t> current_theme{0};

const Theme& current() {
    uint32_t index = current_theme.load(std::memory_order_relaxed);
    // An index outside the table falls back to record 0 instead of reading past the array.
    return themes[index < theme_count ? index : 0];
}

uint32_t accent() { return current().accent; }

// The comparison is byte-exact: "Paper" is unknown while "paper" is known. "system" is accepted
// even though it has no record.
bool is_known(std::string_view key) {
    if (key == system_key) return true;
    for (const Theme& t : themes)
        if (t.key == key) return true;
    return false;
}

uint32_t index_for_setting(std::string_view key, bool light_appearance) {
    // "system" is resolved to a real key before the search, which makes it the only key whose
    // result depends on the appearance.
    if (key == system_key) key = light_appearance ? "paper" : "razozo";
    for (uint32_t i = 0; i < theme_count; ++i)
        if (themes[i].key == key) return i;
    // Unknown keys give 0, the same record that DEFAULT_THEME names.
    return 0;
}

bool exchange_index(uint32_t index) {
    // An out-of-range index is stored as 0, which keeps current_theme below theme_count. With 2 in
    // use, index 9 stores 0 and returns true; with 0 in use it returns false, and apply_setting
    // then skips the redraw.
    if (index >= theme_count) index = 0;
    return current_theme.exchange(index) != index;
}

}  // namespace theme

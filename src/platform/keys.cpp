/*
 * Maps W3C key-code names to evdev codes and US-layout keysyms through one constant table, and
 * turns hotkey text into a Hotkey and back. Parsing and display both cut text at "+" with
 * split_plus, but parsing trims and checks each token while display converts every part as
 * written. Lookups scan the table in order and return copies of its entries, whose code views
 * point into static storage and so stay valid for the whole run.
 */
#include "platform/keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <linux/input-event-codes.h>

#include <array>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace platform {

namespace {

// clang-format off
constexpr KeyInfo KEYS[] = {
    {"KeyA", KEY_A, XK_a}, {"KeyB", KEY_B, XK_b}, {"KeyC", KEY_C, XK_c}, {"KeyD", KEY_D, XK_d},
    {"KeyE", KEY_E, XK_e}, {"KeyF", KEY_F, XK_f}, {"KeyG", KEY_G, XK_g}, {"KeyH", KEY_H, XK_h},
    {"KeyI", KEY_I, XK_i}, {"KeyJ", KEY_J, XK_j}, {"KeyK", KEY_K, XK_k}, {"KeyL", KEY_L, XK_l},
    {"KeyM", KEY_M, XK_m}, {"KeyN", KEY_N, XK_n}, {"KeyO", KEY_O, XK_o}, {"KeyP", KEY_P, XK_p},
    {"KeyQ", KEY_Q, XK_q}, {"KeyR", KEY_R, XK_r}, {"KeyS", KEY_S, XK_s}, {"KeyT", KEY_T, XK_t},
    {"KeyU", KEY_U, XK_u}, {"KeyV", KEY_V, XK_v}, {"KeyW", KEY_W, XK_w}, {"KeyX", KEY_X, XK_x},
    {"KeyY", KEY_Y, XK_y}, {"KeyZ", KEY_Z, XK_z},
    {"Digit0", KEY_0, XK_0}, {"Digit1", KEY_1, XK_1}, {"Digit2", KEY_2, XK_2}, {"Digit3", KEY_3, XK_3},
    {"Digit4", KEY_4, XK_4}, {"Digit5", KEY_5, XK_5}, {"Digit6", KEY_6, XK_6}, {"Digit7", KEY_7, XK_7},
    {"Digit8", KEY_8, XK_8}, {"Digit9", KEY_9, XK_9},
    {"F1", KEY_F1, XK_F1}, {"F2", KEY_F2, XK_F2}, {"F3", KEY_F3, XK_F3}, {"F4", KEY_F4, XK_F4},
    {"F5", KEY_F5, XK_F5}, {"F6", KEY_F6, XK_F6}, {"F7", KEY_F7, XK_F7}, {"F8", KEY_F8, XK_F8},
    {"F9", KEY_F9, XK_F9}, {"F10", KEY_F10, XK_F10}, {"F11", KEY_F11, XK_F11}, {"F12", KEY_F12, XK_F12},
    {"F13", KEY_F13, XK_F13}, {"F14", KEY_F14, XK_F14}, {"F15", KEY_F15, XK_F15}, {"F16", KEY_F16, XK_F16},
    {"F17", KEY_F17, XK_F17}, {"F18", KEY_F18, XK_F18}, {"F19", KEY_F19, XK_F19}, {"F20", KEY_F20, XK_F20},
    {"F21", KEY_F21, XK_F21}, {"F22", KEY_F22, XK_F22}, {"F23", KEY_F23, XK_F23}, {"F24", KEY_F24, XK_F24},
    {"Escape", KEY_ESC, XK_Escape},
    {"Backspace", KEY_BACKSPACE, XK_BackSpace},
    {"Tab", KEY_TAB, XK_Tab},
    {"Enter", KEY_ENTER, XK_Return},
    {"Space", KEY_SPACE, XK_space},
    {"Pause", KEY_PAUSE, XK_Pause},
    {"ScrollLock", KEY_SCROLLLOCK, XK_Scroll_Lock},
    {"PrintScreen", KEY_SYSRQ, XK_Print},
    {"Insert", KEY_INSERT, XK_Insert},
    {"Delete", KEY_DELETE, XK_Delete},
    {"Home", KEY_HOME, XK_Home},
    {"End", KEY_END, XK_End},
    {"PageUp", KEY_PAGEUP, XK_Prior},
    {"PageDown", KEY_PAGEDOWN, XK_Next},
    {"ArrowLeft", KEY_LEFT, XK_Left},
    {"ArrowUp", KEY_UP, XK_Up},
    {"ArrowRight", KEY_RIGHT, XK_Right},
    {"ArrowDown", KEY_DOWN, XK_Down},
    {"Numpad0", KEY_KP0, XK_KP_0}, {"Numpad1", KEY_KP1, XK_KP_1}, {"Numpad2", KEY_KP2, XK_KP_2},
    {"Numpad3", KEY_KP3, XK_KP_3}, {"Numpad4", KEY_KP4, XK_KP_4}, {"Numpad5", KEY_KP5, XK_KP_5},
    {"Numpad6", KEY_KP6, XK_KP_6}, {"Numpad7", KEY_KP7, XK_KP_7}, {"Numpad8", KEY_KP8, XK_KP_8},
    {"Numpad9", KEY_KP9, XK_KP_9},
    {"NumpadMultiply", KEY_KPASTERISK, XK_KP_Multiply},
    {"NumpadAdd", KEY_KPPLUS, XK_KP_Add},
    {"NumpadSubtract", KEY_KPMINUS, XK_KP_Subtract},
    {"NumpadDecimal", KEY_KPDOT, XK_KP_Decimal},
    {"NumpadDivide", KEY_KPSLASH, XK_KP_Divide},
    {"NumpadEnter", KEY_KPENTER, XK_KP_Enter},
    {"NumpadEqual", KEY_KPEQUAL, XK_KP_Equal},
    {"Semicolon", KEY_SEMICOLON, XK_semicolon},
    {"Equal", KEY_EQUAL, XK_equal},
    {"Comma", KEY_COMMA, XK_comma},
    {"Minus", KEY_MINUS, XK_minus},
    {"Period", KEY_DOT, XK_period},
    {"Slash", KEY_SLASH, XK_slash},
    {"Backquote", KEY_GRAVE, XK_grave},
    {"BracketLeft", KEY_LEFTBRACE, XK_bracketleft},
    {"Backslash", KEY_BACKSLASH, XK_backslash},
    {"BracketRight", KEY_RIGHTBRACE, XK_bracketright},
    {"Quote", KEY_APOSTROPHE, XK_apostrophe},
    {"IntlBackslash", KEY_102ND, XK_less},
    {"ContextMenu", KEY_COMPOSE, XK_Menu},
    {"CapsLock", KEY_CAPSLOCK, XK_Caps_Lock},
    {"NumLock", KEY_NUMLOCK, XK_Num_Lock},
};
// clang-format on

std::vector<std::string_view> split_plus(std::string_view text) {
    // Empty pieces are kept: "a++b" gives "a", "", "b", a trailing "+" gives a final "", and an
    // empty text gives one empty piece; the views point into text, which must outlive the result.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find('+', start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Matches in any ASCII letter case, so "CTRL" and "Control" both give MOD_CTRL; key names and
// anything else give nullopt.
std::optional<std::uint8_t> modifier_word(std::string_view word) {
    std::string lower = base::ascii_lower(word);
    if (lower == "ctrl" || lower == "control") return MOD_CTRL;
    if (lower == "alt" || lower == "option") return MOD_ALT;
    if (lower == "shift") return MOD_SHIFT;
    if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") return MOD_SUPER;
    return std::nullopt;
}

}  // namespace

std::span<const KeyInfo> all_keys() { return KEYS; }

// Exact, case-sensitive comparison: "keyw" finds nothing. The first matching entry wins.
std::optional<KeyInfo> key_by_code(std::string_view code) {
    for (const KeyInfo& key : KEYS)
        if (key.code == code) return key;
    return std::nullopt;
}

// Evdev codes the table does not list give nullopt.
std::optional<KeyInfo> key_by_evdev(std::uint16_t evdev) {
    for (const KeyInfo& key : KEYS)
        if (key.evdev == evdev) return key;
    return std::nullopt;
}

// Modifiers add bits until the single key is seen, and the first problem ends the parse with a
// message quoting the whole text. Example: " Ctrl + alt+KeyW" trims to "Ctrl", "alt", "KeyW" and
// gives modifiers 1|2 = 3 and key "KeyW".
Result<Hotkey> hotkey_parse(std::string_view text) {
    Hotkey hotkey;
    bool have_key = false;
    for (std::string_view raw : split_plus(text)) {
        std::string_view token = base::trim_ascii_space(raw);
        // An empty text, a doubled "+" or a trailing "+" all end here, before the missing-key
        // check below.
        if (token.empty()) return base::fail(fmt::format("the hotkey \"{}\" has an empty part", text));
        if (auto modifier = modifier_word(token)) {
            if (have_key)
                return base::fail(fmt::format("the hotkey \"{}\" has a modifier after its key", text));
            // OR-ing makes a repeated modifier harmless: "ctrl+ctrl+KeyA" parses like "ctrl+KeyA".
            hotkey.modifiers |= *modifier;
            continue;
        }
        if (have_key) return base::fail(fmt::format("the hotkey \"{}\" has more than one key", text));
        auto key = key_by_code(token);
        if (!key) return base::fail(fmt::format("unknown key \"{}\"", token));
        hotkey.key = std::string(key->code);
        have_key = true;
    }
    // Reached only by a text made wholly of modifier words, such as "ctrl+alt".
    if (!have_key) return base::fail(fmt::format("the hotkey \"{}\" has no key", text));
    return hotkey;
}

// The order is fixed however the text was written, so "Alt+Ctrl+KeyW" parsed and formatted gives
// "ctrl+alt+KeyW"; the key is appended unchecked.
std::string hotkey_format(const Hotkey& hotkey) {
    std::string text;
    if (hotkey.modifiers & MOD_CTRL) text += "ctrl+";
    if (hotkey.modifiers & MOD_ALT) text += "alt+";
    if (hotkey.modifiers & MOD_SHIFT) text += "shift+";
    if (hotkey.modifiers & MOD_SUPER) text += "super+";
    return text + hotkey.key;
}

// An empty part shows as nothing, so "ctrl+" gives "Ctrl + ".
std::string hotkey_display_text(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::string_view part : split_plus(text)) {
        if (!first) out += " + ";
        out += hotkey_display_parts(part);
        first = false;
    }
    return out;
}

// Super, meta, cmd and command all show as "Win"; any part that is not a modifier word is taken as
// a key-code name.
std::string hotkey_display_parts(std::string_view part) {
    std::string lower = base::ascii_lower(part);
    if (lower == "ctrl" || lower == "control") return "Ctrl";
    if (lower == "shift") return "Shift";
    if (lower == "alt" || lower == "option") return "Alt";
    if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") return "Win";
    return key_display_name(part);
}

// Tries, in order: the punctuation names, "Key" or "Digit" followed by one character, the "Arrow"
// and "Numpad" prefixes, and last a split before each inner capital.
std::string key_display_name(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> PUNCTUATION[] = {
        {"Backquote", "`"}, {"Backslash", "\\"}, {"BracketLeft", "["}, {"BracketRight", "]"},
        {"Comma", ","},     {"Equal", "="},      {"Minus", "-"},       {"Period", "."},
        {"Quote", "'"},     {"Semicolon", ";"},  {"Slash", "/"},
    };
    for (auto [name, shown] : PUNCTUATION)
        if (code == name) return std::string(shown);
    // "Exactly one character" counts a whole UTF-8 sequence as one character.
    auto one_character = [](std::string_view rest) {
        if (rest.empty()) return false;
        return base::utf8_sequence_length(rest, 0) == rest.size();
    };
    // "KeyW" gives "W" and "Digit5" gives "5"; "KeyAB" has two characters after the prefix and
    // falls through to the split, giving "Key A B".
    if (code.starts_with("Key") && one_character(code.substr(3))) return std::string(code.substr(3));
    if (code.starts_with("Digit") && one_character(code.substr(5))) return std::string(code.substr(5));
    if (code.starts_with("Arrow")) return std::string(code.substr(5));
    // "Numpad7" gives "Num 7" and "NumpadEnter" gives "Num Enter".
    if (code.starts_with("Numpad")) return "Num " + std::string(code.substr(6));
    std::string out;
    // A space goes before each capital except a leading one: "PageUp" gives "Page Up" and "F12"
    // stays "F12"; an empty code gives an empty text.
    for (char c : code) {
        if (c >= 'A' && c <= 'Z' && !out.empty()) out += ' ';
        out += c;
    }
    return out;
}

}  // namespace platform

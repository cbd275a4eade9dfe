// Key-code names, hotkey texts and their display forms.
//
//   auto hotkey = platform::hotkey_parse("ctrl+alt+KeyW");    // {Ctrl|Alt, "KeyW"}
//   platform::hotkey_format(*hotkey)                           // "ctrl+alt+KeyW"
//   platform::hotkey_display_text("ctrl+alt+KeyW")             // "Ctrl + Alt + W"
//   platform::key_by_code("PrintScreen")->evdev                // KEY_SYSRQ (99)
//   platform::key_by_evdev(17)->code                           // "KeyW"
//
// Key-code names are the W3C UI Events `code` values: they name a physical key
// position, not the character printed on it, so "KeyW" is the same key on a
// QWERTY and an AZERTY keyboard. That is why the table goes through Linux evdev
// codes (physical positions); an X server with evdev keycodes puts every key at
// evdev code + 8 (see linux/x_keys.h). The keysym column is only a fallback for
// servers with another keycode set, taken from a US layout.
//
// Nothing here touches the display; the shortcut recorder and the hotkey
// grabber share this table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

struct KeyInfo {
    std::string_view code;  // "KeyW"
    std::uint16_t evdev;    // KEY_W
    std::uint32_t keysym;   // XK_w, for servers without evdev keycodes
};

std::span<const KeyInfo> all_keys();
std::optional<KeyInfo> key_by_code(std::string_view code);  // case-sensitive, as W3C spells it
std::optional<KeyInfo> key_by_evdev(std::uint16_t evdev);

// Modifier bits of a hotkey. "super" is the Windows key.
enum HotkeyModifier : std::uint8_t {
    MOD_CTRL = 1,
    MOD_ALT = 2,
    MOD_SHIFT = 4,
    MOD_SUPER = 8,
};

struct Hotkey {
    std::uint8_t modifiers = 0;  // HotkeyModifier bits
    std::string key;             // a code name of the table
    bool operator==(const Hotkey&) const = default;
};

inline constexpr std::string_view DEFAULT_HOTKEY_TEXT = "ctrl+alt+KeyW";

// Modifier words first ("ctrl"/"control", "alt"/"option", "shift",
// "super"/"meta"/"cmd"/"command", any letter case), then exactly one key-code
// name; tokens are split at "+" and trimmed of white space.
Result<Hotkey> hotkey_parse(std::string_view text);
// The canonical text: "ctrl", "alt", "shift", "super" in that order, then the key.
std::string hotkey_format(const Hotkey& hotkey);

// "ctrl+alt+KeyW" -> "Ctrl + Alt + W". Works on any text, parsable or not:
// every "+"-separated part (empty parts kept) goes through hotkey_display_parts.
std::string hotkey_display_text(std::string_view text);
std::string hotkey_display_parts(std::string_view part);
std::string key_display_name(std::string_view code);

}  // namespace platform

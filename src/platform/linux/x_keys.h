// The key table of platform/keys.h on an X server.
//
//   unsigned keycode = x_keycode_for(display, *platform::key_by_code("KeyW"));
//   auto name = key_code_name_for(display, event.xkey.keycode);   // "KeyW"
//   XModifiers mods = x_modifiers(display);                       // which ModN is Alt, Super, Num Lock
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string_view>

#include "platform/keys.h"

namespace platform {

// Whether the server numbers its keys as evdev code + 8 (every Xorg with
// evdev or libinput, Xvfb, Xwayland). Read from the keymap, not assumed.
bool x_uses_evdev_keycodes(Display* display);

// 0 when the key has no keycode on this server.
unsigned x_keycode_for(Display* display, const KeyInfo& key);
std::optional<std::string_view> key_code_name_for(Display* display, unsigned keycode);

struct XModifiers {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = Mod2Mask;
};
XModifiers x_modifiers(Display* display);
// HotkeyModifier bits to an X modifier mask.
unsigned x_modifier_mask(std::uint8_t modifiers, const XModifiers& mods);
// An X event state to HotkeyModifier bits (Caps Lock and Num Lock ignored).
std::uint8_t hotkey_modifiers_from_state(unsigned state, const XModifiers& mods);

}  // namespace platform

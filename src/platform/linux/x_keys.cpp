/*
 * Maps the key table of platform/keys.h to X keycodes and back, and finds which ModN bits carry
 * Alt, Super and Num Lock. Keycodes are the evdev code plus 8 when the server's keymap shows that
 * numbering; otherwise they go through keysym lookup.
 */
#include "platform/linux/x_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

namespace platform {

bool x_uses_evdev_keycodes(Display* display) {
    // Home sits at 110 (KEY_HOME + 8) with evdev keycodes and at 97 in the
    // older xfree86 set; letters alone cannot tell the two apart.
    return XKeysymToKeycode(display, XK_Home) == KEY_HOME + 8;
}

unsigned x_keycode_for(Display* display, const KeyInfo& key) {
    // Example: evdev KEY_W (17) becomes keycode 25.
    if (x_uses_evdev_keycodes(display)) return key.evdev + 8u;
    return XKeysymToKeycode(display, key.keysym);
}

std::optional<std::string_view> key_code_name_for(Display* display, unsigned keycode) {
    if (x_uses_evdev_keycodes(display)) {
        // Keycodes below 8 have no evdev code, and the unsigned subtraction would wrap.
        if (keycode < 8) return std::nullopt;
        auto key = key_by_evdev(static_cast<std::uint16_t>(keycode - 8));
        if (!key) return std::nullopt;
        return key->code;
    }
    // Fallback: the key's unshifted keysym in group 0 is matched against the table in order, and
    // the first match wins.
    KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    for (const KeyInfo& key : all_keys())
        if (key.keysym == sym) return key.code;
    return std::nullopt;
}

XModifiers x_modifiers(Display* display) {
    XModifiers mods;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return mods;
    // Scans all eight modifier rows and returns the bit of the first row holding the key's
    // keycode; for example, Alt_L found in row 3 gives 1 << 3, Mod1Mask.
    auto mask_of = [&](KeySym sym) -> unsigned {
        KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0) return 0;
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[mod * map->max_keypermod + i] == code) return 1u << mod;
        return 0;
    };
    // A keysym missing from the keymap or the modifier map keeps the default Mod1, Mod4 or Mod2
    // mask.
    if (unsigned m = mask_of(XK_Alt_L)) mods.alt = m;
    if (unsigned m = mask_of(XK_Super_L)) mods.super = m;
    if (unsigned m = mask_of(XK_Num_Lock)) mods.num_lock = m;
    XFreeModifiermap(map);
    return mods;
}

unsigned x_modifier_mask(std::uint8_t modifiers, const XModifiers& mods) {
    unsigned mask = 0;
    if (modifiers & MOD_CTRL) mask |= ControlMask;
    if (modifiers & MOD_SHIFT) mask |= ShiftMask;
    if (modifiers & MOD_ALT) mask |= mods.alt;
    if (modifiers & MOD_SUPER) mask |= mods.super;
    return mask;
}

std::uint8_t hotkey_modifiers_from_state(unsigned state, const XModifiers& mods) {
    std::uint8_t out = 0;
    if (state & ControlMask) out |= MOD_CTRL;
    if (state & ShiftMask) out |= MOD_SHIFT;
    if (state & mods.alt) out |= MOD_ALT;
    if (state & mods.super) out |= MOD_SUPER;
    return out;
}

}  // namespace platform

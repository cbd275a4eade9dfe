/*
 * Tests the platform hotkey text functions: parsing "modifiers+key" text into modifier bits and a
 * key code, refusing malformed text, formatting back in a fixed modifier order, building the
 * display form, and the key table that maps code names to evdev numbers and back. The parse result
 * feeds hotkey_format, while hotkey_display_text works on raw text and so also handles text that
 * does not parse.
 */
#include <gtest/gtest.h>

#include "platform/keys.h"

namespace {

using platform::hotkey_display_text;
using platform::hotkey_format;
using platform::hotkey_parse;

// Modifier names match in any case and with spaces around the parts; control and option join ctrl
// and alt, and cmd, meta and command all give MOD_SUPER, with a repeat setting the bit once. Only
// the key code keeps its exact spelling.
TEST(HotkeyText, ParsesModifiersInAnyCaseAndSpacing) {
    struct Case {
        std::string_view text;
        std::uint8_t modifiers;
        std::string_view key;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl+alt+KeyW", platform::MOD_CTRL | platform::MOD_ALT, "KeyW"},
             {" Control + OPTION + Digit1 ", platform::MOD_CTRL | platform::MOD_ALT, "Digit1"},
             {"shift+super+PrintScreen", platform::MOD_SHIFT | platform::MOD_SUPER, "PrintScreen"},
             {"cmd+F5", platform::MOD_SUPER, "F5"},
             {"Meta+command+ArrowLeft", platform::MOD_SUPER, "ArrowLeft"},
             {"PrintScreen", 0, "PrintScreen"},
             {"ctrl+Numpad7", platform::MOD_CTRL, "Numpad7"},
         }) {
        auto parsed = hotkey_parse(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().to_string();
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
    }
}

TEST(HotkeyText, RefusesMalformedTexts) {
    // In order: empty, no key, an empty part, two keys, a key before a modifier, modifiers only, a
    // key in the wrong case and an unknown key.
    for (std::string_view text : {"", "ctrl+alt+", "ctrl++KeyA", "ctrl+KeyA+KeyB", "KeyA+ctrl", "ctrl+alt",
                                  "ctrl+keyw", "ctrl+Whatever"}) {
        auto parsed = hotkey_parse(text);
        EXPECT_FALSE(parsed) << text;
        // The guard keeps error() from being read when a case parsed by mistake; each refusal must
        // carry a non-empty message.
        if (!parsed) {
            EXPECT_FALSE(parsed.error().to_string().empty());
        }
    }
}

TEST(HotkeyText, FormatsInCanonicalOrder) {
    // Modifiers come out as ctrl, alt, shift, super whatever order they were written in, and a
    // bare key stays bare.
    EXPECT_EQ(hotkey_format(*hotkey_parse("super+shift+alt+ctrl+KeyS")), "ctrl+alt+shift+super+KeyS");
    EXPECT_EQ(hotkey_format(*hotkey_parse("F9")), "F9");
}

// The display form does not need a valid hotkey: "ctrl++KeyA" keeps its empty part as "Ctrl +  +
// A", "KeyAB" becomes "Key A B", and an empty text stays empty.
TEST(HotkeyText, DisplayForm) {
    struct Case {
        std::string_view text, shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl+alt+KeyW", "Ctrl + Alt + W"},
             {"shift+super+PrintScreen", "Shift + Win + Print Screen"},
             {"CTRL+Shift+Numpad0", "Ctrl + Shift + Num 0"},
             {"ctrl+alt+Slash", "Ctrl + Alt + /"},
             {"super+ArrowUp", "Win + Up"},
             {"ctrl++KeyA", "Ctrl +  + A"},
             {"option+NumpadAdd", "Alt + Num Add"},
             {"ctrl+Backquote", "Ctrl + `"},
             {"meta+Quote", "Win + '"},
             {"KeyAB", "Key A B"},
             {"PageUp", "Page Up"},
             {"F5", "F5"},
             {"Escape", "Escape"},
             {"", ""},
             {"Digit1", "1"},
         })
        EXPECT_EQ(hotkey_display_text(c.text), c.shown) << c.text;
}

// Each code must map to an evdev number that maps back to the same code, so no two codes share a
// number; two numbers are also checked directly.
TEST(KeyTable, CodesAndEvdevNumbersRoundTrip) {
    // Every name the shortcut recorder can produce must be in the table.
    for (std::string_view code :
         {"Pause",      "Backspace",      "Tab",           "Enter",        "Escape",       "Space",
          "PageUp",     "PageDown",       "End",           "Home",         "ArrowLeft",    "ArrowUp",
          "ArrowRight", "ArrowDown",      "PrintScreen",   "Insert",       "Delete",       "Digit0",
          "Digit9",     "KeyA",           "KeyZ",          "Numpad0",      "Numpad9",      "NumpadMultiply",
          "NumpadAdd",  "NumpadSubtract", "NumpadDecimal", "NumpadDivide", "F1",           "F24",
          "ScrollLock", "Semicolon",      "Equal",         "Comma",        "Minus",        "Period",
          "Slash",      "Backquote",      "BracketLeft",   "Backslash",    "BracketRight", "Quote"}) {
        auto key = platform::key_by_code(code);
        ASSERT_TRUE(key) << code;
        auto back = platform::key_by_evdev(key->evdev);
        ASSERT_TRUE(back) << code;
        EXPECT_EQ(back->code, code);
    }
    EXPECT_EQ(platform::key_by_code("KeyW")->evdev, 17);         // KEY_W
    EXPECT_EQ(platform::key_by_code("PrintScreen")->evdev, 99);  // KEY_SYSRQ
}

}  // namespace

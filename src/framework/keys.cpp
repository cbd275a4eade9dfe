/*
 * Parses keystroke text such as "ctrl-shift-a" into modifier flags and a canonical lower-case key
 * name, and prints a keystroke back with its modifiers in a fixed order. Parsing peels off
 * "-"-separated modifier prefixes, folds the key aliases, then accepts a single printable
 * character, a name from the fixed list, or f1 to f24. Any other modifier or key gives an error
 * that quotes the whole text.
 */
#include "framework/keys.h"

#include <array>
#include <cctype>

#include "base/ascii.h"

namespace ui {

namespace {

constexpr std::array named_keys{
    "space", "enter", "escape", "tab",  "backspace", "delete", "insert",   "left",
    "right", "up",    "down",   "home", "end",       "pageup", "pagedown", "menu",
};

bool known_key(std::string_view key) {
    // A one-character key is any printable ASCII character except the blank, which must be written
    // "space".
    if (key.size() == 1) return std::isprint(static_cast<unsigned char>(key[0])) && key[0] != ' ';
    for (const char* name : named_keys)
        if (key == name) return true;
    // Function keys are "f" and one or two digits: "f5" and "f24" pass, while "f0", "f25" and "fx"
    // fail.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int n = 0;
        for (char c : key.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 24;
    }
    return false;
}

}  // namespace

Result<Keystroke> parse_keystroke(std::string_view text) {
    Keystroke k;
    std::string_view rest = text;
    // Modifiers are the parts before the last "-"; "ctrl--" is ctrl with the minus key.
    while (true) {
        auto dash = rest.find('-');
        // Stops at no dash, a trailing dash or a leading one: "ctrl--" takes "ctrl", then sees "-"
        // with its dash at 0, so "-" becomes the key; "ctrl-" keeps "ctrl-" as the key and is
        // rejected.
        if (dash == std::string_view::npos || dash + 1 >= rest.size() || dash == 0) break;
        std::string_view part = rest.substr(0, dash);
        if (part == "ctrl")
            k.modifiers.ctrl = true;
        else if (part == "alt")
            k.modifiers.alt = true;
        else if (part == "shift")
            k.modifiers.shift = true;
        else if (part == "super" || part == "cmd" || part == "win")
            k.modifiers.super = true;
        else
            return base::fail("unknown modifier \"" + std::string(part) + "\" in keystroke \"" +
                              std::string(text) + "\"");
        rest = rest.substr(dash + 1);
    }
    // Only the key is lower-cased; modifier names must already match exactly in lower case.
    std::string key = base::ascii_lower(rest);
    if (key == "return") key = "enter";
    if (key == "esc") key = "escape";
    if (!known_key(key))
        return base::fail("unknown key \"" + std::string(rest) + "\" in keystroke \"" + std::string(text) +
                          "\"");
    k.key = std::move(key);
    return k;
}

std::string Keystroke::to_string() const {
    std::string out;
    if (modifiers.ctrl) out += "ctrl-";
    if (modifiers.alt) out += "alt-";
    if (modifiers.shift) out += "shift-";
    if (modifiers.super) out += "super-";
    return out + key;
}

}  // namespace ui

// Keystrokes, key bindings, actions and keyboard focus.
//
// Bindings map keystroke text to a named action within a key context:
//
//   app.bind_keys({
//       {"backspace", "text_input::Backspace", "TextInput"},
//       {"ctrl-a", "text_input::SelectAll", "TextInput"},
//       {"escape", "overlay::Cancel", ""},           // "" = any context
//   });
//
// An element opts in with a key context and action handlers; a focus handle
// says which element keys go to:
//
//   ui::FocusHandle focus = app.new_focus_handle();
//   ui::div().key_context("TextInput").track_focus(focus)
//       .on_action("text_input::Backspace", ui::view_listener(this, &Field::backspace));
//   window.focus(focus);
//
// A key press goes to the focused element (or the root when nothing is
// focused); the key contexts from there up to the root are searched, deepest
// first, for a binding of the keystroke, and the first element on the path
// with a handler for that action runs it. Typed text that no action takes
// goes to the window's text-input receiver (text_input.h) while it has focus;
// other keys go to `.on_key_down` listeners on the same path, innermost
// first. `Window::dispatch_action`
// runs an action along the same path with no key (actions need no binding).
//
// Keystroke text: modifiers "ctrl", "alt", "shift", "super" (also "cmd",
// "win") joined with "-" before a key name: a letter or digit, "space",
// "enter", "escape", "tab", "backspace", "delete", "insert", "left", "right",
// "up", "down", "home", "end", "pageup", "pagedown", "f1".."f24", or a
// punctuation character ("ctrl-=", "ctrl--"). Letters are lower case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ui {

struct Modifiers {
    bool ctrl = false, alt = false, shift = false, super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Keystroke {
    Modifiers modifiers;
    std::string key;  // canonical name, lower case ("a", "left", "f5", "=")

    std::string to_string() const;  // "ctrl-shift-a"
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

Result<Keystroke> parse_keystroke(std::string_view text);

struct KeyBinding {
    std::string keystroke;  // "ctrl-a"
    std::string action;     // "text_input::SelectAll"
    std::string context;    // "TextInput"; empty = any context
};

// Identifies one focusable element. Copies name the same focus target; the
// handle stays valid as long as any copy lives.
class FocusHandle {
public:
    FocusHandle() = default;
    std::uint64_t id() const { return id_ ? *id_ : 0; }
    explicit operator bool() const { return id_ != nullptr; }
    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id() == b.id(); }

private:
    friend class App;
    explicit FocusHandle(std::uint64_t id) : id_(std::make_shared<std::uint64_t>(id)) {}
    std::shared_ptr<std::uint64_t> id_;
};

}  // namespace ui

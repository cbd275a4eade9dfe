// An active grab of the whole keyboard, for recording a new hotkey.
//
//   auto grab = TRY(platform::KeyboardGrab::start(window_id, on_key, on_lost));
//   // ... every key press and release of the system now arrives at on_key,
//   //     and no other program (nor our own windows) sees them ...
//   grab.reset();   // the keyboard is free again
//
// The grab is taken on a connection of its own, read on the UI thread (a
// socket notifier in Qt's loop), with the grab window being one of our own
// windows. It is released when the object goes away, whichever way that
// happens; the X server also ends it by itself when that window stops being
// viewable, and then `on_lost` is called (once, from the event loop, never
// from inside start()), so the owner can forget the recording.
//
// Keys are X keycodes (0..255). The keyboard's auto-repeat is made detectable
// on the grab's connection, so a held key gives repeated presses without the
// fake releases X sends otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace platform {

// Other: not a modifier key. (Not "None": Xlib defines that as a macro.)
// Other: not a modifier key (not "None", which Xlib defines as a macro).
enum class ModifierKey : std::uint8_t { Other, Ctrl, Alt, Shift, Super };

// What the grab knows of each keycode: its key-code name (platform/keys.h;
// none for keys without one) and which modifier it is, if any.
struct GrabKeyTable {
    std::array<std::optional<std::string_view>, 256> names{};
    std::array<ModifierKey, 256> modifiers{};
};

class KeyboardGrab {
public:
    using KeyHandler = std::function<void(unsigned keycode, bool down)>;

    // `window` is a viewable window of this program (its X window id).
    static Result<std::unique_ptr<KeyboardGrab>> start(unsigned long window, KeyHandler on_key,
                                                       std::function<void()> on_lost);
    ~KeyboardGrab();
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Keys that were down just before the grab began.
    const std::array<bool, 256>& held_at_start() const { return held_at_start_; }
    const GrabKeyTable& keys() const { return keys_; }

    struct Impl;

private:
    explicit KeyboardGrab(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::array<bool, 256> held_at_start_{};
    GrabKeyTable keys_;
};

}  // namespace platform

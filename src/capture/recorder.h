// Recording a new hotkey by pressing it.
//
//   auto events = std::make_shared<base::Channel<capture::RecorderEvent>>();
//   TRY(capture::install_keyboard_hook(app, events, settings_window_id));   // hotkey suspended first
//   ... a task of the page reads `events`:
//       RecorderEvent::Chord -> recorded_hotkey_text(event) -> Text / Cancel / Unusable / NeedsModifier
//       RecorderEvent::KeyUp -> apply the text kept from the chord
//   capture::remove_keyboard_hook(app);   // closes the channel, frees the keyboard
//
// While recording, the whole keyboard is grabbed (platform/keyboard_grab.h):
// no other program and none of our windows sees a key. The recording ends on
// remove_keyboard_hook, on the next install, and by itself when the window it
// was started on closes; every end closes the channel, so the page's task ends.
//
// Keys are X keycodes; their names come from the hotkey's key table
// (platform/keys.h). A key that was down when the recording began is left
// alone until it is released (its presses give no chord), and a modifier held
// since before the start counts for the chord: Ctrl held, then K, gives
// "ctrl+KeyK". Everything runs on the UI thread; each App has its own recording.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/error.h"
#include "platform/keyboard_grab.h"

namespace ui {
class App;
}

namespace capture {

struct RecorderEvent {
    enum class Kind { Chord, KeyUp };
    Kind kind = Kind::Chord;
    // Chord only: the key-code name ("KeyK"), none for a key without a name.
    std::optional<std::string> key;
    bool ctrl_down = false;
    bool alt_down = false;
    bool shift_down = false;
    bool win_down = false;

    static RecorderEvent key_up() { return RecorderEvent{Kind::KeyUp, std::nullopt}; }
    friend bool operator==(const RecorderEvent&, const RecorderEvent&) = default;
};

using RecorderSender = std::shared_ptr<base::Channel<RecorderEvent>>;

struct RecordedHotkey {
    enum class Kind { Text, Cancel, Unusable, NeedsModifier };
    Kind kind = Kind::Cancel;
    std::string text;  // Text only: "ctrl+shift+KeyS"
    friend bool operator==(const RecordedHotkey&, const RecordedHotkey&) = default;
};

struct KeyRecorder {
    std::array<bool, 256> keys_down{};      // went down during the recording, still down
    std::array<bool, 256> held_at_start{};  // down at the start, not released since
    platform::GrabKeyTable keys;
    std::unique_ptr<platform::KeyboardGrab> grab;  // the "hook"; none in unit tests
    RecorderSender sender;
};

struct RecordOutcome {
    std::optional<RecorderEvent> event;
    bool swallow = false;  // informative: under an active grab no other program sees any key
};

// Starts a recording on `window` (a viewable window of this program).
// "could not install the keyboard hook: {reason}" when the keyboard cannot be grabbed;
// then the channel is closed and nothing is recording.
Result<void> install_keyboard_hook(ui::App& app, RecorderSender sender, unsigned long window);
void remove_keyboard_hook(ui::App& app);
bool recording(ui::App& app);

// Puts a recorder in place (dropping and closing the one there); unit tests use it without a grab.
void set_recorder_state(ui::App& app, std::unique_ptr<KeyRecorder> state);
// One key event of the grab; answers whether it was swallowed.
bool feed_recorder(ui::App& app, unsigned keycode, bool down);

RecordOutcome record_key(KeyRecorder& recorder, unsigned keycode, bool down);
bool any_key_down(const KeyRecorder& recorder, platform::ModifierKey modifier);
// The recorder's name of a key: the shared table's, but only for keys a
// hotkey can use (no Caps Lock, Num Lock, menu key, the key left of Z, ...).
std::optional<std::string> key_name(const platform::GrabKeyTable& keys, unsigned keycode);
RecordedHotkey recorded_hotkey_text(const RecorderEvent& chord);

}  // namespace capture

#include "capture/recorder.h"

#include <array>
#include <string_view>
#include <utility>

#include "framework/app.h"

namespace capture {

namespace {

using platform::ModifierKey;

// The App's recording; absent while nothing records. Only the UI thread
// uses it, and nothing observes it, so a plain reference is handed out.
struct RecorderSlot {
    std::unique_ptr<KeyRecorder> state;
};

std::unique_ptr<KeyRecorder>& recorder_state(ui::App& app) {
    if (!app.has_global<RecorderSlot>()) app.set_global(RecorderSlot{});
    return app.update_global<RecorderSlot>([](RecorderSlot& slot, ui::App&) -> RecorderSlot& { return slot; })
        .state;
}

void close_sender(KeyRecorder& recorder) {
    if (recorder.sender) recorder.sender->close();
    recorder.sender.reset();
}

bool is_modifier(const KeyRecorder& recorder, unsigned keycode) {
    return recorder.keys.modifiers[keycode & 0xFF] != ModifierKey::Other;
}

bool allowed_alone(std::string_view key) {
    if (key == "Pause" || key == "ScrollLock" || key == "PrintScreen") return true;
    if (key.size() < 2 || key[0] != 'F') return false;
    for (char c : key.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<std::string> key_name(const platform::GrabKeyTable& keys, unsigned keycode) {
    auto name = keys.names[keycode & 0xFF];
    if (!name) return std::nullopt;
    // Keys of the shared table that cannot make a hotkey here: lock keys, the
    // menu key and the extra key left of Z. The keypad's Enter is the Enter key.
    static constexpr std::array<std::string_view, 5> unusable = {"CapsLock", "NumLock", "ContextMenu",
                                                                 "IntlBackslash", "NumpadEqual"};
    for (std::string_view u : unusable)
        if (*name == u) return std::nullopt;
    if (*name == "NumpadEnter") return "Enter";
    return std::string(*name);
}

bool any_key_down(const KeyRecorder& recorder, ModifierKey modifier) {
    for (unsigned code = 0; code < 256; ++code)
        if (recorder.keys.modifiers[code] == modifier &&
            (recorder.keys_down[code] || recorder.held_at_start[code]))
            return true;
    return false;
}

RecordOutcome record_key(KeyRecorder& recorder, unsigned keycode, bool down) {
    unsigned k = keycode & 0xFF;
    if (recorder.held_at_start[k]) {
        // A key held since before the recording belongs to whatever it was
        // doing; only a new press after its release counts.
        recorder.held_at_start[k] = down;
        return {std::nullopt, false};
    }
    bool was_down = recorder.keys_down[k];
    if (down) {
        recorder.keys_down[k] = true;
        if (was_down || is_modifier(recorder, k)) return {std::nullopt, true};
        RecorderEvent chord;
        chord.key = key_name(recorder.keys, k);
        chord.ctrl_down = any_key_down(recorder, ModifierKey::Ctrl);
        chord.alt_down = any_key_down(recorder, ModifierKey::Alt);
        chord.shift_down = any_key_down(recorder, ModifierKey::Shift);
        chord.win_down = any_key_down(recorder, ModifierKey::Super);
        return {chord, true};
    }
    recorder.keys_down[k] = false;
    if (!was_down) return {std::nullopt, false};
    if (is_modifier(recorder, k)) return {std::nullopt, true};
    return {RecorderEvent::key_up(), true};
}

RecordedHotkey recorded_hotkey_text(const RecorderEvent& chord) {
    using Kind = RecordedHotkey::Kind;
    if (!chord.key) return {Kind::Unusable, {}};
    bool any_flag = chord.ctrl_down || chord.alt_down || chord.shift_down || chord.win_down;
    if (*chord.key == "Escape" && !any_flag) return {Kind::Cancel, {}};
    if (!any_flag && !allowed_alone(*chord.key)) return {Kind::NeedsModifier, {}};
    std::string text;
    if (chord.ctrl_down) text += "ctrl+";
    if (chord.alt_down) text += "alt+";
    if (chord.shift_down) text += "shift+";
    if (chord.win_down) text += "super+";
    return {Kind::Text, text + *chord.key};
}

void set_recorder_state(ui::App& app, std::unique_ptr<KeyRecorder> state) {
    std::unique_ptr<KeyRecorder> old = std::exchange(recorder_state(app), std::move(state));
    if (old) close_sender(*old);
    // `old` goes here, and with it its grab.
}

void remove_keyboard_hook(ui::App& app) {
    std::unique_ptr<KeyRecorder> old = std::move(recorder_state(app));
    if (old) close_sender(*old);
}

bool recording(ui::App& app) { return recorder_state(app) != nullptr; }

bool feed_recorder(ui::App& app, unsigned keycode, bool down) {
    KeyRecorder* recorder = recorder_state(app).get();
    if (!recorder) return false;
    RecordOutcome outcome = record_key(*recorder, keycode, down);
    if (outcome.event && recorder->sender && !recorder->sender->closed())
        recorder->sender->send(*outcome.event);
    return outcome.swallow;
}

Result<void> install_keyboard_hook(ui::App& app, RecorderSender sender, unsigned long window) {
    remove_keyboard_hook(app);
    auto state = std::make_unique<KeyRecorder>();
    KeyRecorder* target = state.get();
    // The grab lives in the App's global, so the App outlives every call it makes.
    ui::App* owner = &app;
    auto grab = platform::KeyboardGrab::start(
        window, [owner](unsigned keycode, bool down) { feed_recorder(*owner, keycode, down); },
        [owner, target] {
            // The window closed and the server ended the grab: end this
            // recording, unless a newer one took its place.
            if (recorder_state(*owner).get() == target) remove_keyboard_hook(*owner);
        });
    if (!grab) {
        if (sender) sender->close();
        return base::fail("could not install the keyboard hook: " + grab.error().to_string());
    }
    state->held_at_start = (*grab)->held_at_start();
    state->keys = (*grab)->keys();
    state->grab = std::move(*grab);
    state->sender = std::move(sender);
    set_recorder_state(app, std::move(state));
    return {};
}

}  // namespace capture

// The system-wide hotkey: one X connection and one thread ("hotkey") that
// grab key combinations on the root window and report their presses.
//
//   auto manager = TRY(platform::HotkeyManager::create());
//   manager->set_handler([sender](platform::HotkeyEvent e) { ... });   // runs on the "hotkey" thread
//   auto hotkey = TRY(platform::hotkey_parse("ctrl+alt+KeyW"));
//   auto done = manager->register_hotkey(hotkey);
//   if (!done && platform::is_already_registered(done.error())) ...     // another client holds it
//   manager->unregister_hotkey(hotkey);
//
// The combination is grabbed four times, bare and with Caps Lock, Num Lock and
// both, because X matches the lock modifiers exactly; the four grabs are made
// and released together. A key held down repeats as further presses without
// releases (detectable auto-repeat); those are not reported.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "platform/keys.h"

namespace platform {

enum class HotkeyState { Pressed, Released };

struct HotkeyEvent {
    std::uint32_t id = 0;  // hotkey_id of the combination
    HotkeyState state = HotkeyState::Pressed;
};

inline constexpr std::string_view HOTKEY_ALREADY_REGISTERED = "the combination is already registered";
bool is_already_registered(const Error& error);

// A stable id per combination (modifiers and key).
std::uint32_t hotkey_id(const Hotkey& hotkey);

class HotkeyManager {
public:
    // Opens the connection and starts the thread; fails without a display.
    static Result<std::shared_ptr<HotkeyManager>> create();
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // The handler runs on the "hotkey" thread; it must only hand the event on.
    void set_handler(std::function<void(HotkeyEvent)> handler);

    // Both block until the hotkey thread has done the grab and heard the server's answer.
    Result<void> register_hotkey(const Hotkey& hotkey);
    Result<void> unregister_hotkey(const Hotkey& hotkey);

    struct State;

private:
    explicit HotkeyManager(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace platform

/*
 * Registers the capture hotkey with a platform manager and turns its presses into overlay sessions
 * on the UI thread, keeping the text, manager, current registration and suspended flag in the
 * ActiveHotkey global. Setup installs a handler that sends each press into a channel the App
 * drains, registers the hotkey once, then starts a loop that tries again every
 * HOTKEY_RETRY_INTERVAL while it is not registered. The Settings page suspends, which releases the
 * registration, then either changes or resumes. Each registration attempt refreshes the tooltip
 * through the sink global.
 */
#include "capture/hotkey.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/channel.h"
#include "base/log.h"
#include "capture/overlay.h"
#include "config/settings.h"

namespace capture {

namespace {

// Carries no data: the message in the channel only says that a press happened.
struct HotkeyPress {};

// Wrapped so the sink can live as an App global; global_or_default gives an empty sink when none
// was set, so tooltip updates do nothing then.
struct TooltipSink {
    std::function<void(const std::string&)> sink;
};

// Each run schedules the next, so the loop lasts as long as the App; retry_hotkey returns early
// while registered or suspended.
void retry_loop(ui::App& app) {
    app.after(HOTKEY_RETRY_INTERVAL, [](ui::App& app) {
        retry_hotkey(app);
        retry_loop(app);
    });
}

// The registration the Settings page takes out while it records; its failure is ignored.
void release_registered(ui::App& app) {
    // Both are taken out inside the update and the manager is called after it returns, so
    // unregistering does not run while the global is being updated.
    std::optional<platform::Hotkey> taken;
    std::shared_ptr<platform::HotkeyManager> manager;
    app.update_global<ActiveHotkey>([&](ActiveHotkey& a, ui::App&) {
        // Clearing it here makes the tooltip and keystroke_is_hotkey treat the hotkey as
        // unregistered; the suspended flag keeps the retry loop from taking it back.
        taken = std::exchange(a.registered, std::nullopt);
        manager = a.manager;
    });
    if (taken && manager) (void)manager->unregister_hotkey(*taken);
}

}  // namespace

void set_hotkey_tooltip_sink(ui::App& app, std::function<void(const std::string&)> sink) {
    app.set_global(TooltipSink{std::move(sink)});
}

Result<void> setup_hotkey(std::string configured_text, ui::App& app) {
    if (!platform::hotkey_parse(configured_text)) {
        append_log(fmt::format("hotkey {} is not valid, using the default", configured_text));
        configured_text = std::string(platform::DEFAULT_HOTKEY_TEXT);
    }
    // The only error path: an invalid text has already fallen back to the default.
    auto manager = TRY(platform::HotkeyManager::create());
    return setup_hotkey_with(std::move(configured_text), std::move(manager), app);
}

Result<void> setup_hotkey_with(std::string text, std::shared_ptr<platform::HotkeyManager> manager,
                               ui::App& app) {
    if (!platform::hotkey_parse(text)) {
        append_log(fmt::format("hotkey {} is not valid, using the default", text));
        text = std::string(platform::DEFAULT_HOTKEY_TEXT);
    }
    // The channel lives as long as the handler that sends into it and the UI task that drains it.
    auto channel = std::make_shared<base::Channel<HotkeyPress>>();
    // Only Pressed events are sent, so releases never open an overlay; the captured shared_ptr
    // keeps the channel alive for the handler.
    manager->set_handler([channel](platform::HotkeyEvent event) {
        if (event.state == platform::HotkeyState::Pressed) channel->send(HotkeyPress{});
    });
    app.listen(*channel,
               [channel](HotkeyPress, ui::App& app) {
                   // A press that waited in the queue while the Settings page was recording is stale.
                   if (app.global<ActiveHotkey>().suspended) return;
                   open_overlay_session(app);
               })
        .detach();
    app.set_global(ActiveHotkey{text, std::move(manager), std::nullopt, false});
    // A failed first registration is logged, not returned: the retry loop below picks the hotkey
    // up once it is free.
    if (!register_hotkey(app))
        append_log(fmt::format("hotkey {} unavailable, another app holds it", hotkey_display_text(text)));
    retry_loop(app);
    return {};
}

bool register_hotkey(ui::App& app) {
    // The registration is reset before trying, so a failed attempt leaves none, and the returned
    // bool is the new state.
    bool registered = app.update_global<ActiveHotkey>([](ActiveHotkey& a, ui::App&) {
        auto parsed = platform::hotkey_parse(a.hotkey_text);
        a.registered.reset();
        if (parsed && a.manager && a.manager->register_hotkey(*parsed)) a.registered = *parsed;
        return a.registered.has_value();
    });
    update_hotkey_tooltip(app);
    return registered;
}

void retry_hotkey(ui::App& app) {
    const ActiveHotkey& a = app.global<ActiveHotkey>();
    if (a.registered || a.suspended) return;
    if (register_hotkey(app))
        append_log(fmt::format("hotkey {} is free now",
                               hotkey_display_text(app.global<ActiveHotkey>().hotkey_text)));
}

std::string hotkey_tooltip(const ActiveHotkey& a) {
    // While suspended the plain hotkey is shown, so recording never reads as "taken".
    if (a.registered || a.suspended) return fmt::format("Morvane: {}", hotkey_display_text(a.hotkey_text));
    return fmt::format("Morvane: {} is taken by another app", hotkey_display_text(a.hotkey_text));
}

void update_hotkey_tooltip(ui::App& app) {
    std::string text = hotkey_tooltip(app.global<ActiveHotkey>());
    if (const auto& tooltip = app.global_or_default<TooltipSink>().sink) tooltip(text);
}

void suspend_hotkey(ui::App& app) {
    app.update_global<ActiveHotkey>([](ActiveHotkey& a, ui::App&) { a.suspended = true; });
    release_registered(app);
}

void resume_hotkey(ui::App& app) {
    app.update_global<ActiveHotkey>([](ActiveHotkey& a, ui::App&) { a.suspended = false; });
    register_hotkey(app);
}

std::optional<std::string> change_hotkey(std::string_view text, ui::App& app) {
    std::string message;
    auto parsed = platform::hotkey_parse(text);
    if (!parsed) {
        message = parsed.error().to_string();
    } else {
        auto manager = app.global<ActiveHotkey>().manager;
        // The previous registration was released by suspend_hotkey; on success text, registration
        // and suspended flag switch together.
        auto done =
            manager ? manager->register_hotkey(*parsed) : Result<void>(base::fail("no hotkey manager"));
        if (done) {
            app.update_global<ActiveHotkey>([&](ActiveHotkey& a, ui::App&) {
                a.hotkey_text = std::string(text);
                a.registered = *parsed;
                a.suspended = false;
            });
            update_hotkey_tooltip(app);
            append_log(fmt::format("hotkey set to {}", text));
            // Registering and saving are separate: a failed save keeps the new hotkey for this run
            // and still returns a message.
            if (!config::set_hotkey(text)) return std::string("It works for now, but it could not be saved");
            return std::nullopt;
        }
        message = platform::is_already_registered(done.error())
                      ? fmt::format("{} is taken by another app or by Windows", hotkey_display_text(text))
                      : done.error().to_string();
    }
    append_log(fmt::format("could not set hotkey {}: {}", text, message));
    // Any failure clears the suspension and registers the stored text again, so a failed
    // "ctrl+KeyQ" brings back the previous hotkey.
    app.update_global<ActiveHotkey>([](ActiveHotkey& a, ui::App&) { a.suspended = false; });
    register_hotkey(app);
    return message;
}

std::string keystroke_key_for_code(std::string_view code) {
    // "KeyW" gives "w", "Digit5" gives "5"; two or three characters starting with F and a digit 1
    // to 9 give "f5" or "f12".
    if (code.starts_with("Key") && code.size() == 4) return base::ascii_lower(code.substr(3));
    if (code.starts_with("Digit") && code.size() == 6) return std::string(code.substr(5));
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9')
        return base::ascii_lower(code);
    static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
        {"Space", "space"},
        {"Enter", "enter"},
        {"Escape", "escape"},
        {"Tab", "tab"},
        {"Backspace", "backspace"},
        {"Delete", "delete"},
        {"Insert", "insert"},
        {"ArrowLeft", "left"},
        {"ArrowRight", "right"},
        {"ArrowUp", "up"},
        {"ArrowDown", "down"},
        {"Home", "home"},
        {"End", "end"},
        {"PageUp", "pageup"},
        {"PageDown", "pagedown"},
        {"Backquote", "`"},
        {"Backslash", "\\"},
        {"BracketLeft", "["},
        {"BracketRight", "]"},
        {"Comma", ","},
        {"Equal", "="},
        {"Minus", "-"},
        {"Period", "."},
        {"Quote", "'"},
        {"Semicolon", ";"},
        {"Slash", "/"},
        {"PrintScreen", "print"},
        {"Pause", "pause"},
        {"ScrollLock", "scrolllock"},
    };
    for (auto [name, key] : NAMES)
        if (code == name) return std::string(key);
    // A code in no rule and not in the table gives an empty string.
    return {};
}

bool keystroke_is_hotkey(const ui::Keystroke& key, ui::App& app) {
    // False before setup has installed the global.
    if (!app.has_global<ActiveHotkey>()) return false;
    const ActiveHotkey& a = app.global<ActiveHotkey>();
    if (!a.registered || a.suspended) return false;
    std::string wanted = keystroke_key_for_code(a.registered->key);
    // A registered key the framework has no name for is never matched.
    if (wanted.empty() || key.key != wanted) return false;
    std::uint8_t m = a.registered->modifiers;
    // The modifiers must match exactly: with the chord ctrl+KeyS, a keystroke of ctrl+shift+s
    // gives false.
    return key.modifiers.ctrl == bool(m & platform::MOD_CTRL) &&
           key.modifiers.alt == bool(m & platform::MOD_ALT) &&
           key.modifiers.shift == bool(m & platform::MOD_SHIFT) &&
           key.modifiers.super == bool(m & platform::MOD_SUPER);
}

}  // namespace capture

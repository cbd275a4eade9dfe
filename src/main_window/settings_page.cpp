// The Settings page's state and what it does when the user acts on it; the
// drawing is in settings_page_render.cpp.
#include "main_window/settings_page.h"

#include <filesystem>
#include <utility>

#include "base/log.h"
#include "capture/hotkey.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "framework/window.h"
#include "ui/motion.h"

namespace main_window {

namespace {

using Page = ui::Entity<SettingsPage>;
using WeakPage = ui::WeakEntity<SettingsPage>;

// Shown as the recorder's hint while recording goes on: the rejected combination leaves the state
// at Recording, so the next press is still taken.
constexpr std::string_view UNUSABLE_KEY_TEXT = "That key can't be used. Try another.";
constexpr std::string_view NEEDS_MODIFIER_TEXT = "Hold Ctrl, Alt, Shift or Win with that key.";

// Runs f inside an update of the page when it still exists.
template <typename F>
void with_page(const WeakPage& weak, ui::App& app, F&& f) {
    // When the page is gone, the upgrade fails and f never runs. Otherwise f runs inside an
    // update, so it may change the page and notify it.
    if (auto page = weak.upgrade()) app.update(*page, [&](SettingsPage& p, ui::App& app) { f(p, app); });
}

// Only notifies and does not update: a change of a global alters nothing stored in the page, and
// the next render reads the globals again.
void redraw(const WeakPage& weak, ui::App& app) {
    if (auto page = weak.upgrade()) app.notify(*page);
}

}  // namespace

// Each field gets its placeholder and its starting text from the one settings copy below. From
// then on, the field text is written back through apply_inputs.
SettingsPage::SettingsPage(ui::App& app, SettingsServices services_in) : services(std::move(services_in)) {
    // One copy, so the seven fields start from one consistent record.
    const config::Settings settings = config::current_settings();
    file_name_input = ui_kit::new_settings_input(app, "{date}_{time}_{window}", settings.file_name);
    imgur_client_id_input = ui_kit::new_settings_input(app, "Paste your client ID", settings.imgur_client_id);
    catbox_userhash_input = ui_kit::new_settings_input(app, "Optional", settings.catbox_userhash);
    custom_url_input = ui_kit::new_settings_input(app, "https://example.com/upload", settings.custom_url);
    custom_field_input = ui_kit::new_settings_input(app, "file", settings.custom_field);
    custom_header_input =
        ui_kit::new_settings_input(app, "Authorization: Bearer qx7k2m", settings.custom_header);
    custom_link_path_input = ui_kit::new_settings_input(app, "data.link", settings.custom_link_path);
    // Without a sign_in_state service, the entry stays default-constructed until refresh_autostart
    // or toggle_autostart can read it.
    if (services.sign_in_state) sign_in = services.sign_in_state();
    // The render's body tracks this handle.
    focus = app.new_focus_handle();
    // A page dropped while recording must not leave the keyboard grabbed.
    app.on_view_release(this,
                        [](SettingsPage& page, ui::App& app) {
                            // Only the Recording state holds the keyboard hook. Every way out of
                            // it, cancel_recording or a committed key in recorded_key, removes the
                            // hook itself.
                            if (page.recorder_state.kind == HotkeyRecorderState::Kind::Recording)
                                capture::remove_keyboard_hook(app);
                        })
        .detach();
}

// The subscriptions need a weak handle to the page, and that handle exists only after new_entity.
// So the page is built first and observed second. Each closure holds the weak handle and does
// nothing once the page is gone.
Page SettingsPage::create(ui::Window& window, ui::App& app, SettingsServices services) {
    Page page = app.new_entity<SettingsPage>(app, std::move(services));
    WeakPage weak = page.downgrade();
    app.update(page, [&](SettingsPage& p, ui::App& app) {
        p.subscriptions.push_back(
            app.observe_global<config::Settings>([weak](ui::App& app) { redraw(weak, app); }));
        p.subscriptions.push_back(
            app.observe_global<capture::ActiveHotkey>([weak](ui::App& app) { redraw(weak, app); }));
        // Any notification from any of the seven fields reruns apply_inputs, which reads all seven
        // fields together. A single edit is therefore enough to write the whole record.
        for (const auto* field :
             {&p.file_name_input, &p.imgur_client_id_input, &p.catbox_userhash_input, &p.custom_url_input,
              &p.custom_field_input, &p.custom_header_input, &p.custom_link_path_input})
            p.subscriptions.push_back(app.observe(*field, [weak](ui::App& app) {
                with_page(weak, app, [](SettingsPage& p, ui::App& app) { p.apply_inputs(app); });
            }));
    });
    // The window's activation drives on_activation. Losing focus ends a recording; gaining it
    // re-reads the sign-in entry and the desktop's animation switch.
    app.update(page, [&](SettingsPage& p, ui::App&) {
        p.subscriptions.push_back(
            window.observe_activation([weak](bool active, ui::Window& window, ui::App& app) {
                with_page(weak, app,
                          [&](SettingsPage& p, ui::App& app) { p.on_activation(active, window, app); });
            }));
    });
    return page;
}

// At most one section shows a failure. A failed save moves the message to its own section, and any
// successful save clears it wherever it was. For example, a failure under UploadHost followed by a
// successful Saving change clears it. An outcome equal to the current one returns early with no
// redraw.
void SettingsPage::note_save(SettingsSection section, const Result<void>& saved, ui::App& app) {
    std::optional<SettingsSection> now = saved ? std::nullopt : std::optional(section);
    if (now == save_failure) return;
    save_failure = now;
    app.notify(*this);
}

// The record starts from a clone of the current settings, so only the seven text fields can differ
// from what is in effect.
void SettingsPage::apply_inputs(ui::App& app) {
    const config::Settings& current = config::current_settings();
    config::Settings record = current.clone();
    record.file_name = app.read(file_name_input).text();
    record.imgur_client_id = app.read(imgur_client_id_input).text();
    record.catbox_userhash = app.read(catbox_userhash_input).text();
    record.custom_url = app.read(custom_url_input).text();
    record.custom_field = app.read(custom_field_input).text();
    record.custom_header = app.read(custom_header_input).text();
    record.custom_link_path = app.read(custom_link_path_input).text();
    // A caret move, a selection or a focus change notifies too: those write nothing.
    if (record == current) return;
    // Of the seven fields, only file_name belongs to Saving; the six others sit under Upload host.
    // A failure is shown under Saving only when file_name itself changed.
    const auto section =
        record.file_name != current.file_name ? SettingsSection::Saving : SettingsSection::UploadHost;
    // All seven fields are written in one call, and its result decides whether a failure shows or
    // clears.
    auto saved = config::set_text_fields(record);
    note_save(section, saved, app);
}

// A refusal only blocks turning the entry on; turning it off always goes to set_sign_in_entry. A
// refused turn-on writes no new entry and shows the refusal text.
void SettingsPage::toggle_autostart(bool on, ui::App& app) {
    std::optional<std::string> refusal = services.sign_in_refusal ? services.sign_in_refusal() : std::nullopt;
    if (on && refusal) {
        // An entry that starts a file no longer there would start whatever is put at that path later.
        std::error_code ec;
        // The error_code overload does not throw. If the path cannot be checked, it counts as not
        // a regular file, so the dangling entry is removed and the result of that removal is
        // ignored.
        if (sign_in.kind == platform::SignInTarget::Kind::OtherProgram &&
            !std::filesystem::is_regular_file(sign_in.path, ec) && services.set_sign_in_entry)
            (void)services.set_sign_in_entry(false);
        sign_in_message = *refusal;
    } else {
        // With no setter service, a default-constructed result is tested in its place.
        auto changed = services.set_sign_in_entry ? services.set_sign_in_entry(on) : Result<void>{};
        if (changed) {
            sign_in_message.reset();
        } else {
            // The error goes to the log, and the page shows SIGN_IN_FAILED_TEXT until a later
            // toggle succeeds.
            append_log("could not change starting with Windows: " + changed.error().to_string());
            sign_in_message = std::string(SIGN_IN_FAILED_TEXT);
        }
    }
    // The entry is re-read after either branch, so the switch shows what the system holds rather
    // than what was asked for.
    if (services.sign_in_state) sign_in = services.sign_in_state();
    app.notify(*this);
}

// Notifies only on a real change, so an activation that finds the entry as it was does not redraw.
void SettingsPage::refresh_autostart(ui::App& app) {
    if (!services.sign_in_state) return;
    auto now = services.sign_in_state();
    if (now == sign_in) return;
    sign_in = std::move(now);
    app.notify(*this);
}

// cancel_recording does nothing unless a recording is running, so every deactivation may call it.
void SettingsPage::on_activation(bool active, ui::Window&, ui::App& app) {
    if (!active) {
        cancel_recording(app);
        return;
    }
    // The sign-in entry can change outside the program while the window is in the background, so
    // it is read again on each activation.
    refresh_autostart(app);
    // The desktop's switch is read off the UI thread; the animations follow when it answers.
    kit::refresh_desktop_animations(
        app, [](ui::App& app) { kit::sync_animations(app, config::current_settings().animations); },
        services.read_desktop_animations);
}

// Without a prompt service the Browse button does nothing.
void SettingsPage::browse_folder(ui::Window&, ui::App& app) {
    if (!services.prompt_for_folder) return;
    auto weak = Page::from_view(this)->downgrade();
    services.prompt_for_folder(app, std::string(FOLDER_PROMPT),
                               [weak](std::optional<std::filesystem::path> folder, ui::App& app) {
                                   // A cancelled dialog gives no folder, and a page dropped while
                                   // the dialog was open saves nothing.
                                   if (!folder || !weak.upgrade()) return;
                                   // The folder is saved outside the page update; only the result
                                   // is then shown under Saving.
                                   auto saved = config::set_save_folder(*folder);
                                   with_page(weak, app, [&](SettingsPage& p, ui::App& app) {
                                       p.note_save(SettingsSection::Saving, saved, app);
                                   });
                               });
}

// The same button both starts and cancels: a click while recording ends the recording.
void SettingsPage::start_recording(ui::Window& window, ui::App& app) {
    if (recorder_state.kind == HotkeyRecorderState::Kind::Recording) {
        cancel_recording(app);
        return;
    }
    // The active hotkey stays suspended for the whole recording. It is resumed here on a failed
    // install and by cancel_recording.
    capture::suspend_hotkey(app);
    // The hook writes into this channel and the listener below drains it, so both share it.
    auto events = std::make_shared<base::Channel<capture::RecorderEvent>>();
    auto installed = services.install_keyboard_hook
                         ? services.install_keyboard_hook(app, events, window.native_id())
                         : Result<void>(base::fail("no keyboard hook"));
    // A failed install leaves no hook and no task. The state becomes Failed with
    // RECORDING_FAILED_TEXT, and the next click starts a fresh attempt.
    if (!installed) {
        append_log("recording failed: " + installed.error().to_string());
        capture::resume_hotkey(app);
        recorder_state = HotkeyRecorderState::failed(std::string(RECORDING_FAILED_TEXT));
        app.notify(*this);
        return;
    }
    append_log("recording started");
    recorder_state = HotkeyRecorderState::recording();
    // The generation is raised on each start, each cancel and each committed key. The timer
    // compares it with the value it captured, so a timer from an earlier recording cannot end a
    // later one. For example: start (1), cancel (2), start (3); the first timer fires, sees 3
    // instead of 1, and does nothing.
    const std::uint64_t generation = ++recording_generation;
    WeakPage weak = Page::from_view(this)->downgrade();
    // Held so the channel lives as long as the task that reads it; end_recorder_task drops both.
    recorder_events_ = events;
    // Each event goes through recorded_key. A true result ends the task and frees the channel.
    recorder_task_ = app.listen(*events, [weak](capture::RecorderEvent event, ui::App& app) {
        with_page(weak, app, [&](SettingsPage& p, ui::App& app) {
            if (p.recorded_key(event, app)) p.end_recorder_task();
        });
    });
    // After RECORDING_TIMEOUT, 20 seconds, a recording that is still the same one is cancelled.
    app.after(RECORDING_TIMEOUT, [weak, generation](ui::App& app) {
        with_page(weak, app, [&](SettingsPage& p, ui::App& app) {
            if (p.recording_generation == generation) p.cancel_recording(app);
        });
    });
    app.notify(*this);
}

bool SettingsPage::recorded_key(const capture::RecorderEvent& event, ui::App& app) {
    using Kind = capture::RecorderEvent::Kind;
    // An event arriving after the recording ended returns true, so the listener that got it stops.
    if (recorder_state.kind != HotkeyRecorderState::Kind::Recording) return true;
    if (event.kind == Kind::Chord) {
        // Only the first combination of a press counts.
        if (pending_hotkey) return false;
        auto outcome = capture::recorded_hotkey_text(event);
        // Cancel ends the recording. Unusable and NeedsModifier keep recording with a hint. Text
        // only stores the combination; the commit waits for the next non-chord event.
        switch (outcome.kind) {
            case capture::RecordedHotkey::Kind::Cancel:
                cancel_recording(app);
                return true;
            case capture::RecordedHotkey::Kind::Unusable:
                recorder_state = HotkeyRecorderState::recording(std::string(UNUSABLE_KEY_TEXT));
                app.notify(*this);
                return false;
            case capture::RecordedHotkey::Kind::NeedsModifier:
                recorder_state = HotkeyRecorderState::recording(std::string(NEEDS_MODIFIER_TEXT));
                app.notify(*this);
                return false;
            case capture::RecordedHotkey::Kind::Text:
                pending_hotkey = std::move(outcome.text);
                return false;
        }
        return false;
    }
    // A non-chord event with nothing pending changes nothing and keeps recording.
    if (!pending_hotkey) return false;
    // The exchange clears the pending text, so each combination is committed once.
    std::string text = *std::exchange(pending_hotkey, std::nullopt);
    capture::remove_keyboard_hook(app);
    // Raising the generation makes the pending timeout see a different value and leave the new
    // state alone.
    ++recording_generation;
    auto message = capture::change_hotkey(text, app);
    // change_hotkey returns a message only when it fails. A message gives Failed with that text;
    // no message gives Saved.
    recorder_state = message ? HotkeyRecorderState::failed(*message) : HotkeyRecorderState::saved();
    app.notify(*this);
    return true;
}

void SettingsPage::cancel_recording(ui::App& app) {
    // Does nothing unless recording, so the timeout, deactivation and a page switch can all call
    // it.
    if (recorder_state.kind != HotkeyRecorderState::Kind::Recording) return;
    append_log("recording cancelled");
    capture::remove_keyboard_hook(app);
    pending_hotkey.reset();
    ++recording_generation;
    capture::resume_hotkey(app);
    // Idle means the hotkey section shows the active combination again, with its registered or
    // taken message.
    recorder_state = HotkeyRecorderState::idle();
    end_recorder_task();
    app.notify(*this);
}

// The listener is dropped before the channel it drains.
void SettingsPage::end_recorder_task() {
    recorder_task_.reset();
    recorder_events_.reset();
}

}  // namespace main_window

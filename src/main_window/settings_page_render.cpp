// Drawing the Settings page: the frame, the six sections and the footer.
// The render changes nothing; its handlers capture what they act on as it was
// drawn (a switch acts on the state it showed).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "base/time_format.h"
#include "base/utf8.h"
#include "capture/hotkey.h"
#include "capture/naming.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "framework/window.h"
#include "main_window/settings_page.h"
#include "ui/kit.h"
#include "ui/motion.h"
#include "ui/theme.h"

namespace main_window {

namespace {

using ui::rgb;
using ui::rgba;
using Kind = HotkeyRecorderState::Kind;
using WeakPage = ui::WeakEntity<SettingsPage>;

// The current theme is read on each call, so every render takes its colours from the theme in
// effect at that moment.
const theme::Theme& t() { return theme::current(); }

constexpr std::string_view PRODUCT_LINE = "Morvane 0.2.4";
// What this desktop is called in the texts written for Windows.
constexpr std::string_view SYSTEM = "Windows";
// The label of the startup switch, also quoted in the sign-in hints that tell the user which
// switch to use.
constexpr std::string_view START_WITH_SYSTEM = "Start with Windows";

ui::Element settings_column() { return ui::div().flex_col().gap(12); }
ui::Element chip_row() { return ui::div().flex_row().items_center().gap(4); }

// A panel with its id and title. Each section adds its children and then passes the panel through
// Render::finish.
ui::Element section(const std::string& id, const std::string& title) {
    return kit::panel().id(id).child(kit::section_title(title));
}

// Used for the save failure, the sign-in hints and the administrator refusal.
ui::Element warning_hint(const std::string& id, const std::string& text) {
    return kit::hint(text).id(id).color(rgb(t().warning));
}

// A click that runs a setter and shows its save failure under `where`.
ui::MouseHandler setter_click(WeakPage weak, SettingsSection where, std::function<Result<void>()> setter) {
    // The setter runs outside any page update. If the page is gone by then, the change still takes
    // effect but no failure can be shown.
    return [weak, where, setter = std::move(setter)](const ui::MouseEvent&, ui::Window&, ui::App& app) {
        auto saved = setter();
        if (auto page = weak.upgrade())
            app.update(*page, [&](SettingsPage& p, ui::App& app) { p.note_save(where, saved, app); });
    };
}

// A click that runs f inside an update of the page.
ui::MouseHandler page_click(WeakPage weak, std::function<void(SettingsPage&, ui::Window&, ui::App&)> f) {
    // f gets the window the click came from, which start_recording and browse_folder take.
    return [weak, f = std::move(f)](const ui::MouseEvent&, ui::Window& window, ui::App& app) {
        if (auto page = weak.upgrade())
            app.update(*page, [&](SettingsPage& p, ui::App& app) { f(p, window, app); });
    };
}

// Built once for each render. settings is one clone, so every section draws from the same record
// even if a global changes while the sections are being drawn.
struct Render {
    SettingsPage& page;
    WeakPage weak;
    config::Settings settings;
    ui::Window& window;
    ui::App& app;

    // The page's sections end with the save failure when it belongs to them.
    ui::Element finish(ui::Element panel, SettingsSection which) const {
        if (page.save_failure == which)
            panel.child(warning_hint("save-failed", std::string(SAVE_FAILED_TEXT)));
        return panel;
    }

    ui::Element hotkey() const {
        // The registered flag tells whether the combination could be taken. The section redraws
        // whenever this global changes.
        const auto& active = app.global<capture::ActiveHotkey>();
        const std::string shown = capture::hotkey_display_text(active.hotkey_text);
        const auto& state = page.recorder_state;
        std::string label = shown, message;
        std::uint32_t message_colour = t().text_muted;
        ui::Color border = rgba(t().control_border);
        switch (state.kind) {
            case Kind::Idle:
                // An unregistered hotkey puts the warning colour on its message and names the
                // combination that another app holds.
                if (active.registered) {
                    message = "Click to change it";
                } else {
                    message = shown + " is taken by another app. Close it or pick a new combo.";
                    message_colour = t().warning;
                }
                break;
            // With no hint, the muted "Esc cancels" is shown. A hint from a rejected combination
            // takes its place in the warning colour.
            case Kind::Recording:
                label = "Press your combo...";
                border = rgb(t().accent);
                message = state.text.value_or("Esc cancels");
                if (state.text) message_colour = t().warning;
                break;
            case Kind::Saved:
                message = "Saved. That's your hotkey from now on.";
                message_colour = t().success;
                break;
            // The text here is either RECORDING_FAILED_TEXT or the message change_hotkey returned.
            case Kind::Failed:
                message = state.text.value_or("");
                message_colour = t().warning;
                break;
        }
        ui::Element button = ui::div()
                                 .id("hotkey-button")
                                 .shrink_0()
                                 .py(8)
                                 .px(16)
                                 .rounded(10)
                                 .border(1, border)
                                 .bg(rgb(t().raised))
                                 .cursor(ui::Cursor::Pointer)
                                 .size(15)
                                 .weight(600)
                                 .color(rgb(t().text))
                                 .no_wrap()
                                 .child(ui::text(label))
                                 .on_click(page_click(weak, [](SettingsPage& p, ui::Window& w, ui::App& app) {
                                     p.start_recording(w, app);
                                 }));
        return finish(section("section-hotkey", "Hotkey")
                          .child(ui::div()
                                     .flex_row()
                                     .items_center()
                                     .gap(12)
                                     .child(kit::control_hover_style(std::move(button)))
                                     .child(ui::div()
                                                .id("hotkey-message")
                                                .flex_1()
                                                .size(12)
                                                .line_height(16)
                                                .color(rgb(message_colour))
                                                .child(ui::text(message)))),
                      SettingsSection::Hotkey);
    }

    ui::Element saving() const {
        // The folder shown is the resolved one, so an empty setting still shows the folder
        // actually used. The native path is made valid UTF-8 before it is drawn.
        const std::string folder = base::to_valid_utf8(config::resolve_save_folder(settings).native());
        ui::Element folder_row =
            ui::div().flex_row().items_center().gap(8).child(ui::div()
                                                                 .id("save-folder")
                                                                 .flex_1()
                                                                 .size(12.5f)
                                                                 .line_height(17)
                                                                 .color(rgb(t().text_secondary))
                                                                 .truncate()
                                                                 .overflow_hidden()
                                                                 .child(ui::text(folder)));
        folder_row.child(kit::button(
            "browse", "Browse",
            page_click(weak, [](SettingsPage& p, ui::Window& w, ui::App& app) { p.browse_folder(w, app); })));
        // Reset appears only when a folder is set; an empty save_folder already means the resolved
        // default.
        if (!settings.save_folder.empty())
            folder_row.child(kit::button(
                "folder-reset", "Reset",
                setter_click(weak, SettingsSection::Saving, [] { return config::reset_save_folder(); })));
        // The toggle is given the value the switch showed, so a click acts on the state the user
        // saw.
        const bool monthly = settings.monthly_folders;
        // The example expands the saved file name with the current local time and a sample app and
        // page title, then adds ".png". It follows the field once apply_inputs has saved it and
        // the settings global has changed.
        const std::string example =
            capture::expand_file_name(settings.file_name, base::local_tm(std::chrono::system_clock::now()),
                                      "chrome", "Example page") +
            ".png";
        return finish(
            section("section-saving", "Saving")
                .child(std::move(folder_row))
                .child(kit::switch_row(
                    app, "monthly", "Monthly folders", monthly,
                    setter_click(weak, SettingsSection::Saving,
                                 [monthly] { return config::toggle_monthly_folders(monthly); })))
                .child(input_row("File name", page.file_name_input))
                .child(kit::muted(example)
                           .id("file-name-example")
                           .color(rgb(t().text_secondary))
                           .overflow_hidden())
                .child(kit::hint(
                    "Use {date} {time} {window} {title}, or {year} {month} {day} {hour} {minute} {second}. "
                    "{window} is the app you captured, or Desktop.")),
            SettingsSection::Saving);
    }

    ui::Element upload_host() const {
        struct Chip {
            const char* id;
            const char* label;
            config::UploadHost host;
        };
        ui::Element chips = chip_row();
        // The selected chip is the one whose host equals the setting. A click saves that host and
        // reports failure under Upload host.
        for (const Chip& c : {Chip{"host-imgur", "Imgur", config::UploadHost::Imgur},
                              Chip{"host-catbox", "Catbox", config::UploadHost::Catbox},
                              Chip{"host-custom", "Custom", config::UploadHost::Custom}})
            chips.child(kit::chip(c.id, c.label, settings.host == c.host,
                                  setter_click(weak, SettingsSection::UploadHost,
                                               [host = c.host] { return config::set_host(host); })));
        ui::Element panel =
            section("section-upload-host", "Upload host")
                .child(kit::hint(
                    "A capture is only ever on your clipboard until you click Upload on its card in the "
                    "corner, or Draw on it first and upload from there."))
                .child(std::move(chips));
        // Only the chosen host's fields are drawn; the other fields still exist and keep their
        // text.
        switch (settings.host) {
            case config::UploadHost::Imgur:
                panel.child(input_row("Client ID", page.imgur_client_id_input))
                    .child(kit::hint(
                        "Free. Sign in at imgur.com first, or the page below just opens the homepage. "
                        "Choose \"Anonymous usage without user authorization\", then paste the Client "
                        "ID here."))
                    .child(chip_row().child(
                        kit::button("imgur-register", "Get a client ID",
                                    page_click(weak, [](SettingsPage& p, ui::Window&, ui::App&) {
                                        // Without an open_https_link service the button does
                                        // nothing.
                                        if (p.services.open_https_link)
                                            p.services.open_https_link(IMGUR_REGISTER_LINK);
                                    }))));
                break;
            case config::UploadHost::Catbox:
                panel.child(input_row("User hash", page.catbox_userhash_input))
                    .child(kit::hint(
                        "Works with no account. A user hash keeps the uploads on your Catbox account."));
                break;
            case config::UploadHost::Custom:
                panel.child(input_row("Upload URL", page.custom_url_input))
                    .child(input_row("File field", page.custom_field_input))
                    .child(input_row("Header", page.custom_header_input))
                    .child(input_row("Link path in the JSON response", page.custom_link_path_input))
                    .child(kit::hint(
                        "Sent as a multipart POST. Leave the link path empty if the response is just "
                        "the link."));
                break;
        }
        return finish(std::move(panel), SettingsSection::UploadHost);
    }

    ui::Element text_in_pictures() const {
        const bool reading = settings.read_text;
        ui::Element panel =
            section("section-text", "Text in pictures")
                .child(kit::switch_row(app, "read-text", "Read text in captures", reading,
                                       setter_click(weak, SettingsSection::TextInPictures, [reading] {
                                           return config::toggle_read_text(reading);
                                       })));
        // With reading off, only the switch and this hint are drawn, and the recognizer's
        // languages are not asked for.
        if (!reading) {
            panel.child(
                kit::hint(
                    "Off, and what was read has been deleted. Turned back on, every capture is read again.")
                    .id("reading-hint"));
            return finish(std::move(panel), SettingsSection::TextInPictures);
        }
        // The installed languages are asked for on every render while reading is on. With no
        // service, or none installed, the hint says "nothing yet".
        std::vector<std::string> installed = page.services.recognizer_languages
                                                 ? page.services.recognizer_languages()
                                                 : std::vector<std::string>{};
        std::string reads = installed.empty() ? "nothing yet" : fmt::format("{}", fmt::join(installed, ", "));
        panel.child(
            kit::hint(fmt::format("{} reads the words in each capture, on this {}, so History's search finds "
                                  "them and Copy text takes them. Nothing is sent anywhere. Reads: {}.",
                                  SYSTEM, "PC", reads))
                .id("reading-hint"));
        // Missing languages are the supported names not found among the installed ones, compared
        // by exact display name. For example, installed English and Japanese leaves the other ten
        // listed.
        std::vector<std::string_view> missing;
        for (std::string_view name : SUPPORTED_LANGUAGES)
            if (std::find(installed.begin(), installed.end(), name) == installed.end())
                missing.push_back(name);
        if (!missing.empty()) {
            panel
                .child(kit::hint(fmt::format(
                                     "Add a language in {} Settings to read it too, from the next start: {}.",
                                     SYSTEM, fmt::join(missing, ", ")))
                           .id("languages-hint"))
                .child(ui::div().flex_row().child(
                    kit::button("language-settings", "Language settings",
                                page_click(weak, [](SettingsPage& p, ui::Window&, ui::App&) {
                                    // The button exists only while a language is missing and opens
                                    // a folder only when both services are there.
                                    if (p.services.open_folder && p.services.language_folder)
                                        p.services.open_folder(p.services.language_folder());
                                }))));
        }
        return finish(std::move(panel), SettingsSection::TextInPictures);
    }

    ui::Element appearance() const {
        ui::Element chips = chip_row().flex_wrap();
        // A chip's id is "theme-" plus the key. It is selected when the theme setting equals that
        // key, and a click saves that key under Appearance.
        auto theme_chip = [&](std::string_view key, std::string_view label) {
            return kit::chip(fmt::format("theme-{}", key), std::string(label), settings.theme == key,
                             setter_click(weak, SettingsSection::Appearance,
                                          [key = std::string(key)] { return config::set_theme(key); }));
        };
        for (const theme::Theme& record : theme::themes)
            chips.child(theme_chip(record.key, record.display_name));
        // The chip that follows the system's theme comes after every named theme.
        chips.child(theme_chip(theme::system_key, theme::system_display_name));
        const bool animations = settings.animations;
        std::string motion_hint;
        // animations_on is the effect in force. Setting on but desktop off gives false here and
        // true for animations, so the second text explains why nothing moves. Setting off gives
        // the third text.
        if (kit::animations_on.load(std::memory_order_relaxed))
            motion_hint =
                "The cards in the corner, the menus and the switches slide as they come and go. Taking a "
                "screenshot never waits for them.";
        else if (animations)
            motion_hint =
                std::string(SYSTEM) +
                " has its animation effects turned off, so Morvane holds still whatever this is set to.";
        else
            motion_hint = "Everything appears where it belongs instead of sliding there.";
        return finish(
            section("section-appearance", "Appearance")
                .child(std::move(chips))
                .child(kit::hint(fmt::format("Follow {} shows Paper while {} is set to light and Razozo "
                                             "while it is set to dark.",
                                             SYSTEM, SYSTEM)))
                .child(kit::switch_row(
                    app, "animations", "Animations", animations,
                    setter_click(weak, SettingsSection::Appearance,
                                 [animations] { return config::toggle_animations(animations); })))
                .child(kit::hint(motion_hint).id("animations-hint")),
            SettingsSection::Appearance);
    }

    ui::Element startup() const {
        using Target = platform::SignInTarget::Kind;
        const auto& services = page.services;
        // The switch is on only for an entry that starts this program. An entry for another
        // program shows it off, so a click asks toggle_autostart(true), which replaces or clears
        // that entry.
        const bool signed_in = page.sign_in.kind == Target::ThisProgram;
        ui::Element panel = section("section-startup", "Startup")
                                .child(kit::switch_row(
                                    app, "autostart", std::string(START_WITH_SYSTEM), signed_in,
                                    page_click(weak, [signed_in](SettingsPage& p, ui::Window&, ui::App& app) {
                                        p.toggle_autostart(!signed_in, app);
                                    })));
        if (auto hint = sign_in_hint()) panel.child(std::move(*hint));

        const bool admin = settings.run_as_admin;
        panel.child(kit::switch_row(app, "run-as-admin", "Run as administrator", admin,
                                    setter_click(weak, SettingsSection::Startup,
                                                 [admin] { return config::toggle_run_as_admin(admin); })));
        // Without the service, the process counts as not elevated.
        const bool elevated = services.process_is_elevated && services.process_is_elevated();
        const auto refusal = services.elevation_refusal ? services.elevation_refusal() : std::nullopt;
        std::string text;
        // The running process's rights come first, then a refusal, then the setting for the next
        // start.
        if (elevated)
            text = admin ? "Morvane is running as administrator."
                         : "Morvane keeps its administrator rights until it is closed. Its next start is a "
                           "normal one.";
        else if (refusal)
            text = *refusal;
        else if (admin)
            text = "Morvane will ask for administrator rights the next time it starts.";
        else
            text =
                "Turn on Run as administrator if the hotkey does nothing while a game, or an app that runs "
                "as "
                "administrator itself, is in front. Windows will then ask for permission each time Morvane "
                "starts.";
        // A refusal alone decides the warning colour.
        panel.child(refusal ? warning_hint("admin-hint", text) : kit::hint(text).id("admin-hint"));
        return finish(std::move(panel), SettingsSection::Startup);
    }

    std::optional<ui::Element> sign_in_hint() const {
        using Target = platform::SignInTarget::Kind;
        const auto& sign_in = page.sign_in;
        // A message from the last toggle outranks every state-based hint and stays until a toggle
        // succeeds.
        if (page.sign_in_message) return warning_hint("sign-in-hint", *page.sign_in_message);
        if (sign_in.kind == Target::ThisProgram) {
            if (auto refusal = page.services.sign_in_refusal ? page.services.sign_in_refusal() : std::nullopt)
                return warning_hint("sign-in-hint", *refusal);
            return std::nullopt;
        }
        // Any kind other than this program or another program gets no hint.
        if (sign_in.kind != Target::OtherProgram) return std::nullopt;
        std::error_code ec;
        // An entry whose file still exists only points to the switch. One whose file is gone, or
        // whose path cannot be checked, is shown as a warning.
        if (std::filesystem::is_regular_file(sign_in.path, ec))
            return kit::hint(
                       fmt::format(
                           "{} starts another copy of Morvane when you sign in: {}. Turn on {} to start "
                           "this one instead.",
                           SYSTEM, sign_in.path, START_WITH_SYSTEM))
                .id("sign-in-hint");
        return warning_hint(
            "sign-in-hint",
            fmt::format("{} tries to start a copy of Morvane that is no longer there: {}. Anything put "
                        "at that path later would start when you sign in. Click {} to clear it.",
                        SYSTEM, sign_in.path, START_WITH_SYSTEM));
    }

    ui::Element footer() const {
        ui::Element row = ui::div()
                              .id("settings-footer")
                              .flex_row()
                              .flex_wrap()
                              .items_center()
                              .gap(12)
                              .child(kit::muted(std::string(PRODUCT_LINE)));
        // The offer is asked for on each render. While it installs, a text replaces the button, so
        // a second update cannot be started from here.
        auto offer = page.services.update_offer ? page.services.update_offer(app) : std::nullopt;
        if (offer) {
            if (offer->installing)
                row.child(kit::muted("Updating to " + offer->version + "...").id("updating"));
            else
                row.child(kit::button("update", "Update to " + offer->version,
                                      page_click(weak, [](SettingsPage& p, ui::Window&, ui::App& app) {
                                          if (p.services.start_update) p.services.start_update(app);
                                      })));
        }
        return row;
    }
};

}  // namespace

// The label sits above the field's own view, 5 pixels apart.
ui::Element input_row(const std::string& label, const ui_kit::TextInputHandle& field) {
    return ui::div().flex_col().gap(5).child(kit::muted(label)).child(ui::view(field));
}

// The weak handle given to each handler lets a click on a page that has since gone do nothing.
ui::Element SettingsPage::render(ui::Window& window, ui::App& app) {
    const Render r{*this, ui::Entity<SettingsPage>::from_view(this)->downgrade(),
                   config::current_settings().clone(), window, app};
    // At 900 logical pixels or more, the sections split into two columns. At 899 they stack in one
    // column, capped at 620 wide.
    const bool wide = window.size().width >= WIDE_PAGE_WIDTH;
    ui::Element sections;
    if (wide) {
        sections = ui::div()
                       .id("settings-columns")
                       .flex_row()
                       .items_start()
                       .gap(12)
                       .child(settings_column()
                                  .id("settings-column-1")
                                  .flex_1()
                                  .child(r.hotkey())
                                  .child(r.saving())
                                  .child(r.appearance()))
                       .child(settings_column()
                                  .id("settings-column-2")
                                  .flex_1()
                                  .child(r.upload_host())
                                  .child(r.text_in_pictures())
                                  .child(r.startup()));
    } else {
        // The narrow order follows SettingsSection. The wide layout groups Hotkey, Saving and
        // Appearance on the left and the other three on the right.
        sections = settings_column()
                       .id("settings-column-1")
                       .child(r.hotkey())
                       .child(r.saving())
                       .child(r.upload_host())
                       .child(r.text_in_pictures())
                       .child(r.appearance())
                       .child(r.startup());
    }
    ui::Element content = settings_column()
                              .id("settings-content")
                              .w_full()
                              .max_w(wide ? 1040.0f : 620.0f)
                              .p(18)
                              .child(kit::page_title("Morvane", "settings"))
                              .child(std::move(sections))
                              .child(r.footer());
    // The body tracks the page's focus handle and scrolls vertically. The content is centred in a
    // row inside it.
    return ui::div()
        .id("settings-body")
        .track_focus(focus)
        .flex_col()
        .flex_1()
        .min_h(0)
        .scroll_y(scroll)
        .child(ui::div().flex_row().justify_center().child(std::move(content)));
}

}  // namespace main_window

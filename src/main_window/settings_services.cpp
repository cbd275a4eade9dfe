/*
 * Fills the SettingsServices entries that the layers below the main window can answer, each with a
 * lambda forwarding to platform, library, ui, capture or update code. The sign-in, refusal, link,
 * open-folder and animation entries stay empty for the launch to fill.
 */
#include "main_window/settings_services.h"

#include "framework/system.h"
#include "library/ocr.h"
#include "library/recognizer.h"
#include "platform/elevation.h"
#include "update/updates.h"

namespace main_window {

SettingsServices lower_settings_services() {
    SettingsServices s;
    s.process_is_elevated = [] { return platform::process_is_elevated(); };
    s.recognizer_languages = [] { return library::copy_recognizer_languages(); };
    s.language_folder = [] { return library::tessdata_folder(); };
    s.prompt_for_folder = [](ui::App& app, const std::string& prompt, FolderAnswer answer) {
        ui::pick_folder(app, prompt, {}, std::move(answer));
    };
    s.install_keyboard_hook = [](ui::App& app, capture::RecorderSender sender, unsigned long window) {
        return capture::install_keyboard_hook(app, std::move(sender), window);
    };
    // No offer when no Updates global is registered or it found no release; otherwise the
    // release's version and whether its install is under way.
    s.update_offer = [](ui::App& app) -> std::optional<UpdateOffer> {
        if (!app.has_global<update::Updates>()) return std::nullopt;
        const auto& updates = app.global<update::Updates>();
        if (!updates.release) return std::nullopt;
        return UpdateOffer{updates.release->version, updates.installing};
    };
    s.start_update = [](ui::App& app) { update::start_update(app); };
    return s;
}

}  // namespace main_window

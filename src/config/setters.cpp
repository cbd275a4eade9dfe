/*
 * Every setter edits the shared settings through change, which applies the edit inside
 * update_settings, saves the result, logs a failed save and returns the save's result. Toggle
 * setters take the value currently shown and store its opposite. resolve_save_folder picks where
 * screenshots go: the configured folder, then MORVANE_HOME, then the pictures folder, then a
 * relative folder.
 */
#include <cstdlib>
#include <functional>

#include "base/ascii.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "platform/paths.h"

namespace config {

namespace fs = std::filesystem;

namespace {

Result<void> change(const std::function<void(Settings&)>& apply) {
    return update_settings([&](Settings& settings) {
        apply(settings);
        auto saved = save_settings(settings);
        if (!saved) append_log("could not save settings: " + saved.error().to_string());
        return saved;
    });
}

}  // namespace

Result<void> set_save_folder(const fs::path& folder) {
    return change([&](Settings& s) { s.save_folder = base::to_valid_utf8(folder.native()); });
}
Result<void> save_current_settings() {
    return change([](Settings&) {});
}
Result<void> toggle_monthly_folders(bool shown) {
    return change([&](Settings& s) { s.monthly_folders = !shown; });
}
Result<void> reset_save_folder() {
    return change([](Settings& s) { s.save_folder.clear(); });
}
Result<void> toggle_run_as_admin(bool shown) {
    return change([&](Settings& s) { s.run_as_admin = !shown; });
}
Result<void> set_theme(std::string_view key) {
    return change([&](Settings& s) { s.theme = key; });
}
Result<void> toggle_animations(bool shown) {
    return change([&](Settings& s) { s.animations = !shown; });
}
Result<void> toggle_read_text(bool shown) {
    return change([&](Settings& s) { s.read_text = !shown; });
}
Result<void> set_host(UploadHost host) {
    return change([&](Settings& s) { s.host = host; });
}
// Replaces the whole record, not only its text fields.
Result<void> set_text_fields(const Settings& record) {
    return change([&](Settings& s) { s = record; });
}
Result<void> set_hotkey(std::string_view hotkey) {
    return change([&](Settings& s) { s.hotkey = hotkey; });
}

fs::path resolve_save_folder(const Settings& settings) {
    auto trimmed = base::trim_white_space(settings.save_folder);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
    // Set but empty, the variable yields the relative path "Screenshots".
    if (const char* home = std::getenv("MORVANE_HOME")) return fs::path(home) / "Screenshots";
    if (auto pictures = platform::pictures_folder()) {
        fs::path fresh = *pictures / "Morvane";
        fs::path former = *pictures / "Pellisk";
        std::error_code ec;
        // The older folder wins only while the new one is absent and the old one present;
        // symlink_status counts a link as present even when its target is gone, and a status that
        // cannot be read counts as absent.
        if (!fs::exists(fs::symlink_status(fresh, ec)) && fs::exists(fs::symlink_status(former, ec)))
            return former;
        return fresh;
    }
    return fs::path("Screenshots");
}

}  // namespace config

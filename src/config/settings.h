// The user settings record and its file "settings.json" in the home folder.
//
//   Settings s = load_settings();          // before the UI exists
//   save_settings(s);                      // the one writing path (UI thread)
//
// The record is a plain value; a copy travels with every capture and upload.
// The file holds the 15 keys in field order, pretty-printed with a two-space
// indent and no final line feed. Reading refuses a duplicate key, a null or a
// wrong type; unknown keys are skipped; absent keys take their defaults. A file
// that cannot be read is moved to "settings.json.bad"; any other failure to
// open it switches saving off for the run (`SETTINGS_SAVABLE`).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/keys.h"
#include "ui/theme.h"

namespace config {

// Each spelled once, where its meaning lives: the hotkey text with the keys,
// the theme key with the themes.
inline constexpr std::string_view DEFAULT_HOTKEY = platform::DEFAULT_HOTKEY_TEXT;
inline constexpr std::string_view DEFAULT_THEME = theme::DEFAULT_THEME;

enum class UploadHost { Imgur, Catbox, Custom };

// Fields in file order: the keys of "settings.json" are the field names.
struct Settings {
    std::string hotkey{DEFAULT_HOTKEY};
    std::string save_folder;
    bool monthly_folders = true;
    std::string file_name = "{date}_{time}_{window}";
    UploadHost host = UploadHost::Imgur;
    std::string imgur_client_id;
    std::string catbox_userhash;
    std::string custom_url;
    std::string custom_field = "file";
    std::string custom_header;
    std::string custom_link_path;
    bool run_as_admin = false;
    std::string theme{DEFAULT_THEME};
    bool animations = true;
    bool read_text = true;

    Settings clone() const { return *this; }
    bool operator==(const Settings&) const = default;
};

// The folder screenshots go to: the trimmed "save_folder", else
// $MORVANE_HOME/Screenshots, else "Morvane" (or an existing "Pellisk") in the
// Pictures folder, else "Screenshots". Creates nothing.
std::filesystem::path resolve_save_folder(const Settings& settings);

inline constexpr std::string_view NOT_SAVABLE_TEXT =
    "the settings file could not be loaded, so it is being left alone";

// Whether save_settings may write; set once by load_settings.
inline std::atomic<bool> SETTINGS_SAVABLE{true};

// "imgur", "catbox", "custom".
std::string_view upload_host_key(UploadHost host);

std::filesystem::path settings_path();

// The whole file as UTF-8 text. Up to 10 tries 100 ms apart; "not found"
// (ENOENT) and "invalid data" (EILSEQ: not UTF-8) stop at once.
Result<std::string> read_settings_file(const std::filesystem::path& path,
                                       const std::function<void(std::chrono::milliseconds)>& sleep = {});

// The reader's rules alone (object or array form); nullopt on any failure. A
// text holding a NUL is not taken: that key keeps its default and is named in
// `refused`.
std::optional<Settings> deserialize_settings(std::string_view text,
                                             std::vector<std::string>* refused = nullptr);
// Leading byte-order marks skipped, then deserialize, then the repairs: a
// hotkey of only white space and an unknown theme take their defaults.
std::optional<Settings> parse_settings(std::string_view text, std::vector<std::string>* refused = nullptr);
// The exact file text.
std::string serialize_settings(const Settings& settings);

struct SetAside {
    Settings settings;
    std::string message;
    bool savable = false;
};
// Moves an unreadable "settings.json" to "settings.json.bad".
SetAside set_aside_bad_settings(const std::filesystem::path& path);

// Never fails: reads, repairs or falls back, sets SETTINGS_SAVABLE, and hands
// a warning (already logged) to `alert`, by default the "alert" thread.
using AlertSink = std::function<void(std::string message)>;
void start_alert_thread(std::string message);
Settings load_settings(const AlertSink& alert = start_alert_thread);

// The "alert" thread's body: the warning box, until the user closes it.
void show_alert(const std::string& message);

// Writes "settings.json.tmp" (0600), flushes it to disk and renames it over
// "settings.json".
Result<void> save_settings(const Settings& settings);

// run_as_admin of the file, false on any failure; no log, no move, no box.
bool read_run_as_admin();
// True when the settings file's metadata cannot be read.
bool settings_file_missing();

// The setters: each changes the Settings global on the UI thread, saves the
// whole record at once and logs a failed save ("could not save settings: "
// and the error chain), handing the error back. The change stays in memory
// even when it could not be saved. Toggles take the value the control
// showed when it was clicked.
Result<void> set_save_folder(const std::filesystem::path& folder);
Result<void> save_current_settings();
Result<void> toggle_monthly_folders(bool shown);
Result<void> reset_save_folder();
Result<void> toggle_run_as_admin(bool shown);
Result<void> set_theme(std::string_view key);
Result<void> toggle_animations(bool shown);
Result<void> toggle_read_text(bool shown);
Result<void> set_host(UploadHost host);
Result<void> set_text_fields(const Settings& record);
Result<void> set_hotkey(std::string_view hotkey);

}  // namespace config

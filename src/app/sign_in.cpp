/*
 * Reads, writes and upkeeps the desktop autostart entry, and repairs the entry in the applications
 * folder. Each operation has an "_in" form that takes the folder and program path, and a plain
 * form that finds them from the environment and current_exe. sign_in_target compares an entry's
 * Exec command with this program's path. Reading the state and carrying over the legacy entry both
 * go through it. A switched-off entry reads as no target.
 */
#include "app/sign_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/trust.h"
#include "base/ascii.h"
#include "base/log.h"
#include "base/version.h"
#include "platform/desktop_entry.h"
#include "platform/paths.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ENTRY_FILE = "morvane.desktop";
constexpr std::string_view LEGACY_ENTRY_FILE = "pellisk.desktop";
constexpr std::string_view DISABLED_KEY = "X-GNOME-Autostart-enabled";
constexpr std::string_view VERSION_KEY = "X-Morvane-Version";

// A variable that is unset or empty falls back to the folder under $HOME. Without a HOME, it falls
// back to the same folder under ".".
fs::path env_folder(const char* variable, const char* fallback_under_home) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / fallback_under_home;
}

// Folder texts compare without trailing separators.
std::string folder_key(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // For example, "/opt/app//" becomes "/opt/app", while a lone "/" is kept.
    return text;
}

// Either mark alone is enough to switch the entry off.
bool entry_switched_off(const std::map<std::string, std::string>& keys) {
    auto disabled = keys.find(std::string(DISABLED_KEY));
    auto hidden = keys.find("Hidden");
    return (disabled != keys.end() && disabled->second == "false") ||
           (hidden != keys.end() && hidden->second == "true");
}

std::optional<std::string> exec_of(const std::optional<std::map<std::string, std::string>>& keys) {
    if (!keys) return std::nullopt;
    auto it = keys->find("Exec");
    if (it == keys->end()) return std::nullopt;
    return it->second;
}

platform::DesktopKeys entry_keys(const std::string& command, bool switched_off) {
    platform::DesktopKeys keys = {
        {"Type", "Application"}, {"Name", std::string(base::PRODUCT)}, {"Exec", command}};
    if (switched_off) keys.emplace_back(std::string(DISABLED_KEY), "false");
    return keys;
}

}  // namespace

fs::path autostart_folder() {
    if (const char* home = std::getenv("MORVANE_HOME")) return fs::path(home) / "autostart";
    return env_folder("XDG_CONFIG_HOME", ".config") / "autostart";
}

fs::path applications_folder() { return env_folder("XDG_DATA_HOME", ".local/share") / "applications"; }

std::string sign_in_command(const fs::path& program) {
    return platform::quote_exec_argument(program.string());
}

// A missing or blank command gives the empty target. A quoted program that differs is another
// program. An unquoted program text that starts with this path followed by a space still counts as
// this program. Any other text is reported whole, after trimming.
SignInTarget sign_in_target(const std::optional<std::string>& command, const fs::path& program) {
    if (!command) return {};
    auto text = base::trim_ascii_space(*command);
    if (text.empty()) return {};
    auto exec = platform::exec_program(text);
    const std::string key = program.string();
    // Paths compare exactly: the file systems here tell letter case apart.
    if (exec.program == key) return {SignInTarget::Kind::ThisProgram, {}};
    if (exec.quoted) return {SignInTarget::Kind::OtherProgram, exec.program};
    if (exec.program.size() > key.size() && exec.program.starts_with(key) && exec.program[key.size()] == ' ')
        return {SignInTarget::Kind::ThisProgram, {}};
    return {SignInTarget::Kind::OtherProgram, std::string(text)};
}

SignInTarget sign_in_state_in(const fs::path& folder, const fs::path& program) {
    auto keys = platform::read_desktop_entry(folder / ENTRY_FILE);
    // A switched-off entry gives the empty target without its Exec being read. A missing file
    // gives no keys, and so the empty target as well.
    if (keys && entry_switched_off(*keys)) return {};
    return sign_in_target(exec_of(keys), program);
}

SignInTarget sign_in_state() {
    auto program = platform::current_exe();
    if (!program) return {};
    return sign_in_state_in(autostart_folder(), *program);
}

Result<void> set_sign_in_entry_in(const fs::path& folder, const fs::path& program, bool on) {
    auto file = folder / ENTRY_FILE;
    // A new entry never carries the switched-off mark, and switching off leaves nothing behind.
    if (on) return platform::write_desktop_entry(file, entry_keys(sign_in_command(program), false));
    // Switching off when there is no file already succeeds.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return base::fail_errno();
    return {};
}

Result<void> set_sign_in_entry(bool on) {
    auto program = platform::current_exe();
    if (on) {
        if (!program) return base::fail("the path of this program is not known");
        if (auto reason = sign_in_refusal()) return base::fail(*reason);
    }
    // Switching off still works when this program's path is unknown, because only the folder is
    // needed to remove the file.
    return set_sign_in_entry_in(autostart_folder(), program.value_or(fs::path{}), on);
}

void carry_over_sign_in_entry_in(const fs::path& folder, const fs::path& program) {
    auto legacy_file = folder / LEGACY_ENTRY_FILE;
    auto legacy = platform::read_desktop_entry(legacy_file);
    auto old_command = exec_of(legacy);
    if (!old_command) return;
    // An entry that already has an Exec line is kept as it stands, and only the legacy file goes.
    if (!exec_of(platform::read_desktop_entry(folder / ENTRY_FILE))) {
        std::string command = *old_command;
        auto target = sign_in_target(old_command, program);
        // The old command is rewritten only when it names another program in this program's own
        // folder: with this program at "/opt/app/new", an Exec of "/opt/app/old" becomes this
        // program's quoted path. The old switched-off mark is carried over.
        if (target.kind == SignInTarget::Kind::OtherProgram &&
            folder_key(fs::path(target.path).parent_path().string()) ==
                folder_key(program.parent_path().string()))
            command = sign_in_command(program);
        // The old entry goes only once the new one stands, so a failed write loses nothing.
        if (!platform::write_desktop_entry(folder / ENTRY_FILE,
                                           entry_keys(command, entry_switched_off(*legacy))))
            return;
        append_log("the sign-in entry is now called Morvane: " + command);
    }
    ::unlink(legacy_file.c_str());
}

void carry_over_sign_in_entry() {
    if (auto program = platform::current_exe()) carry_over_sign_in_entry_in(autostart_folder(), *program);
}

void repair_uninstall_entry_in(const fs::path& folder, const fs::path& program) {
    auto file = folder / ENTRY_FILE;
    auto keys = platform::read_desktop_entry(file);
    if (!keys) return;
    auto location = keys->find("Path");
    // Only an entry whose Path names this program's folder is touched, and entries that belong
    // elsewhere are left alone.
    if (location == keys->end() || folder_key(location->second) != folder_key(program.parent_path().string()))
        return;
    platform::DesktopKeys changes;
    auto name = keys->find("Name");
    if (name == keys->end() || name->second != base::PRODUCT)
        changes.emplace_back("Name", std::string(base::PRODUCT));
    auto version = keys->find(std::string(VERSION_KEY));
    if (version == keys->end() || version->second != base::VERSION)
        changes.emplace_back(std::string(VERSION_KEY), std::string(base::VERSION));
    // The write happens only when the Name or the version key differs, and its result is not
    // checked.
    if (!changes.empty()) (void)platform::update_desktop_entry(file, changes);
}

void repair_uninstall_entry() {
    if (auto program = platform::current_exe()) repair_uninstall_entry_in(applications_folder(), *program);
}

}  // namespace app

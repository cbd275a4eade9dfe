// Reading and editing freedesktop desktop entries (".desktop" files), which
// stand in for the sign-in and installer records of the desktop.
//
//   auto keys = platform::read_desktop_entry(file);          // [Desktop Entry] keys, unescaped
//   TRY(platform::write_desktop_entry(file, {{"Type", "Application"}, {"Exec", cmd}}));
//   TRY(platform::update_desktop_entry(file, {{"Name", "Morvane"}}));  // other lines kept
//
// Values are plain texts here; the string escapes of the format (\s \n \t \r \\)
// are applied on writing and undone on reading. Exec commands have quoting rules
// of their own on top: `quote_exec_argument` and `exec_program`.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

using DesktopKeys = std::vector<std::pair<std::string, std::string>>;

// The keys of the "[Desktop Entry]" group, or nothing when the file cannot be read.
std::optional<std::map<std::string, std::string>> read_desktop_entry(const std::filesystem::path& file);

// Writes a whole new entry (a temporary sibling renamed over the file).
Result<void> write_desktop_entry(const std::filesystem::path& file, const DesktopKeys& keys);

// Sets keys of the "[Desktop Entry]" group, keeping every other line as it was.
Result<void> update_desktop_entry(const std::filesystem::path& file, const DesktopKeys& keys);

std::string escape_desktop_value(std::string_view text);
std::string unescape_desktop_value(std::string_view text);

// One Exec argument in double quotes, with the characters the format reserves escaped.
std::string quote_exec_argument(std::string_view argument);

// The program an Exec command starts: for a quoted command the text inside the
// first pair of quotes (to the end when the closing quote is missing), with the
// Exec escapes undone; `quoted` tells which form the command had.
struct ExecProgram {
    std::string program;
    bool quoted = false;
};
ExecProgram exec_program(std::string_view command);

}  // namespace platform

// The program's log: "morvane.log" in the home folder.
//
//   base::set_log_folder(home);           // once, at start-up
//   base::append_log("ready, hotkey ..."); // from any thread
//
// Each line is the local time ("%Y-%m-%d %H:%M:%S%.3f"), a blank, the text and
// a line feed. Before a write, a log over 1048576 bytes is moved to
// "morvane.old.log". Every failure of logging is ignored. Appends from all
// threads are serialised by one mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace base {

inline constexpr std::uint64_t LOG_ROTATE_BYTES = 1048576;
inline constexpr std::string_view LOG_FILE = "morvane.log";
inline constexpr std::string_view OLD_LOG_FILE = "morvane.old.log";

void set_log_folder(const std::filesystem::path& folder);
std::filesystem::path log_folder();
void append_log(std::string_view text);

}  // namespace base

using base::append_log;

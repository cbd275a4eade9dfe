// Pieces of the start-up that main puts together: the first log line, the
// home folder check and what the administrator relaunch hands over.
//
//   append_log(app::first_log_line(platform::current_exe()));
//   if (auto unsafe = app::home_folder_refusal(home)) ...           // box, log, end
//   auto env = app::relaunch_environment(std::getenv);              // "NAME=value" list
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace app {

// "Morvane 0.2.4 release", then ", written {time}" and ", from {path}" when
// the program file is known; the path's invalid UTF-8 becomes U+FFFD.
std::string first_log_line(const std::optional<std::filesystem::path>& exe);

// Why the home folder may not be used: it belongs to someone other than the
// home's owner, or its group or others may write to it, so files in it could
// be swapped for links by someone else. None when it is fine.
std::optional<std::string> home_folder_refusal(const std::filesystem::path& home);

// The log line and the box of a refused home folder.
std::string home_refused_log_line(const std::filesystem::path& home, const std::string& why);
std::string home_refused_box_text(const std::filesystem::path& home);

// What the copy started through pkexec needs of this one's environment (pkexec
// clears it), as "NAME=value" words for env: DISPLAY, XAUTHORITY, HOME (the
// user's home, also when $HOME is unset), XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_RUNTIME_DIR (empty when unset), and MORVANE_HOME only when it is set.
// Fails, naming the variable, when a value holds a line break.
using GetEnv = std::function<const char*(const char*)>;
Result<std::vector<std::string>> relaunch_environment(const GetEnv& getenv,
                                                      const std::optional<std::filesystem::path>& user_home);

}  // namespace app

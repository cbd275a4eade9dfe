/*
 * Builds the pieces of the start-up that main puts together: the first log line, the home folder
 * check with its log line and box text, and the environment list for the administrator relaunch.
 * All of them are plain functions with no shared state. The ownership check depends on
 * base::home_owner, so main sets that owner first.
 */
#include "app/startup.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>

#include "base/home_file.h"
#include "base/time_format.h"
#include "base/utf8.h"
#include "base/version.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BUILD_KIND = "release";

}  // namespace

std::string first_log_line(const std::optional<fs::path>& exe) {
    std::string line = fmt::format("{} {} {}", base::PRODUCT, base::VERSION, BUILD_KIND);
    if (!exe) return line;
    struct stat st {};
    if (::stat(exe->c_str(), &st) == 0) {
        // The time comes from the modification time in whole seconds. When stat fails, only the
        // "from" part is added.
        auto written = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
        line += ", written " + base::format_local_time(written, "%Y-%m-%d %H:%M");
    }
    // The path's bytes come from the file system; the log stays UTF-8.
    return line + ", from " + base::to_valid_utf8(exe->native());
}

std::optional<std::string> home_folder_refusal(const fs::path& home) {
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0) return std::nullopt;  // nothing there to be swapped yet
    // The owner is compared with the home's owner as set at start. In a copy started by pkexec,
    // that owner is the user who asked.
    if (st.st_uid != base::home_owner().uid) return "it belongs to another user";
    // A mode of 0775 is refused because of its group write bit, while 0755 passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users may write to it";
    return std::nullopt;
}

std::string home_refused_log_line(const fs::path& home, const std::string& why) {
    return fmt::format("cannot start: other users could change the files in {} ({})",
                       base::to_valid_utf8(home.native()), why);
}

std::string home_refused_box_text(const fs::path& home) {
    return fmt::format(
        "Morvane cannot keep its files in {}, because other users could change them, and has to close.",
        base::to_valid_utf8(home.native()));
}

Result<std::vector<std::string>> relaunch_environment(const GetEnv& getenv,
                                                      const std::optional<fs::path>& user_home) {
    auto value = [&](const char* name) -> std::string {
        const char* v = getenv(name);
        // An unset variable becomes an empty value, so the word reads "NAME=".
        return v ? v : "";
    };
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"DISPLAY", value("DISPLAY")},
        {"XAUTHORITY", value("XAUTHORITY")},
        // The copy running as root would otherwise look in root's home.
        {"HOME", user_home ? user_home->native() : value("HOME")},
        {"XDG_DATA_HOME", value("XDG_DATA_HOME")},
        {"XDG_CONFIG_HOME", value("XDG_CONFIG_HOME")},
        {"XDG_RUNTIME_DIR", value("XDG_RUNTIME_DIR")},
    };
    if (const char* home = getenv("MORVANE_HOME")) pairs.emplace_back("MORVANE_HOME", home);
    std::vector<std::string> words;
    for (const auto& [name, text] : pairs) {
        // A carriage return or a line feed in any value fails the whole list. The error names the
        // first such variable, in the order of the list.
        if (text.find_first_of("\n\r") != std::string::npos)
            return base::fail(fmt::format("{} holds a line break", name));
        words.push_back(name + "=" + text);
    }
    return words;
}

}  // namespace app

/*
 * Finds the user's folders on Linux and creates private folder chains. The home folder comes from
 * HOME or, failing that, the password database. The data and Pictures folders build on it,
 * following the XDG variables and the user-dirs.dirs file. Environment values count only when they
 * are absolute paths. create_private_dirs makes each missing level with mode 0700, parents first.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/home_file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Yields the variable only when it is set and starts with '/'. An unset, empty or relative value
// gives nullopt, so callers fall back to their defaults.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// One line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures". Only "$HOME/"
// at the start or an absolute path are valid there.
std::optional<fs::path> parse_user_dir_line(const std::string& line, const fs::path& home) {
    // Leading blanks are skipped and the key must match exactly. The value must start with a
    // quote, and anything after the closing quote is ignored. With home /home/u, "$HOME/Pics" and
    // "$HOME//Pics" both give /home/u/Pics.
    const std::string key = "XDG_PICTURES_DIR=";
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) return std::nullopt;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    auto close = value.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    value = value.substr(1, close - 1);
    // "$HOMEPics" is rejected here: after "$HOME" only nothing or a '/' may follow.
    if (value.rfind("$HOME", 0) == 0) {
        std::string rest = value.substr(5);
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        // "$HOME/" alone means the desktop turned the folder off; it is not a Pictures folder.
        if (rest.empty()) return std::nullopt;
        return home / rest;
    }
    if (value.empty() || value.front() != '/') return std::nullopt;
    return fs::path(value);
}

}  // namespace

std::optional<fs::path> user_home() {
    if (auto home = absolute_env("HOME")) return home;
    // sysconf returns -1 when the system sets no limit, and then a 16384-byte buffer is used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> local_data_folder() {
    if (auto data = absolute_env("XDG_DATA_HOME")) return data;
    if (auto home = user_home()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> pictures_folder() {
    // Without a home folder there is no fallback, so the result is nullopt even if user-dirs.dirs
    // names an absolute folder.
    auto home = user_home();
    if (!home) return std::nullopt;
    fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    std::optional<fs::path> found;
    // The last valid line wins. A missing or unreadable file reads no lines and falls through to
    // ~/Pictures.
    while (std::getline(dirs, line))
        if (auto dir = parse_user_dir_line(line, *home)) found = dir;
    return found ? found : std::optional(*home / "Pictures");
}

std::optional<fs::path> current_exe() {
    std::error_code ec;
    // The error_code form of read_symlink reports failure through ec instead of throwing.
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

// Recurses to the root first, so every missing level is created with mode 0700. The parent of "/"
// is "/", and a bare relative name has an empty parent, so both end the recursion.
Result<void> create_private_dirs(const fs::path& folder) {
    if (folder.empty()) return {};
    struct stat st {};
    // An existing directory is accepted whatever its mode; any other existing entry fails with
    // ENOTDIR.
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return base::fail_os(ENOTDIR);
    }
    auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) TRY(create_private_dirs(parent));
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // EEXIST means another process created the folder in between; it counts as success, and
        // the ownership change below is skipped.
        if (errno != EEXIST) return base::fail_errno();
        return {};
    }
    // The copy running as root for the user makes the folders the user's own.
    if (::geteuid() == 0 && base::home_owner().uid != 0 &&
        ::lchown(folder.c_str(), base::home_owner().uid, base::home_owner().gid) != 0)
        return base::fail_errno();
    return {};
}

}  // namespace platform

/*
 * Finds the per-user home folder: the MORVANE_HOME variable when set, otherwise a folder under the
 * platform's local data folder, computed once and kept in a function-local static. The default
 * prefers the new folder name and falls back to the older one only while the new one's metadata
 * cannot be read and the old one's can.
 */
#include "config/home_folder.h"

#include <cstdlib>

#include "platform/paths.h"

namespace config {

namespace fs = std::filesystem;

namespace {

const fs::path& default_home() {
    static const fs::path home = default_home_in(platform::local_data_folder());
    return home;
}

std::optional<fs::path> home_override() {
    const char* value = std::getenv("MORVANE_HOME");
    // A set but empty value is returned as an empty path.
    if (!value) return std::nullopt;
    return fs::path(value);
}

}  // namespace

bool metadata_readable(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

bool home_overridden() { return std::getenv("MORVANE_HOME") != nullptr; }

fs::path default_home_in(const std::optional<fs::path>& data_folder) {
    // Without a data folder the home is the current folder.
    if (!data_folder) return fs::path(".");
    return prefer_existing_folder(*data_folder / "Morvane", *data_folder / "Pellisk");
}

fs::path home_dir() {
    if (auto home = home_override()) return *home;
    return default_home();
}

fs::path prefer_existing_folder(const fs::path& new_path, const fs::path& old_path) {
    if (!metadata_readable(new_path) && metadata_readable(old_path)) return old_path;
    return new_path;
}

}  // namespace config

// Where the per-user home folder is: the settings, the history, the log and
// the instance lock live in it.
//
//   fs::path file = config::home_dir() / "settings.json";
//
// `home_dir` is $MORVANE_HOME (read on every call, an empty value included)
// or "Morvane" under the local data folder, computed once per process.
#pragma once

#include <filesystem>
#include <optional>

namespace config {

std::filesystem::path home_dir();

// The default home for a local data folder (or none): "Morvane" in it, or
// "Pellisk" while only that one exists.
std::filesystem::path default_home_in(const std::optional<std::filesystem::path>& data_folder);

// new_path, unless its metadata cannot be read and old_path's can.
std::filesystem::path prefer_existing_folder(const std::filesystem::path& new_path,
                                             const std::filesystem::path& old_path);

// True when MORVANE_HOME is set (to any value, empty included).
bool home_overridden();

// True when the path's metadata can be read (it exists and can be reached).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace config

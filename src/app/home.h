// The per-user home folder and what lives directly in it: the log, the
// instance lock, the single-instance socket, and the move of the former
// product's folder ("Pellisk") to "Morvane".
//
//   app::migrate_legacy_home(after_update);   // before the first log line
//   app::open_log();                          // the log now goes to home_dir()
//   if (!app::acquire_instance_lock()) ...    // another copy runs
//
// `home_dir` is $MORVANE_HOME (read on every call, an empty value included)
// or "Morvane" under the local data folder, computed once per process.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace app {

std::filesystem::path home_dir();

// The default home for a local data folder (or none): "Morvane" in it, or
// "Pellisk" while only that one exists.
std::filesystem::path default_home_in(const std::optional<std::filesystem::path>& data_folder);

// new_path, unless its metadata cannot be read and old_path's can.
std::filesystem::path prefer_existing_folder(const std::filesystem::path& new_path,
                                             const std::filesystem::path& old_path);

// Creates the home folder (mode 0700) and points base::append_log at it.
void open_log();

// True when this copy may run: it holds "morvane.lock", or the lock could not
// be set up at all. False when another process holds it.
bool acquire_instance_lock();
// "morvane.lock" in the home folder.
std::filesystem::path instance_lock_path();

// Moves "Pellisk" to "Morvane" under the local data folder, or clears a
// "Pellisk" left holding only the former log and lock. Does nothing when
// MORVANE_HOME is set.
void migrate_legacy_home(bool after_update);

struct MigrationSeams {
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;
};
MigrationSeams real_migration_seams();
// The migration within the given local data folder; answers the log line of a
// move that failed every try.
std::optional<std::string> migrate_legacy_home_in(const std::filesystem::path& data_folder, bool after_update,
                                                  const MigrationSeams& seams = real_migration_seams());

// "Morvane-" and the hash of the home path ($MORVANE_HOME unchanged, else the
// default home).
std::string instance_event_name();
// Where the single-instance socket of this home folder lives.
std::filesystem::path instance_socket();

}  // namespace app

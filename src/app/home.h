// The per-user home folder and what lives directly in it: the log, the
// instance lock, the single-instance socket, and the move of the former
// product's folder ("Pellisk") to "Morvane".
//
//   app::migrate_legacy_home(after_update);   // before the first log line
//   app::open_log();                          // the log now goes to home_dir()
//   if (!app::acquire_instance_lock()) ...    // another copy runs
//
// The folder itself is `config::home_dir` (config/home_folder.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "config/home_folder.h"

namespace app {

// Creates the home folder (mode 0700) and points base::append_log at it.
void open_log();

// True when this copy may run: it holds "morvane.lock", or the lock could not
// be set up at all. False when another process holds it.
bool acquire_instance_lock();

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

/*
 * Handles the per-user home folder: the log goes there, the instance lock lives there, and its
 * path names the single-instance event and socket. The old home folder is moved into place with
 * retries and short pauses, or cleared when only old log and lock files remain. Renaming and
 * sleeping go through MigrationSeams, so a caller can substitute both.
 */
#include "app/home.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/error.h"
#include "base/log.h"
#include "platform/instance.h"
#include "platform/lock.h"
#include "platform/paths.h"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOCK_FILE = "morvane.lock";
// Names compared ignoring ASCII case when deciding whether the old folder holds only leftovers.
constexpr std::string_view LEGACY_FILES[] = {"pellisk.log", "pellisk.old.log", "pellisk.lock"};

}  // namespace

void open_log() {
    auto home = config::home_dir();
    (void)platform::create_private_dirs(home);
    base::set_log_folder(home);
}

fs::path instance_lock_path() { return config::home_dir() / LOCK_FILE; }

bool acquire_instance_lock() {
    if (!platform::create_private_dirs(config::home_dir())) return true;
    // Only Refused counts as another copy running; any other lock result lets this copy run.
    return platform::lock_file_for_process(instance_lock_path()) != platform::FileLock::Refused;
}

// The error_code overload of rename is used, so a failed rename reports a code instead of
// throwing.
MigrationSeams real_migration_seams() {
    return {
        [](const fs::path& from, const fs::path& to) {
            std::error_code ec;
            fs::rename(from, to, ec);
            return ec;
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

std::optional<std::string> migrate_legacy_home_in(const fs::path& data_folder, bool after_update,
                                                  const MigrationSeams& seams) {
    fs::path old_home = data_folder / "Pellisk";
    fs::path new_home = data_folder / "Morvane";
    std::error_code ec;
    if (!config::metadata_readable(new_home)) {
        if (!config::metadata_readable(old_home)) return std::nullopt;
        // After an update there are 75 tries with 74 pauses of 200 ms, about 14.8 s; otherwise 5
        // tries, about 0.8 s.
        int tries = after_update ? 75 : 5;
        std::error_code last;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            last = seams.rename(old_home, new_home);
            if (!last) {
                // After a successful move, the old lock file inside the moved folder is removed.
                fs::remove(new_home / "pellisk.lock", ec);
                return std::nullopt;
            }
            if (attempt < tries) seams.sleep(std::chrono::milliseconds(200));
        }
        return fmt::format("could not move {} to {} yet: {}", old_home.string(), new_home.string(),
                           Error::os(last.value()).cause());
    }
    // Both exist: the old folder goes only when it holds nothing but the former log and lock.
    fs::directory_iterator entries(old_home, ec);
    // If the old folder cannot be listed, for example because it does not exist, nothing is done.
    if (ec) return std::nullopt;
    std::vector<fs::path> legacy_files;
    // A listing error ends the loop. Files collected so far are still removed, and the folder
    // removal then fails if entries remain.
    for (auto it = entries; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool legacy = std::any_of(
            std::begin(LEGACY_FILES), std::end(LEGACY_FILES),
            [&](std::string_view known) { return base::equals_ignoring_ascii_case(name, known); });
        // One unknown entry keeps the whole folder; nothing is deleted.
        if (!legacy) return std::nullopt;
        legacy_files.push_back(it->path());
    }
    for (const auto& file : legacy_files) fs::remove(file, ec);
    fs::remove(old_home, ec);
    return std::nullopt;
}

void migrate_legacy_home(bool after_update) {
    if (config::home_overridden()) return;
    auto data = platform::local_data_folder();
    if (!data) return;
    // The log is opened here only to record a failed move.
    if (auto line = migrate_legacy_home_in(*data, after_update)) {
        open_log();
        append_log(*line);
    }
}

std::string instance_event_name() {
    fs::path home = config::home_dir();
    return platform::instance_name(home.native());
}

fs::path instance_socket() {
    return platform::instance_socket_path(instance_event_name(), config::home_dir());
}

}  // namespace app

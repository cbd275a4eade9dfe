// Administrator rights: the probe and the relaunch through pkexec.
//
//   auto outcome = platform::relaunch_elevated(exe, args, env_words, home / "morvane.lock");
//   if (outcome.kind == platform::Relaunch::Started) return 0;   // the new copy took over
//
// pkexec clears the environment, so what the new copy needs is handed over
// explicitly: `pkexec /usr/bin/env NAME=value... program --elevated args...`,
// an argument list (no shell, no quoting). The relaunch counts as started only
// once the new copy holds the instance lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// True when the effective user id is 0.
bool process_is_elevated();

enum class Relaunch {
    Started,     // the new copy holds the instance lock
    Declined,    // prompt dismissed, not authorised, pkexec missing
    NoTakeOver,  // the new copy ran but did not take the lock (see `why`)
};
struct RelaunchOutcome {
    Relaunch kind = Relaunch::Declined;
    std::string why;  // for NoTakeOver
};

// How long the new copy has, once pkexec has let it run, to take the lock.
inline constexpr std::chrono::seconds TAKE_OVER_TIME{20};

// Runs pkexec and waits while its prompt is up; then waits up to `limit` for
// another process to hold `lock_file`.
RelaunchOutcome relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  const std::filesystem::path& lock_file,
                                  std::chrono::milliseconds limit = TAKE_OVER_TIME);

// Whether a process other than this one holds a flock() on the file
// (/proc/locks), without touching the lock.
bool lock_held_by_another_process(const std::filesystem::path& file);

// In the copy pkexec started: the uid of the user who asked ($PKEXEC_UID).
std::optional<uid_t> pkexec_user();

}  // namespace platform

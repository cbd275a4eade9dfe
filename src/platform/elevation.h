// Administrator rights: the probe and the relaunch through pkexec.
//
//   if (!platform::process_is_elevated() && wants_admin)
//       if (platform::relaunch_elevated(exe, args) == platform::Relaunch::Started) return 0;
//
// The relaunch passes the program and its arguments to pkexec as an argument
// list (no shell, no quoting), "--elevated" first.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// True when the effective user id is 0.
bool process_is_elevated();

enum class Relaunch { Started, Declined };

// Runs `pkexec program --elevated args...` and waits until pkexec has either
// become the new copy (Started) or ended without it (Declined: prompt
// dismissed, not authorised, pkexec missing).
Relaunch relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform

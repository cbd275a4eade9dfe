/*
 * Starts other programs with posix_spawn and never waits for them in the caller. Each child gets a
 * detached thread that waits on it, so it leaves no zombie. spawn_detached looks the name up in
 * PATH. spawn_program runs an exact path, closes descriptors from 3 up in the child and may change
 * its working folder.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace platform {

Result<void> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return base::fail("nothing to start");
    std::vector<char*> args;
    // posix_spawnp does not write to argv, so casting c_str() to char* is only a type adjustment.
    // The argv strings must outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return base::fail_os(rc);
    // Reap the child so it never lingers as a zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

Result<void> spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& folder) {
    std::string path = program.string();
    // The argument strings are copied because posix_spawn needs non-const char* and args is const.
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return base::fail_os(rc);
    // Only stdin, stdout and stderr pass to the child; no other descriptor of this process leaks
    // into it.
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0 && !folder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    // The file actions are destroyed on every path once they have been initialised, whether or not
    // the spawn ran.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return base::fail_os(rc);
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

}  // namespace platform

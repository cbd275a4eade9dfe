#include "platform/elevation.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform {

namespace {

constexpr const char* PKEXEC = "pkexec";
// An absolute path: pkexec looks its program up in a PATH of its own.
constexpr const char* ENV_PROGRAM = "/usr/bin/env";

std::string read_cmdline(pid_t pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return {std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
}

// pkexec ends its prompt by exec'ing env (and env the program) in the same
// process, which then no longer shows pkexec as its program (nor as the
// script an interpreter runs). A process that has ended shows nothing.
bool prompt_passed(pid_t pid) {
    std::string cmdline = read_cmdline(pid);
    if (cmdline.empty()) return false;
    auto is_pkexec = [](std::string_view word) {
        return word == PKEXEC || word.ends_with(std::string("/") + PKEXEC);
    };
    std::string_view first(cmdline.c_str());
    std::string_view second = first.size() + 1 < cmdline.size()
                                  ? std::string_view(cmdline.c_str() + first.size() + 1)
                                  : std::string_view();
    return !is_pkexec(first) && !is_pkexec(second);
}

}  // namespace

bool process_is_elevated() { return ::geteuid() == 0; }

bool lock_held_by_another_process(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    // Lines like "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (major:minor in hex).
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(in >> number >> kind)) continue;
        if (kind == "->") in >> kind;  // a waiter
        if (!(in >> mode >> access >> pid >> device)) continue;
        if (kind != "FLOCK" || access != "WRITE" || pid == ::getpid()) continue;
        unsigned major_no = 0, minor_no = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_no, &minor_no, &inode) != 3) continue;
        if (inode == st.st_ino && major_no == major(st.st_dev) && minor_no == minor(st.st_dev)) return true;
    }
    return false;
}

RelaunchOutcome relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment,
                                  const std::filesystem::path& lock_file, std::chrono::milliseconds limit) {
    // env would take a program path holding "=" for one more variable.
    if (program.native().find('=') != std::string::npos)
        return {Relaunch::NoTakeOver, "its path holds \"=\""};
    std::vector<std::string> words{PKEXEC, ENV_PROGRAM};
    words.insert(words.end(), environment.begin(), environment.end());
    words.push_back(program.native());
    words.push_back("--elevated");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawnp(&pid, PKEXEC, nullptr, nullptr, argv.data(), environ) != 0) return {};
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        if (lock_held_by_another_process(lock_file)) return {Relaunch::Started, {}};
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // 126: the prompt was dismissed; 127: not authorised or no such program.
            bool refused = !WIFEXITED(status) || WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127;
            if (refused && !deadline) return {};
            return {Relaunch::NoTakeOver, "it ended before it took the lock"};
        }
        if (done < 0) return {};
        auto now = std::chrono::steady_clock::now();
        // The prompt may stay up as long as the user likes; the time limit starts after it.
        if (!deadline && prompt_passed(pid)) deadline = now + limit;
        if (deadline && now >= *deadline)
            return {Relaunch::NoTakeOver,
                    "it did not take the lock within " + std::to_string(limit.count() / 1000) + "s"};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<uid_t> pkexec_user() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text || !*text) return std::nullopt;
    unsigned long uid = 0;
    auto [end, error] = std::from_chars(text, text + std::strlen(text), uid);
    if (error != std::errc() || *end != '\0') return std::nullopt;
    return static_cast<uid_t>(uid);
}

}  // namespace platform

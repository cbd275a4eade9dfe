#include "platform/elevation.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// pkexec ends by exec'ing the program it was asked to run, so the same
// process id then shows the program's own argument list: the program's path,
// then "--elevated".
bool became_program(pid_t pid, const std::string& program) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    return text.starts_with(program + '\0' + "--elevated" + '\0');
}

}  // namespace

bool process_is_elevated() { return ::geteuid() == 0; }

Relaunch relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const std::string pkexec = "pkexec";
    std::vector<std::string> words{pkexec, program.string(), "--elevated"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawnp(&pid, pkexec.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return Relaunch::Declined;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // 126: the prompt was dismissed; 127: not authorised or no such program. Any other
            // end means the program itself ran (and has already finished).
            bool refused = !WIFEXITED(status) || WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127;
            return refused ? Relaunch::Declined : Relaunch::Started;
        }
        if (done < 0) return Relaunch::Declined;
        if (became_program(pid, program.string())) return Relaunch::Started;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace platform

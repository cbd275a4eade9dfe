#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "e2e/harness.h"
#include "platform/elevation.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// A stand-in for pkexec on PATH that writes its arguments, one per line, and
// then either exits with the given code (126: the prompt was dismissed) or,
// with no code, runs what it was asked to run, as pkexec does after the prompt.
class FakePkexec {
public:
    explicit FakePkexec(std::optional<int> exit_code) {
        std::string record =
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + args_file().string() + "\n";
        write_script(dir_.path() / "pkexec",
                     record + (exit_code ? "exit " + std::to_string(*exit_code) + "\n" : "exec \"$@\"\n"));
        if (const char* old = std::getenv("PATH")) old_path_ = old;
        ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    }
    ~FakePkexec() { ::setenv("PATH", old_path_.c_str(), 1); }
    fs::path args_file() const { return dir_.path() / "args"; }
    std::string args() const { return e2e::Program::slurp(args_file()); }
    fs::path folder() const { return dir_.path(); }

private:
    e2e::TempDir dir_;
    std::string old_path_;
};

}  // namespace

TEST(Elevation, RelaunchPassesTheEnvironmentAndArgumentsAsAList) {
    FakePkexec pkexec(0);
    // Quotes and blanks stay inside their argument: nothing can add another one.
    std::vector<std::string> args = {"--hotkey", "ctrl+alt+KeyW\" --settings \"", "two words", ""};
    auto outcome = platform::relaunch_elevated("/opt/morvane/morvane", args, {"DISPLAY=:3", "HOME=/home/a b"},
                                               pkexec.folder() / "morvane.lock");
    EXPECT_EQ(outcome.kind, platform::Relaunch::NoTakeOver) << "nothing took the lock";
    EXPECT_EQ(pkexec.args(),
              "/usr/bin/env\nDISPLAY=:3\nHOME=/home/a b\n/opt/morvane/morvane\n--elevated\n--hotkey\n"
              "ctrl+alt+KeyW\" --settings \"\ntwo words\n\n");
}

TEST(Elevation, DismissedPromptOrMissingPkexecIsDeclined) {
    for (int code : {126, 127}) {
        FakePkexec dismissed(code);
        EXPECT_EQ(
            platform::relaunch_elevated("/opt/morvane/morvane", {}, {}, dismissed.folder() / "lock").kind,
            platform::Relaunch::Declined)
            << code;
    }
    e2e::TempDir empty;
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(platform::relaunch_elevated("/opt/morvane/morvane", {}, {}, empty.path() / "lock").kind,
              platform::Relaunch::Declined);
    ::setenv("PATH", old.c_str(), 1);
}

TEST(Elevation, StartedOnlyOnceTheNewCopyHoldsTheLock) {
    FakePkexec pkexec(std::nullopt);
    auto lock = pkexec.folder() / "morvane.lock";
    std::ofstream(lock) << "";
    struct Case {
        const char* name;
        std::string program_body;  // what the "new copy" does
        std::chrono::milliseconds limit;
        platform::Relaunch want;
        std::string why;
    };
    auto pid_file = pkexec.folder() / "pid";
    const std::string remember_pid = "echo $$ > " + pid_file.string() + "\n";
    // A copy that takes the lock has a roomy limit: on a loaded machine the
    // shell alone can take a second to get there.
    for (const Case& c : std::initializer_list<Case>{
             {"takes the lock", remember_pid + "exec 9>" + lock.string() + "\nflock -n 9 && exec sleep 30\n",
              30s, platform::Relaunch::Started, ""},
             {"ends at once, as without a display", "exit 0\n", 30s, platform::Relaunch::NoTakeOver,
              "it ended before it took the lock"},
             {"runs without taking the lock", remember_pid + "exec sleep 30\n", 1s,
              platform::Relaunch::NoTakeOver, "it did not take the lock within 1s"},
         }) {
        fs::remove(pid_file);
        auto program = pkexec.folder() / "morvane";
        write_script(program, c.program_body);
        auto outcome = platform::relaunch_elevated(program, {}, {"DISPLAY=:3"}, lock, c.limit);
        EXPECT_EQ(outcome.kind, c.want) << c.name;
        EXPECT_EQ(outcome.why, c.why) << c.name;
        // The stand-in copy is ended here, as the real one would end this copy.
        if (auto pid = std::atoi(e2e::Program::slurp(pid_file).c_str()); pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

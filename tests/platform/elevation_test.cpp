#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "e2e/harness.h"
#include "platform/elevation.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for pkexec on PATH that writes its arguments, one per line, and
// exits with the given code (126: the prompt was dismissed).
class FakePkexec {
public:
    explicit FakePkexec(int exit_code) {
        fs::path script = dir_.path() / "pkexec";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << args_file().string()
                              << "\nexit " << exit_code << "\n";
        fs::permissions(script, fs::perms::owner_all);
        if (const char* old = std::getenv("PATH")) old_path_ = old;
        ::setenv("PATH", dir_.path().c_str(), 1);
    }
    ~FakePkexec() { ::setenv("PATH", old_path_.c_str(), 1); }
    fs::path args_file() const { return dir_.path() / "args"; }
    std::string args() const { return e2e::Program::slurp(args_file()); }

private:
    e2e::TempDir dir_;
    std::string old_path_;
};

}  // namespace

TEST(Elevation, RelaunchPassesTheArgumentsAsAList) {
    FakePkexec pkexec(0);
    // Quotes and blanks stay inside their argument: nothing can add another one.
    std::vector<std::string> args = {"--hotkey", "ctrl+alt+KeyW\" --settings \"", "two words", ""};
    EXPECT_EQ(platform::relaunch_elevated("/opt/morvane/morvane", args), platform::Relaunch::Started);
    EXPECT_EQ(pkexec.args(),
              "/opt/morvane/morvane\n--elevated\n--hotkey\nctrl+alt+KeyW\" --settings \"\ntwo words\n\n");
}

TEST(Elevation, DismissedPromptOrMissingPkexecIsDeclined) {
    {
        FakePkexec dismissed(126);
        EXPECT_EQ(platform::relaunch_elevated("/opt/morvane/morvane", {}), platform::Relaunch::Declined);
    }
    {
        FakePkexec refused(127);
        EXPECT_EQ(platform::relaunch_elevated("/opt/morvane/morvane", {}), platform::Relaunch::Declined);
    }
    e2e::TempDir empty;
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(platform::relaunch_elevated("/opt/morvane/morvane", {}), platform::Relaunch::Declined);
    ::setenv("PATH", old.c_str(), 1);
}

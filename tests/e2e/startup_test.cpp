// The real program's start-up: first and second run, the hand-over to a
// running copy, many copies at once, and the move of the former product's folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>

#include "e2e/harness.h"
#include "e2e/main_window.h"
#include "support/default_settings.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> log_lines(const e2e::Home& home) {
    std::vector<std::string> lines;
    std::istringstream in(home.log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Lines whose text is exactly "closed" (other lines end in "..., and closed").
int closed_lines(const e2e::Home& home) {
    int n = 0;
    // The 24 is the length of the timestamp prefix matched at the start of the first log line
    // ("YYYY-MM-DD hh:mm:ss.mmm" plus a space), and the 6 is "closed", so only a 30-character line
    // consisting of the stamp and that one word counts.
    for (const auto& line : log_lines(home)) n += line.size() == 24 + 6 && line.ends_with(" closed");
    return n;
}

// Ends the copy the orderly way and checks it said so.
void stop(e2e::Program& program, const e2e::Home& home, int closed_before) {
    program.signal(SIGTERM);
    // Exit code 0 within 15 seconds is expected for an orderly stop on SIGTERM.
    EXPECT_EQ(program.wait_exit(15s), 0);
    EXPECT_EQ(closed_lines(home), closed_before + 1) << home.log();
}

// Waits until the file holds the text `count` times.
bool wait_for_text(const fs::path& file, std::string_view text, int count) {
    auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        std::string all = e2e::Program::slurp(file);
        int n = 0;
        // The search restarts one character past each match, so overlapping occurrences are
        // counted too.
        for (auto pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
        if (n >= count) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(Startup, FirstRunSavesTheDefaultsAndTheSecondRunReadsThemBack) {
    e2e::Xvfb x;
    e2e::Home home;
    {
        e2e::Program first({e2e::binary().string()}, home.env(x));
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << first.err();
        // The program logs whether it found a settings file, and an empty home is the first run.
        EXPECT_TRUE(home.wait_for_log("first run=true"));
        auto lines = log_lines(home);
        ASSERT_FALSE(lines.empty());
        // The first log line must be the timestamp, the version banner and the build time,
        // followed by the path of the executable, which is captured as m[1].
        std::regex first_line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Morvane 0\.2\.4 release, written )"
                              R"(\d{4}-\d\d-\d\d \d\d:\d\d, from (.*))");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[0], m, first_line)) << lines[0];
        // Both paths are made canonical, so symlinks or relative forms of the same binary still
        // compare equal.
        EXPECT_EQ(fs::canonical(m[1].str()), fs::canonical(e2e::binary()));
        EXPECT_EQ(e2e::Program::slurp(home.path() / "settings.json"), test_support::DEFAULT_SETTINGS_FILE);
        stop(first, home, 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat((home.path() / "settings.json").c_str(), &st), 0);
    // The settings file may be read and written only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A leftover .tmp file would show that the save was not finished by a rename.
    EXPECT_FALSE(fs::exists(home.path() / "settings.json.tmp"));
    // This time stamp is recorded so the check after the second run can prove that run did not
    // rewrite the file.
    auto written = fs::last_write_time(home.path() / "settings.json");
    {
        e2e::Program second({e2e::binary().string()}, home.env(x));
        ASSERT_TRUE(home.wait_for_log("first run=false")) << home.log();
        // closed_before is 1 because the first copy's "closed" line is already in the shared log.
        stop(second, home, 1);
    }
    EXPECT_EQ(e2e::Program::slurp(home.path() / "settings.json"), test_support::DEFAULT_SETTINGS_FILE);
    EXPECT_EQ(fs::last_write_time(home.path() / "settings.json"), written) << "a second run does not save";
    EXPECT_EQ(home.log().find("panic"), std::string::npos) << home.log();
}

TEST(Startup, HotkeyOptionReachesTheFileOnAFirstRun) {
    e2e::Xvfb x;
    e2e::Home home;
    e2e::Program first({e2e::binary().string(), "--history", "--hotkey", "ctrl+shift+KeyQ"}, home.env(x));
    // The option given as "ctrl+shift+KeyQ" is logged in its readable form.
    ASSERT_TRUE(home.wait_for_log("ready, hotkey Ctrl + Shift + Q, ")) << home.log();
    // On a first run the command-line hotkey is saved into the settings file itself.
    EXPECT_NE(e2e::Program::slurp(home.path() / "settings.json").find(R"("hotkey": "ctrl+shift+KeyQ",)"),
              std::string::npos);
    stop(first, home, 0);
}

TEST(Startup, SecondCopyHandsOverAndExits) {
    e2e::Xvfb x;
    e2e::Home home;
    e2e::Program running({e2e::binary().string()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log();
    // An empty home makes this a first run, which opens the main window.
    const std::string window = e2e::wait_main_window(home.env(x));
    ASSERT_FALSE(window.empty()) << "a first run opens the main window";

    e2e::Program second({e2e::binary().string(), "--settings"}, home.env(x));
    // The second copy must hand over and exit by itself with code 0 within 10 seconds.
    EXPECT_EQ(second.wait_exit(10s), 0);
    EXPECT_TRUE(home.wait_for_log(" a second copy asked the running one to open its window, and closed\n"))
        << home.log() << second.err();
    // The running copy brings its window forward: the first run opened it on
    // Settings, and a second start keeps the page and opens no other window.
    auto env = home.env(x);
    // Exactly the one window from before is visible, so the hand-over opened no new window.
    EXPECT_EQ(e2e::visible_main_windows(env), std::vector<std::string>{window}) << home.log();
    EXPECT_TRUE(running.running());
    // The hand-over happens before the settings are looked at: nothing else was logged by the second copy.
    EXPECT_EQ(home.count_in_log("ready, hotkey "), 1);
    stop(running, home, 0);
}

TEST(Startup, TwentyCopiesAtOnceLeaveOneRunning) {
    e2e::Xvfb x;
    e2e::Home home;
    std::vector<std::unique_ptr<e2e::Program>> copies;
    for (int i = 0; i < 20; ++i)
        copies.push_back(
            std::make_unique<e2e::Program>(std::vector<std::string>{e2e::binary().string()}, home.env(x)));
    // The wait allows 20 seconds for one copy to get the lock and log "ready".
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ", 20s)) << home.log();

    // Every copy but one ends on its own, each with exit code 0.
    std::vector<e2e::Program*> alive;
    auto until = std::chrono::steady_clock::now() + 20s;
    do {
        alive.clear();
        for (auto& copy : copies)
            if (copy->running()) alive.push_back(copy.get());
        // Polling stops as soon as at most one copy is left running, or after 20 seconds.
        if (alive.size() <= 1) break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    std::this_thread::sleep_for(500ms);
    for (auto& copy : copies)
        if (!copy->running()) {
            // A zero wait only collects the exit code of a copy that has already ended.
            EXPECT_EQ(copy->wait_exit(0ms), 0);
        }
    ASSERT_EQ(alive.size(), 1u) << home.log();
    EXPECT_EQ(home.count_in_log("ready, hotkey "), 1);
    int handed = home.count_in_log(" a second copy asked the running one to open its window, and closed\n");
    int locked = home.count_in_log(" another copy still holds the lock, so this one closed\n");
    // With 20 copies and one left running, each of the other 19 must have logged exactly one of
    // the two ways to close.
    EXPECT_EQ(handed + locked, 19) << home.log();
    stop(*alive[0], home, 0);
}

TEST(Startup, FormerProductFolderIsMovedToTheNewName) {
    e2e::Xvfb x;
    e2e::Home home;
    e2e::TempDir user;
    fs::path data = user.path() / "data";
    // The old folder holds a log, a lock and settings, to check that each is treated on its own
    // terms.
    fs::create_directories(data / "Pellisk");
    std::ofstream(data / "Pellisk" / "pellisk.log") << "old line\n";
    std::ofstream(data / "Pellisk" / "pellisk.lock");
    std::ofstream(data / "Pellisk" / "settings.json") << R"({"theme": "paper"})";
    // No MORVANE_HOME: the default home under XDG_DATA_HOME, with the user's
    // other folders kept inside the test's own temporary folder.
    auto env = home.env(x, {{"MORVANE_HOME", ""},
                            {"HOME", user.path().string()},
                            {"XDG_DATA_HOME", data.string()},
                            {"XDG_CONFIG_HOME", (user.path() / "config").string()}});
    fs::path moved = data / "Morvane";
    {
        e2e::Program program({e2e::binary().string()}, env);
        // The result is ignored because the next lines check the log directly and print it on
        // failure.
        wait_for_text(moved / "morvane.log", "ready, hotkey ", 1);
        std::string log = e2e::Program::slurp(moved / "morvane.log");
        // It is not a first run, because the moved settings file is found in the new folder.
        ASSERT_NE(log.find("first run=false"), std::string::npos) << log << program.err();
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait_exit(15s), 0);
    }
    EXPECT_FALSE(fs::exists(data / "Pellisk"));
    // The old log keeps its old name inside the new folder, while the old lock file is not carried
    // over.
    EXPECT_EQ(e2e::Program::slurp(moved / "pellisk.log"), "old line\n");
    EXPECT_FALSE(fs::exists(moved / "pellisk.lock"));
    EXPECT_TRUE(fs::exists(moved / "morvane.lock"));
    EXPECT_EQ(e2e::Program::slurp(moved / "settings.json"), R"({"theme": "paper"})");

    // With both folders present and the old one holding only the former log, it is cleared.
    fs::create_directories(data / "Pellisk");
    // The upper-case name checks that the old log is recognised regardless of letter case when the
    // old folder is cleared.
    std::ofstream(data / "Pellisk" / "PELLISK.LOG") << "x";
    {
        e2e::Program program({e2e::binary().string()}, env);
        // A count of 2 is needed because the log still holds the line from the first start.
        EXPECT_TRUE(wait_for_text(moved / "morvane.log", "first run=false", 2));
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait_exit(15s), 0);
    }
    EXPECT_FALSE(fs::exists(data / "Pellisk"));
}

TEST(Startup, CopyStartedByAnUpdateWaitsForTheLockInsteadOfHandingOver) {
    e2e::Xvfb x;
    e2e::Home home;
    e2e::Program old_copy({e2e::binary().string()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log();

    e2e::Program updated({e2e::binary().string(), "--after-update"}, home.env(x));
    // The 1.5 second pause gives the updated copy time to hand over and exit if it were going to.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(updated.running()) << home.log();
    EXPECT_EQ(home.count_in_log("a second copy asked"), 0);

    // The old copy ends; the updated one takes the lock within its 200 ms retries.
    old_copy.signal(SIGTERM);
    EXPECT_EQ(old_copy.wait_exit(15s), 0);
    // A second "ready" line shows that the updated copy took the lock once the old one released
    // it.
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ", 10s, 2)) << home.log();
    EXPECT_TRUE(home.wait_for_log(" this copy was started by an update\n", 5s)) << home.log();
    stop(updated, home, 1);
}

TEST(Startup, UnreadableSettingsAreSetAsideWithAWarning) {
    e2e::Xvfb x;
    e2e::Home home;
    // The duplicated key makes the file unreadable, so the program must fall back to the default
    // hotkey, Ctrl + Alt + W.
    std::ofstream(home.path() / "settings.json") << R"({"hotkey": "ctrl+alt+KeyW", "hotkey": "alt+KeyQ"})";
    e2e::Program program({e2e::binary().string()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey Ctrl + Alt + W, ")) << home.log();
    EXPECT_TRUE(home.wait_for_log("first run=false"));
    EXPECT_NE(home.log().find(" Morvane could not read its settings, so it started with the defaults.\n\n"
                              "The old file was kept as " +
                              (home.path() / "settings.json.bad").string() + "\n"),
              std::string::npos)
        << home.log();
    EXPECT_EQ(e2e::Program::slurp(home.path() / "settings.json.bad"),
              R"({"hotkey": "ctrl+alt+KeyW", "hotkey": "alt+KeyQ"})");
    // Not a first run: nothing is written until a setting changes.
    EXPECT_FALSE(fs::exists(home.path() / "settings.json"));

    // The warning is a box on the screen, and the program runs on behind it.
    bool box = false;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !box && std::chrono::steady_clock::now() < until;) {
        // The window tree is scanned for a window with the program's name and class, and each
        // match is checked for whether it is viewable.
        auto tree = e2e::run({"xwininfo", "-root", "-tree"}, home.env(x)).out;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"Morvane\": (\"morvane\"") == std::string::npos) continue;
            // The id is the "0x..." token up to the next space on the tree line.
            auto id = line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
            if (e2e::run({"xwininfo", "-id", id}, home.env(x)).out.find("IsViewable") != std::string::npos)
                box = true;
        }
        if (!box) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(box);
    stop(program, home, 0);
}

TEST(Startup, HomeFolderOthersCanChangeIsRefused) {
    e2e::Home home;
    // A home folder that anyone may write to must make the program refuse to start.
    ASSERT_EQ(::chmod(home.path().c_str(), 0777), 0);
    // No display: the box's text goes to standard error.
    e2e::Program program({e2e::binary().string()}, home.env_headless({{"DISPLAY", ""}}));
    // Refusing to start still exits with code 0.
    EXPECT_EQ(program.wait_exit(15s), 0);
    std::string why =
        "other users could change the files in " + home.path().string() + " (other users may write to it)";
    EXPECT_NE(home.log().find(" cannot start: " + why + "\n"), std::string::npos) << home.log();
    EXPECT_NE(program.err().find("Morvane: Morvane cannot keep its files in " + home.path().string() +
                                 ", because other users could change them, and has to close."),
              std::string::npos)
        << program.err();
    // The refusal still ends with the one plain "closed" line.
    EXPECT_EQ(closed_lines(home), 1);
    // Nothing else was made or read there.
    EXPECT_FALSE(fs::exists(home.path() / "morvane.lock"));
    EXPECT_FALSE(fs::exists(home.path() / "settings.json"));
    ::chmod(home.path().c_str(), 0700);
}

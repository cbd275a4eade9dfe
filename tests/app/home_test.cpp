/*
 * Tests start-up helpers: command-line parsing and choosing the home folder between the current
 * and former names. It also tests moving the former folder across with counted and retried
 * renames, the single-instance lock under MORVANE_HOME, and the log's timestamp format and
 * one-mebibyte rotation. Migration tests inject a rename that counts calls and can fail with a
 * fixed error, plus a sleep that only counts, so retry counts are checked without any waiting.
 * Tests that change MORVANE_HOME or the log folder restore them at the end.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "app/command_line.h"
#include "app/home.h"
#include "base/log.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {
void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The rename counts every call. When failure is set, it returns that error without touching the
// disk; otherwise it delegates to the real rename. The sleep only counts. Both counters are
// captured by reference, so they must outlive the returned seams.
app::MigrationSeams counting_rename(int& renames, int& sleeps, std::error_code failure = {}) {
    auto real = app::real_migration_seams();
    return {
        [&renames, failure, real](const fs::path& from, const fs::path& to) {
            ++renames;
            return failure ? failure : real.rename(from, to);
        },
        [&sleeps](std::chrono::milliseconds) { ++sleeps; },
    };
}
}  // namespace

// Only exact spellings count. --hotkey takes the next argument whatever it looks like, and the
// last value wins. A trailing --hotkey with no value drops the hotkey entirely. The --hotkey= form
// is ignored along with other unknown words.
TEST(CommandLine, OptionsMatchExactly) {
    using app::CommandLine;
    struct Case {
        std::vector<std::string> args;
        CommandLine want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{}, {}},
             {{"--settings", "--history"}, {.settings = true, .history = true}},
             {{"--elevated", "--after-update"}, {.elevated = true, .after_update = true}},
             {{"--hotkey", "alt+KeyA"}, {.hotkey = "alt+KeyA"}},
             {{"--hotkey", "--history"}, {.hotkey = "--history"}},
             {{"--hotkey", "a", "--hotkey", "b"}, {.hotkey = "b"}},
             {{"--hotkey", "a", "--hotkey"}, {}},
             {{"--hotkey"}, {}},
             {{"--Settings", "--history=1", "--hist", "-settings", "settings"}, {}},
             {{"--hotkey=alt+KeyA", "x", "--settings"}, {.settings = true}},
         }) {
        auto got = app::parse_command_line(c.args);
        EXPECT_EQ(got, c.want) << testing::PrintToString(c.args);
    }
}

// The former folder is chosen only while it exists and the new one does not. Once both exist, the
// new one wins.
TEST(HomeFolder, PrefersTheFormerFolderOnlyWhileTheNewOneIsMissing) {
    e2e::TempDir dir;
    fs::path fresh = dir.path() / "Morvane", former = dir.path() / "Pellisk";
    EXPECT_EQ(config::prefer_existing_folder(fresh, former), fresh);
    fs::create_directory(former);
    EXPECT_EQ(config::prefer_existing_folder(fresh, former), former);
    EXPECT_EQ(config::default_home_in(dir.path()), former);
    fs::create_directory(fresh);
    EXPECT_EQ(config::prefer_existing_folder(fresh, former), fresh);
}

// A single successful rename moves the whole folder. The lock file is removed rather than carried
// across, while the old log keeps its old name.
TEST(Migration, MovesTheFormerFolderAndDropsItsLock) {
    e2e::TempDir dir;
    fs::create_directory(dir.path() / "Pellisk");
    write_file(dir.path() / "Pellisk" / "pellisk.log", "old log\n");
    write_file(dir.path() / "Pellisk" / "pellisk.lock", "");
    write_file(dir.path() / "Pellisk" / "settings.json", "{}");
    int renames = 0, sleeps = 0;
    EXPECT_EQ(app::migrate_legacy_home_in(dir.path(), false, counting_rename(renames, sleeps)), std::nullopt);
    EXPECT_EQ(renames, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "Pellisk"));
    EXPECT_TRUE(fs::exists(dir.path() / "Morvane" / "pellisk.log"));
    EXPECT_TRUE(fs::exists(dir.path() / "Morvane" / "settings.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "Morvane" / "pellisk.lock"));
}

// With every rename failing, the number of tries depends on after_update, with one sleep between
// tries. The returned line formats the error with its OS error number, and the former folder stays
// the home.
TEST(Migration, FailedMoveIsTriedFiveTimesOrSeventyFiveAfterAnUpdate) {
    for (bool after_update : {false, true}) {
        e2e::TempDir dir;
        fs::create_directory(dir.path() / "Pellisk");
        int renames = 0, sleeps = 0;
        auto line = app::migrate_legacy_home_in(
            dir.path(), after_update,
            counting_rename(renames, sleeps, std::make_error_code(std::errc::permission_denied)));
        int tries = after_update ? 75 : 5;
        EXPECT_EQ(renames, tries);
        EXPECT_EQ(sleeps, tries - 1);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "could not move " + (dir.path() / "Pellisk").string() + " to " +
                             (dir.path() / "Morvane").string() + " yet: Permission denied (os error 13)");
        EXPECT_EQ(config::default_home_in(dir.path()), dir.path() / "Pellisk");
    }
}

// With the new folder already present, no rename happens. The former folder is deleted only when
// it holds nothing but the old log, rotated log or lock, matched regardless of letter case; it is
// also deleted when empty. Any other file keeps the whole folder and its contents.
TEST(Migration, ClearsAFormerFolderHoldingOnlyTheOldLogAndLock) {
    struct Case {
        std::vector<std::string> files;
        bool removed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"PELLISK.LOG", "pellisk.lock"}, true},
             {{"pellisk.old.log"}, true},
             {{}, true},
             {{"pellisk.log", "notes.txt"}, false},
         }) {
        e2e::TempDir dir;
        fs::create_directory(dir.path() / "Morvane");
        fs::create_directory(dir.path() / "Pellisk");
        for (const auto& f : c.files) write_file(dir.path() / "Pellisk" / f, "x");
        int renames = 0, sleeps = 0;
        EXPECT_EQ(app::migrate_legacy_home_in(dir.path(), false, counting_rename(renames, sleeps)),
                  std::nullopt);
        EXPECT_EQ(renames, 0);
        EXPECT_EQ(!fs::exists(dir.path() / "Pellisk"), c.removed) << testing::PrintToString(c.files);
        if (!c.removed) {
            for (const auto& f : c.files) EXPECT_TRUE(fs::exists(dir.path() / "Pellisk" / f)) << f;
        }
    }
}

// The first acquire in a home succeeds, and a second fails while the first is held; the home is
// created with mode 0700. When the home cannot be created because a file sits in its path, acquire
// still returns true so the program runs.
TEST(InstanceLock, OneHolderPerHomeAndAnUncreatableHomeStillRuns) {
    e2e::TempDir dir;
    std::optional<std::string> previous;
    // MORVANE_HOME is saved here so it can be restored, or unset, at the end.
    if (const char* v = std::getenv("MORVANE_HOME")) previous = v;
    ::setenv("MORVANE_HOME", (dir.path() / "home").c_str(), 1);
    EXPECT_TRUE(app::acquire_instance_lock());
    EXPECT_FALSE(app::acquire_instance_lock());
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "home").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    write_file(dir.path() / "file", "");
    ::setenv("MORVANE_HOME", (dir.path() / "file" / "home").c_str(), 1);
    EXPECT_TRUE(app::acquire_instance_lock());

    // The name hashes MORVANE_HOME as given.
    ::setenv("MORVANE_HOME", "/tmp/a//b/", 1);
    EXPECT_EQ(app::instance_event_name(), "Morvane-ad1497ef444fbead");
    if (previous)
        ::setenv("MORVANE_HOME", previous->c_str(), 1);
    else
        ::unsetenv("MORVANE_HOME");
}

// Each line starts with a millisecond timestamp and a space. Embedded newlines are written through
// untouched, so the second entry spans two lines.
TEST(Log, LinesCarryTheLocalTimeAndRotateOverOneMebibyte) {
    e2e::TempDir dir;
    base::set_log_folder(dir.path());
    fs::path log = dir.path() / "morvane.log", old = dir.path() / "morvane.old.log";
    append_log("first line");
    append_log("two\nlines");
    std::string text = e2e::Program::slurp(log);
    std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} first line\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} two\nlines\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;

    // Exactly 1048576 bytes stays; the line after makes it larger; the call after that moves it.
    fs::resize_file(log, 1048576);
    append_log("over");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_GT(fs::file_size(log), 1048576u);
    append_log("fresh");
    ASSERT_TRUE(fs::exists(old));
    EXPECT_GT(fs::file_size(old), 1048576u);
    std::string fresh = e2e::Program::slurp(log);
    // Worked number: the prefix "YYYY-MM-DD HH:MM:SS.mmm " is 24 bytes and "fresh\n" is 6, so the
    // new log holds only this one line.
    EXPECT_EQ(fresh.size(), 24u + 6u) << fresh;
    EXPECT_TRUE(fresh.ends_with(" fresh\n"));

    // A second rotation replaces the older generation: never more than two files.
    fs::resize_file(log, 2000000);
    append_log("third");
    // The oversized log replaces the previous old log unchanged at 2000000 bytes. The count of
    // exactly two files shows no third generation was kept.
    EXPECT_EQ(fs::file_size(old), 2000000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    base::set_log_folder({});
}

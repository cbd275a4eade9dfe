/*
 * Exercises the desktop-integration helpers against temporary folders and injected seams. It
 * covers reading which program a sign-in entry's Exec command starts, and writing, switching off
 * and carrying over autostart desktop entries. It also covers repairing the installer's entry,
 * deciding whether a program's location is protected from other users, and guarding the links and
 * local pictures the shell opens. Files are built in an e2e::TempDir, so nothing touches the real
 * home. Tests that check logging point the log folder at their temporary directory first and reset
 * it to empty at the end, so later tests do not log into a folder that has been removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/shell.h"
#include "app/sign_in.h"
#include "app/trust.h"
#include "base/log.h"
#include "e2e/harness.h"
#include "library/hosts.h"
#include "platform/desktop_entry.h"

namespace fs = std::filesystem;
using app::SignInTarget;
using Kind = SignInTarget::Kind;

namespace {
std::string read_text(const fs::path& p) { return e2e::Program::slurp(p); }
// Creates missing parent folders first, since an ofstream cannot open a file in a folder that does
// not exist and the write would then silently do nothing. The file is opened in binary mode so
// newlines are written exactly as given.
void write_text(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

// Each case pairs an Exec value with the expected target. A missing or blank command gives the
// default-constructed target. A first token equal to the program path byte for byte means this
// program, whatever arguments follow. Anything else names the other program's path with quotes
// removed; this includes an unterminated quote and a path that only shares a prefix with the
// program.
TEST(SignInTarget, ReadsTheExecCommand) {
    const fs::path program = "/opt/Morvane/morvane";
    struct Case {
        std::optional<std::string> command;
        SignInTarget want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {std::nullopt, {}},
             {"   ", {}},
             {"\"/opt/Morvane/morvane\"", {Kind::ThisProgram, {}}},
             {"  \"/opt/Morvane/morvane\" --history", {Kind::ThisProgram, {}}},
             // Letter case matters on these file systems.
             {"\"/opt/morvane/morvane\"", {Kind::OtherProgram, "/opt/morvane/morvane"}},
             {"/opt/Morvane/morvane --settings", {Kind::ThisProgram, {}}},
             {"/opt/Morvane/morvanex", {Kind::OtherProgram, "/opt/Morvane/morvanex"}},
             {"\"/opt/other/app", {Kind::OtherProgram, "/opt/other/app"}},
         })
        EXPECT_EQ(app::sign_in_target(c.command, program), c.want) << c.command.value_or("<missing>");
}

// Paths with spaces, a dollar sign, double quotes, a backslash and a percent sign must be escaped
// on writing, so that reading the entry back yields exactly the same program. A different path
// checked against the same file reads as another program.
TEST(SignInEntry, CommandSurvivesTheFileFormatForAwkwardPaths) {
    e2e::TempDir dir;
    for (std::string path : {"/opt/Morvane/morvane", "/home/a b/My $HOME \"x\"/back\\slash/100%/morvane"}) {
        ASSERT_TRUE(app::set_sign_in_entry_in(dir.path(), path, true));
        EXPECT_EQ(app::sign_in_state_in(dir.path(), path), (SignInTarget{Kind::ThisProgram, {}})) << path;
        EXPECT_EQ(app::sign_in_state_in(dir.path(), "/elsewhere/morvane").kind, Kind::OtherProgram);
    }
}

TEST(SignInEntry, SwitchesOnAndOffAndHonoursTheDesktopsOffMark) {
    e2e::TempDir dir;
    const fs::path program = "/opt/morvane/morvane";
    auto file = dir.path() / "morvane.desktop";
    EXPECT_TRUE(app::set_sign_in_entry_in(dir.path(), program, false))
        << "switching off with no entry succeeds";
    ASSERT_TRUE(app::set_sign_in_entry_in(dir.path(), program, true));
    // The written entry is exactly four lines in this order, with the Exec path quoted. Any change
    // to key order or quoting breaks this comparison.
    EXPECT_EQ(read_text(file),
              "[Desktop Entry]\nType=Application\nName=Morvane\nExec=\"/opt/morvane/morvane\"\n");

    // Adding the desktop's autostart-disabled key by hand makes the entry read as Absent, even
    // though the file still names this program.
    ASSERT_TRUE(platform::update_desktop_entry(file, {{"X-GNOME-Autostart-enabled", "false"}}));
    EXPECT_EQ(app::sign_in_state_in(dir.path(), program).kind, Kind::Absent);
    ASSERT_TRUE(app::set_sign_in_entry_in(dir.path(), program, true));
    EXPECT_EQ(app::sign_in_state_in(dir.path(), program).kind, Kind::ThisProgram)
        << "switching on clears the mark";

    // Switching off deletes the file rather than adding the disabled key.
    ASSERT_TRUE(app::set_sign_in_entry_in(dir.path(), program, false));
    EXPECT_FALSE(fs::exists(file));
}

// Each case writes a former entry and sometimes a current one, then runs the carry-over. It then
// checks the current entry's Exec, whether the disabled key survived, that the former file is gone
// in every case, and whether the rename was logged.
TEST(SignInEntry, CarriesTheFormerEntryOver) {
    const fs::path program = "/opt/morvane/morvane";
    struct Case {
        std::string old_exec;
        bool old_off;
        bool existing;
        std::string want_exec;
        bool logged;
    };
    for (const Case& c : std::initializer_list<Case>{
             // The former program file in this program's folder becomes this program.
             {"\"/opt/morvane/pellisk\"", false, false, "\"/opt/morvane/morvane\"", true},
             // A program elsewhere is kept as it was, with its switched-off state.
             {"\"/usr/bin/pellisk\" --x", true, false, "\"/usr/bin/pellisk\" --x", true},
             // An entry of the new name wins; only the old one goes.
             {"\"/opt/morvane/pellisk\"", false, true, "\"/somewhere/else\"", false},
         }) {
        // Each case gets a fresh folder with the log redirected into it, so each case's log holds
        // only its own lines.
        e2e::TempDir dir;
        base::set_log_folder(dir.path());
        auto autostart = dir.path() / "autostart";
        platform::DesktopKeys old_keys{{"Type", "Application"}, {"Exec", c.old_exec}};
        // Only the switched-off case gets the disabled key. It is expected to carry over only when
        // no current entry already exists, as old_off && !existing in the check below.
        if (c.old_off) old_keys.emplace_back("X-GNOME-Autostart-enabled", "false");
        ASSERT_TRUE(platform::write_desktop_entry(autostart / "pellisk.desktop", old_keys));
        if (c.existing) {
            ASSERT_TRUE(platform::write_desktop_entry(autostart / "morvane.desktop",
                                                      {{"Exec", "\"/somewhere/else\""}}));
        }

        app::carry_over_sign_in_entry_in(autostart, program);

        auto keys = platform::read_desktop_entry(autostart / "morvane.desktop");
        ASSERT_TRUE(keys);
        EXPECT_EQ((*keys)["Exec"], c.want_exec) << c.old_exec;
        EXPECT_EQ(keys->count("X-GNOME-Autostart-enabled") == 1, c.old_off && !c.existing);
        EXPECT_FALSE(fs::exists(autostart / "pellisk.desktop"));
        auto log = read_text(dir.path() / "morvane.log");
        EXPECT_EQ(log.find("the sign-in entry is now called Morvane: " + c.want_exec) != std::string::npos,
                  c.logged)
            << log;
        // Clearing the log folder stops later tests from logging into this case's folder, which
        // the TempDir removes.
        base::set_log_folder({});
    }
}

// The former entry must not be deleted unless the new one was written. Here the write fails, so
// the former file stays, no new file appears and no rename line is logged.
TEST(SignInEntry, FailedCarryOverKeepsTheFormerEntry) {
    e2e::TempDir dir;
    base::set_log_folder(dir.path());
    auto autostart = dir.path() / "autostart";
    ASSERT_TRUE(
        platform::write_desktop_entry(autostart / "pellisk.desktop", {{"Exec", "\"/usr/bin/pellisk\""}}));
    // A folder where the temporary file goes makes the write fail, even for root.
    fs::create_directories(autostart / "morvane.desktop.tmp");
    app::carry_over_sign_in_entry_in(autostart, "/opt/morvane/morvane");
    EXPECT_TRUE(fs::exists(autostart / "pellisk.desktop"));
    EXPECT_FALSE(fs::exists(autostart / "morvane.desktop"));
    EXPECT_EQ(read_text(dir.path() / "morvane.log").find("now called"), std::string::npos);
    base::set_log_folder({});
}

// Repair applies only to the program in the entry's own folder: a program elsewhere leaves the
// file byte-identical. For the matching program, Name is rewritten and a version key is appended
// to the first group. The comment line, the blank line and the following action group are kept
// exactly as written.
TEST(InstallerEntry, IsRepairedOnlyForThisProgramsFolder) {
    e2e::TempDir dir;
    auto file = dir.path() / "morvane.desktop";
    const std::string original =
        "[Desktop Entry]\n# "
        "installed\nName=Pellisk\nPath=/opt/morvane/\nExec=/opt/morvane/morvane\n\n[Desktop Action "
        "x]\nName=X\n";
    write_text(file, original);
    app::repair_uninstall_entry_in(dir.path(), "/opt/elsewhere/morvane");
    EXPECT_EQ(read_text(file), original);
    app::repair_uninstall_entry_in(dir.path(), "/opt/morvane/morvane");
    EXPECT_EQ(read_text(file),
              "[Desktop Entry]\n# installed\nName=Morvane\nPath=/opt/morvane/\nExec=/opt/morvane/morvane\n"
              "X-Morvane-Version=0.2.4\n\n[Desktop Action x]\nName=X\n");
}

TEST(LocationTrust, DecidesFromOwnersAndModes) {
    // Injected records: /opt/app/bin/morvane and the folders above it.
    using Records = std::map<std::string, app::FileRecord>;
    // Baseline chain in which every level is root-owned with mode 0755. Each case overwrites one
    // level's record.
    const Records safe = {{"/", {0, S_IFDIR | 0755}},
                          {"/opt", {0, S_IFDIR | 0755}},
                          {"/opt/app", {0, S_IFDIR | 0755}},
                          {"/opt/app/bin", {0, S_IFDIR | 0755}},
                          {"/opt/app/bin/morvane", {0, S_IFREG | 0755}}};
    struct Case {
        std::string name;
        std::string path;
        app::FileRecord record;
        bool with_user;
        bool local;
        bool want;
    };
    // An ordinary user id. The sign-in cases trust it alongside root; the elevation cases trust
    // only root.
    const uid_t user = 1000;
    // Group- or other-writable modes refuse at any level. The sticky bit does not excuse the
    // program's own folder (01777 on /opt/app/bin refuses) but does excuse a higher folder (01777
    // on /opt passes). A non-local drive refuses, and so does ownership by a uid not in the
    // trusted list.
    for (const Case& c : std::initializer_list<Case>{
             {"all root, 0755", "/", {0, S_IFDIR | 0755}, false, true, true},
             {"on a network or removable drive", "/", {0, S_IFDIR | 0755}, false, false, false},
             {"program writable by group", "/opt/app/bin/morvane", {0, S_IFREG | 0775}, false, true, false},
             {"folder writable by others, even sticky",
              "/opt/app/bin",
              {0, S_IFDIR | 01777},
              false,
              true,
              false},
             {"higher folder writable by others", "/opt/app", {0, S_IFDIR | 0777}, false, true, false},
             {"higher folder sticky and world-writable", "/opt", {0, S_IFDIR | 01777}, false, true, true},
             {"folder owned by the user, elevation",
              "/opt/app/bin",
              {user, S_IFDIR | 0755},
              false,
              true,
              false},
             {"folder owned by the user, sign-in", "/opt/app/bin", {user, S_IFDIR | 0755}, true, true, true},
             {"folder owned by another user", "/opt/app", {1001, S_IFDIR | 0755}, true, true, false},
         }) {
        // A copy of the baseline with one record replaced, so the other levels stay safe.
        Records records = safe;
        records[c.path] = c.record;
        // Looks up the path as a string. An absent key yields nullopt, which the final check shows
        // makes the decision refuse.
        auto read = [&](const fs::path& p) -> std::optional<app::FileRecord> {
            auto it = records.find(p.string());
            if (it == records.end()) return std::nullopt;
            return it->second;
        };
        std::vector<uid_t> trusted{0};
        if (c.with_user) trusted.push_back(user);
        EXPECT_EQ(app::location_is_protected("/opt/app/bin/morvane", trusted, read,
                                             [&](const fs::path&) { return c.local; }),
                  c.want)
            << c.name;
    }
    // A missing record anywhere on the walk refuses.
    EXPECT_FALSE(app::location_is_protected(
        "/opt/app/bin/morvane", std::vector<uid_t>{0}, [](const fs::path&) { return std::nullopt; },
        [](const fs::path&) { return true; }));
}

// Runs the same decision on real folders. The created folder and file are set to 0755 so the walk
// passes, then making bin group-writable flips the result. The walk also reaches folders above the
// temporary directory, so those are expected to pass with trusted_uids(true).
TEST(LocationTrust, WalksRealFolders) {
    e2e::TempDir dir;
    auto bin = dir.path() / "bin";
    fs::create_directories(bin);
    write_text(bin / "morvane", "x");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(bin.c_str(), 0755);
    ::chmod((bin / "morvane").c_str(), 0755);
    auto trusted = app::trusted_uids(true);
    EXPECT_TRUE(app::location_is_protected(bin / "morvane", trusted));
    ::chmod(bin.c_str(), 0775);
    EXPECT_FALSE(app::location_is_protected(bin / "morvane", trusted));
    ::chmod(bin.c_str(), 0755);
    // Only when running as root are the created files root-owned, so only then must a trust list
    // without root refuse.
    if (::geteuid() == 0) {
        // Owned by root: a trust list without root refuses.
        EXPECT_FALSE(app::location_is_protected(bin / "morvane", std::vector<uid_t>{4242}));
    }
}

TEST(LocationTrust, WriteTestAndElevationDecision) {
    e2e::TempDir dir;
    EXPECT_TRUE(app::folder_write_test(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the test file is removed";

    using F = app::ElevationFacts;
    const std::string account(app::ELEVATION_ACCOUNT_TEXT), location(app::ELEVATION_LOCATION_TEXT);
    struct Case {
        F facts;
        std::optional<std::string> want;
    };
    // Already elevated yields no message. When elevation is not allowed, the account text is
    // returned. When it is allowed, a program with no path (the default facts), an unprotected
    // location or a writable folder each yield the location text. Only a protected, non-writable
    // location yields none.
    for (const Case& c : std::initializer_list<Case>{
             {{.elevated = true}, std::nullopt},
             {{.may_elevate = false,
             .program = "/opt/a/m",
             .location_protected = true,
             .folder_writable = false},
              account},
             {{.may_elevate = true}, location},
             {{.may_elevate = true,
             .program = "/opt/a/m",
             .location_protected = false,
             .folder_writable = false},
              location},
             {{.may_elevate = true,
             .program = "/opt/a/m",
             .location_protected = true,
             .folder_writable = true},
              location},
             {{.may_elevate = true,
             .program = "/opt/a/m",
             .location_protected = true,
             .folder_writable = false},
              std::nullopt},
         })
        EXPECT_EQ(app::elevation_decision(c.facts), c.want);
}

// Only lowercase https with a non-empty host passes; an empty host before a path, query or
// fragment is refused. A space, control character, double quote, no-break or ideographic space, C1
// control or invalid UTF-8 byte anywhere refuses. Valid non-ASCII letters still pass.
TEST(ShellGuards, HttpsLinks) {
    struct Case {
        std::string_view text;
        bool want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://", false},
             {"https:///path", false},
             {"https://?q", false},
             {"https://#f", false},
             {"HTTPS://example.com", false},
             {"http://example.com", false},
             {"https://example.com", true},
             {"https://example.com/a/b?c=d#e", true},
             {"https://example.com/a b", false},
             {"https://example.com/\t", false},
             {"https://example.com/\n", false},
             {"https://example.com/\"x", false},
             {"https://example.com/\xc2\xa0", false},      // no-break space
             {"https://example.com/\xe3\x80\x80", false},  // ideographic space
             {"https://example.com/\xc2\x85", false},      // C1 control
             {"https://example.com/caf\xc3\xa9", true},
             {"https://example.com/\xff", false},
         })
        EXPECT_EQ(library::is_https_link(c.text), c.want) << c.text;
}

// Accepts existing absolute files ending in png, jpg or jpeg in any letter case. Refuses other
// extensions, no extension, a double quote in the name, a missing file, relative paths, a
// network-share path and a relative name starting with a dash.
TEST(ShellGuards, LocalPictures) {
    e2e::TempDir dir;
    // The files must exist for the positive cases; missing.png is deliberately never created.
    for (auto name : {"a.PNG", "b.Jpeg", "c.jpg", "d.gif", "noext", "e\"f.png"})
        write_text(dir.path() / name, "x");
    struct Case {
        fs::path path;
        bool want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {dir.path() / "a.PNG", true},
             {dir.path() / "b.Jpeg", true},
             {dir.path() / "c.jpg", true},
             {dir.path() / "d.gif", false},
             {dir.path() / "noext", false},
             {dir.path() / "e\"f.png", false},
             {dir.path() / "missing.png", false},
             {"relative/c.jpg", false},
             {"//server/share/c.jpg", false},
             {"-c.jpg", false},
         })
        EXPECT_EQ(app::is_local_picture(c.path), c.want) << c.path;
}

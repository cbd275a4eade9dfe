/*
 * Tests the settings layer: config::parse_settings against a table of accepted and rejected texts,
 * serialize_settings and its round trip, and load/save against a temporary MORVANE_HOME. Loading
 * can move an unreadable settings.json aside to settings.json.bad and report one alert. When the
 * file cannot be handled at all, loading clears the global config::SETTINGS_SAVABLE, and later
 * saves are then refused. The last tests run the setters installed into a ui::App, which save
 * immediately, and resolve_save_folder's choice of screenshot folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/log.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "e2e/harness.h"
#include "framework/app.h"
#include "support/default_settings.h"

namespace fs = std::filesystem;
using config::Settings;
using config::UploadHost;

namespace {

// Writes the bytes verbatim, truncating any existing file. No error is reported.
void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string read_file(const fs::path& p) { return e2e::Program::slurp(p); }

// A temporary MORVANE_HOME for the test, the previous value put back after it.
class SettingsHome : public testing::Test {
protected:
    void SetUp() override {
        // The old MORVANE_HOME is kept only if it was set, so TearDown can tell "restore" from
        // "unset".
        if (const char* old = std::getenv("MORVANE_HOME")) previous_ = old;
        ::setenv("MORVANE_HOME", dir_.path().c_str(), 1);
        // Logs go into the temporary home, so log() can check what a test wrote there.
        base::set_log_folder(dir_.path());
        // A previous test may have left saving switched off, so each test starts with it on.
        config::SETTINGS_SAVABLE = true;
    }
    void TearDown() override {
        if (previous_)
            ::setenv("MORVANE_HOME", previous_->c_str(), 1);
        else
            ::unsetenv("MORVANE_HOME");
        // Both globals are reset so later tests see neither this test's log folder nor its
        // SETTINGS_SAVABLE value.
        base::set_log_folder({});
        config::SETTINGS_SAVABLE = true;
    }
    fs::path home() const { return dir_.path(); }
    fs::path file() const { return dir_.path() / "settings.json"; }
    std::string log() const { return read_file(dir_.path() / "morvane.log"); }

    e2e::TempDir dir_;
    std::optional<std::string> previous_;
};

// Builds an expected value as the defaults plus one change, so each case lists only what differs
// from Settings{}.
Settings with(std::function<void(Settings&)> change) {
    Settings s;
    change(s);
    return s;
}

}  // namespace

TEST(SettingsText, ReaderRulesTable) {
    struct Case {
        std::string_view name, text;
        std::optional<Settings> want;
    };
    // An empty optional marks a case whose text must be rejected.
    const std::optional<Settings> bad;
    // Among the rules the table pins down: unknown keys are skipped even when duplicated,
    // differently cased or out of range, but a repeated known key is rejected. Blank hotkeys and
    // unknown themes fall back to the default, while padding and "system" are kept. Up to three
    // leading byte-order marks are accepted, but not one after white space. A positional array
    // maps onto keys in order, starting with hotkey, save_folder, monthly_folders, file_name and
    // host, and sixteen elements are too many.
    for (
        const Case& c : std::initializer_list<Case>{
            {"defaults written out", test_support::DEFAULT_SETTINGS_FILE, Settings{}},
            {"empty object", "{}", Settings{}},
            {"only hotkey", R"({"hotkey": "ctrl+shift+KeyA"})",
             with([](Settings& s) { s.hotkey = "ctrl+shift+KeyA"; })},
            {"keys in any order", R"({"read_text": false, "hotkey": "alt+F5"})", with([](Settings& s) {
                 s.read_text = false;
                 s.hotkey = "alt+F5";
             })},
            {"unknown keys skipped with any value",
             R"({"zoom": {"a": [1, {"b": null}], "hotkey": 3}, "Hotkey": 1, "x": null, "x": 2, "theme": "paper"})",
             with([](Settings& s) { s.theme = "paper"; })},
            {"unknown keys with numbers out of range",
             R"({"zoom": 1e999, "tiny": -2E+400, "deep": [123456789e400], "theme": "paper"})",
             with([](Settings& s) { s.theme = "paper"; })},
            {"numbers in texts left alone", R"({"save_folder": "1e999 \" 2e999"})",
             with([](Settings& s) { s.save_folder = "1e999 \" 2e999"; })},
            {"three byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"monthly_folders\": false}",
             with([](Settings& s) { s.monthly_folders = false; })},
            {"host object form", R"({"host": {"catbox": null}})",
             with([](Settings& s) { s.host = UploadHost::Catbox; })},
            {"host string", R"({"host": "custom"})", with([](Settings& s) { s.host = UploadHost::Custom; })},
            {"array with the hotkey only", R"(["ctrl+KeyQ"])",
             with([](Settings& s) { s.hotkey = "ctrl+KeyQ"; })},
            {"array of five", R"(["a", "b", false, "c", {"custom": null}])", with([](Settings& s) {
                 s.hotkey = "a";
                 s.save_folder = "b";
                 s.monthly_folders = false;
                 s.file_name = "c";
                 s.host = UploadHost::Custom;
             })},
            {"blank hotkey repaired", R"({"hotkey": "   "})", Settings{}},
            {"hotkey of Unicode spaces repaired", R"({"hotkey": "\u00a0\u3000\u2003"})", Settings{}},
            {"padded hotkey kept", R"({"hotkey": " alt+KeyA "})",
             with([](Settings& s) { s.hotkey = " alt+KeyA "; })},
            {"unknown theme repaired", R"({"theme": "neon"})", Settings{}},
            {"system theme kept", R"({"theme": "system"})", with([](Settings& s) { s.theme = "system"; })},
            {"escapes and non-ASCII", R"({"save_folder": "C:\\Bilder\\\u00e9t\u00e9 \"x\""})",
             with([](Settings& s) { s.save_folder = "C:\\Bilder\\\xC3\xA9t\xC3\xA9 \"x\""; })},
            {"empty text", "", bad},
            {"white space only", "  \n", bad},
            {"null document", "null", bad},
            {"string document", R"("hotkey")", bad},
            {"trailing comma", R"({"hotkey": "a",})", bad},
            {"garbage after the object", R"({"hotkey": "a"} x)", bad},
            {"second object after the first", "{} {}", bad},
            {"duplicate key", R"({"hotkey": "a", "hotkey": "b"})", bad},
            {"null value", R"({"save_folder": null})", bad},
            {"string for a bool", R"({"monthly_folders": "true"})", bad},
            {"number for a text", R"({"file_name": 5})", bad},
            {"number out of range for a text", R"({"file_name": 1e999})", bad},
            {"not quite a number", R"({"x": 01e999})", bad},
            {"array for a text", R"({"theme": ["paper"]})", bad},
            {"capitalised host", R"({"host": "Imgur"})", bad},
            {"unknown host", R"({"host": "flickr"})", bad},
            {"host object with a value", R"({"host": {"catbox": 1}})", bad},
            {"host object with two keys", R"({"host": {"catbox": null, "imgur": null}})", bad},
            {"empty host object", R"({"host": {}})", bad},
            {"object for a bool", R"({"animations": {}})", bad},
            {"sixteen elements",
             R"(["a","b",true,"c","imgur","","","","f","","",false,"razozo",true,true,1])", bad},
            {"wrong type in the array", R"([true])", bad},
            {"nested array in the array", R"([["a"]])", bad},
            {"lone surrogate escape", R"({"hotkey": "\ud800"})", bad},
            {"byte-order mark after white space", " \xEF\xBB\xBF{}", bad},
        }) {
        // The value is compared only when both sides have one. A rejected case checks just that no
        // Settings came back.
        auto got = config::parse_settings(c.text);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got && c.want) {
            EXPECT_EQ(*got, *c.want) << c.name;
        }
    }
}

TEST(SettingsText, TextWithANulKeepsItsDefault) {
    std::vector<std::string> refused;
    // Each text holding an escaped NUL keeps its default. Its key is reported through the refused
    // list, in document order, while the other keys still load.
    auto got = config::parse_settings(
        R"({"custom_url": "https://up.example\u0000.evil", "hotkey": "alt+\u0000KeyA", "file_name": "x"})",
        &refused);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, with([](Settings& s) { s.file_name = "x"; }));
    EXPECT_EQ(refused, (std::vector<std::string>{"custom_url", "hotkey"}));
}

TEST(SettingsText, WritesTheFifteenKeysInOrder) {
    // The defaults must serialise byte for byte to the fixture file.
    EXPECT_EQ(config::serialize_settings(Settings{}), test_support::DEFAULT_SETTINGS_FILE);

    Settings odd = with([](Settings& s) {
        s.save_folder = "/home/\xC3\xA9l\xC3\xA8ve/\"shots\"\\\n\t\x01";
        s.host = UploadHost::Catbox;
        s.custom_header = "X-Key: \xE2\x9C\x93";
        s.run_as_admin = true;
    });
    std::string text = config::serialize_settings(odd);
    EXPECT_NE(text.find("\"save_folder\": \"/home/\xC3\xA9l\xC3\xA8ve/\\\"shots\\\"\\\\\\n\\t\\u0001\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"host\": \"catbox\""), std::string::npos);
    auto back = config::parse_settings(text);
    ASSERT_TRUE(back);
    // The odd values must survive a write and a read unchanged.
    EXPECT_EQ(*back, odd);
}

TEST_F(SettingsHome, LoadsGoodFilesAndSetsBadOnesAside) {
    struct Case {
        std::string_view name, bytes;
        // When false, the file must stay in place untouched and no alert may be raised.
        bool set_aside;  // moved to settings.json.bad with the warning
        Settings want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"valid", R"({"hotkey": "alt+KeyZ"})", false, with([](Settings& s) { s.hotkey = "alt+KeyZ"; })},
             {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"paper\"}", false,
              with([](Settings& s) { s.theme = "paper"; })},
             {"unknown theme", R"({"theme": "Paper"})", false, Settings{}},
             {"object form of the host", R"({"host": {"custom": null}})", false,
              with([](Settings& s) { s.host = UploadHost::Custom; })},
             {"syntax error", R"({"hotkey": "a",})", true, Settings{}},
             {"duplicate key", R"({"theme": "paper", "theme": "paper"})", true, Settings{}},
             {"null", R"({"hotkey": null})", true, Settings{}},
             {"wrong type", R"({"monthly_folders": "true"})", true, Settings{}},
             {"empty file", "", true, Settings{}},
             {"invalid UTF-8", "{\"hotkey\": \"ctrl+\xFF\"}", true, Settings{}},
             {"invalid UTF-8 outside a string", "{\"hotkey\": \"a\"}\xC3", true, Settings{}},
         }) {
        // Both files are removed first, so each case starts without a leftover settings.json or
        // .bad from the one before.
        fs::remove(file());
        fs::remove(home() / "settings.json.bad");
        write_file(file(), c.bytes);
        std::vector<std::string> alerts;
        Settings got = config::load_settings([&](std::string m) { alerts.push_back(std::move(m)); });
        EXPECT_EQ(got, c.want) << c.name;
        // Moving a bad file aside succeeds in every case here, so saving stays allowed.
        EXPECT_TRUE(config::SETTINGS_SAVABLE) << c.name;
        if (c.set_aside) {
            std::string want =
                "Morvane could not read its settings, so it started with the defaults.\n\n"
                "The old file was kept as " +
                (home() / "settings.json.bad").string();
            ASSERT_EQ(alerts.size(), 1u) << c.name;
            EXPECT_EQ(alerts[0], want) << c.name;
            EXPECT_FALSE(fs::exists(file())) << c.name;
            EXPECT_EQ(read_file(home() / "settings.json.bad"), c.bytes) << c.name;
            // The alert text is also written to the log as its own line.
            EXPECT_NE(log().find(want + "\n"), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(alerts.empty()) << c.name;
            // Even a repaired value, such as the unknown theme, must not cause the file to be
            // rewritten.
            EXPECT_EQ(read_file(file()), c.bytes)
                << c.name << ": a readable file is never rewritten by a load";
        }
    }
}

TEST_F(SettingsHome, NulInATextIsLoggedAndTheOtherSettingsKept) {
    write_file(file(), R"({"theme": "paper", "save_folder": "/a\u0000/b"})");
    std::vector<std::string> alerts;
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }),
              with([](Settings& s) { s.theme = "paper"; }));
    EXPECT_TRUE(alerts.empty());
    // A NUL in one text is only logged and falls back for that key, with no alert and no
    // set-aside.
    EXPECT_NE(log().find(" setting save_folder is not valid, using the default\n"), std::string::npos)
        << log();
}

TEST_F(SettingsHome, WhatIsNoPlainFileIsNeverWaitedOnNorFollowed) {
    // A FIFO would block the start for ever, a huge file would fill memory:
    // both are read as unreadable and set aside.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    std::vector<std::string> alerts;
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Morvane could not read its settings, so it started with the defaults.", 0),
              0u);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(config::SETTINGS_SAVABLE);

    // The earlier set-aside is cleared, so the second one starts from a clean home.
    fs::remove(home() / "settings.json.bad");
    // 2 << 20 is 2 MiB of spaces inside an otherwise valid object, so the size alone must make it
    // unreadable.
    write_file(file(), "{\"theme\": \"paper\"" + std::string(2 << 20, ' ') + "}");
    alerts.clear();
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(fs::exists(home() / "settings.json.bad"));

    // A link is not followed, nor moved, nor written through, and not retried.
    e2e::TempDir elsewhere;
    write_file(elsewhere.path() / "real.json", R"({"theme": "paper"})");
    fs::remove(file());
    fs::create_symlink(elsewhere.path() / "real.json", file());
    int sleeps = 0;
    // A symlinked file is refused at once: the pause callback never runs, so no retry is made.
    EXPECT_FALSE(config::read_settings_file(file(), [&](auto) { ++sleeps; }));
    EXPECT_EQ(sleeps, 0);
    alerts.clear();
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    EXPECT_EQ(alerts.size(), 1u);
    // A link that cannot be set aside switches saving off, and the link and its target are both
    // left as they were.
    EXPECT_FALSE(config::SETTINGS_SAVABLE);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_file(elsewhere.path() / "real.json"), R"({"theme": "paper"})");
}

TEST_F(SettingsHome, MissingFileStartsSilentlyWithDefaults) {
    // With no file, nothing is reported, saving stays allowed and the load does not create a file.
    EXPECT_TRUE(config::settings_file_missing());
    std::vector<std::string> alerts;
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(config::SETTINGS_SAVABLE);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsHome, FolderInPlaceOfTheFileIsLeftAloneAndSavingStops) {
    fs::create_directory(file());
    write_file(file() / "keep", "x");
    EXPECT_FALSE(config::settings_file_missing());
    std::vector<std::string> alerts;
    int sleeps = 0;
    auto read = config::read_settings_file(file(), [&](auto) { ++sleeps; });
    EXPECT_FALSE(read);
    // A directory fails every open. The reader tries ten times and calls the pause callback
    // between tries, so nine times.
    EXPECT_EQ(sleeps, 9) << "ten tries, nine pauses";

    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    ASSERT_EQ(alerts.size(), 1u);
    // The open failure gets its own alert, quoting the OS error, and says the settings are kept
    // rather than set aside.
    EXPECT_EQ(alerts[0],
              "Morvane could not open its settings (Is a directory (os error 21)), so it is using the "
              "defaults for now.\n\nYour settings are safe in " +
                  file().string() + ". Restart Morvane to load them.");
    EXPECT_FALSE(config::SETTINGS_SAVABLE);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_FALSE(fs::exists(home() / "settings.json.bad"));

    auto saved = config::save_settings(Settings{});
    ASSERT_FALSE(saved);
    // With saving off, the save is refused with this message and the directory's contents stay
    // intact.
    EXPECT_EQ(saved.error().to_string(), "the settings file could not be loaded, so it is being left alone");
    EXPECT_TRUE(fs::exists(file() / "keep"));
}

TEST_F(SettingsHome, BadFileThatCannotBeMovedAsideStopsSaving) {
    write_file(file(), "{oops");
    // A non-empty directory named settings.json.bad blocks the move aside.
    fs::create_directories(home() / "settings.json.bad" / "full");
    std::vector<std::string> alerts;
    EXPECT_EQ(config::load_settings([&](std::string m) { alerts.push_back(m); }), Settings{});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(
        alerts[0].rfind(
            "Morvane could not read its settings, so it started with the defaults.\n\nThe old file is " +
                file().string() + ", and it could not be moved aside (",
            0),
        0u)
        << alerts[0];
    EXPECT_FALSE(config::SETTINGS_SAVABLE);
    EXPECT_FALSE(config::save_settings(Settings{}));
    // Saving is switched off and the unreadable file keeps its bytes.
    EXPECT_EQ(read_file(file()), "{oops");
}

TEST_F(SettingsHome, SaveWritesAPrivateFileThroughTheTemporary) {
    // A stale temporary with a wide mode must not leak it into the new file.
    write_file(home() / "settings.json.tmp", "old");
    ::chmod((home() / "settings.json.tmp").c_str(), 0644);
    Settings s = with([](Settings& x) { x.imgur_client_id = "secret"; });
    ASSERT_TRUE(config::save_settings(s));
    EXPECT_EQ(read_file(file()), config::serialize_settings(s));
    EXPECT_FALSE(fs::exists(home() / "settings.json.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nor may a link planted under the temporary's name carry the keys elsewhere.
    e2e::TempDir elsewhere;
    write_file(elsewhere.path() / "stolen", "");
    // A symlink planted under the temporary's name must not be written through. Its target stays
    // empty while settings.json still gets the new content.
    fs::create_symlink(elsewhere.path() / "stolen", home() / "settings.json.tmp");
    ASSERT_TRUE(config::save_settings(s));
    EXPECT_EQ(read_file(elsewhere.path() / "stolen"), "");
    EXPECT_EQ(read_file(file()), config::serialize_settings(s));

    // Into a home that does not exist yet: it is created, privately.
    ::setenv("MORVANE_HOME", (home() / "deeper" / "home").c_str(), 1);
    ASSERT_TRUE(config::save_settings(s));
    ASSERT_EQ(::stat((home() / "deeper" / "home").c_str(), &st), 0);
    // A missing home directory is created with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsHome, ReadRunAsAdminNeverTouchesABadFile) {
    // With no file it reads false. A file that does not parse also reads false, and in that case
    // the file is neither moved nor logged about.
    EXPECT_FALSE(config::read_run_as_admin());
    write_file(file(), R"({"run_as_admin": true})");
    EXPECT_TRUE(config::read_run_as_admin());
    write_file(file(), R"({"run_as_admin": true, "run_as_admin": true})");
    EXPECT_FALSE(config::read_run_as_admin());
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(home() / "settings.json.bad"));
    EXPECT_FALSE(fs::exists(home() / "morvane.log"));
}

TEST_F(SettingsHome, SettersSaveAtOnceAndLogAFailedSave) {
    ui::App ui_app;
    // The settings become a ui::App global. Each setter below saves to disk and runs that global's
    // observers.
    config::install_settings(ui_app, Settings{});
    int observed = 0;
    auto watching = ui_app.observe_global<Settings>([&](ui::App&) { ++observed; });
    ASSERT_TRUE(config::toggle_monthly_folders(true));
    ASSERT_TRUE(config::set_theme("paper"));
    ASSERT_TRUE(config::set_host(UploadHost::Custom));
    // The 0xFF byte is not valid UTF-8 and is expected back as the replacement character in the
    // stored save_folder.
    ASSERT_TRUE(
        config::set_save_folder(fs::path("/pics/\xFF"
                                         "x")));
    Settings want = with([](Settings& s) {
        s.monthly_folders = false;
        s.theme = "paper";
        s.host = UploadHost::Custom;
        s.save_folder = "/pics/\xEF\xBF\xBDx";
    });
    // Memory and the file on disk must both hold all four changes.
    EXPECT_EQ(config::current_settings(), want);
    EXPECT_EQ(config::parse_settings(read_file(file())), want);
    EXPECT_EQ(observed, 4) << "every change runs the observers";

    // Saving switched off by the load: the change stays in memory, the file stays as it was.
    std::string before = read_file(file());
    // With saving off, the setter reports failure. current_settings still shows read_text false,
    // the file stays byte-identical, and the refusal is logged.
    config::SETTINGS_SAVABLE = false;
    auto refused = config::toggle_read_text(true);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(config::current_settings().read_text);
    EXPECT_EQ(read_file(file()), before);
    EXPECT_NE(
        log().find(
            " could not save settings: the settings file could not be loaded, so it is being left alone\n"),
        std::string::npos);

    // A home that cannot be created: the error chain names the step.
    config::SETTINGS_SAVABLE = true;
    // "plain" is a regular file, so creating a home below it fails with ENOTDIR. The in-memory
    // reset still happens and the log names the failed step.
    write_file(home() / "plain", "");
    ::setenv("MORVANE_HOME", (home() / "plain" / "home").c_str(), 1);
    auto failed = config::reset_save_folder();
    ASSERT_FALSE(failed);
    EXPECT_EQ(config::current_settings().save_folder, "");
    EXPECT_NE(
        log().find(" could not save settings: creating settings folder: Not a directory (os error 20)\n"),
        std::string::npos)
        << log();
}

TEST_F(SettingsHome, ResolvesTheScreenshotFolder) {
    e2e::TempDir user;
    fs::path pictures = user.path() / "Pictures";
    std::optional<std::string> old_home, old_config;
    if (const char* v = std::getenv("HOME")) old_home = v;
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) old_config = v;
    ::setenv("HOME", user.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (user.path() / "config").c_str(), 1);

    // Each call resolves the folder for the defaults with only save_folder changed.
    auto folder_for = [](std::string_view save_folder) {
        return config::resolve_save_folder(with([&](Settings& s) { s.save_folder = save_folder; }));
    };
    // Leading and trailing white space is trimmed, both ASCII and Unicode spaces, and a folder
    // that is blank after trimming means the default.
    EXPECT_EQ(folder_for("  /shots/here \t"), "/shots/here");
    // While MORVANE_HOME is set, the default is its Screenshots subfolder.
    EXPECT_EQ(folder_for("   "), home() / "Screenshots");
    EXPECT_EQ(folder_for("\u00a0\u3000"), home() / "Screenshots");
    EXPECT_EQ(folder_for("\u3000/shots\u00a0"), "/shots");
    EXPECT_EQ(folder_for(""), home() / "Screenshots");

    ::unsetenv("MORVANE_HOME");
    EXPECT_EQ(folder_for(""), pictures / "Morvane");
    fs::create_directories(pictures / "Pellisk");
    // Without MORVANE_HOME the default is Pictures/Morvane under HOME. An existing Pellisk folder
    // is used while Morvane does not exist, and Morvane wins once both exist.
    EXPECT_EQ(folder_for(""), pictures / "Pellisk");
    fs::create_directories(pictures / "Morvane");
    EXPECT_EQ(folder_for(""), pictures / "Morvane");

    fs::create_directories(user.path() / "config");
    write_file(user.path() / "config" / "user-dirs.dirs", "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // XDG_PICTURES_DIR from user-dirs.dirs, with $HOME expanded and comment lines skipped,
    // replaces ~/Pictures as the base.
    EXPECT_EQ(folder_for(""), user.path() / "Bilder" / "Morvane");

    // HOME and XDG_CONFIG_HOME are restored here, because the fixture only restores MORVANE_HOME.
    // The checks above are EXPECTs, so these lines always run.
    if (old_home)
        ::setenv("HOME", old_home->c_str(), 1);
    else
        ::unsetenv("HOME");
    if (old_config)
        ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

/*
 * Checks three startup helpers: the first log line built from an optional program path, the rule
 * that refuses a home folder that others could change, and the environment words handed to a
 * relaunch. Each test walks a table of cases. The home-folder test drives the helper through real
 * file modes and owners. The relaunch test feeds it a getenv lambda instead of the process
 * environment. Bytes that are not valid UTF-8 in a path come back as U+FFFD, so the log line stays
 * valid UTF-8.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "app/startup.h"
#include "base/home_file.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;

TEST(FirstLogLine, ProgramPathIsWrittenAsValidUtf8) {
    // With no program path, the line holds only the name, version and build kind, with no written
    // part and no from part.
    EXPECT_EQ(app::first_log_line(std::nullopt), "Morvane 0.2.4 release");
    // A program file that cannot be read has no ", written" part.
    EXPECT_EQ(app::first_log_line(fs::path("/nowhere/mor\xFFvane")),
              "Morvane 0.2.4 release, from /nowhere/mor\uFFFDvane");
    e2e::TempDir dir;
    // The lone high byte in this file name is no valid sequence, so it comes back as one
    // replacement character. The written time between header and path is not checked, only where
    // it sits.
    auto exe = dir.path() / "b\xE9in";
    std::ofstream(exe) << "";
    std::string line = app::first_log_line(exe);
    EXPECT_TRUE(line.starts_with("Morvane 0.2.4 release, written ")) << line;
    EXPECT_TRUE(line.ends_with(", from " + dir.path().string() + "/b\uFFFDin")) << line;
}

TEST(HomeFolderRule, RefusedWhenOthersCouldChangeIt) {
    e2e::TempDir dir;
    struct Case {
        mode_t mode;
        bool refused;
    };
    // Group or other write permission makes the folder refused, as in 0770, 0702 and the sticky
    // 01777. Read and search rights for others, as in 0755, do not.
    for (const Case& c : std::initializer_list<Case>{
             {0700, false},
             {0755, false},
             {0750, false},
             {0770, true},
             {0702, true},
             {01777, true},
         }) {
        ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
        EXPECT_EQ(app::home_folder_refusal(dir.path()).has_value(), c.refused) << std::oct << c.mode;
    }
    ::chmod(dir.path().c_str(), 0700);
    // A path that does not exist yet gives no refusal.
    EXPECT_FALSE(app::home_folder_refusal(dir.path() / "not yet made"));

    // Changing a file's owner needs root, so only the ownership cases are skipped for other users;
    // the mode cases above ran either way.
    if (::geteuid() != 0) return;
    // Someone else's folder, however closed.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(app::home_folder_refusal(dir.path()), "it belongs to another user");
    // Unless that someone is the user the copy runs as administrator for.
    base::set_home_owner({65534, 65534});
    EXPECT_FALSE(app::home_folder_refusal(dir.path()));
    base::set_home_owner({::getuid(), ::getgid()});
}

TEST(RelaunchEnvironment, HandsOverWhatPkexecClears) {
    using Vars = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Vars vars;
        std::vector<std::string> want;  // empty: refused
        std::string refusal;
    };
    // In every accepted case HOME comes from the path argument, not from the variables, and the
    // two XDG folder variables are handed over empty.
    const std::vector<std::string> base_words = {"DISPLAY=:5",       "XAUTHORITY=/run/user/1000/xauth",
                                                 "HOME=/home/ann",   "XDG_DATA_HOME=",
                                                 "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=/run/user/1000"};
    const Vars base_vars = {
        {"DISPLAY", ":5"}, {"XAUTHORITY", "/run/user/1000/xauth"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    // The map is taken by value, so each case gets its own copy and base_vars is never changed.
    auto plus = [](Vars v, std::string k, std::string value) {
        v[k] = value;
        return v;
    };
    auto words_plus = [&](std::string w) {
        auto out = base_words;
        out.push_back(w);
        return out;
    };
    // An empty MORVANE_HOME is still handed over as a word, while an absent one adds none. A line
    // feed or carriage return in any value refuses the whole list and names the variable; the
    // XAUTHORITY case hides a second DISPLAY assignment after its break.
    for (const Case& c : std::initializer_list<Case>{
             {"the session's values", base_vars, base_words, ""},
             {"MORVANE_HOME when set", plus(base_vars, "MORVANE_HOME", "/tmp/m h"),
              words_plus("MORVANE_HOME=/tmp/m h"), ""},
             {"an empty MORVANE_HOME is set too", plus(base_vars, "MORVANE_HOME", ""),
              words_plus("MORVANE_HOME="), ""},
             {"a line break in a value",
              plus(base_vars, "XAUTHORITY", "/tmp/a\nDISPLAY=:9"),
              {},
              "XAUTHORITY holds a line break"},
             {"a carriage return",
              plus(base_vars, "MORVANE_HOME", "/tmp/a\r"),
              {},
              "MORVANE_HOME holds a line break"},
         }) {
        // Answers from the case's map, and nullptr for names not in it, so the real environment is
        // neither read nor changed.
        auto getenv = [&](const char* name) -> const char* {
            auto it = c.vars.find(name);
            return it == c.vars.end() ? nullptr : it->second.c_str();
        };
        auto words = app::relaunch_environment(getenv, fs::path("/home/ann"));
        // An empty want list marks a case that must be refused with the given text.
        if (c.want.empty()) {
            ASSERT_FALSE(words) << c.name;
            EXPECT_EQ(words.error().to_string(), c.refusal) << c.name;
        } else {
            ASSERT_TRUE(words) << c.name;
            EXPECT_EQ(*words, c.want) << c.name;
        }
    }
}

// The folders of src/ stand in layers: a file includes headers of its own
// folder and of folders below it, never above. This test reads every
// `#include "folder/..."` under src/ and fails on one that points upwards, so
// the order cannot erode one include at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Lowest first. Folders on the same level do not use each other.
struct Layer {
    // First path component under src/ that this entry covers; it is compared byte for byte with
    // the folder a file sits in and with the part before the slash of an include.
    std::string_view folder;
    // A folder may include any folder with a strictly lower level, and its own folder, but not
    // another folder of the same level.
    int level;
};
// annotate and update share level 7, so neither may include the other. A folder missing from this
// table turns every include from it or to it into a failure.
constexpr Layer LAYERS[] = {
    {"base", 0},    {"platform", 1}, {"framework", 2}, {"ui", 3},          {"config", 4}, {"library", 5},
    {"capture", 6}, {"annotate", 7}, {"update", 7},    {"main_window", 8}, {"app", 9},
};

// Linear search that returns the level of the first matching entry, or nothing for a folder
// outside the table, such as "tools".
std::optional<int> level_of(std::string_view folder) {
    for (const Layer& layer : LAYERS)
        if (layer.folder == folder) return layer.level;
    return std::nullopt;
}

// Why `from` may not include `to`; nothing when it may.
std::optional<std::string> refusal(std::string_view from, std::string_view to) {
    // Both levels are looked up before any comparison, so an unknown folder is reported even when
    // from and to are the same name.
    auto from_level = level_of(from);
    auto to_level = level_of(to);
    if (!from_level) return "src/" + std::string(from) + " is not in the table of layers";
    if (!to_level) return "src/" + std::string(to) + " is not in the table of layers";
    // The same folder is allowed before the levels are compared. For example, capture (6)
    // including library (5) gives 5 < 6, which is allowed; library including capture falls through
    // to the last message.
    if (from == to || *to_level < *from_level) return std::nullopt;
    // Reached only for two different folders of one level, as annotate and update.
    if (*to_level == *from_level)
        return std::string(from) + " and " + std::string(to) + " stand side by side";
    return std::string(to) + " stands above " + std::string(from);
}

// "src/library/upload.h:12: includes capture/toast.h: capture stands above library"
std::vector<std::string> upward_includes(const fs::path& src, int* includes_seen = nullptr) {
    // The include must name a folder of lowercase letters, digits or underscores, followed by a
    // slash. Angle-bracket includes and quoted names without a slash never match. Spaces before
    // and after the hash are allowed, and so is any text after the closing quote.
    static const std::regex include_line(R"(^\s*#\s*include\s*"([a-z_0-9]+)/([^"]*)\")");
    std::vector<std::string> found;
    // The directory walk gives no fixed order, which is why the result is sorted before it is
    // returned.
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        if (!item.is_regular_file()) continue;
        auto extension = item.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        fs::path relative = fs::relative(item.path(), src);
        // Only the first component counts, so src/platform/linux/x.cpp is judged as platform.
        std::string from = relative.begin()->string();
        std::ifstream in(item.path());
        std::string line;
        // Line numbers start at 1 to match the "path:line:" form of each message.
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include_line)) continue;
            // Every matching include is counted, allowed or not, so a caller can tell a real tree
            // from an empty or wrong one.
            if (includes_seen) ++*includes_seen;
            if (auto why = refusal(from, match[1].str()))
                found.push_back("src/" + relative.string() + ":" + std::to_string(number) + ": includes " +
                                match[1].str() + "/" + match[2].str() + ": " + *why);
        }
    }
    // Sorting makes the list, and the exact comparison in the tree test, independent of walk
    // order.
    std::sort(found.begin(), found.end());
    return found;
}

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The temporary stream truncates any existing file and is flushed and closed at the end of the
    // statement.
    std::ofstream(path) << text;
}

TEST(Layers, EveryIncludeUnderSrcPointsDownwards) {
    int seen = 0;
    auto upward = upward_includes(MORVANE_SOURCE_DIR, &seen);
    // Without this floor, a missing or empty tree would yield no upward includes and pass without
    // checking anything.
    EXPECT_GT(seen, 100) << "the source tree was not read";
    // One failure per offending line, so every offence shows in a single run.
    for (const auto& line : upward) ADD_FAILURE() << line;
}

TEST(Layers, TheOrderBetweenFolders) {
    struct Case {
        std::string_view from, to;
        bool allowed;
    };
    // refusal returns nothing exactly when the include is allowed, so negating it gives the
    // allowed flag. The last two cases check that an unknown folder is refused in either
    // direction.
    for (const Case& c : std::initializer_list<Case>{
             {"library", "library", true},
             {"capture", "library", true},
             {"config", "ui", true},
             {"app", "main_window", true},
             {"main_window", "update", true},
             {"annotate", "capture", true},
             {"platform", "base", true},
             {"library", "capture", false},
             {"ui", "config", false},
             {"base", "platform", false},
             {"framework", "ui", false},
             {"capture", "app", false},
             {"annotate", "update", false},
             {"update", "annotate", false},
             {"update", "main_window", false},
             {"library", "tools", false},
             {"tools", "base", false},
         })
        EXPECT_EQ(!refusal(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(Layers, AnUpwardIncludeInATreeIsReportedWithItsPlace) {
    e2e::TempDir dir;
    fs::path src = dir.path() / "src";
    // capture including base points downwards, so this file must add nothing to the result.
    write_file(src / "capture" / "toast.h", "#pragma once\n#include \"base/log.h\"\n");
    write_file(src / "library" / "upload.cpp",
               "#include \"library/upload.h\"\n"
               "#include <vector>\n"
               "\n"
               "  #  include \"capture/toast.h\"  // the slip\n"
               "#include \"platform/clipboard.h\"\n");
    // This file sits two folders deep but counts as platform. Its second include has no folder
    // part, so the pattern ignores it.
    write_file(src / "platform" / "linux" / "x.cpp",
               "#include \"platform/x.h\"\n#include \"selection_server.h\"\n");
    EXPECT_EQ(upward_includes(src),
              std::vector<std::string>{
                  "src/library/upload.cpp:4: includes capture/toast.h: capture stands above library"});
}

}  // namespace

// The program's tray icon in a tray host (trayer) on the test's display:
// where the docked icon is, and the pop-ups (tooltip, menu) that come up.
//
//   e2e::Program host({"trayer", "--edge", "top", "--align", "right"}, env);
//   auto icon = e2e::docked_icon(env);              // once the program docked
//   auto before = e2e::top_level_ids(env);
//   ... right click on the icon ...
//   auto menu = e2e::new_popup(env, before);
#pragma once

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

struct WindowInfo {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // absolute
};

// Windows of our program in the tree, with the line's depth of indentation.
inline std::vector<std::pair<std::size_t, WindowInfo>> program_windows(const e2e::Env& env) {
    auto tree = e2e::run({"xwininfo", "-root", "-tree"}, env).out;
    std::regex row(
        R"(^(\s*)(0x[0-9a-f]+) .*\("morvane" "morvane"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::vector<std::pair<std::size_t, WindowInfo>> out;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        out.push_back({static_cast<std::size_t>(m[1].length()),
                       {std::stoul(m[2].str(), nullptr, 16), std::stoi(m[5].str()), std::stoi(m[6].str()),
                        std::stoi(m[3].str()), std::stoi(m[4].str())}});
    }
    return out;
}

// The icon window that the tray host reparented (so it is not a top-level window).
inline std::optional<WindowInfo> docked_icon(const e2e::Env& env) {
    for (const auto& [depth, info] : program_windows(env))
        if (depth > 5) return info;
    return std::nullopt;
}

inline bool viewable(const e2e::Env& env, unsigned long id) {
    auto info = e2e::run({"xwininfo", "-id", std::to_string(id)}, env).out;
    return info.find("IsViewable") != std::string::npos;
}

// A mapped top-level window of ours that came up after `before` (tooltip, menu).
inline std::optional<WindowInfo> new_popup(const e2e::Env& env, const std::vector<unsigned long>& before) {
    std::optional<WindowInfo> found;
    wait_until(
        [&] {
            for (const auto& [depth, info] : program_windows(env)) {
                if (depth > 5 || std::find(before.begin(), before.end(), info.id) != before.end()) continue;
                if (viewable(env, info.id)) return (found = info).has_value();
            }
            return false;
        },
        30s, 100ms);
    return found;
}

inline std::vector<unsigned long> top_level_ids(const e2e::Env& env) {
    std::vector<unsigned long> ids;
    for (const auto& [depth, info] : program_windows(env))
        if (depth <= 5 && viewable(env, info.id)) ids.push_back(info.id);
    return ids;
}

}  // namespace e2e

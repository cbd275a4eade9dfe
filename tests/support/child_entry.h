// Some tests start this same test program again as a helper process (an X
// client, a Qt program on its own display). Such a helper registers here with
// the environment variable that marks it; main() runs it instead of the tests,
// after every static object is built and before gtest sees the command line,
// so the helper never shows up as a test.
//
//   [[maybe_unused]] const bool registered =
//       test_support::register_child("MORVANE_MY_HELPER", [] { return run_helper(); });
#pragma once

#include <cstdlib>
#include <optional>
#include <vector>

namespace test_support {

struct ChildEntry {
    const char* variable;
    int (*run)();
};

inline std::vector<ChildEntry>& child_entries() {
    static std::vector<ChildEntry> entries;
    return entries;
}

inline bool register_child(const char* variable, int (*run)()) {
    child_entries().push_back({variable, run});
    return true;
}

// The exit code of the helper whose variable is set, or nullopt to run the tests.
inline std::optional<int> run_child_if_asked() {
    for (const ChildEntry& entry : child_entries())
        if (std::getenv(entry.variable)) return entry.run();
    return std::nullopt;
}

}  // namespace test_support

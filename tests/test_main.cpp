#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/child_entry.h"

int main(int argc, char** argv) {
    if (auto code = test_support::run_child_if_asked()) return *code;
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // The tests' shared App is never destroyed, and its pool may still be
    // decoding a picture a finished test asked for: returning would tear down
    // Qt's statics under that thread. The program itself ends the same way.
    std::fflush(nullptr);
    std::_Exit(result);
}

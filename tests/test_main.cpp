#include <gtest/gtest.h>

#include "support/child_entry.h"

int main(int argc, char** argv) {
    if (auto code = test_support::run_child_if_asked()) return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

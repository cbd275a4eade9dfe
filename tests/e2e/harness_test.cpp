#include <gtest/gtest.h>

#include "e2e/harness.h"

// The harness itself: a display comes up, commands run on it, and two
// monitors can be made from one screen.
TEST(Harness, StartsADisplayAndRunsCommandsOnIt) {
    e2e::Xvfb x("1600x900x24");
    auto r = e2e::run({"xdpyinfo"}, {{"DISPLAY", x.display()}});
    if (r.status != 0) r = e2e::run({"xrandr", "--current"}, {{"DISPLAY", x.display()}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(x.split_monitors(800, 1600, 900));
    auto monitors = e2e::run({"xrandr", "--listmonitors"}, {{"DISPLAY", x.display()}});
    EXPECT_NE(monitors.out.find("Monitors: 2"), std::string::npos) << monitors.out;
}

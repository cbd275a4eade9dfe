// The X server going away under the running program: every thread with a
// connection of its own meets the break at once, and the process must end
// once, through its one exit path, without crashing.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/harness.h"

using namespace std::chrono_literals;

// Each case starts a fresh server and home, so no socket or log carries over between cases.
TEST(DisplayLoss, KillingTheServerEndsTheProgramOnceWithItsLastLines) {
    struct Case {
        std::string_view name;
        bool window_manager, tray_host, overlay_open;
    };
    // The cases vary which extra clients and windows are up when the server dies: none, a window
    // manager with a tray host, or the open overlay.
    for (const Case& c : std::initializer_list<Case>{
             {"bare server", false, false, false},
             {"window manager and tray", true, true, false},
             {"overlay on screen", true, false, true},
         }) {
        auto x = std::make_unique<e2e::Xvfb>("1280x800x24");
        e2e::Home home;
        auto env = home.env(*x);
        std::unique_ptr<e2e::Program> wm, host;
        if (c.window_manager)
            wm = std::make_unique<e2e::Program>(std::vector<std::string>{"openbox", "--sm-disable"}, env);
        if (c.tray_host) host = std::make_unique<e2e::Program>(std::vector<std::string>{"trayer"}, env);
        e2e::Program program({e2e::binary().string()}, env);
        // The ready line means the program holds its display connections before anything else
        // happens.
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << c.name << home.log() << program.err();
        if (c.overlay_open) {
            e2e::run({"xdotool", "key", "ctrl+alt+w"}, env);
            ASSERT_TRUE(home.wait_for_log("visible after")) << c.name << home.log();
        }

        // SIGKILL gives the server no clean shutdown; kill() also reaps it before returning.
        x->kill(SIGKILL);
        // nullopt means it was still running after 20 s; a signal death would read as 128 plus the
        // signal, not 0.
        auto status = program.wait_exit(20s);
        ASSERT_TRUE(status.has_value()) << c.name << home.log();
        EXPECT_EQ(*status, 0) << c.name << home.log() << program.err();
        std::string log = home.log();
        // Exactly one report, though several threads meet the break.
        EXPECT_EQ(home.count_in_log(" lost the display\n"), 1) << c.name << log;
        EXPECT_EQ(home.count_in_log("panic: "), 0) << c.name << log;
        EXPECT_TRUE(log.ends_with(" closed\n")) << c.name << log;
        EXPECT_EQ(home.count_log_lines("closed"), 1) << c.name << log;
    }
}

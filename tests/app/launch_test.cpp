#include <gtest/gtest.h>

#include "app/launch.h"
#include "base/log.h"
#include "e2e/harness.h"
#include "framework/app.h"
#include "platform/message_box.h"

TEST(Launch, FatalStartErrorLogsShowsTheBoxTextAndQuits) {
    e2e::TempDir dir;
    base::set_log_folder(dir.path());
    ui::App app;
    // No display for boxes in this test: the box text goes to standard error.
    platform::set_message_box_ui(false);
    int result = -1;
    testing::internal::CaptureStderr();
    app.spawn([](ui::App& app) { app::fatal_start_error("could not set up the hotkey (no X server)", app); });
    // The launch gives up by quitting the loop, so run() returns.
    result = app.run([](ui::App&) {});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("Morvane could not set up the hotkey (no X server) and has to close."),
              std::string::npos)
        << err;
    EXPECT_NE(e2e::Program::slurp(dir.path() / "morvane.log")
                  .find(" cannot start: could not set up the hotkey (no X server)\n"),
              std::string::npos);
    base::set_log_folder({});
}

// The capture hotkey against a private Xvfb: set-up, a holder elsewhere and
// the retry, suspension, changes, and presses reaching the overlay session.
#include "capture/hotkey.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "capture/overlay.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "e2e/harness.h"
#include "framework/app.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Each test gets its own App on a manual clock, default settings, a recorded tooltip and a second
// X connection that can grab keys as a different client; capture_all counts each call and returns
// an error, so a press only bumps presses.
class HotkeyTest : public testing::Test {
protected:
    // One Xvfb serves the whole suite through the static pointer and is deleted once all tests
    // have run.
    static void SetUpTestSuite() { server = new e2e::Xvfb("800x600x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The old DISPLAY is kept so TearDown can restore it; an empty saved value means it was
        // unset and is unset again.
        const char* old = std::getenv("DISPLAY");
        saved_display = old ? old : "";
        // DISPLAY is set before the App is built, so anything that reads it from then on reaches
        // the private server.
        setenv("DISPLAY", server->display().c_str(), 1);
        base::set_log_folder(logs.path());
        app = std::make_unique<ui::App>();
        app->set_clock(clock);
        config::install_settings(*app, config::Settings{});
        capture::set_hotkey_tooltip_sink(*app, [this](const std::string& text) { tooltip = text; });
        // Grabs made on this connection belong to another client, which is how a hotkey held
        // elsewhere is produced.
        other = XOpenDisplay(server->display().c_str());
        ASSERT_NE(other, nullptr);
        capture::set_session_sources(
            *app,
            {
                .list_monitors =
                    [] {
                        return Result<std::vector<capture::MonitorRect>>(std::vector<capture::MonitorRect>{});
                    },
                .capture_all = [this]() -> Result<std::vector<capture::MonitorFrame>> {
                    ++presses;
                    return base::fail("counted");
                },
            });
    }
    void TearDown() override {
        // The App goes first, while the other connection and DISPLAY are still in place.
        app.reset();
        XCloseDisplay(other);
        if (saved_display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved_display.c_str(), 1);
    }

    // Grabs or releases Ctrl+Alt+W on the root window from the other client; XSync makes the
    // server apply it before the test goes on.
    void hold_ctrl_alt_w(bool hold) {
        KeyCode w = XKeysymToKeycode(other, XK_w);
        if (hold)
            XGrabKey(other, w, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
                     GrabModeAsync);
        else
            XUngrabKey(other, w, ControlMask | Mod1Mask, DefaultRootWindow(other));
        XSync(other, False);
    }
    std::string log() {
        // Reads the whole log file; a file that does not exist yet gives an empty string.
        std::ifstream in(logs.path() / "morvane.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const capture::ActiveHotkey& active() { return app->global<capture::ActiveHotkey>(); }
    void press(const std::string& chord) {
        // xdotool sends the chord to the private server; a nonzero exit fails the test and prints
        // its stderr.
        auto r = e2e::run({"xdotool", "key", chord}, {{"DISPLAY", server->display()}});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Runs the UI loop until `done` or a second passes.
    template <typename F>
    bool pump_until(F&& done) {
        // The deadline uses steady_clock, so the manual clock does not move it; each turn handles
        // Qt events for up to 10 ms and then checks done, returning true as soon as it holds.
        auto until = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (done()) return true;
        }
        return false;
    }

    static inline e2e::Xvfb* server = nullptr;
    std::string saved_display;
    e2e::TempDir logs;
    // Timers such as the hotkey retry only fire when a test moves this clock through
    // advance_clock.
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>();
    std::unique_ptr<ui::App> app;
    Display* other = nullptr;
    std::string tooltip;
    int presses = 0;
};

// "ctrl+alt+" has no key and does not parse, so setup_hotkey logs the fallback and registers
// ctrl+alt+KeyW while the stored setting keeps the user's text.
TEST_F(HotkeyTest, AnUnreadableHotkeyFallsBackToTheDefaultAndPressesReachTheSession) {
    config::Settings settings;
    settings.hotkey = "ctrl+alt+";
    config::install_settings(*app, settings);
    ASSERT_TRUE(capture::setup_hotkey(config::current_settings().hotkey, *app));
    EXPECT_NE(log().find("hotkey ctrl+alt+ is not valid, using the default"), std::string::npos) << log();
    EXPECT_EQ(active().hotkey_text, "ctrl+alt+KeyW");
    EXPECT_TRUE(active().registered);
    EXPECT_EQ(tooltip, "Morvane: Ctrl + Alt + W");
    // The settings keep what the user wrote.
    EXPECT_EQ(config::current_settings().hotkey, "ctrl+alt+");

    // Two real key presses through the server; pump_until runs the loop until capture_all has been
    // called twice.
    press("ctrl+alt+w");
    press("ctrl+alt+w");
    EXPECT_TRUE(pump_until([&] { return presses == 2; })) << presses;
}

// setup_hotkey still succeeds while the other client holds the chord, but registered stays false
// and the tooltip says it is taken.
TEST_F(HotkeyTest, AHolderElsewhereIsRetriedEveryThreeSeconds) {
    hold_ctrl_alt_w(true);
    ASSERT_TRUE(capture::setup_hotkey("ctrl+alt+KeyW", *app));
    EXPECT_FALSE(active().registered);
    EXPECT_NE(log().find("hotkey Ctrl + Alt + W unavailable, another app holds it"), std::string::npos)
        << log();
    EXPECT_EQ(tooltip, "Morvane: Ctrl + Alt + W is taken by another app");

    app->advance_clock(3s);  // still held: no new line
    EXPECT_FALSE(active().registered);
    hold_ctrl_alt_w(false);
    // The release comes just after the 3 s retry; at 5 s nothing has retried yet, and the retry at
    // 6 s finds the chord free, so the tries follow a 3 s period from set-up rather than from the
    // release.
    app->advance_clock(2s);
    EXPECT_FALSE(active().registered);  // the next try is at 6 s
    app->advance_clock(1s);
    EXPECT_TRUE(active().registered);
    EXPECT_NE(log().find("hotkey Ctrl + Alt + W is free now"), std::string::npos) << log();
    EXPECT_EQ(tooltip, "Morvane: Ctrl + Alt + W");
}

// While suspended, 9 s passes three retry points with the chord free, yet nothing registers or
// logs; resume_hotkey registers at once.
TEST_F(HotkeyTest, NoRetryWhileSuspended) {
    hold_ctrl_alt_w(true);
    ASSERT_TRUE(capture::setup_hotkey("ctrl+alt+KeyW", *app));
    capture::suspend_hotkey(*app);
    hold_ctrl_alt_w(false);
    app->advance_clock(9s);
    EXPECT_FALSE(active().registered);
    EXPECT_EQ(log().find("is free now"), std::string::npos);
    capture::resume_hotkey(*app);
    EXPECT_TRUE(active().registered);
}

// The other client takes Ctrl+Shift+S; change_hotkey then returns a message, logs the reason, and
// leaves the old chord registered and no longer suspended.
TEST_F(HotkeyTest, ChangingToATakenCombinationKeepsTheOldOne) {
    ASSERT_TRUE(capture::setup_hotkey("ctrl+alt+KeyW", *app));
    KeyCode s = XKeysymToKeycode(other, XK_s);
    XGrabKey(other, s, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);

    // change_hotkey is always called here on a suspended hotkey.
    capture::suspend_hotkey(*app);
    EXPECT_FALSE(active().registered);
    auto message = capture::change_hotkey("ctrl+shift+KeyS", *app);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "Ctrl + Shift + S is taken by another app or by Windows");
    EXPECT_NE(
        log().find(
            "could not set hotkey ctrl+shift+KeyS: Ctrl + Shift + S is taken by another app or by Windows"),
        std::string::npos)
        << log();
    EXPECT_EQ(active().hotkey_text, "ctrl+alt+KeyW");
    EXPECT_TRUE(active().registered);
    EXPECT_FALSE(active().suspended);

    capture::suspend_hotkey(*app);
    // Unparsable text also gives a message and keeps the old chord registered.
    auto unreadable = capture::change_hotkey("ctrl+", *app);
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(active().registered);
    XUngrabKey(other, s, ControlMask | ShiftMask, DefaultRootWindow(other));
    XSync(other, False);
}

TEST_F(HotkeyTest, ANewHotkeyThatCannotBeSavedStillWorks) {
    ASSERT_TRUE(capture::setup_hotkey("ctrl+alt+KeyW", *app));
    capture::suspend_hotkey(*app);
    // The global is set back to true before the ASSERT below, so a failing assertion cannot leave
    // saving disabled for later tests.
    config::SETTINGS_SAVABLE = false;
    auto message = capture::change_hotkey("ctrl+shift+F5", *app);
    config::SETTINGS_SAVABLE = true;
    ASSERT_TRUE(message);
    // The change is applied even though saving failed: the log, the active text and the tooltip
    // show the new chord, and a real press reaches the session.
    EXPECT_EQ(*message, "It works for now, but it could not be saved");
    EXPECT_NE(log().find("hotkey set to ctrl+shift+F5"), std::string::npos) << log();
    EXPECT_EQ(active().hotkey_text, "ctrl+shift+F5");
    EXPECT_EQ(tooltip, "Morvane: Ctrl + Shift + F5");
    press("ctrl+shift+F5");
    EXPECT_TRUE(pump_until([&] { return presses == 1; }));
}

// Maps a key code name to the key text that overlay key events carry, such as "w" for KeyW;
// Numpad5 has no mapping and gives an empty string.
TEST(HotkeyChord, OverlayKeystrokesMatchTheRegisteredKey) {
    struct Case {
        std::string_view code, key;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"KeyW", "w"},
             {"Digit1", "1"},
             {"F5", "f5"},
             {"F12", "f12"},
             {"ArrowLeft", "left"},
             {"Slash", "/"},
             {"Escape", "escape"},
             {"Numpad5", ""},
         })
        EXPECT_EQ(capture::keystroke_key_for_code(c.code), c.key) << c.code;
}

}  // namespace

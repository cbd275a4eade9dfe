// Recording a new hotkey on the Settings page, headless: the recorder's events
// are fed through its channel and time runs on a manual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "capture/recorder.h"
#include "main_window/settings_fixture.h"

using main_window::HotkeyRecorderState;
using main_window::SettingsPage;
using settings_test::PageFixture;
using namespace std::chrono_literals;

namespace {

// Builds a recorder event from a key name, or no key at all, plus the Ctrl and Alt flags; any
// other event fields keep their defaults. The first test uses a Ctrl press with no key to stand
// for a key the page cannot use.
capture::RecorderEvent chord(std::optional<std::string> key, bool ctrl = false, bool alt = false) {
    capture::RecorderEvent e;
    e.key = std::move(key);
    e.ctrl_down = ctrl;
    e.alt_down = alt;
    return e;
}

// Each test gets a fresh page whose app runs on a manual clock, so time-outs fire only when the
// test advances time. The destructor puts a system clock back so the app does not keep the manual
// one after the test.
class Recording : public ::testing::Test {
protected:
    Recording() {
        clock_ = std::make_shared<ui::ManualClock>();
        f_.app().set_clock(clock_);
    }
    ~Recording() override { f_.app().set_clock(std::make_shared<ui::SystemClock>()); }

    // The click installs the keyboard hook through the wrapper from SetUp, which stored the
    // channel in last_sender_. It is copied here so that send reaches this recording and not an
    // earlier one.
    void start() {
        ASSERT_TRUE(f_.click("hotkey-button"));
        sender_ = last_sender_;
    }
    // Sends an event the way the recorder does and lets the page's task take it.
    void send(const capture::RecorderEvent& event) {
        ASSERT_TRUE(sender_);
        sender_->send(event);
        // The event loop runs a few times so the page's task has taken the event before the test
        // reads the state.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    HotkeyRecorderState::Kind kind() { return f_.state().recorder_state.kind; }
    bool suspended() { return f_.app().global<capture::ActiveHotkey>().suspended; }

    PageFixture f_;
    std::shared_ptr<ui::ManualClock> clock_;
    capture::RecorderSender sender_;
    capture::RecorderSender last_sender_;

    void SetUp() override {
        // Keep the channel the page hands its hook, to play the recorder.
        f_.update([&](SettingsPage& p, ui::App&) {
            // The installer it replaces is captured by value and still called, so installation
            // behaves as before; only the sender is kept on the side.
            auto install = p.services.install_keyboard_hook;
            p.services.install_keyboard_hook = [this, install](ui::App& app, capture::RecorderSender sender,
                                                               unsigned long w) {
                last_sender_ = sender;
                return install(app, std::move(sender), w);
            };
        });
    }
};

}  // namespace

TEST_F(Recording, StartHintsAndEscape) {
    start();
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Recording);
    EXPECT_TRUE(suspended());
    EXPECT_FALSE(f_.app().global<capture::ActiveHotkey>().registered)
        << "the old hotkey is released while recording";
    EXPECT_NE(f_.log().find("recording started"), std::string::npos);

    struct Case {
        capture::RecorderEvent event;
        std::string hint;
    };
    // Neither event completes a hotkey: a plain key has no modifier, and a Ctrl press has no key.
    // Each one leaves the state at Recording with its own hint, which also shows in
    // hotkey-message.
    for (const Case& c : std::initializer_list<Case>{
             {chord("KeyW"), "Hold Ctrl, Alt, Shift or Win with that key."},
             {chord(std::nullopt, true), "That key can't be used. Try another."},
         }) {
        send(c.event);
        EXPECT_EQ(f_.state().recorder_state, HotkeyRecorderState::recording(c.hint));
        EXPECT_EQ(f_.frame().text_of("hotkey-message"), c.hint);
    }
    send(chord("Escape"));
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Idle);
    EXPECT_FALSE(suspended());
    EXPECT_FALSE(capture::recording(f_.app()));
    EXPECT_NE(f_.log().find("recording cancelled"), std::string::npos);
    // The setting is still the fixture's starting hotkey, because a cancel stores nothing.
    EXPECT_EQ(f_.settings().hotkey, "ctrl+alt+KeyW");
}

TEST_F(Recording, OnlyTheFirstCombinationOfAPressCountsAndTheReleaseAppliesIt) {
    start();
    send(chord("KeyQ", true, true));
    // The page keeps the first complete combination of a press and ignores the later one, so the
    // pending hotkey stays Q.
    send(chord("KeyE", true, true));  // pressed before Q was released
    EXPECT_EQ(f_.state().pending_hotkey, "ctrl+alt+KeyQ");
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Recording);
    // The key release must end this recording and raise the generation by exactly one.
    const auto generation = f_.state().recording_generation;
    send(capture::RecorderEvent::key_up());
    // No X server here: the hotkey manager is missing, so the change fails and says why.
    EXPECT_EQ(f_.state().recorder_state, HotkeyRecorderState::failed("no hotkey manager"));
    EXPECT_EQ(f_.state().recording_generation, generation + 1);
    EXPECT_FALSE(capture::recording(f_.app()));
    EXPECT_FALSE(suspended());
    EXPECT_EQ(f_.settings().hotkey, "ctrl+alt+KeyW");
}

TEST_F(Recording, ASecondClickAndAnInactiveWindowCancel) {
    start();
    ASSERT_TRUE(f_.click("hotkey-button"));
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Idle);
    EXPECT_FALSE(suspended());
    start();
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Recording);
    f_.update([&](SettingsPage& p, ui::App& app) { p.on_activation(false, *f_.window, app); });
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Idle);
    EXPECT_FALSE(capture::recording(f_.app()));
}

TEST_F(Recording, TwentySecondsEndOnlyTheRecordingTheyBelongTo) {
    start();
    // The advances below count from this reading of the manual clock. The limit is 20 s. The first
    // recording starts at 0 and is cancelled at 10. The second starts at 10. At 20, the first
    // recording's time-out is due and must leave the second alone. The second ends at 30, which is
    // 10 + 9 + 1 seconds, even with a key held. The held key's pending hotkey is then dropped.
    clock_->set(clock_->now());
    f_.app().advance_clock(10s);
    send(chord("Escape"));  // the first recording ends early
    start();                // the second starts 10 s after the first
    f_.app().advance_clock(10s);
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Recording)
        << "the first recording's time-out must do nothing";
    send(chord("KeyQ", true));  // held down when the time runs out
    f_.app().advance_clock(9s);
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Recording);
    f_.app().advance_clock(1s);
    EXPECT_EQ(kind(), HotkeyRecorderState::Kind::Idle);
    EXPECT_EQ(f_.state().pending_hotkey, std::nullopt);
    EXPECT_FALSE(suspended());
    EXPECT_FALSE(capture::recording(f_.app()));
}

TEST_F(Recording, AHookThatCannotBeInstalledGivesTheHotkeyBack) {
    // No recording begins, so the generation stays the same and the old hotkey is never suspended.
    f_.fakes->hook_fails = true;
    const auto generation = f_.state().recording_generation;
    ASSERT_TRUE(f_.click("hotkey-button"));
    EXPECT_EQ(f_.state().recorder_state, HotkeyRecorderState::failed("Could not listen for keys"));
    EXPECT_EQ(f_.frame().text_of("hotkey-message"), "Could not listen for keys");
    EXPECT_EQ(f_.state().recording_generation, generation);
    EXPECT_FALSE(suspended());
    EXPECT_NE(
        f_.log().find("recording failed: could not install the keyboard hook: the window is not visible"),
        std::string::npos);
}

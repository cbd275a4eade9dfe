/*
 * Tests the hotkey recorder in two layers. In the first, record_key is fed X keycodes, built by
 * adding 8 to evdev codes, through a table of key names and modifiers. Each step reports whether
 * the key is swallowed and may give a RecorderEvent, which recorded_hotkey_text turns into a
 * hotkey string or a refusal kind. The second layer installs the real keyboard hook on a private
 * Xvfb server with a second X client holding the focus. It uses xdotool to press keys and checks
 * that chords arrive on the channel and do not reach the client. It also checks that removing the
 * hook, destroying the owning window or failing to install leaves the channel closed and the
 * keyboard free.
 */
#include "capture/recorder.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/fixture.h"
#include "platform/keys.h"

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

using capture::KeyRecorder;
using capture::RecordedHotkey;
using capture::RecorderEvent;
using platform::ModifierKey;

namespace {

// Keycodes as an X server with evdev keycodes numbers them.
constexpr unsigned x(unsigned evdev) { return evdev + 8; }

// Maps each known key's X keycode to its code name, and both left and right variants of each
// modifier to one ModifierKey.
platform::GrabKeyTable evdev_table() {
    platform::GrabKeyTable table;
    for (const auto& key : platform::all_keys()) table.names[x(key.evdev)] = key.code;
    table.modifiers[x(KEY_LEFTCTRL)] = table.modifiers[x(KEY_RIGHTCTRL)] = ModifierKey::Ctrl;
    table.modifiers[x(KEY_LEFTSHIFT)] = table.modifiers[x(KEY_RIGHTSHIFT)] = ModifierKey::Shift;
    table.modifiers[x(KEY_LEFTALT)] = table.modifiers[x(KEY_RIGHTALT)] = ModifierKey::Alt;
    table.modifiers[x(KEY_LEFTMETA)] = table.modifiers[x(KEY_RIGHTMETA)] = ModifierKey::Super;
    return table;
}

// Builds the event a key would give with the listed modifiers down. The flags come in the order
// ctrl, alt, shift, win.
RecorderEvent chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false,
                    bool win = false) {
    RecorderEvent e;
    e.key = std::move(key);
    e.ctrl_down = ctrl, e.alt_down = alt, e.shift_down = shift, e.win_down = win;
    return e;
}

// One key transition, given as an evdev code and whether the key went down.
struct Step {
    unsigned evdev;
    bool down;
};

struct Seen {
    std::vector<std::string> texts;  // recorded_hotkey_text of each chord, "up" for a KeyUp
    // One entry per step, whether or not that step gave an event.
    std::vector<bool> swallowed;
};

// Flattens a result into one comparable string: the hotkey text itself, or a word for each refusal
// kind.
std::string outcome_text(const RecordedHotkey& r) {
    switch (r.kind) {
        case RecordedHotkey::Kind::Text:
            return r.text;
        case RecordedHotkey::Kind::Cancel:
            return "cancel";
        case RecordedHotkey::Kind::Unusable:
            return "unusable";
        case RecordedHotkey::Kind::NeedsModifier:
            return "needs modifier";
    }
    // Reached only if kind holds a value outside the enumerators.
    return "?";
}

// Runs steps through a fresh recorder, with the given keys marked as already down. Swallowing is
// recorded for each step, but texts only for the steps that gave an event.
Seen play(std::vector<unsigned> held_at_start, std::vector<Step> steps) {
    KeyRecorder recorder;
    recorder.keys = evdev_table();
    for (unsigned k : held_at_start) recorder.held_at_start[x(k)] = true;
    Seen seen;
    for (Step s : steps) {
        auto outcome = capture::record_key(recorder, x(s.evdev), s.down);
        seen.swallowed.push_back(outcome.swallow);
        if (!outcome.event) continue;
        if (outcome.event->kind == RecorderEvent::Kind::KeyUp)
            seen.texts.push_back("up");
        else
            seen.texts.push_back(outcome_text(capture::recorded_hotkey_text(*outcome.event)));
    }
    return seen;
}

}  // namespace

TEST(Recorder, ChordsBecomeHotkeyTexts) {
    struct Case {
        std::vector<unsigned> held;
        std::vector<Step> steps;
        std::vector<std::string> texts;
        std::vector<bool> swallowed;
        const char* what;
    };
    // In the held-J case, the first press and release of J are not swallowed because J was down at
    // the start. Only after its release does the next press count, giving ctrl+KeyJ.
    for (const Case& c : std::vector<Case>{
             {{KEY_LEFTCTRL},
              {{KEY_K, true}, {KEY_K, false}, {KEY_LEFTCTRL, false}},
              {"ctrl+KeyK", "up"},
              {true, true, false},
              "ctrl held at the start counts; its release is not the recorder's"},
             {{},
              {{KEY_LEFTMETA, true}, {KEY_LEFTSHIFT, true}, {KEY_S, true}, {KEY_S, false}},
              {"shift+super+KeyS", "up"},
              {true, true, true, true},
              "modifiers give no event of their own"},
             {{}, {{KEY_K, true}}, {"needs modifier"}, {true}, "a letter alone"},
             {{}, {{KEY_F5, true}}, {"F5"}, {true}, "a function key alone"},
             {{}, {{KEY_SYSRQ, true}}, {"PrintScreen"}, {true}, "print screen alone"},
             {{}, {{KEY_PAUSE, true}}, {"Pause"}, {true}, "pause alone"},
             {{}, {{KEY_RIGHTCTRL, true}, {KEY_PAUSE, true}}, {"ctrl+Pause"}, {true, true}, "ctrl+break"},
             {{}, {{KEY_ESC, true}}, {"cancel"}, {true}, "escape alone"},
             {{}, {{KEY_LEFTCTRL, true}, {KEY_ESC, true}}, {"ctrl+Escape"}, {true, true}, "ctrl+escape"},
             {{}, {{KEY_CAPSLOCK, true}}, {"unusable"}, {true}, "caps lock has no name"},
             {{}, {{KEY_102ND, true}}, {"unusable"}, {true}, "nor has the key left of Z"},
             {{},
              {{KEY_LEFTALT, true}, {KEY_KPENTER, true}},
              {"alt+Enter"},
              {true, true},
              "keypad enter is Enter"},
             {{},
              {{KEY_LEFTALT, true}, {KEY_K, true}, {KEY_K, true}, {KEY_K, true}, {KEY_K, false}},
              {"alt+KeyK", "up"},
              {true, true, true, true, true},
              "auto-repeat gives one chord"},
             {{KEY_J},
              {{KEY_J, true}, {KEY_J, false}, {KEY_LEFTCTRL, true}, {KEY_J, true}},
              {"ctrl+KeyJ"},
              {false, false, true, true},
              "a key held at the start counts only after its release"},
             {{}, {{KEY_K, false}}, {}, {false}, "a release of a key never pressed passes"},
             {{},
              {{KEY_LEFTCTRL, true}, {KEY_LEFTCTRL, false}, {KEY_K, true}},
              {"needs modifier"},
              {true, true, true},
              "a released modifier no longer counts"},
         }) {
        // The texts and swallow flags are compared as whole sequences, so extra or missing events
        // fail too.
        Seen seen = play(c.held, c.steps);
        EXPECT_EQ(seen.texts, c.texts) << c.what;
        EXPECT_EQ(seen.swallowed, c.swallowed) << c.what;
    }
}

TEST(Recorder, HotkeyTextRules) {
    // Modifiers are always written in the order ctrl, alt, shift, super, then the key.
    EXPECT_EQ(capture::recorded_hotkey_text(chord("KeyS", true, true, true, true)).text,
              "ctrl+alt+shift+super+KeyS");
    // F24 is accepted on its own, like the other function keys.
    EXPECT_EQ(capture::recorded_hotkey_text(chord("F24")).kind, RecordedHotkey::Kind::Text);
    EXPECT_EQ(capture::recorded_hotkey_text(chord("ScrollLock")).text, "ScrollLock");
    // F and Fx are not function key names, so like a letter alone they need a modifier.
    EXPECT_EQ(capture::recorded_hotkey_text(chord("F")).kind, RecordedHotkey::Kind::NeedsModifier);
    EXPECT_EQ(capture::recorded_hotkey_text(chord("Fx")).kind, RecordedHotkey::Kind::NeedsModifier);
    EXPECT_EQ(capture::recorded_hotkey_text(chord("Escape", false, false, true)).text, "shift+Escape");
    // An event with no key name is unusable, even with ctrl down.
    RecorderEvent nameless;
    nameless.ctrl_down = true;
    EXPECT_EQ(capture::recorded_hotkey_text(nameless).kind, RecordedHotkey::Kind::Unusable);
}

// Drives the recorder through an App rather than directly. feed_recorder returns whether a
// recording took the key, and events are sent on the recorder's channel.
TEST(Recorder, FeedSendsOnTheChannelUntilRemoved) {
    ui_test::use_offscreen_platform();
    ui::App app, other;
    auto channel = std::make_shared<base::Channel<RecorderEvent>>();
    auto state = std::make_unique<KeyRecorder>();
    state->keys = evdev_table();
    state->sender = channel;
    capture::set_recorder_state(app, std::move(state));
    // The other App never got a recorder, so it neither records nor takes keys.
    EXPECT_FALSE(capture::recording(other)) << "each App has a recording of its own";
    EXPECT_FALSE(capture::feed_recorder(other, x(KEY_K), true));
    EXPECT_TRUE(capture::feed_recorder(app, x(KEY_LEFTCTRL), true));
    EXPECT_TRUE(capture::feed_recorder(app, x(KEY_K), true));
    EXPECT_TRUE(capture::feed_recorder(app, x(KEY_K), false));
    // The press of K gives the chord and the release gives a key-up event, in that order.
    EXPECT_EQ(channel->try_recv(), chord("KeyK", true));
    EXPECT_EQ(channel->try_recv(), RecorderEvent::key_up());
    // Removing the hook closes the channel and drops the recorder, so later keys are not taken and
    // nothing more is queued.
    capture::remove_keyboard_hook(app);
    EXPECT_TRUE(channel->closed());
    EXPECT_FALSE(capture::recording(app));
    EXPECT_FALSE(capture::feed_recorder(app, x(KEY_K), true));
    EXPECT_EQ(channel->try_recv(), std::nullopt);

    // A new recording ends the old one and closes its channel.
    auto first = std::make_shared<base::Channel<RecorderEvent>>();
    auto a = std::make_unique<KeyRecorder>();
    a->sender = first;
    capture::set_recorder_state(app, std::move(a));
    // Replacing the recorder closes the first one's channel. The hook is removed afterwards so the
    // test leaves no recording behind.
    capture::set_recorder_state(app, std::make_unique<KeyRecorder>());
    EXPECT_TRUE(first->closed());
    capture::remove_keyboard_hook(app);
}

// The real grab on a private X server: a test client window stands for any
// other program that has the keyboard focus.
class RecorderGrab : public ::testing::Test {
protected:
    // Points DISPLAY at the private server, after saving the old value for TearDown. Two
    // connections are opened: client_ owns the focused window that receives keys, and ours_ owns
    // the window the recording is tied to.
    void SetUp() override {
        const char* old = std::getenv("DISPLAY");
        old_display_ = old ? old : "";
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        ui_test::use_offscreen_platform();
        app_ = std::make_unique<ui::App>();
        client_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(client_, nullptr);
        target_ = make_window(client_, KeyPressMask | KeyReleaseMask);
        ours_ = XOpenDisplay(xvfb_.display().c_str());
        own_window_ = make_window(ours_, StructureNotifyMask);
        // Gives the keyboard focus to the client window, so any key not taken by the grab reaches
        // it.
        XSetInputFocus(client_, target_, RevertToParent, CurrentTime);
        XSync(client_, False);
    }
    // Removes the hook before closing the displays, and pumps events briefly so the removal is
    // processed.
    void TearDown() override {
        capture::remove_keyboard_hook(*app_);
        pump(std::chrono::milliseconds(20));
        if (client_) XCloseDisplay(client_);
        if (ours_) XCloseDisplay(ours_);
        setenv("DISPLAY", old_display_.c_str(), 1);
    }

    // Creates and maps a 200 × 100 window, always selecting Exposure and StructureNotify on top of
    // the given mask. It blocks until the MapNotify arrives.
    static Window make_window(Display* d, long mask) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(d, w, mask | ExposureMask | StructureNotifyMask);
        XMapWindow(d, w);
        // Wait until it is viewable, or a grab on it is refused.
        for (XEvent e;;) {
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.window == w) break;
        }
        return w;
    }

    // Runs xdotool against the private display with the given arguments and fails the test if it
    // exits non-zero.
    void key(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(e2e::run(args, {{"DISPLAY", xvfb_.display()}}).status, 0);
    }

    // Runs the Qt event loop for the given time, in short slices with 5 ms sleeps, so the recorder
    // can handle X events.
    static void pump(std::chrono::milliseconds time) {
        auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Key presses the client window received since the last call.
    int client_presses() {
        // XSync makes the server deliver all pending events before they are counted.
        XSync(client_, False);
        int n = 0;
        XEvent e;
        while (XCheckTypedWindowEvent(client_, target_, KeyPress, &e)) ++n;
        // Releases are drained and thrown away so they do not build up in the queue.
        while (XCheckTypedWindowEvent(client_, target_, KeyRelease, &e)) {
        }
        return n;
    }

    // Adds up presses until the wanted count arrives or 10 s pass, and returns the total, which
    // may fall short of want.
    int wait_client_presses(int want) {
        int n = 0;
        e2e::wait_until(
            [&] {
                n += client_presses();
                return n >= want;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(10));
        return n;
    }

    // Collects events from the channel while pumping Qt, until want of them arrive or 10 s pass.
    std::vector<RecorderEvent> wait_events(base::Channel<RecorderEvent>& channel, std::size_t want) {
        std::vector<RecorderEvent> got;
        e2e::wait_until(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                while (auto e = channel.try_recv()) got.push_back(*e);
                return got.size() >= want;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5));
        return got;
    }

    // Returns true once the App no longer records, or false after 10 s.
    bool wait_recording_ended() {
        return e2e::wait_until(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return !capture::recording(*app_);
            },
            std::chrono::seconds(10), std::chrono::milliseconds(5));
    }

    // The Xvfb server is declared first, so it is built before the displays that connect to it and
    // destroyed after them.
    e2e::Xvfb xvfb_;
    std::unique_ptr<ui::App> app_;  // holds the recording
    std::string old_display_;
    Display* client_ = nullptr;
    Display* ours_ = nullptr;
    Window target_ = 0;
    Window own_window_ = 0;
};

TEST_F(RecorderGrab, RecordsCtrlKAndFreesTheKeyboard) {
    // The first press checks that the client has the focus before the grab.
    key({"key", "a"});
    ASSERT_EQ(wait_client_presses(1), 1) << "the client should have the keyboard before recording";

    // Pressing ctrl itself reaches the client, which is why one press is awaited. Ctrl is then
    // already down when the hook is installed.
    key({"keydown", "ctrl"});  // held when the recording starts
    ASSERT_EQ(wait_client_presses(1), 1);
    auto channel = std::make_shared<base::Channel<RecorderEvent>>();
    ASSERT_TRUE(capture::install_keyboard_hook(*app_, channel, own_window_).has_value());
    EXPECT_TRUE(capture::recording(*app_));

    key({"key", "k"});
    // The held ctrl counts, so pressing K gives ctrl+KeyK, and releasing it gives a key-up event.
    auto events = wait_events(*channel, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], chord("KeyK", true));
    EXPECT_EQ(capture::recorded_hotkey_text(events[0]).text, "ctrl+KeyK");
    EXPECT_EQ(events[1], RecorderEvent::key_up());
    // Releasing ctrl, which was held from before the recording, gives no event.
    key({"keyup", "ctrl"});
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(channel->try_recv(), std::nullopt);
    EXPECT_EQ(client_presses(), 0) << "keys pressed for the recording must not reach other programs";

    // Removing the hook closes the channel and frees the grab, so a later key reaches the client
    // again.
    capture::remove_keyboard_hook(*app_);
    EXPECT_TRUE(channel->closed());
    key({"key", "b"});
    EXPECT_EQ(wait_client_presses(1), 1) << "the keyboard must be free after the recording";
}

TEST_F(RecorderGrab, ClosingTheWindowEndsTheRecording) {
    auto channel = std::make_shared<base::Channel<RecorderEvent>>();
    ASSERT_TRUE(capture::install_keyboard_hook(*app_, channel, own_window_).has_value());
    key({"key", "ctrl+k"});
    EXPECT_EQ(wait_events(*channel, 2).size(), 2u);

    // Destroying the window through its own connection ends the recording from the App's side. The
    // App sees this only through the Qt events pumped by wait_recording_ended.
    XDestroyWindow(ours_, own_window_);
    XSync(ours_, False);
    EXPECT_TRUE(wait_recording_ended());
    EXPECT_TRUE(channel->closed());
    key({"key", "b"});
    EXPECT_EQ(wait_client_presses(1), 1);
}

TEST_F(RecorderGrab, AHiddenWindowCannotRecord) {
    // The window is created but never mapped, so it is not viewable.
    Window hidden = XCreateSimpleWindow(ours_, DefaultRootWindow(ours_), 0, 0, 10, 10, 0, 0, 0);
    XSync(ours_, False);
    auto channel = std::make_shared<base::Channel<RecorderEvent>>();
    auto result = capture::install_keyboard_hook(*app_, channel, hidden);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "could not install the keyboard hook: the window is not visible");
    EXPECT_FALSE(capture::recording(*app_));
    // The channel is closed even though the install failed, and the keyboard stays with the
    // client.
    EXPECT_TRUE(channel->closed());
    key({"key", "b"});
    EXPECT_EQ(wait_client_presses(1), 1);
}

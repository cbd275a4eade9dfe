// The X11 side of the capture road against a private Xvfb: monitors, the
// grab, the hotkey grabber and the window list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "platform/foreground.h"
#include "platform/hotkey.h"
#include "platform/screen.h"
#include "platform/windows.h"

// Last: Xlib's macros (None, Status, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "e2e/window_manager.h"

namespace {

using namespace std::chrono_literals;

// One Xvfb for the whole suite; DISPLAY points at it while the tests run.
class X11Platform : public testing::Test {
protected:
    // Starts one 1280x800 server at 24-bit depth for all tests and points DISPLAY at it, so code
    // that reads DISPLAY reaches this server rather than the user's.
    static void SetUpTestSuite() {
        server = new e2e::Xvfb("1280x800x24");
        const char* old = std::getenv("DISPLAY");
        // An unset DISPLAY is remembered as empty, and TearDownTestSuite reads empty as "unset it
        // again", so an empty-but-set DISPLAY also comes back unset.
        saved_display = old ? old : "";
        setenv("DISPLAY", server->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The server is deleted and the pointer cleared before DISPLAY is restored, so no later
        // suite sees a stale pointer.
        delete server;
        server = nullptr;
        if (saved_display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", saved_display.c_str(), 1);
    }
    void SetUp() override {
        // Each test has its own connection to the shared server. The windows and key grabs the
        // test makes belong to this connection, and the ASSERT ends the test early when it cannot
        // be opened.
        display = XOpenDisplay(server->display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        // The guard is there because a failed XOpenDisplay in SetUp leaves display null.
        if (display) XCloseDisplay(display);
    }

    // A mapped top-level window filled with one colour (0xRRGGBB).
    Window make_window(int x, int y, int w, int h, unsigned long rgb, const char* title,
                       bool with_pid = true) {
        XSetWindowAttributes attributes{};
        // Only CWBackPixel is in the value mask passed to XCreateWindow, so of these attributes
        // only background_pixel reaches the server.
        attributes.override_redirect = False;
        attributes.background_pixel = rgb;
        // Border width 0, with depth and visual taken from the root. On this 24-bit screen the
        // background pixel value is the 0xRRGGBB colour the tests later read back.
        Window win = XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel, &attributes);
        if (title) {
            // The title is stored as a UTF8_STRING _NET_WM_NAME property of strlen bytes with no
            // terminator. A null title leaves the window with no name property at all.
            Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
            Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
            XChangeProperty(display, win, net_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title), static_cast<int>(strlen(title)));
        }
        if (with_pid) {
            // A format-32 property is passed to Xlib as an array of long, hence long rather than
            // pid_t. The window is tagged with this test process's pid.
            long pid = getpid();
            XChangeProperty(display, win, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        }
        XMapWindow(display, win);
        // XSync waits until the server has processed the create, properties and map, so queries
        // made right after see the window mapped.
        XSync(display, False);
        return win;
    }

    // Runs xdotool against the test server. The default action "key" presses and releases the
    // chord, and "keydown"/"keyup" send only one half. A non-zero exit fails the test, but the
    // ASSERT only returns from this helper.
    void key(const std::string& chord, const char* action = "key") {
        auto r = e2e::run({"xdotool", action, chord}, {{"DISPLAY", server->display()}});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Shared by every test in the suite and owned by SetUpTestSuite/TearDownTestSuite.
    static inline e2e::Xvfb* server = nullptr;
    static inline std::string saved_display;
    Display* display = nullptr;
};

TEST_F(X11Platform, GrabsTheScreenPixelForPixelWithOpaqueAlpha) {
    Window win = make_window(100, 50, 64, 32, 0x3366CC, "pattern");
    // Wait until the server has painted the background.
    EXPECT_TRUE(e2e::wait_until(
        [] {
            // A 1x1 grab of the window's corner, polled every 5ms for up to 10s. Byte 0 must be
            // 0xCC and byte 2 must be 0x33, so the pixels are expected blue first (B, G, R, A).
            auto corner = platform::capture_monitor({100, 50, 1, 1, 1.0f});
            return corner && corner->pixels.data()[0] == 0xCC && corner->pixels.data()[2] == 0x33;
        },
        10s, 5ms));
    auto monitors = platform::list_monitors();
    ASSERT_TRUE(monitors) << monitors.error().to_string();
    ASSERT_EQ(monitors->size(), 1u);
    // A single monitor with no RandR split covers the whole 1280x800 screen at scale 1.
    EXPECT_EQ((*monitors)[0], (platform::MonitorRect{0, 0, 1280, 800, 1.0f}));

    // The grab starts 10 pixels left of and above the window, so frame pixel (10, 10) is screen
    // pixel (100, 50), the window's top-left corner.
    auto frame = platform::capture_monitor({90, 40, 100, 60, 1.0f});
    ASSERT_TRUE(frame) << frame.error().to_string();
    ASSERT_EQ(frame->width, 100u);
    ASSERT_EQ(frame->height, 60u);
    // The at lambda assumes tightly packed rows of 100*4 bytes. For example, (10, 10) is byte
    // offset (10*100+10)*4 = 4040.
    ASSERT_GE(frame->pixels.size(), 100u * 60 * 4);
    auto at = [&](int x, int y) { return frame->pixels.data() + (y * 100 + x) * 4; };
    const std::uint8_t* inside = at(10, 10);  // screen (100, 50): the window's corner
    EXPECT_EQ(inside[0], 0xCC);
    EXPECT_EQ(inside[1], 0x66);
    EXPECT_EQ(inside[2], 0x33);
    // Every fourth byte, the alpha, must be 255 across the whole buffer, including the pixels that
    // lie outside the window.
    for (std::size_t i = 3; i < frame->pixels.size(); i += 4) ASSERT_EQ(frame->pixels.data()[i], 255) << i;
    XDestroyWindow(display, win);
    XSync(display, False);
}

TEST_F(X11Platform, AGrabOutsideTheScreenFails) {
    // The rectangle reaches to x=1400 and y=900, past the 1280x800 screen, and the grab is
    // expected to fail rather than be clipped.
    auto frame = platform::capture_monitor({1200, 700, 200, 200, 1.0f});
    EXPECT_FALSE(frame);
}

TEST_F(X11Platform, SplitScreenGivesTwoMonitors) {
    ASSERT_TRUE(server->split_monitors(500, 1280, 800));
    auto monitors = platform::list_monitors();
    // The two monitors are deleted before any assertion, so a failing check cannot leave the split
    // in place for the tests that follow.
    e2e::run({"xrandr", "--delmonitor", "LEFT"}, {{"DISPLAY", server->display()}});
    e2e::run({"xrandr", "--delmonitor", "RIGHT"}, {{"DISPLAY", server->display()}});
    ASSERT_TRUE(monitors) << monitors.error().to_string();
    ASSERT_EQ(monitors->size(), 2u);
    EXPECT_EQ((*monitors)[0], (platform::MonitorRect{0, 0, 500, 800, 1.0f}));
    // A split at x=500 gives a left monitor 500 wide and a right one of 1280-500 = 780, both full
    // height.
    EXPECT_EQ((*monitors)[1], (platform::MonitorRect{500, 0, 780, 800, 1.0f}));
}

TEST_F(X11Platform, HotkeyPressesReleasesAndAHolderElsewhere) {
    auto manager = platform::HotkeyManager::create();
    ASSERT_TRUE(manager) << manager.error().to_string();
    // The handler appends under the mutex, and the test reads seen under the same mutex while
    // events are still arriving.
    std::mutex mutex;
    std::vector<platform::HotkeyState> seen;
    (*manager)->set_handler([&](platform::HotkeyEvent e) {
        std::lock_guard lock(mutex);
        seen.push_back(e.state);
    });
    // The parse result is dereferenced without a check, so this chord string must parse.
    auto hotkey = *platform::hotkey_parse("ctrl+alt+KeyW");

    // Another client holds the combination first.
    KeyCode w = XKeysymToKeycode(display, XK_w);
    // The test's own connection grabs Ctrl+Alt+W (Alt is Mod1) on the root first, so the manager's
    // registration must fail with the already-registered error.
    XGrabKey(display, w, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    auto taken = (*manager)->register_hotkey(hotkey);
    ASSERT_FALSE(taken);
    EXPECT_TRUE(platform::is_already_registered(taken.error()));

    XUngrabKey(display, w, ControlMask | Mod1Mask, DefaultRootWindow(display));
    XSync(display, False);
    // Once the other grab is released, the same chord registers.
    auto done = (*manager)->register_hotkey(hotkey);
    ASSERT_TRUE(done) << done.error().to_string();
    // Registering twice is refused like any other holder.
    EXPECT_TRUE(platform::is_already_registered((*manager)->register_hotkey(hotkey).error()));

    // Expected events: two full presses give Pressed/Released twice, the Num Lock press gives one
    // more pair, and the keydown, repeated keydown and keyup give a fourth pair. That makes eight
    // events, with no Pressed for the repeat.
    key("ctrl+alt+w");
    key("ctrl+alt+w");
    // With Num Lock on the chord still counts.
    key("Num_Lock");
    key("ctrl+alt+w");
    // Num Lock is pressed a second time to turn it back off before the next steps.
    key("Num_Lock");
    // Held down: the second press of a key that is down is a repeat.
    key("ctrl+alt+w", "keydown");
    key("ctrl+alt+w", "keydown");
    key("ctrl+alt+w", "keyup");
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            std::lock_guard lock(mutex);
            return seen.size() >= 8;
        },
        10s, 5ms));
    {
        std::lock_guard lock(mutex);
        using S = platform::HotkeyState;
        // The exact sequence is compared, so a repeat reported as a second Pressed, or a missing
        // Released, fails here.
        EXPECT_EQ(seen, (std::vector<S>{S::Pressed, S::Released, S::Pressed, S::Released, S::Pressed,
                                        S::Released, S::Pressed, S::Released}));
    }

    // Released: other clients may take it again.
    ASSERT_TRUE((*manager)->unregister_hotkey(hotkey));
    // After unregister the test connection grabs and releases the chord itself.
    XGrabKey(display, w, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    XUngrabKey(display, w, ControlMask | Mod1Mask, DefaultRootWindow(display));
    XSync(display, False);
}

TEST_F(X11Platform, ListsWindowsTopmostFirstWithoutAWindowManager) {
    Window lower = make_window(10, 10, 300, 200, 0xFF0000, "Lower");
    Window upper = make_window(50, 40, 200, 100, 0x00FF00, "Upper \xFF title");
    Window anonymous = make_window(400, 400, 100, 100, 0x0000FF, "No process", false);
    // Expected absent from the list: tiny (10x10), untitled (no name property) and hidden
    // (unmapped).
    Window tiny = make_window(600, 10, 10, 10, 0xFFFFFF, "Tiny");
    Window untitled = make_window(700, 10, 100, 100, 0xFFFFFF, nullptr);
    Window hidden = make_window(800, 10, 100, 100, 0xFFFFFF, "Hidden");
    XUnmapWindow(display, hidden);
    XSync(display, False);

    auto windows = platform::list_top_windows();
    std::vector<std::string> titles;
    for (auto& w : windows) titles.push_back(w.title);
    // Top-first order: of the windows that are listed, "No process" was created last and so stacks
    // highest. The invalid 0xFF byte in Upper's title is expected back as the UTF-8 replacement
    // character.
    ASSERT_EQ(titles, (std::vector<std::string>{"No process", "Upper \xEF\xBF\xBD title", "Lower"}));
    std::string self = platform::program_stem(std::filesystem::read_symlink("/proc/self/exe").string());
    // A window with no _NET_WM_PID gets "Window" as its app name. A window with a pid gets the
    // stem of this test binary's path.
    EXPECT_EQ(windows[0].app, "Window");
    EXPECT_EQ(windows[1], (platform::SnapWindow{self, "Upper \xEF\xBF\xBD title", 50, 40, 200, 100}));

    for (Window w : {lower, upper, anonymous, tiny, untitled, hidden}) XDestroyWindow(display, w);
    XSync(display, False);
}

TEST_F(X11Platform, ForegroundIsGivenBackOnlyWhileTheWindowExists) {
    Window win = make_window(10, 10, 100, 100, 0x123456, "Focus me");
    // With no window manager the focus is set directly, and foreground_window must report exactly
    // that window.
    XSetInputFocus(display, win, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(platform::foreground_window(), win);
    // Focus is moved away to PointerRoot so that restore_foreground has something to give back.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(platform::restore_foreground(win));
    Window focus;
    int revert;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, win);
    XDestroyWindow(display, win);
    XSync(display, False);
    // Once the window is destroyed, restoring it must report failure.
    EXPECT_FALSE(platform::restore_foreground(win));
}

// With a window manager the list follows its stacking order and each window
// counts with its frame; the foreground goes through _NET_ACTIVE_WINDOW.
TEST_F(X11Platform, UnderAWindowManagerWindowsCountWithTheirFrames) {
    e2e::TempDir config;
    // The window manager runs with an empty temporary config home, so no user configuration
    // affects it.
    e2e::Program wm({"openbox", "--sm-disable"},
                    {{"DISPLAY", server->display()}, {"XDG_CONFIG_HOME", config.path().string()}});
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom extents_atom = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // Reads at most 4 longs of any type and frees the returned data. Any non-empty value counts as
    // present.
    auto has_property = [&](Window w, Atom a) {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, w, a, 0, 4, False, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) XFree(data);
        return count > 0;
    };
    auto wait_for = [](const std::function<bool()>& ready) { return e2e::wait_until(ready, 10s, 20ms); };
    ASSERT_TRUE(e2e::wait_for_window_manager(server->display())) << wm.err();
    // The manager advertises itself through _NET_SUPPORTING_WM_CHECK on the root before the test
    // goes on.
    ASSERT_TRUE(has_property(DefaultRootWindow(display), check));

    Window first = make_window(100, 100, 300, 200, 0x112233, "First");
    Window second = make_window(200, 150, 300, 200, 0x445566, "Second");
    // _NET_FRAME_EXTENTS appearing on both clients shows the manager has framed them.
    ASSERT_TRUE(wait_for([&] {
        return has_property(first, extents_atom) && has_property(second, extents_atom);
    })) << wm.err();
    // The manager has placed them once both stand in its stacking list.
    std::vector<platform::SnapWindow> windows;
    EXPECT_TRUE(wait_for([&] {
        windows = platform::list_top_windows();
        // The listing is polled until Second, mapped later, stands above First.
        return windows.size() >= 2 && windows[0].title == "Second" && windows[1].title == "First";
    }));
    std::vector<std::string> titles;
    for (auto& w : windows) titles.push_back(w.title);
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Second");
    EXPECT_EQ(titles[1], "First");
    // The frame: the client area widened by the manager's decorations.
    int cx = 0, cy = 0;
    Window child;
    // Client origin in root coordinates. The listed rectangle is the frame, so it starts at or
    // left of this point, starts above it (title bar), and is larger than the 300x200 client.
    XTranslateCoordinates(display, second, DefaultRootWindow(display), 0, 0, &cx, &cy, &child);
    EXPECT_LE(windows[0].x, cx);
    EXPECT_LT(windows[0].y, cy);  // a title bar above the client
    EXPECT_GT(windows[0].height, 200);
    EXPECT_GE(windows[0].width, 300);

    // The active window is the manager's; giving it back goes through the manager.
    ASSERT_TRUE(platform::restore_foreground(first));
    // Activation through the manager is asynchronous, hence the polling.
    EXPECT_TRUE(wait_for([&] { return platform::foreground_window() == first; }));
    ASSERT_TRUE(platform::restore_foreground(second));
    EXPECT_TRUE(wait_for([&] { return platform::foreground_window() == second; }));

    XDestroyWindow(display, first);
    XDestroyWindow(display, second);
    XSync(display, False);
    // The manager is asked to stop and given 5s to exit, so it does not outlive the test.
    wm.signal(SIGTERM);
    wm.wait_exit(5s);
}

}  // namespace

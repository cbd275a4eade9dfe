// The capture road under Xvfb: the hotkey, the frozen overlays, the ways a
// session ends, and what a pick delivers. A small X client of ours (this
// test program started again with MORVANE_PATTERN_CLIENT set) paints a known
// pattern into named windows and into the root window, so every captured
// pixel can be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/road.h"
#include "platform/screen.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "e2e/window_manager.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The pattern and the client that paints it

struct PatternWindow {
    std::string name;
    int x, y, width, height;
};

// Window `index` (0 = the root) at its own pixel (x, y).
unsigned long pattern_rgb(int index, int x, int y) {
    // The three channels keep pixels apart: red is the low byte of x, green is the low byte of y,
    // and blue packs index * 64 with the high bits of x (times 8) and of y. For example, index 2
    // at (300, 10) gives r = 44, g = 10 and b = 128 + 8 + 0 = 136, so 0x2C0A88. Indices 0 to 3
    // keep distinct blue bases.
    unsigned r = static_cast<unsigned>(x) & 0xFF;
    unsigned g = static_cast<unsigned>(y) & 0xFF;
    unsigned b = (static_cast<unsigned>(index) * 64 + (static_cast<unsigned>(x) >> 8) * 8 +
                  (static_cast<unsigned>(y) >> 8)) &
                 0xFF;
    // The value is laid out as 0xRRGGBB. The tests compare it with the captured pixel's low 24
    // bits, so the pixel value written here is read back as RGB.
    return (r << 16) | (g << 8) | b;
}

// The pattern is built in a client-side XImage and uploaded once into a server pixmap. Used as a
// window background, it lets the server repaint the pattern on every exposure without this client
// drawing anything.
Pixmap pattern_pixmap(Display* d, int index, int width, int height) {
    int screen = DefaultScreen(d);
    Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), width, height, DefaultDepth(d, screen));
    // A null data pointer, 32-bit padding and bytes_per_line 0 let Xlib compute the row stride,
    // which the next line uses to size the buffer.
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0, nullptr,
                                 width, height, 32, 0);
    // XDestroyImage below frees this buffer along with the image.
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, pattern_rgb(index, x, y));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(d, gc);
    XDestroyImage(image);
    return pixmap;
}

// "Alpha:100,100,400,300;Beta:..." plus an optional "grab" word: hold ctrl+alt+w.
[[noreturn]] void run_pattern_client(const std::string& spec) {
    Display* d = XOpenDisplay(nullptr);
    // _exit skips static destructors and atexit handlers, since this runs before main. Exit code 2
    // means no display and 3 means a malformed spec item.
    if (!d) _exit(2);
    Window root = DefaultRootWindow(d);
    int screen = DefaultScreen(d);
    // The root gets pattern index 0 at full screen size, so any pixel not covered by a window is
    // still predictable.
    XSetWindowBackgroundPixmap(d, root,
                               pattern_pixmap(d, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)));
    XClearWindow(d, root);
    std::istringstream items(spec);
    std::string item;
    int index = 0;
    // The trailing ';' that spec_of writes yields no empty item, because getline stops at the end
    // of the stream.
    while (std::getline(items, item, ';')) {
        // Holding ctrl+alt+w on the root before the app starts makes the app find the hotkey
        // taken.
        if (item == "grab") {
            XGrabKey(d, XKeysymToKeycode(d, XK_w), ControlMask | Mod1Mask, root, False, GrabModeAsync,
                     GrabModeAsync);
            continue;
        }
        // An item without a colon gives npos, npos + 1 wraps to 0, and sscanf then fails on the
        // name, so the client exits with code 3.
        auto colon = item.find(':');
        std::string name = item.substr(0, colon);
        int x, y, w, h;
        if (std::sscanf(item.c_str() + colon + 1, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) _exit(3);
        // Incrementing before use numbers the windows 1..n, matching expected_at's i + 1. Creation
        // order also sets stacking, so later windows lie above earlier ones.
        ++index;
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = pattern_pixmap(d, index, w, h);
        Window win = XCreateWindow(d, root, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixmap, &attributes);
        // The name is set both as WM_NAME and as UTF-8 _NET_WM_NAME, so xdotool's name search and
        // a window manager both see it.
        XStoreName(d, win, name.c_str());
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()),
                        static_cast<int>(name.size()));
        // Xlib passes format-32 property data as an array of long, hence the long.
        long pid = getpid();
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        XSelectInput(d, win, KeyPressMask);
        XMapWindow(d, win);
    }
    // Syncing first means every window is mapped and the grab is in place before "ready" is
    // printed, which start() waits for.
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    // The loop keeps the connection open: closing it would destroy the windows and release the
    // grab. The test ends the client with SIGTERM.
    while (true) {
        XEvent event;
        XNextEvent(d, &event);
    }
}

// Runs before main: the program started as the pattern client never reaches the tests.
const bool pattern_client_started = [] {
    // When the variable is set, run_pattern_client never returns, so the relaunched binary becomes
    // the client.
    if (const char* spec = std::getenv("MORVANE_PATTERN_CLIENT")) run_pattern_client(spec);
    return false;
}();

// ---- Test helpers

const std::vector<PatternWindow> WINDOWS{
    {"Alpha", 100, 100, 400, 300},
    {"Beta", 300, 250, 500, 400},   // above Alpha
    {"Edge", 1700, 800, 400, 400},  // past the right and bottom edges of the screen
};

// For example, {"Alpha", 100, 100, 400, 300} becomes "Alpha:100,100,400,300;", with "grab"
// appended when asked.
std::string spec_of(const std::vector<PatternWindow>& windows, bool grab = false) {
    std::string spec;
    for (const auto& w : windows)
        spec += w.name + ":" + std::to_string(w.x) + "," + std::to_string(w.y) + "," +
                std::to_string(w.width) + "," + std::to_string(w.height) + ";";
    if (grab) spec += "grab";
    return spec;
}

// What the screen shows at (sx, sy): the topmost pattern window there, else the root.
unsigned long expected_at(int sx, int sy) {
    // Walking from the last window to the first finds the topmost one first. At (320, 260) both
    // Alpha and Beta contain the point; Beta matches first, giving pattern_rgb(2, 20, 10).
    for (int i = static_cast<int>(WINDOWS.size()) - 1; i >= 0; --i) {
        const auto& w = WINDOWS[i];
        if (sx >= w.x && sx < w.x + w.width && sy >= w.y && sy < w.y + w.height)
            return pattern_rgb(i + 1, sx - w.x, sy - w.y);
    }
    return pattern_rgb(0, sx, sy);
}

class CaptureRoad : public e2e::Road {
protected:
    void start(const std::string& screen = "1920x1080x24", bool split = false, bool grab = false,
               bool wm = false) {
        open_display(screen);
        if (split) {
            // The split layout gives the two overlays, and the 960-wide monitor at x = 960, that
            // the later tests expect.
            ASSERT_TRUE(x->split_monitors(960, 1920, 1080));
        }
        if (wm) {
            manager = std::make_unique<e2e::Program>(
                std::vector<std::string>{"openbox", "--sm-disable"},
                e2e::Env{{"DISPLAY", x->display()}, {"XDG_CONFIG_HOME", wm_config.path().string()}});
            ASSERT_TRUE(e2e::wait_for_window_manager(x->display())) << manager->err();
        }
        // Relaunching this very binary through /proc/self/exe with MORVANE_PATTERN_CLIENT set
        // turns it into the pattern client via the static initialiser.
        client = std::make_unique<e2e::Program>(
            std::vector<std::string>{fs::read_symlink("/proc/self/exe")},
            e2e::Env{{"DISPLAY", x->display()}, {"MORVANE_PATTERN_CLIENT", spec_of(WINDOWS, grab)}});
        // The app starts only after "ready", so its freeze and its hotkey registration see the
        // windows, and in the grab case the key already held.
        ASSERT_TRUE(
            e2e::wait_until([&] { return client->out().find("ready") != std::string::npos; }, 10s, 20ms));
        ASSERT_NO_FATAL_FAILURE(start_app());
    }
    int visible_overlays() {
        auto r = xdo({"search", "--onlyvisible", "--name", "Morvane overlay"});
        // xdotool prints one window id per line, so the line count is the overlay count.
        return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
    }
    bool wait_overlays(int count, std::chrono::milliseconds timeout = 5s) {
        return e2e::wait_until([&] { return visible_overlays() == count; }, timeout, 20ms);
    }
    std::string window_id(const std::string& name) {
        // The anchored pattern keeps one name from matching another. Only the first id is kept,
        // and the result is empty when nothing matches.
        auto r = xdo({"search", "--name", "^" + name + "$"});
        return r.out.substr(0, r.out.find('\n'));
    }
    void press_hotkey_and_wait_visible(int overlays = 1) {
        ASSERT_NO_FATAL_FAILURE(press_hotkey(overlays));
        ASSERT_TRUE(wait_overlays(overlays)) << visible_overlays();
    }
    // The one PNG the delivery wrote, once it is there.
    std::optional<QImage> wait_for_png(std::chrono::milliseconds timeout = 10s) {
        // The file is whole once the delivery says so.
        if (!home.wait_for_log("delivered ", timeout)) return std::nullopt;
        // The error_code form ends the loop on a missing Screenshots folder instead of throwing.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home.path() / "Screenshots", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".png") continue;
            QImage image(QString::fromStdString(it->path().string()));
            if (!image.isNull()) return image;
        }
        return std::nullopt;
    }
    // Every pixel of the picture equals the pattern at (left, top) + its position.
    void expect_pattern(const QImage& image, int left, int top) {
        // Reporting stops after 5 wrong pixels, so a shifted capture does not flood the log.
        int wrong = 0;
        for (int y = 0; y < image.height() && wrong < 5; ++y)
            for (int x = 0; x < image.width() && wrong < 5; ++x) {
                QRgb got = image.pixel(x, y);
                unsigned long want = expected_at(left + x, top + y);
                // A pixel must match in RGB and also be fully opaque.
                if ((got & 0xFFFFFF) != want || qAlpha(got) != 255) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << ", want "
                                  << want;
                    ++wrong;
                }
            }
    }

    e2e::TempDir wm_config;
    std::unique_ptr<e2e::Program> manager;
    std::unique_ptr<e2e::Program> client;
};

TEST_F(CaptureRoad, HotkeyFreezesTheScreenUnderAnOverlay) {
    start();
    // (1000, 1000) lies outside Alpha, Beta and Edge, so the pointer rests on the desktop.
    ASSERT_EQ(xdo({"mousemove", "1000", "1000"}).status, 0);
    EXPECT_EQ(visible_overlays(), 0);
    press_hotkey_and_wait_visible();
    EXPECT_TRUE(home.wait_for_log("freeze: grabbed ")) << home.log();
    EXPECT_NE(home.log().find("windows to snap to"), std::string::npos);
    // The screen keeps showing the moment of the press while the client changes underneath.
    ASSERT_EQ(xdo({"windowunmap", "--sync", window_id("Alpha")}).status, 0);
    ASSERT_EQ(xdo({"windowunmap", "--sync", window_id("Beta")}).status, 0);
    // The pause gives the server time to repaint the root where the windows were.
    std::this_thread::sleep_for(300ms);
    ASSERT_NO_FATAL_FAILURE(grab_screen());
    // The pointer rests on the desktop, so the whole monitor is the highlighted
    // (undimmed) target: the overlay shows the picture of the press as it was.
    EXPECT_EQ(screen_pixel(150, 150), expected_at(150, 150));
    EXPECT_EQ(screen_pixel(320, 260), expected_at(320, 260));
    EXPECT_EQ(screen_pixel(1000, 1000), expected_at(1000, 1000));
    // Escape ends it again.
    ASSERT_EQ(xdo({"key", "Escape"}).status, 0);
    EXPECT_TRUE(wait_overlays(0));
}

TEST_F(CaptureRoad, EscapeRightClickAndASecondPressEndTheSessionAndGiveTheFocusBack) {
    start();
    std::string beta = window_id("Beta");
    ASSERT_FALSE(beta.empty());
    struct Ending {
        const char* name;
        std::vector<std::string> action;
    };
    for (const Ending& ending : std::initializer_list<Ending>{
             {"escape", {"key", "Escape"}},
             {"right click", {"mousemove", "900", "900", "click", "3"}},
             {"second press", {"key", "ctrl+alt+w"}},
         }) {
        // Focus goes back to Beta before each round, since every ending runs against the same app.
        ASSERT_EQ(xdo({"windowfocus", "--sync", beta}).status, 0);
        press_hotkey_and_wait_visible();
        ASSERT_EQ(xdo(ending.action).status, 0) << ending.name;
        EXPECT_TRUE(wait_overlays(0)) << ending.name;
        auto focus = xdo({"getwindowfocus"});
        EXPECT_EQ(focus.out.substr(0, focus.out.find('\n')), beta) << ending.name;
    }
    // Nothing was captured by any of them.
    EXPECT_EQ(home.count_in_log("delivery"), 0) << home.log();
}

TEST_F(CaptureRoad, ADragCapturesExactlyTheDraggedRectangle) {
    start();
    press_hotkey_and_wait_visible();
    // The end point is exclusive: 651 - 250 = 401 and 480 - 200 = 280. The rectangle spans Alpha,
    // Beta and the root.
    ASSERT_NO_FATAL_FAILURE(drag(250, 200, 651, 480));
    auto png = wait_for_png();
    ASSERT_TRUE(png) << home.log();
    EXPECT_EQ(png->width(), 401);
    EXPECT_EQ(png->height(), 280);
    expect_pattern(*png, 250, 200);
    EXPECT_TRUE(wait_overlays(0));
}

TEST_F(CaptureRoad, AClickCapturesTheWindowUnderThePointerClippedToItsMonitor) {
    start();
    press_hotkey_and_wait_visible();
    // (1800, 900) lies in Edge (1700..2099, 800..1199). The capture is cut at the screen edge,
    // leaving 220 x 280.
    ASSERT_EQ(xdo({"mousemove", "1800", "900", "click", "1"}).status, 0);
    auto png = wait_for_png();
    ASSERT_TRUE(png) << home.log();
    EXPECT_EQ(png->width(), 1920 - 1700);
    EXPECT_EQ(png->height(), 1080 - 800);
    expect_pattern(*png, 1700, 800);
}

TEST_F(CaptureRoad, AClickOnTheDesktopCapturesTheMonitor) {
    start("1920x1080x24", /*split=*/true);
    press_hotkey_and_wait_visible(2);
    // (1500, 100) is bare desktop on the right-hand monitor, so the whole 960 x 1080 monitor
    // starting at x = 960 is captured.
    ASSERT_EQ(xdo({"mousemove", "1500", "100", "click", "1"}).status, 0);
    auto png = wait_for_png();
    ASSERT_TRUE(png) << home.log();
    EXPECT_EQ(png->width(), 960);
    EXPECT_EQ(png->height(), 1080);
    expect_pattern(*png, 960, 0);
}

TEST_F(CaptureRoad, TwoMonitorsGetTwoOverlays) {
    start("1920x1080x24", /*split=*/true);
    press_hotkey_and_wait_visible(2);
    ASSERT_EQ(xdo({"key", "Escape"}).status, 0);
    EXPECT_TRUE(wait_overlays(0));
}

TEST_F(CaptureRoad, AHotkeyHeldByAnotherClientIsRetriedUntilItIsFree) {
    // The client holds the hotkey, so the app reports it unavailable and inactive. Killing the
    // client releases the grab, and the app's retry must notice within 8 s.
    start("1920x1080x24", false, /*grab=*/true);
    EXPECT_TRUE(home.wait_for_log("hotkey Ctrl + Alt + W unavailable, another app holds it")) << home.log();
    EXPECT_NE(home.log().find("active=false"), std::string::npos);
    client->signal(SIGTERM);
    client->wait_exit(5s);
    EXPECT_TRUE(home.wait_for_log("hotkey Ctrl + Alt + W is free now", 8s)) << home.log();
    press_hotkey_and_wait_visible();
}

// Under a window manager a click takes the window with its frame, and the
// window that was active at the press is active again afterwards.
TEST_F(CaptureRoad, UnderAWindowManagerTheFrameIsCapturedAndTheActiveWindowComesBack) {
    start("1920x1080x24", false, false, /*wm=*/true);
    std::string alpha = window_id("Alpha"), beta = window_id("Beta");
    // Alpha is made active first, so the end of the test can check that it comes back.
    ASSERT_EQ(xdo({"windowactivate", "--sync", alpha}).status, 0);
    auto geometry = xdo({"getwindowgeometry", "--shell", beta}).out;
    auto value = [&](const std::string& key) {
        auto at = geometry.find(key + "=");
        return std::stoi(geometry.substr(at + key.size() + 1));
    };
    int bx = value("X"), by = value("Y"), bw = value("WIDTH"), bh = value("HEIGHT");
    // _NET_FRAME_EXTENTS lists left, right, top, bottom, the order the sscanf below reads.
    auto extents = e2e::run({"xprop", "-id", beta, "_NET_FRAME_EXTENTS"}, {{"DISPLAY", x->display()}}).out;
    int left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_EQ(
        std::sscanf(extents.c_str() + extents.find('=') + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom),
        4)
        << extents;

    press_hotkey_and_wait_visible();
    // 20 px inside Beta's client origin lands on Beta itself, not on its frame.
    ASSERT_EQ(xdo({"mousemove", std::to_string(bx + 20), std::to_string(by + 20), "click", "1"}).status, 0);
    auto png = wait_for_png();
    ASSERT_TRUE(png) << home.log();
    // A capture that includes the frame is the client size plus the extents on both sides.
    EXPECT_EQ(png->width(), bw + left + right);
    EXPECT_EQ(png->height(), bh + top + bottom);
    // At (left, top) the client area begins, showing Beta's (index 2) own pixel (0, 0).
    EXPECT_EQ(png->pixel(left, top) & 0xFFFFFF, pattern_rgb(2, 0, 0));
    EXPECT_TRUE(wait_overlays(0));
    std::string active;
    // Alpha may regain activation a little after the overlays go, so the check polls for up to 3
    // s. The EXPECT below reports the last value seen.
    e2e::wait_until(
        [&] {
            active = xdo({"getactivewindow"}).out;
            active = active.substr(0, active.find('\n'));
            return active == alpha;
        },
        3s);
    EXPECT_EQ(active, alpha);
}

}  // namespace

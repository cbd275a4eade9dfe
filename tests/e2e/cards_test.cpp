// The corner cards under Xvfb: where the preview card comes up after a
// capture, how long it stays, and the toast at launch.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/road.h"
#include "platform/screen.h"
#include "support/https_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace {

using namespace std::chrono_literals;

using e2e::Geometry;

class Cards : public e2e::Road {
protected:
    std::optional<Geometry> wait_visible(const std::string& name, std::chrono::milliseconds timeout) {
        std::optional<Geometry> g;
        e2e::wait_until([&] { return (g = visible(name)).has_value(); }, timeout, 20ms);
        return g;
    }
    // How long until the window is gone (nullopt: still there after the timeout).
    std::optional<std::chrono::milliseconds> wait_gone(const std::string& name,
                                                       std::chrono::milliseconds timeout) {
        auto start = std::chrono::steady_clock::now();
        if (!e2e::wait_until([&] { return !visible(name); }, timeout, 20ms)) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start);
    }
    // Until the screen shows `rgb` at (x, y), as the card's motion ends there.
    bool wait_pixel(int x, int y, std::uint32_t rgb) {
        return e2e::wait_until(
            [&] {
                grab_screen();
                return screen && screen_pixel(x, y) == rgb;
            },
            5s, 20ms);
    }
    // A drag over the frozen screen: one capture with the preview card.
    void capture_a_rectangle() {
        ASSERT_NO_FATAL_FAILURE(press_hotkey());
        ASSERT_NO_FATAL_FAILURE(drag(250, 200, 651, 480));
    }
};

// No window manager and no panel: the work area is the whole 1920 x 1080
// monitor, at scale 1.
constexpr Geometry PREVIEW_AT_REST{1920 - 300 - 14, 1080 - (14 + 228 - 16), 300, 228};
constexpr Geometry TOAST_AT_REST{1920 - 340 - 14, 1080 - (14 + 78 - 16), 340, 78};

TEST_F(Cards, StartToastComesUpInTheCornerAndLeavesAfterFourSeconds) {
    open_display();
    // A green desktop: what the card's window does not cover must show it.
    ASSERT_EQ(e2e::run({"xsetroot", "-solid", "#40a040"}, {{"DISPLAY", x->display()}}).status, 0);
    ASSERT_NO_FATAL_FAILURE(start_app({"--after-update"}));
    auto toast = wait_visible("Morvane toast", 20s);
    ASSERT_TRUE(toast) << home.log();
    EXPECT_EQ(*toast, TOAST_AT_REST);

    // Without a compositor the window is cut to the card: its rounded corners
    // and the room below it show the desktop, not black.
    EXPECT_TRUE(wait_pixel(toast->x + 300, toast->y + 31, 0x28232Fu)) << "the card never came to rest";
    EXPECT_EQ(screen_pixel(toast->x, toast->y), 0x40A040u) << "top-left corner";
    EXPECT_EQ(screen_pixel(toast->x + 339, toast->y + 61), 0x40A040u) << "bottom-right corner";
    EXPECT_EQ(screen_pixel(toast->x + 170, toast->y + 70), 0x40A040u) << "the room below the card";
    EXPECT_EQ(screen_pixel(toast->x + 300, toast->y + 31), 0x28232Fu)
        << "the card in the razozo popup colour";
    auto gone = wait_gone("Morvane toast", 8s);
    ASSERT_TRUE(gone);
    EXPECT_GT(*gone, 2500ms);
}

TEST_F(Cards, PreviewComesUpAfterACaptureAndLeavesAboutSixSecondsLater) {
    start();
    ASSERT_NO_FATAL_FAILURE(capture_a_rectangle());
    // Timed from the mapping, as the program times the card: on a busy machine
    // its first frame, and with it the card's area, may come a while later.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            return !xdo({"search", "--onlyvisible", "--name", "^Morvane preview$"}).out.empty();
        },
        20s, 20ms))
        << home.log();
    auto shown_at = std::chrono::steady_clock::now();
    auto preview = wait_visible("Morvane preview", 20s);
    ASSERT_TRUE(preview) << home.log();
    EXPECT_EQ(*preview, PREVIEW_AT_REST);
    auto gone = wait_gone("Morvane preview", 9s);
    ASSERT_TRUE(gone) << "the card stayed";
    auto after = std::chrono::steady_clock::now() - shown_at;
    EXPECT_GT(after, 5500ms);
    EXPECT_LT(after, 7500ms);
}

TEST_F(Cards, PreviewStaysWhileThePointerRestsOnIt) {
    start();
    ASSERT_NO_FATAL_FAILURE(capture_a_rectangle());
    auto preview = wait_visible("Morvane preview", 20s);
    ASSERT_TRUE(preview) << home.log();
    ASSERT_EQ(xdo({"mousemove", std::to_string(preview->x + 150), std::to_string(preview->y + 100)}).status,
              0);
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(visible("Morvane preview")) << "the card left under the pointer";
    ASSERT_EQ(xdo({"mousemove", "100", "100"}).status, 0);
    auto gone = wait_gone("Morvane preview", 3s);
    ASSERT_TRUE(gone);
    EXPECT_LT(*gone, 1500ms);
}

TEST_F(Cards, AToastRaisedDuringASessionComesAfterItAndThePreviewStandsAboveIt) {
    // The upload takes 3 s, so it ends while the next overlay session runs.
    test_support::HttpsServer server;
    server.reply({{"delay", 3}, {"body", "https://img.example/late.png"}});
    // Without animations the preview's Upload button can be clicked as soon as the card shows.
    start(R"({"animations": false, "host": "custom", "custom_url": ")" + server.url("/upload") +
          R"(", "custom_field": "file"})");
    ASSERT_NO_FATAL_FAILURE(capture_a_rectangle());
    auto preview = wait_visible("Morvane preview", 20s);
    ASSERT_TRUE(preview) << home.log();
    ASSERT_EQ(
        xdo({"mousemove", std::to_string(preview->x + 255), std::to_string(preview->y + 193), "click", "1"})
            .status,
        0);
    auto uploading = wait_visible("Morvane toast", 20s);
    ASSERT_TRUE(uploading) << home.log();
    EXPECT_EQ(*uploading, TOAST_AT_REST);

    // A new session hides the toast; the upload ends and raises its toast meanwhile.
    ASSERT_NO_FATAL_FAILURE(press_hotkey());
    EXPECT_FALSE(visible("Morvane toast"));
    ASSERT_TRUE(home.wait_for_log("uploaded ", 20s)) << home.log();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(visible("Morvane toast")) << "no toast shows during the session";

    // The session ends with a capture: the link toast comes up in the corner,
    // and the new preview card stands 8 px above it.
    ASSERT_NO_FATAL_FAILURE(drag(250, 200, 651, 480));
    auto toast = wait_visible("Morvane toast", 20s);
    ASSERT_TRUE(toast) << home.log();
    auto shown_at = std::chrono::steady_clock::now();
    EXPECT_EQ(*toast, TOAST_AT_REST);
    auto stacked = wait_visible("Morvane preview", 20s);
    ASSERT_TRUE(stacked) << home.log();
    Geometry lifted = PREVIEW_AT_REST;
    lifted.y -= 62 + 8;
    EXPECT_EQ(*stacked, lifted);
    // It is the link toast (4 s), not the upload in progress (which would stay).
    auto gone = wait_gone("Morvane toast", 8s);
    ASSERT_TRUE(gone) << "the toast stayed";
    auto after = std::chrono::steady_clock::now() - shown_at;
    EXPECT_GT(after, 3000ms);
    EXPECT_LT(after, 5500ms);
}

// Under a window manager with a panel along the bottom the cards keep their
// numbers: a manager that clamps windows into the work area would push the
// room below the card above the panel.
TEST_F(Cards, UnderAWindowManagerTheCornerNumbersHoldAboveAPanel) {
    open_display();
    e2e::TempDir wm_config;
    e2e::Env env{{"DISPLAY", x->display()}, {"XDG_CONFIG_HOME", wm_config.path().string()}};
    e2e::Program wm({"openbox", "--sm-disable"}, env);
    ASSERT_TRUE(e2e::wait_for_window_manager(env));
    e2e::Program panel({"trayer", "--edge", "bottom", "--height", "32", "--SetDockType", "true",
                        "--SetPartialStrut", "true"},
                       env);
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            return e2e::run({"xprop", "-root", "_NET_WORKAREA"}, env).out.find("0, 0, 1920, 1048") !=
                   std::string::npos;
        },
        30s))
        << e2e::run({"xprop", "-root", "_NET_WORKAREA"}, env).out;
    ASSERT_NO_FATAL_FAILURE(start_app({"--after-update"}));

    auto toast = wait_visible("Morvane toast", 20s);
    ASSERT_TRUE(toast) << home.log();
    Geometry toast_want = TOAST_AT_REST;
    toast_want.y -= 32;
    EXPECT_EQ(*toast, toast_want)
        << "the card 14 px above the panel, its window reaching 2 px below the work area";

    ASSERT_NO_FATAL_FAILURE(capture_a_rectangle());
    auto preview = wait_visible("Morvane preview", 20s);
    ASSERT_TRUE(preview) << home.log();
    Geometry preview_want = PREVIEW_AT_REST;
    preview_want.y -= 32;
    EXPECT_EQ(*preview, preview_want);
}

// The root window's colour at a few points, read on a connection of the test's own.
class RootSampler {
public:
    explicit RootSampler(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~RootSampler() {
        if (display_) XCloseDisplay(display_);
    }
    unsigned at(int px, int py) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        unsigned rgb = unsigned(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return rgb;
    }
    Display* display() { return display_; }

private:
    Display* display_;
};

// Without a compositor a window's transparent pixels are black: the card
// must never show them, from before its first frame to after its exit.
TEST_F(Cards, WithoutACompositorTheCardNeverShowsBlack) {
    open_display();
    ASSERT_EQ(e2e::run({"xsetroot", "-solid", "#40a040"}, {{"DISPLAY", x->display()}}).status, 0);
    RootSampler sample(x->display());
    ASSERT_TRUE(sample.display());
    ASSERT_NO_FATAL_FAILURE(start_app({"--after-update"}));
    const Geometry at = TOAST_AT_REST;
    std::set<unsigned> on_card, below_card;
    bool seen = false;
    // From launch until the toast has left (4 s after it came).
    e2e::wait_until(
        [&] {
            unsigned card = sample.at(at.x + 300, at.y + 31), room = sample.at(at.x + 170, at.y + 70);
            on_card.insert(card);
            below_card.insert(room);
            seen = seen || card == 0x28232F;
            return seen && card == 0x40A040;
        },
        10s, 0ms);
    EXPECT_TRUE(seen) << home.log();
    EXPECT_EQ(on_card, (std::set<unsigned>{0x40A040, 0x28232F})) << "only the desktop and the card's colour";
    EXPECT_EQ(below_card, (std::set<unsigned>{0x40A040}));
}

// A compositor that comes while the program runs is noticed at the next
// card: its window is no longer cut to the card, and again when it goes.
TEST_F(Cards, ACompositorComingAndGoingIsNoticedAtTheNextCard) {
    start();
    RootSampler own(x->display());
    Display* d = own.display();
    ASSERT_TRUE(d);
    auto rectangles = [&](const std::string& name) {
        auto found = xdo({"search", "--onlyvisible", "--name", "^" + name + "$"});
        Window w = std::strtoul(found.out.c_str(), nullptr, 10);
        int count = 0, ordering = 0;
        XRectangle* r = w ? XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering) : nullptr;
        if (r) XFree(r);
        return count;
    };
    auto preview_cut = [&] {
        ASSERT_NO_FATAL_FAILURE(capture_a_rectangle());
        ASSERT_TRUE(wait_visible("Morvane preview", 20s)) << home.log();
    };
    // No compositor: the card is cut to its rounded outline.
    ASSERT_NO_FATAL_FAILURE(preview_cut());
    EXPECT_TRUE(e2e::wait_until([&] { return rectangles("Morvane preview") > 1; }, 5s));

    // One arrives (it owns the manager selection): the next card is whole.
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(d, False);
    ASSERT_NO_FATAL_FAILURE(preview_cut());
    EXPECT_TRUE(e2e::wait_until([&] { return rectangles("Morvane preview") == 1; }, 5s));

    // And it goes.
    XDestroyWindow(d, owner);
    XSync(d, False);
    ASSERT_NO_FATAL_FAILURE(preview_cut());
    EXPECT_TRUE(e2e::wait_until([&] { return rectangles("Morvane preview") > 1; }, 5s));
}

}  // namespace

// The tray under a real X server: docking in a tray host (trayer), the
// tooltip, the menu and its Quit item; running on without a tray host;
// ending on SIGTERM/SIGHUP; the process idling without using the processor.
#include <gtest/gtest.h>
#include <tesseract/baseapi.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/main_window.h"
#include "e2e/tray_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using e2e::docked_icon;
using e2e::new_popup;
using e2e::top_level_ids;
using e2e::window_text;
using e2e::WindowInfo;

// Counts the log lines that match "closed". Each test that ends the program expects exactly 1, so
// a close path that logs twice, or not at all, fails here.
int closed_lines(const e2e::Home& home) { return home.count_log_lines("closed"); }

}  // namespace

// One program session goes through hover, left click, menu, Settings and Quit in that order. Later
// steps reuse the icon centre and the main window id found in earlier ones.
TEST(Tray, DocksWithItsTooltipAndQuitsFromItsMenu) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    auto env = home.env(x);
    // A fixed 200x32 pixel panel at the top right gives the icon a small, known area to dock into.
    e2e::Program host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                       "200", "--height", "32"},
                      env);
    // Waits until a window named "panel" appears in the tree, so the tray host is up before the
    // program starts and tries to dock.
    e2e::wait_until(
        [&] {
            return e2e::run({"xwininfo", "-root", "-tree"}, env).out.find("\"panel\"") != std::string::npos;
        },
        30s);

    // Not a first run, which would open the main window at the start.
    std::ofstream(home.path() / "settings.json") << "{}";
    // Started only after settings.json exists, so the start is not treated as a first run.
    e2e::Program program({e2e::binary().string()}, env);
    // "ready, hotkey " marks the end of startup; the log and stderr are printed if it never comes.
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
    EXPECT_EQ(home.log().find("tray icon failed"), std::string::npos) << home.log();

    std::optional<WindowInfo> icon;
    // Docking happens asynchronously, so this polls every 100 ms for up to 30 s. docked_icon takes
    // the first of our windows that is indented deeper than five spaces in the tree.
    e2e::wait_until([&] { return (icon = docked_icon(env)).has_value(); }, 30s, 100ms);
    ASSERT_TRUE(icon) << e2e::run({"xwininfo", "-root", "-tree"}, env).out;
    // The absolute centre of the icon. For example, an icon at (1200, 4) of size 24x24 gives
    // (1212, 16).
    int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;

    // Hovering shows the tooltip: "Morvane", followed by the hotkey once it is registered.
    auto before = top_level_ids(env);
    // The snapshot taken just before the hover lets new_popup skip windows that were already
    // mapped.
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy)}, env);
    // Polls for up to 30 s for a viewable top-level window of ours whose id is not in `before`.
    auto tip = new_popup(env, before);
    ASSERT_TRUE(tip) << "no tooltip";
    std::string tip_text = window_text(x.display(), tip->id);
    EXPECT_NE(tip_text.find("Morvane"), std::string::npos) << tip_text;

    // A left click opens the main window (on History, a new window's page).
    EXPECT_TRUE(e2e::visible_main_windows(env).empty());
    // Moves before clicking so the press lands on the icon centre even if the pointer has drifted.
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}, env);
    // An empty id means no main window showed up in time.
    std::string main_window = e2e::wait_main_window(env);
    ASSERT_FALSE(main_window.empty()) << home.log();
    std::string shown;
    // The text region is a 400x60 box around the window's middle. For an 800x600 window this is
    // {200, 280, 400, 60}.
    auto g = e2e::window_geometry(env, main_window);
    ASSERT_TRUE(g);
    EXPECT_TRUE(e2e::wait_window_text(x.display(), main_window, "Your screenshots will show up here", shown,
                                      e2e::Region{g->width / 2 - 200, g->height / 2 - 20, 400, 60}))
        << shown;
    // (10, 400) is far from the top-right icon, so the pointer leaves it.
    e2e::run({"xdotool", "mousemove", "10", "400"}, env);
    // The tooltip goes with the pointer.
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            // The wait passes once every viewable top-level window either existed before the hover
            // or is the main window, which means the tooltip is gone.
            auto now = top_level_ids(env);
            return std::ranges::all_of(now, [&](unsigned long id) {
                return std::ranges::find(before, id) != before.end() || std::to_string(id) == main_window;
            });
        },
        30s, 100ms));

    // The context click opens the menu with exactly the program's items, and sends no command.
    before = top_level_ids(env);
    // The right click happens at the same centre as the hover and the left click.
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}, env);
    auto menu = new_popup(env, before);
    ASSERT_TRUE(menu) << "no menu";
    std::string menu_text;
    // The menu can be mapped before it is painted, so its text is read again until the last item
    // appears.
    e2e::wait_until(
        [&] {
            menu_text = window_text(x.display(), menu->id);
            return menu_text.find("Quit Morvane") != std::string::npos;
        },
        30s, 100ms);
    // Blank and whitespace-only lines are dropped, so only the item labels are compared, in order.
    std::vector<std::string> items;
    std::istringstream lines(menu_text);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) items.push_back(line);
    EXPECT_EQ(items, (std::vector<std::string>{"History", "Settings", "Check for updates", "Quit Morvane"}))
        << menu_text;
    // Still exactly the one main window, so the right click opened nothing of its own.
    EXPECT_EQ(e2e::visible_main_windows(env), std::vector<std::string>{main_window})
        << "a right click sends nothing";

    // "Settings" (the second item) switches the open main window to Settings.
    e2e::run({"xdotool", "key", "Down", "Down", "Return"}, env);
    // The expected text is searched in the area below the top 36 pixels of the main window.
    EXPECT_TRUE(e2e::wait_window_text(x.display(), main_window, "Monthly folders", shown,
                                      e2e::Region{0, 36, 600, 500}))
        << shown;
    // Settings switched the existing window instead of opening a second one.
    EXPECT_EQ(e2e::visible_main_windows(env), std::vector<std::string>{main_window});

    // Open the menu again for Quit.
    before = top_level_ids(env);
    // The first menu closed after its item was picked, so it has to be opened again.
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}, env);
    auto again = new_popup(env, before);
    ASSERT_TRUE(again) << "no menu the second time";
    // Keys reach the menu once it is painted.
    EXPECT_TRUE(e2e::wait_until(
        [&] { return window_text(x.display(), again->id).find("Quit Morvane") != std::string::npos; }, 30s,
        100ms));

    // The last item, by the keyboard: Up from no selection picks "Quit Morvane".
    e2e::run({"xdotool", "key", "Up", "Return"}, env);
    // Quitting from the menu must end the process with status 0 within 15 s.
    EXPECT_EQ(program.wait_exit(15s), 0) << home.log();
    std::string log = home.log();
    // The search for " closed\n" starts at the quit line, so closing must be logged after the quit
    // request.
    auto quit = log.find(" quit from the tray menu\n");
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_NE(log.find(" closed\n", quit), std::string::npos) << log;
    EXPECT_EQ(closed_lines(home), 1);
}

// No tray host runs on this display, so docking fails.
TEST(Tray, WithoutATrayHostTheFailureIsLoggedAndTheProgramRunsOn) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    e2e::Program program({e2e::binary().string()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
    // The failure is logged exactly once, not retried into many lines.
    EXPECT_EQ(home.count_in_log(" tray icon failed: "), 1) << home.log();
    // Still there and answering: a second start hands over to it.
    e2e::Program second({e2e::binary().string()}, home.env(x));
    // The second start exits with 0 after handing over to the running instance.
    EXPECT_EQ(second.wait_exit(15s), 0);
    // The main window appears, opened by the first instance in answer to the second start.
    EXPECT_FALSE(e2e::wait_main_window(home.env(x)).empty()) << home.log();
    EXPECT_TRUE(program.running());
    // SIGTERM still ends the instance cleanly after the failed tray.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(15s), 0);
}

TEST(Tray, SessionEndSignalsCloseInOrder) {
    struct Case {
        int signal;
        std::string_view line;
    };
    // Each signal gets its own server, home and program, so logs and sockets from one case cannot
    // satisfy the other.
    for (const Case& c : std::initializer_list<Case>{
             {SIGTERM, " Windows is restarting or shutting down, which ends the app\n"},
             {SIGHUP, " Windows is signing out, which ends the app\n"},
         }) {
        e2e::Xvfb x("1280x800x24");
        e2e::Home home;
        e2e::Program program({e2e::binary().string()}, home.env(x));
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
        // Ours among whatever else lives in the runtime folder (a session bus puts its own there).
        std::vector<fs::path> sockets;
        // Only sockets whose names start with "Morvane-" are counted, ignoring others in the
        // runtime folder.
        for (const auto& entry : fs::directory_iterator(home.runtime()))
            if (entry.is_socket() && entry.path().filename().string().starts_with("Morvane-"))
                sockets.push_back(entry.path());
        // Exactly one match makes sockets[0] below the program's own socket.
        ASSERT_EQ(sockets.size(), 1u) << home.runtime();
        program.signal(c.signal);
        EXPECT_EQ(program.wait_exit(15s), 0) << c.signal;
        std::string log = home.log();
        // Each signal has its own expected log line.
        auto at = log.find(c.line);
        ASSERT_NE(at, std::string::npos) << log;
        // " closed" must be the very last log line, after the signal's line.
        EXPECT_TRUE(log.ends_with(" closed\n")) << log;
        EXPECT_EQ(closed_lines(home), 1);
        // Nothing half-written is left behind.
        for (const auto& entry : fs::directory_iterator(home.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
        // The single-instance socket went with the listener.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sockets[0]))) << sockets[0];
    }
}

TEST(Tray, IdleProcessUsesNoProcessorTime) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    auto env = home.env(x);
    e2e::Program host({"trayer", "--edge", "top", "--align", "right"}, env);
    // The short pause gives the tray host time to come up before the program starts.
    std::this_thread::sleep_for(500ms);
    e2e::Program program({e2e::binary().string()}, env);
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log();
    // Startup work is excluded from the measured window.
    std::this_thread::sleep_for(2s);  // let the start settle
    std::uint64_t start = e2e::process_cpu_ns(program.pid());
    auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    // The processor time spent during the sleep, in nanoseconds.
    std::uint64_t used = e2e::process_cpu_ns(program.pid()) - start;
    // The real elapsed time is measured instead of assumed to be 10 s.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Nanoseconds to milliseconds: 12,000,000 ns gives 12 ms.
    double ms = static_cast<double>(used) / 1e6;
    std::cout << "idle processor time over " << seconds << " s: " << ms << " ms\n";
    // Stored in gtest's XML report so the figure can be tracked across runs.
    RecordProperty("idle_cpu_ms", std::to_string(ms));
    // A polling timer would show here; the budget allows a few scheduler ticks.
    EXPECT_LE(ms, 50.0);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(15s), 0);
}

TEST(Tray, ALeftClickActsOnTheReleaseNotThePress) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    auto env = home.env(x);
    e2e::Program host({"trayer", "--edge", "top", "--align", "right"}, env);
    std::ofstream(home.path() / "settings.json") << "{}";
    e2e::Program program({e2e::binary().string()}, env);
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
    std::optional<WindowInfo> icon;
    e2e::wait_until([&] { return (icon = docked_icon(env)).has_value(); }, 10s, 100ms);
    ASSERT_TRUE(icon) << e2e::run({"xwininfo", "-root", "-tree"}, env).out;
    auto opened = [&] { return !e2e::visible_main_windows(env).empty(); };

    // Press only: the pointer moves to the icon centre and button 1 stays down.
    e2e::run({"xdotool", "mousemove", std::to_string(icon->x + icon->width / 2),
              std::to_string(icon->y + icon->height / 2), "mousedown", "1"},
             env);
    // Held down: nothing may happen however long it is held.
    EXPECT_FALSE(e2e::wait_until(opened, 1500ms, 100ms)) << home.log();
    // Releasing the button is what should open the window.
    e2e::run({"xdotool", "mouseup", "1"}, env);
    EXPECT_TRUE(e2e::wait_until(opened, 10s, 100ms)) << home.log();
    // The press and the release together count as one click, giving one window.
    EXPECT_EQ(e2e::visible_main_windows(env).size(), 1u) << "one click, one window";
}

namespace {

// Pixels of the window near (within 4 per channel) each of two colours.
std::pair<int, int> count_near(const std::string& display_name, unsigned long window, unsigned a,
                               unsigned b) {
    // Opens its own display connection and returns {0, 0} when it cannot.
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return {0, 0};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // Reads the whole window, using the size reported by XGetWindowAttributes.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    // Compares each 8-bit channel, at shifts 16, 8 and 0, allowing a difference of up to 4. For
    // example, 0x1A1A1D against 0x18181B differs by 2 in every channel, so it counts as near.
    auto near = [](unsigned long p, unsigned rgb) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((p >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 4) return false;
        return true;
    };
    std::pair<int, int> counts{0, 0};
    // If XGetImage failed, both counts stay 0.
    if (image) {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                // The bool adds 0 or 1, and a pixel may count toward both colours if they are
                // close enough.
                counts.first += near(p, a);
                counts.second += near(p, b);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return counts;
}

}  // namespace

// No portal answers here: the glyph follows the pixels around the docked icon.
TEST(Tray, TheGlyphIsDarkOnALightPanelAndWhiteOnADarkOne) {
    struct Case {
        std::string_view name;
        std::vector<std::string> host;
        bool light;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the host's own light grey", {"trayer", "--edge", "top", "--align", "right"}, true},
             {"a dark tint",
              {"trayer", "--edge", "top", "--align", "right", "--transparent", "true", "--alpha", "0",
               "--tint", "0x202020"},
              false},
         }) {
        e2e::Xvfb x("1280x800x24");
        e2e::Home home;
        auto env = home.env(x);
        // Points the session bus at a socket path that nothing in this code creates, so no portal
        // can answer.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.path() / "no-bus").string();
        // The root is painted the same colour as the tint; a failed xsetroot stops the case.
        ASSERT_EQ(e2e::run({"xsetroot", "-solid", "#202020"}, env).status, 0);
        e2e::Program host(c.host, env);
        e2e::Program program({e2e::binary().string()}, env);
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << c.name << home.log() << program.err();
        std::optional<WindowInfo> icon;
        e2e::wait_until([&] { return (icon = docked_icon(env)).has_value(); }, 10s, 100ms);
        ASSERT_TRUE(icon) << c.name;
        // The two glyph colours to count around the docked icon.
        const unsigned dark_glyph = 0x18181B, white_glyph = 0xFFFFFF;
        std::pair<int, int> counts;
        bool right = e2e::wait_until(
            [&] {
                counts = count_near(x.display(), icon->id, dark_glyph, white_glyph);
                // The light case needs more than 10 dark pixels and no white ones; the dark case
                // is the reverse, so a glyph that mixes both colours fails.
                return c.light ? counts.first > 10 && counts.second == 0
                               : counts.second > 10 && counts.first == 0;
            },
            5s, 100ms);
        EXPECT_TRUE(right) << c.name << ": " << counts.first << " dark, " << counts.second << " white pixels";
    }
}

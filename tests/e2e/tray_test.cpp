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

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct WindowInfo {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // absolute
};

// Windows of our program in the tree, with the line's depth of indentation.
std::vector<std::pair<std::size_t, WindowInfo>> program_windows(const e2e::Env& env) {
    auto tree = e2e::run({"xwininfo", "-root", "-tree"}, env).out;
    std::regex row(R"(^(\s*)(0x[0-9a-f]+) .*\("morvane" "morvane"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::vector<std::pair<std::size_t, WindowInfo>> out;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        out.push_back({static_cast<std::size_t>(m[1].length()), {std::stoul(m[2].str(), nullptr, 16), std::stoi(m[5].str()),
                                       std::stoi(m[6].str()), std::stoi(m[3].str()), std::stoi(m[4].str())}});
    }
    return out;
}

// The icon window that the tray host reparented (so it is not a top-level window).
std::optional<WindowInfo> docked_icon(const e2e::Env& env) {
    for (const auto& [depth, info] : program_windows(env))
        if (depth > 5) return info;
    return std::nullopt;
}

bool viewable(const e2e::Env& env, unsigned long id) {
    auto info = e2e::run({"xwininfo", "-id", std::to_string(id)}, env).out;
    return info.find("IsViewable") != std::string::npos;
}

// A mapped top-level window of ours that came up after `before` (tooltip, menu).
std::optional<WindowInfo> new_popup(const e2e::Env& env, const std::vector<unsigned long>& before) {
    auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& [depth, info] : program_windows(env)) {
            if (depth > 5 || std::find(before.begin(), before.end(), info.id) != before.end()) continue;
            if (viewable(env, info.id)) return info;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

std::vector<unsigned long> top_level_ids(const e2e::Env& env) {
    std::vector<unsigned long> ids;
    for (const auto& [depth, info] : program_windows(env))
        if (depth <= 5 && viewable(env, info.id)) ids.push_back(info.id);
    return ids;
}

// The text a window shows, read by OCR from its pixels (enlarged twice).
std::string read_window_text(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return {};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    std::string text;
    if (image) {
        const int scale = 2, w = attributes.width * scale, h = attributes.height * scale;
        std::vector<unsigned char> gray(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                unsigned long p = XGetPixel(image, x / scale, y / scale);
                unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                gray[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
            }
        XDestroyImage(image);
        // One thread: OpenMP's spinning workers make this many times slower on a busy machine.
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        tesseract::TessBaseAPI api;
        if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0) {
            api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            api.SetImage(gray.data(), w, h, 1, w);
            std::unique_ptr<char[]> out(api.GetUTF8Text());
            if (out) text = out.get();
            api.End();
        }
    }
    XCloseDisplay(display);
    return text;
}

// Processor time of every thread of a process, in nanoseconds (the
// scheduler's own count, finer than the clock ticks of /proc/PID/stat).
std::uint64_t cpu_ns(pid_t pid) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t on_cpu = 0;
        if (stat >> on_cpu) total += on_cpu;
    }
    return total;
}

int closed_lines(const e2e::Home& home) {
    std::istringstream in(home.log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.size() == 24 + 6 && line.ends_with(" closed");
    return n;
}

}  // namespace

TEST(Tray, DocksWithItsTooltipAndQuitsFromItsMenu) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    auto env = home.env(x);
    e2e::Program host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                       "--height", "32"},
                      env);
    e2e::wait_until([&] { return e2e::run({"xwininfo", "-root", "-tree"}, env).out.find("\"panel\"") != std::string::npos; },
                    10s);

    e2e::Program program({e2e::binary().string()}, env);
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
    EXPECT_EQ(home.log().find("tray icon failed"), std::string::npos) << home.log();

    std::optional<WindowInfo> icon;
    e2e::wait_until([&] { return (icon = docked_icon(env)).has_value(); }, 10s, 100ms);
    ASSERT_TRUE(icon) << e2e::run({"xwininfo", "-root", "-tree"}, env).out;
    int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;

    // Hovering shows the tooltip: "Morvane", followed by the hotkey once it is registered.
    auto before = top_level_ids(env);
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy)}, env);
    auto tip = new_popup(env, before);
    ASSERT_TRUE(tip) << "no tooltip";
    std::string tip_text = read_window_text(x.display(), tip->id);
    EXPECT_NE(tip_text.find("Morvane"), std::string::npos) << tip_text;

    // A left click asks for the main window on the page it shows.
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"}, env);
    EXPECT_TRUE(home.wait_for_log("asked to open the main window on the page it shows", 5s)) << home.log();
    e2e::run({"xdotool", "mousemove", "10", "400"}, env);
    std::this_thread::sleep_for(300ms);

    // The context click opens the menu with exactly the program's items, and sends no command.
    before = top_level_ids(env);
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}, env);
    auto menu = new_popup(env, before);
    ASSERT_TRUE(menu) << "no menu";
    std::this_thread::sleep_for(300ms);
    std::string menu_text = read_window_text(x.display(), menu->id);
    std::vector<std::string> items;
    std::istringstream lines(menu_text);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) items.push_back(line);
    EXPECT_EQ(items, (std::vector<std::string>{"History", "Settings", "Check for updates", "Quit Morvane"}))
        << menu_text;
    EXPECT_EQ(home.count_in_log("asked to open the main window on the page it shows"), 1) << "a right click sends nothing";

    // "Settings" (the second item) opens the main window on Settings (the first run asked once already).
    e2e::run({"xdotool", "key", "Down", "Down", "Return"}, env);
    EXPECT_TRUE(home.wait_for_log("asked to open the main window on Settings", 5s, 2)) << home.log();

    // Open the menu again for Quit.
    before = top_level_ids(env);
    e2e::run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "3"}, env);
    ASSERT_TRUE(new_popup(env, before)) << "no menu the second time";
    std::this_thread::sleep_for(300ms);

    // The last item, by the keyboard: Up from no selection picks "Quit Morvane".
    e2e::run({"xdotool", "key", "Up"}, env);
    std::this_thread::sleep_for(200ms);
    e2e::run({"xdotool", "key", "Return"}, env);
    EXPECT_EQ(program.wait_exit(15s), 0) << home.log();
    std::string log = home.log();
    auto quit = log.find(" quit from the tray menu\n");
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_NE(log.find(" closed\n", quit), std::string::npos) << log;
    EXPECT_EQ(closed_lines(home), 1);
}

TEST(Tray, WithoutATrayHostTheFailureIsLoggedAndTheProgramRunsOn) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    e2e::Program program({e2e::binary().string()}, home.env(x));
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
    EXPECT_EQ(home.count_in_log(" tray icon failed: "), 1) << home.log();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(15s), 0);
}

TEST(Tray, SessionEndSignalsCloseInOrder) {
    struct Case { int signal; std::string_view line; };
    for (const Case& c : std::initializer_list<Case>{
             {SIGTERM, " Windows is restarting or shutting down, which ends the app\n"},
             {SIGHUP, " Windows is signing out, which ends the app\n"},
         }) {
        e2e::Xvfb x("1280x800x24");
        e2e::Home home;
        e2e::Program program({e2e::binary().string()}, home.env(x));
        ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log() << program.err();
        program.signal(c.signal);
        EXPECT_EQ(program.wait_exit(15s), 0) << c.signal;
        std::string log = home.log();
        auto at = log.find(c.line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_TRUE(log.ends_with(" closed\n")) << log;
        EXPECT_EQ(closed_lines(home), 1);
        // Nothing half-written is left behind.
        for (const auto& entry : fs::directory_iterator(home.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
        // The single-instance socket went with the listener.
        EXPECT_TRUE(fs::is_empty(home.runtime())) << home.runtime();
    }
}

TEST(Tray, IdleProcessUsesNoProcessorTime) {
    e2e::Xvfb x("1280x800x24");
    e2e::Home home;
    auto env = home.env(x);
    e2e::Program host({"trayer", "--edge", "top", "--align", "right"}, env);
    std::this_thread::sleep_for(500ms);
    e2e::Program program({e2e::binary().string()}, env);
    ASSERT_TRUE(home.wait_for_log("ready, hotkey ")) << home.log();
    std::this_thread::sleep_for(2s);  // let the start settle
    std::uint64_t start = cpu_ns(program.pid());
    auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    std::uint64_t used = cpu_ns(program.pid()) - start;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    double ms = static_cast<double>(used) / 1e6;
    std::cout << "idle processor time over " << seconds << " s: " << ms << " ms\n";
    RecordProperty("idle_cpu_ms", std::to_string(ms));
    // A polling timer would show here; the budget allows a few scheduler ticks.
    EXPECT_LE(ms, 50.0);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(15s), 0);
}

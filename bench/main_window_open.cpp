// The whole program with a history of 100 000 captures, each with about 1 KB
// of recognised text: from a click on the tray icon to the first frame of the
// main window with the visible thumbnails on the screen. Each iteration
// starts a fresh copy on an Xvfb display of its own with a tray host, waits
// until it is ready, then times the click; the thumbnails are red, so the
// first red pixel in the first cell's box marks the frame. The program's
// processor time for the opening is reported beside the wall time.
#include <benchmark/benchmark.h>
#include <signal.h>

// Qt before Xlib: Xlib defines Status and Bool, which Qt's headers refuse.
#include <QGuiApplication>
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "e2e/tray_host.h"
#include "library/history.h"
#include "library/history_file.h"
#include "library/text_store.h"
#include "support/offscreen_gui.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t captures = 100000;
constexpr std::uint64_t first_id = 1765000000000ULL;

// One history with its texts and the thumbnails of the newest captures, made once.
const fs::path& prepared_home() {
    static fs::path home = [] {
        char pattern[] = "/tmp/morvane-bench-open-XXXXXX";
        fs::path path = mkdtemp(pattern);
        std::ofstream history(path / "history.jsonl");
        std::ofstream texts(path / "text.jsonl");
        std::string text;
        while (text.size() < 1000) text += "invoice total amount due payment reference quarterly report ";
        for (std::uint64_t i = 0; i < captures; ++i) {
            library::Entry e;
            e.id = first_id + i * 60000;
            e.path = "/home/user/Pictures/Morvane/2026-12/shot-" + std::to_string(i) + ".png";
            e.app = i % 3 ? "firefox" : "code";
            e.title = "Pull request #" + std::to_string(i);
            e.width = 1920;
            e.height = 1080;
            history << *library::entry_line_json(e) << '\n';
            texts << library::text_line_json(e.id, text + std::to_string(i)) << '\n';
        }
        fs::create_directories(path / "thumbnails");
        test_support::ensure_offscreen_gui("bench_main_window_open");
        QImage red(480, 300, QImage::Format_RGB32);
        red.fill(QColor(230, 20, 20));
        const fs::path first = path / "thumbnails" / "red.jpg";
        red.save(QString::fromStdString(first.string()), "JPEG", 82);
        for (std::uint64_t i = captures - 60; i < captures; ++i)
            fs::copy_file(first, path / "thumbnails" / (std::to_string(first_id + i * 60000) + ".jpg"));
        std::ofstream(path / "settings.json") << "{}";
        return path;
    }();
    return home;
}

// Whether the screen shows the thumbnails' red anywhere in the rectangle.
bool red_in(Display* display, int x, int y, int w, int h) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    bool found = false;
    for (int py = 0; py < h && !found; py += 2)
        for (int px = 0; px < w && !found; px += 2) {
            unsigned long p = XGetPixel(image, px, py);
            unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            found = r > 200 && g < 60 && b < 60;
        }
    XDestroyImage(image);
    return found;
}

void BM_OpenMainWindowFromTray(benchmark::State& state) {
    const fs::path& prepared = prepared_home();
    double cpu_ms_total = 0;
    for (auto _ : state) {
        e2e::Xvfb x;
        e2e::Home home;
        for (const auto& entry : fs::directory_iterator(prepared))
            fs::copy(entry.path(), home.path() / entry.path().filename(), fs::copy_options::recursive);
        auto env = home.env(x);
        e2e::Program tray({"trayer", "--edge", "top", "--align", "right"}, env);
        e2e::Program program({e2e::binary().string()}, env);
        if (!home.wait_for_log("ready, hotkey ", 60s)) {
            state.SkipWithError("the program did not start");
            break;
        }
        std::optional<e2e::WindowInfo> icon;
        e2e::wait_until([&] { return (icon = e2e::docked_icon(env)).has_value(); }, 10s, 50ms);
        // Loaded, read and idle before the click.
        std::this_thread::sleep_for(3s);
        if (!icon) {
            state.SkipWithError("no tray icon");
            break;
        }
        Display* display = XOpenDisplay(x.display().c_str());
        // The main window is centred: 1180 x 780 on 1920 x 1080, its first
        // thumbnail under the title bar and the header, at the left.
        const int left = (1920 - 1180) / 2, top = (1080 - 780) / 2;
        const std::uint64_t cpu_before = e2e::process_cpu_ns(program.pid());
        const auto start = std::chrono::steady_clock::now();
        e2e::run({"xdotool", "mousemove", std::to_string(icon->x + icon->width / 2),
                  std::to_string(icon->y + icon->height / 2), "click", "1"},
                 env);
        bool shown =
            e2e::wait_until([&] { return red_in(display, left + 14, top + 80, 180, 180); }, 20s, 1ms);
        const auto took = std::chrono::steady_clock::now() - start;
        cpu_ms_total += static_cast<double>(e2e::process_cpu_ns(program.pid()) - cpu_before) / 1e6;
        XCloseDisplay(display);
        if (!shown) {
            state.SkipWithError("no thumbnail showed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        program.signal(SIGTERM);
        program.wait_exit(15s);
    }
    state.counters["program_cpu_ms"] = benchmark::Counter(cpu_ms_total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenMainWindowFromTray)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

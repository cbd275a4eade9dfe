// The whole road of a 3840 x 2160 capture, timed by the program's own
// "delivered {w}x{h} clipboard {}, total {} {path}" line (target: median of 10
// under 250 ms), next to `flameshot full -p DIR` on the same screen with its
// daemon running (the peer we compare with).
//
//   BM_DeliverInProcess    deliver_capture on this process: real clipboard
//                          (a private Xvfb), real file, history and thumbnail
//   BM_WholeRoadProgram    the real program: hotkey, a click on the bare
//                          desktop (the whole monitor), delivery; the "total"
//                          of its log line
//   BM_RoadFromOutside     the real program timed as the user waits for it:
//                          the key press as the server got it, the overlay's
//                          pixels on the screen, a click at once, and the
//                          moment the "delivered" line is in the log; the
//                          first capture after launch apart from the others
//   BM_MemoryAtRest        the real program's resident set at rest: idle
//                          after launch at 3840 x 2160 and 1920 x 1080, and
//                          after one 4K capture whose text was read, each
//                          once the program has rested 35 s (what it keeps
//                          for a burst of captures goes after 30 s)
//   BM_FlameshotFull       wall time of `flameshot full -p DIR` (skipped when
//                          flameshot is not installed)
//
// Each runs 10 rounds and reports the median in milliseconds as a counter.
// Run it as `dbus-run-session -- bench_deliver_road` so that `flameshot full`
// reaches its daemon over the session bus, as it does on a desktop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "deliver_picture.h"
#include "log_times.h"

#define MORVANE_BINARY ""  // replaced below: the program sits next to the bench folder
#include "../tests/e2e/harness.h"

#include "base/log.h"
#include "capture/delivery.h"
#include "capture/png.h"

#include <X11/keysym.h>
#include "../tests/e2e/root_picture.h"
#include "x_watcher.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t WIDTH = 3840, HEIGHT = 2160;
constexpr int ROUNDS = 10;

fs::path program_path() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "morvane"; }

using bench_times::duration_ms;
using bench_times::median;

struct Delivered {
    std::vector<double> totals, clipboard;
    double width = 0, height = 0;
};

Delivered delivered_lines(const std::string& log) {
    static const std::regex line(R"(delivered (\d+)x(\d+) clipboard (\S+), total (\S+) )");
    Delivered out;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        out.totals.push_back(duration_ms((*it)[4]));
        out.clipboard.push_back(duration_ms((*it)[3]));
        out.width = std::stod((*it)[1]);
        out.height = std::stod((*it)[2]);
    }
    return out;
}

void report(benchmark::State& state, const std::string& log) {
    auto lines = delivered_lines(log);
    state.counters["total_median_ms"] = median(lines.totals);
    state.counters["clipboard_median_ms"] = median(lines.clipboard);
    state.counters["deliveries"] = double(lines.totals.size());
    state.counters["width"] = lines.width;
    state.counters["height"] = lines.height;
}

// Paints the screenshot-like picture on the root window of the display, kept
// after this connection closes, so every grab sees the same screen.
void paint_screen(const std::string& display_name) {
    auto rgba = bench_picture::screenshot_like(WIDTH, HEIGHT);
    std::vector<std::uint32_t> xrgb(std::size_t(WIDTH) * HEIGHT);
    for (std::size_t i = 0; i < xrgb.size(); ++i)
        xrgb[i] =
            (std::uint32_t(rgba[i * 4]) << 16) | (std::uint32_t(rgba[i * 4 + 1]) << 8) | rgba[i * 4 + 2];
    e2e::paint_root(display_name, xrgb, WIDTH, HEIGHT);
}

void BM_DeliverInProcess(benchmark::State& state) {
    e2e::Xvfb x(fmt::format("{}x{}x24", WIDTH, HEIGHT));
    e2e::Home home;
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("MORVANE_HOME", home.path().c_str(), 1);
    base::set_log_folder(home.path());
    config::Settings settings;
    auto pixels = bench_picture::screenshot_like(WIDTH, HEIGHT);
    capture::DeliveryPorts ports;
    ports.show_box = [&](std::string_view text) { state.SkipWithError(std::string(text).c_str()); };
    for (auto _ : state) {
        for (int i = 0; i < ROUNDS; ++i) {
            capture::CaptureJob job;
            job.pixels = pixels;
            job.width = WIDTH;
            job.height = HEIGHT;
            job.app_name = "bench";
            capture::deliver_capture(std::move(job), settings, ports);
        }
    }
    report(state, home.log());
    platform::stop_clipboard();
}

// Where the time of one delivery goes: each step alone, median of 10.
void BM_DeliverSteps(benchmark::State& state) {
    e2e::Home home;
    setenv("MORVANE_HOME", home.path().c_str(), 1);
    auto pixels = bench_picture::screenshot_like(WIDTH, HEIGHT);
    std::vector<double> encode, save, record;
    auto ms_since = [](auto start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < ROUNDS; ++i) {
            auto t = std::chrono::steady_clock::now();
            auto png = capture::encode_png(pixels, WIDTH, HEIGHT).value();
            encode.push_back(ms_since(t));
            t = std::chrono::steady_clock::now();
            auto path = capture::save_png_file(home.path() / "Screenshots", "step", png).value();
            save.push_back(ms_since(t));
            t = std::chrono::steady_clock::now();
            library::record_capture(path, library::RgbaView{pixels, WIDTH, HEIGHT}, "bench", "", false,
                                    false);
            record.push_back(ms_since(t));
        }
    }
    state.counters["encode_ms"] = median(encode);
    state.counters["save_ms"] = median(save);
    state.counters["record_ms"] = median(record);
}

// Settings of the defaults in a file: a missing file is a first run, which
// opens the Settings window over the screen.
void write_default_settings(const e2e::Home& home) { std::ofstream(home.path() / "settings.json") << "{}"; }

void BM_WholeRoadProgram(benchmark::State& state) {
    e2e::Xvfb x(fmt::format("{}x{}x24", WIDTH, HEIGHT));
    paint_screen(x.display());
    e2e::Home home;
    write_default_settings(home);
    auto env = home.env(x);
    e2e::Program program({program_path().string()}, env);
    if (!home.wait_for_log("ready, hotkey ", 30s)) {
        state.SkipWithError("the program did not get ready");
        return;
    }
    for (auto _ : state) {
        for (int i = 1; i <= ROUNDS; ++i) {
            e2e::run({"xdotool", "key", "ctrl+alt+w"}, env);
            if (!home.wait_for_log("visible after", 20s, i)) {
                state.SkipWithError("the overlay did not show");
                return;
            }
            // A click on the bare desktop picks the whole monitor.
            e2e::run({"xdotool", "mousemove", "1000", "1000", "click", "1"}, env);
            if (!home.wait_for_log("delivered ", 20s, i)) {
                state.SkipWithError("no delivered line");
                return;
            }
        }
    }
    report(state, home.log());
    program.signal(SIGTERM);
    program.wait_exit(15s);
}

// The "delivered" lines in the log file once it holds `count` of them; the
// time the last one was seen, polled every millisecond.
std::optional<std::chrono::steady_clock::time_point> wait_delivered_line(const e2e::Home& home, int count) {
    std::optional<std::chrono::steady_clock::time_point> seen;
    std::uintmax_t size = 0;
    e2e::wait_until(
        [&] {
            std::error_code ec;
            auto now_size = fs::file_size(home.path() / "morvane.log", ec);
            if (ec || now_size == size) return false;
            size = now_size;
            if (home.count_in_log("delivered ") < count) return false;
            seen = std::chrono::steady_clock::now();
            return true;
        },
        20s, 1ms);
    return seen;
}

void BM_RoadFromOutside(benchmark::State& state) {
    e2e::Xvfb x(fmt::format("{}x{}x24", WIDTH, HEIGHT));
    paint_screen(x.display());
    e2e::Home home;
    write_default_settings(home);
    auto env = home.env(x);
    setenv("DISPLAY", x.display().c_str(), 1);
    e2e::run({"xdotool", "mousemove", "1000", "1000"}, env);
    e2e::Program program({program_path().string()}, env);
    if (!home.wait_for_log("ready, hotkey ", 30s)) {
        state.SkipWithError("the program did not get ready");
        return;
    }
    bench_x::Watcher watcher;
    // The top-left corner: the whole-monitor selection's border and label are
    // drawn there as soon as the overlay shows.
    constexpr int PATCH = 48;
    const auto bare = watcher.pixels(0, 0, PATCH, PATCH);
    std::vector<double> to_overlay, to_file, key_to_file;
    auto ms = [](auto from, auto to) { return std::chrono::duration<double, std::milli>(to - from).count(); };
    for (auto _ : state) {
        for (int i = 1; i <= ROUNDS; ++i) {
            watcher.drain();
            e2e::Program key({"xdotool", "key", "ctrl+alt+w"}, env);
            auto pressed = watcher.wait([&](XEvent& e) { return watcher.is_key_press(e, XK_w); });
            std::optional<std::chrono::steady_clock::time_point> shown;
            e2e::wait_until(
                [&] {
                    if (watcher.pixels(0, 0, PATCH, PATCH) == bare) return false;
                    shown = std::chrono::steady_clock::now();
                    return true;
                },
                20s, 1ms);
            key.wait_exit();
            if (!pressed || !shown) {
                state.SkipWithError("the overlay did not show");
                return;
            }
            // A click on the bare desktop picks the whole monitor.
            e2e::Program click({"xdotool", "click", "1"}, env);
            auto clicked = watcher.wait([&](XEvent& e) { return watcher.is_button_press(e, 1); });
            auto delivered = wait_delivered_line(home, i);
            click.wait_exit();
            if (!clicked || !delivered) {
                state.SkipWithError("no delivered line after the click");
                return;
            }
            // The overlay is gone before the next press.
            e2e::wait_until([&] { return watcher.pixels(0, 0, PATCH, PATCH) == bare; }, 5s, 1ms);
            to_overlay.push_back(ms(*pressed, *shown));
            to_file.push_back(ms(*clicked, *delivered));
            key_to_file.push_back(ms(*pressed, *delivered));
        }
    }
    // What the delivery's own "total" does not see: the click to the start of the delivery.
    auto totals = delivered_lines(home.log()).totals;
    std::vector<double> before_delivery;
    for (std::size_t i = 1; i < to_file.size() && i < totals.size(); ++i)
        before_delivery.push_back(to_file[i] - totals[i]);
    state.counters["first_click_to_delivery_ms"] = totals.empty() ? 0 : to_file.front() - totals.front();
    state.counters["click_to_delivery_median_ms"] = median(before_delivery);
    state.counters["first_key_to_overlay_ms"] = to_overlay.front();
    state.counters["first_click_to_file_ms"] = to_file.front();
    state.counters["first_key_to_file_ms"] = key_to_file.front();
    to_overlay.erase(to_overlay.begin());
    to_file.erase(to_file.begin());
    key_to_file.erase(key_to_file.begin());
    state.counters["key_to_overlay_median_ms"] = median(to_overlay);
    state.counters["click_to_file_median_ms"] = median(to_file);
    state.counters["click_to_file_max_ms"] = *std::max_element(to_file.begin(), to_file.end());
    state.counters["key_to_file_median_ms"] = median(key_to_file);
    report(state, home.log());
    program.signal(SIGTERM);
    program.wait_exit(15s);
}

double resident_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

constexpr auto REST = 35s;

// The resident set of the program resting on a screen of `width` x
// `height`, and, when `capture`, after one capture of the whole screen once
// its text is read and the program has rested again.
struct AtRest {
    double idle_mb = 0, after_capture_mb = 0;
};
std::optional<AtRest> memory_at_rest(std::uint32_t width, std::uint32_t height, bool capture) {
    e2e::Xvfb x(fmt::format("{}x{}x24", width, height));
    e2e::Home home;
    write_default_settings(home);
    auto env = home.env(x);
    e2e::run({"xdotool", "mousemove", "10", "10"}, env);
    e2e::Program program({program_path().string()}, env);
    if (!home.wait_for_log("ready, hotkey ", 30s)) return std::nullopt;
    AtRest out;
    std::this_thread::sleep_for(REST);
    out.idle_mb = resident_mb(program.pid());
    if (capture) {
        e2e::run({"xdotool", "key", "ctrl+alt+w"}, env);
        if (!home.wait_for_log("visible after", 20s)) return std::nullopt;
        e2e::run({"xdotool", "click", "1"}, env);
        if (!home.wait_for_log("delivered ", 20s)) return std::nullopt;
        // The reading is done once its line is in "text.jsonl".
        if (!e2e::wait_until([&] { return fs::exists(home.path() / "text.jsonl"); }, 120s, 50ms))
            return std::nullopt;
        std::this_thread::sleep_for(REST);
        out.after_capture_mb = resident_mb(program.pid());
    }
    program.signal(SIGTERM);
    program.wait_exit(15s);
    return out;
}

void BM_MemoryAtRest(benchmark::State& state) {
    for (auto _ : state) {
        auto four_k = memory_at_rest(WIDTH, HEIGHT, true);
        auto full_hd = memory_at_rest(1920, 1080, false);
        if (!four_k || !full_hd) {
            state.SkipWithError("the program did not get ready, capture or read");
            return;
        }
        state.counters["idle_4k_mb"] = four_k->idle_mb;
        state.counters["after_capture_4k_mb"] = four_k->after_capture_mb;
        state.counters["idle_1080p_mb"] = full_hd->idle_mb;
    }
}

void BM_FlameshotFull(benchmark::State& state) {
    if (e2e::run({"sh", "-c", "command -v flameshot"}).status != 0) {
        state.SkipWithError("flameshot is not installed");
        return;
    }
    e2e::Xvfb x(fmt::format("{}x{}x24", WIDTH, HEIGHT));
    paint_screen(x.display());
    e2e::Home home;
    e2e::TempDir out;
    e2e::Env env =
        home.env(x, {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    e2e::Program daemon({"flameshot"}, env);
    std::this_thread::sleep_for(3s);
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < ROUNDS; ++i) {
            auto start = std::chrono::steady_clock::now();
            auto r = e2e::run({"flameshot", "full", "-p", out.path().string()}, env);
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (r.status != 0) {
                state.SkipWithError(("flameshot failed: " + r.err).c_str());
                return;
            }
        }
    }
    state.counters["wall_median_ms"] = median(times);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(out.path())) ++files;
    state.counters["files"] = double(files);
}

BENCHMARK(BM_DeliverInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliverSteps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRoadProgram)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadFromOutside)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAtRest)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FlameshotFull)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The freeze at a hotkey press, on a private 3840x2160 Xvfb screen:
//   - listing the monitors and grabbing them (in process);
//   - the crop of the whole frame at the click;
//   - the whole program: from the key press to the overlay's MapNotify, with
//     the medians of the program's own "freeze: grabbed" and "visible after"
//     log lines over the presses;
//   - the peer, `flameshot gui`, from its start to its overlay's MapNotify
//     (only when it is installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#define MORVANE_BINARY ""
#include "../tests/e2e/harness.h"
#include "base/big_buffer.h"
#include "capture/capture.h"
#include "capture/selection.h"
#include "log_times.h"
#include "platform/screen.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/keysym.h>
#include "x_watcher.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 3840, SCREEN_H = 2160;
std::unique_ptr<e2e::Xvfb> server;

void ensure_display() {
    if (server) return;
    server = std::make_unique<e2e::Xvfb>("3840x2160x24");
    setenv("DISPLAY", server->display().c_str(), 1);
}

std::filesystem::path program_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "morvane";
}

using bench_x::Watcher;

using bench_times::duration_ms;
using bench_times::median;

std::vector<double> log_durations(const std::string& log, const std::string& pattern) {
    std::vector<double> out;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(duration_ms((*it)[1].str()));
    return out;
}

void BM_ListMonitors(benchmark::State& state) {
    ensure_display();
    for (auto _ : state) benchmark::DoNotOptimize(platform::list_monitors());
}
BENCHMARK(BM_ListMonitors)->Unit(benchmark::kMillisecond);

void BM_CaptureMonitor(benchmark::State& state) {
    ensure_display();
    auto monitors = platform::list_monitors().value();
    for (auto _ : state) {
        auto frame = platform::capture_monitor(monitors.at(0));
        if (!frame) state.SkipWithError(frame.error().to_string().c_str());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CaptureMonitor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same grab after the kept segment was given back (a press after a rest):
// the server maps fresh memory and both sides fault its pages in.
void BM_CaptureMonitorAfterRest(benchmark::State& state) {
    ensure_display();
    auto monitors = platform::list_monitors().value();
    for (auto _ : state) {
        state.PauseTiming();
        platform::release_grab_memory();
        state.ResumeTiming();
        auto frame = platform::capture_monitor(monitors.at(0));
        if (!frame) state.SkipWithError(frame.error().to_string().c_str());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CaptureMonitorAfterRest)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a press pays: list, one thread per monitor, join.
void BM_CaptureAllMonitors(benchmark::State& state) {
    ensure_display();
    for (auto _ : state) {
        auto frames = capture::capture_all_monitors();
        if (!frames) state.SkipWithError(frames.error().to_string().c_str());
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(BM_CaptureAllMonitors)->Unit(benchmark::kMillisecond)->UseRealTime();

// The click's crop of the whole 4K frame into the delivery's RGBA pixels,
// on the UI thread between the click and the start of the delivery.
void BM_CropWholeFrame(benchmark::State& state) {
    base::return_big_blocks_at_free();  // as the program runs
    std::vector<std::uint8_t> frame(std::size_t{SCREEN_W} * SCREEN_H * 4, 0x5a);
    for (auto _ : state) {
        auto pixels = capture::crop_to_rgba(frame, SCREEN_W, 0, 0, SCREEN_W, SCREEN_H);
        // Handed on as the delivery does, so the buffer comes back when it ends.
        benchmark::DoNotOptimize(base::share_big_vector(std::move(*pixels)));
    }
}
BENCHMARK(BM_CropWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeOpaque(benchmark::State& state) {
    auto buffer = platform::PixelBuffer::allocate(std::size_t{SCREEN_W} * SCREEN_H * 4);
    std::memset(buffer.data(), 0, buffer.size());
    for (auto _ : state) {
        platform::make_opaque(buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_MakeOpaque)->Unit(benchmark::kMillisecond);

// Key press (as the server saw it) to our overlay's MapNotify, one press per iteration.
void BM_PressToOverlayMap(benchmark::State& state) {
    ensure_display();
    e2e::Home home;
    e2e::Env env = home.env(*server);
    e2e::Program app({program_path().string()}, env);
    if (!home.wait_for_log("ready, hotkey")) {
        state.SkipWithError("the program did not start");
        return;
    }
    Watcher watcher;
    e2e::Env display_env{{"DISPLAY", server->display()}};
    std::vector<double> times;
    for (auto _ : state) {
        watcher.drain();
        e2e::Program key({"xdotool", "key", "ctrl+alt+w"}, display_env);
        auto pressed = watcher.wait([&](XEvent& e) { return watcher.is_key_press(e, XK_w); });
        auto mapped =
            watcher.wait([&](XEvent& e) { return watcher.is_full_screen_map(e, SCREEN_W, SCREEN_H); });
        key.wait_exit();
        if (!pressed || !mapped) {
            state.SkipWithError("no overlay appeared");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*mapped - *pressed).count());
        times.push_back(std::chrono::duration<double, std::milli>(*mapped - *pressed).count());
        e2e::run({"xdotool", "key", "Escape"}, display_env);
        watcher.wait([](XEvent& e) { return e.type == UnmapNotify; }, 2s);
    }
    std::string log = home.log();
    state.counters["press_to_map_median_ms"] = median(times);
    state.counters["grabbed_median_ms"] = median(log_durations(log, "freeze: grabbed ([0-9.]+[µmn]?s)"));
    state.counters["visible_median_ms"] = median(log_durations(log, "visible after ([0-9.]+[µmn]?s)"));
    state.counters["presses"] =
        static_cast<double>(log_durations(log, "visible after ([0-9.]+[µmn]?s)").size());
    app.signal(SIGTERM);
    app.wait_exit(5s);
}
BENCHMARK(BM_PressToOverlayMap)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ends the processes a started program forked itself, by their ids.
void kill_children(pid_t parent) {
    std::error_code ec;
    for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        pid_t child;
        while (children >> child) {
            kill_children(child);
            ::kill(child, SIGKILL);
        }
    }
}

// The peer: `flameshot gui` started to its full-screen overlay's MapNotify.
void BM_FlameshotGuiMap(benchmark::State& state) {
    if (std::system("command -v flameshot > /dev/null 2>&1") != 0) {
        state.SkipWithError("flameshot is not installed");
        return;
    }
    ensure_display();
    e2e::TempDir config;
    Watcher watcher;
    e2e::Env env{{"DISPLAY", server->display()},
                 {"XDG_CONFIG_HOME", config.path().string()},
                 {"QT_QPA_PLATFORM", "xcb"}};
    std::vector<double> times;
    for (auto _ : state) {
        watcher.drain();
        auto started = Clock::now();
        e2e::Program peer({"flameshot", "gui"}, env);
        auto mapped =
            watcher.wait([&](XEvent& e) { return watcher.is_full_screen_map(e, SCREEN_W, SCREEN_H); }, 20s);
        if (!mapped) {
            state.SkipWithError(("flameshot showed nothing: " + peer.err()).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*mapped - started).count());
        times.push_back(std::chrono::duration<double, std::milli>(*mapped - started).count());
        kill_children(peer.pid());
        peer.signal(SIGKILL);
        peer.wait_exit(5s);
        watcher.wait([](XEvent& e) { return e.type == UnmapNotify || e.type == DestroyNotify; }, 1s);
    }
    state.counters["start_to_map_median_ms"] = median(times);
}
BENCHMARK(BM_FlameshotGuiMap)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

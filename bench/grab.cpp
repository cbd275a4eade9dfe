// The freeze at a hotkey press: listing the monitors and grabbing them, on a
// private 3840x2160 Xvfb screen (or $DISPLAY when MORVANE_BENCH_DISPLAY=1).
#define MORVANE_BINARY "morvane"
#include "../tests/e2e/harness.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "capture/capture.h"
#include "platform/screen.h"

namespace {

std::unique_ptr<e2e::Xvfb> server;

void ensure_display() {
    if (server || std::getenv("MORVANE_BENCH_DISPLAY")) return;
    server = std::make_unique<e2e::Xvfb>("3840x2160x24");
    setenv("DISPLAY", server->display().c_str(), 1);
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

void BM_MakeOpaque(benchmark::State& state) {
    auto buffer = platform::PixelBuffer::allocate(3840u * 2160u * 4u);
    std::memset(buffer.data(), 0, buffer.size());
    for (auto _ : state) {
        platform::make_opaque(buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_MakeOpaque)->Unit(benchmark::kMillisecond);

}  // namespace

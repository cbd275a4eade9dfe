// Rendering the application emblem: 16 samples per pixel over up to 82
// triangles. The title bar renders it once per scale and the tray once per
// taskbar brightness, so this sets how long those first frames wait.
#include <benchmark/benchmark.h>

#include "ui/app_icon.h"

static void BM_RenderAppIcon(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const bool mono = state.range(1) != 0;
    for (auto _ : state) {
        auto pixels = ui_kit::render_app_icon(size, {.mono = mono, .tint = {255, 255, 255}});
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_RenderAppIcon)
    ->Args({16, 0})
    ->Args({24, 1})
    ->Args({32, 0})
    ->Args({48, 0})
    ->Args({256, 0})
    ->Unit(benchmark::kMicrosecond);

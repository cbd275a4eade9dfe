// Decoding a 480 x 300 JPEG thumbnail for a 200 x 125 grid tile, file read
// included: what one picture load of the grid costs on the executor. And a
// full 8K capture of photo-like content, which deflate can hardly shrink,
// saved as the program saves captures.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "framework/app.h"
#include "framework/picture.h"
#include "platform/png.h"

namespace {

void BM_DecodeThumbnailAtTileSize(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::App app;
    auto path =
        std::filesystem::temp_directory_path() / ("bench-thumbnail-" + std::to_string(::getpid()) + ".jpg");
    // A thumbnail with detail in it, like a screenshot's: gradients and edges.
    QImage source(480, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 480; ++x)
            source.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x / 16 + y / 16) % 2) * 200));
    source.save(QString::fromStdString(path.string()), "JPG", 82);
    const bool full = state.range(0) == 0;
    for (auto _ : state) {
        auto picture =
            ui::decode_picture_file(path, full ? std::nullopt : std::optional(ui::PixelSize{200, 125}));
        if (!picture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
    }
    std::filesystem::remove(path);
}
// 1: at tile size (the grid's case); 0: at full size, for comparison.
BENCHMARK(BM_DecodeThumbnailAtTileSize)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_DecodePhotoLikeEightKPng(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::App app;
    constexpr int W = 7680, H = 4320;
    // Smooth gradients under grain: every row differs, most bytes are noise.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
    std::minstd_rand random(42);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * W + x) * 4;
            const int grain = static_cast<int>(random() % 24);
            p[0] = static_cast<std::uint8_t>(x * 200 / W + grain);
            p[1] = static_cast<std::uint8_t>(y * 200 / H + grain);
            p[2] = static_cast<std::uint8_t>((x + y) % 256 / 2 + grain);
            p[3] = 255;
        }
    auto png = platform::encode_png_rgba(rgba, W, H);
    if (!png) {
        state.SkipWithError("encode failed");
        return;
    }
    auto path = std::filesystem::temp_directory_path() / ("bench-photo-" + std::to_string(::getpid()) + ".png");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    state.counters["file_mb"] = static_cast<double>(png->size()) / 1e6;
    for (auto _ : state) {
        auto picture = ui::decode_picture_file(path);
        if (!picture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_DecodePhotoLikeEightKPng)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

// Decoding a 480 x 300 JPEG thumbnail for a 200 x 125 grid tile, file read
// included: what one picture load of the grid costs on the executor.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/app.h"
#include "framework/picture.h"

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

}  // namespace

// The export of a marked-up 4K capture: 100 marks (20 each of boxes, arrows,
// lines and covers, and 20 texts of 20 characters) painted into a 3840 x 2160
// picture, on one core. Only the render is timed: the picture copy it
// consumes is made with the timer paused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "annotate/export.h"

namespace {

constexpr std::uint32_t width = 3840, height = 2160;
// The stroke width an editor of a 4K capture gives every mark.
constexpr float stroke = width / 420.0f;

library::RgbaImage capture_like() {
    library::RgbaImage picture{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.pixels[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(y * 3 + x / 5);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 255;
        }
    return picture;
}

std::vector<annotate::Shape> hundred_marks() {
    std::mt19937 random(21);
    auto coord = [&](float limit) { return std::uniform_real_distribution<float>(0, limit)(random); };
    std::vector<annotate::Shape> marks;
    const annotate::DrawingTool kinds[] = {annotate::DrawingTool::Box, annotate::DrawingTool::Arrow,
                                           annotate::DrawingTool::Line, annotate::DrawingTool::Cover};
    const float text_factors[] = {0.65f, 1.0f, 1.5f, 2.2f};
    for (int i = 0; i < 100; ++i) {
        annotate::Shape mark;
        mark.colour = 0xE5484D;
        mark.start = {coord(width), coord(height)};
        if (i % 5 == 4) {
            mark.kind = annotate::DrawingTool::Text;
            mark.text = "Look at this value " + std::to_string(i % 10);  // 20 characters
            mark.font = static_cast<std::size_t>(i / 5 % 3);
            mark.size = stroke * text_factors[i / 5 % 4];
            mark.end = mark.start;
        } else {
            mark.kind = kinds[i % 5];
            mark.size = stroke;
            // Boxes and covers of a few hundred pixels; arrows and lines anywhere.
            bool area = mark.kind == annotate::DrawingTool::Box || mark.kind == annotate::DrawingTool::Cover;
            mark.end = area ? ui::Point{mark.start.x + coord(900) - 450, mark.start.y + coord(600) - 300}
                            : ui::Point{coord(width), coord(height)};
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

void BM_Export4K100Marks(benchmark::State& state) {
    const library::RgbaImage picture = capture_like();
    const std::vector<annotate::Shape> marks = hundred_marks();
    for (auto _ : state) {
        state.PauseTiming();
        library::RgbaImage copy = picture;
        std::vector<annotate::Shape> list = marks;
        state.ResumeTiming();
        auto result = annotate::render_marked_up_picture(std::move(copy), std::move(list));
        benchmark::DoNotOptimize(result.picture.pixels.data());
        if (result.outcome != annotate::TextOutcome::AllDrawn) state.SkipWithError("a text was not drawn");
    }
}
BENCHMARK(BM_Export4K100Marks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

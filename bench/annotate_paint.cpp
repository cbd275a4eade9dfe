// One frame of the drawing editor's picture canvas: a 3840 x 2160 capture
// fitted into a 1600 x 1000 canvas with 500 marks over it (boxes, arrows,
// lines, covers and texts of 20 characters), rendered, laid out and painted
// as a redraw does. The scene is copied from the view's state on every
// render, as the editor's render does.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <random>
#include <string>

#include "annotate/drawing.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace {

using annotate::DrawingTool;

class CanvasView : public ui::View {
public:
    explicit CanvasView(annotate::CanvasScene scene) : scene_(std::move(scene)) {}
    ui::Element render(ui::Window&, ui::App&) override {
        annotate::CanvasScene scene = scene_;  // as each render builds it anew
        return ui::div()
            .size_full()
            .bg(ui::rgb(0x1b1e24))
            .child(ui::canvas([scene = std::move(scene)](ui::Painter& p, const ui::PaintContext& cx) {
                       annotate::paint_drawing_canvas(scene, p, cx);
                   }).size_full());
    }

private:
    annotate::CanvasScene scene_;
};

library::RgbaImage capture_4k() {
    library::RgbaImage picture;
    picture.width = 3840;
    picture.height = 2160;
    picture.pixels.resize(std::size_t(picture.width) * picture.height * 4);
    // Bands and noise, like the windows of a desktop.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        std::size_t p = i / 4, x = p % picture.width, y = p / picture.width;
        std::uint8_t base = static_cast<std::uint8_t>((x / 240 + y / 135) % 2 ? 0xE0 : 0x30);
        picture.pixels[i] = static_cast<std::uint8_t>(base + random() % 16);
        picture.pixels[i + 1] = static_cast<std::uint8_t>(base + random() % 16);
        picture.pixels[i + 2] = base;
        picture.pixels[i + 3] = 0xFF;
    }
    return picture;
}

std::vector<annotate::Shape> marks(std::size_t count, std::size_t texts) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0, 3840), y(0, 2160), d(-400, 400);
    const std::uint32_t colours[] = {0xE5484D, 0xE4B25E, 0x4ED2A8, 0x5B9CF8, 0xFFFFFF, 0x111111};
    std::vector<annotate::Shape> out;
    for (std::size_t i = 0; i < count; ++i) {
        annotate::Shape s;
        s.start = {x(random), y(random)};
        s.colour = colours[i % 6];
        s.size = annotate::stroke_width_for(3840, 2160);
        if (i < texts) {
            s.kind = DrawingTool::Text;
            s.text = "Look at this part " + std::to_string(i % 10) + "!";
            s.font = i % 3;
            s.size *= 1.5f;
            s.end = s.start;
        } else {
            s.kind = std::array{DrawingTool::Box, DrawingTool::Arrow, DrawingTool::Line,
                                DrawingTool::Cover}[i % 4];
            s.end = {s.start.x + d(random), s.start.y + d(random)};
        }
        out.push_back(std::move(s));
    }
    return out;
}

struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<ui::App>();
        library::RgbaImage picture = capture_4k();
        annotate::CanvasScene scene;
        scene.display_picture = annotate::make_display_picture(picture);
        scene.picture_size = {3840, 2160};
        scene.draw_failure_logged = std::make_shared<bool>(false);
        with_marks = scene;
        with_marks.marks = marks(500, 40);
        ui::WindowOptions options;
        options.headless = true;
        options.logical_size = {1600, 1000};
        bare = app->open_window(options, app->new_entity<CanvasView>(scene));
        busy = app->open_window(options, app->new_entity<CanvasView>(with_marks));
    }
    std::unique_ptr<ui::App> app;
    annotate::CanvasScene with_marks;
    ui::Window* bare = nullptr;
    ui::Window* busy = nullptr;
};

Setup& setup() {
    static Setup s;
    return s;
}

void paint_frames(benchmark::State& state, ui::Window* window) {
    // One image for all frames, as a window's backing store is.
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        window->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_CanvasFrame500Marks(benchmark::State& state) {
    paint_frames(state, setup().busy);
    state.counters["marks"] = static_cast<double>(setup().with_marks.marks.size());
}
BENCHMARK(BM_CanvasFrame500Marks)->Unit(benchmark::kMillisecond);

// The fitted picture alone, to tell the marks' share of a frame.
void BM_CanvasFramePictureOnly(benchmark::State& state) { paint_frames(state, setup().bare); }
BENCHMARK(BM_CanvasFramePictureOnly)->Unit(benchmark::kMillisecond);

}  // namespace

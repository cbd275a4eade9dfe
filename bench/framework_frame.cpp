// One frame of a busy window: render a view of 2 000 elements, lay it out and
// paint it at 1180 x 780 (the main window's size), as a redraw does.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace {

// Builds the whole tree anew on each render: a 40 px title row over a wrapping grid of 100 cards
// of 20 elements, 2 004 elements in all.
class Grid : public ui::View {
public:
    ui::Element render(ui::Window&, ui::App&) override {
        // Wraps cards into rows with 8 px gaps inside 12 px of padding and grows along the root
        // column.
        ui::Element grid = ui::div().id("grid").flex_row().flex_wrap().gap(8).p(12).grow();
        // 100 cards of 20 elements each: a history grid with its labels and chips.
        for (int i = 0; i < 100; ++i) {
            // Fixed 104 x 120 cards with distinct ids; the hover and pressed callbacks only set
            // style fields.
            ui::Element card = ui::div()
                                   .id("card-" + std::to_string(i))
                                   .flex_col()
                                   .w(104)
                                   .h(120)
                                   .p(4)
                                   .gap(2)
                                   .rounded(8)
                                   .bg(ui::rgb(0x262a33))
                                   .border(1, ui::rgba(0xffffff1f))
                                   .hover([](ui::Style& s) { s.background = ui::rgb(0x2f3540); })
                                   .pressed([](ui::Style& s) { s.opacity = 0.72f; });
            // A 48 px thumbnail; its 12 px strip is placed absolutely along the bottom, inside a
            // box set to overflow_hidden.
            card.child(
                ui::div()
                    .h(48)
                    .rounded(4)
                    .bg(ui::rgb(0x111318))
                    .overflow_hidden()
                    .child(ui::div().absolute().left(0).bottom(0).right(0).h(12).bg(ui::rgba(0x00000080))));
            card.child(ui::text("Capture " + std::to_string(i))
                           .size(12)
                           .weight(600)
                           .color(ui::rgb(0xe8eaf0))
                           .truncate());
            card.child(ui::text("firefox — 1920 × 1080").size(11).color(ui::rgb(0x9aa3b2)).truncate());
            ui::Element chips = ui::div().flex_row().gap(2);
            // Five chips, each a box with a text inside: 10 of the card's 20 elements.
            for (int c = 0; c < 5; ++c)
                chips.child(ui::div()
                                .px(3)
                                .py(1)
                                .rounded(6)
                                .bg(ui::rgb(0x343a46))
                                .child(ui::text(std::to_string(c)).size(10).color(ui::rgb(0xc0c6d0))));
            card.child(std::move(chips));
            ui::Element dots = ui::div().flex_row().gap(2);
            for (int d = 0; d < 3; ++d) dots.child(ui::div().w(6).h(6).rounded_full().bg(ui::rgb(0x4f8cff)));
            card.child(std::move(dots));
            grid.child(std::move(card));
        }
        return ui::div()
            .id("window")
            .flex_col()
            .bg(ui::rgb(0x1b1e24))
            .child(ui::div().id("title").h(40).flex_row().items_center().px(12).child(
                ui::text("History").size(14)))
            .child(std::move(grid));
    }
};

// The offscreen platform is set before App is built, and only if unset (overwrite 0), so the
// benches run without a display but keep a platform chosen outside.
struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        app = std::make_unique<ui::App>();
        ui::WindowOptions options;
        options.headless = true;
        options.logical_size = {1180, 780};
        window = app->open_window(options, app->new_entity<Grid>());
    }
    std::unique_ptr<ui::App> app;
    ui::Window* window = nullptr;
};

// A function-local static: the window is opened once, on first use inside a benchmark, and shared
// by both.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_RenderAndLayout(benchmark::State& state) {
    auto& s = setup();
    std::size_t nodes = 0;
    // Only render and layout, no painting; the node count of the last frame is reported.
    for (auto _ : state) nodes = s.window->draw().nodes.size();
    state.counters["elements"] = static_cast<double>(nodes);
}
BENCHMARK(BM_RenderAndLayout)->Unit(benchmark::kMillisecond);

void BM_RenderLayoutAndPaint(benchmark::State& state) {
    auto& s = setup();
    // One image for all frames, as a window's backing store is.
    QImage image(1180, 780, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A painter per frame, ended before DoNotOptimize so all of the frame's drawing is done
        // first.
        QPainter painter(&image);
        s.window->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["elements"] = static_cast<double>(s.window->last_frame()->nodes.size());
}
BENCHMARK(BM_RenderLayoutAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

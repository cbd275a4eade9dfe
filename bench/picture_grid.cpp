// A history grid of 100 000 rows, 10 tiles a row, each tile a picture with
// its labels, scrolled a little every frame: render, layout and paint of the
// visible rows at 1180 x 780, picture draws included. The tiles' pictures
// come from a cache that already holds them, as they do once decoded at
// tile size.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace {

// 100 000 rows of 10 tiles gives 1 000 000 tiles, with ids 0 to 999 999.
constexpr std::size_t rows = 100000;
constexpr int columns = 10;
// A row needs 12 + 10 * 104 + 9 * 8 + 12 = 1136 px, which fits the 1180 px window. The 120 px row
// leaves 8 px under the 112 px tile.
constexpr float tile_width = 104, picture_height = 65, row_height = 120;

// Holds 64 different tile pictures, handed out by the source's number.
class HeldPictures : public ui::PictureCache {
public:
    // Each picture is 104 x 65 with four bytes a pixel. The first and third bytes change with i,
    // so the 64 pictures differ.
    HeldPictures() {
        for (int i = 0; i < 64; ++i) {
            std::vector<std::uint8_t> px;
            px.reserve(104 * 65 * 4);
            for (int y = 0; y < 65; ++y)
                for (int x = 0; x < 104; ++x)
                    px.insert(px.end(),
                              {static_cast<std::uint8_t>(x * 2 + i), static_cast<std::uint8_t>(y * 3),
                               static_cast<std::uint8_t>(i * 4), 255});
            pictures_.push_back(*ui::Picture::from_bgra(px, 104, 65));
        }
    }
    // Takes the number after the last '/' in the source: "/thumbnails/1234" gives 1234 % 64 = 18.
    // Every load comes back Ready, so no decode ever runs. A source without digits there would
    // make stoul throw.
    ui::PictureLoad load(const ui::PictureRequest& request, ui::Window&, ui::App&) override {
        std::size_t n = std::stoul(request.source.substr(request.source.rfind('/') + 1));
        return {ui::PictureLoad::State::Ready, pictures_[n % pictures_.size()], {}};
    }

private:
    std::vector<ui::Picture> pictures_;
};

class Grid : public ui::View {
public:
    ui::ScrollHandle scroll;
    std::shared_ptr<HeldPictures> cache = std::make_shared<HeldPictures>();

    ui::Element render(ui::Window&, ui::App&) override {
        // The lambda captures the cache pointer by value, so the row builder keeps the cache
        // alive. It builds the rows from first up to end, end excluded.
        auto tiles = [cache = cache](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
            std::vector<ui::Element> made;
            for (std::size_t r = first; r < end; ++r) {
                ui::Element row = ui::div().flex_row().gap(8).px(12).h(row_height);
                for (int c = 0; c < columns; ++c) {
                    // Row 3, column 4 gives id 34, the element "capture-34" and the source
                    // "/thumbnails/34".
                    std::size_t id = r * columns + static_cast<std::size_t>(c);
                    std::string name = std::to_string(id);
                    // The picture box is 104 - 8 = 96 px wide, because of the 4 px padding on each
                    // side.
                    row.child(ui::div()
                                  .id("capture-" + name)
                                  .flex_col()
                                  .w(tile_width)
                                  .h(112)
                                  .p(4)
                                  .gap(2)
                                  .rounded(8)
                                  .bg(ui::rgb(0x262a33))
                                  .border(1, ui::rgba(0xffffff1f))
                                  .hover([](ui::Style& s) { s.background = ui::rgb(0x2f3540); })
                                  .child(ui::picture(cache, "/thumbnails/" + name)
                                             .decode_size(tile_width - 8, picture_height)
                                             .w(tile_width - 8)
                                             .h(picture_height)
                                             .fit(ui::ObjectFit::Cover))
                                  .child(ui::text("Capture " + name)
                                             .size(12)
                                             .weight(600)
                                             .color(ui::rgb(0xe8eaf0))
                                             .truncate())
                                  .child(ui::text("firefox").size(11).color(ui::rgb(0x9aa3b2)).truncate()));
                }
                made.push_back(std::move(row));
            }
            return made;
        };
        // The list takes the height left under the 40 px title.
        return ui::div()
            .id("window")
            .flex_col()
            .bg(ui::rgb(0x1b1e24))
            .child(ui::div().id("title").h(40).flex_row().items_center().px(12).child(
                ui::text("History").size(14)))
            .child(ui::list("grid", scroll, rows, row_height, tiles).grow().w_full());
    }
};

void BM_ScrollPictureGrid(benchmark::State& state) {
    // Overwrite flag 0: a platform already set in the environment is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::App app;
    ui::WindowOptions options;
    options.headless = true;
    options.logical_size = {1180, 780};
    auto grid = app.new_entity<Grid>();
    ui::Window* window = app.open_window(options, grid);
    QImage image(1180, 780, QImage::Format_ARGB32_Premultiplied);
    // Each frame moves the list through this handle before it paints.
    auto handle = app.read(grid).scroll;
    float offset = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        // 37 px a frame: a brisk wheel scroll that shows new rows often.
        offset += 37;
        // Wrapping at 40 000 px stays within the first 333 rows. That is about 1081 frames of 37
        // px before the offset starts again at 0.
        if (offset > 40000) offset = 0;
        handle.set_offset(offset);
        QPainter painter(&image);
        window->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        // Reported as "elements": the node count of the last frame only.
        nodes = window->last_frame()->nodes.size();
    }
    state.counters["elements"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ScrollPictureGrid)->Unit(benchmark::kMillisecond);

}  // namespace

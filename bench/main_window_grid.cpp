// The History page over 100 000 captures at 1180 x 780: one frame of a
// brisk wheel scroll (render, layout and paint of the page with the rows on
// screen, the viewer and the header), with every thumbnail already decoded
// at tile size, as the cache holds them once they are on screen. The second
// benchmark scrolls from top to bottom through real decodes of a thumbnail
// file and reports the process's resident memory afterwards.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/window.h"
#include "library/history.h"
#include "library/thumbnail.h"
#include "main_window/history_page.h"
#include "ui/text_input.h"

namespace {

constexpr std::size_t captures = 100000;

std::filesystem::path bench_home() {
    static std::filesystem::path home = [] {
        char pattern[] = "/tmp/morvane-bench-grid-XXXXXX";
        std::filesystem::path path = mkdtemp(pattern);
        setenv("MORVANE_HOME", path.c_str(), 1);
        return path;
    }();
    return home;
}

library::History long_history() {
    library::History history;
    history.entries.reserve(captures);
    library::UtcOffsetCache cache;
    const char* apps[] = {"firefox", "code", "slack", "", "gimp", "terminal"};
    for (std::size_t i = 0; i < captures; ++i) {
        library::Entry e;
        e.id = 1765000000000ULL + i * 60000ULL;
        e.path =
            "/home/user/Pictures/Morvane/2026-12/2026-12-14_10-05-09_firefox-" + std::to_string(i) + ".png";
        e.app = apps[i % 6];
        e.title = "Pull request #" + std::to_string(i);
        e.width = 1920;
        e.height = 1080;
        if (i % 10 == 0) e.url = "https://i.imgur.com/abcdefg.png";
        e.refresh_derived(cache);
        history.thumbnails.insert(e.id);
        history.entries.push_back(std::move(e));
    }
    history.version = 1;
    return history;
}

// A finished decode of a tile-sized picture, as the cache keeps it.
main_window::PictureDecode held_decode(ui::App& app, const ui::PictureRequest& request) {
    static std::vector<ui::Picture> pictures = [] {
        std::vector<ui::Picture> made;
        for (int i = 0; i < 16; ++i) {
            std::vector<std::uint8_t> px;
            px.reserve(240 * 150 * 4);
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 240; ++x)
                    px.insert(px.end(),
                              {static_cast<std::uint8_t>(x + i * 9), static_cast<std::uint8_t>(y * 2),
                               static_cast<std::uint8_t>(i * 16), 255});
            made.push_back(*ui::Picture::from_bgra(px, 240, 150));
        }
        return made;
    }();
    auto state = std::make_shared<main_window::PictureDecode::State>();
    main_window::PictureDecode::finish(state, pictures[request.key() % pictures.size()], app);
    return main_window::PictureDecode(state);
}

class Host : public ui::View {
public:
    ui::Element render(ui::Window&, ui::App&) override {
        return ui::div().flex_col().size_full().child(ui::view(page));
    }
    ui::Entity<main_window::HistoryPage> page;
};

struct Page {
    ui::App app;
    ui::Window* window = nullptr;
    ui::Entity<main_window::HistoryPage> page;

    Page() {
        bench_home();
        ui_kit::bind_text_input_keys(app);
        app.set_global(long_history());
        ui::WindowOptions options;
        options.headless = true;
        options.logical_size = {1180, 780};
        auto host = app.new_entity<Host>();
        window = app.open_window(options, host);
        page = main_window::HistoryPage::create(std::nullopt, {}, *window, app);
        app.update(host, [&](Host& h, ui::App&) { h.page = page; });
    }
};

void BM_ScrollHistoryGrid(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Page p;
    p.app.update(p.page, [](main_window::HistoryPage& page, ui::App&) {
        page.thumbnails->decode = held_decode;
        page.pictures->decode = held_decode;
    });
    QImage image(1180, 780, QImage::Format_ARGB32_Premultiplied);
    auto scroll = p.app.read(p.page).grid_scroll;
    QPainter warm(&image);
    p.window->paint(warm);
    warm.end();
    float offset = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        // 37 px a frame: a brisk wheel scroll that shows new rows often.
        offset += 37;
        if (offset > 5000000) offset = 0;
        scroll.set_offset(offset);
        QPainter painter(&image);
        p.window->paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        nodes = p.window->last_frame()->nodes.size();
    }
    state.counters["elements"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ScrollHistoryGrid)->Unit(benchmark::kMillisecond);

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Every capture's thumbnail is one 480 x 300 JPEG (hard links of one file),
// decoded for real in the picture lane while the grid runs from the top to
// the bottom a screen at a time.
void BM_ScrollTopToBottomWithDecodes(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const auto folder = library::thumbnails_dir();
    std::filesystem::create_directories(folder);
    {
        std::vector<std::uint8_t> px(480 * 300 * 4);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 / 5);
        QImage image(px.data(), 480, 300, QImage::Format_RGBA8888);
        image.save(QString::fromStdString((folder / "template.jpg").string()), "JPEG", 82);
    }
    Page p;
    const auto& history = p.app.global<library::History>();
    for (const auto& e : history.entries) {
        std::error_code ec;
        std::filesystem::create_hard_link(folder / "template.jpg", library::thumbnail_path(e.id), ec);
    }
    auto scroll = p.app.read(p.page).grid_scroll;
    QImage image(1180, 780, QImage::Format_ARGB32_Premultiplied);
    long before = resident_kib();
    std::size_t frames = 0;
    for (auto _ : state) {
        for (float offset = 0; offset < captures / 3 * 158.0f; offset += 700) {
            scroll.set_offset(offset);
            QPainter painter(&image);
            p.window->paint(painter);
            painter.end();
            QCoreApplication::processEvents();
            ++frames;
        }
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["rss_MiB"] = static_cast<double>(resident_kib()) / 1024.0;
    state.counters["rss_growth_MiB"] = static_cast<double>(resident_kib() - before) / 1024.0;
    state.counters["cached"] = static_cast<double>(p.app.read(p.page).thumbnails->items.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScrollTopToBottomWithDecodes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

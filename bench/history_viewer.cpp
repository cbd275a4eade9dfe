// The History page's viewer with an 8K (7680 x 4320) capture: the frames of
// zooming and panning it, and what opening it costs: the thumbnail stand-in
// and the full picture decoded off the UI thread, with the longest UI frame
// meanwhile. A headless main-window-sized page draws and paints each frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/app.h"
#include "framework/window.h"
#include "library/history.h"
#include "library/thumbnail.h"
#include "main_window/history_page.h"
#include "platform/png.h"

namespace {

using Ms = std::chrono::duration<double, std::milli>;
using main_window::HistoryPage;

constexpr int W = 7680, H = 4320;

// A screenshot-like picture: flat panels, gradients and lines of small
// "glyphs", so it inflates like a real one rather than like noise or a flat fill.
QImage screenshot_like(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x1e, 0x21, 0x28));
    QPainter p(&image);
    for (int y = 0; y < h; y += 540) p.fillRect(0, y, w, 40, QColor(0x2b, 0x30, 0x3b));
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(0x30, 0x60, 0xa0));
    g.setColorAt(1, QColor(0xa0, 0x40, 0x60));
    p.fillRect(w / 2, 100, w / 2 - 100, 900, g);
    unsigned seed = 12345;
    for (int y = 120; y < h; y += 22)
        for (int x = 40; x < w / 2 - 40; x += 9) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 7 == 0) continue;
            p.fillRect(x, y, 6, 12 - static_cast<int>((seed >> 20) % 5), QColor(0xd8, 0xdc, 0xe4));
        }
    return image;
}

struct Fixture {
    std::filesystem::path home;
    ui::App app;
    ui::Window* window = nullptr;
    ui::Entity<HistoryPage> page;

    class Host : public ui::View {
    public:
        ui::Element render(ui::Window&, ui::App&) override {
            return ui::div().flex_col().size_full().child(ui::view(page));
        }
        ui::Entity<HistoryPage> page;
    };
    ui::Entity<Host> host;

    // Two 8K captures (ids 1 and 2) with their thumbnails; the page shows the newest.
    Fixture() {
        home = std::filesystem::temp_directory_path() / ("bench-viewer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home / "thumbnails");
        setenv("MORVANE_HOME", home.c_str(), 1);
        // Saved as the program saves captures.
        QImage picture = screenshot_like(W, H).convertToFormat(QImage::Format_RGBA8888);
        auto png = platform::encode_png_rgba(
            {picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes())}, W, H);
        library::History history;
        for (std::uint64_t id : {1, 2}) {
            auto file = home / ("shot" + std::to_string(id) + ".png");
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
            picture.scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(QString::fromStdString(library::thumbnail_path(id).string()), "JPG", 82);
            library::Entry e;
            e.id = id;
            e.path = file;
            e.app = "bench";
            e.width = W;
            e.height = H;
            history.entries.push_back(e);
            history.thumbnails.insert(id);
        }
        app.set_global(std::move(history));
        ui::WindowOptions options;
        options.headless = true;
        options.show = false;
        options.logical_size = {1180, 780};
        host = app.new_entity<Host>();
        window = app.open_window(options, host);
        page = HistoryPage::create(std::nullopt, {}, *window, app);
        app.update(host, [&](Host& h, ui::App&) { h.page = page; });
        window->paint_to_image();
    }
    ~Fixture() {
        if (window) window->close();
        std::filesystem::remove_all(home);
    }

    // Runs the loop until the condition holds, painting each frame the page
    // asks for, and gives the longest paint.
    // The longest frame, by the wall clock and by the UI thread's own CPU
    // time (the machine is shared: a frame may wait for a core).
    struct Longest {
        double wall = 0, cpu = 0;
        void add(const Longest& o) {
            wall = std::max(wall, o.wall);
            cpu = std::max(cpu, o.cpu);
        }
    };
    static double thread_cpu_ms() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    template <typename Done>
    Longest pump_until(Done done) {
        Longest longest;
        for (;;) {
            auto start = std::chrono::steady_clock::now();
            double cpu = thread_cpu_ms();
            window->paint_to_image();
            longest.add({Ms(std::chrono::steady_clock::now() - start).count(), thread_cpu_ms() - cpu});
            if (done()) return longest;
            // Sleeps until a task or an answer arrives, as the real loop does.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Whether the cache holds the decoded picture of this file (drawn without a decode size).
    static bool loaded(const std::shared_ptr<main_window::LruImages>& cache,
                       const std::filesystem::path& file) {
        auto slot = cache->items.find(ui::PictureRequest{file.string(), std::nullopt}.key());
        if (slot == cache->items.end()) return false;
        auto* done = std::get_if<Result<ui::Picture>>(&slot->second);
        return done && *done;
    }
    std::filesystem::path picture_of(std::uint64_t id) const {
        return home / ("shot" + std::to_string(id) + ".png");
    }
};

Fixture& fixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static Fixture* f = new Fixture();
    return *f;
}

// Focus moves from capture 2 to capture 1: the thumbnail stand-in, then the
// full picture, each timed from the focus change to the frame that shows it.
void BM_OpenEightKCapture(benchmark::State& state) {
    Fixture& f = fixture();
    double thumb = 0, full = 0;
    Fixture::Longest longest;
    std::uint64_t to = 1;
    for (auto _ : state) {
        // Forget what was decoded, so each opening starts cold.
        f.app.update(f.page, [](HistoryPage& p, ui::App&) {
            p.pictures = std::make_shared<main_window::LruImages>(main_window::PICTURE_CACHE_START);
            p.thumbnails = std::make_shared<main_window::LruImages>(main_window::THUMBNAIL_CACHE_START);
        });
        f.window->paint_to_image();
        auto start = std::chrono::steady_clock::now();
        f.app.update(f.page, [&](HistoryPage& p, ui::App& app) { p.focus_capture(to, app); });
        auto l1 = f.pump_until(
            [&] { return f.loaded(f.app.read(f.page).thumbnails, library::thumbnail_path(to)); });
        f.window->paint_to_image();
        thumb += Ms(std::chrono::steady_clock::now() - start).count();
        auto l2 = f.pump_until([&] { return f.loaded(f.app.read(f.page).pictures, f.picture_of(to)); });
        f.window->paint_to_image();
        full += Ms(std::chrono::steady_clock::now() - start).count();
        longest.add(l1);
        longest.add(l2);
        to = to == 1 ? 2 : 1;
    }
    state.counters["thumbnail_ms"] = benchmark::Counter(thumb / state.iterations());
    state.counters["full_ms"] = benchmark::Counter(full / state.iterations());
    state.counters["longest_frame_ms"] = benchmark::Counter(longest.wall);
    state.counters["longest_frame_cpu_ms"] = benchmark::Counter(longest.cpu);
}
BENCHMARK(BM_OpenEightKCapture)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// The decode alone, on one core: what the picture lane spends on an 8K PNG.
void BM_DecodeEightKPng(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto picture = ui::decode_picture_file(f.picture_of(1));
        if (!picture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_DecodeEightKPng)->Unit(benchmark::kMillisecond)->Iterations(4);

// The full picture loaded and shown; then the frame of each step.
void load_full(Fixture& f) {
    auto shown = *f.app.read(f.page).shown;
    f.pump_until([&] { return f.loaded(f.app.read(f.page).pictures, f.picture_of(shown)); });
}

// One wheel notch in or out about a point, render + layout + paint of the page.
void BM_ZoomFrame(benchmark::State& state) {
    Fixture& f = fixture();
    load_full(f);
    const ui::Rect area = *f.app.read(f.page).viewer_bounds;
    const ui::Point at{area.x + area.width / 3, area.y + area.height / 2};
    f.app.update(f.page, [&](HistoryPage& p, ui::App& app) { p.toggle_fit(at, *f.window, app); });
    bool in = true;
    int steps = 0;
    for (auto _ : state) {
        f.app.update(f.page, [&](HistoryPage& p, ui::App& app) {
            p.zoom_by_wheel(in ? 1.2f : 1 / 1.2f, at, *f.window, app);
        });
        f.window->paint_to_image();
        if (++steps % 6 == 0) in = !in;
    }
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond);

// One move of a pan drag at 100 %, back and forth across the picture.
void BM_PanFrame(benchmark::State& state) {
    Fixture& f = fixture();
    load_full(f);
    const ui::Rect area = *f.app.read(f.page).viewer_bounds;
    ui::Point p0{area.x + area.width / 2, area.y + area.height / 2};
    f.app.update(f.page, [&](HistoryPage& p, ui::App& app) {
        if (!p.zoom) p.toggle_fit(p0, *f.window, app);
        p.start_pan(p0);
    });
    float dx = 0, step = 7;
    for (auto _ : state) {
        dx += step;
        if (dx > 3000 || dx < -3000) step = -step;
        f.app.update(f.page, [&](HistoryPage& p, ui::App& app) {
            p.pan_drag({p0.x + dx, p0.y + dx / 3}, app);
        });
        f.window->paint_to_image();
    }
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond);

// The fitted 8K picture, for comparison.
void BM_FitFrame(benchmark::State& state) {
    Fixture& f = fixture();
    load_full(f);
    f.app.update(f.page, [](HistoryPage& p, ui::App& app) {
        p.zoom.reset();
        app.notify(p);
    });
    for (auto _ : state) {
        f.app.notify(f.page);
        f.window->paint_to_image();
    }
}
BENCHMARK(BM_FitFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// History hot paths: making a thumbnail of a 4K capture, loading a long
// history (its parts, and the loader as a whole with the memory it leaves
// per capture), appending one line.
#include "library/history.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../tests/support/offscreen_gui.h"
#include "base/channel.h"
#include "library/history_file.h"
#include "library/history_load.h"
#include "library/thumbnail.h"

namespace {

std::filesystem::path bench_home() {
    static std::filesystem::path home = [] {
        char pattern[] = "/tmp/morvane-bench-history-XXXXXX";
        std::filesystem::path path = mkdtemp(pattern);
        setenv("MORVANE_HOME", path.c_str(), 1);
        return path;
    }();
    return home;
}

// A screenshot-like 3840 x 2160 picture: flat panels, lines of text, a photo-like gradient.
QImage screenshot_like() {
    test_support::ensure_offscreen_gui("bench_history");
    QImage image(3840, 2160, QImage::Format_RGBA8888);
    image.fill(QColor(245, 245, 247));
    QPainter p(&image);
    p.fillRect(0, 0, 3840, 80, QColor(40, 44, 52));
    p.fillRect(0, 80, 600, 2080, QColor(230, 232, 236));
    p.setPen(Qt::black);
    for (int y = 140; y < 2100; y += 28)
        p.drawText(640, y,
                   QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 — history line"));
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1400; ++x)
            image.setPixel(2300 + x, 600 + y, qRgb((x * 7 + y) & 255, (y * 3 + x / 5) & 255, (x ^ y) & 255));
    return image;
}

void BM_Thumbnail4K(benchmark::State& state) {
    bench_home();
    QImage picture = screenshot_like();
    library::RgbaView view{
        {picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes())}, 3840, 2160};
    std::uint64_t id = 1;
    for (auto _ : state) {
        auto [w, h] = library::thumbnail_size(view.width, view.height);
        auto thumb = library::scale_thumbnail(view, w, h);
        auto saved = library::save_thumbnail(id++, thumb.view());
        if (!saved) state.SkipWithError(saved.error().to_string().c_str());
    }
}
BENCHMARK(BM_Thumbnail4K)->Unit(benchmark::kMillisecond);

// `count` captures of a long-used history, one line each.
void write_history(const std::filesystem::path& path, int count) {
    std::ofstream out(path, std::ios::trunc);
    std::uint64_t id = 1765000000000;
    for (int i = 0; i < count; ++i) {
        library::Entry e;
        e.id = id + static_cast<std::uint64_t>(i) * 60000;
        e.path =
            "/home/user/Pictures/Morvane/2026-12/2026-12-14_10-05-09_firefox-" + std::to_string(i) + ".png";
        e.app = "firefox";
        e.title = "Morvane — a tray screenshot tool · Pull request #" + std::to_string(i);
        e.width = 1920;
        e.height = 1080;
        if (i % 10 == 0) e.url = "https://i.imgur.com/abcdefg.png";
        out << *library::entry_line_json(e) << '\n';
    }
}

std::filesystem::path long_history() {
    auto path = bench_home() / "long-history.jsonl";
    if (!std::filesystem::exists(path)) write_history(path, 100000);
    return path;
}

// The "history" thread's part: read the file, fold its lines, derive search
// texts and minutes of the day.
void BM_LoadHistory100k(benchmark::State& state) {
    auto path = long_history();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto read = library::read_history_text(text.str());
        library::UtcOffsetCache cache;
        for (auto& e : read.entries) e.refresh_derived(cache);
        benchmark::DoNotOptimize(read.entries.data());
        if (read.entries.size() != 100000) state.SkipWithError("lost entries");
    }
}
BENCHMARK(BM_LoadHistory100k)->Unit(benchmark::kMillisecond);

// The UI thread's part: applying the Loaded message to the store.
void BM_ApplyLoaded100k(benchmark::State& state) {
    std::ifstream in(long_history(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto read = library::read_history_text(text.str());
    library::UtcOffsetCache cache;
    for (auto& e : read.entries) e.refresh_derived(cache);
    for (auto _ : state) {
        state.PauseTiming();
        library::History history;
        library::HistoryMsg msg{library::HistoryMsg::Loaded{read.entries, {}}};
        state.ResumeTiming();
        auto effects = library::apply_history_message(history, std::move(msg));
        benchmark::DoNotOptimize(effects.to_read.data());
        state.PauseTiming();
        history = {};
        effects = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyLoaded100k)->Unit(benchmark::kMillisecond);

// The resident set of this process, in bytes.
double resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) * 1024;
    return 0;
}

// A home whose "history.jsonl" holds `count` captures (no thumbnails: the
// loader's backfill list holds every one of them).
std::filesystem::path home_with_history(int count) {
    auto file = bench_home() / "history.jsonl";
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) == 0 || ec) write_history(file, count);
    return bench_home();
}

// The "history" thread's whole load as the program runs it (read, fold,
// derive, send Loaded; the thumbnail backfill is stopped before its first
// picture), then the UI thread's applying of Loaded. Reports what the
// process holds per capture once the store has them.
void BM_LoadHistoryMillion(benchmark::State& state) {
    constexpr int COUNT = 1000000;
    home_with_history(COUNT);
    static base::Channel<library::HistoryMsg>* channel = library::open_history_channel();
    std::atomic<bool> stop{true};
    double per_entry = 0, entries = 0;
    for (auto _ : state) {
        double before = resident_bytes();
        library::load_history(bench_home() / "Screenshots", &stop);
        library::History history;
        while (auto msg = channel->try_recv()) library::apply_history_message(history, std::move(*msg));
        entries = static_cast<double>(history.entries.size());
        per_entry = (resident_bytes() - before) / std::max(1.0, entries);
        state.PauseTiming();
        history = {};
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["resident_bytes_per_entry"] = per_entry;
    state.counters["sizeof_entry"] = sizeof(library::Entry);
}
BENCHMARK(BM_LoadHistoryMillion)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppendLine(benchmark::State& state) {
    bench_home();
    library::Entry e;
    e.path = "/home/user/Pictures/Morvane/2026-12/2026-12-14_10-05-09_firefox.png";
    e.app = "firefox";
    e.title = "A window title";
    e.width = 1920;
    e.height = 1080;
    for (auto _ : state) {
        ++e.id;
        library::write_history_entry(e);
    }
}
BENCHMARK(BM_AppendLine)->Unit(benchmark::kMicrosecond);

}  // namespace

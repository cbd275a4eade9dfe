// PNG encoding of a 3840 x 2160 screenshot-like picture: the delivery's encoder
// against libpng with its default settings. Target: under 150 ms, and a file at
// most 1.5 times the size libpng's default level gives (the "size_ratio" counter).
#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/resource.h>

#include <cstdio>

#include "deliver_picture.h"
#include "platform/png.h"

namespace {

constexpr std::uint32_t WIDTH = 3840, HEIGHT = 2160;

const std::vector<std::uint8_t>& picture() {
    static const auto pixels = bench_picture::screenshot_like(WIDTH, HEIGHT);
    return pixels;
}

// The reference: libpng on its own, every setting at its default (level 6,
// adaptive filters), one row after the other on one core.
std::vector<std::uint8_t> encode_with_libpng_defaults(const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < HEIGHT; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels.data() + std::size_t(y) * WIDTH * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::size_t default_level_size() {
    static const std::size_t size = encode_with_libpng_defaults(picture()).size();
    return size;
}

// Processor time of every thread of this process, in milliseconds: the strips
// are encoded on helper threads the benchmark's own CPU column does not see.
double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void encode_at(benchmark::State& state, int level) {
    const auto& pixels = picture();
    default_level_size();  // the reference's own encode stays out of the processor time below
    std::size_t size = 0;
    double cpu_before = process_cpu_ms();
    for (auto _ : state) {
        auto bytes = platform::encode_png_rgba(pixels, WIDTH, HEIGHT, level);
        if (!bytes) {
            state.SkipWithError(bytes.error().to_string().c_str());
            return;
        }
        size = bytes->size();
        benchmark::DoNotOptimize(bytes->data());
    }
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_before) / double(state.iterations());
    state.counters["bytes"] = double(size);
    state.counters["raw_ratio"] = double(size) / double(pixels.size());
    state.counters["size_ratio"] = double(size) / double(default_level_size());
}

void BM_EncodePngFast(benchmark::State& state) { encode_at(state, platform::PNG_FAST_LEVEL); }
void BM_EncodePngDefaultLevel(benchmark::State& state) { encode_at(state, platform::PNG_DEFAULT_LEVEL); }

void BM_LibpngDefaults(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) size = encode_with_libpng_defaults(picture()).size();
    state.counters["bytes"] = double(size);
}

BENCHMARK(BM_EncodePngFast)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodePngDefaultLevel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibpngDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

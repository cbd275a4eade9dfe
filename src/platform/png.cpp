#include "platform/png.h"

#include <fmt/format.h>
#include <immintrin.h>
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/big_buffer.h"

namespace platform {

namespace {

// A 4K capture is 33 MB of pixels; row filtering and deflate on one core take
// about a tenth of a second. The rows are cut into strips that are filtered
// and deflated on several cores at once, each strip ending on a byte boundary
// (a sync flush), and the strips are joined into one zlib stream: the result
// is an ordinary PNG whose compressed data merely forgets its 32 KB history at
// each strip boundary. Deflate is ISA-L's, twice as fast as zlib's fastest
// level on screenshots and a little smaller; zlib combines the checksums.
// libpng writes the signature, the header and the chunks.
constexpr std::size_t MIN_STRIP_BYTES = 2 << 20;
constexpr unsigned MAX_STRIPS = 8;
constexpr int NO_ROOM = -1;  // the output buffer was too small, which it never should be

struct Strip {
    std::uint32_t first_row = 0;
    std::uint32_t rows = 0;
    base::BigBytes compressed;
    std::size_t compressed_size = 0;
    std::uint32_t adler = 1;
    int deflate_status = COMP_OK;  // or NO_ROOM
    bool out_of_memory = false;
};

// The sum of the bytes' magnitudes read as signed: |v| is the smaller of v and
// 256 - v, and psadbw adds 16 of them at a time.
std::uint64_t magnitude_sum(const std::uint8_t* bytes, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
        total = _mm_add_epi64(total, _mm_sad_epu8(magnitude, zero));
    }
    std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
    for (; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

// Each filter in a loop of its own, so the compiler can vectorise it; the
// first pixel has no left neighbour and is done apart. A second copy for AVX2,
// picked at load time, takes a quarter off a 4K encode.
[[gnu::optimize("O3"), gnu::target_clones("avx2", "default")]] std::uint64_t filter_candidates(
    const std::uint8_t* row, const std::uint8_t* prior, std::size_t stride, std::uint8_t* sub,
    std::uint8_t* up, std::uint8_t* avg, std::uint8_t* pae, std::uint64_t sums[5]) {
    constexpr std::size_t bpp = 4;
    for (std::size_t i = 0; i < bpp; ++i) {
        sub[i] = row[i];
        up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        avg[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        pae[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    }
    for (std::size_t i = bpp; i < stride; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    for (std::size_t i = bpp; i < stride; ++i) up[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
    for (std::size_t i = bpp; i < stride; ++i)
        avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
    for (std::size_t i = bpp; i < stride; ++i) {
        int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        int pa = b - c < 0 ? c - b : b - c;                          // |p - a|
        int pb = a - c < 0 ? c - a : a - c;                          // |p - b|
        int pc = a + b - 2 * c < 0 ? 2 * c - a - b : a + b - 2 * c;  // |p - c|
        int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        pae[i] = static_cast<std::uint8_t>(row[i] - predictor);
    }
    const std::uint8_t* filtered[5] = {row, sub, up, avg, pae};
    for (int k = 0; k < 5; ++k) sums[k] = magnitude_sum(filtered[k], stride);
    return 0;
}

// The filter choice libpng makes for adaptive filtering: the filtered row whose
// bytes, read as signed, have the smallest sum of magnitudes.
void filter_row(const std::uint8_t* row, const std::uint8_t* prior, std::size_t stride, std::uint8_t* out,
                std::uint8_t* scratch) {
    std::uint8_t* candidates[5] = {nullptr, scratch, scratch + stride, scratch + 2 * stride,
                                   scratch + 3 * stride};
    std::uint64_t sums[5] = {};
    filter_candidates(row, prior, stride, candidates[1], candidates[2], candidates[3], candidates[4], sums);
    int best = static_cast<int>(std::min_element(sums, sums + 5) - sums);
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, best == 0 ? row : candidates[best], stride);
}

// Rows are filtered a few at a time and handed to the checksum and to deflate
// while they are still in the cache: a strip-sized buffer of filtered rows
// would go out to memory and be read back twice.
constexpr std::size_t FILTER_CHUNK_BYTES = 128 << 10;

// The deflate library picks AVX code at run time and may return with the
// upper halves of the vector registers in use; the row filters that follow
// are plain SSE and would then pay a state transition on every instruction
// (measured: the filters three times slower).
[[gnu::target("avx")]] void clear_upper_vector_halves() { _mm256_zeroupper(); }

void after_deflate() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) clear_upper_vector_halves();
}

void encode_strip(Strip& strip, const std::uint8_t* rgba, std::uint32_t width, int level, bool last) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t row_bytes = stride + 1;
    try {
        const std::size_t chunk_rows = std::clamp<std::size_t>(FILTER_CHUNK_BYTES / row_bytes, 1, strip.rows);
        std::vector<std::uint8_t> filtered(chunk_rows * row_bytes);
        std::vector<std::uint8_t> scratch(4 * stride);
        std::vector<std::uint8_t> zero_row(stride);  // the row above the first one

        isal_zstream z;
        isal_deflate_init(&z);
        // zlib's levels onto ISA-L's three.
        const std::uint32_t isal_level = level <= 1 ? 1 : level <= 5 ? 2 : 3;
        std::vector<std::uint8_t> level_buffer(isal_level == 1   ? ISAL_DEF_LVL1_DEFAULT
                                               : isal_level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                                                 : ISAL_DEF_LVL3_DEFAULT);
        z.level = isal_level;
        z.level_buf = level_buffer.data();
        z.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
        z.gzip_flag = IGZIP_DEFLATE;
        // Stored blocks at worst, with room to spare: pages never written cost nothing.
        const std::size_t room = strip.rows * row_bytes + strip.rows * row_bytes / 8 + 4096;
        strip.compressed = base::big_bytes(room);
        z.next_out = strip.compressed.get();
        z.avail_out = static_cast<std::uint32_t>(room);
        std::uint32_t adler = 1;
        int status = COMP_OK;
        for (std::uint32_t r = 0; r < strip.rows && status == COMP_OK;) {
            const std::uint32_t rows =
                static_cast<std::uint32_t>(std::min<std::size_t>(chunk_rows, strip.rows - r));
            for (std::uint32_t i = 0; i < rows; ++i) {
                std::size_t y = strip.first_row + r + i;
                const std::uint8_t* row = rgba + y * stride;
                const std::uint8_t* prior = y == 0 ? zero_row.data() : row - stride;
                filter_row(row, prior, stride, filtered.data() + i * row_bytes, scratch.data());
            }
            r += rows;
            const std::size_t size = rows * row_bytes;
            adler = isal_adler32(adler, filtered.data(), size);
            z.next_in = filtered.data();
            z.avail_in = static_cast<std::uint32_t>(size);
            const bool end = r == strip.rows;
            z.flush = end && !last ? SYNC_FLUSH : NO_FLUSH;
            z.end_of_stream = end && last ? 1 : 0;
            status = isal_deflate(&z);
            after_deflate();
            if (status == COMP_OK && z.avail_in != 0) status = NO_ROOM;
        }
        strip.adler = adler;
        bool done = status == COMP_OK && z.avail_in == 0 && z.avail_out > 0 &&
                    (!last || z.internal_state.state == ZSTATE_END);
        strip.compressed_size = z.total_out;
        strip.deflate_status = done ? COMP_OK : status == COMP_OK ? NO_ROOM : status;
    } catch (...) {
        strip.out_of_memory = true;
    }
}

struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};  // libpng's error text, kept across the longjmp
};

void write_bytes(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    try {
        state->out->insert(state->out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::strncpy(state->message, message ? message : "unknown error", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so this frame holds nothing that needs a
// destructor: the output vector and the error text live in the caller's state.
bool write_file(WriteState& state, std::uint32_t width, std::uint32_t height, const std::uint8_t* zlib_head,
                const Strip* strips, std::size_t strip_count, const std::uint8_t* zlib_tail) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png) {
        std::strcpy(state.message, "could not start the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::strcpy(state.message, "could not start the PNG encoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &state, write_bytes, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    static const png_byte idat[5] = "IDAT";
    static const png_byte iend[5] = "IEND";
    png_write_chunk(png, idat, zlib_head, 2);
    for (std::size_t i = 0; i < strip_count; ++i)
        png_write_chunk(png, idat, strips[i].compressed.get(), strips[i].compressed_size);
    png_write_chunk(png, idat, zlib_tail, 4);
    png_write_chunk(png, iend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, int level) {
    auto failed = [](std::string text) {
        return Result<std::vector<std::uint8_t>>(base::fail(std::move(text)));
    };
    if (width == 0 || height == 0) return failed("the picture is empty");
    if (width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        return failed("the picture is too large for PNG");
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return failed("the pixel data does not match the picture size");
    level = std::clamp(level, 0, 9);

    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4 + 1;
    unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), MAX_STRIPS));
    std::size_t by_size = std::max<std::size_t>(1, row_bytes * height / MIN_STRIP_BYTES);
    std::size_t strip_count = std::min<std::size_t>({cores, by_size, height});
    std::vector<Strip> strips(strip_count);
    std::uint32_t base_rows = height / strip_count, extra = height % strip_count, row = 0;
    for (std::size_t i = 0; i < strip_count; ++i) {
        strips[i].first_row = row;
        strips[i].rows = base_rows + (i < extra ? 1 : 0);
        row += strips[i].rows;
    }

    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < strip_count; ++i) {
        try {
            helpers.emplace_back(encode_strip, std::ref(strips[i]), rgba.data(), width, level,
                                 i + 1 == strip_count);
        } catch (...) {
            // No thread to spare: this thread does the strip itself.
            encode_strip(strips[i], rgba.data(), width, level, i + 1 == strip_count);
        }
    }
    encode_strip(strips[0], rgba.data(), width, level, strip_count == 1);
    for (auto& t : helpers) t.join();

    std::uint32_t adler = strips[0].adler;
    for (const Strip& s : strips) {
        if (s.out_of_memory) return failed("out of memory");
        if (s.deflate_status != COMP_OK)
            return failed(s.deflate_status == NO_ROOM
                              ? "compression failed: no room for the output"
                              : fmt::format("compression failed (error {})", s.deflate_status));
    }
    for (std::size_t i = 1; i < strip_count; ++i)
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].rows * row_bytes)));

    // zlib header: deflate with a 32 KB window; the level hint as zlib writes it.
    int level_hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    std::uint16_t header = static_cast<std::uint16_t>((0x78 << 8) | (level_hint << 6));
    header = static_cast<std::uint16_t>(header + (31 - header % 31));
    const std::uint8_t head[2] = {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
    const std::uint8_t tail[4] = {static_cast<std::uint8_t>(adler >> 24),
                                  static_cast<std::uint8_t>(adler >> 16),
                                  static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};

    std::vector<std::uint8_t> out;
    WriteState state;
    state.out = &out;
    try {
        std::size_t total = 64;
        for (const Strip& s : strips) total += s.compressed_size + 12;
        base::reserve_big(out, total);
    } catch (...) {
        return failed("out of memory");
    }
    if (!write_file(state, width, height, head, strips.data(), strips.size(), tail))
        return failed(state.message);
    return out;
}

}  // namespace platform

#include "framework/png_decode.h"

#include <emmintrin.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/big_buffer.h"
#include "base/fork_join.h"
#include "framework/picture_internal.h"

namespace ui {

namespace {

constexpr std::uint8_t SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::uint8_t RGB = 2, RGBA = 6;

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool is_type(const std::uint8_t* type, std::string_view name) { return std::memcmp(type, name.data(), 4) == 0; }

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Result<std::optional<QImage>> damaged(std::string text) {
    return Result<std::optional<QImage>>(base::fail(std::move(text)));
}

// --- Row filters -----------------------------------------------------------

std::uint8_t paeth(int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Any pixel size; RGB files take this road.
[[gnu::optimize("O3")]] void unfilter_any(std::uint8_t type, const std::uint8_t* in, const std::uint8_t* prior,
                                          std::uint8_t* out, std::size_t n, std::size_t bpp) {
    switch (type) {
    case 0:
        std::memcpy(out, in, n);
        return;
    case 1:
        for (std::size_t i = 0; i < bpp; ++i) out[i] = in[i];
        for (std::size_t i = bpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
        return;
    case 2:
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
        return;
    case 3:
        for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(in[i] + ((out[i - bpp] + prior[i]) >> 1));
        return;
    default:
        for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prior[i]);
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], prior[i], prior[i - bpp]));
        return;
    }
}

__m128i load_pixel(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

void store_pixel(std::uint8_t* p, __m128i v) {
    std::int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// Four-byte pixels, the four channels of a pixel at once. Sub, Average and
// Paeth each need the pixel just decoded to the left, so a row runs pixel by
// pixel; None and Up run at the width of the vector.
void unfilter_rgba(std::uint8_t type, const std::uint8_t* in, const std::uint8_t* prior, std::uint8_t* out,
                   std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    switch (type) {
    case 0:
    case 2:
        unfilter_any(type, in, prior, out, n, 4);
        return;
    case 1: {
        __m128i a = zero;
        for (std::size_t i = 0; i < n; i += 4) {
            a = _mm_add_epi8(a, load_pixel(in + i));
            store_pixel(out + i, a);
        }
        return;
    }
    case 3: {
        const __m128i ones = _mm_set1_epi8(1);
        __m128i a = zero;
        for (std::size_t i = 0; i < n; i += 4) {
            __m128i b = load_pixel(prior + i);
            // avg_epu8 rounds up; the filter's average rounds down.
            __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
            a = _mm_add_epi8(load_pixel(in + i), mean);
            store_pixel(out + i, a);
        }
        return;
    }
    default: {
        // In 16-bit lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|; the
        // predictor is a when pa is the least, else b when pb <= pc, else c.
        __m128i a = zero, c = zero;
        auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
        auto pick = [](__m128i mask, __m128i when_clear, __m128i when_set) {
            return _mm_or_si128(_mm_andnot_si128(mask, when_clear), _mm_and_si128(mask, when_set));
        };
        for (std::size_t i = 0; i < n; i += 4) {
            __m128i b = _mm_unpacklo_epi8(load_pixel(prior + i), zero);
            __m128i b_c = _mm_sub_epi16(b, c), a_c = _mm_sub_epi16(a, c);
            __m128i pa = abs16(b_c), pb = abs16(a_c), pc = abs16(_mm_add_epi16(b_c, a_c));
            __m128i nearer = pick(_mm_cmpgt_epi16(pb, pc), b, c);
            __m128i predictor = pick(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), a, nearer);
            __m128i x = _mm_add_epi8(load_pixel(in + i), _mm_packus_epi16(predictor, zero));
            store_pixel(out + i, x);
            a = _mm_unpacklo_epi8(x, zero);
            c = b;
        }
        return;
    }
    }
}

// --- Pixel layouts -----------------------------------------------------------

// c × a / 255, rounded the way Qt premultiplies, so a picture decoded here has
// the very pixels of one Qt decoded and converted.
[[gnu::always_inline]] inline std::uint32_t times_alpha(std::uint32_t c, std::uint32_t a) {
    std::uint32_t t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// R, G, B, A → premultiplied B, G, R, A (ARGB32 in memory), four pixels at
// a time in 16-bit lanes. The alpha lane is multiplied by 255, which the
// rounding above gives back unchanged.
void rgba_to_premultiplied(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alpha_255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i half = _mm_set1_epi16(0x80);
    auto two = [&](__m128i rgba) {  // two pixels, widened
        __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        __m128i t = _mm_mullo_epi16(bgra, _mm_or_si128(_mm_and_si128(alpha, colour_lanes), alpha_255));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
    };
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        __m128i done = _mm_packus_epi16(two(_mm_unpacklo_epi8(v, zero)), two(_mm_unpackhi_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), done);
    }
    for (; i < pixels; ++i) {
        std::uint32_t r = in[4 * i], g = in[4 * i + 1], b = in[4 * i + 2], a = in[4 * i + 3];
        out[4 * i] = static_cast<std::uint8_t>(times_alpha(b, a));
        out[4 * i + 1] = static_cast<std::uint8_t>(times_alpha(g, a));
        out[4 * i + 2] = static_cast<std::uint8_t>(times_alpha(r, a));
        out[4 * i + 3] = static_cast<std::uint8_t>(a);
    }
}

[[gnu::optimize("O3")]] void rgb_to_bgra(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        out[4 * i] = in[3 * i + 2];
        out[4 * i + 1] = in[3 * i + 1];
        out[4 * i + 2] = in[3 * i];
        out[4 * i + 3] = 0xFF;
    }
}

[[gnu::optimize("O3")]] void rgb_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        out[4 * i] = in[3 * i];
        out[4 * i + 1] = in[3 * i + 1];
        out[4 * i + 2] = in[3 * i + 2];
        out[4 * i + 3] = 0xFF;
    }
}

struct Ihdr {
    std::uint32_t width = 0, height = 0;
    std::uint8_t colour = 0;
    std::size_t channels() const { return colour == RGBA ? 4 : 3; }
};

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

// --- Inflating ---------------------------------------------------------------

bool zlib_header_fits(std::span<const std::uint8_t> h) {
    return h.size() == 2 && (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && !(h[1] & 0x20) &&
           ((h[0] << 8) | h[1]) % 31 == 0;
}

// The program's own files (platform/png.cpp) hold the zlib header alone in
// the first image data chunk, then one chunk for each strip of rows, each
// strip a deflate stream that refers to nothing before it and ends on a byte
// boundary (with an empty stored block, 00 00 FF FF, but for the last), then
// the Adler-32 alone in the last chunk. Their strips inflate on several
// cores at once.
struct Strip {
    std::span<std::uint8_t> in;
    std::uint8_t* out = nullptr;
    std::size_t out_size = 0;
    bool last = false;
    bool done = false;
    std::uint32_t adler = 1;
};

constexpr std::uint8_t SYNC_FLUSH_END[4] = {0x00, 0x00, 0xFF, 0xFF};
// A final, empty block with fixed codes: the bits 1 and 01, then the
// seven-bit end-of-block code. It turns a strip into a whole deflate stream.
constexpr std::uint8_t FINAL_EMPTY_BLOCK[2] = {0x03, 0x00};

std::vector<Strip> strips_of(std::span<const std::span<std::uint8_t>> data, std::size_t height,
                             std::size_t filtered_row, std::uint8_t* filtered) {
    if (data.size() < 4 || !zlib_header_fits(data.front()) || data.back().size() != 4) return {};
    // The encoder's share-out: the first `height % count` strips a row more.
    const std::size_t count = data.size() - 2, rows = height / count, extra = height % count;
    if (rows == 0) return {};
    std::vector<Strip> strips;
    std::size_t row = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Strip s;
        s.in = data[i + 1];
        s.last = i + 1 == count;
        if (!s.last && (s.in.size() < 4 || std::memcmp(s.in.data() + s.in.size() - 4, SYNC_FLUSH_END, 4) != 0))
            return {};
        const std::size_t strip_rows = rows + (i < extra ? 1 : 0);
        s.out = filtered + row * filtered_row;
        s.out_size = strip_rows * filtered_row;
        row += strip_rows;
        strips.push_back(s);
    }
    return strips;
}

// Whether every strip inflated to exactly its rows from exactly its bytes,
// with the Adler-32 of the whole. A file that only looks like ours (a strip
// that refers back into the one before, or ends elsewhere) fails here and is
// inflated as one stream instead. Each strip's chunk is followed by its CRC,
// checked already, whose first two bytes carry the final block.
bool inflate_strips(std::vector<Strip>& strips, std::uint32_t adler) {
    picture_pool().run(strips.size(), [&](std::size_t i) {
        Strip& s = strips[i];
        Decompressor inflater;
        if (!inflater.d) return;
        std::size_t in_size = s.in.size();
        if (!s.last) {
            std::memcpy(s.in.data() + in_size, FINAL_EMPTY_BLOCK, 2);
            in_size += 2;
        }
        std::size_t used = 0;
        s.done = libdeflate_deflate_decompress_ex(inflater.d, s.in.data(), in_size, s.out, s.out_size, &used,
                                                  nullptr) == LIBDEFLATE_SUCCESS &&
                 used == in_size;
        if (s.done) s.adler = libdeflate_adler32(1, s.out, s.out_size);
    });
    std::uint32_t whole = 1;
    for (const Strip& s : strips) {
        if (!s.done) return false;
        whole = static_cast<std::uint32_t>(adler32_combine(whole, s.adler, static_cast<z_off_t>(s.out_size)));
    }
    return whole == adler;
}

// Any zlib stream split over any chunks, inflated in one piece.
Result<void> inflate_whole(std::span<const std::span<std::uint8_t>> data, std::uint8_t* out, std::size_t size) {
    base::BigBytes joined;
    std::span<const std::uint8_t> stream = data.front();
    if (data.size() > 1) {
        std::size_t total = 0;
        for (auto part : data) total += part.size();
        try {
            joined = base::big_bytes(total);
        } catch (const std::bad_alloc&) {
            return base::fail("out of memory for a picture");
        }
        std::size_t at = 0;
        for (auto part : data) {
            std::memcpy(joined.get() + at, part.data(), part.size());
            at += part.size();
        }
        stream = {joined.get(), total};
    }
    Decompressor inflater;
    if (!inflater.d) return base::fail("out of memory for a picture");
    switch (libdeflate_zlib_decompress(inflater.d, stream.data(), stream.size(), out, size, nullptr)) {
    case LIBDEFLATE_SUCCESS:
        return {};
    case LIBDEFLATE_SHORT_OUTPUT:
        return base::fail("the PNG image data ends before the last row");
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return base::fail("the PNG image data is longer than the picture");
    default:
        return base::fail("the PNG image data is damaged");
    }
}

}  // namespace

bool png_reads_directly(std::span<const std::uint8_t> head) {
    if (head.size() < PNG_HEAD_BYTES || std::memcmp(head.data(), SIGNATURE, 8) != 0) return false;
    const std::uint8_t* ihdr = head.data() + 8;
    if (be32(ihdr) != 13 || !is_type(ihdr + 4, "IHDR")) return false;
    const std::uint8_t* f = ihdr + 8;
    const std::uint8_t depth = f[8], colour = f[9], compression = f[10], filter = f[11], interlace = f[12];
    return depth == 8 && (colour == RGB || colour == RGBA) && compression == 0 && filter == 0 && interlace == 0;
}

Result<std::optional<QImage>> decode_png(std::span<std::uint8_t> file, QImage::Format pixels,
                                         const std::function<Result<void>(PixelSize)>& check) {
    const std::optional<QImage> elsewhere;
    if (!png_reads_directly(file)) return elsewhere;
    Ihdr ihdr;
    ihdr.width = be32(file.data() + 16);
    ihdr.height = be32(file.data() + 20);
    ihdr.colour = file[25];
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > 0x7FFFFFFF || ihdr.height > 0x7FFFFFFF)
        return damaged("the PNG header is damaged");
    const PixelSize size{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
    if (check) TRY(check(size));
    // Qt refuses what is over its own limit in its own words.
    if (static_cast<std::uint64_t>(ihdr.width) * ihdr.height * 4 > max_picture_bytes) return elsewhere;

    // The chunks, up to the end chunk: the image data gathered, critical
    // chunks checked against their CRC; ancillary chunks (text, gamma, time)
    // change no pixel Qt gives and are passed over, as libpng passes over a
    // damaged one.
    std::vector<std::span<std::uint8_t>> data;
    bool data_ended = false;
    for (std::size_t at = 8;;) {
        if (file.size() - at < 12) return damaged("the PNG file is cut short");
        const std::uint32_t length = be32(file.data() + at);
        const std::uint8_t* type = file.data() + at + 4;
        if (length > 0x7FFFFFFF || !std::all_of(type, type + 4, is_letter))
            return damaged("the PNG file is damaged");
        if (file.size() - at - 12 < length) return damaged("the PNG file is cut short");
        const bool critical = !(type[0] & 0x20);
        if (critical && libdeflate_crc32(0, type, 4 + std::size_t{length}) != be32(type + 4 + length))
            return damaged("the PNG file is damaged (a chunk's CRC does not match)");
        const std::span<std::uint8_t> body = file.subspan(at + 8, length);
        const bool first = at == 8;
        at += 12 + std::size_t{length};
        if (first) continue;  // the header, read above
        if (is_type(type, "IDAT")) {
            if (data_ended) return elsewhere;
            data.push_back(body);
            continue;
        }
        if (!data.empty()) data_ended = true;
        if (is_type(type, "IEND")) break;
        if (is_type(type, "PLTE") && data.empty()) continue;  // a suggested palette: no pixel changes
        // A colour key, a second header, a chunk libpng does not know: Qt's to judge.
        if (critical || is_type(type, "tRNS")) return elsewhere;
    }
    if (data.empty()) return damaged("the PNG file has no image data");

    // The filtered rows are inflated into the end of the picture's own
    // memory and turned into pixels from the top, one row at a time through
    // two rows of scratch: however long a filtered row is against a pixel
    // row (3 or 4 bytes a pixel, and the filter byte), the pixel rows written
    // so far end no further down than the next filtered row begins.
    const std::size_t width = ihdr.width, height = ihdr.height, channels = ihdr.channels();
    const std::size_t row_in = width * channels, filtered_row = row_in + 1, row_out = width * 4;
    const std::size_t filtered_bytes = filtered_row * height;
    const std::size_t total = std::max(filtered_bytes, row_out * height);
    base::BigBytes block;
    std::vector<std::uint8_t> rows;  // this row and the one above it, unfiltered
    try {
        block = base::big_bytes(total);
        rows.assign(2 * row_in, 0);
    } catch (const std::bad_alloc&) {
        return damaged("out of memory for a picture");
    }
    std::uint8_t* const filtered = block.get() + (total - filtered_bytes);
    std::vector<Strip> strips = strips_of(data, height, filtered_row, filtered);
    if (strips.empty() || !inflate_strips(strips, be32(data.back().data())))
        TRY(inflate_whole(data, filtered, filtered_bytes));

    const bool premultiplied = pixels == QImage::Format_ARGB32_Premultiplied;
    std::uint8_t* prior = rows.data();
    std::uint8_t* current = rows.data() + row_in;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = filtered + y * filtered_row;
        if (in[0] > 4) return damaged("the PNG image data is damaged (a row filter is unknown)");
        if (channels == 4)
            unfilter_rgba(in[0], in + 1, prior, current, row_in);
        else
            unfilter_any(in[0], in + 1, prior, current, row_in, channels);
        std::uint8_t* out = block.get() + y * row_out;
        if (channels == 4 && premultiplied)
            rgba_to_premultiplied(current, out, width);
        else if (channels == 4)
            std::memcpy(out, current, row_out);
        else if (premultiplied)
            rgb_to_bgra(current, out, width);
        else
            rgb_to_rgba(current, out, width);
        std::swap(prior, current);
    }

    QImage image = image_over(std::move(block), size.width, size.height, static_cast<qsizetype>(row_out),
                              premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888);
    if (image.isNull()) return damaged("out of memory for a picture");
    return std::optional<QImage>(std::move(image));
}

}  // namespace ui

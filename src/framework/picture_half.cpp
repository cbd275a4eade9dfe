#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "base/fork_join.h"
#include "framework/picture_internal.h"

namespace ui {

namespace {

// Below this a copy comes from the heap: a kept block is a whole number of 2 MB pages.
constexpr qsizetype KEPT_FROM_BYTES = qsizetype{4} << 20;
constexpr int ROWS_PER_PART = 64;

// (a + b + c + d + 2) / 4 of each channel.
std::uint32_t mean_of_four(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                           const std::uint8_t* d) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= static_cast<std::uint32_t>((a[i] + b[i] + c[i] + d[i] + 2) >> 2) << (8 * i);
    return out;
}

void half_row(const std::uint8_t* upper, const std::uint8_t* lower, std::uint8_t* out, int source_width,
              int width) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    // Two source pixels in 16-bit lanes, both rows added: their sum in the low half.
    auto pair_sum = [](__m128i v) { return _mm_add_epi16(v, _mm_srli_si128(v, 8)); };
    int x = 0;
    // Eight source pixels of each row make four.
    for (; 2 * (x + 4) <= source_width; x += 4) {
        const auto* u = reinterpret_cast<const __m128i*>(upper + 8 * x);
        const auto* l = reinterpret_cast<const __m128i*>(lower + 8 * x);
        __m128i u0 = _mm_loadu_si128(u), u1 = _mm_loadu_si128(u + 1);
        __m128i l0 = _mm_loadu_si128(l), l1 = _mm_loadu_si128(l + 1);
        __m128i p01 = pair_sum(_mm_add_epi16(_mm_unpacklo_epi8(u0, zero), _mm_unpacklo_epi8(l0, zero)));
        __m128i p23 = pair_sum(_mm_add_epi16(_mm_unpackhi_epi8(u0, zero), _mm_unpackhi_epi8(l0, zero)));
        __m128i p45 = pair_sum(_mm_add_epi16(_mm_unpacklo_epi8(u1, zero), _mm_unpacklo_epi8(l1, zero)));
        __m128i p67 = pair_sum(_mm_add_epi16(_mm_unpackhi_epi8(u1, zero), _mm_unpackhi_epi8(l1, zero)));
        __m128i first = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(p01, p23), two), 2);
        __m128i second = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(p45, p67), two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(first, second));
    }
    for (; x < width; ++x) {
        const int left = std::min(2 * x, source_width - 1), right = std::min(2 * x + 1, source_width - 1);
        const std::uint32_t mean =
            mean_of_four(upper + 4 * left, upper + 4 * right, lower + 4 * left, lower + 4 * right);
        std::memcpy(out + 4 * x, &mean, 4);
    }
}

}  // namespace

// Pictures get fork-join threads of their own: the shared pool answers the
// History page's keystrokes, which must not wait behind a picture.
base::ForkJoinPool& picture_pool() {
    static auto* pool = new base::ForkJoinPool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u) - 1);
    return *pool;
}

QImage image_over(base::BigBytes block, int width, int height, qsizetype bytes_per_line,
                  QImage::Format format) {
    auto* owner = new base::BigBytes(std::move(block));
    QImage image(
        owner->get(), width, height, bytes_per_line, format,
        [](void* kept) { delete static_cast<base::BigBytes*>(kept); }, owner);
    if (image.isNull()) delete owner;  // a null image never calls its cleanup
    return image;
}

std::optional<QImage> half_size(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        return std::nullopt;
    const int width = std::max(1, image.width() / 2), height = std::max(1, image.height() / 2);
    const qsizetype row = qsizetype{width} * 4;
    QImage half;
    try {
        half = row * height >= KEPT_FROM_BYTES
                   ? image_over(base::big_bytes(static_cast<std::size_t>(row * height)), width, height, row,
                                image.format())
                   : QImage(width, height, image.format());
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    if (half.isNull()) return half;
    // Taken once: every scanLine() of a writable image counts a detach, which
    // the parts must not race on.
    std::uint8_t* const bits = half.bits();
    picture_pool().run_bands(static_cast<std::size_t>(height), ROWS_PER_PART,
                             [&](std::size_t from, std::size_t to) {
                                 for (int y = static_cast<int>(from); y < static_cast<int>(to); ++y)
                                     half_row(image.constScanLine(std::min(2 * y, image.height() - 1)),
                                              image.constScanLine(std::min(2 * y + 1, image.height() - 1)),
                                              bits + row * y, image.width(), width);
                             });
    return half;
}

}  // namespace ui

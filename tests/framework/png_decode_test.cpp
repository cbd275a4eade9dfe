// The PNG reader of our own: the very pixels Qt gives for the files it
// takes, none for the files it leaves to Qt, and a clean refusal of damaged
// or lying files.
#include "framework/png_decode.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "fixture.h"
#include "framework/picture_file.h"
#include "platform/png.h"

using ui::PixelSize;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Pixels with edges, gradients and noise, so every row filter has something
// to predict; `alpha`: 255 everywhere, or every value from clear to opaque.
Bytes test_pixels(int width, int height, int channels, bool partial_alpha, unsigned seed = 7) {
    // Each pixel mixes three kinds of channel. The first is a left-to-right ramp from 0 to 255,
    // stepping about 7 per column at width 37. The second is blocks three wide and two tall that
    // switch between 200 and 30. The third is noise. max(1, width − 1) keeps a one-pixel-wide
    // picture from dividing by zero.
    Bytes out(static_cast<std::size_t>(width) * height * channels);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out.data() + (static_cast<std::size_t>(y) * width + x) * channels;
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>((x / 3 + y / 2) % 2 ? 200 : 30);
            p[2] = static_cast<std::uint8_t>(random());
            // (x · 37 + y · 11) mod 256 walks through every alpha value, so clear, partly clear
            // and opaque pixels all appear.
            if (channels == 4) p[3] = partial_alpha ? static_cast<std::uint8_t>((x * 37 + y * 11) % 256) : 255;
        }
    return out;
}

// The defaults make an 8-bit RGBA file, not interlaced, with the encoder free to pick any filter a
// row. Tests override single fields through designated initialisers.
struct PngOptions {
    int colour = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    int filters = PNG_ALL_FILTERS;
    bool interlaced = false;
    bool transparency_key = false;
    bool gamma_and_text = false;
};

// libpng's write callback, appending each block it emits to the Bytes passed as its io pointer.
void append_bytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng writes `pixels` (`channels` bytes a pixel, or two per sample at depth 16).
Bytes write_png(const Bytes& pixels, int width, int height, const PngOptions& o) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a write error by jumping back here. The test then fails and gets an empty
    // file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test file";
        return {};
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, width, height, o.depth, o.colour,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, o.filters);
    std::array<png_color, 4> palette{{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};
    if (o.colour == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 4);
    // png_color_16 holds index, red, green, blue and grey, so this key names pure white as the
    // transparent colour. Having the chunk at all is what makes the decoder leave the file to Qt.
    png_color_16 key{0, 255, 255, 255, 0};
    if (o.transparency_key) png_set_tRNS(png, info, nullptr, 0, &key);
    png_text text{};
    if (o.gamma_and_text) {
        png_set_gAMA(png, info, 0.45455);
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Software");
        text.text = const_cast<char*>("test");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Rows are cut as equal slices of the buffer, so pixels must hold exactly height rows with no
    // padding.
    const std::size_t row = pixels.size() / height;
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + row * y);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Qt's reading is the reference the tests compare against. The conversion brings it to the format
// the decoder was asked for.
QImage qt_decoded(const Bytes& file, QImage::Format format) {
    QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
    return image.convertToFormat(format);
}

// The outer result is a refusal with its message. The inner optional is empty when the file is of
// a kind the decoder leaves to Qt. decode_png gets a copy of its own, so each call starts from the
// same bytes whatever it does with its buffer.
Result<std::optional<QImage>> decode(const Bytes& file, QImage::Format format,
                                     std::function<Result<void>(PixelSize)> check = {}) {
    Bytes scratch = file;
    return ui::decode_png(scratch, format, check);
}

// Row by row, as the padding of a row is no pixel.
bool same_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    // Four bytes a pixel holds for both formats tested.
    const auto bytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0) return false;
    return true;
}

// One format keeps straight alpha and the other premultiplies it, so each case checks both
// conversions.
constexpr QImage::Format FORMATS[] = {QImage::Format_RGBA8888, QImage::Format_ARGB32_Premultiplied};

TEST(PngDecode, GivesQtsPixelsForRgbAndRgbaWithEveryRowFilter) {
    struct Case {
        const char* name;
        int colour;
        bool partial_alpha;
        int filters;
        int width, height;
    };
    const Case cases[] = {
        {"rgb, adaptive", PNG_COLOR_TYPE_RGB, false, PNG_ALL_FILTERS, 37, 23},
        {"rgba partial alpha, adaptive", PNG_COLOR_TYPE_RGB_ALPHA, true, PNG_ALL_FILTERS, 37, 23},
        {"rgba opaque, adaptive", PNG_COLOR_TYPE_RGB_ALPHA, false, PNG_ALL_FILTERS, 37, 23},
        {"one pixel", PNG_COLOR_TYPE_RGB_ALPHA, true, PNG_ALL_FILTERS, 1, 1},
        {"one column", PNG_COLOR_TYPE_RGB, false, PNG_ALL_FILTERS, 1, 9},
    };
    const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},
                                                   {"up", PNG_FILTER_UP},     {"average", PNG_FILTER_AVG},
                                                   {"paeth", PNG_FILTER_PAETH}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Ten more cases: each single filter for both colour kinds, at 29 x 17 with partial alpha, so
    // every filter's prediction is decoded on its own.
    for (int colour : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (auto [name, filter] : filters) all.push_back({name, colour, true, filter, 29, 17});
    for (const Case& c : all) {
        const int channels = c.colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
        const Bytes file = write_png(test_pixels(c.width, c.height, channels, c.partial_alpha), c.width,
                                     c.height, {.colour = c.colour, .filters = c.filters});
        // The decoder must claim these files itself, so the comparison is between it and Qt rather
        // than Qt and Qt.
        ASSERT_TRUE(ui::png_reads_directly(file)) << c.name;
        for (QImage::Format format : FORMATS) {
            auto image = decode(file, format);
            ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().to_string();
            ASSERT_TRUE(image->has_value()) << c.name;
            EXPECT_EQ((*image)->format(), format) << c.name;
            EXPECT_TRUE(same_pixels(**image, qt_decoded(file, format))) << c.name << ", channels " << channels
                                                                       << ", format " << format;
        }
    }
}

TEST(PngDecode, GivesQtsPixelsForTheProgramsOwnStripedFiles) {
    // Large enough that the encoder cuts the rows into strips on several cores.
    const int width = 1500, height = 800;
    for (bool partial_alpha : {false, true}) {
        const Bytes pixels = test_pixels(width, height, 4, partial_alpha);
        // The program's own encoder, whose striped layout the decoder reads. At 1500 x 800 the
        // rows are cut into several strips.
        auto file = platform::encode_png_rgba(pixels, width, height);
        ASSERT_TRUE(file.has_value());
        for (QImage::Format format : FORMATS) {
            auto image = decode(*file, format);
            ASSERT_TRUE(image.has_value() && image->has_value()) << partial_alpha;
            EXPECT_TRUE(same_pixels(**image, qt_decoded(*file, format))) << partial_alpha << ", " << format;
        }
        // And the RGBA comes back exactly as it went in.
        auto rgba = decode(*file, QImage::Format_RGBA8888);
        ASSERT_TRUE(rgba.has_value() && rgba->has_value());
        // Beyond matching Qt, the RGBA result must equal the encoder's input byte for byte.
        // Checking row by row names the first row that differs.
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(std::memcmp((*rgba)->constScanLine(y), pixels.data() + std::size_t{4} * width * y,
                                  std::size_t{4} * width),
                      0)
                << "row " << y;
    }
}

TEST(PngDecode, PassesOverAncillaryChunksAndLeavesOtherKindsToQt) {
    const Bytes rgb = test_pixels(16, 8, 3, false);
    const Bytes with_text = write_png(rgb, 16, 8, {.colour = PNG_COLOR_TYPE_RGB, .gamma_and_text = true});
    auto read = decode(with_text, QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_TRUE(same_pixels(**read, qt_decoded(with_text, QImage::Format_ARGB32_Premultiplied)));

    // Sixteen-bit RGBA takes eight bytes a pixel (four samples of two bytes), hence 16 · 8 · 8.
    // The grey file takes one byte a pixel, and every palette pixel is index 2.
    Bytes grey(16 * 8, 90), indexed(16 * 8, 2), deep(16 * 8 * 8, 0x44);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"grey", write_png(grey, 16, 8, {.colour = PNG_COLOR_TYPE_GRAY})},
        {"palette", write_png(indexed, 16, 8, {.colour = PNG_COLOR_TYPE_PALETTE})},
        {"16-bit", write_png(deep, 16, 8, {.depth = 16})},
        {"interlaced", write_png(test_pixels(16, 8, 4, true), 16, 8, {.interlaced = true})},
        {"colour key", write_png(rgb, 16, 8, {.colour = PNG_COLOR_TYPE_RGB, .transparency_key = true})},
    };
    e2e::TempDir dir;
    for (const Case& c : cases) {
        auto image = decode(c.file, QImage::Format_RGBA8888);
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().to_string();
        // Neither refused nor decoded: the empty inner optional hands the file back.
        EXPECT_FALSE(image->has_value()) << c.name;
        // The reader then hands it to Qt, which reads it as before.
        const auto path = dir.path() / (std::string(c.name) + ".png");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        // read_picture must fall back to Qt for these files and give the same pixels as Qt reading
        // the bytes directly.
        auto through_reader = ui::read_picture(path, {});
        ASSERT_TRUE(through_reader.has_value()) << c.name << ": " << through_reader.error().to_string();
        EXPECT_TRUE(same_pixels(*through_reader, qt_decoded(c.file, QImage::Format_RGBA8888))) << c.name;
    }
}

// --- Files made by hand --------------------------------------------------------

void put32(Bytes& out, std::uint32_t v) {
    // Big-endian, the order of every length, size and CRC in a PNG file.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& body, bool good_crc = true) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and body but not the length, hence starting at `from`. A bad CRC
    // only has its lowest bit flipped.
    auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from)));
    put32(out, good_crc ? crc : crc ^ 1);
}

// Bit depth 8 and the colour type (6 is RGBA in the PNG standard) come first. Compression, filter
// method and interlace follow, all 0, making 13 bytes in all.
Bytes ihdr_body(std::uint32_t width, std::uint32_t height, std::uint8_t colour = 6) {
    Bytes b;
    put32(b, width);
    put32(b, height);
    for (std::uint8_t v : {std::uint8_t{8}, colour, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        b.push_back(v);
    return b;
}

// A whole zlib stream at level 6, header and Adler-32 included.
Bytes deflated(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// A 4 x 3 RGBA file whose image data holds `rows` rows of `filter`.
struct HandMade {
    std::uint32_t width = 4, height = 3;
    int rows = 3;
    std::uint8_t filter = 1;
    bool good_data_crc = true;
    bool with_end = true;
    int data_chunks = 1;

    Bytes file() const {
        Bytes raw;
        // Each row is a filter byte followed by 4 · width bytes. Filter 1 is Sub in the PNG
        // standard. 5 is none of the five defined, which the refusal test relies on.
        for (int y = 0; y < rows; ++y) {
            raw.push_back(filter);
            for (std::uint32_t x = 0; x < 4 * width; ++x) raw.push_back(static_cast<std::uint8_t>(x * 9 + y));
        }
        const Bytes data = deflated(raw);
        Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
        put_chunk(out, "IHDR", ihdr_body(width, height));
        // Ceiling division: a 50-byte stream in 5 chunks gives parts of 10, and a 51-byte stream
        // gives parts of 11 with a shorter last part.
        const std::size_t part = (data.size() + data_chunks - 1) / data_chunks;
        for (std::size_t at = 0; at < data.size(); at += part)
            put_chunk(out, "IDAT", Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + part)),
                      good_data_crc);
        if (with_end) put_chunk(out, "IEND", {});
        return out;
    }
};

// A file laid out as the program's encoder lays it out: the zlib header
// alone, one image data chunk per strip of rows, the Adler-32 alone.
struct Striped {
    std::uint32_t width = 16;
    std::vector<int> strip_rows = {4, 4, 4};
    bool fresh_history = true;  // each strip a stream of its own, as the encoder makes them
    bool good_adler = true;

    std::uint32_t height() const {
        int rows = 0;
        for (int r : strip_rows) rows += r;
        return static_cast<std::uint32_t>(rows);
    }
    // Every row the same, so a strip that may look back finds its match in the one before.
    Bytes row() const {
        Bytes r = {2};  // Up
        for (std::uint32_t x = 0; x < 4 * width; ++x) r.push_back(static_cast<std::uint8_t>(x % 7 * 30));
        return r;
    }
    Bytes file() const {
        Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
        put_chunk(out, "IHDR", ihdr_body(width, height()));
        // The two-byte zlib header sits alone in the first data chunk. The strips are raw deflate
        // (window bits −15), so none carries a header of its own.
        put_chunk(out, "IDAT", {0x78, 0x9C});
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // Raw strips carry no checksum. The Adler-32 of all filtered rows is therefore summed here
        // across strips and written alone at the end.
        uLong adler = adler32(0, nullptr, 0);
        for (std::size_t i = 0; i < strip_rows.size(); ++i) {
            Bytes raw;
            for (int r = 0; r < strip_rows[i]; ++r) {
                const Bytes one = row();
                raw.insert(raw.end(), one.begin(), one.end());
            }
            adler = adler32(adler, raw.data(), static_cast<uInt>(raw.size()));
            // deflateReset drops the history, so no strip refers back into the one before. Without
            // it the strips only inflate as one stream.
            if (fresh_history && i > 0) deflateReset(&z);
            Bytes strip(deflateBound(&z, static_cast<uLong>(raw.size())) + 64);
            z.next_in = raw.data();
            z.avail_in = static_cast<uInt>(raw.size());
            z.next_out = strip.data();
            z.avail_out = static_cast<uInt>(strip.size());
            const bool last = i + 1 == strip_rows.size();
            // A sync flush ends each strip on a byte boundary, so it can stand alone in its chunk.
            // Only the last strip finishes the stream.
            deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
            strip.resize(strip.size() - z.avail_out);
            put_chunk(out, "IDAT", strip);
        }
        deflateEnd(&z);
        Bytes sum;
        // When good_adler is false, only the lowest bit of the sum is flipped.
        put32(sum, static_cast<std::uint32_t>(good_adler ? adler : adler ^ 1));
        put_chunk(out, "IDAT", sum);
        put_chunk(out, "IEND", {});
        return out;
    }
};

// Strips that inflate on their own are inflated side by side; a file that
// only looks striped is inflated as one stream, to the same pixels.
TEST(PngDecode, ReadsStripedFilesWhetherOrNotTheStripsStandAlone) {
    struct Case {
        const char* name;
        Striped striped;
    };
    const Case cases[] = {
        {"strips as the encoder makes them", {}},
        {"the first strips a row longer", {.strip_rows = {5, 5, 4}}},
        {"strips that look back into the one before", {.fresh_history = false}},
        {"strips shared out otherwise", {.strip_rows = {2, 6, 4}}},
        {"one row a strip", {.strip_rows = {1, 1, 1, 1, 1}}},
    };
    for (const Case& c : cases) {
        const Bytes file = c.striped.file();
        for (QImage::Format format : FORMATS) {
            auto image = decode(file, format);
            ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().to_string();
            ASSERT_TRUE(image->has_value()) << c.name;
            EXPECT_TRUE(same_pixels(**image, qt_decoded(file, format))) << c.name;
        }
    }
    for (bool fresh : {true, false}) {
        // Both routes must verify the sum: fresh strips inflated side by side, and strips that
        // look back inflated as one stream.
        auto image = decode(Striped{.fresh_history = fresh, .good_adler = false}.file(), QImage::Format_RGBA8888);
        ASSERT_FALSE(image.has_value()) << fresh;
        EXPECT_EQ(image.error().to_string(), "the PNG image data is damaged") << fresh;
    }
}

TEST(PngDecode, ReadsImageDataSplitOverChunks) {
    for (int chunks : {1, 2, 5}) {
        // With 2 or 5 chunks the stream is cut at byte counts unrelated to rows, so the decoder
        // has to join chunk bodies before inflating.
        const Bytes file = HandMade{.data_chunks = chunks}.file();
        auto image = decode(file, QImage::Format_RGBA8888);
        ASSERT_TRUE(image.has_value() && image->has_value()) << chunks;
        EXPECT_TRUE(same_pixels(**image, qt_decoded(file, QImage::Format_RGBA8888))) << chunks;
    }
}

TEST(PngDecode, RefusesDamagedAndLyingFiles) {
    const Bytes good = HandMade{}.file();
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The cut points below keep different amounts of the file. 33 keeps the signature and header
    // chunk only, and 37 adds the data chunk's length. 45 adds its type and four bytes of body.
    // size − 13 drops the end chunk and the last byte of the data chunk's CRC, and size − 1 loses
    // the file's last byte.
    std::vector<Case> cases = {
        {"image data one row short", HandMade{.rows = 2}.file(), "the PNG image data ends before the last row"},
        {"image data one row long", HandMade{.rows = 4}.file(), "the PNG image data is longer than the picture"},
        {"image data CRC", HandMade{.good_data_crc = false}.file(),
         "the PNG file is damaged (a chunk's CRC does not match)"},
        {"no end chunk", HandMade{.with_end = false}.file(), "the PNG file is cut short"},
        {"unknown row filter", HandMade{.filter = 5}.file(),
         "the PNG image data is damaged (a row filter is unknown)"},
    };
    // Cut anywhere after the header: in a chunk's length, its body, its CRC.
    for (std::size_t keep : {std::size_t{33}, std::size_t{37}, std::size_t{45}, good.size() - 13, good.size() - 1})
        cases.push_back({"cut short", Bytes(good.begin(), good.begin() + keep), "the PNG file is cut short"});
    {
        // The signature (8), the header chunk (25 with its length, type, 13-byte body and CRC) and
        // the data chunk's length (4) put the data chunk's type at 37. The 12-byte end chunk and
        // the data chunk's 4-byte CRC close the file, so size − 17 is the stream's last byte. The
        // CRC is recomputed, so only the Adler-32 is wrong.
        Bytes bad_sum = good;
        bad_sum[bad_sum.size() - 12 - 4 - 1] ^= 0x01;  // the stream's Adler-32, its chunk CRC made to match
        const std::size_t from = 8 + 25 + 4, length = bad_sum.size() - from - 12 - 4;
        auto crc = static_cast<std::uint32_t>(crc32(0, bad_sum.data() + from, static_cast<uInt>(length)));
        for (int i = 0; i < 4; ++i) bad_sum[from + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        cases.push_back({"deflate stream", bad_sum, "the PNG image data is damaged"});
    }
    {
        Bytes header_crc = good;
        // 8 signature bytes, 4 of length, 4 of type and 13 of body put the header CRC's first byte
        // at index 29.
        header_crc[8 + 8 + 13] ^= 0x01;  // the header chunk's CRC
        cases.push_back({"header CRC", header_crc, "the PNG file is damaged (a chunk's CRC does not match)"});
    }
    {
        Bytes zero;
        zero = {137, 80, 78, 71, 13, 10, 26, 10};
        // A width of 0 with a height of 3 is refused as a damaged header, before any image data is
        // looked at.
        put_chunk(zero, "IHDR", ihdr_body(0, 3));
        cases.push_back({"no pixels", zero, "the PNG header is damaged"});
    }
    for (const Case& c : cases) {
        for (QImage::Format format : FORMATS) {
            auto image = decode(c.file, format);
            ASSERT_FALSE(image.has_value()) << c.name;
            EXPECT_EQ(image.error().to_string(), c.error) << c.name;
        }
    }
}

TEST(PngDecode, ChecksTheDeclaredSizeBeforeAllocating) {
    // A header that claims 30000 x 30000 over a few bytes of data.
    const Bytes huge = HandMade{.width = 30000, .height = 30000}.file();
    std::vector<PixelSize> seen;
    // At four bytes a pixel, 30000 x 30000 is 3.6 billion bytes. The check must see that declared
    // size exactly once, from the header alone, and its refusal text must come back unchanged.
    auto image = decode(huge, QImage::Format_RGBA8888, [&](PixelSize size) -> Result<void> {
        seen.push_back(size);
        return base::fail("too large");
    });
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().to_string(), "too large");
    EXPECT_EQ(seen, (std::vector<PixelSize>{{30000, 30000}}));
    // Without a check, a size over the pictures' memory cap is Qt's to refuse.
    const Bytes over_cap = HandMade{.width = 40000, .height = 40000}.file();
    // Not refused: the empty inner optional leaves 40000 x 40000 to Qt.
    auto left = decode(over_cap, QImage::Format_RGBA8888);
    ASSERT_TRUE(left.has_value());
    EXPECT_FALSE(left->has_value());
    // Within the cap, the lie shows when the data runs out.
    auto short_data = decode(HandMade{.width = 16000, .height = 16000}.file(), QImage::Format_RGBA8888);
    // 16000 x 16000 passes, and the few rows of real data run out long before row 16000.
    ASSERT_FALSE(short_data.has_value());
    EXPECT_EQ(short_data.error().to_string(), "the PNG image data ends before the last row");
}

// Random damage to a valid file: every outcome is a refusal or a picture of
// the stored size, never a crash or a read outside the file (the sanitizer
// build runs this too).
TEST(PngDecode, SurvivesRandomDamage) {
    const Bytes pixels = test_pixels(40, 30, 4, true);
    auto made = platform::encode_png_rgba(pixels, 40, 30);
    ASSERT_TRUE(made.has_value());
    const Bytes& file = *made;
    std::mt19937 random(20261214);
    // Each of the 3000 rounds replaces one to four random bytes of the same valid file. The fixed
    // seed repeats the same damage on every run.
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = file;
        const int flips = 1 + static_cast<int>(random() % 4);
        // Odd rounds only touch bytes from 33 on, past the signature and header chunk, so those
        // rounds get to the image data instead of failing on the header.
        for (int i = 0; i < flips; ++i) {
            // Past the header half the time, so most rounds get to the image data.
            std::size_t at = round % 2 ? 33 + random() % (damaged.size() - 33) : random() % damaged.size();
            damaged[at] = static_cast<std::uint8_t>(random());
        }
        // Every seventh round also truncates the file, possibly to nothing, since random() % size
        // may be 0.
        if (round % 7 == 0) damaged.resize(random() % damaged.size());
        auto image = decode(damaged, QImage::Format_ARGB32_Premultiplied);
        // Any refusal passes. A decoded picture must keep the header's 40 x 30 even when its
        // pixels are damaged.
        if (image && *image) {
            EXPECT_EQ((*image)->size(), QSize(40, 30)) << round;
        }
    }
}

// The picture reader takes this road for PNG files, and its result is still
// Qt's, orientation included: an eXIf chunk asking for a quarter turn is
// honoured exactly as far as Qt honours it.
TEST(PngDecode, TheReaderGivesWhatQtGivesAndChecksItsSize) {
    ui_test::use_offscreen_platform();
    ui::App app;
    e2e::TempDir dir;
    // 6 x 2, with an EXIF orientation of 6 (a quarter clockwise) in an eXIf chunk.
    const int width = 6, height = 2;
    const Bytes pixels = test_pixels(width, height, 4, true);
    Bytes plain = write_png(pixels, width, height, {});
    Bytes exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    // The first 33 bytes are the signature and header chunk, so the eXIf chunk lands right after
    // the header, ahead of the image data.
    Bytes turned(plain.begin(), plain.begin() + 33);
    put_chunk(turned, "eXIf", exif);
    turned.insert(turned.end(), plain.begin() + 33, plain.end());
    const auto path = dir.path() / "turned.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(turned.data()), static_cast<std::streamsize>(turned.size()));

    for (QImage::Format format : FORMATS) {
        ui::PictureRules rules;
        // rules.pixels picks the output format, so the comparison runs for both formats.
        rules.pixels = format;
        std::vector<PixelSize> checked;
        // The check records every size it is asked about and lets each one pass.
        rules.check = [&](PixelSize size) -> Result<void> {
            checked.push_back(size);
            return {};
        };
        auto image = ui::read_picture(path, rules);
        ASSERT_TRUE(image.has_value()) << image.error().to_string();
        QByteArray bytes(reinterpret_cast<const char*>(turned.data()), static_cast<qsizetype>(turned.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "png");
        reader.setAutoTransform(true);
        const QImage qt = reader.read().convertToFormat(format);
        EXPECT_TRUE(same_pixels(*image, qt)) << format;
        ASSERT_FALSE(checked.empty());
        // Every size the check saw must be the size Qt shows after turning. A picture is checked
        // as it will be displayed, not as stored.
        for (PixelSize size : checked) EXPECT_EQ(size, (PixelSize{qt.width(), qt.height()}));
    }
}

}  // namespace

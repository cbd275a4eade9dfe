/*
 * Tests the paste queue's picture preparation and its advance timing. bmp_from_rgba turns RGBA
 * pixels into a Windows bitmap, and its byte layout is checked field by field. load_queue_picture
 * reads a file from disk and yields both a PNG and a bitmap, and it refuses missing, unreadable or
 * oversized files. paste_advance_due decides from a PasteQueueState whether the queue should move
 * on after a render or a key chord. It also updates the keys_pressed_at field of that state when
 * it sees a fresh press, so calls must follow the order of time.
 */
#include "capture/paste_queue.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <fstream>

#include "capture/png.h"
#include "e2e/harness.h"

using capture::AdvanceDue;
using capture::PasteClock;
using capture::PasteQueueState;
using namespace std::chrono_literals;

namespace {

// Reads four bytes little-endian. The last byte is widened before the 24-bit shift because a
// promoted int would overflow for values of 128 and up.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// Reads two bytes little-endian, for the 16-bit header fields.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty vector, because the
// stream iterators meet at once.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes exactly, with no text-mode translation. Open failures are not reported.
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 3 x 2 RGBA with distinct pixels and one half-transparent.
const std::vector<std::uint8_t> PIXELS = {
    10,  20,  30,  255, 40,  50,  60,  255, 70,  80,  90,  128,  // top row
    100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 255,  // bottom row
};

}  // namespace

// The size is a 14-byte file header, plus a 124-byte V5 info header, plus 3 × 2 pixels × 4 bytes =
// 24.
TEST(PasteQueue, BmpHoldsTheDibV5BehindAFileHeader) {
    auto bmp = capture::bmp_from_rgba(PIXELS.data(), 3, 2);
    ASSERT_EQ(bmp.size(), 14u + 124u + 24u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The file header's total-size field must match the vector length, 162.
    EXPECT_EQ(u32_at(bmp, 2), bmp.size());
    // The pixel data offset is 14 + 124 = 138, so the pixels follow the two headers directly.
    EXPECT_EQ(u32_at(bmp, 10), 138u);
    struct Field {
        std::size_t offset;
        std::uint32_t value;
        const char* name;
    };
    // Offsets are relative to the start of the info header, which is why each read adds 14.
    for (const Field& f : std::initializer_list<Field>{
             {0, 124, "bV5Size"},
             {4, 3, "bV5Width"},
             {8, 2, "bV5Height"},
             {16, 3, "bV5Compression"},
             {20, 24, "bV5SizeImage"},
             {24, 0, "bV5XPelsPerMeter"},
             {32, 0, "bV5ClrUsed"},
             {40, 0x00FF0000, "bV5RedMask"},
             {44, 0x0000FF00, "bV5GreenMask"},
             {48, 0x000000FF, "bV5BlueMask"},
             {52, 0xFF000000, "bV5AlphaMask"},
             {56, 0x73524742, "bV5CSType"},
             {60, 0, "bV5Endpoints"},
             {96, 0, "bV5GammaRed"},
             {108, 4, "bV5Intent"},
             {112, 0, "bV5ProfileData"},
             {120, 0, "bV5Reserved"},
         })
        EXPECT_EQ(u32_at(bmp, 14 + f.offset), f.value) << f.name;
    // These two 16-bit fields sit between the 32-bit height and compression fields, so the loop
    // above skips them.
    EXPECT_EQ(u16_at(bmp, 14 + 12), 1u);   // planes
    EXPECT_EQ(u16_at(bmp, 14 + 14), 32u);  // bits per pixel
    // Bottom row first, each pixel blue, green, red, alpha.
    std::vector<std::uint8_t> rows(bmp.begin() + 138, bmp.end());
    // The positive height of 2 makes the rows run bottom-up. For example, the bottom-left RGBA
    // pixel 100,110,120,255 appears first as 120,110,100,255, and the half-transparent top-right
    // pixel comes last with its alpha of 128 kept.
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{120, 110, 100, 255, 150, 140, 130, 255, 180, 170, 160, 255,  //
                                               30,  20,  10,  255, 60,  50,  40,  255, 90,  80,  70,  128}));
}

// Writes two identical PNGs, one with an upper-case name, a red JPEG, and a file whose bytes are
// not a picture. The test then checks which of them load.
TEST(PasteQueue, LoadsPicturesForTheQueue) {
    e2e::TempDir dir;
    auto png = capture::encode_png(PIXELS, 3, 2);
    ASSERT_TRUE(png.has_value());
    write_file(dir.path() / "shot.png", *png);
    write_file(dir.path() / "SHOT2.PNG", *png);
    QImage jpeg(3, 2, QImage::Format_RGB32);
    jpeg.fill(Qt::red);
    ASSERT_TRUE(jpeg.save(QString::fromStdString((dir.path() / "photo.jpg").string()), "JPEG"));
    write_file(dir.path() / "broken.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});

    // The upper-case extension loads the same as the lower-case one, so the check does not depend
    // on case.
    for (const char* name : {"shot.png", "SHOT2.PNG"}) {
        auto picture = capture::load_queue_picture(dir.path() / name);
        ASSERT_TRUE(picture.has_value()) << name << ": " << picture.error().to_string();
        // A PNG is passed on byte for byte rather than re-encoded.
        EXPECT_EQ(*picture->png, read_file(dir.path() / name)) << "a PNG is offered with its own bytes";
        EXPECT_EQ(*picture->bmp, capture::bmp_from_rgba(PIXELS.data(), 3, 2));
    }

    auto photo = capture::load_queue_picture(dir.path() / "photo.jpg");
    ASSERT_TRUE(photo.has_value()) << photo.error().to_string();
    // A JPEG has no PNG bytes of its own, so the loader's PNG is decoded back to prove it is valid
    // and keeps the 3 × 2 size.
    QImage decoded = QImage::fromData(photo->png->data(), static_cast<int>(photo->png->size()), "PNG");
    ASSERT_FALSE(decoded.isNull()) << "a JPEG is offered as a freshly encoded PNG";
    EXPECT_EQ(decoded.size(), QSize(3, 2));
    // 138 header bytes plus 3 × 2 × 4 pixel bytes.
    EXPECT_EQ(photo->bmp->size(), 138u + 24u);

    // A missing file and a file with bad contents both give an error rather than an empty picture.
    for (const char* name : {"missing.png", "broken.png"})
        EXPECT_FALSE(capture::load_queue_picture(dir.path() / name).has_value()) << name;
}

// A PNG whose header claims 30000 x 20000 pixels: 2.4 GB as a bitmap.
TEST(PasteQueue, PicturesOverTwoGigabytesAreLeftOut) {
    // The 8-byte PNG signature. Chunks are appended after it.
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Appends one PNG chunk: a big-endian length, the four type letters and data, then a CRC-32
    // computed by zlib over the type and data together.
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        // Writes most significant byte first, as PNG requires.
        auto be32 = [&](std::uint32_t v) {
            for (int i = 3; i >= 0; --i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        be32(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        file.insert(file.end(), body.begin(), body.end());
        be32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    // The IHDR data holds big-endian width 0x7530 and height 0x4E20, then bit depth 8 and colour
    // type 6. At 4 bytes a pixel this comes to the 2.4 GB in the comment above.
    chunk("IHDR", {0, 0, 0x75, 0x30, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0});
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    e2e::TempDir dir;
    write_file(dir.path() / "huge.png", file);
    auto picture = capture::load_queue_picture(dir.path() / "huge.png");
    ASSERT_FALSE(picture.has_value());
    // The refusal comes from the size in the header alone, so the tiny image data is never needed.
    EXPECT_EQ(picture.error().to_string(), "the picture is too large to paste");
}

// Each row sets the optional render and press times relative to t0, then asks for a decision at
// now_ms. A render is due 80 ms later, and a chord 200 ms after its press. In the row with a
// render at 50 and a press at 0, the check at 120 is only 70 ms after the render, so the later
// render holds it back. With a render at 0 and a press at 50, the check at 260 is 210 ms after the
// chord, so it is due.
TEST(PasteQueue, AdvanceIsDueAfterARenderOrAChord) {
    const auto t0 = PasteClock::now();
    struct Case {
        std::optional<int> rendered_ms;  // when the front program took the data
        std::optional<int> pressed_ms;   // when the chord went down
        int now_ms;
        AdvanceDue want;
        const char* what;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, 1000, AdvanceDue::No, "nothing happened"},
             {0, std::nullopt, 79, AdvanceDue::No, "render too recent"},
             {0, std::nullopt, 80, AdvanceDue::Yes, "80 ms after the render"},
             {std::nullopt, 0, 199, AdvanceDue::No, "chord too recent"},
             {std::nullopt, 0, 200, AdvanceDue::Yes, "200 ms after the chord, nothing rendered"},
             {50, 0, 120, AdvanceDue::No, "the front program is still taking it"},
             {0, 50, 260, AdvanceDue::Yes, "render before the chord: the chord counts"},
         }) {
        // A fresh state each row keeps one case's timestamps out of the next.
        std::optional<PasteQueueState> queue = PasteQueueState{};
        if (c.rendered_ms) queue->rendered_at = t0 + std::chrono::milliseconds(*c.rendered_ms);
        if (c.pressed_ms) queue->keys_pressed_at = t0 + std::chrono::milliseconds(*c.pressed_ms);
        // When a press time is given, the chord is marked held and the same held flag is passed in
        // below. The call therefore sees no change of key state and only the recorded times
        // decide.
        queue->keys_held = c.pressed_ms.has_value();
        EXPECT_EQ(
            capture::paste_advance_due(queue, queue->keys_held, t0 + std::chrono::milliseconds(c.now_ms)),
            c.want)
            << c.what;
    }
    // With no queue at all, the result is NoQueue whatever the keys are doing.
    std::optional<PasteQueueState> none;
    EXPECT_EQ(capture::paste_advance_due(none, true, t0), AdvanceDue::NoQueue);
}

// Steps one state through a sequence of held flags. Only an up-to-down change counts as a press,
// and its time is stored in keys_pressed_at.
TEST(PasteQueue, ChordIsTimedFromItsPress) {
    const auto t0 = PasteClock::now();
    std::optional<PasteQueueState> queue = PasteQueueState{};
    queue->keys_held = true;  // held when the queue started: not a press
    // Still held since the start, so no press is stored even 500 ms in.
    EXPECT_EQ(capture::paste_advance_due(queue, true, t0 + 500ms), AdvanceDue::No);
    EXPECT_FALSE(queue->keys_pressed_at);
    // The release at 510 ms re-arms press detection.
    EXPECT_EQ(capture::paste_advance_due(queue, false, t0 + 510ms), AdvanceDue::No);
    EXPECT_EQ(capture::paste_advance_due(queue, true, t0 + 600ms), AdvanceDue::No);
    // The press at 600 ms is stored, and the 200 ms chord delay runs from here.
    EXPECT_EQ(queue->keys_pressed_at, t0 + 600ms);
    // 190 ms after the press, which is still under 200.
    EXPECT_EQ(capture::paste_advance_due(queue, true, t0 + 790ms), AdvanceDue::No);  // still held: same press
    // Exactly 200 ms after the 600 ms press, so the advance is due whether or not the keys are
    // still down.
    EXPECT_EQ(capture::paste_advance_due(queue, false, t0 + 800ms), AdvanceDue::Yes);
}

// With no queue thread started, there is no running queue for replace_paste_queue to replace, and
// it returns false.
TEST(PasteQueue, NothingToReplaceWithoutTheThread) {
    EXPECT_FALSE(capture::paste_queue_running());
    EXPECT_FALSE(capture::replace_paste_queue({"/tmp/a.png"}));
}

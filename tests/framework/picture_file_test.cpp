// The one picture-file reader: what it refuses before decoding, and the EXIF
// orientation it turns every picture upright by. Its callers' own limits and
// texts are tested with them (history import, paste queue, delivery).
#include "framework/picture_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageReader>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "fixture.h"

using ui::PixelSize;

namespace {

void write_file(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// A JPEG with an EXIF block that holds only the orientation (1..8), put
// right after the start-of-image marker, as cameras write it.
QByteArray with_orientation(QByteArray jpeg, int orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);  // little-endian, first directory at 8
    auto u16 = [&](int v) {
        tiff.append(char(v & 0xFF));
        tiff.append(char(v >> 8));
    };
    u16(1);                                                         // one entry:
    u16(0x0112), u16(3), u16(1), u16(0), u16(orientation), u16(0);  // Orientation, SHORT, count 1
    u16(0), u16(0);                                                 // no next directory
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + static_cast<int>(tiff.size());
    app1.append(char(length >> 8));
    app1.append(char(length & 0xFF));
    app1.append(QByteArray("Exif\0\0", 6));
    app1.append(tiff);
    jpeg.insert(2, app1);
    return jpeg;
}

// Four quadrants, one colour each, in blocks the JPEG encoder keeps clean.
QImage quadrants() {
    QImage image(64, 32, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, colours[(y >= 16) * 2 + (x >= 32)]);
    return image;
}

char colour_name(QRgb c) {
    auto on = [](int v) { return v > 160; };
    auto off = [](int v) { return v < 96; };
    if (on(qRed(c)) && off(qGreen(c)) && off(qBlue(c))) return 'R';
    if (off(qRed(c)) && on(qGreen(c)) && off(qBlue(c))) return 'G';
    if (off(qRed(c)) && off(qGreen(c)) && on(qBlue(c))) return 'B';
    if (on(qRed(c)) && on(qGreen(c)) && on(qBlue(c))) return 'W';
    return '?';
}

// The corners' colours: top left, top right, bottom left, bottom right.
std::string corners(const QImage& image) {
    const int r = image.width() - 1, b = image.height() - 1;
    return {colour_name(image.pixel(0, 0)), colour_name(image.pixel(r, 0)), colour_name(image.pixel(0, b)),
            colour_name(image.pixel(r, b))};
}

TEST(PictureFile, TurnsEveryExifOrientationUpright) {
    ui_test::use_offscreen_platform();
    ui::App app;
    e2e::TempDir dir;
    const QByteArray plain = encoded(quadrants(), "JPG");
    struct Case {
        int orientation;
        const char* corners;  // as shown: top left, top right, bottom left, bottom right
        PixelSize size;
    };
    // Stored: red top left, green top right, blue bottom left, white bottom right.
    const Case cases[] = {
        {1, "RGBW", {64, 32}},  // as stored
        {2, "GRWB", {64, 32}},  // mirrored
        {3, "WBGR", {64, 32}},  // half a turn
        {4, "BWRG", {64, 32}},  // upside down
        {5, "RBGW", {32, 64}},  // rows become columns
        {6, "BRWG", {32, 64}},  // a quarter clockwise
        {7, "WGBR", {32, 64}},  // rows become columns the other way
        {8, "GWRB", {32, 64}},  // a quarter anticlockwise
    };
    for (const Case& c : cases) {
        const auto path = dir.path() / ("o" + std::to_string(c.orientation) + ".jpg");
        const QByteArray file = with_orientation(plain, c.orientation);
        write_file(path, file);
        auto image = ui::read_picture(path, {});
        ASSERT_TRUE(image.has_value()) << c.orientation << ": " << image.error().to_string();
        EXPECT_EQ((PixelSize{image->width(), image->height()}), c.size) << c.orientation;
        EXPECT_EQ(corners(*image), c.corners) << c.orientation;
        EXPECT_EQ(image->format(), QImage::Format_RGBA8888);
        auto size = ui::read_picture_size(path, {});
        ASSERT_TRUE(size.has_value()) << c.orientation;
        EXPECT_EQ(*size, c.size) << "the header's size is upright too: " << c.orientation;

        // Qt reads the same file the same way.
        QByteArray copy = file;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        EXPECT_EQ(corners(reader.read()), c.corners) << c.orientation;
    }

    // Decoded small, a turned picture still covers the box it is shown in.
    ui::PictureRules small;
    small.cover = PixelSize{8, 16};
    auto tile = ui::read_picture(dir.path() / "o6.jpg", small);
    ASSERT_TRUE(tile.has_value()) << tile.error().to_string();
    EXPECT_EQ((PixelSize{tile->width(), tile->height()}), (PixelSize{8, 16}));
    EXPECT_EQ(corners(*tile), "BRWG");
}

TEST(PictureFile, RefusesLinksFifosAndWhatTheRulesDoNotTake) {
    ui_test::use_offscreen_platform();
    ui::App app;
    e2e::TempDir dir;
    const QByteArray png = encoded(quadrants(), "PNG");
    write_file(dir.path() / "shot.png", png);
    std::filesystem::create_symlink(dir.path() / "shot.png", dir.path() / "link.png");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);

    ui::PictureRules any;
    ui::PictureRules small_file;
    small_file.max_file_bytes = static_cast<std::uint64_t>(png.size()) - 1;
    ui::PictureRules few_pixels;
    few_pixels.check = ui::refuse_pictures_over(64 * 32 * 4 - 1);
    struct Case {
        const char* name;
        const ui::PictureRules& rules;
        const char* error;  // none: read
    };
    const Case cases[] = {
        {"shot.png", any, nullptr},
        {"link.png", any, "Too many levels of symbolic links"},  // never through a link
        {"pipe.png", any, "Invalid argument"},                   // refused without waiting for a writer
        {"shot.png", small_file, "the file is too large"},
        {"shot.png", few_pixels, "the picture is too large (64x32)"},
    };
    for (const Case& c : cases) {
        auto image = ui::read_picture(dir.path() / c.name, c.rules);
        auto size = ui::read_picture_size(dir.path() / c.name, c.rules);
        if (!c.error) {
            ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().to_string();
            EXPECT_EQ(ui::packed_rgba(*image),
                      ui::packed_rgba(quadrants().convertToFormat(QImage::Format_RGBA8888)));
            ASSERT_TRUE(size.has_value());
            EXPECT_EQ(*size, (PixelSize{64, 32}));
            continue;
        }
        ASSERT_FALSE(image.has_value()) << c.name;
        EXPECT_NE(image.error().to_string().find(c.error), std::string::npos)
            << c.name << ": " << image.error().to_string();
        ASSERT_FALSE(size.has_value()) << c.name;
        EXPECT_NE(size.error().to_string().find(c.error), std::string::npos)
            << c.name << ": " << size.error().to_string();
    }
}

}  // namespace

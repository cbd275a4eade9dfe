/*
 * Tests the picture element and its decoding. Each ObjectFit is painted into a headless window and
 * judged by probing single pixels for red. Large downscales are checked for smoothing.
 * decode_picture_file is asked for sizes with and without a box to cover. A recording cache shows
 * which requests one draw makes. The paint helper opens, paints and closes a window per call, so
 * every case starts from a fresh window on the one App.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "framework/layout.h"
#include "framework/picture.h"

using namespace ui;

namespace {

// Each call wraps the tree in a new view, paints it off screen and closes the window again. The
// image is converted to ARGB32, so pixel() reads the same way whatever format the window painted
// in.
QImage paint(App& app, std::function<Element()> tree, Size size) {
    auto view = app.new_entity<ui_test::FnView>([tree](Window&, App&) { return tree(); });
    Window* w = ui_test::headless(app, view, size);
    QImage image = w->paint_to_image();
    app.close_window(w->id());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// from_bgra takes blue, green, red, alpha in that order, so solid(w, h, 0, 0, 255) is opaque red.
Picture solid(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < width * height; ++i) px.insert(px.end(), {b, g, r, 255});
    return *Picture::from_bgra(px, width, height);
}

// Thresholds rather than exact values, so scaling and blending near a picture's edge do not flip a
// probe.
bool is_red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

TEST(PictureFit, EachFitPlacesThePictureInItsBox) {
    ui_test::use_offscreen_platform();
    App app;
    Picture red = solid(20, 10, 0, 0, 255);  // 2:1, smaller than the box
    struct Probe {
        int x, y;
        bool red;
    };
    struct Case {
        ObjectFit fit;
        std::vector<Probe> probes;
    };
    // Contain grows the 20 x 10 picture to 100 x 50 in rows 25 to 75, so (50, 30) is red and (50,
    // 20) white. ScaleDown keeps 20 x 10 at x 40 to 60 and y 45 to 55, so (41, 46) is inside and
    // (35, 50) outside. Cover scales to 200 x 100 and crops, so both far corners are red.
    for (const Case& c : std::vector<Case>{
             // Enlarged to 100 x 50, centred.
             {ObjectFit::Contain, {{50, 30, true}, {2, 50, true}, {50, 20, false}, {50, 80, false}}},
             // Never enlarged: 20 x 10 in the middle.
             {ObjectFit::ScaleDown,
              {{50, 50, true}, {41, 46, true}, {35, 50, false}, {50, 40, false}, {2, 50, false}}},
             // Stretched to the whole box.
             {ObjectFit::Fill, {{2, 2, true}, {97, 97, true}, {50, 50, true}}},
             {ObjectFit::Cover, {{2, 2, true}, {97, 97, true}}},
         }) {
        QImage image =
            paint(app, [&] { return div().bg(rgb(0xffffff)).child(picture(red).wh(100, 100).fit(c.fit)); },
                  {100, 100});
        for (const Probe& p : c.probes)
            EXPECT_EQ(is_red(image.pixel(p.x, p.y)), p.red)
                << "fit " << static_cast<int>(c.fit) << " at " << p.x << "," << p.y;
    }
}

TEST(PictureFit, ScaleDownShrinksAPictureLargerThanItsBox) {
    ui_test::use_offscreen_platform();
    App app;
    Picture red = solid(400, 100, 0, 0, 255);
    // 400 x 100 shrinks to 100 x 25 in rows of about 37 to 63, so both side edges at row 50 are
    // red and row 20 stays white.
    QImage image = paint(
        app,
        [&] { return div().bg(rgb(0xffffff)).child(picture(red).wh(100, 100).fit(ObjectFit::ScaleDown)); },
        {100, 100});
    EXPECT_TRUE(is_red(image.pixel(2, 50)));
    EXPECT_TRUE(is_red(image.pixel(97, 50)));
    EXPECT_FALSE(is_red(image.pixel(50, 20)));
}

// One-pixel stripes shown at a third of their size must come out grey: a
// plain bilinear scale picks single columns and shows black and white bars
// (the way small text of a large screenshot falls apart).
TEST(PictureFit, LargeDownscalesAreSmoothedNotSampled) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x) {
            std::uint8_t v = x % 2 ? 255 : 0;
            px.insert(px.end(), {v, v, v, 255});
        }
    Picture stripes = *Picture::from_bgra(px, 300, 60);
    // The stripes are 5:1 like the 100 x 20 box, so each of these fits shows them at exactly a
    // third of their size.
    for (ObjectFit fit : {ObjectFit::Contain, ObjectFit::ScaleDown, ObjectFit::Fill}) {
        QImage image =
            paint(app, [&] { return div().child(picture(stripes).wh(100, 20).fit(fit)); }, {100, 20});
        int worst = 0;
        // The four-pixel margin keeps edge blending out of the measure. Even grey is 128, and a
        // deviation above 48 counts as visible bars.
        for (int y = 4; y < 16; ++y)
            for (int x = 4; x < 96; ++x) worst = std::max(worst, std::abs(qGreen(image.pixel(x, y)) - 128));
        EXPECT_LE(worst, 48) << "fit " << static_cast<int>(fit);
    }
}

// Named by process id, so runs in separate processes do not share a directory. Everything in it is
// removed when the test ends.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("framework-pictures-" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(PictureDecode, DecodesAtTheRequestedSizeWithoutEnlarging) {
    ui_test::use_offscreen_platform();
    App app;
    TempDir dir;
    QImage source(480, 300, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(QString::fromStdString((dir.path / "thumb.jpg").string()), "JPG", 82));
    ASSERT_TRUE(source.save(QString::fromStdString((dir.path / "shot.png").string()), "PNG"));
    struct Case {
        const char* file;
        std::optional<PixelSize> cover;
        PixelSize want;
    };
    // For the square tile, 480 x 300 must reach 200 on its short side: 300 becomes 200 and 480
    // becomes 320. For 37 x 20 the width binds, and 300 · 37 / 480 ≈ 23.1 comes out as 24. A 1920
    // x 1080 box would need enlarging, so the stored size is kept.
    for (const Case& c : std::initializer_list<Case>{
             {"thumb.jpg", std::nullopt, {480, 300}},
             {"thumb.jpg", PixelSize{200, 125}, {200, 125}},    // a grid tile
             {"thumb.jpg", PixelSize{200, 200}, {320, 200}},    // covers a square tile
             {"thumb.jpg", PixelSize{37, 20}, {37, 24}},        // below libjpeg's smallest step
             {"thumb.jpg", PixelSize{1920, 1080}, {480, 300}},  // never enlarged
             {"shot.png", PixelSize{200, 125}, {200, 125}},
             {"shot.png", std::nullopt, {480, 300}},
         }) {
        auto pic = decode_picture_file(dir.path / c.file, c.cover);
        ASSERT_TRUE(pic.has_value()) << c.file << ": " << pic.error().to_string();
        EXPECT_EQ((PixelSize{pic->width(), pic->height()}), c.want)
            << c.file << " at " << (c.cover ? c.cover->width : 0);
    }
    // The colour survives the scaled decode.
    auto tile = decode_picture_file(dir.path / "thumb.jpg", PixelSize{200, 125});
    // A scaled decode must keep the colour, checked by painting the tile and probing its middle.
    QImage shown =
        paint(app, [&] { return div().child(picture(*tile).wh(200, 125).fit(ObjectFit::Fill)); }, {200, 125});
    EXPECT_TRUE(is_red(shown.pixel(100, 60)));
}

TEST(PictureDecode, RefusesWhatIsNotAPictureFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path / "folder.png");
    {
        std::FILE* f = std::fopen((dir.path / "text.png").c_str(), "w");
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    // A fifo, a directory, a text file and a missing path must each be refused, all with the same
    // small box.
    for (const char* name : {"pipe.png", "folder.png", "text.png", "missing.png"})
        EXPECT_FALSE(decode_picture_file(dir.path / name, PixelSize{10, 10}).has_value()) << name;
}

// Records each request and returns an empty load, so the test sees what drawing asks for without
// any file being read.
class RecordingCache : public PictureCache {
public:
    PictureLoad load(const PictureRequest& request, Window&, App&) override {
        asked.push_back(request);
        return {};
    }
    std::vector<PictureRequest> asked;
};

TEST(PictureRequests, TheSizeIsPartOfTheRequestAndItsKey) {
    ui_test::use_offscreen_platform();
    App app;
    auto cache = std::make_shared<RecordingCache>();
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .child(picture(cache, "/thumbs/1.jpg").decode_size(200, 125).wh(200, 125))
            .child(picture(cache, "/thumbs/1.jpg").size_full());
    });
    // One draw of the two elements must ask once for each, in tree order.
    ui_test::headless(app, view, {800, 600})->draw();
    ASSERT_EQ(cache->asked.size(), 2u);
    EXPECT_EQ(cache->asked[0], (PictureRequest{"/thumbs/1.jpg", PixelSize{200, 125}}));
    EXPECT_EQ(cache->asked[1], (PictureRequest{"/thumbs/1.jpg", std::nullopt}));
    EXPECT_NE(cache->asked[0].key(), cache->asked[1].key())
        << "a tile and the full-size stand-in are two entries";
    EXPECT_EQ(cache->asked[0].key(), (PictureRequest{"/thumbs/1.jpg", PixelSize{200, 125}}.key()));
    // Swapping width and height must give another key, so the size is keyed in order, not as an
    // area.
    EXPECT_NE(cache->asked[0].key(), (PictureRequest{"/thumbs/1.jpg", PixelSize{125, 200}}.key()));
    EXPECT_NE(cache->asked[0].key(), (PictureRequest{"/thumbs/2.jpg", PixelSize{200, 125}}.key()));
}

}  // namespace

// Captures delivered by the real program: a drag over a known pattern on the
// screen ends as a PNG file of exactly those pixels, the same picture on the
// clipboard, a history line and a thumbnail; taken names get numbers; a folder
// that cannot be made still leaves the picture on the clipboard.
#include <gtest/gtest.h>

#include <png.h>

#include <QImageReader>
#include <QString>

#include <fstream>
#include <regex>
#include <set>

#include "e2e/harness.h"
#include "e2e/road.h"

#include "e2e/root_picture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The screen's pattern: every pixel tells its position apart from its neighbours'.
std::array<std::uint8_t, 3> pattern(int x, int y) {
    return {std::uint8_t((x * 7) ^ (y * 3)), std::uint8_t(x + 2 * y),
            std::uint8_t((x / 5) * 13 + (y / 3) * 29)};
}

// Paints the pattern as the root window's background.
void paint_pattern(const e2e::Xvfb& x, int width, int height) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int xx = 0; xx < width; ++xx) {
            auto p = pattern(xx, y);
            pixels[std::size_t(y) * width + xx] =
                (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
    ASSERT_TRUE(e2e::paint_root(x.display(), pixels, width, height));
}

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

Picture decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
    out.width = image.width;
    out.height = image.height;
    return out;
}

// Counts the pixels of `picture` that differ from the pattern at (x0, y0).
std::size_t pattern_mismatches(const Picture& picture, int x0, int y0) {
    std::size_t bad = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
            auto want = pattern(x0 + int(x), y0 + int(y));
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255) ++bad;
        }
    return bad;
}

class Delivery : public e2e::Road {
protected:
    void SetUp() override { exit_wait = 15s; }
    void start(const std::string& settings_json) {
        open_display();
        ASSERT_NO_FATAL_FAILURE(paint_pattern(*x, 1920, 1080));
        write_settings(settings_json);
        ASSERT_NO_FATAL_FAILURE(start_app());
    }

    // Hotkey, then a drag from (x0, y0) to (x1, y1), until the overlay is
    // gone; no drag without an overlay. A press that came while the overlay
    // was still up would end its session instead of starting the next.
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void drag(int x0, int y0, int x1, int y1) {
        ASSERT_NO_FATAL_FAILURE(press_hotkey());
        ASSERT_NO_FATAL_FAILURE(e2e::Road::drag(x0, y0, x1, y1));
        ASSERT_TRUE(e2e::wait_until(
            [&] {
                return xdo({"search", "--onlyvisible", "--name", "^Morvane overlay$"}).out.empty();
            },
            15s))
            << home.log();
    }

    std::string paste_png() { return clipboard("image/png").out; }

    std::vector<std::string> history_lines() {
        std::vector<std::string> lines;
        std::ifstream in(home.path() / "history.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
};

TEST_F(Delivery, ADragEndsAsAFileOnTheClipboardAndInTheHistory) {
    start("");
    ASSERT_NO_FATAL_FAILURE(drag(100, 100, 300, 250));
    ASSERT_NO_FATAL_FAILURE(wait_delivered());

    std::smatch m;
    std::string log = home.log();
    ASSERT_TRUE(std::regex_search(
        log, m, std::regex(R"(delivered (\d+)x(\d+) clipboard \S+, total \S+ (.+\.png)\n)")))
        << log;
    fs::path file = m[3].str();
    // The default folder and template: Screenshots/{year-month}/{date}_{time}_{window}.png
    EXPECT_EQ(file.parent_path().parent_path(), home.path() / "Screenshots");
    EXPECT_TRUE(std::regex_match(file.parent_path().filename().string(), std::regex(R"(\d{4}-\d\d)")));
    EXPECT_TRUE(
        std::regex_match(file.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_.*\.png)")))
        << file;

    std::string bytes = e2e::Program::slurp(file);
    Picture saved = decode_png(bytes);
    EXPECT_EQ(std::to_string(saved.width), m[1].str());
    EXPECT_EQ(std::to_string(saved.height), m[2].str());
    EXPECT_NEAR(saved.width, 200, 1);
    EXPECT_NEAR(saved.height, 150, 1);
    EXPECT_EQ(pattern_mismatches(saved, 100, 100), 0u);

    // The clipboard holds the same file, byte for byte.
    EXPECT_TRUE(paste_png() == bytes);

    e2e::wait_until([&] { return !history_lines().empty(); }, 5s);
    auto lines = history_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file.filename().string()), std::string::npos) << lines[0];
    std::smatch id;
    ASSERT_TRUE(std::regex_search(lines[0], id, std::regex(R"("id"\s*:\s*(\d+))"))) << lines[0];
    fs::path thumbnail = home.path() / "thumbnails" / (id[1].str() + ".jpg");
    QImageReader reader(QString::fromStdString(thumbnail.string()));
    EXPECT_EQ(reader.format().toStdString(), "jpeg");
    // Small captures are not enlarged; anything fits 480 x 300.
    EXPECT_EQ(reader.size().width(), int(saved.width));
    EXPECT_EQ(reader.size().height(), int(saved.height));

    // A click on the bare desktop takes the whole 1920 x 1080 monitor: its
    // thumbnail is fitted into 480 x 300.
    press_hotkey();
    xdo({"mousemove", "700", "500", "click", "1"});
    ASSERT_TRUE(home.wait_for_log("delivered 1920x1080 ")) << home.log();
    e2e::wait_until([&] { return history_lines().size() >= 2; }, 5s);
    lines = history_lines();
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(std::regex_search(lines[1], id, std::regex(R"("id"\s*:\s*(\d+))"))) << lines[1];
    QImageReader big(QString::fromStdString((home.path() / "thumbnails" / (id[1].str() + ".jpg")).string()));
    EXPECT_EQ(big.size().width(), 480);
    EXPECT_EQ(big.size().height(), 270);
}

TEST_F(Delivery, ATakenNameGetsTheNextNumber) {
    start(R"({"file_name": "fixed", "monthly_folders": false})");
    fs::path folder = home.path() / "Screenshots";
    fs::create_directories(folder);
    std::ofstream(folder / "fixed.png") << "older";
    ASSERT_NO_FATAL_FAILURE(drag(10, 10, 60, 40));
    ASSERT_NO_FATAL_FAILURE(wait_delivered());
    ASSERT_NO_FATAL_FAILURE(drag(500, 300, 520, 330));
    ASSERT_NO_FATAL_FAILURE(wait_delivered(2));

    EXPECT_EQ(e2e::Program::slurp(folder / "fixed.png"), "older");
    EXPECT_EQ(pattern_mismatches(decode_png(e2e::Program::slurp(folder / "fixed-2.png")), 10, 10), 0u);
    EXPECT_EQ(pattern_mismatches(decode_png(e2e::Program::slurp(folder / "fixed-3.png")), 500, 300), 0u);
}

TEST_F(Delivery, AFolderThatCannotBeMadeLeavesThePictureOnTheClipboard) {
    std::ofstream(home.path() / "in-the-way") << "a file, not a folder";
    start(R"({"save_folder": ")" + (home.path() / "in-the-way" / "shots").string() + R"("})");
    ASSERT_NO_FATAL_FAILURE(drag(200, 200, 260, 230));
    std::string want =
        "delivery failed: The screenshot is on your clipboard, but it could not be saved (creating "
        "screenshot "
        "folder: Not a directory (os error 20)).";
    ASSERT_TRUE(home.wait_for_log(want)) << home.log();
    // The warning box is up, captioned with the program's name.
    EXPECT_FALSE(wait_window("Morvane").empty());
    Picture pasted = decode_png(paste_png());
    EXPECT_NEAR(pasted.width, 60, 1);
    EXPECT_EQ(pattern_mismatches(pasted, 200, 200), 0u);
    EXPECT_TRUE(history_lines().empty());
}

TEST_F(Delivery, FiftyQuickCapturesAreFiftyFilesAndHistoryLines) {
    start(R"({"file_name": "quick", "monthly_folders": false})");
    constexpr int COUNT = 50;
    for (int i = 0; i < COUNT; ++i) ASSERT_NO_FATAL_FAILURE(drag(10 + i * 3, 10, 40 + i * 3, 30));
    // The deliveries overlap; each one in turn gets its own time, however long the others took.
    for (int delivered = home.count_in_log("delivered "); delivered < COUNT;) {
        int before = delivered;
        ASSERT_TRUE(
            e2e::wait_until([&] { return (delivered = home.count_in_log("delivered ")) > before; }, 15s))
            << "no delivery after the " << before << "th\n"
            << home.log();
    }

    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(home.path() / "Screenshots")) ++files;
    EXPECT_EQ(files, std::size_t(COUNT));
    e2e::wait_until([&] { return history_lines().size() >= COUNT; }, 10s);
    auto lines = history_lines();
    ASSERT_EQ(lines.size(), std::size_t(COUNT));
    std::set<std::string> ids;
    for (const auto& line : lines) {
        std::smatch id;
        ASSERT_TRUE(std::regex_search(line, id, std::regex(R"("id"\s*:\s*(\d+))"))) << line;
        ids.insert(id[1].str());
    }
    EXPECT_EQ(ids.size(), std::size_t(COUNT));
}

}  // namespace

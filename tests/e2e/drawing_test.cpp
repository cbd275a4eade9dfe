// The drawing editor in the real program under Xvfb: the preview card's Draw
// opens it around the capture, a box and a text drawn with the pointer and
// the keyboard are saved or uploaded as a new capture, and Escape twice
// throws the drawing away.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/road.h"
#include "support/https_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::Geometry;

// The capture's rectangle on the 1920 x 1080 screen: 1000 x 700 pixels.
constexpr int SHOT_X0 = 100, SHOT_Y0 = 100, SHOT_X1 = 1100, SHOT_Y1 = 800;
constexpr int SHOT_W = SHOT_X1 - SHOT_X0, SHOT_H = SHOT_Y1 - SHOT_Y0;
constexpr QRgb BOX_COLOUR = 0xFFE5484D;

class DrawingRoad : public e2e::Road {
protected:
    // Without animations the cards and the editor stand still from their first frame.
    void start(const std::string& settings_json = "{}") {
        e2e::Road::start(R"({"animations": false, )" + settings_json.substr(1));
    }

    std::vector<std::string> visible_windows(const std::string& name) {
        auto found = xdo({"search", "--onlyvisible", "--name", "^" + name + "$"});
        std::vector<std::string> ids;
        std::istringstream lines(found.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ids.push_back(line);
        return ids;
    }

    // A capture of the shot rectangle, then the preview card's Draw.
    void capture_and_draw() {
        ASSERT_NO_FATAL_FAILURE(press_hotkey());
        ASSERT_NO_FATAL_FAILURE(drag(SHOT_X0, SHOT_Y0, SHOT_X1, SHOT_Y1));
        ASSERT_NO_FATAL_FAILURE(wait_delivered());
        original = only_png();
        ASSERT_FALSE(original.empty()) << home.log();
        std::string card = wait_window("Morvane preview");
        ASSERT_FALSE(card.empty()) << home.log();
        // Draw sits left of Upload in the card's bar.
        ASSERT_EQ(xdo({"mousemove", "--window", card, "190", "193", "click", "1"}).status, 0);
        ASSERT_FALSE(wait_window("Morvane drawing").empty()) << home.log();
        auto g = visible("Morvane drawing");
        ASSERT_TRUE(g);
        window = *g;
    }

    // A point of the editor window, from its top-left corner.
    void click_at(int x, int y) {
        ASSERT_EQ(xdo({"mousemove", std::to_string(window.x + x), std::to_string(window.y + y), "click", "1"})
                      .status,
                  0);
    }
    // A drag inside the editor window between two of its points.
    void drag_in_editor(int x0, int y0, int x1, int y1) {
        ASSERT_NO_FATAL_FAILURE(drag(window.x + x0, window.y + y0, window.x + x1, window.y + y1));
    }
    // The footer's buttons stand at the bottom right: Save last, Upload before it.
    void click_save() { click_at(window.width - 44, window.height - 29); }
    void click_upload() { click_at(window.width - 121, window.height - 29); }
    // The toolbar's tool chips, at the UI font's widths: Box, Arrow, Line, Text.
    void choose_text_tool() { click_at(215, 36 + 9 + 15); }

    // Box in the picture's upper-left quarter, "hello" in its lower-right one.
    void draw_box_and_text() {
        const int cx = window.width / 2, cy = window.height / 2;
        ASSERT_NO_FATAL_FAILURE(drag_in_editor(cx - 250, cy - 200, cx - 80, cy - 70));
        ASSERT_NO_FATAL_FAILURE(choose_text_tool());
        ASSERT_NO_FATAL_FAILURE(click_at(cx + 80, cy + 80));
        ASSERT_EQ(xdo({"type", "--delay", "30", "hello"}).status, 0);
    }

    std::vector<fs::path> pngs() {
        std::vector<fs::path> found;
        if (!fs::exists(home.path() / "Screenshots")) return found;
        for (auto& entry : fs::recursive_directory_iterator(home.path() / "Screenshots"))
            if (entry.path().extension() == ".png") found.push_back(entry.path());
        return found;
    }
    fs::path only_png() {
        auto found = pngs();
        return found.size() == 1 ? found.front() : fs::path();
    }
    fs::path new_png() {
        for (const fs::path& p : pngs())
            if (p != original) return p;
        return {};
    }

    static QImage load(const fs::path& path) {
        return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32);
    }

    // The marked-up picture differs from the original only by a rectangle
    // outline in its upper-left quarter and the text in its lower-right one,
    // and the outline is drawn in the box's colour.
    void expect_box_and_text(const QImage& before, const QImage& after) {
        ASSERT_EQ(after.size(), before.size());
        const int w = before.width(), h = before.height();
        int left = w, top = h, right = -1, bottom = -1;
        int text_pixels = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (before.pixel(x, y) == after.pixel(x, y)) continue;
                const bool upper_left = x < w / 2 && y < h / 2, lower_right = x >= w / 2 && y >= h / 2;
                ASSERT_TRUE(upper_left || lower_right) << "changed at " << x << "," << y;
                if (lower_right) {
                    ++text_pixels;
                    continue;
                }
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
        EXPECT_GT(text_pixels, 20) << "the text left no pixels";
        ASSERT_GT(right - left, 40);
        ASSERT_GT(bottom - top, 40);
        // The box's colour runs along the middle of each side of the outline.
        const int mx = (left + right) / 2, my = (top + bottom) / 2;
        auto has_colour = [&](int x0, int y0, int dx, int dy) {
            for (int i = 0; i < 8; ++i)
                if (after.pixel(x0 + dx * i, y0 + dy * i) == BOX_COLOUR) return true;
            return false;
        };
        EXPECT_TRUE(has_colour(mx, top, 0, 1));
        EXPECT_TRUE(has_colour(mx, bottom, 0, -1));
        EXPECT_TRUE(has_colour(left, my, 1, 0));
        EXPECT_TRUE(has_colour(right, my, -1, 0));
        // Inside the outline the picture is as it was.
        for (int y = top + 10; y < bottom - 10; ++y)
            for (int x = left + 10; x < right - 10; ++x)
                ASSERT_EQ(before.pixel(x, y), after.pixel(x, y)) << x << "," << y;
    }

    // The footer's hint as the screen shows it.
    std::vector<unsigned> hint_pixels() {
        grab_screen();
        std::vector<unsigned> pixels;
        for (int y = window.y + window.height - 40; y < window.y + window.height - 16; ++y)
            for (int x = window.x + 14; x < window.x + 400; ++x) pixels.push_back(screen_pixel(x, y));
        return pixels;
    }

    Geometry window;
    fs::path original;
};

}  // namespace

TEST_F(DrawingRoad, DrawOpensTheEditorAndSaveDeliversTheMarkedUpPicture) {
    start();
    ASSERT_NO_FATAL_FAILURE(capture_and_draw());
    // The picture and the editor's chrome, within the display less 140 px.
    EXPECT_EQ(window.width, SHOT_W + 28);
    EXPECT_EQ(window.height, SHOT_H + 132);
    EXPECT_EQ(window.x, (1920 - window.width) / 2);
    EXPECT_EQ(window.y, (1080 - window.height) / 2);

    ASSERT_NO_FATAL_FAILURE(draw_box_and_text());
    ASSERT_NO_FATAL_FAILURE(click_save());
    ASSERT_NO_FATAL_FAILURE(wait_delivered(2));
    EXPECT_TRUE(e2e::wait_until([&] { return visible_windows("Morvane drawing").empty(); }, 5s));

    fs::path saved = new_png();
    ASSERT_FALSE(saved.empty());
    const QImage before = load(original), after = load(saved);
    ASSERT_NO_FATAL_FAILURE(expect_box_and_text(before, after));

    // The new capture is in the history next to the one drawn on, which is unchanged.
    std::string history = test_support::read_whole_file(home.path() / "history.jsonl");
    EXPECT_NE(history.find(saved.filename().string()), std::string::npos) << history;
    EXPECT_NE(history.find(original.filename().string()), std::string::npos) << history;
    EXPECT_EQ(load(original), before);

    // The clipboard holds the new picture.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            auto png = clipboard("image/png");
            QImage pasted = QImage::fromData(QByteArray(png.out.data(), qsizetype(png.out.size())), "PNG");
            return !pasted.isNull() && pasted.convertToFormat(QImage::Format_ARGB32) == after;
        },
        5s));
    // No preview card comes up for the new capture.
    EXPECT_TRUE(visible_windows("Morvane preview").empty());
}

TEST_F(DrawingRoad, EscapeTwiceThrowsTheDrawingAway) {
    start();
    ASSERT_NO_FATAL_FAILURE(capture_and_draw());
    const int cx = window.width / 2, cy = window.height / 2;
    ASSERT_NO_FATAL_FAILURE(drag_in_editor(cx - 100, cy - 100, cx + 100, cy + 50));
    // The first Escape only asks: the footer's hint changes and the window stays.
    const std::vector<unsigned> hint_before = hint_pixels();
    ASSERT_EQ(xdo({"key", "Escape"}).status, 0);
    ASSERT_TRUE(e2e::wait_until([&] { return hint_pixels() != hint_before; }, 5s));
    EXPECT_FALSE(visible_windows("Morvane drawing").empty());
    ASSERT_EQ(xdo({"key", "Escape"}).status, 0);
    EXPECT_TRUE(e2e::wait_until([&] { return visible_windows("Morvane drawing").empty(); }, 5s))
        << home.log();
    EXPECT_EQ(home.count_in_log("delivered "), 1);
    EXPECT_EQ(pngs().size(), 1u);
}

TEST_F(DrawingRoad, UploadSendsTheMarkedUpPicture) {
    test_support::HttpsServer server;
    const std::string link = "https://img.example/drawn.png";
    server.reply({{"body", link}});
    start(R"({"host": "custom", "custom_url": ")" + server.url("/upload") + R"(", "custom_field": "file"})");
    ASSERT_NO_FATAL_FAILURE(capture_and_draw());
    ASSERT_NO_FATAL_FAILURE(draw_box_and_text());
    ASSERT_NO_FATAL_FAILURE(click_upload());
    ASSERT_TRUE(home.wait_for_log("uploaded ", 20s)) << home.log();

    fs::path saved = new_png();
    ASSERT_FALSE(saved.empty());
    ASSERT_NO_FATAL_FAILURE(expect_box_and_text(load(original), load(saved)));
    auto request = server.request(1);
    ASSERT_TRUE(request);
    // The file part carries the new capture's file, not the one drawn on.
    const std::string png_bytes = test_support::read_whole_file(saved);
    EXPECT_NE(request->body.find(png_bytes), std::string::npos);
    EXPECT_EQ(request->body.find(test_support::read_whole_file(original)), std::string::npos);
    EXPECT_EQ(home.count_in_log("uploaded "), 1) << home.log();
    e2e::wait_until([&] { return clipboard().out == link; }, 5s);
    EXPECT_EQ(clipboard().out, link);
}

// The History page's viewer on a headless page: the picture layers, the zoom
// control and its input, the highlights, the file check and the quick switch.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "library/text_store.h"
#include "main_window/history_page_fixture.h"

using history_test::CaptureId;
using history_test::HistoryPage;
using history_test::numbered;
using history_test::PageFixture;

namespace {

// Sets every entry to the same size, so whichever capture is shown reports w × h; a zero in either
// dimension leaves the picture without a size. Two paints follow the update before the caller
// reads the frame or the page state.
void resize_entries(PageFixture& f, std::uint32_t w, std::uint32_t h) {
    f.update_history([&](library::History& hist) {
        for (auto& e : hist.entries) {
            e.width = w;
            e.height = h;
        }
    });
    f.paint();
    f.paint();
}

// Returns the centre of a node's laid-out bounds. The node must not be null, so callers pass the
// result of a find that is expected to succeed.
ui::Point middle_of(const ui::LaidOut* node) {
    return {node->bounds.x + node->bounds.width / 2, node->bounds.y + node->bounds.height / 2};
}

// A picture of this size, counting the full pictures the viewer asks for.
struct CountingViewer {
    // Must stay declared before f: members are built in declaration order, and f's constructor
    // reads files.path().
    e2e::TempDir files;
    PageFixture f;
    // Held by shared_ptr so the decode function stored in the page keeps its own reference to the
    // counter.
    std::shared_ptr<int> decodes = std::make_shared<int>(0);
    explicit CountingViewer(std::size_t captures) : f(numbered(captures, files.path())) {
        f.update([&](HistoryPage& p, ui::App&) {
            // Replaces the page's picture decoder. Each full-picture request adds one to the count
            // and gets a decode whose state is never finished, so those pictures stay pending.
            p.pictures->decode = [count = decodes](ui::App&, const ui::PictureRequest&) {
                ++*count;
                return main_window::PictureDecode(std::make_shared<main_window::PictureDecode::State>());
            };
        });
    }
};

}  // namespace

TEST(HistoryViewer, SubtitleAndTheFittedPercentage) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    const ui::Frame& frame = f.frame();
    // 100 x 50 fits: shown at its own size.
    EXPECT_EQ(frame.text_of("zoom-reset"), "100%");
    // The subtitle ends with a middle dot and the capture's size written with a multiplication
    // sign.
    EXPECT_NE(frame.text_of("capture-subtitle").find("  \u00b7  100 \u00d7 50"), std::string::npos);
    resize_entries(f, 8000, 4000);
    const ui::Rect area = *f.state().viewer_bounds;
    // The fitted scale is the smaller axis ratio. For example, an 800 × 600 area gives min(0.1,
    // 0.15) = 0.1, so the button reads 10%.
    const float fit = std::min(area.width / 8000, area.height / 4000);
    EXPECT_EQ(f.frame().text_of("zoom-reset"), fmt::format("{}%", std::lround(fit * 100)));
}

TEST(HistoryViewer, NoZoomWithoutASize) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    // A zero width gives the capture no size, so no control whose id starts with "zoom" is built.
    resize_entries(f, 0, 50);
    EXPECT_FALSE(f.frame().find("zoom"));
    // zoom_in is asked directly and must still leave the zoom unset.
    f.update([](HistoryPage& p, ui::App& app) { p.zoom_in(std::nullopt, 1, app); });
    EXPECT_FALSE(f.state().zoom);
}

TEST(HistoryViewer, DoubleClickWheelAndDragThroughTheWindow) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    resize_entries(f, 4000, 3000);
    const ui::Point mid = middle_of(f.frame().find("picture"));
    f.window->mouse_down(mid, ui::MouseButton::Left, {}, 1);
    f.window->mouse_up(mid);
    // A press with click count 2 switches from fit to the picture's own size, scale 1.
    f.window->mouse_down(mid, ui::MouseButton::Left, {}, 2);
    f.window->mouse_up(mid);
    ASSERT_TRUE(f.state().zoom);
    EXPECT_EQ(f.state().zoom->scale, 1.0f);
    EXPECT_EQ(f.frame().text_of("zoom-reset"), "100%");
    // A drag to the right by 300 px moves the picture point under the middle left by 300.
    const ui::Point before = f.state().zoom->centre;
    f.frame();
    f.window->mouse_move(mid);
    f.window->mouse_down(mid);
    // Thirty moves in 10 px steps, ending 300 px right of where the press began.
    for (int dx = 10; dx <= 300; dx += 10) f.window->mouse_move({mid.x + dx, mid.y}, {});
    f.window->mouse_up({mid.x + 300, mid.y});
    // At scale 1 one screen pixel is one picture unit, so the centre moves 300 against the drag
    // and y is unchanged.
    EXPECT_FLOAT_EQ(f.state().zoom->centre.x, before.x - 300);
    EXPECT_FLOAT_EQ(f.state().zoom->centre.y, before.y);
    // A wheel notch towards the user zooms out about the pointer; the page does not scroll.
    ui::ScrollEvent notch;
    notch.position = mid;
    notch.unit = ui::ScrollUnit::Lines;
    // A single notch of three lines towards the user divides the scale by 1.2, giving about 0.833.
    notch.amount = {0, -3};
    notch.delta = {0, 40};
    f.window->scroll_wheel(notch);
    EXPECT_FLOAT_EQ(f.state().zoom->scale, 1 / 1.2f);
    // The third click of a triple click does nothing; a double click returns to fit.
    f.window->mouse_down(mid, ui::MouseButton::Left, {}, 3);
    f.window->mouse_up(mid);
    EXPECT_TRUE(f.state().zoom);
    // A second double click clears the zoom, which returns the picture to fit.
    f.window->mouse_down(mid, ui::MouseButton::Left, {}, 2);
    f.window->mouse_up(mid);
    EXPECT_FALSE(f.state().zoom);
}

TEST(HistoryViewer, ZoomButtons) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    resize_entries(f, 4000, 3000);
    // From fit, the reset button jumps to 100%.
    ASSERT_TRUE(f.click("zoom-reset"));
    EXPECT_EQ(f.frame().text_of("zoom-reset"), "100%");
    // Steps go by a factor of 1.25: 100 → 125, then 125 → 100 → 80 on the two zoom-outs.
    ASSERT_TRUE(f.click("zoom-in"));
    EXPECT_EQ(f.frame().text_of("zoom-reset"), "125%");
    ASSERT_TRUE(f.click("zoom-out"));
    ASSERT_TRUE(f.click("zoom-out"));
    EXPECT_EQ(f.frame().text_of("zoom-reset"), "80%");
    // Reset while zoomed clears the zoom rather than going to 100% again.
    ASSERT_TRUE(f.click("zoom-reset"));
    EXPECT_FALSE(f.state().zoom);
}

TEST(HistoryViewer, AnotherCaptureIsShownFitted) {
    e2e::TempDir files;
    PageFixture f{numbered(2, files.path())};
    resize_entries(f, 4000, 3000);
    // toggle_fit zooms the first capture so the test can check that moving on drops the zoom.
    f.update([](HistoryPage& p, ui::App& app) { p.toggle_fit(std::nullopt, *app.windows().front(), app); });
    ASSERT_TRUE(f.state().zoom);
    // The right arrow moves to the other capture, which must come up fitted.
    f.key("right");
    f.frame();
    EXPECT_FALSE(f.state().zoom);
}

TEST(HistoryViewer, AGoneFileShowsItsThumbnailAndCannotBeZoomed) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    // Capture 1001 gets a thumbnail, which the viewer falls back on once the file is removed.
    f.update_history([](library::History& h) { h.thumbnails.insert(1001); });
    resize_entries(f, 4000, 3000);
    f.update([](HistoryPage& p, ui::App& app) { p.toggle_fit(std::nullopt, *app.windows().front(), app); });
    std::filesystem::remove(files.path() / "shot1.png");
    // Activating the window asks again.
    f.update([](HistoryPage& p, ui::App&) { p.file_check_started.reset(); });
    f.frame();
    // The check answers asynchronously, so events are pumped until it reports the file missing.
    ASSERT_TRUE(f.pump_until([&] { return f.state().file_check && !f.state().file_check->exists; }));
    const ui::Frame& frame = f.frame();
    EXPECT_EQ(frame.text_of("capture-gone"), "The original file is gone. This is its thumbnail.");
    EXPECT_FALSE(frame.find("zoom"));
    EXPECT_FALSE(f.state().zoom);
    // The thumbnail shown gives no picture size, so zoom stays unavailable.
    EXPECT_FALSE(f.state().picture_size);
    // Without a link a right press opens nothing.
    const ui::Point mid = middle_of(frame.find("picture"));
    // With the file gone the capture menu is not offered, and a right press leaves capture_menu
    // unset.
    f.window->mouse_down(mid, ui::MouseButton::Right);
    f.window->mouse_up(mid, ui::MouseButton::Right);
    EXPECT_FALSE(f.state().capture_menu);
}

TEST(HistoryViewer, HighlightsSitOnTheMatchingWords) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    // Each word is x, y, width, height, text in picture pixels. Only the first word matches the
    // filter below.
    std::vector<library::Word> words{{400, 300, 200, 40, "Invoice"}, {0, 0, 50, 20, "total"}};
    ASSERT_TRUE(library::write_word_file(1001, words));
    resize_entries(f, 4000, 3000);
    // The filter is lower case, yet it still matches "Invoice".
    f.update([](HistoryPage& p, ui::App&) { p.filter.words = {"invoice"}; });
    f.frame();
    auto boxes = f.frame().find_all("highlight");
    ASSERT_EQ(boxes.size(), 1u);
    const ui::Rect area = *f.state().viewer_bounds;
    const float k = std::min(area.width / 4000, area.height / 3000);
    // The fitted picture is centred in the area. For a 4000 × 3000 picture in an 800 × 600 area, k
    // = 0.2 and both offsets equal the area's origin.
    const float ox = area.x + (area.width - 4000 * k) / 2, oy = area.y + (area.height - 3000 * k) / 2;
    // Boxes are padded 3 px on every side: x and y move back by 3 and the width grows by 6. With k
    // = 0.2 the width is 200 × 0.2 + 6 = 46.
    EXPECT_NEAR(boxes[0]->bounds.x, ox + 400 * k - 3, 0.01);
    EXPECT_NEAR(boxes[0]->bounds.y, oy + 300 * k - 3, 0.01);
    EXPECT_NEAR(boxes[0]->bounds.width, 200 * k + 6, 0.01);
    // Zoomed, the box follows the picture.
    f.update([](HistoryPage& p, ui::App& app) { p.toggle_fit(std::nullopt, *app.windows().front(), app); });
    boxes = f.frame().find_all("highlight");
    ASSERT_EQ(boxes.size(), 1u);
    // At scale 1 the box is 200 + 6 = 206 px wide.
    EXPECT_NEAR(boxes[0]->bounds.width, 206, 0.01);
    // Clearing the search removes them without reading the file again.
    std::filesystem::remove_all(library::words_folder());
    f.update([](HistoryPage& p, ui::App&) { p.filter.words.clear(); });
    EXPECT_TRUE(f.frame().find_all("highlight").empty());
    f.update([](HistoryPage& p, ui::App&) { p.filter.words = {"total"}; });
    EXPECT_EQ(f.frame().find_all("highlight").size(), 1u)
        << "the word boxes are kept for the capture and version";
}

TEST(HistoryViewer, QuickSwitchHoldsFullPicturesBackUntilTheKeysStop) {
    CountingViewer v{101};
    v.f.frame();
    // Full pictures decoded by the first frame, used as the baseline.
    const int at_start = *v.decodes;
    // An arrow key held down: a press every 30 ms through 100 captures.
    for (int i = 0; i < 100; ++i) {
        v.f.advance(std::chrono::milliseconds(30));
        v.f.key("right");
        v.f.frame();
    }
    EXPECT_EQ(*v.decodes, at_start) << "no full picture while the focus runs";
    EXPECT_TRUE(v.f.state().quick_switch);
    // 120 ms with no key ends the quick switch, and exactly one full picture is then requested.
    v.f.advance(std::chrono::milliseconds(120));
    v.f.frame();
    EXPECT_FALSE(v.f.state().quick_switch);
    EXPECT_EQ(*v.decodes, at_start + 1) << "one full picture once the keys stop";
}

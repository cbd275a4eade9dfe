#include "capture/selection.h"

#include <gtest/gtest.h>

#include <QImage>
#include <limits>

#include "framework/app.h"
#include "framework/fixture.h"
#include "support/painted_scale.h"

namespace {

using capture::Selection;
using capture::SnapWindow;

const capture::MonitorRect MONITOR{1920, 0, 1920, 1080, 1.0f};

TEST(SnapTarget, TopmostWindowClippedToTheMonitor) {
    std::vector<SnapWindow> windows{
        {"editor", "notes.txt", 2000, 100, 400, 300},
        {"browser", "Start", 1800, 50, 800, 600},  // reaches past the monitor's left edge
        {"tall", "T", 3700, 900, 400, 400},        // past the right and bottom edges
    };
    struct Case {
        std::int32_t px, py;
        Selection want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2100, 200, {"editor", "notes.txt", 2000, 100, 400, 300}},  // above the browser
             {1950, 60, {"browser", "Start", 1920, 50, 680, 600}},       // left part cut off
             {3800, 1000, {"tall", "T", 3700, 900, 140, 180}},
             {3000, 900, {"Desktop", "", 1920, 0, 1920, 1080}},  // nothing there: whole monitor
         }) {
        EXPECT_EQ(capture::snap_target_at(windows, MONITOR, 1920, 1080, c.px, c.py), c.want)
            << c.px << "," << c.py;
    }
}

TEST(SnapTarget, WindowEntirelyOffTheFrozenAreaStopsTheSearch) {
    // The point is inside the window but the window lies outside this monitor.
    std::vector<SnapWindow> windows{{"elsewhere", "x", 0, 0, 500, 500}, {"below", "y", 0, 0, 4000, 2000}};
    EXPECT_EQ(capture::snap_target_at(windows, MONITOR, 1920, 1080, 100, 100),
              (Selection{"Desktop", "", 1920, 0, 1920, 1080}));
}

TEST(DragRect, ClampsAndOrdersCorners) {
    auto r = capture::clamp_drag_rect({300, 250}, {-20, 900}, 800, 600);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 250);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 600);
}

TEST(DragRect, PictureRectangleCarriesTheScale) {
    // 150 %: the window is 1280 x 720 logical pixels over a 1920 x 1080 picture.
    auto r = capture::clamp_drag_rect({100, 100}, {200, 150}, 1280, 720);
    auto p = capture::drag_rect_in_picture(r, {1280, 720}, 1920, 1080);
    EXPECT_EQ(p.x, 150u);
    EXPECT_EQ(p.y, 150u);
    EXPECT_EQ(p.width, 150u);
    EXPECT_EQ(p.height, 75u);
    // A zero-sized viewport (before the first layout) gives nothing, not a division by zero.
    auto none = capture::drag_rect_in_picture(r, {0, 0}, 1920, 1080);
    EXPECT_EQ(none.width, 0u);
}

TEST(Coordinates, SaturateInsteadOfOverflowing) {
    EXPECT_EQ(capture::to_point_coordinate(2.5), 3);
    EXPECT_EQ(capture::to_point_coordinate(-2.5), -3);
    EXPECT_EQ(capture::to_point_coordinate(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(capture::to_point_coordinate(3e9), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(capture::to_corner_coordinate(-4, 100), 0u);
    EXPECT_EQ(capture::to_corner_coordinate(std::numeric_limits<double>::quiet_NaN(), 100), 0u);
    EXPECT_EQ(capture::to_corner_coordinate(1e12, 100), 100u);
    EXPECT_EQ(capture::to_corner_coordinate(49.5, 100), 50u);
}

TEST(Crop, SwapsRedAndBlueAndForcesAlpha) {
    // 3 x 2 picture, pixel (x, y) = B x, G y, R 7, A 0.
    std::vector<std::uint8_t> bgra;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bgra.insert(bgra.end(), {std::uint8_t(x), std::uint8_t(y), 7, 0});
    auto out = capture::crop_to_rgba(bgra, 3, 1, 1, 2, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (std::vector<std::uint8_t>{7, 1, 1, 255, 7, 1, 2, 255}));
}

TEST(Crop, RefusesRectanglesOutsideTheBuffer) {
    std::vector<std::uint8_t> bgra(3 * 2 * 4);
    EXPECT_FALSE(capture::crop_to_rgba(bgra, 3, 2, 0, 2, 1));  // too wide
    EXPECT_FALSE(capture::crop_to_rgba(bgra, 3, 0, 1, 1, 2));  // too low
    EXPECT_FALSE(capture::crop_to_rgba(bgra, 3, 0, std::numeric_limits<std::uint32_t>::max(), 1, 1));
    EXPECT_TRUE(capture::crop_to_rgba(bgra, 3, 0, 0, 3, 2));
}

// At 150 % a corner at window x 667 is device x 1000.5: a 1 px line there
// would be smeared over two device columns in blended colours. Each pixel
// across the left edge is the border's colour or one of the two sides'.
TEST(SelectionBorder, IsDrawnOnWholeDevicePixelsAtAFractionalScale) {
    ui_test::use_offscreen_platform();
    ui::App app;
    const ui::Size viewport{1280, 720};
    auto view = app.new_entity<ui_test::FnView>([viewport](ui::Window&, ui::App&) {
        ui::Element root = ui::div().relative().size_full().bg(ui::rgb(0x000000));
        capture::paint_overlay_selection(root, viewport, 667, 100, 933, 300, std::nullopt, 1.5f);
        return root;
    });
    ui::Window* window = ui_test::headless(app, view, viewport);
    QImage image = test_support::paint_at_scale(*window, 1.5f);
    const QRgb border = qRgb(0xC2, 0xA2, 0xE9), inside = qRgb(0, 0, 0), dimmed = image.pixel(900, 300);
    // Float edges may leave a pixel a hair off; a smeared line is off by half.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
               std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    int border_columns = 0;
    for (int x = 995; x < 1008; ++x) {
        QRgb p = image.pixel(x, 300);
        EXPECT_TRUE(near(p, border) || near(p, inside) || near(p, dimmed))
            << "x " << x << ": " << std::hex << p;
        border_columns += near(p, border);
    }
    EXPECT_EQ(border_columns, 2) << "1 px is 1.5 device pixels, drawn as 2";
}

}  // namespace

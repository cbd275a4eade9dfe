// The viewer's zoom and pan rules, without a window.
#include "main_window/viewer_zoom.h"

#include <gtest/gtest.h>

#include "framework/pointer_events.h"

#include <cmath>
#include <initializer_list>
#include <vector>

using main_window::clamp_pan;
using main_window::PanAnchor;
using main_window::ViewerGeometry;
using main_window::ViewerZoom;

namespace {

// An area of 400 x 300 at (100, 50) in the window.
ViewerGeometry geometry(float picture_w, float picture_h, float device_scale = 1) {
    return *main_window::viewer_geometry({100, 50, 400, 300}, ui::Size{picture_w, picture_h}, device_scale);
}

struct Viewer {
    ViewerGeometry g;
    std::optional<ViewerZoom> zoom;
    std::optional<PanAnchor> pan;

    float scale() const { return main_window::current_view(g, zoom).scale; }
    bool in() {
        return main_window::zoom_to(g, main_window::zoom_in_target(g, zoom), std::nullopt, zoom, pan);
    }
    bool out() {
        return main_window::zoom_to(g, main_window::zoom_out_target(g, zoom), std::nullopt, zoom, pan);
    }
    ui::Point corner() const { return g.corner_of(main_window::current_view(g, zoom)); }
};

}  // namespace

TEST(ClampPan, CentresWhatFitsAndKeepsTheRestCoveringTheArea) {
    struct Case {
        ui::Point centre;
        float scale;
        float picture_w, picture_h;
        ui::Point want;
    };
    for (const Case& c : std::initializer_list<Case>{
             // Smaller than the area: centred whatever the centre says.
             {{0, 0}, 1, 200, 100, {100, 100}},
             {{5000, -9}, 1, 200, 100, {100, 100}},
             // Larger: the centre lands in the middle...
             {{400, 300}, 1, 800, 600, {-200, -150}},
             // ...but an edge never leaves the area's edge.
             {{10, 10}, 1, 800, 600, {0, 0}},
             {{790, 590}, 1, 800, 600, {-400, -300}},
             // Each axis on its own: clamped across, centred down.
             {{0, 50}, 2, 1000, 100, {0, 50}},
         }) {
        ui::Point got = clamp_pan(ViewerZoom{c.centre, c.scale}, 400, 300, c.picture_w, c.picture_h);
        EXPECT_EQ(got, c.want) << c.centre.x << "," << c.centre.y << " x" << c.scale;
    }
}

TEST(ViewerGeometry, NothingToZoomWithoutASizeOrAnArea) {
    EXPECT_FALSE(main_window::viewer_geometry({0, 0, 400, 300}, std::nullopt, 1));
    EXPECT_FALSE(main_window::viewer_geometry({0, 0, 0.5f, 300}, ui::Size{10, 10}, 1));
    EXPECT_FALSE(main_window::viewer_geometry({0, 0, 400, 0}, ui::Size{10, 10}, 1));
    EXPECT_TRUE(main_window::viewer_geometry({0, 0, 1, 1}, ui::Size{10, 10}, 1));
}

TEST(ViewerGeometry, ScaleLimitsCountDevicePixels) {
    struct Case {
        float picture_w, picture_h, device_scale;
        float fit, one_to_one, lowest, highest;
    };
    for (const Case& c : std::initializer_list<Case>{
             {800, 600, 1, 0.5f, 1, 0.5f, 8},
             {800, 300, 1, 0.5f, 1, 0.5f, 8},  // the narrower side decides
             {200, 100, 1, 1, 1, 1, 8},        // never drawn larger than its own size
             {200, 100, 1.5f, 1, 1 / 1.5f, 1 / 1.5f, 8 / 1.5f},
             {800, 600, 2, 0.5f, 0.5f, 0.5f, 4},
         }) {
        ViewerGeometry g = geometry(c.picture_w, c.picture_h, c.device_scale);
        EXPECT_FLOAT_EQ(g.fit_scale(), c.fit);
        EXPECT_FLOAT_EQ(g.one_to_one_scale(), c.one_to_one);
        EXPECT_FLOAT_EQ(g.lowest_scale(), c.lowest);
        EXPECT_FLOAT_EQ(g.highest_scale(), c.highest);
    }
}

TEST(ViewerZoomSteps, StepInStopsAtOneToOneAndEndsAtEightDevicePixels) {
    Viewer v{geometry(800, 600)};
    std::vector<float> scales;
    while (v.in()) scales.push_back(v.scale());
    std::vector<float> want{0.625f, 0.78125f, 0.9765625f, 1.0f};
    for (float s = 1.25f; s < 8; s *= 1.25f) want.push_back(s);
    want.push_back(8);
    EXPECT_EQ(scales, want);
    EXPECT_FALSE(v.in()) << "at the highest scale a step changes nothing";
}

TEST(ViewerZoomSteps, StepOutFromOneToOneReturnsToFit) {
    Viewer v{geometry(800, 600)};
    ASSERT_TRUE(main_window::toggle_fit(v.g, std::nullopt, v.zoom, v.pan));
    ASSERT_EQ(v.scale(), 1.0f);
    std::vector<float> scales;
    while (v.out()) scales.push_back(v.scale());
    std::vector<float> want{0.8f, 0.64f, 0.512f, 0.5f};
    ASSERT_EQ(scales.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(scales[i], want[i]) << i;
    EXPECT_FALSE(v.zoom) << "landing on the fit scale is fit mode";
    EXPECT_FALSE(v.out()) << "fit mode at the lowest scale stays put without a redraw";
}

TEST(ViewerZoomSteps, SmallPictureOnAScaledScreenCanShrinkToOneToOne) {
    // At 1.5 device pixels per layout pixel the own-size picture reads 150%;
    // one picture pixel per device pixel is below the fit scale.
    Viewer v{geometry(200, 100, 1.5f)};
    EXPECT_EQ(main_window::zoom_percent_label(1.5f, v.scale()), "150%");
    ASSERT_TRUE(v.out());
    EXPECT_FLOAT_EQ(v.scale(), 0.8f);
    ASSERT_TRUE(v.out()) << "the next step stops at one-to-one";
    EXPECT_FLOAT_EQ(v.scale(), 1 / 1.5f);
    EXPECT_FALSE(v.out()) << "the lowest scale";
    EXPECT_EQ(main_window::zoom_percent_label(1.5f, v.scale()), "100%");
    EXPECT_FLOAT_EQ(v.corner().x, 200 - 200 / 1.5f / 2) << "still centred";
    EXPECT_FLOAT_EQ(v.corner().y, 150 - 100 / 1.5f / 2);
}

TEST(ViewerZoomSteps, PercentLabel) {
    struct Case {
        float device_scale, scale;
        const char* want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1, 1, "100%"},
             {1.5f, 1, "150%"},
             {1, 0.5f, "50%"},
             {1, 0.125f, "13%"},  // 12.5 rounds away from zero
             {1, 0.3333f, "33%"},
             {2, 4, "800%"},
         })
        EXPECT_EQ(main_window::zoom_percent_label(c.device_scale, c.scale), c.want)
            << c.device_scale << " " << c.scale;
}

TEST(ViewerZoomSteps, ZoomAtAPointKeepsThatPointUnderThePointer) {
    Viewer v{geometry(1600, 1200)};
    // Window point (200, 100) is area point (100, 50); the fitted picture
    // (scale 0.25) starts at (0, 0), so that is picture point (400, 200).
    ui::Point pointer{200, 100};
    ASSERT_TRUE(main_window::zoom_to(v.g, 1.0f, pointer, v.zoom, v.pan));
    ui::Point corner = v.corner();
    EXPECT_FLOAT_EQ((100 - corner.x) / v.scale(), 400);
    EXPECT_FLOAT_EQ((50 - corner.y) / v.scale(), 200);
}

TEST(ViewerZoomSteps, ZoomAtACornerIsClampedIntoThePicture) {
    Viewer v{geometry(1600, 1200)};
    ASSERT_TRUE(main_window::zoom_to(v.g, 1.0f, ui::Point{100, 50}, v.zoom, v.pan));
    EXPECT_EQ(v.corner(), (ui::Point{0, 0}));
    // The stored centre is the one shown: the middle of the area.
    EXPECT_EQ(v.zoom->centre, (ui::Point{200, 150}));
}

TEST(ViewerZoomSteps, AxisNarrowerThanTheAreaStaysCentred) {
    // 2000 x 200: zoomed to one-to-one it overflows across but not down.
    Viewer v{geometry(2000, 200)};
    ASSERT_TRUE(main_window::zoom_to(v.g, 1.0f, ui::Point{150, 60}, v.zoom, v.pan));
    EXPECT_EQ(v.corner().y, 50);
}

TEST(ViewerToggle, DoubleClickTogglesOneToOneAndBack) {
    Viewer v{geometry(800, 600)};
    v.pan = PanAnchor{{1, 1}, {2, 2}, 0.5f};
    ASSERT_TRUE(main_window::toggle_fit(v.g, ui::Point{300, 200}, v.zoom, v.pan));
    EXPECT_EQ(v.scale(), 1.0f);
    EXPECT_FALSE(v.pan) << "entering a zoom drops the drag's anchor";
    v.pan = PanAnchor{{1, 1}, {2, 2}, 1};
    ASSERT_TRUE(main_window::toggle_fit(v.g, ui::Point{300, 200}, v.zoom, v.pan));
    EXPECT_FALSE(v.zoom);
    EXPECT_TRUE(v.pan) << "leaving the zoom keeps it";
}

TEST(ViewerToggle, NothingWhenTheFitIsAlreadyOneToOne) {
    Viewer v{geometry(401, 301)};  // fit scale within 0.5 % of 1
    EXPECT_FALSE(main_window::toggle_fit(v.g, std::nullopt, v.zoom, v.pan));
    EXPECT_FALSE(v.zoom);
    std::optional<ViewerGeometry> none;
    EXPECT_FALSE(main_window::toggle_fit(none, std::nullopt, v.zoom, v.pan));
}

TEST(ViewerPan, DragStopsAtTheEdgeAndComesBackAtOnce) {
    Viewer v{geometry(800, 600)};
    ASSERT_TRUE(main_window::zoom_to(v.g, 1.0f, std::nullopt, v.zoom, v.pan));
    ASSERT_EQ(v.corner(), (ui::Point{-200, -150}));
    // The first move of a drag without an anchor only anchors it.
    EXPECT_FALSE(main_window::pan_to(v.g, {300, 200}, v.zoom, v.pan));
    ASSERT_TRUE(v.pan);
    // Dragging right by 1000 px: the picture's left edge stops at the area's.
    EXPECT_TRUE(main_window::pan_to(v.g, {1300, 200}, v.zoom, v.pan));
    EXPECT_EQ(v.corner(), (ui::Point{0, -150}));
    EXPECT_FALSE(main_window::pan_to(v.g, {1400, 200}, v.zoom, v.pan)) << "past the edge nothing moves";
    // The next drag moves it back at once: the stored centre is the one shown, not one past the edge.
    v.pan = PanAnchor{{1400, 200}, v.zoom->centre, v.zoom->scale};
    EXPECT_TRUE(main_window::pan_to(v.g, {1390, 200}, v.zoom, v.pan));
    EXPECT_EQ(v.corner(), (ui::Point{-10, -150}));
}

TEST(ViewerPan, NothingInFitMode) {
    Viewer v{geometry(800, 600)};
    EXPECT_FALSE(main_window::pan_to(v.g, {300, 200}, v.zoom, v.pan));
    EXPECT_FALSE(v.pan);
}

TEST(ViewerWheel, OneNotchIsOnePowerAndTheTurnIsCapped) {
    auto factor = [](ui::ScrollUnit unit, float y) {
        ui::ScrollEvent e;
        e.unit = unit;
        e.amount = {0, y};
        return main_window::wheel_zoom_factor(e);
    };
    // A notch as the framework reports it: 120 eighths of a degree = 3 lines.
    ui::ScrollEvent notch = ui::wheel_event({0, 0}, {0, 0}, {0, 120}, {});
    EXPECT_FLOAT_EQ(main_window::wheel_zoom_factor(notch), 1.2f);
    EXPECT_FLOAT_EQ(factor(ui::ScrollUnit::Lines, 1), std::pow(1.2f, 1.0f / 3));
    EXPECT_FLOAT_EQ(factor(ui::ScrollUnit::Lines, -3), 1 / 1.2f);
    EXPECT_FLOAT_EQ(factor(ui::ScrollUnit::Pixels, 60), 1.2f);
    EXPECT_FLOAT_EQ(factor(ui::ScrollUnit::Pixels, 30), std::sqrt(1.2f));
    EXPECT_FLOAT_EQ(factor(ui::ScrollUnit::Lines, 300), 2.0736f);
    EXPECT_NEAR(factor(ui::ScrollUnit::Pixels, -1e9f), 0.4823f, 1e-4);
}

TEST(ViewerWheel, WheelDuringADragEndsItsAnchor) {
    Viewer v{geometry(800, 600)};
    ASSERT_TRUE(main_window::zoom_to(v.g, 1.0f, std::nullopt, v.zoom, v.pan));
    v.pan = PanAnchor{{300, 200}, v.zoom->centre, v.zoom->scale};
    ASSERT_TRUE(main_window::zoom_to(v.g, v.scale() * 1.2f, ui::Point{300, 200}, v.zoom, v.pan));
    EXPECT_FALSE(v.pan);
}

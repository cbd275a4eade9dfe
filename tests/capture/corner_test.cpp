/*
 * Checks where the two corner cards go and how they stack. corner_rect turns a work area, a card
 * size, a margin and a lift into a physical-pixel rectangle, pick_work_area picks the monitor
 * under the pointer, and card_window_options describes an unfocused, frameless popup. The fixture
 * tests call show and hide on the toast and the preview of one app and read each card's lift. A
 * card that appears while the other stands is lifted above it, a leaving card does not count, a
 * visible card keeps its lift, and a hide before placement keeps the window hidden.
 */
#include <gtest/gtest.h>

#include "capture/corner.h"
#include "card_fixture.h"

using namespace card_test;
using namespace std::chrono_literals;
using capture::ToastKind;

namespace {

TEST(CornerRect, BottomRightOfTheWorkAreaAtTheMonitorScale) {
    // 150 %: the toast window (340 x 78) with lift 0, 14 px from the corner.
    platform::WorkArea area{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5f};
    capture::CornerPlacement p = capture::corner_rect(area, 340, 62 + 16, 14, 0 - 16);
    // The expected rectangle works out as 340 x 78 times 1.5 = 510 x 117, x = 1920 - 510 - 14 *
    // 1.5 = 1389, and y = 1040 - 117 - 1.5 * (14 - 16) = 926.
    EXPECT_EQ(p, (capture::CornerPlacement{1389, 926, 510, 117, 1.5f}));

    // A second monitor to the right with a panel at its top, at 100 %.
    platform::WorkArea right{{1920, 0, 1280, 1024}, {1920, 32, 1280, 992}, 1.0f};
    // Here the work area's bottom is 32 + 992 = 1024, so y = 1024 - 228 - 14 - 54 = 728.
    EXPECT_EQ(capture::corner_rect(right, 300, 228, 14, 70 - 16),
              (capture::CornerPlacement{1920 + 1280 - 300 - 14, 1024 - (14 + 228 + 54), 300, 228, 1.0f}));
}

TEST(CornerRect, PicksTheMonitorUnderThePointer) {
    // Two monitors side by side; the desktop rectangle is 40 px shorter than the first monitor.
    std::vector<platform::MonitorRect> monitors = {{0, 0, 1920, 1080, 1.0f}, {1920, 0, 1280, 1024, 1.0f}};
    platform::PixelRect desktop{0, 0, 3200, 1040};  // a panel along the bottom of the first monitor
    auto left = platform::pick_work_area(monitors, desktop, {100, 100});
    ASSERT_TRUE(left);
    // The first monitor clipped to the desktop: height 1080 becomes 1040. The second, only 1024
    // tall, stays whole.
    EXPECT_EQ(left->work, (platform::PixelRect{0, 0, 1920, 1040}));
    auto right = platform::pick_work_area(monitors, desktop, {2000, 500});
    EXPECT_EQ(right->monitor, (platform::PixelRect{1920, 0, 1280, 1024}));
    EXPECT_EQ(right->work, (platform::PixelRect{1920, 0, 1280, 1024}));
    auto outside = platform::pick_work_area(monitors, std::nullopt, {5000, 10});
    EXPECT_EQ(outside->monitor.x, 1920) << "off every monitor: the nearest one";
    EXPECT_EQ(outside->work, outside->monitor) << "no work area: the whole monitor";
    // With no monitors there is no area at all.
    EXPECT_FALSE(platform::pick_work_area({}, desktop, {0, 0}));
}

TEST(CornerWindow, OptionsOfACardWindow) {
    ui::WindowOptions o = capture::card_window_options("Morvane toast", 340, 78);
    EXPECT_EQ(o.title, "Morvane toast");
    EXPECT_EQ(o.kind, ui::WindowKind::Popup);
    EXPECT_FALSE(o.focus);
    EXPECT_FALSE(o.show);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_FALSE(o.frame);
    EXPECT_FALSE(o.taskbar);
    EXPECT_FALSE(o.bounds);
    EXPECT_EQ(o.logical_size, (ui::Size{340, 78}));
}

using StackingTest = CardFixture;

TEST_F(StackingTest, CardsStack8PxAboveEachOther) {
    capture::show_preview(*app, content(1));
    // The first card in an empty corner takes lift 0.
    EXPECT_EQ(preview().lift, 0);
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_EQ(toast().lift, 212 + 8) << "a toast over a standing preview";

    // The raised toast stays raised; the preview hides and comes again under it.
    capture::hide_preview(*app, true);
    capture::show_preview(*app, content(2));
    EXPECT_EQ(preview().lift, 0) << "the toast stands at 220, so the preview takes the corner";
    EXPECT_EQ(toast().lift, 220);

    capture::hide_toast(*app);
    // 110 ms lets the toast's exit finish, so it no longer stands when the next cards come.
    advance(110ms);
    capture::hide_preview(*app, true);
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_EQ(toast().lift, 0);
    capture::show_preview(*app, content(3));
    // Shown after the toast, the preview stacks above it at 70.
    EXPECT_EQ(preview().lift, 62 + 8);
}

TEST_F(StackingTest, ShowingACardCutsTheOtherCardsExitShort) {
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    capture::hide_toast(*app);
    ASSERT_TRUE(toast().closing);
    // The generation is recorded to check that show_preview raises it when it cuts the exit short.
    std::uint64_t generation = toast().generation;
    capture::show_preview(*app, content(1));
    EXPECT_FALSE(toast().visible);
    EXPECT_FALSE(toast().closing);
    EXPECT_GT(toast().generation, generation);
    EXPECT_EQ(on_card(), ToastKind::None);
    EXPECT_EQ(preview().lift, 0) << "the leaving toast does not count";

    capture::hide_preview(*app, false);
    ASSERT_TRUE(preview().closing);
    capture::show_toast(*app, msg(ToastKind::Updated));
    EXPECT_FALSE(preview().visible);
    // The cut-short preview also drops its content.
    EXPECT_FALSE(preview_has_content());
    EXPECT_EQ(toast().lift, 0);
}

TEST_F(StackingTest, AVisibleCardKeepsItsPlace) {
    capture::show_toast(*app, msg(ToastKind::Uploading));
    capture::show_preview(*app, content(1));
    // The preview goes above the standing toast at 70.
    EXPECT_EQ(preview().lift, 70);
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_EQ(toast().lift, 0) << "a visible toast keeps its lift while its content changes";
}

TEST_F(StackingTest, ACardHiddenBeforeItsPlacementRunsNeverShows) {
    // With animations off, hiding takes effect without an exit.
    kit::animations_on = false;
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    capture::hide_toast(*app);
    settle();  // the placement task runs after the update that asked for it
    EXPECT_FALSE(toast_window().visible());
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    settle();
    // The second show must reach the window, so the earlier hide did not block later placements.
    EXPECT_TRUE(toast_window().visible());
}

TEST_F(StackingTest, CardWithoutWindowDropsItsContent) {
    // Dropping the window stands for a card whose window is missing: show then leaves it
    // invisible.
    capture::toast_state(*app).window.reset();
    std::uint64_t generation = toast().generation;
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_FALSE(toast().visible);
    capture::hide_toast(*app);
    EXPECT_EQ(toast().generation, generation + 1) << "a hide only raises the generation";
}

}  // namespace

/*
 * Checks the motion helpers: the easing curves, the animated wrappers that kit builds around
 * elements, and the switch that turns animation on or off. Wrappers are inspected by calling their
 * restyle payload at progress 0 and 1 on a copy of the element. Each helper is checked again with
 * kit::animations_on false, to see it fall back to a plain element or to none. kit::animations_on
 * is process-wide state, so the fixture sets it back to true after every test. The sync tests also
 * check that the framework's AnimationsSwitch agrees with the flag and that the desktop preference
 * is read only when needed.
 */
#include "ui/motion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "e2e/harness.h"
#include "kit_fixture.h"
#include "ui/easing.h"
#include "ui/kit.h"

using namespace kit_test;
using namespace std::chrono_literals;

namespace {

// Fixed points pin each curve. ease_in_out_quad(0.25) is 2·0.25² = 0.125, and 0.75 mirrors it as 1
// − 0.125 = 0.875. ease_out_quint(0.5) is 1 − 0.5⁵ = 0.96875. pulse_between peaks at 1.0 at a
// quarter and bottoms at 0.35 at three quarters; it starts at 0.675, halfway between the two.
TEST(Easing, Curves) {
    EXPECT_FLOAT_EQ(kit::ease_out_quint(0), 0);
    EXPECT_FLOAT_EQ(kit::ease_out_quint(1), 1);
    EXPECT_FLOAT_EQ(kit::ease_out_quint(0.5f), 1 - std::pow(0.5f, 5.0f));
    EXPECT_FLOAT_EQ(kit::ease_in_out_quad(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(kit::ease_in_out_quad(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(kit::ease_in_out_quad(0.75f), 0.875f);
    EXPECT_NEAR(kit::pulse_between(0), 0.675f, 1e-6);
    EXPECT_NEAR(kit::pulse_between(0.25f), 1.0f, 1e-6);
    EXPECT_NEAR(kit::pulse_between(0.75f), 0.35f, 1e-6);
}

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // Tests here switch the global flag off, and resetting it keeps later tests from starting with
    // animations disabled.
    void TearDown() override { kit::animations_on = true; }
};

TEST_F(MotionTest, CornerCardEntersAndLeaves) {
    kit::animations_on = true;
    ui::Element entering = kit::corner_card(62, false, 3, ui::div().id("toast"));
    ASSERT_EQ(entering.children.size(), 1u);
    const ui::Element& card = entering.children[0];
    EXPECT_EQ(card.id(), "toast");
    EXPECT_EQ(card.style.position, ui::Position::Absolute);
    EXPECT_EQ(card.style.left, ui::px(0));
    EXPECT_EQ(card.style.right, ui::px(0));
    EXPECT_EQ(card.style.height, ui::px(62));
    EXPECT_EQ(entering.style.width, ui::percent(100));
    ASSERT_TRUE(card.animated());
    EXPECT_EQ(card.payload->animation.id, "corner-card-6");
    EXPECT_EQ(card.payload->animation.duration, 150ms);
    // restyle writes into the element it is given, so it runs on a copy rather than on the card
    // held by const reference. At 0 the card is faded out 14 px below its place; at 1 it is fully
    // shown at top 0.
    ui::Element frame = card;
    frame.payload->restyle(frame, 0);
    EXPECT_EQ(frame.style.opacity, 0);
    EXPECT_EQ(frame.style.top, ui::px(14));
    frame.payload->restyle(frame, 1);
    EXPECT_EQ(frame.style.opacity, 1);
    EXPECT_EQ(frame.style.top, ui::px(0));

    ui::Element leaving = kit::corner_card(212, true, 3, ui::div().id("preview"));
    const ui::Element& gone = leaving.children.at(0);
    EXPECT_EQ(gone.payload->animation.id, "corner-card-7");
    EXPECT_EQ(gone.payload->animation.duration, 110ms);
    // The leaving card runs the other way and faster: at progress 1 it is back to opacity 0 and 14
    // px down, over 110 ms instead of 150 ms.
    frame = gone;
    frame.payload->restyle(frame, 1);
    EXPECT_EQ(frame.style.opacity, 0);
    EXPECT_EQ(frame.style.top, ui::px(14));

    // With motion off, an entering card keeps its layout but carries no animation, while a leaving
    // one is dropped from the wrapper altogether.
    kit::animations_on = false;
    ui::Element still = kit::corner_card(62, false, 4, ui::div().id("toast"));
    ASSERT_EQ(still.children.size(), 1u);
    EXPECT_FALSE(still.children[0].animated());
    EXPECT_TRUE(kit::corner_card(62, true, 4, ui::div().id("toast")).children.empty())
        << "a leaving card without motion is not drawn at all";
}

TEST_F(MotionTest, AppearAndPulseFallBackToThePlainElement) {
    kit::animations_on = true;
    ui::Element shown = kit::appear("picker-panel", ui::div().id("picker"));
    ASSERT_TRUE(shown.animated());
    EXPECT_EQ(shown.payload->animation.id, "picker-panel");
    EXPECT_EQ(shown.payload->animation.duration, 110ms);
    shown.payload->restyle(shown, 0);
    EXPECT_EQ(shown.style.opacity, 0);
    EXPECT_EQ(shown.style.margin.top, 6);
    // The colour reaches the dot's style unchanged, and unlike the one-shot appear this animation
    // repeats.
    ui::Element dot = kit::pulse_dot(0xC2A2E9);
    ASSERT_TRUE(dot.animated());
    EXPECT_EQ(dot.payload->animation.id, "pulse");
    EXPECT_TRUE(dot.payload->animation.repeat);
    EXPECT_EQ(dot.payload->animation.duration, 1600ms);
    EXPECT_EQ(dot.style.background, ui::rgb(0xC2A2E9));

    kit::animations_on = false;
    EXPECT_FALSE(kit::appear("picker-panel", ui::div()).animated());
    EXPECT_FALSE(kit::pulse_dot(0xC2A2E9).animated());
}

TEST_F(MotionTest, SyncFollowsTheSettingAndTheDesktop) {
    struct Case {
        bool setting;
        std::optional<bool> desktop;
        bool want;
    };
    ui::App& app = test_app();
    // Setting off always wins and the desktop is never asked. Setting on follows the desktop, and
    // an unknown desktop (nullopt) counts as on.
    for (const Case& c : std::initializer_list<Case>{{true, true, true},
                                                     {true, false, false},
                                                     {true, std::nullopt, true},
                                                     {false, true, false},
                                                     {false, std::nullopt, false}}) {
        // Counts calls to the desktop reader, so the test can prove the reader is skipped when the
        // setting is off.
        int asked = 0;
        kit::sync_animations(app, c.setting, [&] {
            ++asked;
            return c.desktop;
        });
        EXPECT_EQ(kit::animations_on.load(), c.want) << c.setting << " " << c.desktop.value_or(-1);
        const auto& framework_switch = app.global<ui::AnimationsSwitch>();
        EXPECT_EQ(framework_switch.enabled(), c.want) << "the framework reads the same switch";
        EXPECT_EQ(asked, c.setting ? 1 : 0) << "the desktop is asked only when the setting is on";
    }
}

TEST_F(MotionTest, SettingsChangesUseTheDesktopValueReadOffTheUiThread) {
    ui::App& app = test_app();
    const auto ui_thread = std::this_thread::get_id();
    // Starts true, so the later EXPECT_FALSE also fails if the reader never ran at all.
    std::atomic<bool> read_on_ui_thread{true};
    bool synced = false;
    kit::refresh_desktop_animations(
        app,
        [&](ui::App& app) {
            kit::sync_animations(app, true);
            synced = true;
        },
        [&]() -> std::optional<bool> {
            read_on_ui_thread = std::this_thread::get_id() == ui_thread;
            return false;
        });
    // The read runs on another thread, and its result reaches the sync callback through Qt's event
    // queue. Events are therefore pumped here until the callback has run, for at most 5 s.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return synced;
        },
        5s));
    EXPECT_FALSE(read_on_ui_thread.load());
    EXPECT_EQ(kit::cached_desktop_animations(), std::optional<bool>(false));
    EXPECT_FALSE(kit::animations_on.load());

    // A settings change takes the kept value: no read at all.
    for (std::optional<bool> kept :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        // The cached value stands in for the desktop read; an empty cache counts as on, as in the
        // sync cases above.
        kit::set_cached_desktop_animations(kept);
        kit::sync_animations(app, true);
        EXPECT_EQ(kit::animations_on.load(), kept.value_or(true)) << kept.value_or(-1);
    }
}

}  // namespace

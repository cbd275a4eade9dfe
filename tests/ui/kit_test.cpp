/*
 * Checks the kit's builders against the theme they are built under, in both test themes, reading
 * style fields, hover and pressed refinements, and laid-out or painted positions. KitTest gives
 * each test the shared App and turns animations on. TearDown puts theme 0 back, because the theme
 * index is global and later tests would otherwise run under a leftover theme. SwitchRowTest adds
 * an App of its own and a clock the test steps by hand, so the switch animations' timing is
 * decided only by `now`.
 */
#include "ui/kit.h"

#include <gtest/gtest.h>

#include "framework/fixture.h"
#include "framework/layout.h"
#include "kit_fixture.h"
#include "support/painted_scale.h"
#include "ui/motion.h"
#include "ui/theme.h"

using namespace kit_test;
using ui::rgb;
using ui::rgba;

namespace {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made once per process and never freed. Laying out text needs it for fonts.
        test_app();
        // A global: one test turns it off, so each test starts with it on again.
        kit::animations_on = true;
    }
    void TearDown() override { use_theme(0); }
};

// Buttons, chips and rows take a click handler. This one does nothing, so the tests can check that
// a handler is attached without it acting.
ui::MouseHandler no_click() {
    return [](const ui::MouseEvent&, ui::Window&, ui::App&) {};
}

TEST_F(KitTest, TextBuildersTakeTheirLookFromTheTheme) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];

        // Only the text and its colour come from the arguments. Size 22, line height 28 and weight
        // 600 are the same in both themes.
        ui::Element s = kit::span("Morvane", 0x123456);
        EXPECT_EQ(first_text(s)->text, "Morvane");
        EXPECT_EQ(s.style.text.size, 22);
        EXPECT_EQ(s.style.text.line_height, 28);
        EXPECT_EQ(s.style.text.weight, 600);
        EXPECT_EQ(s.style.text.color, rgb(0x123456));

        ui::Element title = kit::page_title("Morvane", "settings");
        ASSERT_EQ(title.children.size(), 2u);
        EXPECT_TRUE(title.style.wrap);
        EXPECT_EQ(title.style.gap_x, 7);
        EXPECT_EQ(title.children[0].style.text.color, rgb(t.heading));
        EXPECT_EQ(title.children[1].style.text.color, rgb(t.heading_accent));
        EXPECT_EQ(first_text(title.children[1])->text, "settings");

        ui::Element h = kit::hint("Help");
        EXPECT_EQ(h.style.text.size, 12);
        EXPECT_EQ(h.style.text.line_height, 17);
        EXPECT_EQ(h.style.text.overflow, ui::TextOverflow::Wrap);
        EXPECT_EQ(h.style.text.color, rgb(t.text_muted));

        ui::Element m = kit::muted("Label");
        EXPECT_EQ(m.style.text.line_height, 16);
        EXPECT_EQ(m.style.text.overflow, ui::TextOverflow::NoWrap);
        EXPECT_EQ(m.style.text.color, rgb(t.text_muted));

        ui::Element sec = kit::section_title("Hotkey");
        EXPECT_EQ(sec.style.text.size, 10.5f);
        EXPECT_EQ(sec.style.text.line_height, 13);
        EXPECT_EQ(sec.style.text.overflow, ui::TextOverflow::NoWrap);
        EXPECT_EQ(sec.style.text.color, rgb(t.text_muted));

        ui::Element p = kit::panel();
        EXPECT_EQ(p.style.direction, ui::Direction::Column);
        EXPECT_EQ(p.style.gap_y, 12);
        EXPECT_EQ(p.style.padding, (ui::Edges{16, 16, 16, 16}));
        EXPECT_EQ(p.style.corner_radius, 14);
        EXPECT_EQ(p.style.background, rgb(t.panel));
        EXPECT_EQ(p.style.border_color, rgba(t.panel_border));
        EXPECT_EQ(p.style.border_widths, (ui::Edges{1, 1, 1, 1}));
        EXPECT_EQ(p.style.min_width, ui::px(0));

        ui::Element d = kit::dot(t.success);
        EXPECT_EQ(d.style.width, ui::px(7));
        EXPECT_EQ(d.style.height, ui::px(7));
        EXPECT_EQ(d.style.flex_shrink, 0);
        EXPECT_EQ(d.style.background, rgb(t.success));
    }
}

// The dot sits in its slot of the row, whatever the monitor's scale: the
// painted pixels, not only the laid-out box.
TEST_F(KitTest, DotIsPaintedInItsSlotAtEveryScale) {
    ui::App& app = test_app();
    const std::uint32_t colour = 0x30A46C;
    // A 340 × 62 row whose 14 px left padding places the dot, followed by a two-line text column.
    auto view = app.new_entity<ui_test::FnView>([colour](ui::Window&, ui::App&) {
        return ui::div()
            .size_full()
            .flex_row()
            .items_center()
            .gap(11)
            .px(14)
            .bg(rgb(0x202020))
            .child(kit::dot(colour))
            .child(
                ui::div().flex_col().child(ui::text("Title").size(13)).child(ui::text("Subtitle").size(12)));
    });
    ui::Window* window = ui_test::headless(app, view, {340, 62});
    const ui::Frame& frame = window->draw();
    // Layout nodes are stored parent first, so node 0 is the root and node 1 is its first child,
    // the dot.
    const ui::Rect slot = frame.nodes[1].bounds;
    // x is the 14 px padding. items_center puts the 7 px dot at (62 − 7) / 2 = 27.5 in y, a half
    // pixel that a fractional scale has to round.
    ASSERT_EQ(slot, (ui::Rect{14, 27.5f, 7, 7}));
    // An empty list means the dot's colour was found inside its slot, covering the slot's centre,
    // at every scale tried.
    EXPECT_EQ(test_support::scales_off_slot(*window, slot, rgb(colour), {1, 1.25f, 1.5f, 1.75f, 2}),
              std::vector<float>{});
    // The headless window stays in the shared App until it is closed.
    app.close_window(window->id());
}

TEST_F(KitTest, SectionTitleIsUpperCaseAndSpacedOut) {
    struct Case {
        std::string in, want;
    };
    // Each letter is upper-cased and joined by hair spaces (U+200A). Upper-casing comes first, so
    // ß yields two letters, S and S, with a hair space between them, and an empty string stays
    // empty.
    for (const Case& c : std::initializer_list<Case>{
             {"Hotkey", "H\u200AO\u200AT\u200AK\u200AE\u200AY"},
             {"a", "A"},
             {"", ""},
             {"\u00E4b", "\u00C4\u200AB"},
             {"stra\u00DFe", "S\u200AT\u200AR\u200AA\u200AS\u200AS\u200AE"},  // full upper-casing: ß is SS
         })
        EXPECT_EQ(kit::spaced_upper(c.in), c.want) << c.in;
    EXPECT_EQ(first_text(kit::section_title("ab"))->text, "A\u200AB");
}

TEST_F(KitTest, SharedStylesReadTheThemeWhenBuilt) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        ui::Style base;
        // Each hover refinement is applied to a default Style, so the assertions only see the
        // fields that refinement sets.
        auto hover_of = [&](ui::Element e) { return refined(base, e.interactivity->hover); };

        EXPECT_EQ(hover_of(kit::control_hover_style(ui::div())).background, rgba(t.control_border));
        ui::Style chip = hover_of(kit::chip_hover_style(ui::div()));
        EXPECT_EQ(chip.background, rgba(t.hover));
        EXPECT_EQ(chip.text.color, rgb(t.text));
        ui::Style close = hover_of(kit::window_button_hover_style(ui::div(), true));
        EXPECT_EQ(close.background, rgb(t.danger));
        EXPECT_EQ(close.text.color, rgb(t.on_danger));
        ui::Style other = hover_of(kit::window_button_hover_style(ui::div(), false));
        EXPECT_EQ(other.background, rgba(t.hover));
        EXPECT_EQ(other.text.color, rgb(t.text));
        EXPECT_EQ(hover_of(kit::primary_hover_style(ui::div())).background, rgb(t.primary_hover));
        ui::Style row = hover_of(kit::row_hover_style(ui::div()));
        EXPECT_EQ(row.background, rgba(t.control_border));
        EXPECT_EQ(row.text.color, rgb(t.text));
        EXPECT_EQ(hover_of(kit::raised_hover_style(ui::div())).background, rgb(t.raised));
        EXPECT_EQ(hover_of(kit::subtle_hover_style(ui::div())).background, rgba(t.hover));

        // pressed_style adds a pressed refinement, opacity 0.72, and keeps any hover refinement
        // already on the element.
        ui::Element pressed = kit::pressed_style(kit::control_hover_style(ui::div()));
        EXPECT_EQ(refined(base, pressed.interactivity->pressed).opacity, 0.72f);
        EXPECT_TRUE(pressed.interactivity->hover) << "the pressed style leaves the hover style in force";

        // The hover style is keyed by the group name, so it applies when any element of the
        // "monthly" group is hovered.
        ui::Element grouped = kit::switch_group_hover_style(ui::div(), "monthly");
        ASSERT_EQ(grouped.interactivity->group_hover.size(), 1u);
        EXPECT_EQ(grouped.interactivity->group_hover[0].first, "monthly");
        EXPECT_EQ(refined(base, grouped.interactivity->group_hover[0].second).border_color, rgb(t.text));
    }
}

TEST_F(KitTest, ButtonTree) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        ui::Element b = kit::button("browse", "Browse", no_click());
        EXPECT_EQ(b.id(), "browse");
        EXPECT_EQ(first_text(b)->text, "Browse");
        EXPECT_EQ(b.style.padding, (ui::Edges{5, 12, 5, 12}));
        EXPECT_EQ(b.style.corner_radius, 999);
        EXPECT_EQ(b.style.background, rgba(t.control));
        EXPECT_EQ(b.style.border_color, rgba(t.control_border));
        EXPECT_EQ(b.style.border_widths, (ui::Edges{1, 1, 1, 1}));
        EXPECT_EQ(b.style.text.size, 12.5f);
        EXPECT_EQ(b.style.text.line_height, 17);
        EXPECT_EQ(b.style.text.overflow, ui::TextOverflow::NoWrap);
        EXPECT_EQ(b.style.text.color, rgb(t.text));
        EXPECT_EQ(b.style.cursor, ui::Cursor::Pointer);
        EXPECT_TRUE(b.interactivity->on_click);
        EXPECT_EQ(refined(b.style, b.interactivity->hover).background, rgba(t.control_border));
        EXPECT_EQ(refined(b.style, b.interactivity->pressed).opacity, 0.72f);

        // items_start keeps the parent from stretching the button, so its height comes from its
        // content.
        ui::Frame frame = ui::lay_out(ui::div().items_start().child(std::move(b)), {400, 100});
        const ui::LaidOut* laid = frame.find("browse");
        ASSERT_TRUE(laid);
        // 17 line height + 5 + 5 padding + 1 + 1 border = 29.
        EXPECT_EQ(laid->bounds.height, 17 + 10 + 2);  // line, padding, border
    }
}

TEST_F(KitTest, ChipLooksAndKeepsItsLabelInPlace) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        ui::Element on = kit::chip("theme-paper", "Paper", true, no_click());
        ui::Element off = kit::chip("theme-paper", "Paper", false, no_click());
        // The selected chip gets a raised background and border. The unselected one gets
        // transparent ones.
        EXPECT_EQ(on.style.background, rgb(t.raised));
        EXPECT_TRUE(off.style.background.transparent());
        EXPECT_EQ(on.style.border_color, rgba(t.raised_border));
        EXPECT_TRUE(off.style.border_color.transparent());
        // The unselected chip keeps the same border widths, only transparent, so switching between
        // the two states never moves the label. The layout checks below confirm this.
        EXPECT_EQ(off.style.border_widths, on.style.border_widths);
        EXPECT_EQ(on.style.text.color, rgb(t.text));
        EXPECT_EQ(off.style.text.color, rgb(t.text_muted));
        ui::Style hovered = refined(off.style, off.interactivity->hover);
        EXPECT_EQ(hovered.background, rgba(t.hover));
        EXPECT_EQ(hovered.text.color, rgb(t.text));

        ui::Frame f_on = ui::lay_out(ui::div().flex_row().child(std::move(on)), {400, 60});
        ui::Frame f_off = ui::lay_out(ui::div().flex_row().child(std::move(off)), {400, 60});
        const ui::LaidOut* label_on = text_node(f_on, "theme-paper");
        const ui::LaidOut* label_off = text_node(f_off, "theme-paper");
        ASSERT_TRUE(label_on && label_off);
        EXPECT_EQ(label_on->bounds.x, label_off->bounds.x);
        EXPECT_EQ(label_on->bounds.y, label_off->bounds.y);
        EXPECT_EQ(f_on.find("theme-paper")->bounds, f_off.find("theme-paper")->bounds);
    }
}

TEST_F(KitTest, ToggleSwitchMixesBetweenOffAndOn) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        // The second argument is the mix from off (0) to on (1). Values in between are the frames
        // of the switch's animation.
        ui::Element off = kit::toggle_switch("g", 0);
        ui::Element on = kit::toggle_switch("g", 1);
        EXPECT_EQ(off.style.width, ui::px(36));
        EXPECT_EQ(off.style.height, ui::px(20));
        EXPECT_EQ(off.style.flex_shrink, 0);
        EXPECT_EQ(off.style.background.a, 0);
        EXPECT_EQ(on.style.background, rgb(t.accent));
        EXPECT_EQ(off.style.border_color, rgb(t.text_faint));
        EXPECT_EQ(on.style.border_color, rgb(t.accent));
        ASSERT_EQ(on.children.size(), 1u);
        EXPECT_EQ(off.children[0].style.left, ui::px(2));
        // The knob moves from 2 to 18 as the mix goes from 0 to 1, so at 0.5 it sits at 2 + 0.5 ×
        // 16 = 10.
        EXPECT_EQ(on.children[0].style.left, ui::px(18));
        EXPECT_EQ(on.children[0].style.top, ui::px(2));
        EXPECT_EQ(off.children[0].style.background, rgb(t.text_muted));
        EXPECT_EQ(on.children[0].style.background, rgb(t.background));
        ui::Element half = kit::toggle_switch("g", 0.5f);
        // Half of the accent's 255 alpha is 127.5, which rounds to 128.
        EXPECT_EQ(half.style.background.a, 128);
        EXPECT_EQ(half.children[0].style.left, ui::px(10));
        EXPECT_EQ(half.children[0].style.background, rgb(kit::mix_rgb(t.text_muted, t.background, 0.5f)));
    }
    // Each channel is mixed and rounded separately: 0xFF × 0.5 = 127.5 gives 0x80, 0x80 × 0.5 = 64
    // gives 0x40, and 0x01 × 0.5 = 0.5 gives 0x01.
    EXPECT_EQ(kit::mix_rgb(0x000000, 0xFF8001, 0.5f), 0x804001u);  // halves round away from zero
    EXPECT_EQ(kit::mix_rgb(0x102030, 0x405060, 0), 0x102030u);
    EXPECT_EQ(kit::mix_rgb(0x102030, 0x405060, 1), 0x405060u);
}

class SwitchRowTest : public KitTest {
protected:
    // Starts at 100 s, so the first change can be timed against a nonzero clock.
    ui::TimePoint now{std::chrono::seconds(100)};
    void SetUp() override {
        KitTest::SetUp();
        // The kit reads the time through this clock, so moving `now` is the only thing that ages
        // an animation.
        kit::set_motion_clock(app, [this] { return now; });
    }
    // The kit remembers each switch's last state per App. A fresh App per test keeps one test's
    // switches from counting as changes in another.
    ui::App app;  // its own switches and clock
    // A switch row's children are the label, the On/Off text and the switch.
    static const ui::Element& switch_of(const ui::Element& row) { return row.children[2]; }
    static float knob_left(const ui::Element& sw) {
        // An animated switch wraps its track as its first child. A switch at rest is the track
        // itself.
        const ui::Element& track = sw.animated() ? sw.children[0] : sw;
        return track.children[0].style.left->value;
    }
};

TEST_F(SwitchRowTest, AnimatesOnlyForSomeTimeAfterAChange) {
    using namespace std::chrono_literals;
    const std::string id = "switch-row-test-1";
    ui::Element first = kit::switch_row(app, id, "Animations", true, no_click());
    // With no earlier state to compare against, the kit sees no change, so nothing animates.
    EXPECT_FALSE(switch_of(first).animated()) << "a switch seen for the first time is drawn at rest";
    EXPECT_EQ(knob_left(switch_of(first)), 18);

    now += 5s;
    ui::Element toggled = kit::switch_row(app, id, "Animations", false, no_click());
    ASSERT_TRUE(switch_of(toggled).animated());
    EXPECT_EQ(switch_of(toggled).payload->animation.id, id);
    EXPECT_EQ(switch_of(toggled).payload->animation.duration, 130ms);
    // Without restyle, the element shows the end state, with the knob at the off position.
    EXPECT_EQ(knob_left(switch_of(toggled)), 2) << "at rest the switch shows the new state";
    // Each frame draws the switch afresh: the knob starts where it was.
    ui::Element frame = switch_of(toggled);
    // The animation calls restyle with its progress. 0 puts the knob back at the old position, 18,
    // and 1 at the new one, 2.
    frame.payload->restyle(frame, 0.0f);
    EXPECT_EQ(knob_left(frame), 18);
    frame.payload->restyle(frame, 1.0f);
    EXPECT_EQ(knob_left(frame), 2);

    // The animation lasts 130 ms from the change: at 129 ms it is still running, and at 130 ms it
    // has ended.
    now += 129ms;
    EXPECT_TRUE(switch_of(kit::switch_row(app, id, "Animations", false, no_click())).animated());
    now += 1ms;
    EXPECT_FALSE(switch_of(kit::switch_row(app, id, "Animations", false, no_click())).animated());

    // With animations off the change jumps at once.
    kit::animations_on = false;
    // A second later, so the earlier change can no longer be the reason the switch animates.
    now += 1s;
    ui::Element jumped = kit::switch_row(app, id, "Animations", true, no_click());
    EXPECT_FALSE(switch_of(jumped).animated());
    EXPECT_EQ(knob_left(switch_of(jumped)), 18);
}

TEST_F(SwitchRowTest, RowTree) {
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        ui::Element row = kit::switch_row(app, "monthly", "Monthly folders", true, no_click());
        EXPECT_EQ(row.id(), "monthly");
        // The row names itself as a group, so the switch's group-hover style reacts when any part
        // of the row is hovered.
        EXPECT_EQ(row.interactivity->group, "monthly");
        EXPECT_TRUE(row.interactivity->on_click);
        EXPECT_EQ(refined(row.style, row.interactivity->pressed).opacity, 0.72f);
        ASSERT_EQ(row.children.size(), 3u);
        EXPECT_EQ(first_text(row.children[0])->text, "Monthly folders");
        EXPECT_EQ(row.children[0].style.text.color, rgb(t.text));
        EXPECT_EQ(first_text(row.children[1])->text, "On");
        EXPECT_EQ(row.children[1].style.text.color, rgb(t.text));
        ui::Element off = kit::switch_row(app, "read-text", "Read text in captures", false, no_click());
        EXPECT_EQ(first_text(off.children[1])->text, "Off");
        EXPECT_EQ(off.children[1].style.text.color, rgb(t.text_muted));
        ASSERT_EQ(off.children[2].interactivity->group_hover.size(), 1u);
        EXPECT_EQ(off.children[2].interactivity->group_hover[0].first, "read-text");
    }
    // A long label wraps in its box; the switch keeps its size.
    std::string long_label(300, 'x');
    // A space every 11 characters gives the label places to wrap.
    for (size_t i = 10; i < long_label.size(); i += 11) long_label[i] = ' ';
    ui::Frame frame = ui::lay_out(
        ui::div().w(240).child(kit::switch_row(app, "long-row", long_label, false, no_click())), {240, 400});
    const ui::LaidOut* row = frame.find("long-row");
    ASSERT_TRUE(row);
    // A single line would be well under 40 px, so a taller row means the label wrapped.
    EXPECT_GT(row->bounds.height, 40);
    EXPECT_LE(row->bounds.width, 240);
    const ui::LaidOut* label = text_node(frame, "long-row");
    // The label's right edge stays clear of the 36 px switch and the 8 px beside it.
    EXPECT_LT(label->bounds.right(), 240 - 36 - 8);
}

TEST_F(KitTest, RecentlyToggledKeepsItsOwnTime) {
    using namespace std::chrono_literals;
    ui::TimePoint now{std::chrono::seconds(50)};
    ui::App app;
    // The lambda captures `now` by reference, so stepping `now` moves the clock this App's kit
    // reads.
    kit::set_motion_clock(app, [&] { return now; });
    // Every call records the state it is given, so the second false is compared against the first
    // and still counts as no change.
    EXPECT_FALSE(kit::recently_toggled(app, "rt", false));
    EXPECT_FALSE(kit::recently_toggled(app, "rt", false)) << "first sight is not a change";
    EXPECT_TRUE(kit::recently_toggled(app, "rt", true));
    // The change is still recent at 100 ms. At 300 ms it no longer is.
    now += 100ms;
    EXPECT_TRUE(kit::recently_toggled(app, "rt", true));
    now += 200ms;
    EXPECT_FALSE(kit::recently_toggled(app, "rt", true));
    EXPECT_TRUE(kit::recently_toggled(app, "rt", false)) << "a later change starts from the beginning";
    // The remembered states belong to each App, so "rt" in `other` is seen for the first time
    // here.
    ui::App other;
    EXPECT_FALSE(kit::recently_toggled(other, "rt", true)) << "another App has switches of its own";
}

}  // namespace

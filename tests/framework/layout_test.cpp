/*
 * Checks the flex layout engine by building element trees, laying them out into a viewport with
 * lay_out and comparing each node's bounds, looked up by id, against expected rectangles. A table
 * of cases pairs a tree factory with a viewport and the boxes it must produce. Further tests cover
 * wrapping text, text minimum widths, Frame::text_of, the copy and move behaviour of element
 * builders, and a seeded random tree generator whose layouts must all come out finite and
 * non-negative. Each layout test selects the offscreen platform and creates an App before calling
 * lay_out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "framework/layout.h"
#include "framework/text.h"

using namespace ui;

namespace {

// One expected rectangle for the laid-out node whose id matches; a case checks only the ids it
// lists.
struct Expect {
    std::string id;
    Rect rect;
};

// The tree is a factory, so the loop below builds a fresh element tree for each case.
struct Case {
    std::string name;
    std::function<Element()> tree;
    Size viewport;
    std::vector<Expect> expect;
};

// Ids are the only handle Frame::find uses, so every box that a case checks is built through this.
Element box(std::string id) { return div().id(std::move(id)); }

TEST(Layout, FollowsFlexboxRules) {
    ui_test::use_offscreen_platform();
    App app;
    // Unnumbered cases traced. Bases 50 and 150 leave 100 px of free space, split equally to give
    // 100 and 200. Widths 100 and 300 overflow 200 px by 200; shrink weighted by base takes 50 and
    // 150 away, leaving 50 and 150. Percent: the content box is 200 by 100, so 50% gives 100 and
    // 25% gives 25.
    std::vector<Case> cases{
        {"grow from base 0 with min 0 splits by factor",
         [] {
             // Both bases are 0, so all 300 px is free space; factors 1 and 2 give 100 and 200.
             return div()
                 .flex_row()
                 .child(box("a").basis(0).min_w(0).grow(1))
                 .child(box("b").basis(0).min_w(0).grow(2));
         },
         {300, 100},
         {{"a", {0, 0, 100, 100}}, {"b", {100, 0, 200, 100}}}},
        {"grow shares only the free space after the bases",
         [] { return div().flex_row().child(box("a").w(50).grow(1)).child(box("b").w(150).grow(1)); },
         {300, 40},
         {{"a", {0, 0, 100, 40}}, {"b", {100, 0, 200, 40}}}},
        {"shrink is weighted by base size",
         [] { return div().flex_row().child(box("a").w(100)).child(box("b").w(300)); },
         {200, 40},
         {{"a", {0, 0, 50, 40}}, {"b", {50, 0, 150, 40}}}},
        {"shrink 0 keeps its size, min width stops shrinking",
         [] {
             // The bases total 450 in 300, so 150 px must go. a has shrink 0 and keeps 150. An
             // equal split between b and c would take 75 from each, which puts b at 75, below its
             // 120 minimum. b is therefore frozen at 120, and c gets 300 - 150 - 120 = 30.
             return div()
                 .flex_row()
                 .child(box("a").w(150).shrink_0())
                 .child(box("b").w(150).min_w(120))
                 .child(box("c").w(150));
         },
         {300, 10},
         {{"a", {0, 0, 150, 10}}, {"b", {150, 0, 120, 10}}, {"c", {270, 0, 30, 10}}}},
        {"max width caps growth and the rest goes to the others",
         [] { return div().flex_row().child(box("a").grow().max_w(100)).child(box("b").grow()); },
         {300, 10},
         {{"a", {0, 0, 100, 10}}, {"b", {100, 0, 200, 10}}}},
        {"wrap with gap starts a new line below",
         [] {
             // a and b take 100 + 10 + 100 = 210 of 250; adding c would need 320, so c wraps. The
             // first line is as tall as b (30), plus the 10 px gap, which puts c at y 40.
             // items_start keeps a at 20 px high.
             return div()
                 .flex_row()
                 .flex_wrap()
                 .gap(10)
                 .items_start()
                 .child(box("a").wh(100, 20))
                 .child(box("b").wh(100, 30))
                 .child(box("c").wh(100, 20));
         },
         {250, 200},
         {{"a", {0, 0, 100, 20}}, {"b", {110, 0, 100, 30}}, {"c", {0, 40, 100, 20}}}},
        {"column with gap, padding and a growing child",
         [] {
             // Padding leaves a 180 by 180 content box at (10,10). top is 40 high, and its two
             // flex_1 children split 180 into 90 each. rest starts after the 10 px gap at y 60 and
             // grows into 180 - 40 - 10 = 130.
             return div()
                 .flex_col()
                 .p(10)
                 .gap(10)
                 .child(box("top").h(40).flex_row().child(box("l").flex_1()).child(box("r").flex_1()))
                 .child(box("rest").grow());
         },
         {200, 200},
         {{"top", {10, 10, 180, 40}},
          {"l", {10, 10, 90, 40}},
          {"r", {100, 10, 90, 40}},
          {"rest", {10, 60, 180, 130}}}},
        {"centre on both axes",
         [] { return div().flex_row().items_center().justify_center().child(box("a").wh(50, 20)); },
         {300, 100},
         {{"a", {125, 40, 50, 20}}}},
        {"space between and end alignment",
         [] {
             // 300 - 150 = 150 px of free space over two gaps gives 75 each, so b is at 50 + 75 =
             // 125 and c at 250. items_end puts each bottom at 100, so y = 100 - height.
             return div()
                 .flex_row()
                 .justify_between()
                 .items_end()
                 .child(box("a").wh(50, 20))
                 .child(box("b").wh(50, 30))
                 .child(box("c").wh(50, 10));
         },
         {300, 100},
         {{"a", {0, 80, 50, 20}}, {"b", {125, 70, 50, 30}}, {"c", {250, 90, 50, 10}}}},
        {"absolute insets in the padding box",
         [] {
             // Insets are measured from the padding box, which starts inside the 1 px border.
             // corner: the right edge is at 199 - 5 = 194, so x = 144; the top is 1 + 5 = 6. band
             // spans 1 to 199, so it is 198 wide, with its bottom at 99. flow sits after the
             // border plus padding at 11 and is 200 - 2 - 20 = 178 wide.
             return div()
                 .p(10)
                 .border(1, rgb(0))
                 .child(box("corner").absolute().top(5).right(5).wh(50, 20))
                 .child(box("band").absolute().left(0).right(0).bottom(0).h(10))
                 .child(box("flow").w_full().h(30));
         },
         {200, 100},
         {{"corner", {144, 6, 50, 20}}, {"band", {1, 89, 198, 10}}, {"flow", {11, 11, 178, 30}}}},
        {"margins and relative offsets",
         [] {
             // a's margin box ends at 10 + 50 + 10 = 70, so b is placed at 70. Its relative offset
             // then moves only b, by -5 in x and 5 in y, giving (65,5).
             return div()
                 .flex_row()
                 .items_start()
                 .child(box("a").wh(50, 20).m(10))
                 .child(box("b").wh(50, 20).relative().top(5).left(-5));
         },
         {300, 100},
         {{"a", {10, 10, 50, 20}}, {"b", {65, 5, 50, 20}}}},
        {"auto-height row takes its tallest child; stretch fills it",
         [] {
             // row has no height of its own. It takes its tallest child (50) plus 4 px of padding
             // on each side, 58; its width is 30 + 20 + 8 = 58. fill has no height, so it
             // stretches to the 50 px content height. The outer items_start keeps row from
             // stretching across the 300 px width.
             return div().flex_col().items_start().child(
                 box("row").flex_row().p(4).child(box("tall").wh(30, 50)).child(box("fill").w(20)));
         },
         {300, 300},
         {{"row", {0, 0, 58, 58}}, {"tall", {4, 4, 30, 50}}, {"fill", {34, 4, 20, 50}}}},
        {"percent sizes resolve against the parent's content box",
         [] { return div().p(10).child(box("half").w(percent(50)).h(percent(25))); },
         {220, 120},
         {{"half", {10, 10, 100, 25}}}},
    };
    for (const Case& c : cases) {
        Frame frame = lay_out(c.tree(), c.viewport);
        for (const Expect& e : c.expect) {
            // ASSERT rather than EXPECT, because the lines below dereference n.
            const LaidOut* n = frame.find(e.id);
            ASSERT_NE(n, nullptr) << c.name << ": " << e.id;
            // The 0.01 tolerance absorbs float rounding in the layout arithmetic.
            EXPECT_NEAR(n->bounds.x, e.rect.x, 0.01) << c.name << ": " << e.id;
            EXPECT_NEAR(n->bounds.y, e.rect.y, 0.01) << c.name << ": " << e.id;
            EXPECT_NEAR(n->bounds.width, e.rect.width, 0.01) << c.name << ": " << e.id;
            EXPECT_NEAR(n->bounds.height, e.rect.height, 0.01) << c.name << ": " << e.id;
        }
    }
}

TEST(Layout, TextWrapsInAGrowingBox) {
    ui_test::use_offscreen_platform();
    App app;
    TextStyle style;
    style.size = 14;
    style.line_height = 20;
    const std::string word = "wwwwww";
    // Measured with no width limit, so this is the width of one unbroken word.
    float word_width = measure_text(word, style, std::nullopt).width;
    // The premise: one word fits in 100 px, two do not.
    ASSERT_LT(word_width, 100);
    ASSERT_GT(2 * word_width, 100);
    // fixed takes exactly 100 px and flex_none stops it changing, leaving 100 px for grow. Only
    // one word fits per line, so the three words make 3 lines of 20 px, or 60. items_start lets
    // grow take that content height instead of the viewport's 300.
    Element tree = div()
                       .flex_row()
                       .items_start()
                       .child(box("fixed").wh(100, 10).flex_none())
                       .child(box("grow").grow().child(
                           text(word + " " + word + " " + word).id("t").size(14).line_height(20)));
    Frame frame = lay_out(std::move(tree), {200, 300});
    const LaidOut* grow = frame.find("grow");
    const LaidOut* t = frame.find("t");
    ASSERT_TRUE(grow && t);
    EXPECT_EQ(grow->bounds, (Rect{100, 0, 100, 60}));
    EXPECT_EQ(t->bounds.height, 60);
    EXPECT_LE(t->bounds.width, 100);
}

// The 300 px wide box alone fills the viewport, so both texts are under pressure to shrink. Only
// the truncated one may go narrower than its single long word.
TEST(Layout, TextDoesNotShrinkBelowItsLongestWordUnlessTruncated) {
    ui_test::use_offscreen_platform();
    App app;
    Element tree = div()
                       .flex_row()
                       .child(text("wwwwwwwwww").id("wrapped").size(14))
                       .child(text("wwwwwwwwww").id("cut").size(14).truncate())
                       .child(box("wide").w(300));
    Frame frame = lay_out(std::move(tree), {300, 50});
    TextStyle style;
    float word = measure_text("wwwwwwwwww", style, std::nullopt).width;
    EXPECT_NEAR(frame.find("wrapped")->bounds.width, word, 0.5);
    EXPECT_LT(frame.find("cut")->bounds.width, word);
}

TEST(Layout, TextOfFindsOwnAndDescendantTexts) {
    ui_test::use_offscreen_platform();
    App app;
    // The card's text is gathered from its own child and from a nested div.
    Frame frame =
        lay_out(div().id("card").child(text("Saved").id("title")).child(div().child(text("to Pictures"))),
                {300, 100});
    EXPECT_EQ(frame.text_of("title"), "Saved");
    // Descendant texts are joined with a single space; an unknown id yields an empty string.
    EXPECT_EQ(frame.text_of("card"), "Saved to Pictures");
    EXPECT_EQ(frame.text_of("missing"), "");
}

}  // namespace

namespace {

TEST(Elements, BuildersChainOnTemporariesAndSurviveSelfAssignment) {
    Element e = div().id("a").bg(rgb(0x112233)).child(text("x"));
    // The rvalue builder returns e itself, so this assigns e to itself. The checks below show that
    // the earlier id, background and child survive it.
    e = std::move(e).p(4).child(text("y"));  // the builder returns e itself
    EXPECT_EQ(e.id(), "a");
    EXPECT_EQ(e.style.background, rgb(0x112233));
    EXPECT_EQ(e.style.padding.left, 4);
    ASSERT_EQ(e.children.size(), 2u);
    EXPECT_EQ(e.children[1].text, "y");

    // Listeners are shared between copies until one of them changes.
    Element a = div().on_click([](const MouseEvent&, Window&, App&) {});
    // b starts as a copy that shares a's interactivity.
    Element b = a;
    b.tooltip("only b");
    // Setting the tooltip on b detaches b's listeners before writing, so a stays unchanged and b
    // keeps the copied on_click.
    EXPECT_TRUE(a.interactivity->tooltip.empty());
    EXPECT_TRUE(b.interactivity->on_click != nullptr);
}

}  // namespace

namespace {

// Odd combinations (zero sizes, huge insets, min above max, percentages of
// unknown sizes, wrapping with nothing to wrap) must lay out to finite boxes.
TEST(Layout, ArbitraryTreesGiveFiniteBoxes) {
    ui_test::use_offscreen_platform();
    App app;
    // A fixed seed makes every round reproducible from the printed round number.
    std::uint64_t seed = 12345;
    auto next = [&](int n) {
        // A 64-bit linear congruential step; unsigned overflow wraps by definition.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Uses the high bits, because the low bits of such a generator repeat with short periods.
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
    };
    // Chooses among pixels 0–299, percent 0–149, px(0), or a default Length, the last in two of
    // five draws.
    auto length = [&]() -> Length {
        switch (next(5)) {
            case 0:
                return px(static_cast<float>(next(300)));
            case 1:
                return percent(static_cast<float>(next(150)));
            case 2:
                return px(0);
            default:
                return Length{};
        }
    };
    std::function<Element(int)> make = [&](int depth) {
        // About one element in six is text, with a run of 0–39 'w's followed by short words.
        Element e =
            next(6) == 0 ? text(std::string(static_cast<std::size_t>(next(40)), 'w') + " x y") : div();
        Style& s = e.style;
        s.width = length();
        s.height = length();
        if (next(4) == 0) s.min_width = length();
        if (next(4) == 0) s.max_width = length();
        if (next(4) == 0) s.min_height = length();
        if (next(4) == 0) s.max_height = length();
        s.flex_basis = next(3) == 0 ? length() : Length{};
        s.flex_grow = static_cast<float>(next(3));
        s.flex_shrink = static_cast<float>(next(3));
        s.direction = next(2) ? Direction::Row : Direction::Column;
        s.wrap = next(3) == 0;
        s.gap_x = s.gap_y = static_cast<float>(next(20));
        // The casts take enum values 0–3 and 0–4 straight from the generator.
        s.align_items = static_cast<Align>(next(4));
        s.justify = static_cast<Justify>(next(5));
        s.padding = {static_cast<float>(next(30)), static_cast<float>(next(30)), 0,
                     static_cast<float>(next(5))};
        // The first margin component ranges over -5 to 4, so negative margins occur.
        s.margin = {static_cast<float>(next(10)) - 5, 0, static_cast<float>(next(10)), 0};
        if (next(5) == 0) {
            s.position = Position::Absolute;
            // Left insets range over -1000 to 999, which reaches far outside any viewport.
            if (next(2)) s.left = px(static_cast<float>(next(2000)) - 1000);
            if (next(2)) s.right = length();
            if (next(2)) s.top = length();
            if (next(2)) s.bottom = px(static_cast<float>(next(50)));
        }
        s.clip_x = s.clip_y = next(4) == 0;
        // Only divs get children, at most 4 each, and the depth limit bounds the recursion.
        if (e.kind == ElementKind::Div && depth < 5)
            for (int i = next(5); i > 0; --i) e.child(make(depth + 1));
        return e;
    };
    for (int round = 0; round < 300; ++round) {
        // Either viewport dimension may be 0.
        Size viewport{static_cast<float>(next(1200)), static_cast<float>(next(900))};
        Frame frame = lay_out(make(0), viewport);
        // ASSERT stops at the first bad node; the failure message names the round.
        for (const LaidOut& n : frame.nodes) {
            ASSERT_TRUE(std::isfinite(n.bounds.x) && std::isfinite(n.bounds.y)) << "round " << round;
            ASSERT_TRUE(std::isfinite(n.bounds.width) && std::isfinite(n.bounds.height)) << "round " << round;
            ASSERT_GE(n.bounds.width, 0) << "round " << round;
            ASSERT_GE(n.bounds.height, 0) << "round " << round;
        }
    }
}

}  // namespace

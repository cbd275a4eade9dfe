/*
 * Tests the editor's drawing state without painting anything. It covers the stroke width chosen
 * for a picture size, the state of a new Editor, how commit, undo and clear change the marks, the
 * scene handed to the canvas, and the geometry of outlines, stroke quads and text height. Most
 * tests build an Editor from drawing_fixture.h, set fields of its Drawing directly and then call
 * the method under test. Actions that need the app go through e.run, and e.redraws counts the
 * redraws they asked for.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "drawing_fixture.h"

using namespace annotate;
using annotate_test::Editor;
using annotate_test::plain_picture;
using annotate_test::stroke_mark;
using annotate_test::text_mark;

namespace {

// The cases fit the larger side divided by 420, held between 3 and 14. So 2520 gives 6, a 2940
// height gives 7, 8000 would give about 19 and is held at 14, and 100 or 0 x 0 is raised to 3.
TEST(StrokeWidth, FollowsTheLargerSideWithinThreeToFourteen) {
    struct Case {
        std::uint32_t w, h;
        float want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {100, 80, 3}, {2520, 1000, 6}, {4200, 2000, 10}, {8000, 6000, 14}, {1000, 2940, 7}, {0, 0, 3}})
        EXPECT_FLOAT_EQ(stroke_width_for(c.w, c.h), c.want) << c.w << " x " << c.h;
}

TEST(NewEditor, StartsWithBoxRedMediumSansAndHoldsTheFocus) {
    Editor e(plain_picture(2520, 1000, 0x102030));
    const Drawing& d = e.state();
    // Id, app, title and canvas bounds are what the fixture passes in; stroke width 6 follows the
    // 2520 side.
    EXPECT_EQ(d.capture_id, 7u);
    EXPECT_EQ(d.app, "app");
    EXPECT_EQ(d.title, "title");
    EXPECT_EQ(d.tool, DrawingTool::Box);
    EXPECT_EQ(d.colour, 0xE5484Du);
    EXPECT_FLOAT_EQ(d.text_size, 1.0f);
    EXPECT_EQ(d.font, 0u);
    EXPECT_FLOAT_EQ(d.stroke_width, 6.0f);
    EXPECT_FLOAT_EQ(d.remembered_hue, 0.9946921f);
    EXPECT_EQ(d.picture_size, (ui::Size{2520, 1000}));
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_FALSE(d.in_progress || d.edited_text || d.picker || d.selected || d.dragged ||
                 d.picker_close_press);
    EXPECT_FALSE(d.discard_armed || d.finishing || *d.draw_failure_logged);
    EXPECT_EQ(*d.canvas_bounds, (ui::Rect{0, 0, 800, 600}));  // the fixture set it
    EXPECT_TRUE(e.host->is_focused(d.focus));
    ASSERT_TRUE(d.display_picture.has_value());
    EXPECT_EQ(d.display_picture->width(), 2520);
    // The decoded picture itself stays in R, G, B, A order.
    EXPECT_EQ(d.picture.pixels[0], 0x10);
    EXPECT_EQ(d.picture.pixels[2], 0x30);
}

TEST(NewEditor, AnUnshowablePictureStillMakesAnEditor) {
    // A side over the framework's limit: the canvas will say so in the log.
    library::RgbaImage picture = plain_picture(1, 1, 0);
    picture.width = 40000;
    Editor e(std::move(picture));
    EXPECT_FALSE(e.state().display_picture.has_value());
    // The stroke width still follows the stated 40000 side, held at the top value 14.
    EXPECT_FLOAT_EQ(e.state().stroke_width, 14.0f);
}

// A stroke is dropped only when its end equals its start, and a shift of 0.001 is enough to keep
// it. A text is dropped when it is empty or every character is a space, tab, no-break space or
// ideographic space.
TEST(Commit, KeepsOnlyMarksWithExtentAndTextsThatAreNotBlank) {
    struct Case {
        const char* what;
        Shape mark;
        bool kept;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"box without extent", stroke_mark(DrawingTool::Box, {5, 5}, {5, 5}), false},
             {"arrow without extent", stroke_mark(DrawingTool::Arrow, {5, 5}, {5, 5}), false},
             {"line without extent", stroke_mark(DrawingTool::Line, {5, 5}, {5, 5}), false},
             {"cover without extent", stroke_mark(DrawingTool::Cover, {5, 5}, {5, 5}), false},
             {"box a fraction wide", stroke_mark(DrawingTool::Box, {5, 5}, {5.25f, 5}), true},
             {"line a fraction down", stroke_mark(DrawingTool::Line, {5, 5}, {5, 5.001f}), true},
             {"cover", stroke_mark(DrawingTool::Cover, {5, 5}, {9, 1}), true},
             {"spaces only", text_mark("   ", {5, 5}), false},
             {"empty text", text_mark("", {5, 5}), false},
             {"tabs and no-break spaces", text_mark("\t\u00a0\u3000", {5, 5}), false},
             {"one letter between spaces", text_mark(" a ", {5, 5}), true},
         }) {
        Editor e;
        Drawing& d = e.state();
        // Texts go through commit_text from edited_text and strokes through commit_shape from
        // in_progress; either way that slot must be empty afterwards, whether the mark was kept or
        // not.
        if (c.mark.kind == DrawingTool::Text) {
            d.edited_text = c.mark;
            d.commit_text();
        } else {
            d.in_progress = c.mark;
            d.commit_shape();
        }
        EXPECT_FALSE(d.in_progress || d.edited_text) << c.what;
        ASSERT_EQ(d.shapes.size(), c.kept ? 1u : 0u) << c.what;
        // A kept mark goes in unchanged: a text keeps its spaces.
        if (c.kept) {
            EXPECT_EQ(d.shapes[0], c.mark) << c.what;
        }
    }
}

// Undo takes an open text first, and with it the selection and the picker, while the marks stay.
// Each later undo removes the last mark and asks one redraw.
TEST(Undo, DropsTheTypedTextFirstThenOneMarkAtATime) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {stroke_mark(DrawingTool::Box, {1, 1}, {9, 9}),
                stroke_mark(DrawingTool::Line, {1, 1}, {9, 9})};
    d.edited_text = text_mark("typed", {3, 3});
    d.selected = 0;
    d.picker = ColourPicker::from_colour(0xFF0000, 0);

    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.undo(a); });
    EXPECT_FALSE(d.edited_text);
    EXPECT_FALSE(d.picker);
    EXPECT_FALSE(d.selected);
    EXPECT_EQ(d.shapes.size(), 2u);
    EXPECT_EQ(e.redraws, 1);

    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.undo(a); });
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].kind, DrawingTool::Box);
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.undo(a); });
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_EQ(e.redraws, 3);

    // Nothing left: no redraw, but an open picker still closes.
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.undo(a); });
    EXPECT_FALSE(d.picker);
    EXPECT_EQ(e.redraws, 3);
}

// Undo removes the last committed mark and leaves the stroke still under the pointer alone.
TEST(Undo, LeavesTheMarkBeingDraggedOut) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {stroke_mark(DrawingTool::Box, {1, 1}, {9, 9})};
    d.in_progress = stroke_mark(DrawingTool::Arrow, {1, 1}, {20, 20});
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.undo(a); });
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_TRUE(d.in_progress);
}

TEST(Clear, RemovesMarksAndTheTypedTextButNotTheMarkBeingDraggedOut) {
    Editor e;
    Drawing& d = e.state();
    // With nothing to clear, clear asks for no redraw.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.clear(a); });
    EXPECT_EQ(e.redraws, 0);

    d.shapes = {stroke_mark(DrawingTool::Box, {1, 1}, {9, 9}), text_mark("x", {2, 2})};
    d.edited_text = text_mark("typed", {3, 3});
    d.in_progress = stroke_mark(DrawingTool::Cover, {1, 1}, {20, 20});
    // The selection points at the text mark that clear removes, so the selection has to go as
    // well.
    d.selected = 1;
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.clear(a); });
    EXPECT_TRUE(d.shapes.empty());
    EXPECT_FALSE(d.edited_text || d.selected || d.picker);
    EXPECT_TRUE(d.in_progress);
    EXPECT_EQ(e.redraws, 1);

    // Only a typed text is enough to clear.
    d.edited_text = text_mark("", {3, 3});
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.clear(a); });
    EXPECT_FALSE(d.edited_text);
    EXPECT_EQ(e.redraws, 2);
}

TEST(CanvasScene, ListsCommittedThenKeptInProgressThenTheTypedText) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {stroke_mark(DrawingTool::Box, {1, 1}, {9, 9})};
    d.in_progress = stroke_mark(DrawingTool::Line, {4, 4}, {4, 4});  // no extent yet: not shown
    d.edited_text = text_mark("", {3, 3});                           // shown even when empty
    d.selected = 0;
    d.tool = DrawingTool::Text;
    // Order: committed marks, then in_progress only once it has extent, then the open text even
    // when it is empty. editing follows the open text and text_tool the current tool.
    CanvasScene scene = d.canvas_scene();
    ASSERT_EQ(scene.marks.size(), 2u);
    EXPECT_EQ(scene.marks[0].kind, DrawingTool::Box);
    EXPECT_EQ(scene.marks[1].kind, DrawingTool::Text);
    EXPECT_TRUE(scene.editing);
    EXPECT_TRUE(scene.text_tool);
    EXPECT_EQ(scene.selected, 0u);
    // The failure flag is compared as a pointer, so the scene and the Drawing share one flag and a
    // failure logged while painting is seen by both.
    EXPECT_EQ(scene.draw_failure_logged, d.draw_failure_logged);
    EXPECT_TRUE(*scene.display_picture == *d.display_picture);  // the same pixels, shared

    // Moving the end one pixel down gives the pending line extent, so it now takes the second
    // place that the closed text held.
    d.in_progress->end = {4, 5};
    d.edited_text.reset();
    scene = d.canvas_scene();
    ASSERT_EQ(scene.marks.size(), 2u);
    EXPECT_EQ(scene.marks[1].kind, DrawingTool::Line);
    EXPECT_FALSE(scene.editing);
}

// ---- Outlines

void expect_point(ui::Point got, ui::Point want, const char* what) {
    // 1e-4 absorbs rounding from the sine and cosine used for arrow heads.
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
}

TEST(Outline, BoxSidesRunRoundFromTheTopLeftWhicheverWayItWasDrawn) {
    // The box is drawn from bottom-right to top-left. Its corners are first ordered to (10, 20)
    // and (30, 40), and then the sides run top, right, bottom, left.
    Outline o = shape_outline(stroke_mark(DrawingTool::Box, {30, 40}, {10, 20}));
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0], (Segment{{10, 20}, {30, 20}}));
    EXPECT_EQ(o[1], (Segment{{30, 20}, {30, 40}}));
    EXPECT_EQ(o[2], (Segment{{30, 40}, {10, 40}}));
    EXPECT_EQ(o[3], (Segment{{10, 40}, {10, 20}}));
}

TEST(Outline, LinesHaveOneSegmentTextsAndCoversNone) {
    EXPECT_EQ(shape_outline(stroke_mark(DrawingTool::Line, {1, 2}, {3, 4})).size(), 1u);
    EXPECT_EQ(shape_outline(stroke_mark(DrawingTool::Cover, {1, 2}, {3, 4})).size(), 0u);
    EXPECT_EQ(shape_outline(text_mark("a", {1, 2})).size(), 0u);
}

// Head length is max(4 x width, 14), cut to the shaft's length: 4 x 6 = 24, 4 x 3 = 12 raised to
// 14, and 24 cut to a 10 px shaft. 0.90044713 and 0.43496552 are the cosine and sine of 0.45.
TEST(Outline, ArrowHeadsLeaveTheTipAtPointFourFiveRadians) {
    struct Case {
        const char* what;
        ui::Point start, end;
        float width, head;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"long shaft, wide stroke", {0, 0}, {100, 0}, 6, 24},
             {"long shaft, thin stroke: at least 14", {0, 0}, {100, 0}, 3, 14},
             {"short shaft: heads as long as the shaft", {0, 0}, {10, 0}, 6, 10},
         }) {
        Outline o = shape_outline(stroke_mark(DrawingTool::Arrow, c.start, c.end, c.width));
        ASSERT_EQ(o.size(), 3u) << c.what;
        EXPECT_EQ(o[0], (Segment{c.start, c.end})) << c.what;
        // Pointing right, the heads go back left, the +0.45 one upwards first.
        expect_point(o[1].a, c.end, c.what);
        // y grows downwards, so the negative y offset puts this head above the shaft.
        expect_point(o[1].b, {c.end.x - c.head * 0.90044713f, -c.head * 0.43496552f}, c.what);
        expect_point(o[2].a, c.end, c.what);
        expect_point(o[2].b, {c.end.x - c.head * 0.90044713f, c.head * 0.43496552f}, c.what);
    }
    // No length, no direction: the shaft alone.
    EXPECT_EQ(shape_outline(stroke_mark(DrawingTool::Arrow, {5, 5}, {5, 5})).size(), 1u);
}

TEST(StrokeQuad, ReachesHalfTheWidthPastBothEnds) {
    // A 20 px segment along y = 10 with width 4 grows 2 px to each side and 2 px past each end.
    // That gives corners at x 8 and 32 and y 8 and 12, in the order start-left, end-left,
    // end-right, start-right.
    StrokeQuad q = stroke_quad({{10, 10}, {30, 10}}, 4);
    expect_point(q.corners[0], {8, 12}, "start, left of the way");
    expect_point(q.corners[1], {32, 12}, "end, left of the way");
    expect_point(q.corners[2], {32, 8}, "end, right of the way");
    expect_point(q.corners[3], {8, 8}, "start, right of the way");

    // A point is a square of the width.
    StrokeQuad dot = stroke_quad({{5, 5}, {5, 5}}, 6);
    expect_point(dot.corners[0], {2, 8}, "dot");
    expect_point(dot.corners[1], {8, 8}, "dot");
    expect_point(dot.corners[2], {8, 2}, "dot");
    expect_point(dot.corners[3], {2, 2}, "dot");
}

TEST(TextHeight, IsFiveAndAHalfTimesTheSizeAndAtLeastSixteen) {
    // 5.5 x 2 = 11 is raised to 16; 5.5 x 3 = 16.5 and 5.5 x 13.2 = 72.6 are kept.
    EXPECT_FLOAT_EQ(text_px(2), 16);
    EXPECT_FLOAT_EQ(text_px(3), 16.5f);
    EXPECT_FLOAT_EQ(text_px(6 * 2.2f), 72.6f);
}

}  // namespace

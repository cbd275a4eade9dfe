/*
 * Drives an Editor with pointer presses, moves and releases and checks the Drawing that results.
 * It covers mapping window points to picture points, fitting the picture, drawing and committing
 * marks, selecting, moving and reopening texts, redraw counts and the colour picker. With the
 * fixture's default Editor, window (200, 150) is picture (0, 0) at scale 1, so a window point
 * minus (200, 150) gives the picture point. The sequence test replays a table of Cases. Each case
 * sets the tool, the marks, an open text and the finishing flag before its steps run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "drawing_fixture.h"

using namespace annotate;
using annotate_test::Editor;
using annotate_test::plain_picture;
using annotate_test::stroke_mark;
using annotate_test::text_mark;

namespace {

// The point is clamped to the picture: left or above gives 0, and beyond gives 400 or 300. In a
// 200 x 300 canvas the scale is 0.5 and the 150 px high picture has 75 px above it, so (100, 150)
// maps to (200, 150).
TEST(PicturePoint, InvertsTheCentredFit) {
    struct Case {
        ui::Rect canvas;
        ui::Point window, want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0, 800, 600}, {250, 160}, {50, 10}},    // scale 1, offsets (200, 150)
             {{0, 0, 800, 600}, {100, 100}, {0, 0}},      // left of and above the picture
             {{0, 0, 800, 600}, {700, 500}, {400, 300}},  // beyond it: its far edge
             {{0, 0, 200, 300}, {100, 150}, {200, 150}},  // scale 0.5, offsets (0, 75)
             {{0, 0, 200, 300}, {0, 75}, {0, 0}},
             {{30, 40, 200, 300}, {130, 190}, {200, 150}},  // the canvas's own origin counts
             {{0, 0, 0, 0}, {5, 5}, {400, 300}},            // no canvas: scale stays above 0
         }) {
        Editor e(plain_picture(400, 300, 0), c.canvas);
        ui::Point got = e.state().to_picture_point(c.window);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.window.x << "," << c.window.y << " in " << c.canvas.width;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.window.x << "," << c.window.y << " in " << c.canvas.width;
    }
    Editor e(plain_picture(400, 300, 0));
    // A NaN coordinate comes out as 0, not NaN.
    ui::Point nan = e.state().to_picture_point({std::numeric_limits<float>::quiet_NaN(), 10});
    EXPECT_EQ(nan.x, 0);
}

TEST(CanvasFit, ScalesDownToTheSmallerRatioAndNeverUp) {
    // A 400 x 300 picture in an 800 x 600 canvas at (10, 20) keeps scale 1 and is centred at (10 +
    // 200, 20 + 150).
    CanvasFit small = fit_picture({10, 20, 800, 600}, {400, 300});
    EXPECT_FLOAT_EQ(small.scale, 1);
    EXPECT_EQ(small.picture_rect({400, 300}), (ui::Rect{210, 170, 400, 300}));
    // The ratios 1000 / 1200 and 300 / 600 give the smaller one, 0.5. The 600 px wide result
    // leaves (1000 - 600) / 2 = 200 on the left.
    CanvasFit wide = fit_picture({0, 0, 1000, 300}, {1200, 600});
    EXPECT_FLOAT_EQ(wide.scale, 0.5f);
    EXPECT_EQ(wide.offset, (ui::Point{200, 0}));
    CanvasFit none = fit_picture({0, 0, 0, 100}, {400, 300});
    // A canvas with no width gives a tiny positive scale instead of 0, so the scale stays above 0
    // as the PicturePoint case expects.
    EXPECT_FLOAT_EQ(none.scale, 1.1754944e-38f);
}

// ---- Press, move and release sequences

enum class Act { Down, Move, Up };
// clicks is read only for presses and held only for moves; an Up step uses neither.
struct Step {
    Act act;
    float x, y;
    int clicks = 1;    // presses
    bool held = true;  // moves
    ui::MouseButton button = ui::MouseButton::Left;
};
Step down(float x, float y, int clicks = 1) { return {Act::Down, x, y, clicks}; }
Step right_down(float x, float y) { return {Act::Down, x, y, 1, true, ui::MouseButton::Right}; }
Step drag(float x, float y) { return {Act::Move, x, y}; }
Step hover(float x, float y) { return {Act::Move, x, y, 1, false}; }
Step up(float x, float y) { return {Act::Up, x, y}; }

// The state a case must end in; dragged records only whether a text drag is still under way.
struct Want {
    std::vector<Shape> shapes;
    std::optional<Shape> in_progress, edited_text;
    std::optional<std::size_t> selected;
    bool dragged = false;
};

// edited_before is an open text set before the steps run, and finishing is copied to the Drawing
// so that presses do nothing.
struct Case {
    const char* what;
    DrawingTool tool;
    std::vector<Shape> before;
    std::vector<Step> steps;
    Want want;
    std::optional<Shape> edited_before = std::nullopt;
    bool finishing = false;
};

// Size 3 gives text_px 16.5, so hello covers picture y 10 to 26.5.
const Shape hello = text_mark("Hello", {50, 10});  // 16.5 px high from (50, 10); window (250, 160)
Shape moved(Shape s, ui::Point to) {
    s.start = s.end = to;
    return s;
}
Shape new_text(ui::Point at) {
    // A new text from a fresh Editor gets size 3 and this colour.
    Shape s = text_mark("", at, 3, 0xE5484D);
    return s;
}

TEST(PointerEditing, SequencesOfPressesMovesAndReleases) {
    using enum DrawingTool;
    // Worked cases: window (790, 200) maps to x 590, clamped to 400. A text grabbed at (255, 165)
    // is grabbed 5 px into hello, so a drag to (305, 215) puts its start at (105, 65) - (5, 5) =
    // (100, 60). A drag to (180, 130) clamps the pointer to (0, 0) and the start to (-5, -5).
    // (255, 177) is picture y 27, below hello's 26.5, so that press opens a new text there.
    const std::vector<Case> cases = {
        {"a box is dragged out and committed on release",
         Box,
         {},
         {down(250, 160), drag(280, 170), drag(300, 200), up(300, 200)},
         {{stroke_mark(Box, {50, 10}, {100, 50})}}},
        {"an arrow",
         Arrow,
         {},
         {down(250, 160), drag(300, 200), up(300, 200)},
         {{stroke_mark(Arrow, {50, 10}, {100, 50})}}},
        {"a line",
         Line,
         {},
         {down(250, 160), drag(300, 200), up(300, 200)},
         {{stroke_mark(Line, {50, 10}, {100, 50})}}},
        {"a cover",
         Cover,
         {},
         {down(300, 200), drag(250, 160), up(250, 160)},
         {{stroke_mark(Cover, {100, 50}, {50, 10})}}},
        {"while the button is held the mark is pending",
         Box,
         {},
         {down(250, 160), drag(300, 200)},
         {{}, stroke_mark(Box, {50, 10}, {100, 50})}},
        {"a click without a drag leaves nothing", Line, {}, {down(250, 160), up(250, 160)}, {}},
        {"a drag past the picture's right edge ends on it",
         Line,
         {},
         {down(250, 160), drag(790, 200), up(790, 200)},
         {{stroke_mark(Line, {50, 10}, {400, 50})}}},
        {"a move without the button commits",
         Box,
         {},
         {down(250, 160), drag(260, 170), hover(300, 300)},
         {{stroke_mark(Box, {50, 10}, {60, 20})}}},
        {"a right press does nothing", Box, {}, {right_down(250, 160), drag(300, 200)}, {}},
        {"presses while finishing do nothing",
         Box,
         {},
         {down(250, 160), drag(300, 200)},
         {},
         std::nullopt,
         true},
        {"a press outside the canvas does nothing", Box, {}, {down(900, 650)}, {}},
        {"the next press commits the pending mark",
         Box,
         {},
         {down(250, 160), drag(300, 200), down(210, 160)},
         {{stroke_mark(Box, {50, 10}, {100, 50})}, stroke_mark(Box, {10, 10}, {10, 10})}},

        {"the Text tool opens an empty text at the press",
         Text,
         {},
         {down(250, 160), up(250, 160)},
         {{}, std::nullopt, new_text({50, 10})}},
        {"a second press without typing leaves no text",
         Text,
         {},
         {down(250, 160), up(250, 160), down(300, 300)},
         {{}, std::nullopt, new_text({100, 150})}},
        {"a press on a text selects it", Text, {hello}, {down(255, 165)}, {{hello}, {}, {}, 0, true}},
        {"a drag moves it with the grab point under the pointer",
         Text,
         {hello},
         {down(255, 165), drag(305, 215), up(305, 215)},
         {{moved(hello, {100, 60})}, {}, {}, 0, false}},
        {"a text may be pushed partly off the picture",
         Text,
         {hello},
         {down(255, 165), drag(180, 130), up(180, 130)},
         {{moved(hello, {-5, -5})}, {}, {}, 0, false}},
        {"a move without the button lets go and keeps it selected",
         Text,
         {hello},
         {down(255, 165), hover(305, 215), drag(400, 400)},
         {{hello}, {}, {}, 0, false}},
        {"a double press takes it back for typing",
         Text,
         {hello},
         {down(255, 165), up(255, 165), down(255, 165, 2)},
         {{}, {}, hello, std::nullopt}},
        {"a press below the text's height misses it",
         Text,
         {hello},
         {down(255, 177)},
         {{hello}, {}, new_text({55, 27})}},
        {"the Box tool starts a box on a text",
         Box,
         {hello},
         {down(255, 165), drag(300, 200)},
         {{hello}, stroke_mark(Box, {55, 15}, {100, 50})}},
        {"overlapping texts: the later one is hit",
         Text,
         {hello, text_mark("Hello", {52, 12}, 3, 0x0000FF)},
         {down(255, 165)},
         {{hello, text_mark("Hello", {52, 12}, 3, 0x0000FF)}, {}, {}, 1, true}},
        {"a press on the text being typed commits and selects it",
         Text,
         {},
         {down(255, 165)},
         {{hello}, {}, {}, 0, true},
         hello},
    };
    // Each case starts from a fresh Editor; the fields are set before any step, so the first press
    // already sees them.
    for (const Case& c : cases) {
        Editor e;
        Drawing& d = e.state();
        d.tool = c.tool;
        d.shapes = c.before;
        d.edited_text = c.edited_before;
        d.finishing = c.finishing;
        for (const Step& s : c.steps) {
            if (s.act == Act::Down)
                e.press(s.x, s.y, s.clicks, s.button);
            else if (s.act == Act::Move)
                e.move(s.x, s.y, s.held);
            else
                e.release(s.x, s.y);
        }
        EXPECT_EQ(d.shapes, c.want.shapes) << c.what;
        EXPECT_EQ(d.in_progress, c.want.in_progress) << c.what;
        EXPECT_EQ(d.edited_text, c.want.edited_text) << c.what;
        EXPECT_EQ(d.selected, c.want.selected) << c.what;
        // dragged is compared by presence only; its grab point is checked in the next test.
        EXPECT_EQ(d.dragged.has_value(), c.want.dragged) << c.what;
    }
}

TEST(PointerEditing, AHitTextLendsTheToolbarItsSettings) {
    // Canvas and picture are both 2520 x 1000, so the scale is 1, the offsets are 0 and the stroke
    // width is 6.
    Editor e(plain_picture(2520, 1000, 0), {0, 0, 2520, 1000});  // stroke width 6, scale 1
    Drawing& d = e.state();
    d.tool = DrawingTool::Text;
    d.shapes = {text_mark("Hi", {100, 100}, 6 * 0.65f, 0x4ED2A8, 2)};
    // The press is 5 px into the text, which becomes the grab. The toolbar takes size 3.9 / 6 =
    // 0.65, font 2 and the text's colour.
    e.press(105, 105);
    EXPECT_FLOAT_EQ(d.text_size, 0.65f);
    EXPECT_EQ(d.font, 2u);
    EXPECT_EQ(d.colour, 0x4ED2A8u);
    ASSERT_TRUE(d.dragged);
    EXPECT_EQ(d.dragged->grab, (ui::Point{5, 5}));

    // A new text takes the stroke width times the text size.
    e.press(1000, 800);
    ASSERT_TRUE(d.edited_text);
    EXPECT_FLOAT_EQ(d.edited_text->size, 6 * 0.65f);
    EXPECT_EQ(d.edited_text->font, 2u);
}

TEST(PointerEditing, AReopenedTextGoesBackOnTopOfTheOthers) {
    Editor e;
    Drawing& d = e.state();
    d.tool = DrawingTool::Text;
    Shape under = stroke_mark(DrawingTool::Box, {0, 0}, {300, 200});
    d.shapes = {hello, under};
    // One press selects hello and the double press reopens it; the commit must then put it after
    // the box, not back at index 0.
    e.press(255, 165, 1);
    e.press(255, 165, 2);
    ASSERT_TRUE(d.edited_text);
    e.press(600, 400);  // commits it
    ASSERT_EQ(d.shapes.size(), 2u);
    EXPECT_EQ(d.shapes[0], under);
    EXPECT_EQ(d.shapes[1], hello);
}

TEST(PointerEditing, TheHitTestMeasuresTheTextWithItsOwnFont) {
    // A long text reaches further right than a short one from the same start.
    Editor e;
    Drawing& d = e.state();
    d.tool = DrawingTool::Text;
    d.shapes = {text_mark("i", {0, 0})};
    // Window (260, 155) is picture (60, 5): inside a long line's box but past the end of "i".
    e.press(200 + 60, 155);
    EXPECT_FALSE(d.selected);
    d.edited_text.reset();
    d.shapes = {text_mark("a much longer line of text", {0, 0})};
    e.press(200 + 60, 155);
    EXPECT_EQ(d.selected, 0u);
}

// Counts: the press gives 1. A move to the start changes nothing. The first move to (260, 170)
// gives 2 and the repeat gives nothing. The release commits for 3, and a hover and release with
// nothing pending add none.
TEST(PointerEditing, RedrawsOnlyWhenSomethingChanged) {
    Editor e;
    e.press(250, 160);
    EXPECT_EQ(e.redraws, 1);
    e.move(250, 160);  // the end is still the start
    EXPECT_EQ(e.redraws, 1);
    e.move(260, 170);
    e.move(260, 170);
    EXPECT_EQ(e.redraws, 2);
    e.release(260, 170);
    EXPECT_EQ(e.redraws, 3);
    e.move(300, 300, false);  // nothing to move
    e.release(300, 300);
    EXPECT_EQ(e.redraws, 3);
}

TEST(PointerEditing, APressOnTheCanvasDisarmsTheDiscard) {
    Editor e;
    e.state().shapes = {stroke_mark(DrawingTool::Box, {1, 1}, {9, 9})};
    e.state().discard_armed = true;
    e.press(900, 650);  // outside the canvas: still armed
    EXPECT_TRUE(e.state().discard_armed);
    e.press(250, 160);
    EXPECT_FALSE(e.state().discard_armed);
}

// ---- The colour picker

// A panel at (500, 100) whose square is 176 px at (511, 111), as the toolbar lays it out.
struct PickerEditor : Editor {
    PickerEditor() {
        // The picker opens on the initial colour and hue, and the pointer code finds the panel and
        // square through the bounds set here.
        state().picker = ColourPicker::from_colour(0xE5484D, initial_hue);
        *state().picker->panel_bounds = {500, 100, 198, 270};
        *state().picker->square_bounds = {511, 111, 176, 176};
    }
    ColourPicker& picker() { return *state().picker; }
};

TEST(ColourPickerPointer, TheSquareSetsSaturationAndValue) {
    PickerEditor e;
    // x is 176 px into the square, its right edge, and y is its top, which gives saturation 1 and
    // value 1. The hue does not change, so remembered_hue stays as it was.
    e.press(511 + 176, 111);  // top-right corner: full saturation and brightness
    EXPECT_EQ(e.picker().drag, PickerDrag::Square);
    EXPECT_FLOAT_EQ(e.picker().saturation, 1);
    EXPECT_FLOAT_EQ(e.picker().value, 1);
    EXPECT_EQ(e.state().colour, hsv_to_colour(initial_hue, 1, 1));
    EXPECT_FLOAT_EQ(e.state().remembered_hue, initial_hue);
    EXPECT_EQ(e.redraws, 1);

    // x is clamped to the right edge; y 44 of 176 px is a quarter down, so value is 1 - 0.25 =
    // 0.75.
    e.move(900, 111 + 44);  // past the right edge and a quarter down
    EXPECT_FLOAT_EQ(e.picker().saturation, 1);
    EXPECT_FLOAT_EQ(e.picker().value, 0.75f);
    e.move(511, 1000);  // left edge, far below: no saturation, black
    EXPECT_FLOAT_EQ(e.picker().saturation, 0);
    EXPECT_FLOAT_EQ(e.picker().value, 0);
    EXPECT_EQ(e.state().colour, 0u);
    EXPECT_EQ(e.redraws, 3);

    // The release ends the picker drag without a redraw and makes no mark.
    e.release(511, 1000);
    EXPECT_EQ(e.picker().drag, PickerDrag::Idle);
    EXPECT_EQ(e.redraws, 3);
    EXPECT_TRUE(e.state().shapes.empty());
}

TEST(ColourPickerPointer, TheHueStripSetsTheHueAndItsRightEndIsRedAgain) {
    PickerEditor e;
    e.picker().saturation = 1;
    e.picker().value = 1;
    // x 88 of 176 is half along the strip, hue 0.5, which is cyan at full saturation and value; 17
    // px below the square is on the strip.
    e.press(511 + 88, 111 + 176 + 17);
    EXPECT_EQ(e.picker().drag, PickerDrag::HueStrip);
    EXPECT_FLOAT_EQ(e.picker().hue, 0.5f);
    EXPECT_EQ(e.state().colour, 0x00FFFFu);
    // Once the strip drag has begun, y no longer matters. x 2000 clamps to the right end, hue 1,
    // which is red like hue 0, and remembered_hue follows.
    e.move(2000, 0);
    EXPECT_FLOAT_EQ(e.picker().hue, 1.0f);
    EXPECT_EQ(e.state().colour, 0xFF0000u);
    EXPECT_FLOAT_EQ(e.state().remembered_hue, 1.0f);
    // A move without the button ends the drag without a redraw.
    int redraws = e.redraws;
    e.move(600, 300, false);
    EXPECT_EQ(e.picker().drag, PickerDrag::Idle);
    EXPECT_EQ(e.redraws, redraws);
}

TEST(ColourPickerPointer, PressesInThePanelOffTheSquareAndStripChangeNothing) {
    struct Case {
        const char* what;
        ui::Point at;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"3 px below the square, above the strip", {600, 111 + 176 + 3}},
             {"the swatch row", {520, 111 + 176 + 40}},
             {"the panel's padding left of the square", {505, 150}},
         }) {
        PickerEditor e;
        e.picker().drag = PickerDrag::Square;
        // A press here ends a drag left in Square, keeps the picker open, changes no colour and
        // asks no redraw.
        e.press(c.at.x, c.at.y);
        ASSERT_TRUE(e.state().picker) << c.what;
        EXPECT_EQ(e.picker().drag, PickerDrag::Idle) << c.what;
        EXPECT_EQ(e.state().colour, initial_colour) << c.what;
        EXPECT_EQ(e.redraws, 0) << c.what;
    }
}

TEST(ColourPickerPointer, APressOutsideThePanelOnlyClosesIt) {
    PickerEditor e;
    e.state().discard_armed = true;
    e.press(250, 160);  // on the picture
    // The press only closes the picker and records where it happened. It starts no mark and leaves
    // the discard armed, unlike a canvas press with the picker closed.
    EXPECT_FALSE(e.state().picker);
    EXPECT_EQ(e.state().picker_close_press, (ui::Point{250, 160}));
    EXPECT_FALSE(e.state().in_progress);
    EXPECT_TRUE(e.state().discard_armed);
    EXPECT_EQ(e.redraws, 1);
    e.press(250, 160);  // the next press draws
    EXPECT_TRUE(e.state().in_progress);
}

TEST(ColourPickerPointer, ThePickedColourRecoloursTheTargetText) {
    PickerEditor e;
    e.state().shapes = {hello};
    e.state().selected = 0;
    // The square's top-right corner at the initial hue recolours the selected text to the new
    // toolbar colour.
    e.press(511 + 176, 111);
    EXPECT_EQ(e.state().shapes[0].colour, e.state().colour);

    PickerEditor typing;
    typing.state().edited_text = hello;
    typing.state().shapes = {text_mark("other", {0, 0})};
    typing.state().selected = 0;  // the typed text wins
    // Bottom-left of the square is value 0, black; the open text takes it, and the selected shape
    // keeps its colour.
    typing.press(511, 111 + 176);
    EXPECT_EQ(typing.state().edited_text->colour, 0u);
    EXPECT_EQ(typing.state().shapes[0].colour, 0x00FF00u);
}

TEST(ColourPickerPointer, ReleasingASquareDragKeepsATextDragAlone) {
    PickerEditor e;
    e.state().shapes = {hello};
    e.state().dragged = DraggedText{0, {1, 1}};
    // A press on the square starts a picker drag while the text drag stays set, so it takes two
    // releases to end both.
    e.press(600, 150);
    e.release(600, 150);
    EXPECT_TRUE(e.state().dragged);  // the release ended the picker's drag only
    e.release(600, 150);
    EXPECT_FALSE(e.state().dragged);
}

}  // namespace

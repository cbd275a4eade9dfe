/*
 * Drives a Drawing through the Editor fixture's key, press, move and run helpers and checks the
 * state that results. It covers the Escape chain, which closes the picker, drops the text being
 * typed or the mark being dragged out, arms a discard and only then closes the window. It also
 * covers undo, typing, and the setting commands, which change the targeted text or only the
 * settings for the next mark. Each helper runs inside an update of the view, so each notification
 * counts as one redraw.
 */
#include <gtest/gtest.h>

#include "drawing_fixture.h"

using namespace annotate;
using annotate_test::Editor;
using annotate_test::stroke_mark;
using annotate_test::text_mark;

namespace {

// Shapes are copied into each Drawing's vector, so no test changes this one.
const Shape a_box = stroke_mark(DrawingTool::Box, {1, 1}, {9, 9});

TEST(EscapeChain, AsksOnceBeforeThrowingMarksAway) {
    Editor e;
    e.state().shapes = {a_box, a_box, a_box};
    // With marks present, the first Escape only arms the discard and asks for one redraw.
    e.key("escape");
    EXPECT_TRUE(e.state().discard_armed);
    EXPECT_TRUE(e.window_open());
    EXPECT_EQ(e.redraws, 1);
    e.key("escape");
    EXPECT_FALSE(e.window_open());
}

TEST(EscapeChain, AnotherKeyOrAPressInBetweenAsksAgain) {
    Editor e;
    e.state().shapes = {a_box};
    e.key("escape");
    // Any other keystroke disarms, so the following Escape has to ask again.
    e.key("shift-a", "A");
    EXPECT_FALSE(e.state().discard_armed);
    e.key("escape");
    EXPECT_TRUE(e.state().discard_armed);
    // With the fixture's offsets, (250, 160) is picture pixel (50, 10). The press and release
    // there also disarm.
    e.press(250, 160);
    e.release(250, 160);
    EXPECT_FALSE(e.state().discard_armed);
    // Because the press disarmed, this Escape arms again instead of closing.
    e.key("escape");
    EXPECT_TRUE(e.window_open());
    EXPECT_TRUE(e.state().discard_armed);
}

TEST(EscapeChain, ClosesAtOnceWithNoMarks) {
    Editor e;
    e.key("ctrl-escape");  // any modifiers
    EXPECT_FALSE(e.window_open());
}

TEST(EscapeChain, ClosesThePickerThenDropsTheMarkBeingDraggedOut) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {a_box};
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    e.press(250, 160);  // closes the picker only
    // The second press starts a box and the move drags it out, so in_progress holds a mark that is
    // not yet in shapes.
    e.press(250, 160);
    e.move(300, 200);
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    d.discard_armed = true;

    // The first Escape closes the picker and clears the armed discard together, but keeps the
    // dragged mark.
    e.key("escape");
    EXPECT_FALSE(d.picker);
    EXPECT_FALSE(d.discard_armed);
    EXPECT_TRUE(d.in_progress);
    // The second Escape drops the unfinished mark without committing it; only the third reaches
    // the discard prompt.
    e.key("escape");
    EXPECT_FALSE(d.in_progress);
    EXPECT_EQ(d.shapes.size(), 1u);
    EXPECT_FALSE(d.discard_armed);
    e.key("escape");
    EXPECT_TRUE(d.discard_armed);
    EXPECT_TRUE(e.window_open());
}

TEST(EscapeChain, WhileTypingDropsTheTextAndLeavesThePickerOpen) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {a_box};
    d.edited_text = text_mark("draft", {5, 5});
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    // While typing, Escape throws the draft away and stops there: the picker stays open and
    // nothing is armed.
    e.key("escape");
    EXPECT_FALSE(d.edited_text);
    EXPECT_TRUE(d.picker);
    EXPECT_EQ(d.shapes.size(), 1u);
    EXPECT_FALSE(d.discard_armed);
}

TEST(EscapeChain, WhileFinishingArmsAndThenCloses) {
    Editor e;
    e.state().shapes = {a_box};
    e.state().finishing = true;
    // Finishing does not skip the prompt: Escape still arms first and closes only on the second
    // press.
    e.key("escape");
    EXPECT_TRUE(e.state().discard_armed);
    e.key("escape");
    EXPECT_FALSE(e.window_open());
}

TEST(UndoKey, DropsTheTypedTextOrUndoesTheLastMark) {
    struct Case {
        const char* keystroke;
        bool undoes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl-z", true}, {"super-z", true}, {"ctrl-shift-z", true}, {"z", false}, {"alt-z", false}}) {
        Editor e;
        Drawing& d = e.state();
        d.shapes = {a_box, a_box};
        d.edited_text = text_mark("ab", {5, 5});
        e.key(c.keystroke, "z");
        if (c.undoes) {
            // The first undo discards the whole draft and leaves shapes alone; only the second
            // undo removes a mark.
            EXPECT_FALSE(d.edited_text) << c.keystroke;
            EXPECT_EQ(d.shapes.size(), 2u) << c.keystroke;
            e.key(c.keystroke, "z");
            EXPECT_EQ(d.shapes.size(), 1u) << c.keystroke;
        } else {
            // Without command it is a letter; with Alt it types nothing.
            ASSERT_TRUE(d.edited_text) << c.keystroke;
            EXPECT_EQ(d.edited_text->text, c.keystroke == std::string_view("z") ? "abz" : "ab")
                << c.keystroke;
        }
    }
}

TEST(Typing, EditsTheTextBeingTyped) {
    struct Stroke {
        const char* keystroke;
        const char* text;
    };
    struct Case {
        const char* what;
        std::string before;
        std::vector<Stroke> keys;
        std::string want;
    };
    // Only the keystroke decides the command, and only the text decides what is inserted.
    // Backspace removes whole UTF-8 characters, so two presses take the emoji and the euro sign,
    // never part of one. A text holding a control character is refused whole, even beside a
    // printable one.
    for (const Case& c : std::initializer_list<Case>{
             {"letters with and without shift", "", {{"shift-a", "A"}, {"b", "b"}}, "Ab"},
             {"backspace takes the last character", "Ab", {{"backspace", ""}}, "A"},
             {"backspace takes a whole character", "añ€😀", {{"backspace", ""}, {"backspace", ""}}, "añ"},
             {"backspace on nothing", "", {{"backspace", ""}}, ""},
             {"space adds one space whatever the key says", "a", {{"space", " "}, {"space", ""}}, "a  "},
             {"space with ctrl or alt adds nothing", "a", {{"ctrl-space", " "}, {"alt-space", " "}}, "a"},
             {"a control character adds nothing", "a", {{"tab", "\t"}, {"a", "x\x7f"}, {"a", "\u0085"}}, "a"},
             {"ctrl, alt or both add nothing",
              "a",
              {{"ctrl-q", "q"}, {"alt-e", "€"}, {"ctrl-alt-e", "€"}},
              "a"},
             {"a key without text adds nothing", "a", {{"f5", ""}, {"left", ""}}, "a"},
             {"a composed text goes in whole", "", {{"e", "é"}, {"k", "ky"}}, "éky"},
         }) {
        Editor e;
        e.state().edited_text = text_mark(c.before, {5, 5});
        // Every case starts from a draft at (5, 5) and feeds its strokes in order.
        for (const Stroke& k : c.keys) e.key(k.keystroke, k.text);
        ASSERT_TRUE(e.state().edited_text) << c.what;
        EXPECT_EQ(e.state().edited_text->text, c.want) << c.what;
    }
}

TEST(Typing, BackspaceAlwaysRedrawsOtherKeysOnlyWhenTheyType) {
    Editor e;
    e.state().edited_text = text_mark("", {5, 5});
    // Backspace redraws even on an empty draft, while f5 with no text asks for no redraw.
    e.key("backspace");
    EXPECT_EQ(e.redraws, 1);
    e.key("f5");
    EXPECT_EQ(e.redraws, 1);
    e.key("x", "x");
    EXPECT_EQ(e.redraws, 2);
}

TEST(Typing, EnterEndsTheTextAndKeysNeverStartOne) {
    Editor e;
    Drawing& d = e.state();
    d.edited_text = text_mark(" hi ", {5, 5});
    // Enter commits the text as it is, keeping its leading and trailing spaces.
    e.key("enter");
    ASSERT_EQ(d.shapes.size(), 1u);
    EXPECT_EQ(d.shapes[0].text, " hi ");
    // After the commit nothing is being edited, and a letter does not start a new draft.
    e.key("a", "a");
    EXPECT_FALSE(d.edited_text);
    EXPECT_EQ(d.shapes.size(), 1u);

    d.edited_text = text_mark("  ", {5, 5});
    // A draft of spaces only is dropped instead of committed, with or without shift.
    e.key("shift-enter");
    EXPECT_FALSE(d.edited_text);
    EXPECT_EQ(d.shapes.size(), 1u);
}

TEST(Commands, SettingsChangeTheTargetTextOrOnlyTheNextMark) {
    Editor e;
    Drawing& d = e.state();
    d.shapes = {text_mark("sel", {5, 5}, 3, 0x00FF00, 0), a_box};

    // Nothing selected: only the settings change.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_text_size(1.5f, a); });
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0x5B9CF8, a); });
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_font(1, a); });
    EXPECT_FLOAT_EQ(d.text_size, 1.5f);
    EXPECT_EQ(d.colour, 0x5B9CF8u);
    EXPECT_EQ(d.font, 1u);
    EXPECT_EQ(d.shapes[0], text_mark("sel", {5, 5}, 3, 0x00FF00, 0));
    // Three commands give three redraws, one per run.
    EXPECT_EQ(e.redraws, 3);

    // A selected text takes them.
    d.selected = 0;
    e.run([](Drawing& d, ui::Window&, ui::App& a) {
        d.set_text_size(1.5f, a);
        d.set_colour(0xFFFFFF, a);
        d.set_font(2, a);
    });
    // The size multiplies the text's own size (3 times 1.5), while colour and font are replaced.
    EXPECT_EQ(d.shapes[0], text_mark("sel", {5, 5}, 1.5f * 3, 0xFFFFFF, 2));

    // A selection that names no text is ignored.
    d.selected = 1;
    // Index 1 names a box and index 9 names nothing; both leave every shape unchanged.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0x111111, a); });
    EXPECT_EQ(d.shapes[1], a_box);
    d.selected = 9;
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0x111111, a); });

    // The text being typed wins over the selection.
    d.selected = 0;
    d.edited_text = text_mark("typing", {9, 9});
    // With both a selection and a draft, only the draft takes the colour, and shapes[0] keeps the
    // white set earlier.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0xE4B25E, a); });
    EXPECT_EQ(d.edited_text->colour, 0xE4B25Eu);
    EXPECT_EQ(d.shapes[0].colour, 0xFFFFFFu);
}

TEST(Commands, SetColourMovesAnOpenPickerAndRemembersOnlyChromaticHues) {
    Editor e;
    Drawing& d = e.state();
    d.picker = ColourPicker::from_colour(0xE5484D, d.remembered_hue);
    // The drag state must survive the command.
    d.picker->drag = PickerDrag::Square;
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0x5B9CF8, a); });
    Hsv blue = colour_to_hsv(0x5B9CF8);
    // A chromatic colour's hue, turned from sixths into turns, becomes both the remembered hue and
    // the picker's hue.
    EXPECT_FLOAT_EQ(d.remembered_hue, blue.hue / 6);
    EXPECT_FLOAT_EQ(d.picker->hue, blue.hue / 6);
    EXPECT_FLOAT_EQ(d.picker->saturation, blue.saturation);
    EXPECT_EQ(d.picker->drag, PickerDrag::Square);

    // White has saturation 0, so both hues stay on the blue while saturation and value follow
    // white.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_colour(0xFFFFFF, a); });
    EXPECT_FLOAT_EQ(d.remembered_hue, blue.hue / 6);
    EXPECT_FLOAT_EQ(d.picker->hue, blue.hue / 6);
    EXPECT_FLOAT_EQ(d.picker->saturation, 0);
    EXPECT_FLOAT_EQ(d.picker->value, 1);
    EXPECT_EQ(d.colour, 0xFFFFFFu);
}

TEST(Commands, ChoosingAToolCommitsTheTypedTextAndClearsTheSelection) {
    Editor e;
    Drawing& d = e.state();
    d.tool = DrawingTool::Text;
    d.shapes = {text_mark("kept", {1, 1})};
    d.selected = 0;
    d.edited_text = text_mark("typed", {5, 5});
    d.picker = ColourPicker::from_colour(0xFF0000, 0);
    // Changing tool commits the draft to the end of shapes and clears the selection, picker and
    // draft together.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_tool(DrawingTool::Arrow, a); });
    EXPECT_EQ(d.tool, DrawingTool::Arrow);
    ASSERT_EQ(d.shapes.size(), 2u);
    EXPECT_EQ(d.shapes[1].text, "typed");
    EXPECT_FALSE(d.selected || d.picker || d.edited_text);

    d.edited_text = text_mark(" ", {5, 5});
    // A one-space draft is dropped, even when the tool chosen is Text again.
    e.run([](Drawing& d, ui::Window&, ui::App& a) { d.set_tool(DrawingTool::Text, a); });
    EXPECT_EQ(d.shapes.size(), 2u);
}

TEST(Commands, TheColourButtonTogglesOnThePressButNotOnThePressThatClosedThePicker) {
    // Any canvas point lies at y 100 or more, so the press at (40, 30) cannot start a mark.
    Editor e(annotate_test::plain_picture(400, 300, 0), {0, 100, 800, 500});  // the button above the canvas
    Drawing& d = e.state();
    ui::MouseEvent press;
    press.position = {40, 30};
    // toggle stands in for the button's own handler and gets the same press the window saw.
    auto toggle = [&] { e.run([&](Drawing& d, ui::Window&, ui::App& a) { d.toggle_picker(press, a); }); };

    toggle();
    ASSERT_TRUE(d.picker);
    EXPECT_FLOAT_EQ(d.picker->hue, initial_hue);
    *d.picker->panel_bounds = {30, 50, 198, 270};

    // The window-wide listener sees the press on the button first and closes
    // the picker; the button then sees the same press and leaves it closed.
    e.press(40, 30);
    // The press at y 30 lies above the panel, which starts at y 50, so the window-wide listener
    // closes the picker and remembers the press.
    EXPECT_FALSE(d.picker);
    toggle();
    // The button matches the remembered press, consumes it and stays closed.
    EXPECT_FALSE(d.picker);
    EXPECT_FALSE(d.picker_close_press);

    // The next press on the button opens it with the current colour.
    d.colour = 0x4ED2A8;
    e.press(40, 30);  // the picker is closed and the button lies outside the canvas
    toggle();
    ASSERT_TRUE(d.picker);
    EXPECT_FLOAT_EQ(d.picker->hue, colour_to_hsv(0x4ED2A8).hue / 6);
    toggle();
    EXPECT_FALSE(d.picker);

    // A remembered press somewhere else does not stop the button.
    d.picker_close_press = ui::Point{1, 1};
    // The remembered (1, 1) does not match the press at (40, 30), so it is cleared and the picker
    // opens.
    toggle();
    EXPECT_TRUE(d.picker);
    EXPECT_FALSE(d.picker_close_press);
}

TEST(Commands, CancelClosesWithoutAsking) {
    Editor e;
    e.state().shapes = {a_box};
    // cancel closes at once, even with a mark on the canvas.
    e.run([](Drawing& d, ui::Window& w, ui::App& a) { d.cancel(w, a); });
    EXPECT_FALSE(e.window_open());
}

}  // namespace

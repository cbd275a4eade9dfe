/*
 * Tests keyboard and text input in the framework: keystroke parsing, key bindings resolved through
 * key contexts and focus, typed text and input-method events routed to a TextInputReceiver, and
 * UTF-8 byte offsets within shaped text lines. The fake receivers record each call as a string, so
 * the tests compare the exact sequence of calls the window made. A canvas attaches the receiver
 * while it paints, so a window is drawn or painted before typing is sent. Only the focused field's
 * receiver takes the text.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "fixture.h"
#include "framework/paint.h"
#include "framework/text.h"
#include "framework/text_input.h"
#include "framework/window_impl.h"

using namespace ui;

namespace {

// Modifiers may appear in any order and the key is lowercased. A '-' right after a separator is
// the key itself, and cmd maps to super. Empty text, a trailing separator, an unknown modifier or
// key, and f25 all fail to parse. to_string puts ctrl before shift whatever order the text used.
TEST(Keystrokes, ParseFromText) {
    struct Case {
        const char* text;
        bool ctrl, alt, shift, super;
        const char* key;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl-a", true, false, false, false, "a"},
             {"shift-left", false, false, true, false, "left"},
             {"ctrl-shift-Z", true, false, true, false, "z"},
             {"backspace", false, false, false, false, "backspace"},
             {"ctrl--", true, false, false, false, "-"},
             {"super-alt-f12", false, true, false, true, "f12"},
             {"cmd-=", false, false, false, true, "="},
         }) {
        auto k = parse_keystroke(c.text);
        ASSERT_TRUE(k.has_value()) << c.text;
        EXPECT_EQ(k->modifiers, (Modifiers{c.ctrl, c.alt, c.shift, c.super})) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
    }
    for (const char* bad : {"", "ctrl-", "hyper-a", "ctrl-nosuchkey", "f25"})
        EXPECT_FALSE(parse_keystroke(bad).has_value()) << bad;
    EXPECT_EQ(parse_keystroke("shift-ctrl-a")->to_string(), "ctrl-shift-a");
}

// Reports a caret at UTF-16 index 3 and a composition range 0..2 only while composing. Each edit
// is logged as "replace <start..end or -> <text>" or as "compose <text> @<cursor start>".
struct FakeReceiver : TextInputReceiver {
    std::vector<std::string> calls;
    Utf16Selection utf16_selection(App&) override { return {{3, 3}, false}; }
    std::optional<Utf16Range> utf16_composition_range(App&) override {
        return composing ? std::optional<Utf16Range>({0, 2}) : std::nullopt;
    }
    // Returns "abc" for any range and leaves the range unchanged; the widget's surrounding-text
    // query reads this back.
    std::string text_in_utf16_range(Utf16Range r, Utf16Range& adjusted, App&) override {
        adjusted = r;
        return "abc";
    }
    void replace_utf16_range(std::optional<Utf16Range> r, std::string_view text, App&) override {
        calls.push_back("replace " +
                        (r ? std::to_string(r->start) + ".." + std::to_string(r->end) : std::string("-")) +
                        " " + std::string(text));
        // A committed replacement ends the composition, so the composition range reported
        // afterwards is empty.
        composing = false;
    }
    void compose_in_utf16_range(std::optional<Utf16Range>, std::string_view text,
                                std::optional<Utf16Range> sel, App&) override {
        calls.push_back("compose " + std::string(text) +
                        (sel ? " @" + std::to_string(sel->start) : std::string()));
        // Composing empty text ends the composition, in the way a cleared preedit would.
        composing = !text.empty();
    }
    void end_composition(App&) override { calls.push_back("end"); }
    // Gives a zero-width caret box 5 to the right of the bounds it is handed; the cursor-rectangle
    // query checks that x.
    std::optional<Rect> utf16_range_bounds(Utf16Range, Rect b, App&) override {
        return Rect{b.x + 5, b.y, 0, b.height};
    }
    std::optional<std::size_t> utf16_index_at_point(Point, App&) override { return 0; }
    bool composing = false;
};

// ctrl-a is bound in both the Field and Page contexts, escape has an empty context, and the last
// binding's key does not parse; the other bindings still work in the tests below.
struct KeysFixture : ::testing::Test {
    KeysFixture() {
        ui_test::use_offscreen_platform();
        app.bind_keys({{"backspace", "field::Backspace", "Field"},
                       {"ctrl-a", "field::SelectAll", "Field"},
                       {"ctrl-a", "page::SelectAllCaptures", "Page"},
                       {"escape", "page::Close", ""},
                       {"ctrl-nosuchkey", "skipped", ""}});
    }
    App app;
    FocusHandle field_focus = app.new_focus_handle();
    std::vector<std::string> log;
    std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
    ActionHandler note(std::string what) {
        return [this, what](Window&, App&) { log.push_back(what); };
    }
    // A focusable Field div sits inside a Page div. The key_context names decide which bindings
    // apply, and the canvas attaches the receiver with the field's bounds on every paint.
    Entity<ui_test::FnView> view = app.new_entity<ui_test::FnView>([this](Window&, App&) {
        return div()
            .key_context("Page")
            .on_action("page::SelectAllCaptures", note("page select all"))
            .on_action("page::Close", note("close"))
            .on_key_down(
                [this](const KeyEvent& e, Window&, App&) { log.push_back("key " + e.keystroke.to_string()); })
            .child(div()
                       .id("field")
                       .key_context("Field")
                       .track_focus(field_focus)
                       .wh(100, 22)
                       .on_action("field::Backspace", note("backspace"))
                       .on_action("field::SelectAll", note("field select all"))
                       .on_action("field::ShowPalette", note("palette"))
                       .child(canvas([this](Painter&, const PaintContext& cx) {
                                  cx.window.attach_text_input(field_focus, cx.bounds, receiver);
                              })
                                  .w_full()
                                  .h_full()));
    });
};

// Without focus only the Page context applies, so ctrl-a runs the page action and backspace,
// unbound there, falls through to on_key_down. Once the field is focused, the deeper Field context
// wins for ctrl-a and takes backspace. escape has no context and works from inside the field.
// dispatch_action returns false when no element on the focus path handles the action.
TEST_F(KeysFixture, BindingsResolveInTheDeepestContextOfTheFocusedElement) {
    WindowOptions options;
    options.headless = true;
    Window* w = app.open_window(options, view);
    w->draw();
    auto key = [&](const char* text, std::string typed = {}) {
        return w->key_down(*parse_keystroke(text), typed);
    };

    EXPECT_TRUE(key("ctrl-a"));
    EXPECT_TRUE(key("backspace")) << "no binding in the page context: goes to the key listener";
    w->focus(field_focus);
    EXPECT_TRUE(key("ctrl-a"));
    EXPECT_TRUE(key("backspace"));
    EXPECT_TRUE(key("escape")) << "a binding with no context works everywhere";
    EXPECT_TRUE(w->dispatch_action("field::ShowPalette")) << "actions need no key";
    EXPECT_FALSE(w->dispatch_action("field::Nothing"));
    EXPECT_EQ(log, (std::vector<std::string>{"page select all", "key backspace", "field select all",
                                             "backspace", "close", "palette"}));
    EXPECT_TRUE(w->is_focused(field_focus));
    w->blur();
    EXPECT_FALSE(w->is_focused(field_focus));
}

// Plain and shifted letters reach the receiver as a replace with no range. ctrl-x carries a
// control character and is not inserted. The input bounds are the field's rectangle from the last
// paint, 0,0,100,22.
TEST_F(KeysFixture, TypedTextGoesToTheAttachedReceiverOnlyWhileFocused) {
    WindowOptions options;
    options.headless = true;
    Window* w = app.open_window(options, view);
    w->paint_to_image();  // the canvas attaches the receiver while painting
    EXPECT_EQ(w->text_input_receiver(), nullptr) << "not focused";
    w->focus(field_focus);
    ASSERT_EQ(w->text_input_receiver(), receiver.get());
    w->key_down(Keystroke{{}, "x"}, "x");
    w->key_down(Keystroke{{false, false, true, false}, "x"}, "X");
    w->key_down(Keystroke{{true, false, false, false}, "x"}, "\x18");  // ctrl-x is not typing
    EXPECT_EQ(receiver->calls, (std::vector<std::string>{"replace - x", "replace - X"}));
    EXPECT_EQ(w->text_input_bounds(), (Rect{0, 0, 100, 22}));
}

// A hidden Qt window is used instead of a headless one, so QInputMethodEvents pass through the
// widget's own handlers. The preedit "ni" with its cursor at 1 becomes a compose, and the commit
// becomes a replace. The widget answers inputMethodQuery from the receiver: caret 3, surrounding
// text abc, caret box x 5.
TEST_F(KeysFixture, InputMethodEventsReachTheReceiverThroughTheWidget) {
    WindowOptions options;
    options.logical_size = {200, 100};
    options.show = false;
    Window* w = app.open_window(options, view);
    w->focus(field_focus);
    w->paint_to_image();
    QWidget* widget = w->impl().widget;
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(w->native_id(), 0u);

    QList<QInputMethodEvent::Attribute> attrs{{QInputMethodEvent::Cursor, 1, 1, QVariant()}};
    QInputMethodEvent preedit("ni", attrs);
    QCoreApplication::sendEvent(widget, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("你"));
    QCoreApplication::sendEvent(widget, &commit);
    EXPECT_EQ(receiver->calls, (std::vector<std::string>{"compose ni @1", "replace - 你"}));

    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImSurroundingText).toString(), "abc");
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRectF().x(), 5);

    // A Backspace key event runs the field's bound action rather than typing, while a key event
    // carrying the text q is inserted. The log therefore holds only the backspace action.
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &backspace);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QCoreApplication::sendEvent(widget, &typed);
    EXPECT_EQ(log, (std::vector<std::string>{"backspace"}));
    EXPECT_EQ(receiver->calls.back(), "replace - q");
}

// Offsets are byte indexes into the UTF-8 string. The emoji occupies bytes 1..4, so index 3,
// inside it, maps to the x of the next glyph, at byte 5, and 6 is the end. index_at_x gives the
// starting byte of the glyph under x and nothing for x below 0 or at or past the width.
// nearest_index instead clamps, giving 6 beyond the end.
TEST(TextLines, OffsetsAndIndexesAreUtf8Bytes) {
    ui_test::use_offscreen_platform();
    App app;
    TextStyle style;
    style.size = 13;
    TextLine line = shape_text_line(
        "a\xF0\x9F\x98\x80"
        "b",
        style);  // a, U+1F600, b: bytes 0, 1, 5
    ASSERT_GT(line.width(), 0);
    float x1 = line.offset_x(1), x5 = line.offset_x(5);
    EXPECT_EQ(line.offset_x(0), 0);
    EXPECT_GT(x1, 0);
    EXPECT_GT(x5, x1);
    EXPECT_EQ(line.offset_x(3), x5) << "inside a character: the next glyph";
    EXPECT_EQ(line.offset_x(6), line.width());
    EXPECT_EQ(line.index_at_x((x1 + x5) / 2), 1u);
    EXPECT_EQ(line.index_at_x(x5 + 0.5f), 5u);
    EXPECT_FALSE(line.index_at_x(line.width()).has_value());
    EXPECT_FALSE(line.index_at_x(-1).has_value());
    EXPECT_EQ(line.nearest_index(x1 + 0.2f), 1u);
    EXPECT_EQ(line.nearest_index(line.width() + 10), 6u);

    TextLine three = shape_text_line("abc", style);
    // The middle of b lies inside glyph 1, so index_at_x returns that glyph's start.
    float mid_b = (three.offset_x(1) + three.offset_x(2)) / 2;
    EXPECT_EQ(three.index_at_x(mid_b), 1u);
}

}  // namespace

namespace {

// A field that keeps what it is given.
struct TextBox : TextInputReceiver {
    std::string text;
    // Places the caret at the end of text, with text's byte size taken as the UTF-16 index.
    Utf16Selection utf16_selection(App&) override { return {{text.size(), text.size()}, false}; }
    std::optional<Utf16Range> utf16_composition_range(App&) override { return std::nullopt; }
    std::string text_in_utf16_range(Utf16Range r, Utf16Range& adjusted, App&) override {
        adjusted = r;
        return text;
    }
    // Ignores the range and appends, so commits and typed keys build the string in the order they
    // arrive.
    void replace_utf16_range(std::optional<Utf16Range>, std::string_view t, App&) override { text += t; }
    void compose_in_utf16_range(std::optional<Utf16Range>, std::string_view, std::optional<Utf16Range>,
                                App&) override {}
    void end_composition(App&) override {}
    std::optional<Rect> utf16_range_bounds(Utf16Range, Rect b, App&) override { return b; }
    std::optional<std::size_t> utf16_index_at_point(Point, App&) override { return 0; }
};

// Two fields, stacked with a gap of 8, each attach a receiver while painting, and only the focused
// one gets input. The test repaints after each focus change so the canvas attaches again. The
// second field's caret box y is 22 + 8 = 30.
TEST(TextInput, TheFocusedFieldOfSeveralReceivesTheTyping) {
    ui_test::use_offscreen_platform();
    App app;
    FocusHandle first_focus = app.new_focus_handle(), second_focus = app.new_focus_handle();
    auto first = std::make_shared<TextBox>(), second = std::make_shared<TextBox>();
    auto field = [](FocusHandle focus, std::shared_ptr<TextBox> box) {
        return div().track_focus(focus).wh(100, 22).child(
            canvas([focus, box](Painter&, const PaintContext& cx) {
                cx.window.attach_text_input(focus, cx.bounds, box);
            }).size_full());
    };
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().flex_col().gap(8).child(field(first_focus, first)).child(field(second_focus, second));
    });
    WindowOptions options;
    options.logical_size = {200, 100};
    options.show = false;
    Window* w = app.open_window(options, view);
    QWidget* widget = w->impl().widget;
    auto type = [&](const char* text) {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf8(text));
        QCoreApplication::sendEvent(widget, &commit);
    };
    w->paint_to_image();
    // With no focused field the widget reports the input method as disabled.
    EXPECT_FALSE(widget->inputMethodQuery(Qt::ImEnabled).toBool()) << "no field has the focus";

    w->focus(first_focus);
    w->paint_to_image();
    type("ab");
    // Commit text from the input method and a typed key both go to the focused receiver, giving
    // "abc".
    w->key_down(Keystroke{{}, "c"}, "c");
    EXPECT_EQ(first->text, "abc");
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRectF().y(), 0);

    w->focus(second_focus);
    w->paint_to_image();
    type("xy");
    EXPECT_EQ(second->text, "xy");
    EXPECT_EQ(first->text, "abc");
    EXPECT_TRUE(widget->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImSurroundingText).toString(), "xy");
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRectF().y(), 30)
        << "the caret box is at the focused field";
}

}  // namespace

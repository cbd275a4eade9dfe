/*
 * Checks TextInputModel, the editing state behind a one-line field: byte text, a byte selection
 * with a direction flag, and an optional composition from an input method. Fields are written as
 * marked strings, parsed by field() and printed back by marked(), so each edit can be one
 * before/op/after row. Edits must treat grapheme clusters, CRLF pairs and invalid UTF-8 as single
 * steps. The input-method calls take UTF-16 ranges that the model converts to bytes. notify is
 * expected on each change but not on copy or end_composition.
 */
#include "ui/text_input_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ui_kit::ByteRange;
using ui_kit::LineBounds;
using ui_kit::TextInputModel;
using ui_kit::Utf16Range;

namespace {

// A field written as text with markers: "|" is the caret, "[...]" a forward
// selection (caret at "]"), "<...>" a backward one (caret at "<").
TextInputModel field(std::string_view marked) {
    TextInputModel m;
    std::size_t a = 0, b = 0;
    // The caret marker sets both ends; '[' or '<' sets the start and the direction, and ']' or '>'
    // sets the end. Offsets are read from the text copied so far, so markers never count as text:
    // "ab<cd>e" gives text "abcde" with selection {2, 4}, backward.
    for (char c : marked) {
        if (c == '|')
            a = b = m.text.size();
        else if (c == '[' || c == '<')
            a = m.text.size(), m.selection_backward = c == '<';
        else if (c == ']' || c == '>')
            b = m.text.size();
        else
            m.text.push_back(c);
    }
    m.selection = {a, b};
    return m;
}

std::string marked(const TextInputModel& m) {
    std::string out = m.text;
    // An empty selection prints as a bare caret, whatever its direction flag says.
    if (m.selection.empty()) return out.insert(m.selection.start, "|");
    // The end marker goes in first, so the start offset still points at the same byte after the
    // insert.
    out.insert(m.selection.end, m.selection_backward ? ">" : "]");
    return out.insert(m.selection.start, m.selection_backward ? "<" : "[");
}

using Op = void (*)(TextInputModel&);

// Multi-codepoint clusters for the table below. The family is 18 bytes: three 4-byte emoji joined
// by two 3-byte ZWJs. thumbs is 8 bytes, each flag is 8 (two 4-byte regional indicators), and
// e_acute is 3.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man ZWJ woman ZWJ girl
const std::string thumbs = "\U0001F44D\U0001F3FD";                        // thumbs up, medium skin tone
const std::string france = "\U0001F1EB\U0001F1F7";
const std::string germany = "\U0001F1E9\U0001F1EA";
const std::string e_acute = "e\u0301";  // e + combining acute

}  // namespace

TEST(TextInputModel, EditsMoveAndDeleteWholeClusters) {
    struct Case {
        std::string before;
        Op op;
        std::string after;
        const char* what;
    };
    // Captureless lambdas convert to the plain function pointer Op, so the table rows can hold
    // them.
    Op backspace = [](TextInputModel& m) { m.backspace(); };
    Op del = [](TextInputModel& m) { m.delete_forward(); };
    Op left = [](TextInputModel& m) { m.move_left(); };
    Op right = [](TextInputModel& m) { m.move_right(); };
    Op select_left = [](TextInputModel& m) { m.select_left(); };
    Op select_right = [](TextInputModel& m) { m.select_right(); };
    Op select_all = [](TextInputModel& m) { m.select_all(); };
    Op home = [](TextInputModel& m) { m.move_home(); };
    Op end = [](TextInputModel& m) { m.move_end(); };
    Op type_x = [](TextInputModel& m) { m.insert_text("x"); };
    // Each row is one edit on a marked field. Moves and deletes step over whole clusters, and the
    // two bytes of CRLF move together; at either end of the text they do nothing. With a
    // selection, left and right collapse to its start or end whatever its direction, while
    // backspace, delete and typing replace it. An invalid byte, or a cut multi-byte sequence, is
    // walked one byte at a time.
    for (const Case& c : std::vector<Case>{
             {e_acute + "|", left, "|" + e_acute, "combining mark: left"},
             {e_acute + "|", backspace, "|", "combining mark: backspace removes 3 bytes"},
             {"|" + e_acute + "x", del, "|x", "combining mark: delete"},
             {"\u00e9|", backspace, "|", "precomposed letter"},
             {"a" + family + "|b", backspace, "a|b", "ZWJ sequence: backspace"},
             {"a|" + family + "b", right, "a" + family + "|b", "ZWJ sequence: right"},
             {"a|" + family + "b", del, "a|b", "ZWJ sequence: delete"},
             {thumbs + "|", backspace, "|", "emoji with modifier"},
             {"|" + thumbs + "z", right, thumbs + "|z", "emoji with modifier: right"},
             {"|" + france + germany, right, france + "|" + germany, "flags: right passes one flag"},
             {france + germany + "|", backspace, france + "|", "flags: backspace removes one flag"},
             {france + "|" + germany, select_right, france + "[" + germany + "]", "flags: select right"},
             {"a\r\n|b", backspace, "a|b", "CRLF: backspace"},
             {"a|\r\nb", right, "a\r\n|b", "CRLF: right"},
             {"a\r\n|b", left, "a|\r\nb", "CRLF: left"},
             {"|abc", backspace, "|abc", "backspace at 0"},
             {"abc|", del, "abc|", "delete at end"},
             {"|abc", left, "|abc", "left at 0"},
             {"abc|", right, "abc|", "right at end"},
             {"ab[cde]f", left, "ab|cdef", "left collapses to start"},
             {"ab[cde]f", right, "abcde|f", "right collapses to end"},
             {"ab<cde>f", right, "abcde|f", "right collapses to end of backward selection"},
             {"ab[cde]f", backspace, "ab|f", "backspace removes selection"},
             {"ab<cde>f", del, "ab|f", "delete removes backward selection"},
             {"ab[cde]f", type_x, "abx|f", "typing replaces selection"},
             {"|", select_all, "|", "select all on empty text"},
             {"a<b>c", select_all, "[abc]", "select all is forward"},
             {"a|bc", home, "|abc", "home"},
             {"a|bc", end, "abc|", "end"},
             {"abc|def", select_right, "abc[d]ef", "select right"},
             {"abc[de]f", select_left, "abc[d]ef", "select left shrinks"},
             {"abc|def", select_left, "ab<c>def", "select left from caret goes backward"},
             {"ab<c>def", select_right, "abc|def", "select right back to anchor"},
             {"\xff|", backspace, "|", "an invalid byte is one character"},
             {"a\xe2\x82|", left, "a\xe2|\x82", "a cut sequence counts byte by byte"},
         }) {
        TextInputModel m = field(c.before);
        c.op(m);
        EXPECT_EQ(marked(m), c.after) << c.what;
    }
}

TEST(TextInputModel, ExtendingSelectionCrossesTheAnchor) {
    TextInputModel m = field("abc|def");
    std::vector<std::string> seen;
    // From caret 3, two select_right calls grow a forward selection to {3, 5}. The select_left
    // calls then shrink it to {3, 4}, collapse it at the anchor, and go on past it as a backward
    // selection {2, 3}, whose caret is its start, 2.
    for (int i = 0; i < 2; ++i) m.select_right(), seen.push_back(marked(m));
    for (int i = 0; i < 3; ++i) m.select_left(), seen.push_back(marked(m));
    EXPECT_EQ(seen, (std::vector<std::string>{"abc[d]ef", "abc[de]f", "abc[d]ef", "abc|def", "ab<c>def"}));
    EXPECT_EQ(m.caret(), 2u);
}

TEST(TextInputModel, PasteMakesOneLine) {
    struct Case {
        std::optional<std::string> clipboard;
        std::string after;
    };
    // Only '\n' becomes a space: the '\r' of a CRLF pair stays, and two newlines give two spaces.
    // A nullopt clipboard changes nothing and does not notify; any text notifies exactly once.
    for (const Case& c : std::vector<Case>{
             {"one\ntwo", "one two|"},
             {"a\r\nb", "a\r b|"},
             {"\n\n", "  |"},
             {std::nullopt, "|"},  // a picture or nothing on the clipboard
         }) {
        TextInputModel m = field("|");
        int notified = 0;
        m.notify = [&] { ++notified; };
        m.paste(c.clipboard);
        EXPECT_EQ(marked(m), c.after);
        EXPECT_EQ(notified, c.clipboard ? 1 : 0);
    }
    // Paste replaces the selection and leaves the caret after the pasted text.
    TextInputModel m = field("x<yy>z");
    m.paste("one\ntwo");
    EXPECT_EQ(marked(m), "xone two|z");
}

TEST(TextInputModel, CopyAndCut) {
    TextInputModel m = field("a[bc]d");
    int notified = 0;
    m.notify = [&] { ++notified; };
    // copy neither edits the field nor notifies; cut returns the same text and removes it from the
    // field. With nothing selected, both return nullopt.
    EXPECT_EQ(m.copy(), "bc");
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(marked(m), "a[bc]d");
    EXPECT_EQ(m.cut(), "bc");
    EXPECT_EQ(marked(m), "a|d");
    EXPECT_EQ(m.copy(), std::nullopt);
    EXPECT_EQ(m.cut(), std::nullopt);  // empty selection: the clipboard stays as it was
    EXPECT_EQ(marked(m), "a|d");
}

TEST(TextInputModel, NotifiesEveryChange) {
    TextInputModel m = field("a<b>c");
    int notified = 0;
    m.notify = [&] { ++notified; };
    m.select_all();
    EXPECT_EQ(notified, 2);
    notified = 0;
    m.move_left();  // at 0 already it still notifies
    m.move_left();
    m.backspace();  // extend + replace
    // 1 + 1 from the two moves and 2 from the backspace.
    EXPECT_EQ(notified, 4);
    notified = 0;
    m.clear();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(marked(m), "|");
}

TEST(TextInputModel, ClearKeepsNothingOfTheOldText) {
    TextInputModel m = field("abc|");
    // A composition is started so that clear can be shown to drop it, together with the text, the
    // selection and the backward flag.
    m.compose_in_utf16_range(std::nullopt, "ni", std::nullopt);
    m.selection_backward = true;
    m.clear();
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.selection, (ByteRange{0, 0}));
    EXPECT_FALSE(m.selection_backward);
    EXPECT_FALSE(m.composition);
}

TEST(TextInputModel, Utf16Conversions) {
    const std::string text = "a\U0001F600b";  // 1 + 4 + 1 bytes; 1 + 2 + 1 units
    struct Case {
        std::size_t bytes, units;
    };
    // Each row is a boundary read both ways: byte 5, just after the 4-byte emoji, is unit 3, just
    // after its surrogate pair.
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {5, 3}, {6, 4}}) {
        EXPECT_EQ(ui_kit::utf16_from_byte(text, c.bytes), c.units) << c.bytes;
        EXPECT_EQ(ui_kit::byte_from_utf16(text, c.units), c.bytes) << c.units;
    }
    EXPECT_EQ(ui_kit::byte_from_utf16(text, 2), 5u);   // between the surrogates: after the character
    EXPECT_EQ(ui_kit::utf16_from_byte(text, 3), 3u);   // inside the character: counts it whole
    EXPECT_EQ(ui_kit::utf16_from_byte(text, 99), 4u);  // past the end
    EXPECT_EQ(ui_kit::byte_from_utf16(text, 99), 6u);
    EXPECT_EQ(ui_kit::utf16_from_byte("", 3), 0u);
    EXPECT_EQ(ui_kit::byte_from_utf16("", 3), 0u);
}

TEST(TextInputModel, InputMethodQueries) {
    TextInputModel m;
    m.text = "\U0001F600";
    Utf16Range adjusted;
    // A range that splits the surrogate pair is widened to the whole character, and the widened
    // range is reported through adjusted. {0, 1} becomes {0, 2}; in {1, 2} both ends move to the
    // pair's end, so the result is empty at 2. An end past the text is cut to the text.
    EXPECT_EQ(m.text_in_utf16_range({0, 1}, &adjusted), "\U0001F600");
    EXPECT_EQ(adjusted, (Utf16Range{0, 2}));
    EXPECT_EQ(m.text_in_utf16_range({1, 2}, &adjusted), "");
    EXPECT_EQ(adjusted, (Utf16Range{2, 2}));
    EXPECT_EQ(m.text_in_utf16_range({0, 40}, &adjusted), "\U0001F600");

    m = field("x\U0001F600<ab>");
    // x (1 byte) and the emoji (4 bytes) put "ab" at bytes 5..7. In UTF-16 that is 1 + 2 = 3 units
    // in, so the range is {3, 5}, backward as marked.
    auto [range, backward] = m.utf16_selection();
    EXPECT_EQ(range, (Utf16Range{3, 5}));
    EXPECT_TRUE(backward);
}

TEST(TextInputModel, CompositionIsReplacedByTheCommit) {
    TextInputModel m = field("ab[cd]");
    // With no range given, the first composition replaces the selection "cd". Its range is
    // reported in UTF-16 units: {2, 3} for "n".
    m.compose_in_utf16_range(std::nullopt, "n", std::nullopt);
    EXPECT_EQ(m.text, "abn");
    EXPECT_EQ(m.utf16_composition_range(), (Utf16Range{2, 3}));
    // The input method extends the marked text, with its cursor inside it.
    m.compose_in_utf16_range(std::nullopt, "\u306b\u3083", Utf16Range{1, 1});
    EXPECT_EQ(m.text, "ab\u306b\u3083");
    // Each of the two kana is 3 bytes and 1 unit, so the composition covers bytes {2, 8}. The
    // cursor {1, 1} counts from the start of the composed text: one unit in is byte 2 + 3 = 5.
    EXPECT_EQ(m.composition, (ByteRange{2, 8}));
    EXPECT_EQ(m.selection, (ByteRange{5, 5}));
    // Typing (the commit) replaces the composition, not the selection, and ends it.
    m.selection = {0, 1};
    m.replace_utf16_range(std::nullopt, "\u306b\u3083\u3093");
    EXPECT_EQ(marked(m), "ab\u306b\u3083\u3093|");
    EXPECT_EQ(m.utf16_composition_range(), std::nullopt);

    // An empty composition text leaves no composition.
    m.compose_in_utf16_range(std::nullopt, "k", std::nullopt);
    // The empty text replaces "k" and ends the composition, which leaves the committed text as it
    // was.
    m.compose_in_utf16_range(std::nullopt, "", std::nullopt);
    EXPECT_FALSE(m.composition);
    EXPECT_EQ(marked(m), "ab\u306b\u3083\u3093|");

    // Backspace during a composition removes the composition.
    m.compose_in_utf16_range(std::nullopt, "ka", std::nullopt);
    m.backspace();
    EXPECT_EQ(marked(m), "ab\u306b\u3083\u3093|");

    // end_composition keeps the text and does not notify.
    m.compose_in_utf16_range(std::nullopt, "ka", std::nullopt);
    int notified = 0;
    m.notify = [&] { ++notified; };
    m.end_composition();
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(m.utf16_composition_range());
    EXPECT_EQ(m.text, "ab\u306b\u3083\u3093ka");
}

TEST(TextInputModel, ReplaceWithExplicitRange) {
    TextInputModel m = field("a\U0001F600b|");
    m.replace_utf16_range(Utf16Range{1, 3}, "xy");  // the emoji in UTF-16 units
    EXPECT_EQ(marked(m), "axy|b");
    // On "axyb", units 1..4 cover "xyb".
    m.replace_utf16_range(Utf16Range{4, 1}, "Z");  // reversed: the same span
    EXPECT_EQ(marked(m), "aZ|");
    m.replace_utf16_range(Utf16Range{50, 60}, "!");  // past the end: appended
    EXPECT_EQ(marked(m), "aZ!|");
}

TEST(TextInputModel, IndexUnderPointer) {
    TextInputModel m = field("abc|");
    // Read as x 10, y 20, width 100, height 22. nearest maps an x measured from the line's left
    // edge at 7 px per byte, rounding: x 18 is 8 px in, 8/7 + 0.5 ≈ 1.64, so byte 1. A result past
    // the text is clamped to its length (500 → 70 → 3). Without bounds or without a nearest
    // function, the answer is 0.
    LineBounds bounds{10, 20, 100, 22};
    auto nearest = [](float x) -> std::size_t { return x < 0 ? 0 : static_cast<std::size_t>(x / 7 + 0.5f); };
    EXPECT_EQ(m.index_under_pointer(30, 30, bounds, nearest), 3u);
    EXPECT_EQ(m.index_under_pointer(18, 30, bounds, nearest), 1u);
    EXPECT_EQ(m.index_under_pointer(18, 19, bounds, nearest), 0u);   // above the line
    EXPECT_EQ(m.index_under_pointer(18, 20, bounds, nearest), 1u);   // top edge counts as on it
    EXPECT_EQ(m.index_under_pointer(18, 43, bounds, nearest), 3u);   // below the line
    EXPECT_EQ(m.index_under_pointer(500, 30, bounds, nearest), 3u);  // past the line: brought into the text
    EXPECT_EQ(m.index_under_pointer(18, 30, std::nullopt, nearest), 0u);
    EXPECT_EQ(m.index_under_pointer(18, 30, bounds, {}), 0u);
    m.text = "\u00e9\u00e9";  // the line was laid out for another text: 1 is inside a character
    // nearest still gives 1, but byte 1 falls inside the first 2-byte é, so it moves to 2, the end
    // of that character.
    EXPECT_EQ(m.index_under_pointer(18, 30, bounds, nearest), 2u);
    m.text.clear();
    EXPECT_EQ(m.index_under_pointer(30, 30, bounds, nearest), 0u);
}

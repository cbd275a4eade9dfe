// The editing state of the single-line text field, without any drawing.
//
//   ui_kit::TextInputModel m;
//   m.notify = [&] { changed = true; };      // the view forwards this to notify_view
//   m.text = "abc"; m.selection = {3, 3};
//   m.backspace();                           // "ab", caret at 2
//   m.paste(clipboard_text);                 // line feeds become spaces
//
// Offsets are byte offsets into the UTF-8 text. The caret moves and deletes by
// extended grapheme clusters (from QTextBoundaryFinder), so a letter with its
// combining marks, a CR LF pair, a ZWJ emoji sequence or a flag is one step.
// Only the platform's input method speaks UTF-16; the *_utf16 operations
// convert at that boundary. Bytes that are not valid UTF-8 count as one
// character each (one UTF-16 unit), so a broken text still edits sanely.
//
// The field view (text_input.h) owns one of these and adds focus, painting and
// the mouse; everything here is plain data and runs in unit tests headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_kit {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start == end; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

// Where the field's line was drawn, in window logical pixels.
struct LineBounds {
    float x = 0, y = 0, width = 0, height = 0;
};

// Byte offsets at which the extended grapheme clusters of `text` begin:
// 0 for a non-empty text, never the text's length.
std::vector<std::size_t> cluster_starts(std::string_view text);

// One offset converted between UTF-8 bytes and UTF-16 units. An offset inside
// a character counts the whole character; past the end gives the whole length.
std::size_t utf16_from_byte(std::string_view text, std::size_t byte_offset);
std::size_t byte_from_utf16(std::string_view text, std::size_t utf16_offset);

// The start of the next character at or after `offset` (the text's length past it).
std::size_t char_boundary_at_or_after(std::string_view text, std::size_t offset);

struct TextInputModel {
    std::string text;
    ByteRange selection;
    bool selection_backward = false;
    std::optional<ByteRange> composition;
    // Called after every change of the text, the selection or the composition.
    std::function<void()> notify;

    std::size_t caret() const { return selection_backward ? selection.start : selection.end; }

    std::size_t next_boundary(std::size_t offset) const;
    std::size_t previous_boundary(std::size_t offset) const;
    Utf16Range range_to_utf16(ByteRange range) const;
    ByteRange range_from_utf16(Utf16Range range) const;

    // The one replacing edit: the range (or the composition, or the selection)
    // gives way to `new_text`, the caret lands after it, the composition ends.
    void replace_utf16_range(std::optional<Utf16Range> range, std::string_view new_text);
    void insert_text(std::string_view new_text) { replace_utf16_range(std::nullopt, new_text); }
    void place_caret(std::size_t offset);
    void extend_selection(std::size_t offset);
    void clear();

    // The handlers of the field's actions.
    void backspace();
    void delete_forward();
    void move_left();
    void move_right();
    void select_left();
    void select_right();
    void select_all();
    void move_home();
    void move_end();
    // `clipboard` is the clipboard's text, none when it holds no text.
    void paste(const std::optional<std::string>& clipboard);
    // The text Copy and Cut put on the clipboard; none for an empty selection
    // (then the clipboard is left alone).
    std::optional<std::string> copy() const;
    std::optional<std::string> cut();

    // The input method's view of the field, in UTF-16 units.
    std::pair<Utf16Range, bool> utf16_selection() const;
    std::optional<Utf16Range> utf16_composition_range() const;
    std::string text_in_utf16_range(Utf16Range range, Utf16Range* adjusted) const;
    void compose_in_utf16_range(std::optional<Utf16Range> range, std::string_view new_text,
                                std::optional<Utf16Range> selection_in_text);
    void end_composition() { composition.reset(); }

    // The byte offset under a pointer, from the line of the last paint:
    // `nearest_index(x)` is the glyph boundary nearest to x on that line (empty
    // when nothing was laid out). The answer is always inside the text and on a
    // character boundary, even when the text changed since that paint.
    std::size_t index_under_pointer(float x, float y, const std::optional<LineBounds>& bounds,
                                    const std::function<std::size_t(float)>& nearest_index) const;

private:
    void changed() const {
        if (notify) notify();
    }
    ByteRange edit_range(std::optional<Utf16Range> range) const;
};

}  // namespace ui_kit

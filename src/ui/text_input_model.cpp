/*
 * Implements the field's editing model over a UTF-8 string. cluster_starts finds grapheme
 * boundaries through a parallel UTF-16 copy, and the offset converters walk the text one character
 * at a time with char_at. Every edit ends in changed(), which calls notify. Keys go through
 * place_caret, extend_selection and replace_utf16_range; the input method goes through the *_utf16
 * operations and compose_in_utf16_range. Every walk restarts from byte 0, so each boundary lookup
 * or conversion costs time in proportion to the text's length.
 */
#include "ui/text_input_model.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "base/utf8.h"

namespace ui_kit {

namespace {

// One decoded character: how far to step in the UTF-8 bytes and in the UTF-16 copy, and its code
// point.
struct Char {
    std::size_t bytes;  // 1 to 4
    std::size_t units;  // UTF-16 units: 2 above U+FFFF, else 1
    char32_t code;      // U+FFFD for a byte that starts no valid sequence
};

// Decodes the character at `i`. A byte that does not start a well-formed
// sequence is a character of its own, so every offset walk below agrees with
// the QString handed to the boundary finder.
Char char_at(std::string_view s, std::size_t i) {
    base::Utf8Char c = base::utf8_char_at(s, i);
    // Anything above U+FFFF needs a surrogate pair, so U+1F600 (4 bytes) gives {4, 2, U+1F600} and
    // U+00E9 (2 bytes) gives {2, 1, U+00E9}.
    return {c.length, c.code > 0xFFFF ? 2u : 1u, c.code};
}

// Puts a range the right way round; both edges are kept and only their order changes.
ByteRange ordered(ByteRange r) {
    if (r.end < r.start) std::swap(r.start, r.end);
    return r;
}

}  // namespace

std::vector<std::size_t> cluster_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    // An empty text has no clusters, not even a start at 0.
    if (text.empty()) return starts;
    QString utf16;
    std::vector<std::size_t> byte_of_unit;  // byte offset of every UTF-16 unit, plus the end
    utf16.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size();) {
        Char ch = char_at(text, i);
        char32_t code = ch.code;
        utf16.append(QString::fromUcs4(&code, 1));
        // Every unit of a character maps to that character's first byte: for "a" followed by
        // U+00E9 the table ends up [0, 1, 3], and for U+1F600 alone it is [0, 0, 4].
        for (std::size_t u = 0; u < ch.units; ++u) byte_of_unit.push_back(i);
        i += ch.bytes;
    }
    // The extra entry maps the end of the UTF-16 copy to text.size().
    byte_of_unit.push_back(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, utf16);
    // The loop starts at 0 and stops at the end boundary, or when the finder returns -1, so the
    // text's length is never pushed. For "a" plus U+00E9 the boundaries are 0, 1 and 2, and the
    // starts are [0, 1].
    for (qsizetype pos = 0; pos >= 0 && pos < utf16.size(); pos = finder.toNextBoundary())
        starts.push_back(byte_of_unit[static_cast<std::size_t>(pos)]);
    return starts;
}

std::size_t utf16_from_byte(std::string_view text, std::size_t byte_offset) {
    std::size_t bytes = 0, units = 0;
    // Stops at the first character start at or past byte_offset, so an offset inside U+00E9 (byte
    // 1 of 2) counts that whole character and gives 1 unit.
    while (bytes < text.size() && bytes < byte_offset) {
        Char ch = char_at(text, bytes);
        bytes += ch.bytes;
        units += ch.units;
    }
    return units;
}

std::size_t byte_from_utf16(std::string_view text, std::size_t utf16_offset) {
    std::size_t bytes = 0, units = 0;
    // Mirrors utf16_from_byte. For U+1F600 alone, unit offset 1 falls inside the surrogate pair
    // and yields byte 4, the character's end.
    while (bytes < text.size() && units < utf16_offset) {
        Char ch = char_at(text, bytes);
        bytes += ch.bytes;
        units += ch.units;
    }
    return bytes;
}

// Rounds up to a character start: inside U+00E9, offset 1 gives 2, and any offset past the end
// gives text.size().
std::size_t char_boundary_at_or_after(std::string_view text, std::size_t offset) {
    std::size_t bytes = 0;
    while (bytes < text.size() && bytes < offset) bytes += char_at(text, bytes).bytes;
    return bytes;
}

// The clusters are found afresh on each call. The text's end serves as the boundary after the last
// cluster.
std::size_t TextInputModel::next_boundary(std::size_t offset) const {
    for (std::size_t start : cluster_starts(text))
        if (start > offset) return start;
    return text.size();
}

// Scans the starts from the back for the last one below offset; at offset 0 there is none, so 0
// comes back.
std::size_t TextInputModel::previous_boundary(std::size_t offset) const {
    auto starts = cluster_starts(text);
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
        if (*it < offset) return *it;
    return 0;
}

Utf16Range TextInputModel::range_to_utf16(ByteRange range) const {
    return {utf16_from_byte(text, range.start), utf16_from_byte(text, range.end)};
}

ByteRange TextInputModel::range_from_utf16(Utf16Range range) const {
    return {byte_from_utf16(text, range.start), byte_from_utf16(text, range.end)};
}

ByteRange TextInputModel::edit_range(std::optional<Utf16Range> range) const {
    // A reversed range from the input method is taken as the same span the
    // right way round rather than cutting a negative length.
    ByteRange r = range ? range_from_utf16(*range) : composition ? *composition : selection;
    // Offsets from the input method or from a stale selection may lie past the text; clamping
    // keeps the substring bounds below inside it.
    r.start = std::min(r.start, text.size());
    r.end = std::min(r.end, text.size());
    return ordered(r);
}

void TextInputModel::replace_utf16_range(std::optional<Utf16Range> range, std::string_view new_text) {
    ByteRange r = edit_range(range);
    std::string next;
    // Because r is clamped and ordered, the reserve size cannot underflow. For "abc" with
    // selection {1, 2} and new text "XY", the text becomes "aXYc" and the caret lands at 3.
    next.reserve(text.size() - (r.end - r.start) + new_text.size());
    next.append(text, 0, r.start);
    next.append(new_text);
    next.append(text, r.end);
    text = std::move(next);
    std::size_t caret_at = r.start + new_text.size();
    selection = {caret_at, caret_at};
    composition.reset();
    changed();
}

void TextInputModel::place_caret(std::size_t offset) {
    selection = {offset, offset};
    changed();
}

// Moves the edge the caret is on. If that edge crosses the other one, the edges swap and the
// direction flips: from {2, 4} forward, extending to 1 gives {1, 2} backward, with the caret at 1.
void TextInputModel::extend_selection(std::size_t offset) {
    if (selection_backward)
        selection.start = offset;
    else
        selection.end = offset;
    if (selection.end < selection.start) {
        std::swap(selection.start, selection.end);
        selection_backward = !selection_backward;
    }
    changed();
}

void TextInputModel::clear() {
    text.clear();
    selection = {0, 0};
    selection_backward = false;
    composition.reset();
    changed();
}

void TextInputModel::backspace() {
    // An empty selection is first widened over one cluster, so a single press removes a whole
    // cluster. At offset 0 nothing is widened and the replace removes nothing. notify fires once
    // for the widening and once for the removal.
    if (selection.empty()) extend_selection(previous_boundary(caret()));
    replace_utf16_range(std::nullopt, "");
}

void TextInputModel::delete_forward() {
    if (selection.empty()) extend_selection(next_boundary(caret()));
    replace_utf16_range(std::nullopt, "");
}

void TextInputModel::move_left() {
    // With a selection, the caret collapses to the selection's left edge and moves no further.
    if (selection.empty())
        place_caret(previous_boundary(caret()));
    else
        place_caret(selection.start);
}

void TextInputModel::move_right() {
    if (selection.empty())
        place_caret(next_boundary(selection.end));
    else
        place_caret(selection.end);
}

void TextInputModel::select_left() { extend_selection(previous_boundary(caret())); }
void TextInputModel::select_right() { extend_selection(next_boundary(caret())); }

// place_caret leaves selection_backward as it was. A backward flag makes extend_selection set
// start to the length and then swap, so either way the result is {0, length} read forward, with
// the caret at the end.
void TextInputModel::select_all() {
    place_caret(0);
    extend_selection(text.size());
}

void TextInputModel::move_home() { place_caret(0); }
void TextInputModel::move_end() { place_caret(text.size()); }

void TextInputModel::paste(const std::optional<std::string>& clipboard) {
    // With no clipboard text, both the field and notify are left untouched.
    if (!clipboard) return;
    // One line only: line feeds become spaces; a carriage return is kept as it is.
    std::string line = *clipboard;
    std::replace(line.begin(), line.end(), '\n', ' ');
    replace_utf16_range(std::nullopt, line);
}

std::optional<std::string> TextInputModel::copy() const {
    // The selection is used directly as byte offsets, without clamping.
    if (selection.empty()) return std::nullopt;
    return text.substr(selection.start, selection.end - selection.start);
}

std::optional<std::string> TextInputModel::cut() {
    auto taken = copy();
    // An empty selection neither edits the text nor notifies.
    if (taken) replace_utf16_range(std::nullopt, "");
    return taken;
}

std::pair<Utf16Range, bool> TextInputModel::utf16_selection() const {
    return {range_to_utf16(selection), selection_backward};
}

std::optional<Utf16Range> TextInputModel::utf16_composition_range() const {
    if (!composition) return std::nullopt;
    return range_to_utf16(*composition);
}

std::string TextInputModel::text_in_utf16_range(Utf16Range range, Utf16Range* adjusted) const {
    // The range is widened to whole characters, and adjusted reports that widened range to the
    // caller. For U+1F600 alone, units {0, 1} become bytes {0, 4} and adjusted becomes {0, 2}.
    ByteRange r = ordered(range_from_utf16(range));
    if (adjusted) *adjusted = range_to_utf16(r);
    return text.substr(r.start, r.end - r.start);
}

void TextInputModel::compose_in_utf16_range(std::optional<Utf16Range> range, std::string_view new_text,
                                            std::optional<Utf16Range> selection_in_text) {
    ByteRange r = edit_range(range);
    std::string next;
    next.append(text, 0, r.start);
    next.append(new_text);
    next.append(text, r.end);
    text = std::move(next);
    // Empty composing text ends the composition; otherwise the composition covers exactly the
    // inserted bytes.
    if (new_text.empty())
        composition.reset();
    else
        composition = ByteRange{r.start, r.start + new_text.size()};
    if (selection_in_text) {
        // selection_in_text counts units within new_text, so it is converted using new_text's own
        // characters and then shifted by r.start.
        selection = {r.start + byte_from_utf16(new_text, selection_in_text->start),
                     r.start + byte_from_utf16(new_text, selection_in_text->end)};
        selection = ordered(selection);
    } else {
        std::size_t caret_at = r.start + new_text.size();
        selection = {caret_at, caret_at};
    }
    changed();
}

std::size_t TextInputModel::index_under_pointer(
    float x, float y, const std::optional<LineBounds>& bounds,
    const std::function<std::size_t(float)>& nearest_index) const {
    // With no text, no earlier paint or no layout function, the answer is 0.
    if (text.empty() || !bounds || !nearest_index) return 0;
    // Above the line gives the start and below it gives the end, whatever x is.
    if (y < bounds->y) return 0;
    if (y > bounds->y + bounds->height) return text.size();
    // The line is from the last paint; the text may have changed since, so the
    // index is brought into the text and onto a character boundary.
    return char_boundary_at_or_after(text, std::min(nearest_index(x - bounds->x), text.size()));
}

}  // namespace ui_kit

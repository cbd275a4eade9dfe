/*
 * Turns a file-name template into a safe stem. A blank template becomes DEFAULT_FILE_NAME, and
 * each known {name} is replaced through placeholder_value. sanitize_file_name then cuts and cleans
 * the text, white space and trailing full stops are trimmed, and a guarding "_" may be added in
 * front. Every step works on decoded code points, so the limits count characters and a cut never
 * splits a UTF-8 sequence.
 */
#include "capture/naming.h"

#include <string>

#include "base/utf8.h"

namespace capture {

namespace {

// Window titles and class names come from other programs and may hold any
// bytes; a byte that does not start a valid UTF-8 sequence reads as U+FFFD.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    base::decode_utf8(text, [&](char32_t c) { out.push_back(c); });
    return out;
}

bool is_unsafe(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

std::u32string_view trim_white_space(std::u32string_view s) {
    while (!s.empty() && base::is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && base::is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

// Only the part before the first full stop counts, so "con.txt" and "Com1.tar.gz" match as CON and
// COM1. A part over four characters, or one holding any non-ASCII character, never matches.
bool is_reserved_device_name(std::u32string_view stem) {
    auto dot = stem.find(U'.');
    std::u32string_view base = dot == std::u32string_view::npos ? stem : stem.substr(0, dot);
    if (base.empty() || base.size() > 4) return false;
    std::string upper;
    for (char32_t c : base) {
        if (c >= 0x80) return false;
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
           upper[3] <= '9';
}

// known turns false only for names outside this list, which lets the caller keep "{foo}" as typed.
// A 75-character title keeps its first 60 code points.
std::string placeholder_value(std::string_view name, const std::tm& when, std::string_view app,
                              std::string_view title, bool& known) {
    known = true;
    if (name == "date") return format_capture_time(when, "%Y-%m-%d");
    if (name == "time") return format_capture_time(when, "%H-%M-%S");
    if (name == "year") return format_capture_time(when, "%Y");
    if (name == "month") return format_capture_time(when, "%m");
    if (name == "day") return format_capture_time(when, "%d");
    if (name == "hour") return format_capture_time(when, "%H");
    if (name == "minute") return format_capture_time(when, "%M");
    if (name == "second") return format_capture_time(when, "%S");
    if (name == "window") return std::string(app);
    if (name == "title") {
        std::string out;
        auto chars = code_points(title);
        for (std::size_t i = 0; i < chars.size() && i < TITLE_CHARS; ++i) base::append_utf8(out, chars[i]);
        return out;
    }
    known = false;
    return {};
}

}  // namespace

// A result that does not fit the 256-byte buffer with its terminator makes strftime return 0, so
// the call gives an empty string.
std::string format_capture_time(const std::tm& when, std::string_view pattern) {
    char buffer[256];
    std::string pattern_text(pattern);
    std::size_t n = std::strftime(buffer, sizeof buffer, pattern_text.c_str(), &when);
    return std::string(buffer, n);
}

// Stops at limit code points, or at the first character whose bytes would pass FILE_NAME_BYTES;
// that character is taken out again. For example, with limit 150, three-byte characters stop after
// 66, because the 67th would make 201 bytes.
std::string sanitize_file_name(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    for (char32_t c : code_points(text)) {
        if (count == limit) break;
        if (is_unsafe(c)) c = U'-';
        std::size_t before = out.size();
        base::append_utf8(out, c);
        if (out.size() > FILE_NAME_BYTES) {
            out.resize(before);
            break;
        }
        ++count;
    }
    return out;
}

std::string expand_file_name(std::string_view templ, const std::tm& when, std::string_view app,
                             std::string_view title) {
    bool blank = true;
    for (char32_t c : code_points(templ)) blank = blank && base::is_white_space(c);
    if (blank) templ = DEFAULT_FILE_NAME;

    std::string expanded;
    std::size_t i = 0;
    // A byte search is enough, since "{" and "}" never occur inside a multi-byte UTF-8 sequence.
    // With no closing brace the rest is copied as is. A "{" inside a name belongs to the name:
    // "{{date}" looks up "{date", which is unknown, so it stays as typed.
    while (i < templ.size()) {
        auto open = templ.find('{', i);
        if (open == std::string_view::npos) break;
        auto close = templ.find('}', open + 1);
        if (close == std::string_view::npos) break;
        expanded.append(templ.substr(i, open - i));
        bool known = false;
        std::string value =
            placeholder_value(templ.substr(open + 1, close - open - 1), when, app, title, known);
        if (known)
            expanded += value;
        else
            expanded.append(templ.substr(open, close - open + 1));
        i = close + 1;
    }
    if (i < templ.size()) expanded.append(templ.substr(i));

    auto chars = code_points(sanitize_file_name(expanded, FILE_NAME_CHARS));
    std::u32string_view stem = trim_white_space(chars);
    while (!stem.empty() && stem.back() == U'.') stem.remove_suffix(1);
    stem = trim_white_space(stem);
    // For example, the template "..." keeps no character and gives "Screenshot".
    if (stem.empty()) return std::string(EMPTY_FILE_NAME);

    std::string out;
    // "_" keeps a device name from naming the device, a leading "." from hiding
    // the file and a leading "-" from being read as an option by other tools.
    if (is_reserved_device_name(stem) || stem.front() == U'.' || stem.front() == U'-') out += '_';
    for (char32_t c : stem) base::append_utf8(out, c);
    return out;
}

}  // namespace capture

#include "capture/naming.h"

#include <array>
#include <cstdint>
#include <vector>

namespace capture {

namespace {

// Window titles and class names come from other programs and may hold any
// bytes; a byte that does not start a valid UTF-8 sequence reads as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b0 = static_cast<unsigned char>(text[i]);
        int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
        char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool ok = len > 0 && i + len <= text.size();
        for (int k = 1; ok && k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            ok = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        static constexpr std::array<char32_t, 5> min_value = {0, 0, 0x80, 0x800, 0x10000};
        if (ok) ok = c >= min_value[len] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_unsafe(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

std::u32string_view trim_white_space(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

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
        auto chars = decode_utf8(title);
        for (std::size_t i = 0; i < chars.size() && i < TITLE_CHARS; ++i) append_utf8(out, chars[i]);
        return out;
    }
    known = false;
    return {};
}

}  // namespace

std::string format_capture_time(const std::tm& when, std::string_view pattern) {
    char buffer[256];
    std::string pattern_text(pattern);
    std::size_t n = std::strftime(buffer, sizeof buffer, pattern_text.c_str(), &when);
    return std::string(buffer, n);
}

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    for (char32_t c : decode_utf8(text)) {
        if (count == limit) break;
        if (is_unsafe(c)) c = U'-';
        if (out.size() + utf8_length(c) > FILE_NAME_BYTES) break;
        append_utf8(out, c);
        ++count;
    }
    return out;
}

std::string expand_file_name(std::string_view templ, const std::tm& when, std::string_view app,
                             std::string_view title) {
    bool blank = true;
    for (char32_t c : decode_utf8(templ)) blank = blank && is_white_space(c);
    if (blank) templ = DEFAULT_FILE_NAME;

    std::string expanded;
    std::size_t i = 0;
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

    auto chars = decode_utf8(sanitize_file_name(expanded, FILE_NAME_CHARS));
    std::u32string_view stem = trim_white_space(std::u32string_view(chars.data(), chars.size()));
    while (!stem.empty() && stem.back() == U'.') stem.remove_suffix(1);
    stem = trim_white_space(stem);
    if (stem.empty()) return std::string(EMPTY_FILE_NAME);

    std::string out;
    // "_" keeps a device name from naming the device, a leading "." from hiding
    // the file and a leading "-" from being read as an option by other tools.
    if (is_reserved_device_name(stem) || stem.front() == U'.' || stem.front() == U'-') out += '_';
    for (char32_t c : stem) append_utf8(out, c);
    return out;
}

}  // namespace capture

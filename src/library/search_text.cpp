#include "library/search_text.h"

#include <QChar>

#include "base/ascii.h"
#include "base/utf8.h"

namespace library {

bool is_search_cjk(char32_t c) {
    for (const auto& range : SEARCH_CJK_RANGES)
        if (c >= range.from && c <= range.to) return true;
    return false;
}

std::u32string fold_search_text(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    base::decode_utf8(text, [&](char32_t c) {
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == 0x3000)
            c = 0x20;
        out.push_back(c);
    });
    return out;
}

namespace {

constexpr char32_t CAPITAL_SIGMA = 0x3A3;

bool is_cased(char32_t c) { return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c); }

// Unicode's Case_Ignorable: marks, format characters, modifiers and the
// apostrophes and points that may sit inside a word.
bool is_case_ignorable(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Letter_Modifier:
        case QChar::Symbol_Modifier:
            return true;
        default:
            break;
    }
    switch (c) {
        case 0x27:
        case 0x2E:
        case 0x3A:
        case 0xB7:
        case 0x387:
        case 0x5F4:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
        case 0xFE13:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A:
            return true;
        default:
            return false;
    }
}

// Unicode's Final_Sigma condition: a cased letter before the sigma and none
// after it, case-ignorable characters skipped on both sides.
bool ends_a_word(const std::u32string& chars, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && is_case_ignorable(chars[before - 1])) --before;
    if (before == 0 || !is_cased(chars[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < chars.size() && is_case_ignorable(chars[after])) ++after;
    return after == chars.size() || !is_cased(chars[after]);
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string lower_search_text(std::string_view text) {
    if (is_ascii(text)) return base::ascii_lower(text);
    std::u32string chars;
    chars.reserve(text.size());
    base::decode_utf8(text, [&](char32_t c) { chars.push_back(c); });
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if (c == 0x130) {
            // The one unconditional lower-case mapping to more than one
            // character: capital I with dot above becomes i and a combining dot.
            out += "i\u0307";
        } else if (c == CAPITAL_SIGMA && ends_a_word(chars, i)) {
            out += "\u03c2";  // final sigma
        } else {
            base::append_utf8(out, QChar::toLower(c));
        }
    }
    return out;
}

std::string normalize_search_text(std::string_view text) {
    // Lower-casing never turns a character into a blank or a CJK character,
    // so the blanks can be collapsed first and the result lower-cased once.
    std::u32string folded = fold_search_text(text);
    std::string collapsed;
    collapsed.reserve(text.size());
    bool written = false;
    char32_t last = 0;
    std::size_t i = 0;
    while (i < folded.size()) {
        char32_t c = folded[i];
        if (c != U' ' && c != U'\t') {
            base::append_utf8(collapsed, c);
            written = true;
            last = c;
            ++i;
            continue;
        }
        while (i < folded.size() && (folded[i] == U' ' || folded[i] == U'\t')) ++i;
        bool between_cjk = written && i < folded.size() && is_search_cjk(last) && is_search_cjk(folded[i]);
        if (!between_cjk) {
            collapsed += ' ';
            // The blank is now the last character written.
            written = true;
            last = U' ';
        }
    }
    return lower_search_text(collapsed);
}

}  // namespace library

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

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string lower_search_text(std::string_view text) {
    if (is_ascii(text)) return base::ascii_lower(text);
    std::string out;
    out.reserve(text.size() + 8);
    base::decode_utf8(text, [&](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if (c == 0x130) {
            // The one unconditional lower-case mapping to more than one
            // character: capital I with dot above becomes i and a combining dot.
            out += "i\u0307";
        } else {
            base::append_utf8(out, QChar::toLower(c));
        }
    });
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

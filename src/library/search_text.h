// Search text: what typed search words and stored text are compared as.
//
//   normalize_search_text("ＡＢＣ\u3000ｄｅｆ") == "abc def"
//   normalize_search_text("東京 タワー")      == "東京タワー"   (no blank between CJK)
//   lower_search_text("Firefox\nA.PNG")     == "firefox\na.png"
//
// Pure functions of their input, safe on any thread. Invalid UTF-8 in the
// input reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace library {

struct CjkRange {
    char32_t from, to;
};
inline constexpr CjkRange SEARCH_CJK_RANGES[] = {
    {0x3040, 0x30FF},  // Hiragana and Katakana
    {0x3400, 0x4DBF},  // CJK Unified Ideographs Extension A
    {0x4E00, 0x9FFF},  // CJK Unified Ideographs
    {0xAC00, 0xD7AF},  // Hangul Syllables
    {0xF900, 0xFAFF},  // CJK Compatibility Ideographs
};

bool is_search_cjk(char32_t c);

// Full-width ASCII forms to ASCII, the ideographic space to a blank.
std::u32string fold_search_text(std::string_view text);

// Folds, lower-cases (full Unicode mapping) and collapses runs of blanks and
// tabs to one blank, dropping the run between two CJK characters.
std::string normalize_search_text(std::string_view text);

// The whole text lower-cased with the full Unicode mapping.
std::string lower_search_text(std::string_view text);

}  // namespace library

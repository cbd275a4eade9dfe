/*
 * Checks that the UTF-8 helpers agree on one table: is_valid_utf8, decode_utf8 with its
 * per-character callback, to_valid_utf8 and append_utf8. decoded gathers the callback's characters
 * into a string for comparison.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u32string decoded(std::string_view text) {
    std::u32string out;
    base::decode_utf8(text, [&](char32_t c) { out.push_back(c); });
    return out;
}

// Every caller leans on the same rules: a byte that starts no valid sequence
// is one bad character, whatever follows it.
TEST(Utf8, DecodesValidSequencesAndReplacesEachBadByte) {
    struct Case {
        std::string_view name, in;
        bool valid;
        std::u32string chars;
        std::string_view repaired;
    };
    // Each bad byte counts on its own. A cut-off sequence of two bytes gives two replacements, and
    // a rejected three-byte overlong or surrogate form gives three, not one.
    for (const Case& c : std::initializer_list<Case>{
             {"ascii", "ab", true, U"ab", "ab"},
             {"all lengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, U"\u00E9\u20AC\U0001F600",
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
             {"highest", "\xF4\x8F\xBF\xBF", true, U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
             {"cut short", "a\xE2\x82", false, U"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"overlong", "\xC0\xAF", false, U"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"overlong three", "\xE0\x9F\xBF", false, U"\uFFFD\uFFFD\uFFFD",
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"surrogate", "\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD",
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"above U+10FFFF", "\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD",
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"lone continuation", "\x80z", false, U"\uFFFDz", "\xEF\xBF\xBDz"},
             {"bad byte after a long ascii run", "abcdefghij\xFF", false, U"abcdefghij\uFFFD",
              "abcdefghij\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(base::is_valid_utf8(c.in), c.valid) << c.name;
        EXPECT_EQ(decoded(c.in), c.chars) << c.name;
        EXPECT_EQ(base::to_valid_utf8(c.in), c.repaired) << c.name;
        std::string encoded;
        // Encoding the decoded characters must give the repaired text byte for byte, so
        // decode_utf8 and to_valid_utf8 cannot disagree on where replacements go.
        for (char32_t ch : c.chars) base::append_utf8(encoded, ch);
        EXPECT_EQ(encoded, c.repaired) << c.name;
    }
}

}  // namespace

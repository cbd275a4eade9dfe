/*
 * Checks the two ways library search text is folded. normalize_search_text lowers case, turns
 * full-width forms into plain ASCII, drops blanks between CJK or Hangul characters and squeezes
 * other runs of spaces and tabs. lower_search_text only lowers case, and that includes the Greek
 * final-sigma rule.
 */
#include "library/search_text.h"

#include <gtest/gtest.h>

using library::normalize_search_text;

// The cases show that line breaks survive, a space next to a line break is kept, İ lowers to two
// code points, and a byte that is not UTF-8 becomes the replacement character.
TEST(SearchText, NormalizesFullWidthCaseAndBlanks) {
    struct Case {
        std::string_view input, want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"\uFF21\uFF22\uFF23\u3000\uFF44\uFF45\uFF46", "abc def"},
             {"東京 タワー", "東京タワー"},
             {"東京 \t タワー", "東京タワー"},
             {"東京 Tower", "東京 tower"},
             {"  a\t\tb  ", " a b "},
             {"one\ntwo", "one\ntwo"},
             {"one \n two", "one \n two"},
             {"\u0130stanbul", "i\u0307stanbul"},  // one capital, two lower-case characters
             {"ÄÖÜ Straße", "äöü straße"},
             {"", ""},
             {"서울 시청", "서울시청"},
             {"\xFF"
              "A",
              "\uFFFD"
              "a"},
         })
        EXPECT_EQ(normalize_search_text(c.input), c.want) << c.input;
}

TEST(SearchText, LowersWholeTextOnly) {
    // Unlike normalize_search_text, this keeps leading blanks and runs of blanks as they are.
    EXPECT_EQ(library::lower_search_text("Firefox\nA.PNG\n  X"), "firefox\na.png\n  x");
}

// Σ lowers to ς only when a letter comes before it and no letter follows. A combining mark or a
// full stop counts as an ending, and an apostrophe followed by a letter does not.
TEST(SearchText, CapitalSigmaEndingAWordBecomesFinalSigma) {
    struct Case {
        std::string_view input, want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ΟΔΟΣ", "οδος"},
             {"ΣΑΣ", "σας"},
             {"ΟΔΟΣ ΑΘΗΝΑΣ", "οδος αθηνας"},
             {"ΟΔΟΣ.", "οδος."},
             {"ΟΔΟΣ\u0301", "οδος\u0301"},  // a combining mark after it
             {"Σ", "σ"},                    // no letter before it
             {" Σ1", " σ1"},
             {"ΑΣ'Α", "ασ'α"},  // an apostrophe inside the word
             {"ΑΣ\nfile.png", "ας\nfile.png"},
         })
        EXPECT_EQ(library::lower_search_text(c.input), c.want) << c.input;
    // So what the user types finds the capture's title.
    EXPECT_NE(library::lower_search_text("Χάρτης ΟΔΟΣ").find(library::normalize_search_text("οδος")),
              std::string::npos);
}

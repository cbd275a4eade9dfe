/*
 * Tests capture::expand_file_name, which turns a template, a broken-down time, an app name and a
 * window title into a file name stem. The cases cover placeholder expansion, characters replaced
 * by dashes, reserved device names, trimming, fallbacks to a default name and the limits on
 * characters and bytes, all against one fixed time.
 */
#include "capture/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// tm_year counts from 1900 and tm_mon from zero, so 2 is the month written as 03 in the expected
// names.
std::tm at_09_05_02() {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 2;
    return tm;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FileName, ExpandsTheTemplate) {
    struct Case {
        std::string templ, app, title, want;
    };
    // Sixty t's then twenty u's: a title cut to 60 characters keeps only the t's.
    std::string title80 = repeat("t", 60) + repeat("u", 20);
    // A blank template gives the date, time and app; only lower-case placeholders expand and stray
    // braces stay literal; path, control and forbidden characters become dashes and an empty title
    // becomes Screenshot; con, Lpt1 and nul get a leading underscore even with an extension, while
    // COM10 and console do not; trailing dots and spaces are dropped and a name of only dots
    // becomes Screenshot; a leading dot or dash gets an underscore; names stop at 150 characters.
    for (const Case& c : std::initializer_list<Case>{
             {"", "chrome", "", "2025-03-07_09-05-02_chrome"},
             {"   ", "chrome", "", "2025-03-07_09-05-02_chrome"},
             {"{date}_{time}_{window}", "", "", "2025-03-07_09-05-02_"},
             {"{year}{month}{day} {hour}{minute}{second}", "", "", "20250307 090502"},
             {"shot {Date}", "", "", "shot {Date}"},
             {"{{date}", "", "", "{{date}"},
             {"{window}{", "a", "", "a{"},
             {"a{b}c}", "", "", "a{b}c}"},
             {"{title}", "", title80, repeat("t", 60)},
             {"{title}", "", "C:\\work\\a.txt", "C--work-a.txt"},
             {"{title}", "", "", "Screenshot"},
             {"{title}", "", "a\tb\nc", "a-b-c"},
             {"{title}", "", "a<>:\"/\\|?*", "a---------"},
             {"{title}", "", "日本語のタイトル", "日本語のタイトル"},
             {"{title}", "", "x\xC2\x85y\x7F", "x-y-"},
             {"con", "", "", "_con"},
             {"Lpt1.{year}", "", "", "_Lpt1.2025"},
             {"nul.txt", "", "", "_nul.txt"},
             {"COM10", "", "", "COM10"},
             {"console", "", "", "console"},
             {"report...", "", "", "report"},
             {"a. .", "", "", "a."},
             {"  name  ", "", "", "name"},
             {"\u3000name\u00A0", "", "", "name"},
             {"...", "", "", "Screenshot"},
             {".hidden", "", "", "_.hidden"},
             {"{window}", "-rf", "", "_-rf"},
             {repeat("x", 200), "", "", repeat("x", 150)},
         })
        EXPECT_EQ(capture::expand_file_name(c.templ, at_09_05_02(), c.app, c.title), c.want)
            << "template '" << c.templ << "' title '" << c.title << "'";
}

// Both results stay within 200 bytes and end on a whole character: a 50th emoji would make 1 + 50
// * 4 = 201 bytes.
TEST(FileName, StaysWithinTheByteLimitAtACharacterBoundary) {
    // 150 characters of three bytes each would be 450 bytes, too long for a Linux name.
    std::string stem = capture::expand_file_name(repeat("語", 150), at_09_05_02(), "", "");
    EXPECT_EQ(stem, repeat("語", 66));  // 198 bytes; a 67th would pass 200
    std::string mixed = capture::expand_file_name("a" + repeat("😀", 60), at_09_05_02(), "", "");
    EXPECT_EQ(mixed, "a" + repeat("😀", 49));  // 1 + 49 * 4 = 197 bytes
}

// The literal is split so the "c" is not read as part of the hex escape; the 0xFF byte is not
// valid UTF-8 and comes out as U+FFFD.
TEST(FileName, ReadsInvalidBytesAsReplacementCharacters) {
    EXPECT_EQ(capture::expand_file_name("{window}", at_09_05_02(),
                                        "ab\xFF"
                                        "c",
                                        ""),
              "ab\uFFFDc");
}

}  // namespace

/*
 * Exercises the on-disk store for recognised text. It has a JSON-lines file with one id/text/boxes
 * record per capture, and one file per capture that stores word boxes as five-element arrays. The
 * string builders and parsers are tested directly. The file functions run in TextFiles, whose
 * TempHome base gives each test a fresh home folder that text.jsonl and the text folder live
 * under. Reading the lines file is lenient: each bad line is skipped, while a word file with any
 * flaw reads as no words at all.
 */
#include "library/text_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "library_fixture.h"

using namespace library;
using library_test::read_file;
using library_test::write_file;

TEST(TextStore, TextLineEscapesAndRoundTrips) {
    // Holds a quote, a backslash, a tab, a newline, the control byte 0x01 and a two-byte UTF-8
    // letter. The expected line escapes the first five and writes the letter raw.
    std::string text = "say \"hi\"\\\tnow\nnext \x01 / é";
    std::string line = text_line_json(42, text);
    EXPECT_EQ(line, "{\"id\":42,\"text\":\"say \\\"hi\\\"\\\\\\tnow\\nnext \\u0001 / é\",\"boxes\":true}");
    EXPECT_EQ(parse_text_line(line), (ocr::Line{42, text, true}));
}

TEST(TextStore, ReaderKeepsTheLastTextAndTheDoneIds) {
    // Only two record shapes are accepted: an object with a non-negative integer id and a string
    // text, or an array [id, text] with an optional boolean third element. Duplicate keys,
    // fractional or exponent ids, a null boxes, bad UTF-8 and a torn last line all drop the line,
    // while a CRLF ending and extra members do not.
    std::string file = R"({"id":5,"text":"a","boxes":true})"
                       "\n"
                       "\n"
                       "not json\n"
                       R"({"id":5,"text":"b"})"
                       "\r\n"
                       R"({"id":7,"text":"c","extra":[1,2]})"
                       "\n"
                       R"({"id":8,"id":8,"text":"dup"})"
                       "\n"
                       R"({"id":-1,"text":"neg"})"
                       "\n"
                       R"({"id":1.5,"text":"frac"})"
                       "\n"
                       R"({"id":1e3,"text":"exp"})"
                       "\n"
                       R"({"id":9})"
                       "\n"
                       R"({"id":10,"text":"x","boxes":null})"
                       "\n"
                       "{\"id\":11,\"text\":\"bad \xff\",\"boxes\":true}\n"
                       R"([12,"array",true])"
                       "\n"
                       R"([13,"array short"])"
                       "\n"
                       R"({"id":14,"text":"torn)";
    StoredTexts stored = read_stored_texts(file);
    // Id 5 keeps "b" because a later line replaces the earlier text. Id 7 keeps "c" even though
    // its record had an unknown member.
    std::map<std::uint64_t, std::string> want = {{5, "b"}, {7, "c"}, {12, "array"}, {13, "array short"}};
    EXPECT_EQ(stored.texts, want);
    // done holds only ids whose record carried boxes:true. Id 5 stays done after its later record
    // leaves boxes out, and id 13's two-element array never marks it.
    EXPECT_EQ(stored.done, (std::unordered_set<std::uint64_t>{5, 12}));
}

// format_word_number writes the shortest decimal that reads back as the same float. It adds ".0"
// to whole numbers, uses exponent form with a signed exponent for very small or large values
// (1e-7, 1.5e+13), and writes null for infinity and NaN.
TEST(TextStore, WordNumbersAreShortestDecimals) {
    struct Case {
        float value;
        std::string_view text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {12.0f, "12.0"},
             {0.5f, "0.5"},
             {0.000001f, "0.000001"},
             {0.0f, "0.0"},
             {1e-7f, "1e-7"},
             {1.5e13f, "1.5e+13"},
             {100.0f, "100.0"},
             {20.25f, "20.25"},
             {-33.5f, "-33.5"},
             {0.1f, "0.1"},
             {1234567.0f, "1234567.0"},
             {3.4028235e38f, "3.4028235e+38"},
             {std::numeric_limits<float>::infinity(), "null"},
             {std::nanf(""), "null"},
         }) {
        EXPECT_EQ(format_word_number(c.value), c.text) << c.text;
        if (std::isfinite(c.value)) {
            // Each finite text goes back through parse_words_json as the first number of a
            // one-word file, so exact float equality proves the round trip.
            auto back = parse_words_json(fmt::format("[[{},0,0,0,\"w\"]]", c.text));
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(back->at(0).x, c.value) << c.text;
        }
    }
}

TEST(TextStore, WordFilesWriteBoxesAndLeaveOutNonFiniteOnes) {
    // The second word has an infinite number, so words_json leaves that whole word out instead of
    // writing null inside it.
    std::vector<Word> words = {{100, 20.25f, 33.5f, 12, "Hello"},
                               {1, std::numeric_limits<float>::infinity(), 3, 4, "gone"},
                               {5, 6, 7, 8, "q\"uote"}};
    std::string json = words_json(words);
    EXPECT_EQ(json, R"([[100.0,20.25,33.5,12.0,"Hello"],[5.0,6.0,7.0,8.0,"q\"uote"]])");
    auto back = parse_words_json(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<Word>{words[0], words[2]}));
}

TEST(TextStore, HostileWordFilesGiveNoWords) {
    // Any single flaw makes the whole file fail rather than one word being dropped. These include
    // four or six elements, trailing text, a null or string number, a non-string word, an object
    // at the top, an unclosed array, bad UTF-8, empty input, and a duplicate key even inside the
    // last word.
    for (std::string_view text : {
             R"([[1,2,3,4]])",
             R"([[1,2,3,4,"a","b"]])",
             R"([[1,2,3,4,"a"]] x)",
             R"([[null,2,3,4,"a"]])",
             R"([[1,2,3,4,5]])",
             R"([["1",2,3,4,"a"]])",
             R"({"words":[]})",
             R"([[1,2,3,4,"a"])",
             "[[1,2,3,4,\"\xff\"]]",
             "",
             R"([[1,2,3,4,"a"],[1,2,3,4,{"k":1,"k":2}]])",
         })
        EXPECT_FALSE(parse_words_json(text)) << text;
    // Blanks around the array are allowed and an empty array is a valid empty list. 2e0 and 3.0
    // read as ordinary numbers.
    auto empty = parse_words_json(" [ ] \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto one = parse_words_json(R"( [[1,2e0,3.0,4,"w"]] )");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<Word>{{1, 2, 3, 4, "w"}}));
}

// Gives each file test a fresh temporary home, so text.jsonl and the text folder start out absent.
class TextFiles : public library_test::TempHome {};

TEST_F(TextFiles, WordFileRoundTripAndMissingOrBadFiles) {
    // A word file that does not exist yet loads as no words.
    EXPECT_TRUE(load_words(1).empty());
    std::vector<Word> words = {{1.5f, 2, 30, 12, "Inbox"}};
    ASSERT_TRUE(write_word_file(1, words));
    EXPECT_EQ(load_words(1), words);
    EXPECT_EQ(read_file(home / "text" / "1.json"), R"([[1.5,2.0,30.0,12.0,"Inbox"]])");
    write_file(home / "text" / "2.json", R"([[1,2,3,4,"a"],[1,2)");
    // A truncated word file loads as empty rather than as its one complete word.
    EXPECT_TRUE(load_words(2).empty());
    // Nothing but the word file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "text"), {}), 2);
}

TEST_F(TextFiles, AppendEndsATornLineFirst) {
    write_file(home / "text.jsonl", R"({"id":1,"text":"a","boxes":true})"
                                    "\n"
                                    R"({"id":2,"te)");
    // append_text_line first ends the unterminated last line with a newline, so the new record
    // starts on its own line instead of joining the torn one.
    ASSERT_TRUE(append_text_line(3, "c"));
    std::string file = read_file(home / "text.jsonl");
    EXPECT_EQ(file, R"({"id":1,"text":"a","boxes":true})"
                    "\n"
                    R"({"id":2,"te)"
                    "\n"
                    R"({"id":3,"text":"c","boxes":true})"
                    "\n");
    StoredTexts stored = load_stored_texts();
    // The torn id-2 line is kept in the file but skipped when reading, leaving ids 1 and 3 done.
    EXPECT_EQ(stored.done, (std::unordered_set<std::uint64_t>{1, 3}));
}

TEST_F(TextFiles, FifosAndOverlongLinesAreNeverWaitedOnNorHeld) {
    // Neither FIFO has a writer: a blocking read would hang the thread for ever.
    ASSERT_EQ(::mkfifo((home / "text.jsonl").c_str(), 0600), 0);
    // Both loads must see that the path is not a regular file and give up at once, returning
    // nothing.
    EXPECT_TRUE(load_stored_texts().texts.empty());
    std::filesystem::create_directories(home / "text");
    ASSERT_EQ(::mkfifo((home / "text" / "1.json").c_str(), 0600), 0);
    EXPECT_TRUE(load_words(1).empty());

    std::filesystem::remove(home / "text.jsonl");
    // One record longer than TEXT_LINE_LIMIT is dropped. Reading carries on past it, so only id 2
    // is stored.
    write_file(home / "text.jsonl", R"({"id":1,"text":")" + std::string(TEXT_LINE_LIMIT, 'a') +
                                        R"(","boxes":true})"
                                        "\n"
                                        R"({"id":2,"text":"b","boxes":true})"
                                        "\n");
    StoredTexts stored = load_stored_texts();
    EXPECT_EQ(stored.done, (std::unordered_set<std::uint64_t>{2}));
    EXPECT_EQ(stored.texts.size(), 1u);
}

TEST_F(TextFiles, DeletingWhatWasRead) {
    ASSERT_TRUE(append_text_line(3, "c"));
    ASSERT_TRUE(write_word_file(3, std::vector<Word>{{1, 2, 3, 4, "c"}}));
    // One call removes both the lines file and the whole folder of word files.
    delete_stored_text();
    EXPECT_FALSE(std::filesystem::exists(home / "text.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(home / "text"));
    delete_stored_text();  // nothing there: nothing said
    EXPECT_EQ(log().find("could not delete"), std::string::npos);
}

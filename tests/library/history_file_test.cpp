/*
 * Tests the history file, which holds one JSON object per line. Entry, link and gone lines must be
 * written as exact text and parse back to equal values. read_history_text turns a whole file text
 * into the entries it keeps plus a count of unreadable lines. Link and gone lines change only an
 * entry that was read before them, and a later entry line for the same id replaces the earlier
 * one. The on-disk tests run in a temporary home. They append through the write functions, check
 * the file's permissions, the log and the messages sent to the store, and drive load_history
 * against torn lines, oversized lines, a FIFO and a directory.
 */
#include "library/history_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "library/history_load.h"
#include "library_fixture.h"

using namespace library;
using library_test::read_file;
using library_test::write_file;

namespace {

// The defaults (width 10, height 20, empty app and title, no url or delete code) show up literally
// in the expected file text further down.
Entry make_entry(std::uint64_t id, std::string path, std::string app = "", std::string title = "",
                 std::uint32_t w = 10, std::uint32_t h = 20, std::optional<std::string> url = {},
                 std::optional<std::string> del = {}) {
    Entry e;
    e.id = id;
    e.path = path;
    e.app = std::move(app);
    e.title = std::move(title);
    e.width = w;
    e.height = h;
    e.url = std::move(url);
    e.delete_code = std::move(del);
    return e;
}

}  // namespace

TEST(HistoryFile, EntryLinesRoundTripExactText) {
    struct Case {
        Entry entry;
        std::string_view text;
    };
    for (
        const Case& c : std::initializer_list<Case>{
            {make_entry(1765706709042, "/home/u/Pictures/Morvane/2026-12/a.png", "firefox", "Title", 1920,
                        1080),
             R"({"id":1765706709042,"path":"/home/u/Pictures/Morvane/2026-12/a.png","app":"firefox","title":"Title","width":1920,"height":1080})"},
            {make_entry(18446744073709551615ull, "/x", "", "", 4294967295u, 0, "https://i.example/a.png",
                        "Ab-_9"),
             R"({"id":18446744073709551615,"path":"/x","app":"","title":"","width":4294967295,"height":0,"url":"https://i.example/a.png","delete":"Ab-_9"})"},
            {make_entry(5, "/p/\"q\"\\r.png", "a/b", "tab\there\x01 \b\f\n\r \x7f é 東京"),
             "{\"id\":5,\"path\":\"/p/\\\"q\\\"\\\\r.png\",\"app\":\"a/b\",\"title\":\"tab\\there\\u0001 "
             "\\b\\f\\n\\r \x7f "
             "é 東京\",\"width\":10,\"height\":20}"},
        }) {
        // entry_line_json gives either the text or an error, so a failure must stop the case
        // before it is dereferenced.
        auto json = entry_line_json(c.entry);
        ASSERT_TRUE(json);
        EXPECT_EQ(*json, c.text);
        // parse_history_line gives an optional variant; the line must come back as an Entry equal
        // to the one written.
        auto back = parse_history_line(*json);
        ASSERT_TRUE(back && std::holds_alternative<Entry>(*back)) << c.text;
        EXPECT_EQ(std::get<Entry>(*back), c.entry) << c.text;
    }
}

// A link line holds id, url and an optional delete code. The "delete" key is left out entirely
// when the code is absent.
TEST(HistoryFile, LinkAndGoneLinesRoundTripExactText) {
    struct Case {
        LinkLine link;
        std::string_view text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{7, "https://i.example/a.png", "del"},
              R"({"id":7,"url":"https://i.example/a.png","delete":"del"})"},
             {{8, "https://files.example/x.png", std::nullopt},
              R"({"id":8,"url":"https://files.example/x.png"})"},
         }) {
        EXPECT_EQ(link_line_json(c.link), c.text);
        auto back = parse_history_line(c.text);
        ASSERT_TRUE(back && std::holds_alternative<LinkLine>(*back));
        EXPECT_EQ(std::get<LinkLine>(*back), c.link);
    }
    // A gone line is only the id and "gone":true, and it parses back to GoneLine{9, true}.
    EXPECT_EQ(gone_line_json(9), R"({"id":9,"gone":true})");
    auto gone = parse_history_line(R"({"id":9,"gone":true})");
    ASSERT_TRUE(gone && std::holds_alternative<GoneLine>(*gone));
    EXPECT_EQ(std::get<GoneLine>(*gone), (GoneLine{9, true}));
}

TEST(HistoryFile, PathThatIsNotUtf8IsNeverWritten) {
    // Byte 0xff cannot occur in UTF-8, so the line is refused with an error instead of being
    // written.
    auto json = entry_line_json(make_entry(1, "/tmp/bad\xff.png"));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().to_string(), "path contains invalid UTF-8 characters");
}

// What survives of hostile files: the ids left, the link of id 1, the count of
// unreadable lines.
TEST(HistoryFile, ReaderSkipsOnlyBadLines) {
    const std::string e1 = R"({"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1})";
    const std::string e2 = R"({"id":2,"path":"/b.png","app":"","title":"","width":1,"height":1})";
    struct Case {
        std::string name, text;
        std::vector<std::uint64_t> ids;
        std::optional<std::string> url1;
        // Counts non-blank lines that failed to parse. Blank lines, and lines of only white space
        // (including Unicode spaces), are skipped without being counted.
        int unreadable;
    };
    // Each unreadable line costs only itself, and a later good line still reads. A line is
    // unreadable if it is torn, if any key repeats (known or unknown), if a field has the wrong
    // type, if a number is negative, fractional, in exponent form or past its width (2^32 for
    // width, 2^64 for id), or if the line is not exactly one object. Invalid UTF-8, a lone
    // surrogate escape, an unknown escape or a raw control character also make it unreadable, and
    // so does a line of 10 MB. Unknown keys holding any JSON value are skipped.
    std::vector<Case> cases = {
        {"torn last line", e1 + "\n" + e2.substr(0, 30), {1}, {}, 1},
        {"final line without line feed", e1 + "\n" + e2, {1, 2}, {}, 0},
        {"blank lines", "\n  \n" + e1 + "\n\t\r\n\n" + e2 + "\n\n", {1, 2}, {}, 0},
        {"lines of Unicode white space", "\u00a0\n\u3000 \u2028\n" + e1 + "\n", {1}, {}, 0},
        {"crlf", e1 + "\r\n" + e2 + "\r\n", {1, 2}, {}, 0},
        {"unknown keys",
         R"({"id":1,"x":[1,{"y":null}],"path":"/a.png","app":"","title":"","width":1,"height":1,"z":-2.5e3})"
         "\n",
         {1},
         {},
         0},
        {"duplicate key",
         R"({"id":1,"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1})"
         "\n" +
             e2,
         {2},
         {},
         1},
        {"duplicate unknown key",
         R"({"id":1,"q":1,"q":2,"path":"/a.png","app":"","title":"","width":1,"height":1})",
         {},
         {},
         1},
        {"wrong types",
         R"({"id":"1","path":"/a.png","app":"","title":"","width":1,"height":1})"
         "\n"
         R"({"id":1,"path":5,"app":"","title":"","width":1,"height":1})"
         "\n"
         R"({"id":1,"path":"/a.png","app":"","title":"","width":-1,"height":1})"
         "\n"
         R"({"id":1,"path":"/a.png","app":"","title":"","width":1.5,"height":1})"
         "\n"
         R"({"id":1,"path":"/a.png","app":"","title":"","width":1e2,"height":1})"
         "\n"
         R"({"id":1,"path":"/a.png","app":"","title":"","width":4294967296,"height":1})"
         "\n"
         R"({"id":18446744073709551616,"path":"/a.png","app":"","title":"","width":1,"height":1})"
         "\n" +
             e2,
         {2},
         {},
         7},
        {"not objects", "{}\n[1]\n\"x\"\n" + e1 + " trailing\n" + e1 + "}\n" + e2, {2}, {}, 5},
        {"invalid utf-8 on one line",
         "{\"id\":1,\"path\":\"/a.png\",\"app\":\"\xff\",\"title\":\"\",\"width\":1,\"height\":1}\n"
         "{\"id\":3,\"path\":\"/\xed\xa0\x80.png\",\"app\":\"\",\"title\":\"\",\"width\":1,\"height\":1}\n" +
             e2,
         {2},
         {},
         2},
        {"bad escapes",
         R"({"id":1,"path":"/a\ud800.png","app":"","title":"","width":1,"height":1})"
         "\n"
         R"({"id":3,"path":"/a\x.png","app":"","title":"","width":1,"height":1})"
         "\n" +
             e2,
         {2},
         {},
         2},
        {"raw control character",
         "{\"id\":1,\"path\":\"/a\x01.png\",\"app\":\"\",\"title\":\"\",\"width\":1,\"height\":1}\n" + e2,
         {2},
         {},
         1},
        {"10 MB line",
         e1 + "\n{\"id\":5,\"path\":\"" + std::string(10 * 1024 * 1024, 'x') + "\n" + e2,
         {1, 2},
         {},
         1},
        {"link before entry ignored",
         R"({"id":1,"url":"https://x/1"})"
         "\n" +
             e1,
         {1},
         {},
         0},
        {"link after entry",
         e1 + "\n"
              R"({"id":1,"url":"https://x/1","delete":"d"})",
         {1},
         "https://x/1",
         0},
        {"entry replaces link",
         e1 +
             "\n"
             R"({"id":1,"url":"https://x/1"})"
             "\n" +
             e1,
         {1},
         {},
         0},
        {"gone clears",
         e1 + "\n"
              R"({"id":1,"url":"https://x/1"})"
              "\n"
              R"({"id":1,"gone":true})",
         {1},
         {},
         0},
        {"gone false keeps",
         e1 + "\n"
              R"({"id":1,"url":"https://x/1"})"
              "\n"
              R"({"id":1,"gone":false})",
         {1},
         "https://x/1",
         0},
        {"entry with gone reads as entry",
         R"({"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1,"url":"https://x/2","gone":true})",
         {1},
         "https://x/2",
         0},
        {"id url gone reads as link",
         e1 + "\n"
              R"({"id":1,"url":"https://x/3","gone":true})",
         {1},
         "https://x/3",
         0},
        {"url null",
         R"({"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1,"url":null,"delete":null})",
         {1},
         {},
         0},
        {"surrogate pair escape",
         R"({"id":1,"path":"/\ud83d\ude00.png","app":"","title":"","width":1,"height":1})",
         {1},
         {},
         0},
        {"unsorted ids", e2 + "\n" + e1, {1, 2}, {}, 0},
    };
    // Link rules in the table: a link before its entry is dropped, and a link after it sets the
    // url. A repeated entry line clears an earlier link, "gone":true clears it and "gone":false
    // keeps it. A line with a path reads as an entry even if it says gone, and a line with no path
    // reads as a link. Entries come out in id order, whatever order the file has.
    for (const auto& c : cases) {
        HistoryRead read = read_history_text(c.text);
        std::vector<std::uint64_t> ids;
        for (const auto& e : read.entries) ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(read.unreadable, c.unreadable) << c.name;
        // The url is checked only when id 1 survived, since several cases drop it.
        if (!read.entries.empty() && read.entries.front().id == 1) {
            EXPECT_EQ(read.entries.front().url, c.url1) << c.name;
        }
    }
    // The escaped surrogate pair must decode to the single four-byte character written in the
    // expected path.
    auto emoji =
        read_history_text(R"({"id":1,"path":"/\ud83d\ude00.png","app":"","title":"","width":1,"height":1})");
    EXPECT_EQ(emoji.entries.at(0).path, "/\U0001F600.png");
}

class HistoryFileOnDisk : public library_test::TempHome {};

// Each write appends one line ending in a line feed, in call order. The file must be readable and
// writable by its owner only.
TEST_F(HistoryFileOnDisk, AppendsPrivateLinesInOrder) {
    write_history_entry(make_entry(1, "/a.png"));
    write_link_line(1, "https://x/1", "d");
    write_gone_line(1);
    EXPECT_EQ(read_file(history_file()),
              R"({"id":1,"path":"/a.png","app":"","title":"","width":10,"height":20})"
              "\n"
              R"({"id":1,"url":"https://x/1","delete":"d"})"
              "\n"
              R"({"id":1,"gone":true})"
              "\n");
    struct stat st {};
    ASSERT_EQ(stat(history_file().c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so the file type bits do not disturb the
    // comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // write_link_line also tells the store.
    auto msgs = library_test::drain_messages();
    // Exactly one message: the entry and gone writes sent none here, only the link write did.
    ASSERT_EQ(msgs.size(), 1u);
    auto* link = std::get_if<HistoryMsg::Link>(&msgs[0].kind);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, "https://x/1");
}

TEST_F(HistoryFileOnDisk, UnwritableHomeIsLogged) {
    std::filesystem::path blocked = home / "file";
    write_file(blocked, "x");
    // The home now lies below a regular file, so no folder can be made there. The append must log
    // the failure and return rather than fail the process. The variable is restored before the log
    // is checked, so the fixture's later steps use the real home.
    setenv("MORVANE_HOME", (blocked / "home").c_str(), 1);
    write_history_entry(make_entry(1, "/a.png"));
    setenv("MORVANE_HOME", home.c_str(), 1);
    EXPECT_NE(log().find("could not update the history: "), std::string::npos) << log();
}

TEST_F(HistoryFileOnDisk, LoaderRepairsTornEndAndSkipsBadLines) {
    // The text holds a CRLF line, a line of invalid bytes, a blank line, and a last line with no
    // line feed.
    const std::string text = R"({"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1})"
                             "\r\n"
                             "\xff\xfe garbage\n"
                             "\n"
                             R"({"id":2,"path":"/b.png","app":"","title":"","width":1,"height":1})";
    write_file(history_file(), text);
    // The screenshot folder does not exist, so nothing is imported alongside the history.
    load_history(home / "no-screenshots");
    // Loading only appends the missing line feed; every other byte, including the bad line, stays
    // as it was.
    EXPECT_EQ(read_file(history_file()), text + "\n");
    EXPECT_NE(log().find("skipped 1 unreadable history lines"), std::string::npos) << log();
    // Both entries count as needing thumbnails, since none were made in this home.
    EXPECT_NE(log().find("history has 2 captures, 2 need thumbnails"), std::string::npos) << log();

    // The next line starts on its own line and all three read back.
    write_history_entry(make_entry(3, "/c.png"));
    // Without the repaired end, the new line would have been glued onto id 2's line. The bad line
    // still counts once.
    auto read = read_history_text(read_file(history_file()));
    EXPECT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.unreadable, 1);
    // The id counter must be at least the highest loaded id, so new captures cannot reuse it.
    EXPECT_GE(LAST_CAPTURE_ID.load(), 2u);
}

TEST_F(HistoryFileOnDisk, FailedAppendLeavesNoHalfLineForTheNextOne) {
    write_history_entry(make_entry(1, "/a.png"));
    auto before = read_file(history_file());
    {
        // The disk fills up in the middle of the next line.
        struct rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Going past the file size limit raises SIGXFSZ, which would end the process. Ignoring it
        // turns the overrun into a failed write the code must handle.
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        // Leaves room for only 10 more bytes, fewer than the next line, so the write stops partway
        // through it.
        full.rlim_cur = before.size() + 10;
        ::setrlimit(RLIMIT_FSIZE, &full);
        write_history_entry(make_entry(2, "/b.png"));
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
    // The failed append must leave the file byte for byte as before, with no partial line for the
    // next append to join.
    EXPECT_EQ(read_file(history_file()), before);
    EXPECT_NE(log().find("could not update the history: "), std::string::npos) << log();
    // The next append reads cleanly: 2 entries and nothing unreadable.
    write_history_entry(make_entry(3, "/c.png"));
    auto read = read_history_text(read_file(history_file()));
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].id, 3u);
    EXPECT_EQ(read.unreadable, 0);

    // A line torn by a crash is ended before the next one is appended.
    write_file(history_file(), before + R"({"id":4,"pa)");
    // The append ends the torn line first, so the fragment stays one unreadable line and id 5
    // reads on its own line.
    write_history_entry(make_entry(5, "/e.png"));
    read = read_history_text(read_file(history_file()));
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1].id, 5u);
    EXPECT_EQ(read.unreadable, 1);
}

TEST_F(HistoryFileOnDisk, LoaderStreamsTheFileAndNeverWaitsOnAFifo) {
    const std::string e1 = R"({"id":1,"path":"/a.png","app":"","title":"","width":1,"height":1})";
    // The path alone is HISTORY_LINE_LIMIT bytes long, so the whole line is over the limit and
    // must be skipped without stopping the read.
    std::string huge = R"({"id":2,"path":"/)" + std::string(HISTORY_LINE_LIMIT, 'b') +
                       R"(","app":"","title":"","width":1,"height":1})";
    write_file(history_file(), e1 + "\n" + huge + "\n" + e1 + "\n");
    load_history(home / "no-screenshots");
    EXPECT_NE(log().find("skipped 1 unreadable history lines"), std::string::npos) << log();
    auto msgs = library_test::drain_messages();
    ASSERT_FALSE(msgs.empty());
    // e1 appears twice with the same id, so the later line replaces the first and one entry
    // remains.
    EXPECT_EQ(std::get<HistoryMsg::Loaded>(msgs[0].kind).entries.size(), 1u);

    // A FIFO in the file's place: no writer ever comes, and the start goes on.
    std::filesystem::remove(history_file());
    // Opening a FIFO for reading blocks until some writer opens it. The loader must instead report
    // a read failure and still send an empty Loaded message.
    ASSERT_EQ(::mkfifo(history_file().c_str(), 0600), 0);
    load_history(home / "no-screenshots");
    EXPECT_NE(log().find("could not read the history: "), std::string::npos) << log();
    msgs = library_test::drain_messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(std::get<HistoryMsg::Loaded>(msgs[0].kind).entries.empty());
}

TEST_F(HistoryFileOnDisk, UnreadableFileGivesEmptyHistoryAndStaysUntouched) {
    // A folder in the file's place cannot be read, even by root.
    std::filesystem::create_directory(history_file());
    // A PNG sits in the folder passed to load_history, but because the history exists and cannot
    // be read, no import may run: the only message is an empty Loaded, and the directory is left
    // in place.
    write_file(home / "a.png", "");
    load_history(home);
    EXPECT_TRUE(std::filesystem::is_directory(history_file()));
    EXPECT_NE(log().find("could not read the history: "), std::string::npos);
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::get<HistoryMsg::Loaded>(msgs[0].kind).entries.empty());
}

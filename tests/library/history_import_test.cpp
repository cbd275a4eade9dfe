/*
 * Tests the import that load_history runs when no history file exists, and the thumbnail backfill
 * for an existing history. PNG files in the screenshot folder and its direct subfolders become
 * entries. Each id is the file's modification time in milliseconds, or the previous id plus one
 * when that time is not higher. The import is written out as the history file. The Loaded message
 * is sent first, then one ThumbnailMade message per thumbnail, newest first. The helpers build
 * real PNG files with chosen times, or bare headers claiming a size, and split the drained
 * messages into the entries and the ids of the thumbnails made.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImageReader>
#include <map>
#include <set>

#include "library/history_file.h"
#include "library/history_load.h"
#include "library/thumbnail.h"
#include "library_fixture.h"

using namespace library;
using library_test::read_file;
using library_test::write_file;

namespace {

void set_mtime(const std::filesystem::path& path, std::int64_t seconds) {
    // Both the access time and the modification time are set to whole seconds, with no
    // nanoseconds; negative values reach back before 1970.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void save_png(const std::filesystem::path& path, int w, int h, std::int64_t mtime) {
    std::filesystem::create_directories(path.parent_path());
    // The time is set after saving, since writing the file would otherwise leave the current time
    // on it.
    ASSERT_TRUE(library_test::pattern_image(w, h).save(QString::fromStdString(path.string()), "PNG"));
    set_mtime(path, mtime);
}

std::uint32_t crc32(std::string_view bytes) {
    // Bitwise CRC with no lookup table: the register starts at all ones and is inverted at the
    // end. `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the
    // constant is XORed in only on those shifts.
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v) {
    // Big-endian bytes, most significant first. For example, 13 becomes three zero bytes followed
    // by 0x0d, as PNG chunk lengths are stored.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A signature, an IHDR claiming the given size and the start of pixel data.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    // The IHDR data is 8 bytes of size plus 5 more, which gives the length 13 written before it.
    // The CRC covers the type and the data, not the length.
    std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
    std::string idat = "IDAT" + std::string("\x78\x9c\x01\x02\x03\x04", 6);
    // Each chunk is written as length, type and data, then CRC, after the 8-byte signature. The
    // IDAT body is 6 bytes, matching be32(6).
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(6) + idat +
           be32(crc32(idat));
}

struct Loaded {
    std::vector<Entry> entries;
    std::vector<std::uint64_t> thumbnails_made;
};

// The first message must be Loaded. Every later one is read as ThumbnailMade, and std::get throws
// if it is anything else, which fails the test. With no messages at all, the test fails and empty
// results are returned.
Loaded collect() {
    Loaded out;
    auto msgs = library_test::drain_messages();
    EXPECT_FALSE(msgs.empty());
    if (msgs.empty()) return out;
    EXPECT_TRUE(std::holds_alternative<HistoryMsg::Loaded>(msgs[0].kind));
    out.entries = std::get<HistoryMsg::Loaded>(msgs[0].kind).entries;
    for (std::size_t i = 1; i < msgs.size(); ++i)
        out.thumbnails_made.push_back(std::get<HistoryMsg::ThumbnailMade>(msgs[i].kind).id);
    return out;
}

}  // namespace

class Import : public library_test::TempHome {
protected:
    std::filesystem::path shots() const { return home / "Screenshots"; }
};

TEST_F(Import, TakesPngFilesOfTheFolderAndItsSubfolders) {
    // c.png.bak does not end in .png, so it is skipped. b.PNG and d.Png show the extension match
    // ignores case. e.png lies two folders down and is not taken, and neither is the folder
    // reached through the symlink, which would otherwise list d.Png twice.
    save_png(shots() / "a.png", 40, 30, 1000);
    save_png(shots() / "b.PNG", 30, 40, 3000);
    save_png(shots() / "c.png.bak", 10, 10, 500);
    save_png(shots() / "2026-12" / "d.Png", 960, 600, 2000);
    save_png(shots() / "2026-12" / "deeper" / "e.png", 10, 10, 100);
    std::filesystem::create_directory_symlink(shots() / "2026-12", shots() / "link-to-folder");

    load_history(shots());
    Loaded got = collect();
    ASSERT_EQ(got.entries.size(), 3u);
    EXPECT_EQ(got.entries[0].path, shots() / "a.png");
    // The entry order follows the ids taken from modification times: a (1000 s) gives 1000000,
    // then d (2000 s), then b (3000 s).
    EXPECT_EQ(got.entries[0].id, 1000000u);
    EXPECT_EQ(got.entries[1].path, shots() / "2026-12" / "d.Png");
    EXPECT_EQ(got.entries[1].width, 960u);
    EXPECT_EQ(got.entries[1].height, 600u);
    EXPECT_EQ(got.entries[2].path, shots() / "b.PNG");
    // The search text is app, title and lowercased file name, each followed by a line feed; app
    // and title are empty for imports.
    EXPECT_EQ(got.entries[1].search, "\n\nd.png\n");
    // Thumbnails are made newest first, after the history was sent.
    EXPECT_EQ(got.thumbnails_made, (std::vector<std::uint64_t>{3000000, 2000000, 1000000}));
    QImageReader reader(QString::fromStdString(thumbnail_path(2000000).string()));
    // 960x600 is scaled by one half to fit 480x300.
    EXPECT_EQ(reader.size(), QSize(480, 300));

    // The import is now the history file, in id order.
    auto read = read_history_text(read_file(history_file()));
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[2].path, shots() / "b.PNG");
    EXPECT_GE(LAST_CAPTURE_ID.load(), 3000000u);
    EXPECT_NE(log().find("history has 3 captures, 3 need thumbnails"), std::string::npos);
}

TEST_F(Import, EqualAndOldTimesGetTheNextIds) {
    // -50 s would give no usable id, so the file takes the previous id plus one, here 1. x and y
    // share 2000 s, so the second of them gets 2000001.
    save_png(shots() / "old.png", 5, 5, -50);  // before 1970
    save_png(shots() / "x.png", 5, 5, 2000);
    save_png(shots() / "y.png", 5, 5, 2000);
    load_history(shots());
    Loaded got = collect();
    ASSERT_EQ(got.entries.size(), 3u);
    EXPECT_EQ(got.entries[0].path, shots() / "old.png");
    EXPECT_EQ(got.entries[0].id, 1u);
    EXPECT_EQ(got.entries[1].id, 2000000u);
    EXPECT_EQ(got.entries[2].id, 2000001u);
}

TEST_F(Import, BadPicturesAreSkippedWithALogLine) {
    std::filesystem::create_directories(shots());
    write_file(shots() / "empty.png", "");
    write_file(shots() / "huge.png", png_header(100000, 100000));
    write_file(shots() / "large.png", png_header(20000, 20000));
    write_file(shots() / "not-a-picture.png", "hello, this is text");
    save_png(shots() / "good.png", 300, 200, 4000);
    std::string whole = read_file(shots() / "good.png");
    write_file(shots() / "truncated.png", whole.substr(0, whole.size() / 2));
    // Every bad file shares good.png's time, so any skipped file that used an id would push the
    // good ids past 4000001.
    for (auto name : {"empty.png", "huge.png", "large.png", "not-a-picture.png", "truncated.png"})
        set_mtime(shots() / name, 4000);

    load_history(shots());
    Loaded got = collect();
    std::map<std::string, std::uint64_t> by_name;
    for (const auto& e : got.entries) by_name[std::filesystem::path(e.path).filename().string()] = e.id;
    // The header of the truncated picture reads, so it is a capture of its own;
    // its pixels do not, so it gets no thumbnail.
    EXPECT_EQ(by_name.size(), 2u);
    ASSERT_TRUE(by_name.contains("good.png"));
    ASSERT_TRUE(by_name.contains("truncated.png"));
    // The pictures left out used up no ids.
    std::set<std::uint64_t> ids = {by_name["good.png"], by_name["truncated.png"]};
    EXPECT_EQ(ids, (std::set<std::uint64_t>{4000000, 4000001}));
    EXPECT_EQ(got.thumbnails_made, std::vector<std::uint64_t>{by_name["good.png"]});

    std::string text = log();
    for (auto name : {"empty.png", "huge.png", "large.png", "not-a-picture.png"})
        EXPECT_NE(text.find(fmt::format("could not import {}: ", (shots() / name).string())),
                  std::string::npos)
            << name << "\n"
            << text;
    // The 20000x20000 header is refused by its claimed size before any pixels are read.
    EXPECT_NE(text.find("the picture is too large (20000x20000)"), std::string::npos) << text;
    EXPECT_NE(text.find("1 captures have no thumbnail, their files could not be read"), std::string::npos)
        << text;
}

TEST_F(Import, NothingFoundLeavesNoFileAndAnEmptyFileIsNoTrigger) {
    std::filesystem::create_directories(shots());
    // An empty folder imports nothing and writes no history file.
    load_history(shots());
    EXPECT_TRUE(collect().entries.empty());
    EXPECT_FALSE(std::filesystem::exists(history_file()));

    save_png(shots() / "a.png", 5, 5, 1000);
    // An existing but empty history counts as a history, so a.png is not imported and the file
    // stays empty.
    write_file(history_file(), "");
    load_history(shots());
    EXPECT_TRUE(collect().entries.empty());
    EXPECT_EQ(read_file(history_file()), "");
}

TEST_F(Import, BackfillGoesNewestFirstAndCountsMissingFiles) {
    std::string lines;
    // The doubled braces in the format string produce literal JSON braces.
    for (int id : {1, 2, 3}) {
        auto path = home / fmt::format("{}.png", id);
        save_png(path, 50, 20, 1000);
        lines += fmt::format(R"({{"id":{},"path":"{}","app":"","title":"","width":50,"height":20}})"
                             "\n",
                             id, path.string());
    }
    write_file(history_file(), lines);
    std::filesystem::remove(home / "2.png");
    // A thumbnail already made is not made again.
    std::filesystem::create_directories(home / "thumbnails");
    // No entry has id 4, so this file gives none of the three entries a thumbnail; all 3 still
    // need one.
    write_file(home / "thumbnails" / "4.jpg", "");

    load_history(shots());
    Loaded got = collect();
    EXPECT_EQ(got.entries.size(), 3u);
    // Made newest first (3, then 1). Entry 2's file was removed, so it is counted as unreadable
    // instead.
    EXPECT_EQ(got.thumbnails_made, (std::vector<std::uint64_t>{3, 1}));
    EXPECT_NE(log().find("history has 3 captures, 3 need thumbnails"), std::string::npos);
    EXPECT_NE(log().find("1 captures have no thumbnail, their files could not be read"), std::string::npos);
    // With thumbnails for 1 and 3, only entry 2 is still missing one.
    EXPECT_TRUE(entries_missing_thumbnails(got.entries, {1, 3}).size() == 1);
}

// A capture delivered during the first-run import may be a file the import
// just found; it keeps that id rather than showing up twice.
TEST_F(Import, CaptureFoundByTheImportKeepsItsId) {
    auto path = shots() / "fresh.png";
    save_png(path, 20, 20, static_cast<std::int64_t>(now_millis() / 1000));
    close_capture_ids();
    load_history(shots());
    Loaded got = collect();
    ASSERT_EQ(got.entries.size(), 1u);
    QImage picture = library_test::pattern_image(20, 20);
    // The capture's path matches the imported file, so record_capture returns that entry's id
    // instead of a new one.
    std::uint64_t id = record_capture(path, library_test::view_of(picture), "Editor", "notes", false, false);
    EXPECT_EQ(id, got.entries[0].id);
    auto read = read_history_text(read_file(history_file()));
    // The file holds one entry because the appended line repeats the imported id, and a later line
    // for an id replaces an earlier one when read.
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].app, "Editor");  // the later line wins at the next start
    // A second capture of another file gets a new id.
    std::uint64_t next =
        record_capture(shots() / "other.png", library_test::view_of(picture), "", "", false, false);
    EXPECT_GT(next, id);
}

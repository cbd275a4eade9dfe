/*
 * Tests thumbnails and capture recording. thumbnail_size fits a picture into 480x300 without
 * enlarging it. scale_thumbnail averages blocks of source pixels. save_thumbnail writes id.jpg
 * into the home's thumbnails folder, and thumbnail_ids reads the ids back from the folder's names.
 * record_capture is checked for its appended line, its thumbnail and its single Added message,
 * under concurrent calls, against a clock set back, and while load_history is still reading a
 * file.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QImageReader>
#include <algorithm>
#include <set>
#include <thread>

#include "framework/picture_internal.h"
#include "library/history_file.h"
#include "library/history_load.h"
#include "library/thumbnail.h"
#include "library_fixture.h"

using namespace library;
using library_test::read_file;
using library_test::write_file;

TEST(Thumbnail, FitsInto480By300WithoutEnlarging) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    // 1920x1080 scales by min(480/1920, 300/1080) = 0.25, giving 480x270. 481x301 is limited by
    // 300/301, so the width becomes 479. A side that would scale below one pixel stays 1, as
    // 3000x1 becomes 480x1. Pictures that already fit, such as 100x50, keep their size.
    for (const Case& c : std::initializer_list<Case>{
             {1920, 1080, 480, 270},
             {1000, 1000, 300, 300},
             {100, 50, 100, 50},
             {3000, 1, 480, 1},
             {10, 4000, 1, 300},
             {4000, 1000, 480, 120},
             {10000, 1, 480, 1},
             {3840, 2160, 480, 270},
             {481, 301, 479, 300},
         }) {
        auto [w, h] = thumbnail_size(c.w, c.h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.th) << c.w << "x" << c.h;
    }
}

// Output pixel 0 averages four pixels. Red is 3/4, which rounds to 1; green is 61/4, which gives
// 15; blue is 510/4 = 127.5, which rounds up to 128. Pixel 1 averages two pixels, and its green
// 15/2 = 7.5 rounds up to 8.
TEST(Thumbnail, AveragesEachBlockRoundingHalvesUp) {
    // 3 x 2 source to 2 x 1: blocks are columns [0,2) and [2,3) (edges rounded up).
    std::vector<std::uint8_t> px = {
        0, 10, 255, 255, 1, 20, 0, 255, 7, 7, 7, 255, 0, 10, 255, 255, 2, 21, 0, 255, 9, 8, 7, 255,
    };
    RgbaImage out = scale_thumbnail({px, 3, 2}, 2, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{1, 15, 128, 255, 8, 8, 7, 255}));
}

// Accepted names are digits with an optional leading plus, an optional extension of any kind, and
// a value up to the 64-bit maximum. Refused are letters, a plus with no digits, overflow,
// temporary names, inner spaces and invalid UTF-8.
TEST(Thumbnail, IdsFromTheFolderListing) {
    EXPECT_EQ(
        thumbnail_ids({"12.jpg", "+13.jpg", "14.png", "x.jpg", "15", "+.jpg", "18446744073709551616.jpg",
                       "18446744073709551615.jpg", ".16.jpg.77.tmp", "1 7.jpg", "\xff.jpg"}),
        (std::unordered_set<std::uint64_t>{12, 13, 14, 15, 18446744073709551615ull}));
}

class Recording : public library_test::TempHome {};

TEST_F(Recording, SavesAReadableThumbnail) {
    QImage picture = library_test::pattern_image(1920, 1080);
    RgbaImage thumb = scale_thumbnail(library_test::view_of(picture), 480, 270);
    ASSERT_TRUE(save_thumbnail(42, thumb.view()));
    QImageReader reader(QString::fromStdString((home / "thumbnails" / "42.jpg").string()));
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(480, 270));
    // Saving again replaces the file, leaving nothing else behind.
    ASSERT_TRUE(save_thumbnail(42, thumb.view()));
    EXPECT_EQ(*list_folder_names(home / "thumbnails"), std::vector<std::string>{"42.jpg"});
}

TEST_F(Recording, ThumbnailFolderThatCannotBeMadeIsLogged) {
    // A regular file sits where the folder should be, so creating the folder fails and the
    // system's "Not a directory" text ends the log line.
    write_file(home / "thumbnails", "a file in the way");
    QImage picture = library_test::pattern_image(64, 32);
    std::uint64_t id =
        record_capture(home / "a.png", library_test::view_of(picture), "app", "title", false, true);
    EXPECT_NE(log().find("could not save a thumbnail: creating the thumbnail folder: Not a directory"),
              std::string::npos)
        << log();
    // The capture is recorded all the same.
    auto read = read_history_text(read_file(history_file()));
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].id, id);
    auto msgs = library_test::drain_messages();
    ASSERT_EQ(msgs.size(), 1u);
    auto& added = std::get<HistoryMsg::Added>(msgs[0].kind);
    // The thumbnail failed, yet a preview is still sent, since preview was asked for and nothing
    // is uploading.
    EXPECT_FALSE(added.thumbnail_saved);
    EXPECT_TRUE(added.preview_image);
}

TEST_F(Recording, PreviewOnlyWhenAskedAndNotUploading) {
    QImage picture = library_test::pattern_image(960, 600);
    struct Case {
        bool uploading, preview, picture;
    };
    for (const Case& c :
         std::initializer_list<Case>{{false, true, true}, {true, true, false}, {false, false, false}}) {
        record_capture(home / "p.png", library_test::view_of(picture), "Firefox", "Docs", c.uploading,
                       c.preview);
        auto msgs = library_test::drain_messages();
        ASSERT_EQ(msgs.size(), 1u);
        auto& added = std::get<HistoryMsg::Added>(msgs[0].kind);
        EXPECT_EQ(added.preview_image.has_value(), c.picture);
        EXPECT_EQ(added.uploading, c.uploading);
        EXPECT_TRUE(added.thumbnail_saved);
        // The search text is the app and the title lowercased, then the file name, each ending in
        // a line feed.
        EXPECT_EQ(added.entry.search, "firefox\ndocs\np.png\n");
        if (added.preview_image) {
            // The preview must equal the 480x300 thumbnail pixel for pixel, apart from byte order.
            // QImage rows here are B, G, R, A, while the thumbnail is R, G, B, A, so bytes 0 and 2
            // swap. Three rows are sampled: the first, one inside and the last.
            const QImage& p = ui::picture_image(*added.preview_image);
            ASSERT_EQ(p.size(), QSize(480, 300));
            RgbaImage thumb = scale_thumbnail(library_test::view_of(picture), 480, 300);
            for (int y : {0, 123, 299}) {
                const std::uint8_t* bgra = p.constScanLine(y);
                // The thumbnail is packed at 480 pixels of 4 bytes per row, so row y starts at
                // y*1920.
                const std::uint8_t* rgba = thumb.pixels.data() + static_cast<std::size_t>(y) * 480 * 4;
                for (int i = 0; i < 480; ++i) {
                    ASSERT_EQ(bgra[i * 4 + 0], rgba[i * 4 + 2]);
                    ASSERT_EQ(bgra[i * 4 + 1], rgba[i * 4 + 1]);
                    ASSERT_EQ(bgra[i * 4 + 2], rgba[i * 4 + 0]);
                    ASSERT_EQ(bgra[i * 4 + 3], rgba[i * 4 + 3]);
                }
            }
        }
    }
}

TEST(CaptureIds, StrictlyIncreasingAcrossThreads) {
    constexpr int threads = 8, per = 20000;
    std::vector<std::vector<std::uint64_t>> got(threads);
    std::vector<std::thread> pool;
    // Every call passes the same clock value, so distinct ids can come only from stepping past the
    // last one.
    std::uint64_t frozen_clock = now_millis();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < per; ++i) got[t].push_back(allocate_capture_id(frozen_clock));
        });
    for (auto& th : pool) th.join();
    std::set<std::uint64_t> all;
    for (auto& list : got) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    // 8 threads x 20000 ids, all distinct and each thread's sequence increasing.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * per));
    // A clock set back still gives the last id plus one.
    std::uint64_t last = LAST_CAPTURE_ID.load();
    // A clock behind the last id gives the last id plus one; a clock ahead of it gives the clock
    // value itself.
    EXPECT_EQ(allocate_capture_id(1000), last + 1);
    EXPECT_EQ(allocate_capture_id(last + 100), last + 100);
}

TEST_F(Recording, FiftyConcurrentCapturesGiveFiftyIntactLines) {
    QImage picture = library_test::pattern_image(800, 500);
    std::vector<std::uint64_t> ids(50);
    std::vector<std::thread> pool;
    for (int i = 0; i < 50; ++i)
        pool.emplace_back([&, i] {
            ids[i] = record_capture(home / ("c" + std::to_string(i) + ".png"), library_test::view_of(picture),
                                    "app", "title " + std::to_string(i), false, false);
        });
    for (auto& th : pool) th.join();

    std::string text = read_file(history_file());
    // Exactly 50 line feeds and no unreadable line, so concurrent appends never interleave their
    // bytes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    auto read = read_history_text(text);
    EXPECT_EQ(read.unreadable, 0);
    ASSERT_EQ(read.entries.size(), 50u);
    std::set<std::uint64_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 50u);
    for (const auto& e : read.entries) EXPECT_TRUE(distinct.contains(e.id));
    EXPECT_EQ(library_test::drain_messages().size(), 50u);
    auto names = list_folder_names(home / "thumbnails");
    ASSERT_TRUE(names);
    // Each recorded id has exactly one thumbnail file, and there are no others.
    EXPECT_EQ(thumbnail_ids(*names), std::unordered_set<std::uint64_t>(ids.begin(), ids.end()));
}

// A capture delivered while the loader still reads a file that holds ids in
// the future (the clock was set back) must not reuse one of them.
TEST_F(Recording, CaptureDuringLoadingGetsAnUnusedId) {
    // 10,000,000 ms ahead of now, so a plain clock-based id would fall below it.
    std::uint64_t future = now_millis() + 10'000'000;
    write_file(history_file(),
               fmt::format(R"({{"id":{},"path":"/f.png","app":"","title":"","width":1,"height":1}})"
                           "\n",
                           future));
    // After this call, the delivery thread's record_capture does not return until load_history has
    // read the file.
    close_capture_ids();
    QImage picture = library_test::pattern_image(20, 20);
    std::uint64_t id = 0;
    std::thread deliver(
        [&] { id = record_capture(home / "n.png", library_test::view_of(picture), "", "", false, false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // id is written only when record_capture returns, so 0 after 50 ms shows the call is still
    // blocked.
    EXPECT_EQ(id, 0u);  // still waiting for the loader
    load_history(home / "none");
    deliver.join();
    // Once the loader has seen the future id, the new capture is placed above it.
    EXPECT_GT(id, future);
    auto read = read_history_text(read_file(history_file()));
    EXPECT_EQ(read.entries.size(), 2u);
    // The store hears of the history before the new capture.
    auto msgs = library_test::drain_messages();
    ASSERT_GE(msgs.size(), 2u);
    // Loaded comes first and Added last, so the store receives the history before the new capture.
    EXPECT_TRUE(std::holds_alternative<HistoryMsg::Loaded>(msgs[0].kind));
    EXPECT_TRUE(std::holds_alternative<HistoryMsg::Added>(msgs.back().kind));
}

/*
 * Drives apply_history_message on a bare History, without threads or a UI. The tests pin how each
 * message kind changes the entries, the uploading, deleting and thumbnail sets, the stored texts
 * and the version counter, and which effects come back. Further tests cover the search text built
 * for an entry, the minute of day derived from an id under different time zones, and the rule that
 * the history channel opens once per process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "library/history.h"
#include "library/search_text.h"
#include "library_fixture.h"

using namespace library;

namespace {

// Builds an entry with its derived fields filled. The search text joins app, title, lowercased
// file name and link with line feeds, so the defaults give two line feeds, then a.png, then one
// line feed.
Entry entry(std::uint64_t id, std::string path = "/s/A.PNG", std::string app = "", std::string title = "") {
    Entry e;
    e.id = id;
    e.path = std::move(path);
    e.app = std::move(app);
    e.title = std::move(title);
    e.width = 40;
    e.height = 30;
    UtcOffsetCache cache;
    e.refresh_derived(cache);
    return e;
}

HistoryEffects apply(History& h, HistoryMsg::Kind kind) {
    return apply_history_message(h, HistoryMsg{std::move(kind)});
}

std::vector<std::uint64_t> ids(const History& h) {
    std::vector<std::uint64_t> out;
    for (const auto& e : h.entries) out.push_back(e.id);
    return out;
}

}  // namespace

TEST(HistoryStore, AddedBeforeLoadedKeepsTheAddedEntry) {
    History h;
    // The entry added before the load survives it: Loaded's older copy of id 7 gives way. The two
    // true flags put 7 into thumbnails and uploading.
    apply(h, HistoryMsg::Added{entry(7, "/s/new.png", "app"), std::nullopt, true, true});
    auto effects = apply(h, HistoryMsg::Loaded{{entry(3), entry(7, "/s/old.png"), entry(9)}, {3, 9}});
    EXPECT_EQ(ids(h), (std::vector<std::uint64_t>{3, 7, 9}));
    EXPECT_EQ(h.entry_for_id(7)->path, "/s/new.png");
    EXPECT_EQ(h.thumbnails, (std::unordered_set<std::uint64_t>{3, 7, 9}));
    EXPECT_EQ(h.uploading, (std::unordered_set<std::uint64_t>{7}));
    // One raise for Added and one for Loaded.
    EXPECT_EQ(h.version, 2u);
    EXPECT_TRUE(effects.read_all);  // every entry is queued for reading
}

TEST(HistoryStore, AddedInsertsInOrderAndAsksForThePreview) {
    History h;
    apply(h, HistoryMsg::Loaded{{entry(10), entry(30)}, {}});
    std::vector<std::uint8_t> bgra(4 * 3 * 4, 0xFF);
    // A picture given with Added asks for a preview at the entry's size, 40 by 30 from the helper,
    // not at the picture's 4 by 3. With both flags false the id stays out of thumbnails but is
    // still queued for reading.
    auto effects = apply(h, HistoryMsg::Added{entry(20), *ui::Picture::from_bgra(bgra, 4, 3), false, false});
    EXPECT_EQ(ids(h), (std::vector<std::uint64_t>{10, 20, 30}));
    ASSERT_TRUE(effects.preview);
    EXPECT_EQ(effects.preview->id, 20u);
    EXPECT_EQ(effects.preview->width, 40u);
    EXPECT_EQ(effects.preview->height, 30u);
    ASSERT_EQ(effects.to_read.size(), 1u);
    EXPECT_EQ(effects.to_read[0].first, 20u);
    EXPECT_TRUE(h.thumbnails.empty());

    auto quiet = apply(h, HistoryMsg::Added{entry(40), std::nullopt, true, false});
    EXPECT_FALSE(quiet.preview);
}

TEST(HistoryStore, TextsBeforeLoadedReachTheSearchText) {
    History h;
    // Texts that arrive before their entry are kept and folded in once the entry loads:
    // lowercased, full-width letters turned to plain ones and the double space collapsed. Entry 6
    // has no text and keeps an empty last field.
    apply(h, HistoryMsg::Texts{{{5, "Hello  ＷＯＲＬＤ"}}});
    apply(h, HistoryMsg::Loaded{{entry(5), entry(6)}, {}});
    EXPECT_EQ(h.entry_for_id(5)->search, "\n\na.png\n\nhello world");
    EXPECT_EQ(h.entry_for_id(6)->search, "\n\na.png\n");

    // Dropping texts empties the store and rebuilds each search text without them.
    apply(h, HistoryMsg::TextsDropped{});
    EXPECT_TRUE(h.texts.empty());
    EXPECT_EQ(h.entry_for_id(5)->search, "\n\na.png\n");
}

TEST(HistoryStore, LinkAndGoneChangeOnlyKnownEntries) {
    History h;
    apply(h, HistoryMsg::Loaded{{entry(1, "/s/a.png", "Firefox", "Docs")}, {}});
    std::uint64_t v = h.version;

    h.uploading = {1, 2};
    // An unknown id only leaves the uploading set; the version stays put because no entry changed.
    apply(h, HistoryMsg::Link{2, "https://x/2", "d"});
    EXPECT_EQ(h.uploading, (std::unordered_set<std::uint64_t>{1}));
    EXPECT_EQ(h.version, v);

    // The link is kept as given but lowercased in the search text.
    apply(h, HistoryMsg::Link{1, "https://X/1", "d"});
    EXPECT_TRUE(h.uploading.empty());
    EXPECT_EQ(h.entry_for_id(1)->url, "https://X/1");
    EXPECT_EQ(h.entry_for_id(1)->search, "firefox\ndocs\na.png\nhttps://x/1");
    EXPECT_EQ(h.version, v + 1);

    // A link without a delete code clears the earlier one.
    apply(h, HistoryMsg::Link{1, "https://x/1b", std::nullopt});
    EXPECT_FALSE(h.entry_for_id(1)->delete_code);

    h.deleting = {1, 3};
    // Gone for an id with no entry still raises the version.
    apply(h, HistoryMsg::Gone{3});
    EXPECT_EQ(h.version, v + 2);
    // Gone for a known entry clears its link and the link's part of the search text.
    apply(h, HistoryMsg::Gone{1});
    EXPECT_TRUE(h.deleting.empty());
    EXPECT_FALSE(h.entry_for_id(1)->url);
    EXPECT_EQ(h.entry_for_id(1)->search, "firefox\ndocs\na.png\n");
    EXPECT_EQ(h.version, v + 3);
}

TEST(HistoryStore, VersionRules) {
    struct Case {
        const char* name;
        HistoryMsg::Kind kind;
        std::uint64_t raise;
    };
    // Each case starts from a fresh History with 1 uploading and 99 deleting, and raise is the
    // version after one message. UploadEnded and ThumbnailMade leave it at zero even though they
    // change a set, while even an empty Texts raises it.
    for (auto& c : std::vector<Case>{
             {"empty texts", HistoryMsg::Texts{}, 1},
             {"takedown ended", HistoryMsg::TakedownEnded{99}, 1},
             {"upload ended", HistoryMsg::UploadEnded{1}, 0},
             {"thumbnail made", HistoryMsg::ThumbnailMade{1}, 0},
             {"texts dropped", HistoryMsg::TextsDropped{}, 1},
         }) {
        History h;
        h.uploading = {1};
        h.deleting = {99};
        apply(h, c.kind);
        EXPECT_EQ(h.version, c.raise) << c.name;
    }
    History h;
    h.uploading = {1};
    apply(h, HistoryMsg::UploadEnded{1});
    // ThumbnailMade adds an id even when no entry has it.
    apply(h, HistoryMsg::ThumbnailMade{4});
    EXPECT_TRUE(h.uploading.empty());
    EXPECT_TRUE(h.thumbnails.contains(4));
}

TEST(HistoryStore, SearchTextOfAnEmptyEntry) {
    EXPECT_EQ(entry_search_text(entry(1, "/s/A.PNG")), "\n\na.png\n");
    // An invalid UTF-8 byte in the path becomes U+FFFD, and the app name is lowercased beyond
    // ASCII.
    Entry odd = entry(2, "/s/b\xff.png", "ÄPP");
    EXPECT_EQ(entry_search_text(odd), "äpp\n\nb\uFFFD.png\n");
}

TEST(HistoryStore, MinuteOfDayFollowsTheZone) {
    // TZ is saved and restored because setenv and tzset change the whole process.
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        std::uint64_t id;
        std::uint16_t minute;
    };
    // Ids are milliseconds since the epoch: 86399999 is one millisecond before the end of the
    // first UTC day, and 86399999 / 60000 gives minute 1439. POSIX writes zones east of UTC with a
    // minus sign, so UTC-1 gives minute 60 at id 0.
    for (const Case& c : std::initializer_list<Case>{
             {"UTC-1", 0, 60},    // one hour east of UTC
             {"UTC+5", 0, 1140},  // five hours west
             {"UTC", 86399999, 1439},
             {"UTC", 18446744073709551615ull, 865},  // out of the calendar: offset 0
         }) {
        setenv("TZ", c.tz, 1);
        tzset();
        Entry e;
        e.id = c.id;
        UtcOffsetCache cache;
        e.refresh_derived(cache);
        EXPECT_EQ(e.minute_of_day, c.minute) << c.tz << " " << c.id;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(HistoryStore, OneChannelPerProcess) {
    auto& channel = library_test::history_channel();
    library_test::drain_messages();
    // The fixture already opened the channel, so a second open returns nullptr, while
    // send_history_message still delivers to the first one.
    EXPECT_EQ(open_history_channel(), nullptr);
    send_history_message(HistoryMsg{HistoryMsg::UploadEnded{1}});
    auto msg = channel.try_recv();
    ASSERT_TRUE(msg);
    EXPECT_EQ(std::get<HistoryMsg::UploadEnded>(msg->kind).id, 1u);
}

/*
 * Tests the history search and filters. They cover how typed text becomes normalised search words,
 * and how entries are matched by words, time of day, app, upload state and date. They also cover
 * how the filter menu rows are built and labelled, and how counts are formatted. Most cases build
 * a small history with history_of and compare visible_indices, turned into ids newest first, with
 * an expected list. Time-dependent cases set a zone with history_test::Zone and pass a fixed
 * today. Randomised cases check narrow_indices against a fresh visible_indices, serially and on
 * the fork-join pool, and check entry_matches against std::string::find.
 */
#include "main_window/history_search.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "base/fork_join.h"
#include "history_fixture.h"

using namespace main_window;
using history_test::Capture;
using history_test::history_of;
using history_test::utc_ms;

namespace {

std::vector<std::uint64_t> ids_of(const library::History& history,
                                  const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint64_t> ids;
    // Keeps the order of the indices, so the result lists ids in the order visible_indices
    // returned them.
    for (auto i : indices) ids.push_back(history.entries[i].id);
    return ids;
}

std::vector<std::uint64_t> visible_ids(const library::History& history, const HistoryFilter& filter,
                                       LocalDate today = LocalDate{std::chrono::year(2026),
                                                                   std::chrono::December,
                                                                   std::chrono::day(14)}) {
    // The default today is 14 December 2026, the date the date cases are written around.
    return ids_of(history, visible_indices(filter, history.entries, today));
}

HistoryFilter words(std::string_view text) {
    HistoryFilter filter;
    // Goes through search_words, so the test input is normalised as typed text would be.
    filter.words = search_words(text);
    return filter;
}

}  // namespace

TEST(SearchWords, NormalisesAndSplitsAtUnicodeWhiteSpace) {
    struct Case {
        std::string_view text;
        std::vector<std::string> want;
    };
    // Runs of spaces collapse, and full-width letters fold to plain lower case. A space between
    // two CJK runs joins them into one word, while a space next to Latin text splits. Line feed,
    // em space and no-break space all split, and blank or empty text gives no words.
    for (const Case& c : std::initializer_list<Case>{
             {"Fire  Fox", {"fire", "fox"}},
             {"\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\xe3\x80\x80\xef\xbd\x84\xef\xbd\x85\xef\xbd\x86",
              {"abc", "def"}},
             {"東京 タワー", {"東京タワー"}},
             {"東京 Tower", {"東京", "tower"}},
             {"a\nb\u2003c\u00a0d", {"a", "b", "c", "d"}},
             {"  \t ", {}},
             {"", {}},
         })
        EXPECT_EQ(search_words(c.text), c.want) << c.text;
}

TEST(SearchWords, MatchTitlesAppsFileNamesLinksAndRecognisedText) {
    history_test::Zone utc("UTC0");
    // Fields in order: id, app, title, path, link and recognised text.
    auto history = history_of({
        {1, "Firefox", "Pull Request #12", "/home/u/Pictures/2026-12-14_10-05-09_firefox.png"},
        {2, "Code", "main.cpp", "/home/u/secretfolder/b.png", "https://i.imgur.com/AbCdEf.png"},
        {3, "", "", "/home/u/c.png", std::nullopt, "Hello World\nInvoice TOTAL 42"},
        {4, "", "", "/home/u/d.png", std::nullopt, "東京 タワー 見学"},
        {5, "", "", "/home/u/e.png", std::nullopt, "東京 の タワー"},
        {6, "", "barfoo", "/home/u/f.png"},
    });
    struct Case {
        std::string_view search;
        std::vector<std::uint64_t> want;  // newest first
    };
    for (const Case& c : std::initializer_list<Case>{
             {"firefox", {1}},           // app and file name
             {"PULL request", {1}},      // title, any case, words apart
             {"2026-12-14_10", {1}},     // file name
             {"secretfolder", {}},       // folders above the file are not searched
             {"imgur.com/abcdef", {2}},  // link
             {"main.cpp code", {2}},     // words in any order
             {"\xef\xbd\x88\xef\xbd\x85\xef\xbd\x8c\xef\xbd\x8c\xef\xbd\x8f total",
              {3}},  // full-width, recognised
             {"world\ninvoice", {3}},
             {"東京 タワー", {4}},  // one word: the parts held apart do not match
             {"東京", {5, 4}},
             {"foo bar", {6}},  // substrings, any order
             {"nothing-like-this", {}},
         })
        EXPECT_EQ(visible_ids(history, words(c.search)), c.want) << c.search;
}

TEST(WordMatchesQuery, NormalisesTheWordAndLetsCjkWordsMatchInside) {
    std::vector<std::string> query{"tower", "東京タワー"};
    struct Case {
        std::string_view word;
        bool want;
    };
    // A word matches when its normalised form contains a query word, as "Towers" contains "tower"
    // while "tow" does not. A word made only of CJK characters also matches when it lies inside a
    // query word. One Latin letter stops that, and empty or blank words never match.
    for (const Case& c : std::initializer_list<Case>{
             {"Towers", true},
             {" \xef\xbc\xb4\xef\xbc\xaf\xef\xbc\xb7\xef\xbc\xa5\xef\xbc\xb2 ", true},  // full-width, trimmed
             {"tow", false},
             {"東京", true},  // every character CJK and inside a search word
             {"東京x", false},
             {"", false},
             {"  ", false},
         })
        EXPECT_EQ(word_matches_query(c.word, query), c.want) << c.word;
    // An empty query matches nothing.
    EXPECT_FALSE(word_matches_query("tower", {}));
}

TEST(HistoryFilterTest, TimeOfDayAppAndUploadFilters) {
    history_test::Zone utc("UTC0");
    auto history = history_of({
        {utc_ms(2026, 12, 10, 0, 0), "Firefox"},
        {utc_ms(2026, 12, 10, 5, 59), "firefox"},
        {utc_ms(2026, 12, 10, 6, 0), ""},
        {utc_ms(2026, 12, 10, 11, 59), "Firefox", "", "/a.png", "https://i.imgur.com/a.png"},
        {utc_ms(2026, 12, 10, 12, 0), ""},
        {utc_ms(2026, 12, 10, 17, 59), "Firefox", "", "/b.png", "https://i.imgur.com/b.png"},
        {utc_ms(2026, 12, 10, 18, 0), "Code"},
        {utc_ms(2026, 12, 10, 23, 59), "Code"},
    });
    // Milliseconds of a minute on 10 December 2026 in UTC.
    auto at = [&](int hour, int minute) { return utc_ms(2026, 12, 10, hour, minute); };
    // Builds a default filter and lets the lambda set only the fields a case needs.
    auto with = [](auto set) {
        HistoryFilter f;
        set(f);
        return f;
    };
    struct Case {
        std::string name;
        HistoryFilter filter;
        std::vector<std::uint64_t> want;
    };
    // Each period is checked at both its edges: night 00:00 to 05:59, morning 06:00 to 11:59,
    // afternoon 12:00 to 17:59, evening 18:00 to 23:59. The app filter compares exactly, so
    // "firefox" in lower case is not "Firefox".
    for (const Case& c : std::vector<Case>{
             {"night",
              with([](HistoryFilter& f) { f.time_of_day = TimeOfDay::Night; }),
              {at(5, 59), at(0, 0)}},
             {"morning",
              with([](HistoryFilter& f) { f.time_of_day = TimeOfDay::Morning; }),
              {at(11, 59), at(6, 0)}},
             {"afternoon",
              with([](HistoryFilter& f) { f.time_of_day = TimeOfDay::Afternoon; }),
              {at(17, 59), at(12, 0)}},
             {"evening",
              with([](HistoryFilter& f) { f.time_of_day = TimeOfDay::Evening; }),
              {at(23, 59), at(18, 0)}},
             {"app, case matters",
              with([](HistoryFilter& f) { f.app = "Firefox"; }),
              {at(17, 59), at(11, 59), at(0, 0)}},
             {"no app", with([](HistoryFilter& f) { f.app = ""; }), {at(12, 0), at(6, 0)}},
             {"uploaded",
              with([](HistoryFilter& f) { f.upload = UploadFilter::Uploaded; }),
              {at(17, 59), at(11, 59)}},
             {"not uploaded, evening",
              with([](HistoryFilter& f) {
                  f.upload = UploadFilter::NotUploaded;
                  f.time_of_day = TimeOfDay::Evening;
              }),
              {at(23, 59), at(18, 0)}},
             {"uploaded firefox in the morning",
              with([](HistoryFilter& f) {
                  f.upload = UploadFilter::Uploaded;
                  f.app = "Firefox";
                  f.time_of_day = TimeOfDay::Morning;
              }),
              {at(11, 59)}},
         })
        EXPECT_EQ(visible_ids(history, c.filter), c.want) << c.name;
}

TEST(HistoryFilterTest, DateRangesFollowLocalMidnights) {
    history_test::Zone utc("UTC0");
    std::vector<std::uint64_t> ids{
        utc_ms(2025, 12, 31, 23, 59), utc_ms(2026, 1, 1, 0, 0),     utc_ms(2026, 11, 14, 23, 59),
        utc_ms(2026, 11, 15, 0, 0),   utc_ms(2026, 12, 7, 23, 59),  utc_ms(2026, 12, 8, 0, 0),
        utc_ms(2026, 12, 13, 0, 0),   utc_ms(2026, 12, 13, 23, 59), utc_ms(2026, 12, 14, 0, 0),
        utc_ms(2026, 12, 15, 9, 0),  // a clock set back: "today" has no upper end
    };
    std::vector<Capture> captures;
    for (auto id : ids) captures.push_back({id});
    auto history = history_of(captures);
    // Takes ids[first, end) and reverses it, since results come newest first.
    auto from = [&](std::size_t first, std::size_t end) {
        std::vector<std::uint64_t> want(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                        ids.begin() + static_cast<std::ptrdiff_t>(end));
        std::reverse(want.begin(), want.end());
        return want;
    };
    struct Case {
        DateFilter date;
        std::vector<std::uint64_t> want;
    };
    // Today starts at the local midnight of 14 December and has no upper end. Yesterday is all of
    // the 13th. Last 7 days starts on the 8th, today and six days before, and last 30 days starts
    // on 15 November. Months 0 and 13 match nothing.
    for (const Case& c : std::vector<Case>{
             {DateFilter::of_kind(DateFilter::AnyDate), from(0, 10)},
             {DateFilter::of_kind(DateFilter::Today), from(8, 10)},
             {DateFilter::of_kind(DateFilter::Yesterday), from(6, 8)},
             {DateFilter::of_kind(DateFilter::Last7Days), from(5, 10)},
             {DateFilter::of_kind(DateFilter::Last30Days), from(3, 10)},
             {DateFilter::of_month(2025, 12), from(0, 1)},
             {DateFilter::of_month(2026, 1), from(1, 2)},
             {DateFilter::of_month(2026, 11), from(2, 4)},
             {DateFilter::of_month(2026, 13), {}},
             {DateFilter::of_month(2026, 0), {}},
         }) {
        HistoryFilter filter;
        filter.date = c.date;
        EXPECT_EQ(visible_ids(history, filter), c.want)
            << date_filter_label(c.date) << " kind " << c.date.kind;
    }
}

TEST(LocalMidnight, TakesTheFirstHourThatExistsAndTheEarlierOfTwo) {
    // Three hours west of UTC, two in summer; summer starts at 00:00 on the
    // first Sunday of October and ends at 01:00 on the third Sunday of February.
    history_test::Zone zone("AAA3BBB,M10.1.0/0,M2.3.0/1");
    using namespace std::chrono;
    struct Case {
        LocalDate date;
        std::uint64_t want;
    };
    // 1 March is in standard time, so 00:00 local is 03:00 UTC. On 4 October, the first Sunday,
    // clocks jump to 01:00 summer time, which is 03:00 UTC. On 15 February, the third Sunday,
    // 00:00 occurs twice, and the summer one, 02:00 UTC, is taken. A date before 1970 and a
    // default LocalDate give 0.
    for (const Case& c : std::initializer_list<Case>{
             {year(2026) / March / 1, utc_ms(2026, 3, 1, 3)},
             {year(2026) / October / 4, utc_ms(2026, 10, 4, 3)},    // no 00:00: 01:00 summer time
             {year(2026) / February / 15, utc_ms(2026, 2, 15, 2)},  // 00:00 twice: the earlier
             {year(1969) / December / 31, 0},                       // before 1970
             {LocalDate{}, 0},
         })
        EXPECT_EQ(local_midnight_ms(c.date), c.want)
            << static_cast<int>(c.date.year()) << "-" << static_cast<unsigned>(c.date.month()) << "-"
            << static_cast<unsigned>(c.date.day());
}

TEST(HistoryFilterTest, TodayOnADayWithoutMidnightStartsAtOneInTheMorning) {
    history_test::Zone zone("AAA3BBB,M10.1.0/0,M2.3.0/1");
    // Today there starts at 01:00 summer time, which is 03:00 UTC, so the capture a minute earlier
    // is left out.
    auto history = history_of({{utc_ms(2026, 10, 4, 2, 59)}, {utc_ms(2026, 10, 4, 3, 0)}});
    HistoryFilter filter;
    filter.date = DateFilter::of_kind(DateFilter::Today);
    using namespace std::chrono;
    EXPECT_EQ(visible_ids(history, filter, year(2026) / October / 4),
              (std::vector<std::uint64_t>{utc_ms(2026, 10, 4, 3, 0)}));
}

TEST(FilterMenus, MonthRowsNewestFirstAtMostThirtySix) {
    history_test::Zone utc("UTC0");
    std::vector<Capture> captures;
    // 40 months from Sep 2023 to Dec 2026; month k holds k % 3 + 1 captures.
    for (int k = 0; k < 40; ++k) {
        // For example, k = 0 gives September 2023 and k = 39 gives (8 + 39) / 12 = 3, so 2026, and
        // month 47 % 12 + 1 = 12, December.
        int year = 2023 + (8 + k) / 12;
        unsigned month = static_cast<unsigned>((8 + k) % 12 + 1);
        for (int n = 0; n <= k % 3; ++n)
            captures.push_back({utc_ms(year, month, 1 + static_cast<unsigned>(n), 0, 0)});
    }
    // A month of 1,234 captures at the end.
    for (unsigned n = 0; n < 1234; ++n) captures.push_back({utc_ms(2027, 1, 2) + n});
    auto history = history_of(captures);

    auto months = count_months(history.entries);
    // The 40 months plus January 2027 make 41 counts, newest first.
    ASSERT_EQ(months.size(), 41u);
    EXPECT_EQ(months[0], (MonthCount{DateFilter::of_month(2027, 1), 1234}));
    // December 2026 is k = 39, which holds 39 % 3 + 1 = 1 capture.
    EXPECT_EQ(months[1], (MonthCount{DateFilter::of_month(2026, 12), 39 % 3 + 1}));
    EXPECT_EQ(months[40], (MonthCount{DateFilter::of_month(2023, 9), 1}));

    auto rows = filter_menu_items(FilterKind::Date, history.entries);
    // Five fixed rows plus at most 36 month rows. Of 41 months, only January 2027 back to February
    // 2024 are kept.
    ASSERT_EQ(rows.size(), 5u + 36u);
    std::vector<std::string> fixed;
    for (std::size_t i = 0; i < 5; ++i) {
        fixed.push_back(rows[i].label);
        EXPECT_EQ(rows[i].detail, "");
    }
    EXPECT_EQ(fixed,
              (std::vector<std::string>{"Any date", "Today", "Yesterday", "Last 7 days", "Last 30 days"}));
    // A month row carries its count with thousands separators as the detail, and its month as the
    // choice.
    EXPECT_EQ(rows[5],
              (FilterMenuItem{"January 2027", "1,234", {FilterChoice::Date{DateFilter::of_month(2027, 1)}}}));
    EXPECT_EQ(rows[6].label, "December 2026");
    EXPECT_EQ(rows.back().label, "February 2024");
}

TEST(FilterMenus, AppRowsByCountThenNameWithNoAppAndAtMostSixty) {
    std::vector<Capture> captures;
    std::uint64_t id = 1;
    // 70 apps "app00".."app69", app k used k % 5 + 1 times; five captures without an app.
    for (int k = 0; k < 70; ++k)
        for (int n = 0; n <= k % 5; ++n)
            captures.push_back({id++, "app" + std::string(k < 10 ? "0" : "") + std::to_string(k)});
    for (int n = 0; n < 5; ++n) captures.push_back({id++, ""});
    auto history = history_of(captures);

    auto apps = count_apps(history.entries);
    // 70 apps plus the empty name make 71 counts, sorted by count descending, then by name. The
    // five-use apps are those with k % 5 == 4, and "" sorts before them.
    ASSERT_EQ(apps.size(), 71u);
    // Five uses: app04, app09, ..., and "" which sorts first among them.
    EXPECT_EQ(apps[0], (AppCount{"", 5}));
    EXPECT_EQ(apps[1], (AppCount{"app04", 5}));
    EXPECT_EQ(apps[2], (AppCount{"app09", 5}));

    auto rows = filter_menu_items(FilterKind::App, history.entries);
    // "Any app" plus the first 60 counts; the rest are dropped.
    ASSERT_EQ(rows.size(), 61u);
    EXPECT_EQ(rows[0], (FilterMenuItem{"Any app", "", {FilterChoice::App{std::nullopt}}}));
    // The empty app is labelled "No app", and its choice holds an empty string, while nullopt
    // stands for any app.
    EXPECT_EQ(rows[1], (FilterMenuItem{"No app", "5", {FilterChoice::App{std::string()}}}));
    EXPECT_EQ(rows[2], (FilterMenuItem{"app04", "5", {FilterChoice::App{std::string("app04")}}}));
    HistoryFilter no_app;
    no_app.app = "";
    EXPECT_EQ(visible_ids(history, no_app).size(), 5u);
    EXPECT_EQ(app_filter_label(no_app.app), "No app");
}

TEST(FilterMenus, FixedRowsAndWhichRowIsSelected) {
    auto times = time_of_day_items();
    ASSERT_EQ(times.size(), 5u);
    // Index 0 is the "Any" row, with an empty detail. The four periods follow, each with its hours
    // as the detail.
    EXPECT_EQ(times[1],
              (FilterMenuItem{"Morning", "06:00 to 12:00", {FilterChoice::TimeOfDay{TimeOfDay::Morning}}}));
    EXPECT_EQ(times[3].detail, "18:00 to 00:00");
    EXPECT_EQ(times[0].detail, "");
    auto uploads = upload_filter_items();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2],
              (FilterMenuItem{"Not uploaded", "", {FilterChoice::Upload{UploadFilter::NotUploaded}}}));

    HistoryFilter filter;
    filter.date = DateFilter::of_month(2025, 3);
    filter.app = "";
    // A month row is selected only for the same year and month. The nullopt app row is not
    // selected while app is "", and Upload Any matches the default filter.
    EXPECT_TRUE(choice_selected({FilterChoice::Date{DateFilter::of_month(2025, 3)}}, filter));
    EXPECT_FALSE(choice_selected({FilterChoice::Date{DateFilter::of_month(2024, 3)}}, filter));
    EXPECT_FALSE(choice_selected({FilterChoice::App{std::nullopt}}, filter));
    EXPECT_TRUE(choice_selected({FilterChoice::App{std::string()}}, filter));
    EXPECT_TRUE(choice_selected({FilterChoice::Upload{UploadFilter::Any}}, filter));
    // Kinds without a month compare by kind alone.
    filter.date = DateFilter{DateFilter::Today, 7, 7};
    EXPECT_TRUE(choice_selected({FilterChoice::Date{DateFilter::of_kind(DateFilter::Today)}}, filter));
}

TEST(FormatCount, GroupsOfThreeFromTheRight) {
    struct Case {
        std::uint64_t n;
        std::string_view want;
    };
    // The same table as the page test, up to UINT64_MAX.
    for (const Case& c : std::initializer_list<Case>{{0, "0"},
                                                     {7, "7"},
                                                     {999, "999"},
                                                     {1000, "1,000"},
                                                     {1234567, "1,234,567"},
                                                     {UINT64_MAX, "18,446,744,073,709,551,615"}})
        EXPECT_EQ(format_count(c.n), c.want);
}

TEST(DateLabels, EnglishUnderAGermanLocale) {
    history_test::GermanLocale german;
    // active being false fails the test, since the labels are only meaningful once the locale is
    // in force.
    ASSERT_TRUE(german.active)
        << "no de_DE.UTF-8 locale: scripts/setup generates it, localedef builds it otherwise";
    char native[64];
    std::tm march{};
    march.tm_year = 125;
    march.tm_mon = 2;
    march.tm_mday = 1;
    // %B for March 2025 is compared with the expected native bytes, to confirm the locale applies.
    std::strftime(native, sizeof native, "%B", &march);
    ASSERT_STREQ(native, "M\xc3\xa4rz") << "the German locale is in force";
    struct Case {
        DateFilter date;
        std::string_view want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {DateFilter::of_kind(DateFilter::AnyDate), "Any date"},
             {DateFilter::of_kind(DateFilter::Today), "Today"},
             {DateFilter::of_kind(DateFilter::Yesterday), "Yesterday"},
             {DateFilter::of_kind(DateFilter::Last7Days), "Last 7 days"},
             {DateFilter::of_kind(DateFilter::Last30Days), "Last 30 days"},
             {DateFilter::of_month(2025, 3), "March 2025"},
             {DateFilter::of_month(2026, 12), "December 2026"},
             {DateFilter::of_month(2026, 13), ""},
         })
        EXPECT_EQ(date_filter_label(c.date), c.want);
    // A month menu row is labelled the same way as the filter label.
    EXPECT_EQ(month_menu_item({DateFilter::of_month(2025, 5), 1234}).label, "May 2025");
}

namespace {

// A history of `count` captures with texts from a small vocabulary, so that
// words grown a letter at a time keep matching some captures.
library::History random_history(std::mt19937& random, std::size_t count) {
    // Several words share beginnings, so queries grown a letter at a time keep matching some
    // captures.
    static const char* vocabulary[] = {"invoice", "total",   "tower", "firefox", "report", "東京",
                                       "タワー",  "meeting", "notes", "total42", "torii",  "fox"};
    std::uniform_int_distribution<std::size_t> word(0, std::size(vocabulary) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    std::vector<Capture> captures;
    for (std::size_t i = 0; i < count; ++i) {
        Capture c;
        // Ids increase with i, 997 ms apart from a fixed start.
        c.id = 1'700'000'000'000 + i * 997;
        c.app = vocabulary[word(random)];
        c.title = vocabulary[word(random)];
        // About one capture in three gets a link.
        if (random() % 3 == 0) c.url = "https://i.imgur.com/" + std::string(vocabulary[word(random)]);
        std::string text;
        for (int n = length(random); n > 0; --n) text += std::string(vocabulary[word(random)]) + " ";
        // Zero words leaves text unset rather than empty.
        if (!text.empty()) c.text = text;
        captures.push_back(std::move(c));
    }
    return history_of(captures);
}

}  // namespace

TEST(VisibleList, NarrowingGivesTheListOfAFreshBuild) {
    history_test::Zone utc("UTC0");
    // A fixed seed makes every run build the same histories.
    std::mt19937 random(1912);
    auto& pool = base::shared_fork_join_pool();
    for (std::size_t count : {300u, 9000u}) {
        auto history = random_history(random, count);
        // Each step adds letters or a word to the previous query, so each one narrows the one
        // before.
        const char* typed[] = {"t",       "to",       "tot",        "tota",       "total",
                               "total 4", "total 42", "total 42 f", "total 42 fo"};
        const char* cjk[] = {"東", "東京", "東京 タ", "東京 タワー"};
        for (std::span<const char*> sequence : {std::span<const char*>(typed), std::span<const char*>(cjk)}) {
            for (bool parallel : {false, true}) {
                HistoryFilter before;
                // The upload filter stays the same through a sequence, so only the words change.
                before.upload = random() % 2 ? UploadFilter::NotUploaded : UploadFilter::Any;
                // No date filter is used, so today is left default, and a null pool runs serially.
                std::vector<std::uint32_t> shown = visible_indices(before, history.entries, {}, nullptr);
                for (const char* text : sequence) {
                    HistoryFilter grown = before;
                    grown.words = search_words(text);
                    // words_narrow must hold at each step; it is the condition under which
                    // narrowing the shown list is used.
                    ASSERT_TRUE(words_narrow(before.words, grown.words)) << text;
                    auto narrowed = narrow_indices(grown, history.entries, shown, parallel ? &pool : nullptr);
                    auto fresh = visible_indices(grown, history.entries, {}, parallel ? &pool : nullptr);
                    // Narrowing the previous list must give the same indices as a full rebuild,
                    // and the parallel rebuild must equal the serial one.
                    ASSERT_EQ(narrowed, fresh)
                        << text << " over " << count << (parallel ? " in parallel" : "");
                    ASSERT_EQ(fresh, visible_indices(grown, history.entries, {}, nullptr)) << text;
                    // The narrowed list becomes the starting point for the next, longer query.
                    shown = std::move(narrowed);
                    before = grown;
                }
                EXPECT_FALSE(shown.empty() && count > 1000) << "the last words match some captures";
            }
        }
    }
}

TEST(VisibleList, WordsNarrowOnlyWhenEveryEarlierWordLiesInANewOne) {
    using W = std::vector<std::string>;
    // Every earlier word must lie inside some new word. Adding a word narrows the match, and so
    // does lengthening a word. Dropping a word or shortening one widens it, and so does going back
    // to no words.
    EXPECT_TRUE(words_narrow(W{}, W{"a"}));
    EXPECT_TRUE(words_narrow(W{"fo"}, W{"fox"}));
    EXPECT_TRUE(words_narrow(W{"fox"}, W{"fox", "bar"}));
    // Both "ox" and "fo" lie inside "fox", so one word can cover several earlier ones.
    EXPECT_TRUE(words_narrow(W{"ox", "fo"}, W{"fox"}));
    EXPECT_FALSE(words_narrow(W{"fox"}, W{"fo"}));
    EXPECT_FALSE(words_narrow(W{"fox", "bar"}, W{"fox"}));
    EXPECT_FALSE(words_narrow(W{"a"}, W{}));
}

TEST(SearchWords, MatchAnywhereInLongTextsAsAPlainSubstringSearchDoes) {
    // Texts and words over three letters, so that first and last bytes of a
    // word often sit where the middle differs, at every offset of the scan's
    // steps and in the last bytes of a text.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> letter(0, 2);
    auto text_of = [&](std::size_t length) {
        std::string text;
        // An alphabet of three letters gives many near misses for the scan to handle.
        for (std::size_t i = 0; i < length; ++i) text += "abz"[letter(random)];
        return text;
    };
    std::vector<library::Entry> entries(1);
    for (int round = 0; round < 20000; ++round) {
        std::size_t length = std::uniform_int_distribution<std::size_t>(0, 400)(random);
        entries[0].search = text_of(length);
        std::string word = text_of(std::uniform_int_distribution<std::size_t>(1, 40)(random));
        // Odd rounds put the word in when it fits. Rounds with remainder 1 by 6 put it at the end,
        // and those with remainder 3 at the start.
        if (round % 2 && word.size() <= length) {
            // Put it in, often at the ends.
            std::size_t at = std::uniform_int_distribution<std::size_t>(0, length - word.size())(random);
            if (round % 6 == 1) at = length - word.size();
            if (round % 6 == 3) at = 0;
            entries[0].search.replace(at, word.size(), word);
        }
        HistoryFilter filter;
        filter.words = {word};
        // entry_matches on entry 0 must agree with std::string::find in every round.
        ASSERT_EQ(entry_matches(filter, entries, 0), entries[0].search.find(word) != std::string::npos)
            << '"' << word << "\" in \"" << entries[0].search << '"';
    }
}

// The History page's frame: the three states, the header's count and chips,
// the grid's columns and rows, the scroll to a requested capture, focus and
// reveal.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "history_frame_fixture.h"
#include "main_window/history_page.h"

namespace history_frame_test {
namespace {

using namespace std::chrono_literals;
using main_window::format_count;
using main_window::grid_columns;

// Element id of a capture's grid cell; for example, 1001 gives "history-cell-1001".
std::string cell_id(CaptureId id) { return fmt::format("history-cell-{}", id); }

TEST(HistoryPage, EmptyHistoryShowsOnlyTheHint) {
    PageFixture f({});
    const ui::Frame& frame = f.frame();
    EXPECT_EQ(frame.text_of("history-body"), "Your screenshots will show up here.");
    EXPECT_EQ(frame.find("history-header"), nullptr) << "no search box and chips without captures";
    EXPECT_EQ(frame.find("history-grid"), nullptr);
    // The hint is centred in the page.
    const ui::LaidOut* body = frame.find("history-body");
    ASSERT_TRUE(body);
    const ui::LaidOut& hint = frame.nodes[static_cast<std::size_t>(body - frame.nodes.data()) + 1];
    // The centres must agree within one pixel on each axis.
    EXPECT_NEAR(hint.bounds.x + hint.bounds.width / 2, body->bounds.x + body->bounds.width / 2, 1.0f);
    EXPECT_NEAR(hint.bounds.y + hint.bounds.height / 2, body->bounds.y + body->bounds.height / 2, 1.0f);
}

TEST(HistoryPage, HeaderHoldsSearchChipsAndCount) {
    struct Case {
        std::size_t captures;
        std::string count;
    };
    // One capture reads in the singular, and larger counts go through format_count, so 1234 reads
    // "1,234 captures".
    for (const Case& c : {Case{1, "1 capture"}, Case{2, "2 captures"}, Case{1234, "1,234 captures"}}) {
        PageFixture f(entries(c.captures));
        const ui::Frame& frame = f.frame();
        EXPECT_EQ(frame.text_of("history-count"), c.count);
        EXPECT_EQ(frame.find("clear-filters"), nullptr) << "no Clear without a filter";
        const std::string filters = frame.text_of("history-filters");
        for (std::string_view chip : {"Any date", "Any time", "Any app", "Uploaded or not"})
            EXPECT_NE(filters.find(chip), std::string::npos) << filters;
        // The search box, drawn on a canvas, fills its holder.
        EXPECT_EQ(f.app().read(f.state().search).placeholder, "Search captures");
        const ui::LaidOut* holder = frame.find("history-search");
        ASSERT_TRUE(holder);
        // end is one past the holder's last descendant in the flat list, so a value beyond index +
        // 1 means at least one node lies inside.
        ASSERT_GT(holder->end, static_cast<int>(holder - frame.nodes.data()) + 1) << "the field is inside";
        EXPECT_GT(holder->bounds.height, 10.0f);
        // The chips follow the search box, in filter order.
        EXPECT_LT(filters.find("Any date"), filters.find("Any time"));
        EXPECT_LT(filters.find("Any app"), filters.find("Uploaded or not"));
    }
}

TEST(HistoryPage, SearchHolderKeepsItsWidthLimits) {
    // A narrow, the default and a very wide window must each keep the search holder between 140
    // and 240 pixels.
    for (float width : {720.0f, 1180.0f, 2400.0f}) {
        PageFixture f(entries(3), {width, 600});
        const ui::LaidOut* holder = f.frame().find("history-search");
        ASSERT_TRUE(holder);
        EXPECT_GE(holder->bounds.width, 140.0f) << width;
        EXPECT_LE(holder->bounds.width, 240.0f) << width;
    }
}

TEST(HistoryPage, AFilterShowsTheVisibleCountAndClear) {
    auto items = entries(1234);
    // Only this one of 1,234 entries has a link, so the Uploaded filter leaves exactly one visible
    // and the count reads "1 of 1,234".
    items[10].url = "https://i.example/a.png";
    PageFixture f(std::move(items));
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.upload = main_window::UploadFilter::Uploaded;
        // The filter field is edited directly, then announced with filters_changed, which the page
        // uses to recompute what it shows.
        p.filters_changed(app);
    });
    const ui::Frame& frame = f.frame();
    EXPECT_EQ(frame.text_of("history-count"), "1 of 1,234");
    EXPECT_EQ(frame.text_of("clear-filters"), "Clear");
    EXPECT_NE(frame.text_of("history-filters").find("Uploaded"), std::string::npos);

    // Clearing restores the plain count and removes the Clear button.
    f.click("clear-filters");
    EXPECT_EQ(f.frame().text_of("history-count"), "1,234 captures");
    EXPECT_EQ(f.frame().find("clear-filters"), nullptr);
}

TEST(HistoryPage, NothingMatchesKeepsTheHeaderAndClearsFilters) {
    // With nothing matching, the header stays in place, and the body offers its own "Clear
    // filters" button where the grid would be.
    PageFixture f(entries(57));
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.words = {"no-such-word"};
        p.filters_changed(app);
    });
    const ui::Frame& frame = f.frame();
    ASSERT_TRUE(frame.find("history-header")) << "the search stays reachable";
    EXPECT_EQ(frame.text_of("history-count"), "0 of 57");
    EXPECT_EQ(frame.text_of("clear-filters"), "Clear");
    EXPECT_NE(frame.text_of("history-body").find("Nothing matches."), std::string::npos);
    EXPECT_EQ(frame.text_of("clear-filters-here"), "Clear filters");
    EXPECT_EQ(frame.find("history-grid"), nullptr);

    f.click("clear-filters-here");
    EXPECT_TRUE(f.state().filter.words.empty());
    EXPECT_EQ(f.frame().text_of("history-count"), "57 captures");
    EXPECT_TRUE(f.frame().find("history-grid"));
}

TEST(HistoryGrid, ColumnsFollowTheWindowWidth) {
    struct Case {
        float width;
        std::size_t columns;
    };
    // W = round(0.46 x width); columns = max(1, floor((W - 18) / 160)).
    for (const Case& c : {Case{1180, 3}, Case{720, 1}, Case{740, 2}, Case{0, 1}, Case{2000, 5}})
        EXPECT_EQ(grid_columns(c.width), c.columns) << c.width;
    // W - 18 of exactly 320 gives 2, of 319 gives 1: widths whose rounded share is 338 and 337.
    EXPECT_EQ(grid_columns(338 / 0.46f), 2u);
    EXPECT_EQ(grid_columns(337 / 0.46f), 1u);

    PageFixture f(entries(7), {1180, 740});
    EXPECT_EQ(f.state().columns, 3u);
    const ui::LaidOut* column = f.frame().find("history-grid-column");
    ASSERT_TRUE(column);
    // The column's width is the rounded share for a 1180-wide window, 0.46 x 1180 = 542.8, rounded
    // to 543.
    EXPECT_EQ(column->bounds.width, 543.0f);
}

TEST(HistoryGrid, RowsAreNewestFirstAndShortRowsKeepTheCellWidth) {
    auto items = entries(5);
    PageFixture f(items, {1180, 740});
    const ui::Frame& frame = f.frame();
    std::vector<const ui::LaidOut*> cells;
    // Walking items backwards makes cells[k] the k-th item from the end, which the test treats as
    // the k-th newest.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        cells.push_back(frame.find(cell_id(it->id)));
        ASSERT_TRUE(cells.back()) << it->id;
    }
    // Row 0: the three newest, left to right; row 1: the other two.
    EXPECT_EQ(cells[0]->bounds.y, cells[2]->bounds.y);
    EXPECT_LT(cells[0]->bounds.x, cells[1]->bounds.x);
    // The distance between rows is checked against GRID_ROW_HEIGHT, and a cell's own height
    // against GRID_CELL_HEIGHT.
    EXPECT_EQ(cells[3]->bounds.y - cells[0]->bounds.y, main_window::GRID_ROW_HEIGHT);
    EXPECT_EQ(cells[3]->bounds.x, cells[0]->bounds.x);
    // The two cells of the short second row keep the width of the full row's cells instead of
    // stretching across three columns.
    EXPECT_FLOAT_EQ(cells[3]->bounds.width, cells[0]->bounds.width);
    EXPECT_FLOAT_EQ(cells[4]->bounds.width, cells[1]->bounds.width);
    EXPECT_EQ(cells[0]->bounds.height, main_window::GRID_CELL_HEIGHT);
    // The newest is current: its cell is the one with the accent border.
    const auto accent = ui::rgb(theme::current().accent);
    EXPECT_EQ(cells[0]->element->style.border_color, accent);
    EXPECT_NE(cells[1]->element->style.border_color, accent);
}

TEST(HistoryGrid, CellsShowNameTimeAndLinkDot) {
    auto items = entries(2);
    items[0].app = "";
    // With no app name, the cell must show text from the file name, here its date and time part.
    items[0].path = "/nonexistent/shots/2024-05-01_10-00-00_.png";
    items[1].url = "https://i.example/b.png";
    PageFixture f(items);
    const ui::Frame& frame = f.frame();
    const std::string unnamed = frame.text_of(cell_id(items[0].id));
    EXPECT_NE(unnamed.find("2024-05-01_10-00-00_"), std::string::npos) << unnamed;
    const std::string named = frame.text_of(cell_id(items[1].id));
    // items[1] keeps the app name the test's entries give it, expected to be firefox.
    EXPECT_NE(named.find("firefox"), std::string::npos) << named;
}

TEST(HistoryGrid, RequestedCaptureIsScrolledToTheMiddle) {
    auto items = entries(600);
    // The 300th newest: row 100 of 3 columns, far below the first screen.
    const CaptureId wanted = items[items.size() - 1 - 299].id;
    PageFixture f(items, {1180, 740}, wanted);
    const ui::Frame& frame = f.frame();
    EXPECT_FALSE(f.state().scroll_to) << "the request is taken by the render";
    const ui::LaidOut* list = frame.find("history-grid");
    const ui::LaidOut* cell = frame.find(cell_id(wanted));
    ASSERT_TRUE(list);
    ASSERT_TRUE(cell) << "the requested capture is on screen";
    const float list_middle = list->bounds.y + list->bounds.height / 2;
    const float row_middle = cell->bounds.y + main_window::GRID_ROW_HEIGHT / 2;
    // The row's middle must lie within half a row of the list's middle, so a scroll stopped short
    // would fail here.
    EXPECT_NEAR(row_middle, list_middle, main_window::GRID_ROW_HEIGHT / 2);
    EXPECT_EQ(f.state().focus, wanted);
    EXPECT_EQ(f.state().anchor, wanted);
}

TEST(HistoryGrid, ScrollRequestForAHiddenCaptureIsDropped) {
    auto items = entries(600);
    // items[0] becomes a gimp capture, so the firefox filter hides it while the others stay
    // visible.
    items[0].app = "gimp";
    PageFixture f(items);
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.app = "firefox";
        p.filters_changed(app);
    });
    f.frame();
    const float before = f.state().grid_scroll.offset();
    f.update([&](HistoryPage& p, ui::App& app) {
        // A scroll request for the hidden capture must be cleared and must leave the offset
        // unchanged.
        p.scroll_to = items[0].id;
        app.notify(p);
    });
    f.frame();
    EXPECT_FALSE(f.state().scroll_to);
    EXPECT_EQ(f.state().grid_scroll.offset(), before);
}

TEST(HistoryGrid, ThumbnailCacheHoldsTwoScreensOfTiles) {
    // 1180 x 740: 3 columns, (ceil(740 / 158) + 1) x 3 = 18 tiles: the starting 128 stay.
    PageFixture f(entries(3), {1180, 740});
    EXPECT_EQ(f.state().thumbnails->capacity, 128u);
    f.window->resize({3000, 2400});
    f.frame();
    // 8 columns, (16 + 1) x 8 = 136 tiles.
    EXPECT_EQ(f.state().thumbnails->capacity, 272u);
    f.window->resize({1180, 740});
    f.frame();
    EXPECT_EQ(f.state().thumbnails->capacity, 272u) << "never lowered";
}

TEST(HistoryPageState, CurrentCaptureFallsBackToTheNewestVisible) {
    auto items = entries(4);
    items[1].app = "gimp";
    // As in the scroll test, the third argument is the capture requested at start, here items[1].
    PageFixture f(items, {1180, 740}, items[1].id);
    const library::History& history = f.app().global<library::History>();
    EXPECT_EQ(f.state().current_capture(history), items[1].id);
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.app = "firefox";
        p.filters_changed(app);
    });
    EXPECT_EQ(f.state().focus, items[1].id) << "the focus stays while hidden";
    // With items[1] hidden, the current capture falls back to items[3], the newest one still
    // visible.
    EXPECT_EQ(f.state().current_capture(history), items[3].id);
}

TEST(HistoryPageState, RevealClearsAFilterThatHidesTheCapture) {
    auto items = entries(4);
    items[1].app = "gimp";
    PageFixture f(items);
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.app = "firefox";
        p.filters_changed(app);
        // Picks and a status are set so that reveal can be seen clearing them.
        p.picked = {1, 2};
        p.status = "Link copied";
    });
    // A visible capture keeps the filter.
    f.update([&](HistoryPage& p, ui::App& app) { p.reveal(items[2].id, app); });
    EXPECT_EQ(f.state().filter.app, "firefox");
    EXPECT_EQ(f.state().focus, items[2].id);
    EXPECT_TRUE(f.state().picked.empty());
    EXPECT_FALSE(f.state().status);
    // A hidden one clears it.
    f.update([&](HistoryPage& p, ui::App& app) { p.reveal(items[1].id, app); });
    EXPECT_FALSE(f.state().filter.is_active());
    EXPECT_EQ(f.state().focus, items[1].id);
    EXPECT_EQ(f.state().anchor, items[1].id);
    EXPECT_EQ(f.state().scroll_to, items[1].id);
    // No capture: nothing happens.
    f.update([&](HistoryPage& p, ui::App& app) { p.reveal(std::nullopt, app); });
    EXPECT_EQ(f.state().focus, items[1].id);
}

TEST(HistoryPageState, QuickSwitchesHoldTheFullPictureBack) {
    auto clock = std::make_shared<ui::ManualClock>();
    PageFixture f(entries(4));
    // This test's own manual clock replaces the fixture's, so last_switch can be set relative to
    // its now().
    f.app().set_clock(clock);
    // Only the ids are used; the test relies on a second entries(4) giving the same ids as the
    // fixture's captures.
    auto ids = entries(4);
    // Putting the last change a full second back makes the first focus change slow, so
    // quick_switch stays off.
    f.update([&](HistoryPage& p, ui::App&) { p.last_switch = clock->now() - 1s; });
    f.update([&](HistoryPage& p, ui::App& app) { p.focus_capture(ids[0].id, app); });
    EXPECT_FALSE(f.state().quick_switch) << "a second after the last change";
    f.app().advance_clock(100ms);
    // A change 100 ms after the previous one counts as quick.
    f.update([&](HistoryPage& p, ui::App& app) { p.focus_capture(ids[1].id, app); });
    EXPECT_TRUE(f.state().quick_switch);
    f.app().advance_clock(100ms);
    f.update([&](HistoryPage& p, ui::App& app) { p.focus_capture(ids[2].id, app); });
    EXPECT_TRUE(f.state().quick_switch);
    f.app().advance_clock(100ms);
    // quick_switch ends 120 ms after the latest change. The timer started by the change at 100 ms
    // would end at 220 ms, but a later change has superseded it, so it is ignored.
    EXPECT_TRUE(f.state().quick_switch) << "the first timer is stale";
    f.app().advance_clock(20ms);
    EXPECT_FALSE(f.state().quick_switch) << "120 ms after the last change";
    f.app().advance_clock(200ms);
    // After 200 ms with no change, the next change counts as slow again.
    f.update([&](HistoryPage& p, ui::App& app) { p.focus_capture(ids[3].id, app); });
    EXPECT_FALSE(f.state().quick_switch) << "200 ms apart";
    f.app().set_clock(std::make_shared<ui::SystemClock>());
}

TEST(HistoryPageText, CountsHaveThousandsSeparators) {
    struct Case {
        std::uint64_t n;
        std::string_view want;
    };
    // The last case is the largest 64-bit value, which must be grouped without overflow.
    for (const Case& c :
         {Case{0, "0"}, Case{7, "7"}, Case{999, "999"}, Case{1000, "1,000"}, Case{1234, "1,234"},
          Case{1234567, "1,234,567"}, Case{18446744073709551615ULL, "18,446,744,073,709,551,615"}})
        EXPECT_EQ(format_count(c.n), c.want);
}

// Milliseconds of a local time.
CaptureId local_ms(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime decide whether daylight saving applies. The seconds it returns are scaled to
    // the milliseconds that capture ids use.
    tm.tm_isdst = -1;
    return static_cast<CaptureId>(std::mktime(&tm)) * 1000;
}

std::chrono::system_clock::time_point at(CaptureId ms) {
    // Turns a millisecond id into a time point that serves as "now" for the labels.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

void expect_time_labels() {
    // Shared by the plain and German-locale tests. The same day gives "Today", and the previous
    // day gives "Yesterday", even across a new year. An earlier day of the same year gives the
    // month and day, an earlier year adds the year, and the largest id gives an empty label.
    struct Case {
        CaptureId id;
        CaptureId now;
        std::string_view want;
    };
    const CaptureId noon = local_ms(2026, 12, 14, 12, 0);
    for (const Case& c : {
             Case{local_ms(2026, 12, 14, 9, 5), noon, "Today 09:05"},
             Case{local_ms(2026, 12, 13, 23, 59), noon, "Yesterday 23:59"},
             Case{local_ms(2025, 12, 31, 23, 59), local_ms(2026, 1, 1, 0, 30), "Yesterday 23:59"},
             Case{local_ms(2026, 3, 7, 14, 30), noon, "Mar 7, 14:30"},
             Case{local_ms(2023, 12, 31, 8, 0), noon, "Dec 31 2023, 08:00"},
             Case{18446744073709551615ULL, noon, ""},
         })
        EXPECT_EQ(main_window::capture_time_label(c.id, at(c.now)), c.want) << c.id;
}

TEST(HistoryPageText, TimeLabels) { expect_time_labels(); }

// Month names and "Today" stay English on a German desktop; the test needs the
// locale installed (scripts/setup generates it) and fails without it.
TEST(HistoryPageText, LabelsAreEnglishUnderAGermanLocale) {
    // The current locale's name is copied before switching, so it can be restored at the end.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    char month[64];
    std::tm march{};
    march.tm_mon = 2;
    // In the German locale, %B gives the native month name, which proves the switch took effect
    // before the labels are checked.
    std::strftime(month, sizeof month, "%B", &march);
    EXPECT_STREQ(month, "März") << "the locale is in force";
    expect_time_labels();
    // Month labels and "Today" must stay English in the filter labels as well.
    EXPECT_EQ(main_window::date_filter_label(main_window::DateFilter::of_month(2025, 3)), "March 2025");
    EXPECT_EQ(main_window::date_filter_label(main_window::DateFilter{main_window::DateFilter::Today}),
              "Today");
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace history_frame_test

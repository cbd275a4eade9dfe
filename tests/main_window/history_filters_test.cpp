// The filter chips, their popup and the filter changes on a headless History
// page, and the page's visible list as the filter and the history change.
#include <gtest/gtest.h>

#include "history_page_fixture.h"
#include "ui/text_input.h"

using namespace main_window;
using history_test::Capture;
using history_test::PageFixture;

namespace {

// Milliseconds in one hour, used to place captures at set times of a local day.
constexpr std::uint64_t HOUR = 3'600'000;

// Captures of today, yesterday and a week ago (local time), some uploaded,
// two apps and one without.
std::vector<Capture> recent() {
    using namespace std::chrono;
    // `day(back)` is local midnight `back` days before today, in milliseconds. Adding 9 * HOUR
    // gives 09:00 local time that day.
    auto today = local_today();
    auto day = [&](int back) { return local_midnight_ms(year_month_day{sys_days(today) - days(back)}); };
    return {
        {day(7) + 9 * HOUR, "Code", "main.cpp", "/s/week.png"},
        {day(1) + 9 * HOUR, "Firefox", "Invoice 42", "/s/yesterday-a.png", "https://i.imgur.com/a.png"},
        {day(1) + 14 * HOUR, "", "", "/s/yesterday-b.png"},
        {day(0) + 1 * HOUR, "Firefox", "Tower report", "/s/today.png"},
    };
}

// The mouse is moved to the point first, then pressed and released there, which makes one full
// click with the chosen button.
void press(PageFixture& f, ui::Point at, ui::MouseButton button = ui::MouseButton::Left) {
    f.window->mouse_move(at);
    f.window->mouse_down(at, button);
    f.window->mouse_up(at, button);
}

// A missing element is recorded as a failure and gives the origin, so the test goes on and reports
// every missing id.
ui::Point middle(PageFixture& f, std::string_view id) {
    const ui::LaidOut* node = f.frame().find(id);
    EXPECT_NE(node, nullptr) << id;
    if (!node) return {};
    return {node->bounds.x + node->bounds.width / 2, node->bounds.y + node->bounds.height / 2};
}

// A frame is drawn before the state is read. `nullopt` means no filter popup is open.
std::optional<FilterKind> open_menu(PageFixture& f) {
    f.frame();
    if (!f.state().filter_menu) return std::nullopt;
    return f.state().filter_menu->kind;
}

// Rows are read from "filter-row-0" upward until the first missing index, so the count equals the
// number of rows drawn.
std::vector<std::string> row_labels(PageFixture& f) {
    std::vector<std::string> labels;
    const ui::Frame& frame = f.frame();
    for (std::size_t i = 0;; ++i) {
        auto id = "filter-row-" + std::to_string(i);
        if (!frame.find(id)) break;
        labels.push_back(frame.text_of(id));
    }
    return labels;
}

std::vector<std::string> chip_labels(PageFixture& f) {
    std::vector<std::string> labels;
    // Each chip reads its label and then the glyph that marks a pick-list.
    const std::string glyph = " \u25BC";
    // There are four chips, "filter-0" to "filter-3": date, time of day, app and upload state.
    for (int i = 0; i < 4; ++i) {
        std::string text = f.frame().text_of("filter-" + std::to_string(i));
        EXPECT_TRUE(text.ends_with(glyph)) << text;
        // `std::min` keeps the cut inside the text. A label shorter than the glyph gives an empty
        // string instead of a wrapped length.
        labels.push_back(text.substr(0, text.size() - std::min(text.size(), glyph.size())));
    }
    return labels;
}

// The text is added to the page's search box through the shared app, as typed keys would be.
void type(PageFixture& f, std::string_view text) {
    ui_kit::type_into_text_input(PageFixture::app(), f.state().search, text);
}

}  // namespace

TEST(FilterChips, SecondPressClosesThirdOpensAnotherChipSwitches) {
    PageFixture f(recent());
    const ui::Point date = middle(f, "filter-0");
    press(f, date);
    EXPECT_EQ(open_menu(f), FilterKind::Date);
    ASSERT_NE(f.frame().find("filter-menu"), nullptr);
    press(f, date);
    EXPECT_EQ(open_menu(f), std::nullopt) << "the second press closes it and it stays closed";
    EXPECT_EQ(f.frame().find("filter-menu"), nullptr);
    press(f, date);
    EXPECT_EQ(open_menu(f), FilterKind::Date);

    press(f, middle(f, "filter-1"));
    EXPECT_EQ(open_menu(f), FilterKind::TimeOfDay)
        << "one press closes the date popup and opens the time popup";
    // The time popup has five rows, and row 1 covers 06:00 to 12:00.
    EXPECT_EQ(row_labels(f).size(), 5u);
    EXPECT_NE(f.frame().text_of("filter-row-1").find("06:00 to 12:00"), std::string::npos);

    // A right press outside closes without a memo: the same chip opens again at once.
    press(f, {5, 700}, ui::MouseButton::Right);
    EXPECT_EQ(open_menu(f), std::nullopt);
    press(f, middle(f, "filter-1"));
    EXPECT_EQ(open_menu(f), FilterKind::TimeOfDay);
}

// Even with the App filter set to Code, the counts cover all four captures: Firefox 2, no app 1,
// Code 1. Ties are ordered by app name, and the empty name sorts before "Code", so "No app" comes
// before "Code".
TEST(FilterChips, PopupRowsCountOverAllCapturesWhateverTheFilter) {
    PageFixture f(recent());
    f.update(
        [](HistoryPage& p, ui::App& app) { p.choose_filter({FilterChoice::App{std::string("Code")}}, app); });
    press(f, middle(f, "filter-2"));
    auto labels = row_labels(f);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], "Any app");
    const auto& items = f.state().filter_menu->items;
    EXPECT_EQ(items[1], (FilterMenuItem{"Firefox", "2", {FilterChoice::App{std::string("Firefox")}}}));
    EXPECT_EQ(items[2], (FilterMenuItem{"No app", "1", {FilterChoice::App{std::string()}}}))
        << "captures without an app name are offered, ties by name";
    EXPECT_EQ(items[3], (FilterMenuItem{"Code", "1", {FilterChoice::App{std::string("Code")}}}));

    // Row 2 is the no-app row. Choosing it stores an empty app name, and that matches only
    // yesterday's 14:00 capture.
    ASSERT_TRUE(f.click("filter-row-2"));
    EXPECT_EQ(f.state().filter.app, std::optional<std::string>(""));
    EXPECT_FALSE(f.state().filter_menu) << "a chosen row closes the popup";
    EXPECT_EQ(chip_labels(f)[2], "No app");
    ASSERT_TRUE(f.state().visible);
    EXPECT_EQ(f.state().visible->size(), 1u);

    press(f, middle(f, "filter-0"));
    auto dates = row_labels(f);
    // The date popup has five fixed rows and then one row per month that holds captures.
    ASSERT_GE(dates.size(), 6u) << "five fixed rows and the months of the captures";
    EXPECT_EQ(std::vector<std::string>(dates.begin(), dates.begin() + 5),
              (std::vector<std::string>{"Any date", "Today", "Yesterday", "Last 7 days", "Last 30 days"}));
}

// Row 2 of the date popup is Yesterday. The two 09:00 and 14:00 captures of yesterday stay, and
// the scroll goes to the 14:00 one, `captures[2]`. The count then reads 2 of 4.
TEST(FilterChips, ChoosingYesterdayClearsPicksAndStatusAndScrollsToTheCurrentCapture) {
    PageFixture f(recent());
    auto captures = recent();
    f.update([&](HistoryPage& p, ui::App&) {
        p.picked = {captures[0].id, captures[3].id};
        p.anchor = captures[0].id;
        p.status = "Image copied";
        p.upload_confirm = 12;
    });
    press(f, middle(f, "filter-0"));
    ASSERT_TRUE(f.click("filter-row-2"));
    const HistoryPage& page = f.state();
    EXPECT_EQ(page.filter.date.kind, DateFilter::Yesterday);
    EXPECT_TRUE(page.picked.empty());
    EXPECT_FALSE(page.anchor);
    EXPECT_FALSE(page.status);
    EXPECT_FALSE(page.upload_confirm);
    EXPECT_EQ(page.scroll_to, std::optional<CaptureId>(captures[2].id))
        << "the newest of yesterday's captures";
    EXPECT_EQ(chip_labels(f)[0], "Yesterday");
    EXPECT_EQ(f.frame().text_of("history-count"), "2 of 4");
}

// "Invoice" is stored lowercased. Morning, which covers 09:00, together with Uploaded leaves only
// yesterday's linked Firefox capture.
TEST(FilterChips, ClearFiltersEmptiesTheSearchBoxAndResetsEveryChip) {
    PageFixture f(recent());
    type(f, "Invoice");
    f.update([](HistoryPage& p, ui::App& app) {
        p.choose_filter({FilterChoice::TimeOfDay{TimeOfDay::Morning}}, app);
        p.choose_filter({FilterChoice::Upload{UploadFilter::Uploaded}}, app);
    });
    EXPECT_EQ(f.state().filter.words, (std::vector<std::string>{"invoice"}));
    ASSERT_TRUE(f.state().visible);
    EXPECT_EQ(f.state().visible->size(), 1u);
    ASSERT_TRUE(f.click("clear-filters"));
    EXPECT_EQ(PageFixture::app().read(f.state().search).text(), "");
    EXPECT_EQ(f.state().filter, HistoryFilter{});
    // With every filter reset, `visible` is empty, and the clear button is no longer drawn.
    EXPECT_FALSE(f.state().visible);
    EXPECT_EQ(chip_labels(f),
              (std::vector<std::string>{"Any date", "Any time", "Any app", "Uploaded or not"}));
    EXPECT_EQ(f.frame().find("clear-filters"), nullptr);
}

// The trailing blank does not change the split words, so the picks stay. The extra "r" adds a
// word, and that clears them.
TEST(FilterChips, ABlankAfterTheWordsChangesNothing) {
    PageFixture f(recent());
    auto captures = recent();
    type(f, "tower");
    f.update([&](HistoryPage& p, ui::App&) { p.picked = {captures[3].id}; });
    type(f, " ");
    EXPECT_EQ(f.state().filter.words, (std::vector<std::string>{"tower"}));
    EXPECT_EQ(f.state().picked.size(), 1u) << "the words did not change, so the picks stay";
    type(f, "r");
    EXPECT_EQ(f.state().filter.words, (std::vector<std::string>{"tower", "r"}));
    EXPECT_TRUE(f.state().picked.empty());
}

// In 5000 captures the app alternates: every third one has "code" and the rest "firefox". Each
// capture whose index is not a multiple of 7 has text containing "Tower Report". After each typed
// character, the page's narrowed list must equal what `visible_indices` builds from scratch for
// the same words.
TEST(VisiblePage, TypingNarrowsToTheListAFreshBuildGives) {
    std::vector<Capture> captures;
    for (std::uint64_t i = 0; i < 5000; ++i)
        captures.push_back(
            {1'700'000'000'000 + i * 1000, i % 3 ? "firefox" : "code", "tab " + std::to_string(i),
             "/s/" + std::to_string(i) + ".png", std::nullopt,
             i % 7 ? std::optional<std::string>("Tower Report " + std::to_string(i * 31)) : std::nullopt});
    PageFixture f(captures);
    const auto& history = PageFixture::app().global<library::History>();
    std::string typed;
    for (char c : std::string("tower report 1")) {
        typed += c;
        type(f, std::string(1, c));
        f.frame();
        HistoryFilter fresh;
        fresh.words = search_words(typed);
        auto want = visible_indices(fresh, history.entries, local_today());
        // Blank-only words mean no filter, shown as an empty `visible` rather than a list of every
        // index.
        if (fresh.words.empty()) {
            EXPECT_FALSE(f.state().visible) << '"' << typed << '"';
            continue;
        }
        ASSERT_TRUE(f.state().visible) << typed;
        EXPECT_EQ(*f.state().visible, want) << '"' << typed << '"';
    }
    // Words that do not only grow build afresh.
    ui_kit::TextInputHandle search = f.state().search;
    // The box is cleared and the change announced, so the page sees the words drop back to none
    // before "code" is typed.
    PageFixture::app().update(search, [](ui_kit::TextInput& t, ui::App& app) {
        t.clear();
        app.notify(t);
    });
    type(f, "code");
    f.frame();
    // Only the size is compared against a fresh build for the words now in force.
    EXPECT_EQ(f.state().visible->size(),
              visible_indices(f.state().filter, history.entries, local_today()).size());
}

// Not uploaded shows three captures, with today's capture current. Today's capture then gets a
// link while it is shown.
TEST(VisiblePage, AHistoryChangeKeepsTheShownCaptureAFilterChangeDoesNot) {
    PageFixture f(recent());
    auto captures = recent();
    const CaptureId today = captures[3].id;
    f.update([](HistoryPage& p, ui::App& app) {
        p.choose_filter({FilterChoice::Upload{UploadFilter::NotUploaded}}, app);
    });
    f.frame();
    ASSERT_EQ(f.state().shown, std::optional<CaptureId>(today));
    f.update_history([&](library::History& h) {
        library::apply_history_message(
            h, library::HistoryMsg{library::HistoryMsg::Link{today, "https://i.imgur.com/t.png", {}}});
    });
    f.frame();
    // The history change keeps today's capture at position 0 even though it is now uploaded, so
    // three stay visible.
    EXPECT_EQ(f.state().view_position(PageFixture::app().global<library::History>(), today),
              std::optional<std::size_t>(0))
        << "uploaded while shown under Not uploaded: still in the grid";
    EXPECT_EQ(f.state().visible->size(), 3u);
    // Any change of filter rebuilds the list, and the linked capture drops out, leaving two.
    f.update([](HistoryPage& p, ui::App& app) {
        p.choose_filter({FilterChoice::TimeOfDay{TimeOfDay::Any}}, app);
    });
    EXPECT_FALSE(f.state().view_position(PageFixture::app().global<library::History>(), today))
        << "a filter change rebuilds without it";
    EXPECT_EQ(f.state().visible->size(), 2u);
}

TEST(VisiblePage, ViewOrderAndPickedVisibleEntries) {
    PageFixture f(recent());
    auto c = recent();
    const auto& history = PageFixture::app().global<library::History>();
    // View order is newest first. An end of 10 past four entries gives all four, and the oldest is
    // at position 3.
    EXPECT_EQ(f.state().ids_in_view_order(history, 0, 10),
              (std::vector<CaptureId>{c[3].id, c[2].id, c[1].id, c[0].id}));
    EXPECT_EQ(f.state().view_position(history, c[0].id), std::optional<std::size_t>(3));
    f.update([&](HistoryPage& p, ui::App& app) {
        p.choose_filter({FilterChoice::App{std::string("Firefox")}}, app);
        p.picked = {c[3].id, c[0].id, c[1].id};
    });
    EXPECT_EQ(f.state().ids_in_view_order(history, 0, 10), (std::vector<CaptureId>{c[3].id, c[1].id}));
    // The inclusive range from 1 to 1 gives one id, the second in view.
    EXPECT_EQ(f.state().ids_in_view_order_inclusive(history, 1, 1), (std::vector<CaptureId>{c[1].id}));
    EXPECT_EQ(f.state().view_position(history, c[1].id), std::optional<std::size_t>(1));
    EXPECT_FALSE(f.state().view_position(history, c[0].id));
    // An id that is not in the history has no position.
    EXPECT_FALSE(f.state().view_position(history, 7));
    std::vector<CaptureId> picked;
    for (const auto& e : f.state().picked_visible_entries(history)) picked.push_back(e.id);
    // `c[0]` is picked but hidden by the Firefox filter, so only `c[1]` and `c[3]` are returned,
    // oldest first.
    EXPECT_EQ(picked, (std::vector<CaptureId>{c[1].id, c[3].id})) << "oldest first, the hidden pick left out";
}

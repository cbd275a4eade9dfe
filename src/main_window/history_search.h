// What the History page shows: the search words, the four pick-list filters,
// the test of one capture, the visible list and the rows the filter popups
// offer.
//
//   HistoryFilter filter;
//   filter.words = search_words(search_box_text);          // "Fire fox" -> {"fire", "fox"}
//   filter.time_of_day = TimeOfDay::Morning;
//   std::vector<std::uint32_t> shown = visible_indices(filter, history.entries, local_today());
//
// The visible list holds indices into `History::entries` (ascending by id),
// newest first. A search word matches a capture when it occurs anywhere in
// the capture's search text (`Entry::search`: lower-cased app, title, file
// name and link, and the normalised recognised text); every word must match.
//
// Dates are local calendar dates; the date filter's ranges and the month rows
// follow the local zone in force (TZ), and their labels are English whatever
// the locale. Everything here is a pure function of its input, except that
// the local zone is read, and runs on the UI thread; the scan of a long
// history is spread over the shared fork-join pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/history.h"

namespace base {
class ForkJoinPool;
}

namespace main_window {

// A local calendar date; the zero value (year 0, month 0, day 0) means none.
using LocalDate = std::chrono::year_month_day;

struct DateFilter {
    enum Kind : std::uint32_t {
        AnyDate = 0,
        Today = 1,
        Yesterday = 2,
        Last7Days = 3,
        Last30Days = 4,
        Month = 5
    };
    std::uint32_t kind = AnyDate;
    std::int32_t year = 0;    // kind Month only
    std::uint32_t month = 0;  // kind Month only, 1 to 12

    static DateFilter of_kind(std::uint32_t kind) { return DateFilter{kind, 0, 0}; }
    static DateFilter of_month(std::int32_t year, std::uint32_t month) {
        return DateFilter{Month, year, month};
    }
    // Same kind, and for a month the same year and month.
    bool operator==(const DateFilter& other) const {
        return kind == other.kind && (kind != Month || (year == other.year && month == other.month));
    }
};

enum class TimeOfDay : std::uint8_t { Any = 0, Morning = 1, Afternoon = 2, Evening = 3, Night = 4 };
enum class UploadFilter : std::uint8_t { Any = 0, Uploaded = 1, NotUploaded = 2 };
// The four pick-lists, in the order the page shows their chips.
enum class FilterKind : std::uint8_t { Date = 0, TimeOfDay = 1, App = 2, Upload = 3 };

struct HistoryFilter {
    std::vector<std::string> words;  // normalised search words; empty: no text filter
    std::optional<std::string> app;  // exact bytes; "" selects captures without an app name
    DateFilter date;
    UploadFilter upload = UploadFilter::Any;
    TimeOfDay time_of_day = TimeOfDay::Any;

    bool is_active() const;
    bool operator==(const HistoryFilter&) const = default;
};

// The value one popup row applies.
struct FilterChoice {
    struct Date {
        DateFilter value;
        bool operator==(const Date&) const = default;
    };
    struct TimeOfDay {
        main_window::TimeOfDay value;
        bool operator==(const TimeOfDay&) const = default;
    };
    struct App {
        std::optional<std::string> name;  // none: any app
        bool operator==(const App&) const = default;
    };
    struct Upload {
        UploadFilter value;
        bool operator==(const Upload&) const = default;
    };
    std::variant<Date, TimeOfDay, App, Upload> kind;
    bool operator==(const FilterChoice&) const = default;
};

struct FilterMenuItem {
    std::string label;
    std::string detail;  // shown at the right; may be empty
    FilterChoice choice;
    bool operator==(const FilterMenuItem&) const = default;
};

struct MonthCount {
    DateFilter month;
    std::uint64_t count = 0;
    bool operator==(const MonthCount&) const = default;
};

struct AppCount {
    std::string app;
    std::uint64_t count = 0;
    bool operator==(const AppCount&) const = default;
};

// Rows the popups offer at most.
inline constexpr std::size_t MONTH_ROWS = 36;
inline constexpr std::size_t APP_ROWS = 60;

// ---- Search words and the test of one capture

// The search box's text, normalised and split at Unicode white space.
std::vector<std::string> search_words(std::string_view text);

// True when every capture that holds all of `grown` holds all of `before`:
// each earlier word lies inside one of the new ones ("fo" -> "fox", "fox" ->
// "fox bar"). The visible list can then be narrowed instead of rebuilt.
bool words_narrow(std::span<const std::string> before, std::span<const std::string> grown);

// One recognised word of the viewer against the search words.
bool word_matches_query(std::string_view word, std::span<const std::string> words);

// Every test but the date range.
bool entry_matches(const HistoryFilter& filter, std::span<const library::Entry> entries, std::size_t index);

// ---- Dates

// Today's local date.
LocalDate local_today();
// The instant of a local date's first hour that exists (00:00, else 01:00,
// else 02:00; the earlier one when it exists twice) in milliseconds since
// 1970 UTC; 0 when none exists or it lies before 1970.
std::uint64_t local_midnight_ms(LocalDate date);

// "Any date", "Today", "Yesterday", "Last 7 days", "Last 30 days", or the
// month as "March 2025"; an invalid month gives "".
std::string date_filter_label(const DateFilter& date);
std::string_view time_of_day_label(TimeOfDay time);
std::string_view upload_filter_label(UploadFilter upload);
// "Any app", "No app" for the empty name, else the name.
std::string app_filter_label(const std::optional<std::string>& app);

// ---- The visible list

// Indices of the captures that pass, newest first. With a pool the scan is
// spread over its threads; the result is the same.
std::vector<std::uint32_t> visible_indices(const HistoryFilter& filter,
                                           std::span<const library::Entry> entries, LocalDate today,
                                           base::ForkJoinPool* pool = nullptr);

// The members of `previous` (descending indices) that pass `filter`, in the
// same order: the visible list of a filter that only narrows the one that
// built `previous` over the same entries and day.
std::vector<std::uint32_t> narrow_indices(const HistoryFilter& filter,
                                          std::span<const library::Entry> entries,
                                          std::span<const std::uint32_t> previous,
                                          base::ForkJoinPool* pool = nullptr);

// ---- Popup rows

// Per month, newest first, over all entries.
std::vector<MonthCount> count_months(std::span<const library::Entry> entries);
// Per app name, most captures first, ties by name.
std::vector<AppCount> count_apps(std::span<const library::Entry> entries);

std::vector<FilterMenuItem> date_menu_items(std::span<const DateFilter> dates);
std::vector<FilterMenuItem> time_of_day_items();
std::vector<FilterMenuItem> upload_filter_items();
FilterMenuItem app_menu_item(const AppCount& app);
FilterMenuItem month_menu_item(const MonthCount& month);

// The rows of one popup, counted over all entries: the five fixed dates and
// up to 36 months; the five times of day; "Any app" and up to 60 apps; the
// three upload states.
std::vector<FilterMenuItem> filter_menu_items(FilterKind kind, std::span<const library::Entry> entries);

// Whether a popup row shows the filter's current value.
bool choice_selected(const FilterChoice& choice, const HistoryFilter& filter);

// The decimal digits with "," between groups of three: 1234 -> "1,234".
std::string format_count(std::uint64_t n);

}  // namespace main_window

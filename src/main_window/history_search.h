// What narrows the History page: the search words, the four pick-lists and
// the rows their popups offer.
//
//   HistoryFilter filter;                         // nothing set: every capture shows
//   filter.words = {"invoice"};  filter.upload = UploadFilter::NotUploaded;
//   filter.is_active();                           // true
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace main_window {

// A date range of the date chip; year and month mean something for `Month` only.
struct DateFilter {
    enum Kind : std::uint32_t { AnyDate = 0, Today = 1, Yesterday = 2, Last7Days = 3, Last30Days = 4, Month = 5 };
    std::uint32_t kind = AnyDate;
    std::int32_t year = 0;
    std::uint32_t month = 0;  // 1..12

    static DateFilter month_of(std::int32_t year, std::uint32_t month) { return {Month, year, month}; }
    friend bool operator==(const DateFilter&, const DateFilter&) = default;
};

enum class TimeOfDay : std::uint8_t { Any = 0, Morning = 1, Afternoon = 2, Evening = 3, Night = 4 };

enum class UploadFilter : std::uint8_t { Any = 0, Uploaded = 1, NotUploaded = 2 };

// The four pick-lists, in the order the page shows their chips.
enum class FilterKind : std::uint8_t { Date = 0, TimeOfDay = 1, App = 2, Upload = 3 };

struct HistoryFilter {
    std::vector<std::string> words;  // normalised; empty: no text filter
    std::optional<std::string> app;  // "" selects the captures without an app name
    DateFilter date;
    UploadFilter upload = UploadFilter::Any;
    TimeOfDay time_of_day = TimeOfDay::Any;

    bool is_active() const {
        return !words.empty() || date.kind != DateFilter::AnyDate || time_of_day != TimeOfDay::Any || app ||
               upload != UploadFilter::Any;
    }
    friend bool operator==(const HistoryFilter&, const HistoryFilter&) = default;
};

// The value one popup row applies.
struct FilterChoice {
    struct App {
        std::optional<std::string> name;  // none: any app
        friend bool operator==(const App&, const App&) = default;
    };
    std::variant<DateFilter, TimeOfDay, App, UploadFilter> value;
    friend bool operator==(const FilterChoice&, const FilterChoice&) = default;
};

struct FilterMenuItem {
    std::string label;
    std::string detail;  // a count at the right; may be empty
    FilterChoice choice;
};

struct MonthCount {
    DateFilter month;
    std::uint64_t count = 0;
};

struct AppCount {
    std::string name;
    std::uint64_t count = 0;
};

}  // namespace main_window

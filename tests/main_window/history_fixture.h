// Captures, zones and locales for the History page's tests.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/history.h"
#include "support/german_locale.h"

extern char** environ;

namespace history_test {

struct Capture {
    std::uint64_t id = 0;
    std::string app;
    std::string title;
    std::string path = "/home/u/Pictures/Morvane/shot.png";
    std::optional<std::string> url;
    std::optional<std::string> text;  // recognised text
};

// A `History` holding the captures as the store keeps them: search texts and
// minutes of the day worked out by the store itself, in the zone in force.
inline library::History history_of(const std::vector<Capture>& captures) {
    library::History history;
    library::HistoryMsg::Loaded loaded;
    library::HistoryMsg::Texts texts;
    library::UtcOffsetCache cache;
    for (const Capture& c : captures) {
        library::Entry e;
        e.id = c.id;
        e.app = c.app;
        e.title = c.title;
        e.path = c.path;
        e.url = c.url;
        e.width = 100;
        e.height = 50;
        e.refresh_derived(cache);
        loaded.entries.push_back(std::move(e));
        if (c.text) texts.texts.emplace_back(c.id, *c.text);
    }
    library::apply_history_message(history, library::HistoryMsg{std::move(loaded)});
    library::apply_history_message(history, library::HistoryMsg{std::move(texts)});
    return history;
}

// Milliseconds since 1970 of a UTC date and time.
inline std::uint64_t utc_ms(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
    std::chrono::sys_days date = std::chrono::year_month_day{
        std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    auto t = date + std::chrono::hours(hour) + std::chrono::minutes(minute);
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// The local zone for the life of the value (a POSIX TZ text, no zone files needed).
struct Zone {
    std::optional<std::string> before;
    explicit Zone(const char* tz) {
        if (const char* old = getenv("TZ")) before = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (before)
            setenv("TZ", before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};

using test_support::GermanLocale;

}  // namespace history_test

// The search words, the test of one capture, the visible list and its
// rebuild, the popup rows, and the page's view-order collections.
#include "main_window/history_search.h"

#include <fmt/format.h>
#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

#include "base/fork_join.h"
#include "base/log.h"
#include "base/time_format.h"
#include "base/utf8.h"
#include "library/search_text.h"
#include "main_window/history_page.h"

namespace main_window {

namespace {

// Stands for "no upper bound" in an id range: visible_indices then takes every entry to the
// newest. month_start_ms also gives it for a month outside 1 to 12 or a date that is not valid.
constexpr std::uint64_t NO_BOUND = std::numeric_limits<std::uint64_t>::max();

#if defined(__x86_64__)
// The search of long texts for a word: a position is only compared in full
// where the word's first and last bytes both sit, which in running text is
// rare even for common letters. 128 starts a step, so that many lines are
// being read at once: the scan waits on memory, not on the comparisons.
__attribute__((target("avx2"))) bool contains_avx2(std::string_view haystack, std::string_view needle) {
    const char* h = haystack.data();
    // contains guarantees 2 <= k <= n, so starts is at least 1 and the k - 2 and k - 1 byte
    // compares below never underflow.
    const std::size_t n = haystack.size(), k = needle.size();
    // Starts of a match run from 0 to n - k.
    const std::size_t starts = n - k + 1;
    // first and last hold the needle's first and last byte in all 32 lanes.
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    // block(i) tests the 32 starts i to i + 31: bit j is set when h[i + j] is the first byte and
    // h[i + j + k - 1] is the last. Its two loads reach byte i + k + 30 at most. The loops below
    // keep that inside the haystack, because i + 32 never exceeds starts.
    auto block = [ h, k, first, last ](std::size_t i) __attribute__((target("avx2"))) {
        __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + k - 1));
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(first, at_first), _mm256_cmpeq_epi8(last, at_last)))));
    };
    // found_in walks the set bits lowest first, clearing each with mask & (mask - 1). The two ends
    // already match, so only the k - 2 middle bytes are compared; a two-byte needle compares none.
    auto found_in = [&](std::size_t i, std::uint64_t mask) {
        for (; mask; mask &= mask - 1) {
            std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (std::memcmp(h + at + 1, needle.data() + 1, k - 2) == 0) return true;
        }
        return false;
    };
    std::size_t i = 0;
    for (; i + 128 <= starts; i += 128) {
        // Two 32-bit masks form one 64-bit mask with the second shifted into the upper half. So
        // bit j of low is start i + j, and bit j of high is start i + 64 + j.
        std::uint64_t low = block(i) | block(i + 32) << 32;
        std::uint64_t high = block(i + 64) | block(i + 96) << 32;
        // The OR tests all 128 starts at once; only a step with a candidate pays for the bit walk.
        if ((low | high) && (found_in(i, low) || found_in(i + 64, high))) return true;
    }
    // Whole blocks of 32 follow the steps of 128. The last fewer than 32 starts are then compared
    // one by one: the first byte, then the other k - 1 bytes.
    for (; i + 32 <= starts; i += 32)
        if (found_in(i, block(i))) return true;
    for (; i < starts; ++i)
        if (h[i] == needle.front() && std::memcmp(h + i + 1, needle.data() + 1, k - 1) == 0) return true;
    return false;
}

// Read once, while the program's statics are set up, so each call only tests a bool.
const bool HAS_AVX2 = __builtin_cpu_supports("avx2");
#endif

bool contains(std::string_view haystack, std::string_view needle) {
    // An empty needle is in every text. The checks up to the memchr case give contains_avx2 its
    // precondition 2 <= k <= n; without AVX2, memmem does the search.
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    if (needle.size() == 1) return std::memchr(haystack.data(), needle.front(), haystack.size()) != nullptr;
#if defined(__x86_64__)
    if (HAS_AVX2) return contains_avx2(haystack, needle);
#endif
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// How much of a search text is asked for ahead: recognised texts of a few
// kilobytes at most are read from start to end.
constexpr std::size_t PREFETCH_BYTES = 4096;
// How many captures ahead of the one tested.
constexpr std::size_t PREFETCH_AHEAD = 2;

// The filter's tests but the date range, with what can be worked out once per
// pass worked out once.
struct Matcher {
    // Inclusive minute-of-day bounds; the defaults let every minute through.
    std::uint16_t first_minute = 0;
    std::uint16_t last_minute = std::numeric_limits<std::uint16_t>::max();
    // Points into the filter, as do the views in words, so a Matcher must not outlive the
    // HistoryFilter it was built from.
    const std::optional<std::string>* app = nullptr;
    UploadFilter upload = UploadFilter::Any;
    std::vector<std::string_view> words;  // longest first: the likeliest to fail

    explicit Matcher(const HistoryFilter& filter) : app(&filter.app), upload(filter.upload) {
        switch (filter.time_of_day) {
            case TimeOfDay::Any:
                break;
            case TimeOfDay::Morning:
                // Morning is minutes 360 to 719, 06:00 to 11:59. Afternoon and Night follow the
                // same pattern, and Evening has no upper bound, so any minute from 18:00 on
                // passes.
                first_minute = 360, last_minute = 719;
                break;
            case TimeOfDay::Afternoon:
                first_minute = 720, last_minute = 1079;
                break;
            case TimeOfDay::Evening:
                first_minute = 1080, last_minute = std::numeric_limits<std::uint16_t>::max();
                break;
            case TimeOfDay::Night:
                first_minute = 0, last_minute = 359;
                break;
        }
        words.assign(filter.words.begin(), filter.words.end());
        // stable_sort keeps words of equal length in their search-box order.
        std::stable_sort(words.begin(), words.end(),
                         [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    }

    // Asks for the capture's search text ahead of its test. Each text is a
    // short run of memory of its own, too short for the hardware to learn
    // the stream, so without this every test waits on memory line by line.
    void prefetch(const library::Entry& entry) const {
        // Without words the text is never read, so asking for it would only fill the cache.
        if (words.empty()) return;
        const char* text = entry.search.data();
        const std::size_t size = std::min<std::size_t>(entry.search.size(), PREFETCH_BYTES);
        // One request per 64 bytes, so at most 4096 / 64 = 64 requests per capture.
        for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(text + at);
    }

    bool operator()(const library::Entry& entry) const {
        // The tests run cheapest first. The substring scans come last and stop at the first
        // missing word.
        if (entry.minute_of_day < first_minute || entry.minute_of_day > last_minute) return false;
        // When an app is chosen the name must match byte for byte; "" passes only captures whose
        // app is "".
        if (app->has_value() && entry.app != **app) return false;
        // Uploaded needs a url and NotUploaded needs none; Any skips both tests.
        if (upload == UploadFilter::Uploaded && !entry.url) return false;
        if (upload == UploadFilter::NotUploaded && entry.url) return false;
        for (std::string_view word : words)
            if (!contains(entry.search, word)) return false;
        return true;
    }
};

// Below this many candidates one thread is quicker than waking the others.
constexpr std::size_t PARALLEL_FROM = 4096;
// Parts per thread, so a thread held up by other work delays little.
constexpr std::size_t PARTS_PER_THREAD = 8;

// Keeps, of `count` candidates numbered from 0, those for which `keep(i)`
// holds, as `index_of(i)`, in candidate order; spread over the pool when
// there are many. `prefetch(i)` is called ahead of `keep(i)`.
template <typename Keep, typename Prefetch, typename IndexOf>
std::vector<std::uint32_t> keep_candidates(std::size_t count, base::ForkJoinPool* pool, const Keep& keep,
                                           const Prefetch& prefetch, const IndexOf& index_of) {
    auto scan = [&](std::size_t begin, std::size_t end, std::vector<std::uint32_t>& out) {
        // Primes the first PREFETCH_AHEAD candidates of the range. After that, each step asks for
        // the candidate PREFETCH_AHEAD places ahead, never past end.
        for (std::size_t i = begin; i < end && i < begin + PREFETCH_AHEAD; ++i) prefetch(i);
        for (std::size_t i = begin; i < end; ++i) {
            if (i + PREFETCH_AHEAD < end) prefetch(i + PREFETCH_AHEAD);
            if (keep(i)) out.push_back(index_of(i));
        }
    };
    std::vector<std::uint32_t> kept;
    // One thread is used without a pool, with a pool of width one, or below PARALLEL_FROM
    // candidates.
    if (!pool || pool->width() < 2 || count < PARALLEL_FROM) {
        scan(0, count, kept);
        return kept;
    }
    // There are never more parts than candidates, so each part gets at least one.
    std::size_t parts = std::min<std::size_t>(pool->width() * PARTS_PER_THREAD, count);
    std::vector<std::vector<std::uint32_t>> found(parts);
    // Part p covers [count * p / parts, count * (p + 1) / parts), so the parts tile 0 to count
    // without gaps. With count 10000 and 64 parts, part 0 is [0, 156) and part 1 is [156, 312).
    // Each part writes only its own vector, so the threads share nothing they write.
    pool->run(parts,
              [&](std::size_t part) { scan(count * part / parts, count * (part + 1) / parts, found[part]); });
    std::size_t total = 0;
    for (const auto& part : found) total += part.size();
    kept.reserve(total);
    // Joining the parts in part order gives the same list a single-thread scan gives.
    for (const auto& part : found) kept.insert(kept.end(), part.begin(), part.end());
    return kept;
}

// The zone's offset east of UTC at instant, in seconds, taken from tm_gmtoff. ok is false and 0 is
// returned when localtime_r fails.
std::int64_t utc_offset_seconds(std::int64_t instant, bool& ok) {
    std::time_t t = static_cast<std::time_t>(instant);
    std::tm tm{};
    ok = localtime_r(&t, &tm) != nullptr;
    return ok ? static_cast<std::int64_t>(tm.tm_gmtoff) : 0;
}

// The earliest instant (seconds) whose local wall-clock time is `wall`
// (seconds of a local date and time counted as if it were UTC), if any.
std::optional<std::int64_t> instant_of_wall_time(std::int64_t wall) {
    std::optional<std::int64_t> earliest;
    // A zone changes its offset at most once in two days, so the offsets a
    // day before and a day after are every offset the wall time can have.
    for (std::int64_t probe : {wall - 86400, wall, wall + 86400}) {
        bool ok = false;
        std::int64_t offset = utc_offset_seconds(probe, ok);
        if (!ok) continue;
        // The instant this offset would give. It is kept only when the zone really has this offset
        // then, which rules out wall times in a gap. Take a zone going from +1 h to +2 h at 01:00
        // UTC, which skips local 02:00 to 03:00. For 02:30, offset +1 h gives 01:30 UTC, where the
        // offset is +2 h; offset +2 h gives 00:30 UTC, where it is +1 h. So neither passes.
        std::int64_t instant = wall - offset;
        bool again = false;
        if (utc_offset_seconds(instant, again) != offset || !again) continue;
        // A wall time that occurs twice, when the clock is set back, passes for two offsets; the
        // smaller instant is kept.
        if (!earliest || instant < *earliest) earliest = instant;
    }
    return earliest;
}

std::optional<LocalDate> days_before(LocalDate today, int days) {
    // Day arithmetic on sys_days crosses month and year borders; a result that is not a valid date
    // gives nullopt.
    LocalDate day{std::chrono::sys_days(today) - std::chrono::days(days)};
    if (!day.ok()) return std::nullopt;
    return day;
}

std::uint64_t month_start_ms(std::int32_t year, std::uint32_t month) {
    LocalDate first{std::chrono::year(year), std::chrono::month(month), std::chrono::day(1)};
    // A month outside 1 to 12, or a date that is not valid, gives NO_BOUND; as an upper bound it
    // means the range runs to the newest entry.
    if (month < 1 || month > 12 || !first.ok()) return NO_BOUND;
    return local_midnight_ms(first);
}

// The id range [low, high) of the date filter.
std::pair<std::uint64_t, std::uint64_t> date_range(const DateFilter& date, LocalDate today) {
    auto midnight_days_before = [&](int days) {
        // A day that days_before cannot give falls back to today's midnight.
        return local_midnight_ms(days_before(today, days).value_or(today));
    };
    switch (date.kind) {
        case DateFilter::Today:
            return {local_midnight_ms(today), NO_BOUND};
        case DateFilter::Yesterday:
            return {midnight_days_before(1), local_midnight_ms(today)};
        case DateFilter::Last7Days:
            // Today and the six days before it make seven calendar dates; Last30Days counts 29
            // back in the same way.
            return {midnight_days_before(6), NO_BOUND};
        case DateFilter::Last30Days:
            return {midnight_days_before(29), NO_BOUND};
        case DateFilter::Month: {
            // Month 12 ends where month 1 of the next year begins; any other month ends where the
            // next month of the same year begins.
            std::int32_t next_year = date.month == 12 ? date.year + 1 : date.year;
            std::uint32_t next_month = date.month == 12 ? 1 : date.month + 1;
            return {month_start_ms(date.year, date.month), month_start_ms(next_year, next_month)};
        }
        default:
            // AnyDate and any unknown kind take every id.
            return {0, NO_BOUND};
    }
}

// Index of the first entry whose id is at least id, found by binary search. Entries must be
// ascending by id; the result is entries.size() when there is none.
std::size_t first_at_or_after(std::span<const library::Entry> entries, std::uint64_t id) {
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const library::Entry& e, std::uint64_t value) { return e.id < value; });
    return static_cast<std::size_t>(it - entries.begin());
}

}  // namespace

bool HistoryFilter::is_active() const {
    // Active when any of the five parts differs from its default.
    return !words.empty() || date.kind != DateFilter::AnyDate || time_of_day != TimeOfDay::Any ||
           app.has_value() || upload != UploadFilter::Any;
}

// ---- Search words and the test of one capture

std::vector<std::string> search_words(std::string_view text) {
    std::string normal = library::normalize_search_text(text);
    std::vector<std::string> words;
    std::string_view rest = normal;
    std::size_t start = 0, at = 0;
    // Steps one UTF-8 character at a time and cuts at each white-space character. A word is taken
    // only when at > start, so runs of white space, or white space at either end, yield no empty
    // word: "a  b" gives {"a", "b"}.
    while (at < rest.size()) {
        base::Utf8Char c = base::utf8_char_at(rest, at);
        if (base::is_white_space(c.code)) {
            if (at > start) words.emplace_back(rest.substr(start, at - start));
            start = at + c.length;
        }
        at += c.length;
    }
    // Takes the last word when the text does not end in white space.
    if (at > start) words.emplace_back(rest.substr(start, at - start));
    return words;
}

bool words_narrow(std::span<const std::string> before, std::span<const std::string> grown) {
    // Every earlier word must lie inside some new word. An empty before always narrows; a
    // non-empty before never narrows to an empty grown.
    return std::all_of(before.begin(), before.end(), [&](const std::string& old) {
        return std::any_of(grown.begin(), grown.end(),
                           [&](const std::string& word) { return contains(word, old); });
    });
}

bool word_matches_query(std::string_view word, std::span<const std::string> words) {
    std::string normal = library::normalize_search_text(word);
    std::string_view trimmed = base::trim_white_space(normal);
    // A word that trims to nothing, or an empty list of search words, matches nothing.
    if (trimmed.empty() || words.empty()) return false;
    bool all_cjk = true;
    base::decode_utf8(trimmed, [&](char32_t c) { all_cjk = all_cjk && library::is_search_cjk(c); });
    for (const std::string& query : words) {
        if (contains(trimmed, query)) return true;
        // The reverse test, a search word holding the whole recognised word, applies only when
        // library::is_search_cjk holds for every character of the word.
        if (all_cjk && contains(query, trimmed)) return true;
    }
    return false;
}

bool entry_matches(const HistoryFilter& filter, std::span<const library::Entry> entries, std::size_t index) {
    // Builds a Matcher, sorting the words again, on every call; the date range is not tested here.
    return Matcher(filter)(entries[index]);
}

// ---- Dates

LocalDate local_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // A failed localtime_r gives the zero date, which is not ok(), so refilter keeps its list.
    if (!localtime_r(&now, &tm)) return LocalDate{};
    return LocalDate{std::chrono::year(tm.tm_year + 1900),
                     std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                     std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

std::uint64_t local_midnight_ms(LocalDate date) {
    if (!date.ok()) return 0;
    // The date's midnight is counted as if it were UTC; instant_of_wall_time reads it as local
    // wall time.
    std::int64_t day_start = std::chrono::sys_seconds(std::chrono::sys_days(date)).time_since_epoch().count();
    for (int hour = 0; hour <= 2; ++hour) {
        if (auto instant = instant_of_wall_time(day_start + hour * 3600))
            return *instant < 0 ? 0 : static_cast<std::uint64_t>(*instant) * 1000;
    }
    return 0;
}

std::string date_filter_label(const DateFilter& date) {
    switch (date.kind) {
        case DateFilter::AnyDate:
            return "Any date";
        case DateFilter::Today:
            return "Today";
        case DateFilter::Yesterday:
            return "Yesterday";
        case DateFilter::Last7Days:
            return "Last 7 days";
        case DateFilter::Last30Days:
            return "Last 30 days";
        case DateFilter::Month: {
            // A month outside 1 to 12 gives the empty label before any tm is built.
            if (date.month < 1 || date.month > 12) return "";
            std::tm first{};
            first.tm_year = date.year - 1900;
            first.tm_mon = static_cast<int>(date.month) - 1;
            first.tm_mday = 1;
            // Only year, month and day are set; "%B %Y" uses the month and year.
            return base::format_tm(first, 0, "%B %Y");
        }
        default:
            return "";
    }
}

std::string_view time_of_day_label(TimeOfDay time) {
    switch (time) {
        case TimeOfDay::Morning:
            return "Morning";
        case TimeOfDay::Afternoon:
            return "Afternoon";
        case TimeOfDay::Evening:
            return "Evening";
        case TimeOfDay::Night:
            return "Night";
        default:
            return "Any time";
    }
}

std::string_view upload_filter_label(UploadFilter upload) {
    switch (upload) {
        case UploadFilter::Uploaded:
            return "Uploaded";
        case UploadFilter::NotUploaded:
            return "Not uploaded";
        default:
            return "Uploaded or not";
    }
}

std::string app_filter_label(const std::optional<std::string>& app) {
    if (!app) return "Any app";
    if (app->empty()) return "No app";
    return *app;
}

// ---- The visible list

std::vector<std::uint32_t> visible_indices(const HistoryFilter& filter,
                                           std::span<const library::Entry> entries, LocalDate today,
                                           base::ForkJoinPool* pool) {
    // The date range is applied by binary search on the ascending ids, so only captures inside it
    // reach Matcher's other tests.
    auto [low, high] = date_range(filter.date, today);
    std::size_t bottom = first_at_or_after(entries, low);
    // An open upper end takes every entry from bottom to the newest.
    std::size_t top = high == NO_BOUND ? entries.size() : first_at_or_after(entries, high);
    // No entry in the range, or an upper bound not above the lower one, gives an empty list.
    if (top <= bottom) return {};
    // With bottom 10 and top 15, candidates 0 to 4 map to indices 14 down to 10.
    Matcher matches(filter);
    // Candidate i is index top - 1 - i, so the list comes out newest first.
    return keep_candidates(
        top - bottom, pool, [&](std::size_t i) { return matches(entries[top - 1 - i]); },
        [&](std::size_t i) { matches.prefetch(entries[top - 1 - i]); },
        [&](std::size_t i) { return static_cast<std::uint32_t>(top - 1 - i); });
}

std::vector<std::uint32_t> narrow_indices(const HistoryFilter& filter,
                                          std::span<const library::Entry> entries,
                                          std::span<const std::uint32_t> previous, base::ForkJoinPool* pool) {
    // There is no date test here, so previous must hold only captures inside the filter's date
    // range.
    Matcher matches(filter);
    // Indices in previous that lie past the end of entries are dropped.
    return keep_candidates(
        previous.size(), pool,
        [&](std::size_t i) { return previous[i] < entries.size() && matches(entries[previous[i]]); },
        [&](std::size_t i) {
            if (previous[i] < entries.size()) matches.prefetch(entries[previous[i]]);
        },
        [&](std::size_t i) { return previous[i]; });
}

// ---- Popup rows

std::vector<MonthCount> count_months(std::span<const library::Entry> entries) {
    std::vector<MonthCount> months;
    std::size_t end = entries.size();
    // Each step takes the newest entry not yet counted, finds the start of its local month, and
    // counts entries from there to end as one month. Months therefore come out newest first. If
    // indices 0 to 4 fall in one month and 5 to 9 in the next, the first step finds m = 5 and
    // counts 5; the second finds 0 and counts 5.
    while (end > 0) {
        std::uint64_t seconds = entries[end - 1].id / 1000;
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        // Stops at an id too large for time_t or one localtime_r cannot convert; any older entries
        // then go uncounted.
        if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max()) ||
            !localtime_r(&t, &tm))
            break;
        std::int32_t year = tm.tm_year + 1900;
        std::uint32_t month = static_cast<std::uint32_t>(tm.tm_mon + 1);
        std::size_t m = first_at_or_after(entries, month_start_ms(year, month));
        // cut is at most end - 1, so each step counts at least the current entry and the loop
        // always ends, even when month_start_ms gives a start after it, as NO_BOUND would.
        std::size_t cut = std::min(m, end - 1);
        months.push_back(MonthCount{DateFilter::of_month(year, month), end - cut});
        end = cut;
    }
    return months;
}

std::vector<AppCount> count_apps(std::span<const library::Entry> entries) {
    std::vector<std::string_view> names;
    // The views point into entries' names, so none of them outlives the call.
    names.reserve(entries.size());
    for (const auto& entry : entries) names.push_back(entry.app);
    // Sorting brings equal names together. Each run then becomes one row counting its length, the
    // empty name included.
    std::sort(names.begin(), names.end());
    std::vector<AppCount> apps;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i;
        while (j < names.size() && names[j] == names[i]) ++j;
        apps.push_back(AppCount{std::string(names[i]), j - i});
        i = j;
    }
    // Names are in byte order already, so a stable sort by count keeps ties by name.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const AppCount& a, const AppCount& b) { return a.count > b.count; });
    return apps;
}

std::vector<FilterMenuItem> date_menu_items(std::span<const DateFilter> dates) {
    std::vector<FilterMenuItem> rows;
    for (const DateFilter& date : dates)
        rows.push_back({date_filter_label(date), "", {FilterChoice::Date{date}}});
    return rows;
}

std::vector<FilterMenuItem> time_of_day_items() {
    struct Row {
        TimeOfDay time;
        std::string_view detail;
    };
    std::vector<FilterMenuItem> rows;
    // The details are display text only; Matcher's minute bounds do the filtering.
    for (const Row& row :
         {Row{TimeOfDay::Any, ""}, Row{TimeOfDay::Morning, "06:00 to 12:00"},
          Row{TimeOfDay::Afternoon, "12:00 to 18:00"}, Row{TimeOfDay::Evening, "18:00 to 00:00"},
          Row{TimeOfDay::Night, "00:00 to 06:00"}})
        rows.push_back({std::string(time_of_day_label(row.time)),
                        std::string(row.detail),
                        {FilterChoice::TimeOfDay{row.time}}});
    return rows;
}

std::vector<FilterMenuItem> upload_filter_items() {
    std::vector<FilterMenuItem> rows;
    for (UploadFilter upload : {UploadFilter::Any, UploadFilter::Uploaded, UploadFilter::NotUploaded})
        rows.push_back({std::string(upload_filter_label(upload)), "", {FilterChoice::Upload{upload}}});
    return rows;
}

FilterMenuItem app_menu_item(const AppCount& app) {
    // The detail is the count with thousands separators; the empty name is labelled "No app".
    return {app_filter_label(app.app), format_count(app.count), {FilterChoice::App{app.app}}};
}

FilterMenuItem month_menu_item(const MonthCount& month) {
    return {date_filter_label(month.month), format_count(month.count), {FilterChoice::Date{month.month}}};
}

std::vector<FilterMenuItem> filter_menu_items(FilterKind kind, std::span<const library::Entry> entries) {
    switch (kind) {
        case FilterKind::Date: {
            const DateFilter fixed[] = {
                DateFilter::of_kind(DateFilter::AnyDate), DateFilter::of_kind(DateFilter::Today),
                DateFilter::of_kind(DateFilter::Yesterday), DateFilter::of_kind(DateFilter::Last7Days),
                DateFilter::of_kind(DateFilter::Last30Days)};
            auto rows = date_menu_items(fixed);
            auto months = count_months(entries);
            // Months are counted over all entries, and the newest MONTH_ROWS are kept.
            for (std::size_t i = 0; i < months.size() && i < MONTH_ROWS; ++i)
                rows.push_back(month_menu_item(months[i]));
            return rows;
        }
        case FilterKind::TimeOfDay:
            return time_of_day_items();
        case FilterKind::App: {
            // The first row clears the app filter.
            std::vector<FilterMenuItem> rows{{"Any app", "", {FilterChoice::App{std::nullopt}}}};
            auto apps = count_apps(entries);
            // count_apps orders the busiest apps first, so the cap drops the least used.
            for (std::size_t i = 0; i < apps.size() && i < APP_ROWS; ++i)
                rows.push_back(app_menu_item(apps[i]));
            return rows;
        }
        case FilterKind::Upload:
            return upload_filter_items();
    }
    // Reached only for a value outside the four kinds.
    return {};
}

bool choice_selected(const FilterChoice& choice, const HistoryFilter& filter) {
    struct Selected {
        const HistoryFilter& filter;
        // Each overload compares one row kind with its filter field. Date rows use DateFilter's
        // ==, so a month row is selected only for its own year and month.
        bool operator()(const FilterChoice::Date& c) const { return c.value == filter.date; }
        bool operator()(const FilterChoice::TimeOfDay& c) const { return c.value == filter.time_of_day; }
        // An App row with no name is selected when no app is chosen.
        bool operator()(const FilterChoice::App& c) const { return c.name == filter.app; }
        bool operator()(const FilterChoice::Upload& c) const { return c.value == filter.upload; }
    };
    return std::visit(Selected{filter}, choice.kind);
}

std::string format_count(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    // Room for the digits and at most one comma per three of them.
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before the digit at i when the digits left, size - i, are a multiple of 3.
        // For 1234567 (size 7) that is before i = 1 (6 left) and i = 4 (3 left), giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// ---- The page's visible list and view order

namespace {

// A pass slower than this is logged, so slow filtering shows in the log.
constexpr std::chrono::nanoseconds REFILTER_LOG_THRESHOLD{4'000'000};

// A list built for `built` can be narrowed to one for `wanted`: the same
// pick-lists and words that only add to the earlier ones.
bool narrows(const HistoryFilter& built, const HistoryFilter& wanted) {
    // narrow_indices only re-tests old members. So every pick-list must be equal, or a changed
    // pick-list could need captures the old list left out.
    return built.app == wanted.app && built.date == wanted.date && built.upload == wanted.upload &&
           built.time_of_day == wanted.time_of_day && words_narrow(built.words, wanted.words);
}

}  // namespace

void HistoryPage::refilter(ui::App& app) {
    const library::History& history = app.global_or_default<library::History>();
    const std::chrono::year_month_day today = local_today();
    // A clock outside the calendar keeps the list it had.
    if (!today.ok()) return;
    // A pass runs only when the day or the history version differs from the last pass, or no pass
    // has recorded a valid day; otherwise the list stands.
    if (filtered_day.ok() && today == filtered_day && history.version == filtered_version) return;
    // Read before filtered_day is overwritten: true when an earlier pass recorded a valid day.
    const bool automatic = filtered_day.ok();
    // Also read before the update below. Narrowing needs a list built over this very history
    // version and day.
    const bool same_history = visible && history.version == filtered_version && today == visible_day;
    filtered_day = today;
    filtered_version = history.version;
    // Dropping the list makes view_position and the view-order helpers treat every capture as
    // visible, newest first.
    if (!filter.is_active()) {
        visible.reset();
        return;
    }

    const auto started = std::chrono::steady_clock::now();
    base::ForkJoinPool* pool = &base::shared_fork_join_pool();
    // Narrows the current list when the new filter only tightens the one it was built for;
    // otherwise it scans the history again.
    std::vector<std::uint32_t> list = same_history && narrows(visible_filter, filter)
                                          ? narrow_indices(filter, history.entries, *visible, pool)
                                          : visible_indices(filter, history.entries, today, pool);
    const auto took = std::chrono::steady_clock::now() - started;
    // Only the filtering is timed; the insertion of the shown capture below is not.
    if (took > REFILTER_LOG_THRESHOLD)
        base::append_log(fmt::format("filtering {} captures down to {} took {}", history.entries.size(),
                                     list.size(), base::format_duration(took)));

    // A history change or a new day keeps the capture on screen in the grid,
    // so it does not vanish when, under a filter, it is uploaded or read.
    if (automatic && shown) {
        // Finds the shown capture's index by id; it is added only while it is still in the
        // history.
        auto it = std::lower_bound(history.entries.begin(), history.entries.end(), *shown,
                                   [](const library::Entry& e, CaptureId id) { return e.id < id; });
        if (it != history.entries.end() && it->id == *shown) {
            auto index = static_cast<std::uint32_t>(it - history.entries.begin());
            // The list is descending, so greater<> finds the first index not above this one. With
            // list {9, 5, 2} and index 7, at points to 5, giving {9, 7, 5, 2}. An index already
            // present is not added twice.
            auto at = std::lower_bound(list.begin(), list.end(), index, std::greater<>());
            if (at == list.end() || *at != index) list.insert(at, index);
        }
    }
    visible = std::move(list);
    // visible_filter and visible_day record what visible was built for; the next pass's narrowing
    // test reads them.
    visible_filter = filter;
    visible_day = today;
}

std::optional<std::size_t> HistoryPage::view_position(const library::History& history, CaptureId id) const {
    const auto& entries = history.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const library::Entry& e, CaptureId value) { return e.id < value; });
    if (it == entries.end() || it->id != id) return std::nullopt;
    auto index = static_cast<std::size_t>(it - entries.begin());
    // Without a list every capture is visible, newest first: index i sits at position size - 1 -
    // i, so the last entry is position 0.
    if (!visible) return entries.size() - 1 - index;
    // Binary search on the descending list; a capture the filter hides has no position.
    auto at = std::lower_bound(visible->begin(), visible->end(), static_cast<std::uint32_t>(index),
                               std::greater<>());
    if (at == visible->end() || *at != index) return std::nullopt;
    return static_cast<std::size_t>(at - visible->begin());
}

std::vector<CaptureId> HistoryPage::ids_in_view_order(const library::History& history, std::size_t first,
                                                      std::size_t end) const {
    std::vector<CaptureId> ids;
    // end is clamped to the number visible, and positions for which entry_at gives null are
    // skipped.
    end = std::min(end, visible_count(history));
    for (std::size_t position = first; position < end; ++position)
        if (const library::Entry* entry = entry_at(history, position)) ids.push_back(entry->id);
    return ids;
}

std::vector<CaptureId> HistoryPage::ids_in_view_order_inclusive(const library::History& history,
                                                                std::size_t first, std::size_t last) const {
    // last + 1 would wrap to 0 at the maximum, so that case passes the maximum itself as the end,
    // which is then clamped.
    if (last == std::numeric_limits<std::size_t>::max()) return ids_in_view_order(history, first, last);
    return ids_in_view_order(history, first, last + 1);
}

std::vector<library::Entry> HistoryPage::picked_visible_entries(const library::History& history) const {
    std::vector<library::Entry> entries;
    // Follows the order of picked and keeps only ids with a view position, so picked captures the
    // filter hides are left out; each kept entry is copied.
    for (CaptureId id : picked)
        if (view_position(history, id))
            if (const library::Entry* entry = history.entry_for_id(id)) entries.push_back(*entry);
    return entries;
}

}  // namespace main_window

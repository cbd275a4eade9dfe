/*
 * Formats times and durations as text. format_local_time splits the milliseconds off the time
 * point, converts it to local broken-down time and passes both to format_tm. format_tm hands each
 * run of the pattern to strftime_l in a cached C locale and writes every "%.3f" itself.
 * format_duration picks the largest unit the value reaches and prints it as an exact decimal.
 */
#include "base/time_format.h"

#include <fmt/format.h>

#include <locale.h>

namespace base {

namespace {

// Month and day names are English whatever the user's locale: Qt sets the C
// library's locale from the environment at start, so plain strftime would
// write "Dezember" on a German desktop.
locale_t c_locale() {
    // Made once and never freed; every strftime_l call reuses it.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::tm local_tm(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string format_tm(const std::tm& tm, int milliseconds, std::string_view pattern) {
    std::string out;
    std::string chunk;
    auto flush = [&] {
        if (chunk.empty()) return;
        char buffer[256];
        // strftime_l returns 0 when the result does not fit in 256 bytes, so an over-long chunk
        // adds nothing.
        std::size_t n = strftime_l(buffer, sizeof buffer, chunk.c_str(), &tm, c_locale());
        out.append(buffer, n);
        chunk.clear();
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 4) == "%.3f") {
            flush();
            out += fmt::format(".{:03}", milliseconds);
            // Skips the rest of "%.3f". For example, "%S%.3f" at second 9 with 42 ms gives
            // "09.042".
            i += 3;
        } else {
            chunk += pattern[i];
        }
    }
    flush();
    return out;
}

std::string format_local_time(std::chrono::system_clock::time_point when, std::string_view pattern) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    // Before the epoch the remainder is negative: -1 ms gives -1, which becomes 999.
    if (ms < 0) ms += 1000;
    return format_tm(local_tm(when), static_cast<int>(ms), pattern);
}

std::string format_duration(std::chrono::nanoseconds duration) {
    long long ns = duration.count();
    std::string sign;
    unsigned long long v =
        ns < 0 ? 0ULL - static_cast<unsigned long long>(ns) : static_cast<unsigned long long>(ns);
    if (ns < 0) sign = "-";
    struct Unit {
        unsigned long long scale;
        int digits;
        const char* name;
    };
    static constexpr Unit units[] = {
        {1000000000ULL, 9, "s"}, {1000000ULL, 6, "ms"}, {1000ULL, 3, "µs"}, {1ULL, 0, "ns"}};
    for (const Unit& u : units) {
        // Takes the first unit the value reaches, and ns is always taken. For example, 41234567 ns
        // is below 1 s, so ms is used: "41" plus ".234567".
        if (v < u.scale && u.scale != 1) continue;
        std::string text = std::to_string(v / u.scale);
        if (u.digits > 0) {
            std::string frac = fmt::format("{:0{}}", v % u.scale, u.digits);
            while (!frac.empty() && frac.back() == '0') frac.pop_back();
            if (!frac.empty()) text += "." + frac;
        }
        return sign + text + u.name;
    }
    return "0ns";
}

}  // namespace base

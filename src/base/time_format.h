// Local-time and duration texts.
//
//   format_local_time(now, "%Y-%m-%d %H:%M:%S%.3f") -> "2026-12-14 10:05:09.042"
//   format_duration(1500ms)                          -> "1.5s"
//
// format_local_time takes strftime patterns plus "%.3f" (a full stop and the
// milliseconds), always in the C locale: "%B %Y" is "March 2025" and
// "%b %-d" is "Mar 7" whatever the user's locale. format_duration writes the value in the largest of s, ms, µs
// and ns in which it is at least 1, with every remaining digit and no trailing
// zeros ("41.234567ms", "850µs"); zero is "0ns".
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace base {

std::string format_local_time(std::chrono::system_clock::time_point when, std::string_view pattern);
std::string format_tm(const std::tm& tm, int milliseconds, std::string_view pattern);
std::tm local_tm(std::chrono::system_clock::time_point when);
std::string format_duration(std::chrono::nanoseconds duration);

}  // namespace base

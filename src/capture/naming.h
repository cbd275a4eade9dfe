// File names of saved screenshots.
//
//   std::string stem = capture::expand_file_name(settings.file_name, base::local_tm(now),
//                                                job.app_name, job.window_title);
//   // "2026-12-14_10-05-09_firefox"; the delivery adds ".png" (or "-2.png", ...)
//
// The template's placeholders ({date} {time} {year} {month} {day} {hour}
// {minute} {second} {window} {title}) are replaced, unknown ones stay as typed,
// and the result is made safe as a file name: at most 150 characters and 200
// bytes, no control or path characters, no trailing full stops, no reserved
// device names, never hidden and never read as a command-line option. The stem
// is never empty. The Settings page calls the same function for its live example.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace capture {

inline constexpr std::string_view DEFAULT_FILE_NAME = "{date}_{time}_{window}";
inline constexpr std::string_view EMPTY_FILE_NAME = "Screenshot";
inline constexpr std::size_t FILE_NAME_CHARS = 150;
// Linux names are limited to 255 bytes; the rest is room for "-10000.png".
inline constexpr std::size_t FILE_NAME_BYTES = 200;
inline constexpr std::size_t TITLE_CHARS = 60;

std::string expand_file_name(std::string_view templ, const std::tm& when, std::string_view app,
                             std::string_view title);

// strftime of a local date-time.
std::string format_capture_time(const std::tm& when, std::string_view pattern);

// Cuts `text` after `limit` characters (and at most FILE_NAME_BYTES bytes) and
// replaces control characters and < > : " / \ | ? * by "-".
std::string sanitize_file_name(std::string_view text, std::size_t limit);

}  // namespace capture

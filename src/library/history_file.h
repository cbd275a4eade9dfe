// "history.jsonl": the append-only record of every capture.
//
//   write_history_entry(entry);                 // one Entry line
//   write_link_line(id, url, delete_code);      // a LinkLine, then HistoryMsg::Link
//   write_gone_line(id);                        // a GoneLine (the caller sends HistoryMsg::Gone)
//   auto read = read_history_text(text);        // entries by id, plus unreadable-line count
//
// Every line is a compact JSON object and a "\n"; every append of the process
// goes through `append_history_line` under HISTORY_FILE_LOCK, one write per
// line, so lines never interleave. The file is created with mode 0600.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "library/history.h"

namespace library {

inline constexpr std::string_view HISTORY_FILE = "history.jsonl";

extern std::mutex HISTORY_FILE_LOCK;

// The home folder (config::home_dir: MORVANE_HOME when set, read at every call).
std::filesystem::path library_home();
std::filesystem::path history_file_path();

// Appends the bytes unchanged; failures are logged ("could not update the
// history: ...") and not reported.
void append_history_line(std::string_view bytes);
// The same, without taking HISTORY_FILE_LOCK: for a caller that holds it.
void append_history_line_locked(std::string_view bytes);

// Compact JSON for each kind of line, without the "\n". An Entry whose path
// is not valid UTF-8 cannot be written.
Result<std::string> entry_line_json(const Entry& entry);
std::string link_line_json(const LinkLine& line);
std::string gone_line_json(std::uint64_t id);

void write_history_entry(const Entry& entry);
void write_link_line(std::uint64_t id, const std::string& url, const std::optional<std::string>& delete_code);
void write_gone_line(std::uint64_t id);

// One line's reading: the first of Entry, LinkLine, GoneLine that accepts it.
std::optional<history::Line> parse_history_line(std::string_view line);

struct HistoryRead {
    std::vector<Entry> entries;  // ascending by id, derived fields not computed
    std::int32_t unreadable = 0;
};
HistoryRead read_history_text(std::string_view text);

}  // namespace library

// The text read from captures, kept in the home folder:
//   "text.jsonl"      one line per read capture: {"id":N,"text":"...","boxes":true}
//   "text/{id}.json"  the capture's words: [[x,y,w,h,"word"],...]
//
//   auto stored = load_stored_texts();            // "ocr" thread, at its start
//   TRY(write_word_file(id, words));              // then
//   TRY(append_text_line(id, text));              // under OcrState::store_lock
//   auto words = load_words(id);                  // the viewer; empty when none
//
// Word files are written aside and renamed into place after reaching the
// disk, and a line is only ever appended after a complete one, so a crash
// leaves nothing that stops the next start from reading the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "library/recognizer.h"

namespace library {

inline constexpr std::string_view TEXT_FILE = "text.jsonl";
inline constexpr std::string_view WORDS_FOLDER = "text";
// Longer lines and larger word files are never read into memory: a forged
// one must not grow the process without end.
inline constexpr std::size_t TEXT_LINE_LIMIT = 16 << 20;
inline constexpr std::size_t WORD_FILE_LIMIT = 64 << 20;

std::filesystem::path text_file_path();
std::filesystem::path words_folder();

namespace ocr {
// One line of "text.jsonl".
struct Line {
    std::uint64_t id = 0;
    std::string text;
    bool boxes = false;  // a line read without "boxes" counts as false
    bool operator==(const Line&) const = default;
};
}  // namespace ocr

// ---- text.jsonl --------------------------------------------------------------

std::string text_line_json(std::uint64_t id, std::string_view text);
std::optional<ocr::Line> parse_text_line(std::string_view line);

struct StoredTexts {
    std::map<std::uint64_t, std::string> texts;  // by id, the last line's text
    std::unordered_set<std::uint64_t> done;      // ids with a line saying "boxes" true
};
StoredTexts read_stored_texts(std::string_view text);
// Reads "text.jsonl"; empty when it cannot be opened.
StoredTexts load_stored_texts();

// Appends the line and "\n", first ending a torn last line.
Result<void> append_text_line(std::uint64_t id, std::string_view text);

// ---- word files ----------------------------------------------------------------

// The shortest decimal that reads back as the same float: plain notation with
// at least one digit after the point for magnitudes in [1e-6, 1e13), else
// "1e-7" / "1.5e+13" style; "null" when not finite.
std::string format_word_number(float value);

// Words whose box is not finite are left out: one such box would make the
// whole file unreadable.
std::string words_json(std::span<const Word> words);
std::optional<std::vector<Word>> parse_words_json(std::string_view json);

Result<void> write_word_file(std::uint64_t id, std::span<const Word> words);
// The capture's words; empty when its file is missing or unreadable. Never logs.
std::vector<Word> load_words(std::uint64_t id);

// ---- switching off ----------------------------------------------------------------

// Deletes "text.jsonl" and the "text" folder; failures other than "missing"
// are logged. The caller holds the store lock.
void delete_stored_text();

}  // namespace library

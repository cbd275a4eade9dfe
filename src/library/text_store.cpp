/*
 * Keeps the text read from captures in two forms: an append-only JSON Lines file with one record
 * per reading, and one JSON file of word boxes per capture. Every record and word file is parsed
 * by parse_strict, which also refuses a key given twice, and a line may be an object or a two- or
 * three-element array. write_word_file puts the words on disk through a temporary file, fsync,
 * rename and a folder fsync before append_text_line writes the line marking them as kept. Reading
 * goes line by line, so a damaged line costs only itself, and a later line for an id replaces the
 * earlier one's text.
 */
#include "library/text_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "library/history_file.h"
#include "library/json_text.h"
#include "platform/paths.h"

namespace library {

std::filesystem::path text_file_path() { return library_home() / TEXT_FILE; }
std::filesystem::path words_folder() { return library_home() / WORDS_FOLDER; }

namespace {

using json = nlohmann::json;

// Parses one JSON value, refusing an object that gives a key twice at any depth.
std::optional<json> parse_strict(std::string_view text) {
    // One set of seen keys per object still open, innermost last, so a key is checked only against
    // its own object: {"a":{"a":1}} passes, {"a":1,"a":2} does not.
    std::vector<std::unordered_set<std::string>> keys;
    bool duplicate = false;
    json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case json::parse_event_t::key:
                // At a key event the callback's value holds the key itself as a string.
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default:
                break;
        }
        // Returning true keeps every value; the callback only watches keys and never prunes the
        // result.
        return true;
    };
    // With exceptions off, malformed input gives a discarded value instead of throwing.
    json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

}  // namespace

// ---- text.jsonl --------------------------------------------------------------

std::string text_line_json(std::uint64_t id, std::string_view text) {
    // The doubled braces are fmt's literal braces; id 7 with text "hi" becomes
    // {"id":7,"text":"hi","boxes":true}. The text is made valid UTF-8 because read_stored_texts
    // skips any line that is not.
    std::string out = fmt::format("{{\"id\":{},\"text\":", id);
    append_json_string(out, base::to_valid_utf8(text));
    out += ",\"boxes\":true}";
    return out;
}

std::optional<ocr::Line> parse_text_line(std::string_view line) {
    auto value = parse_strict(line);
    if (!value) return std::nullopt;
    const json* id = nullptr;
    const json* text = nullptr;
    const json* boxes = nullptr;
    if (value->is_object()) {
        if (auto it = value->find("id"); it != value->end()) id = &*it;
        if (auto it = value->find("text"); it != value->end()) text = &*it;
        if (auto it = value->find("boxes"); it != value->end()) boxes = &*it;
    } else if (value->is_array() && (value->size() == 2 || value->size() == 3)) {
        id = &(*value)[0];
        text = &(*value)[1];
        if (value->size() == 3) boxes = &(*value)[2];
    } else {
        return std::nullopt;
    }
    // The id must be a non-negative integer: -1, 1.5 or "7" each refuse the whole line.
    if (!id || !id->is_number_unsigned() || !text || !text->is_string()) return std::nullopt;
    if (boxes && !boxes->is_boolean()) return std::nullopt;
    return ocr::Line{id->get<std::uint64_t>(), text->get<std::string>(), boxes && boxes->get<bool>()};
}

// Splits on "\n", dropping one "\r" before it; a final line with no "\n" is still read, but keeps
// any trailing "\r".
StoredTexts read_stored_texts(std::string_view text) {
    StoredTexts stored;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that is not UTF-8 is skipped on its own: one torn or damaged
        // line must not hide the texts after it.
        if (!base::is_valid_utf8(line)) continue;
        auto parsed = parse_text_line(line);
        if (!parsed) continue;
        // Text is replaced by each later line for the id, but the done set only grows: a
        // boxes-true line followed by one without boxes still counts as done.
        stored.texts.insert_or_assign(parsed->id, std::move(parsed->text));
        if (parsed->boxes) stored.done.insert(parsed->id);
    }
    return stored;
}

StoredTexts load_stored_texts() {
    std::ifstream in(text_file_path(), std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error keeps what was read before it.
    return read_stored_texts(text);
}

Result<void> append_text_line(std::uint64_t id, std::string_view text) {
    auto path = text_file_path();
    TRY(platform::create_private_dirs(path.parent_path()));
    // O_APPEND puts each write at the current end of the file; 0600 applies only when the file is
    // created here.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return base::fail_errno();
    std::string line;
    // A crash in the middle of an earlier append left a line without its
    // "\n"; end it, so this line is not glued to it.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        // If fstat or pread fails, no separating "\n" is added.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line += '\n';
    }
    line += text_line_json(id, text);
    line += '\n';
    auto written = base::write_all(fd, line);
    // The descriptor is closed even after a failed write; the write's error is reported first,
    // then the close's.
    int closed = ::close(fd);
    TRY(std::move(written));
    if (closed != 0) return base::fail_errno();
    return {};
}

// ---- word files ----------------------------------------------------------------

std::string format_word_number(float value) {
    if (!std::isfinite(value)) return "null";
    // Zero is handled apart so its sign survives, "-0.0" against "0.0".
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // The shortest digits that read back as this float, in scientific form.
    char buf[64];
    // Without a precision, to_chars gives the shortest round-trip digits: 123.25f gives
    // "1.2325e+02", split below into digits "12325" and exponent 2.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    std::string out = negative ? "-" : "";
    float magnitude = std::fabs(value);
    if (magnitude >= 1e-6f && magnitude < 1e13f) {
        // Traced: 123.25 has point 3, giving "123.25"; 0.015625 ("1.5625e-02") has point -1,
        // giving "0.0" then "15625"; 100 ("1e+02") has point 3 past the one digit, giving "100.0".
        int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    // Outside the plain range the exponent is unpadded and signed: 1e-7f gives "1e-7", 1.5e13f
    // gives "1.5e+13".
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return out;
}

std::string words_json(std::span<const Word> words) {
    std::string out = "[";
    bool first = true;
    for (const auto& word : words) {
        // The whole word is dropped, not just the bad number, so every entry written keeps five
        // fields.
        if (!std::isfinite(word.x) || !std::isfinite(word.y) || !std::isfinite(word.w) ||
            !std::isfinite(word.h))
            continue;
        if (!first) out += ',';
        first = false;
        out += '[';
        for (float v : {word.x, word.y, word.w, word.h}) {
            out += format_word_number(v);
            out += ',';
        }
        append_json_string(out, base::to_valid_utf8(word.text));
        out += ']';
    }
    out += ']';
    return out;
}

std::optional<std::vector<Word>> parse_words_json(std::string_view text) {
    auto value = parse_strict(text);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<Word> words;
    words.reserve(value->size());
    for (const auto& item : *value) {
        // Each entry must be exactly four numbers then a string; one bad entry refuses the whole
        // file, and each number is narrowed to float.
        if (!item.is_array() || item.size() != 5) return std::nullopt;
        float box[4];
        for (int i = 0; i < 4; ++i) {
            if (!item[i].is_number()) return std::nullopt;
            box[i] = item[i].get<float>();
        }
        if (!item[4].is_string()) return std::nullopt;
        words.push_back({box[0], box[1], box[2], box[3], item[4].get<std::string>()});
    }
    return words;
}

namespace {

// Syncing the folder makes the rename itself durable, not just the file's bytes.
Result<void> sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return base::fail_errno();
    int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) return base::fail_errno();
    return {};
}

}  // namespace

Result<void> write_word_file(std::uint64_t id, std::span<const Word> words) {
    auto folder = words_folder();
    TRY(platform::create_private_dirs(folder));
    auto path = folder / fmt::format("{}.json", id);
    // The temporary name starts with "." and lives in the same folder, so the rename stays within
    // one filesystem.
    auto temp = folder / fmt::format(".{}.json.tmp", id);
    std::string bytes = words_json(words);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return base::fail_errno();
    auto written = base::write_all(fd, bytes);
    // The line that says the words are kept is written next; the words must
    // be on the disk before it is.
    if (written && ::fsync(fd) != 0) written = base::fail_errno();
    // A close error is recorded only when nothing failed before it.
    if (::close(fd) != 0 && written) written = base::fail_errno();
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = base::fail_errno();
    // On any failure the temporary file is removed and an existing word file for the id is left as
    // it was.
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // A failed folder sync is reported although the new file is already in place under its final
    // name.
    return sync_folder(folder);
}

std::vector<Word> load_words(std::uint64_t id) {
    std::ifstream in(words_folder() / fmt::format("{}.json", id), std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error counts as no words, the same as a missing or unparsable file.
    if (in.bad()) return {};
    auto words = parse_words_json(text);
    return words ? std::move(*words) : std::vector<Word>{};
}

// ---- switching off ----------------------------------------------------------------

void delete_stored_text() {
    std::error_code ec;
    // The error-code overloads do not throw; a missing file or folder is not logged.
    std::filesystem::remove(text_file_path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        append_log(fmt::format("could not delete the text read from captures: {}",
                               Error::os(ec.value()).to_string()));
    ec.clear();
    std::filesystem::remove_all(words_folder(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        append_log(fmt::format("could not delete where the words in captures sit: {}",
                               Error::os(ec.value()).to_string()));
}

}  // namespace library

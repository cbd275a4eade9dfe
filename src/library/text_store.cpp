#include "library/text_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/home_file.h"
#include "base/json_strict.h"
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

// A key given twice at any depth makes the line or file unreadable.
std::optional<json> parse_strict(std::string_view text) {
    auto value = base::parse_json_strict(text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace

// ---- text.jsonl --------------------------------------------------------------

std::string text_line_json(std::uint64_t id, std::string_view text) {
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
    if (!id || !id->is_number_unsigned() || !text || !text->is_string()) return std::nullopt;
    if (boxes && !boxes->is_boolean()) return std::nullopt;
    return ocr::Line{id->get<std::uint64_t>(), text->get<std::string>(), boxes && boxes->get<bool>()};
}

namespace {

void add_stored_line(StoredTexts& stored, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that is not UTF-8 is skipped on its own: one torn or damaged
    // line must not hide the texts after it.
    if (!base::is_valid_utf8(line)) return;
    auto parsed = parse_text_line(line);
    if (!parsed) return;
    stored.texts.insert_or_assign(parsed->id, std::move(parsed->text));
    if (parsed->boxes) stored.done.insert(parsed->id);
}

}  // namespace

StoredTexts read_stored_texts(std::string_view text) {
    StoredTexts stored;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        add_stored_line(stored, text.substr(at, end - at));
        at = end + 1;
    }
    return stored;
}

StoredTexts load_stored_texts() {
    auto fd = base::open_home_file(text_file_path(), O_RDONLY);
    if (!fd) return {};
    StoredTexts stored;
    // A read error keeps what was read before it; a line too long to hold is skipped.
    (void)base::read_lines(*fd, TEXT_LINE_LIMIT, [&](std::string_view line, bool whole) {
        if (whole) add_stored_line(stored, line);
    });
    ::close(*fd);
    return stored;
}

Result<void> append_text_line(std::uint64_t id, std::string_view text) {
    auto path = text_file_path();
    TRY(platform::create_private_dirs(path.parent_path()));
    int fd = TRY(base::open_home_file(path, O_RDWR | O_APPEND | O_CREAT));
    // A crash in the middle of an earlier append left a line without its
    // "\n"; the append ends it, so this line is not glued to it.
    std::string line = text_line_json(id, text);
    line += '\n';
    auto written = base::append_whole_line(fd, line);
    int closed = ::close(fd);
    TRY(std::move(written));
    if (closed != 0) return base::fail_errno();
    return {};
}

// ---- word files ----------------------------------------------------------------

std::string format_word_number(float value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // The shortest digits that read back as this float, in scientific form.
    char buf[64];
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

Result<void> write_word_file(std::uint64_t id, std::span<const Word> words) {
    auto folder = words_folder();
    TRY(platform::create_private_dirs(folder));
    auto path = folder / fmt::format("{}.json", id);
    auto temp = folder / fmt::format(".{}.json.tmp", id);
    std::string bytes = words_json(words);
    int fd = TRY(base::create_fresh_home_file(temp));
    auto written = base::write_all(fd, bytes);
    // The line that says the words are kept is written next; the words must
    // be on the disk before it is.
    if (written && ::fsync(fd) != 0) written = base::fail_errno();
    if (::close(fd) != 0 && written) written = base::fail_errno();
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = base::fail_errno();
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    return base::sync_folder(folder);
}

std::vector<Word> load_words(std::uint64_t id) {
    auto text = base::read_regular_file(words_folder() / fmt::format("{}.json", id), WORD_FILE_LIMIT);
    if (!text) return {};
    auto words = parse_words_json(*text);
    return words ? std::move(*words) : std::vector<Word>{};
}

// ---- switching off ----------------------------------------------------------------

void delete_stored_text() {
    std::error_code ec;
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

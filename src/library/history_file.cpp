/*
 * Writes and reads the lines of the history file. Each append opens the file, writes one whole
 * line and closes it again, under HISTORY_FILE_LOCK unless the caller already holds it. The
 * writers build compact JSON objects key by key, and `write_link_line` also tells the store about
 * the new link. Reading runs each line through the strict `LineParser`, then `parse_history_line`
 * picks the kind of line it is. `HistoryFold` then folds the lines in file order into one Entry
 * per id and sorts them by id at the end.
 */
#include "library/history_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/home_file.h"
#include "base/log.h"
#include "base/utf8.h"
#include "config/home_folder.h"
#include "library/json_text.h"
#include "platform/paths.h"

namespace library {

// Held around every append made through `append_history_line`. The loader also holds it while it
// reads the file and adds a missing final "\n", so no append can land in between.
std::mutex HISTORY_FILE_LOCK;

std::filesystem::path library_home() { return config::home_dir(); }

std::filesystem::path history_file_path() { return library_home() / HISTORY_FILE; }

namespace {

// Makes the home folder on every call, so a folder removed while running comes back. The file is
// opened with O_APPEND, so each line goes to the current end of the file.
Result<void> append_to_file(std::string_view bytes) {
    auto home = library_home();
    TRY(platform::create_private_dirs(home));
    int fd = TRY(base::open_home_file(home / HISTORY_FILE, O_RDWR | O_APPEND | O_CREAT));
    auto written = base::append_whole_line(fd, bytes);
    // The close happens before the write's result is checked, so the descriptor is released even
    // when the write failed. A write error is reported in preference to a close error.
    int closed = ::close(fd);
    TRY(std::move(written));
    if (closed != 0) return base::fail_errno();
    return {};
}

}  // namespace

// A failure is only logged. The caller carries on as if the line were written.
void append_history_line_locked(std::string_view bytes) {
    if (auto done = append_to_file(bytes); !done)
        append_log(fmt::format("could not update the history: {}", done.error().to_string()));
}

void append_history_line(std::string_view bytes) {
    std::lock_guard lock(HISTORY_FILE_LOCK);
    append_history_line_locked(bytes);
}

// ---- writing -----------------------------------------------------------------

namespace {

void append_key(std::string& out, std::string_view key) {
    // The only key written while `out` is still just "{" gets no comma. So "{" becomes "{\"id\":",
    // and "{\"id\":5" gets ",\"path\":". This relies on every caller starting `out` with exactly
    // "{".
    out += out.size() == 1 ? "\"" : ",\"";
    out += key;
    out += "\":";
}

}  // namespace

Result<std::string> entry_line_json(const Entry& entry) {
    const std::string& path = entry.path;
    // Unlike the app, title, url and delete code, the path is refused rather than passed through
    // `to_valid_utf8`. `write_history_entry` then logs the failure and writes no line.
    if (!base::is_valid_utf8(path)) return base::fail("path contains invalid UTF-8 characters");
    std::string out = "{";
    append_key(out, "id");
    out += std::to_string(entry.id);
    append_key(out, "path");
    append_json_string(out, path);
    // App names and titles reach us from other programs' windows; a stray
    // invalid byte must not make the whole line unreadable at the next start.
    append_key(out, "app");
    append_json_string(out, base::to_valid_utf8(entry.app));
    append_key(out, "title");
    append_json_string(out, base::to_valid_utf8(entry.title));
    append_key(out, "width");
    out += std::to_string(entry.width);
    append_key(out, "height");
    out += std::to_string(entry.height);
    // An absent url or delete code writes no key at all. The reader treats a missing key and null
    // the same way.
    if (entry.url) {
        append_key(out, "url");
        append_json_string(out, base::to_valid_utf8(*entry.url));
    }
    if (entry.delete_code) {
        append_key(out, "delete");
        append_json_string(out, base::to_valid_utf8(*entry.delete_code));
    }
    out += '}';
    return out;
}

std::string link_line_json(const LinkLine& line) {
    std::string out = "{";
    append_key(out, "id");
    out += std::to_string(line.id);
    append_key(out, "url");
    append_json_string(out, base::to_valid_utf8(line.url));
    if (line.delete_code) {
        append_key(out, "delete");
        append_json_string(out, base::to_valid_utf8(*line.delete_code));
    }
    out += '}';
    return out;
}

// The doubled braces are fmt's escapes for literal braces. This always writes `true`.
std::string gone_line_json(std::uint64_t id) { return fmt::format("{{\"id\":{},\"gone\":true}}", id); }

void write_history_entry(const Entry& entry) {
    auto json = entry_line_json(entry);
    if (!json) {
        append_log(fmt::format("could not write a history line: {}", json.error().to_string()));
        return;
    }
    // The line builders leave out the line feed, so it is added here to make the append one whole
    // line.
    json->push_back('\n');
    append_history_line(*json);
}

void write_link_line(std::uint64_t id, const std::string& url,
                     const std::optional<std::string>& delete_code) {
    std::string line = link_line_json(LinkLine{id, url, delete_code});
    line.push_back('\n');
    append_history_line(line);
    // The message is sent after the append, so the store learns of the link once its line has been
    // written.
    send_history_message(HistoryMsg{HistoryMsg::Link{id, url, delete_code}});
}

void write_gone_line(std::uint64_t id) {
    std::string line = gone_line_json(id);
    line.push_back('\n');
    append_history_line(line);
}

// ---- reading -----------------------------------------------------------------

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A strict reader for one line: a flat object whose values we need are
// strings, unsigned integers, booleans or null; other values are checked for
// well-formedness and skipped. Faster than a general JSON library on the
// 100 000-line files we must load at start, and it refuses duplicate keys.
class LineParser {
public:
    // Missing is what a Value keeps when its key never appears. UInt is only for a non-negative
    // integer without fraction or exponent that fits in 64 bits. Every other number is
    // OtherNumber.
    enum class Type { Missing, Null, Bool, UInt, OtherNumber, String, Composite };
    struct Value {
        Type type = Type::Missing;
        bool boolean = false;
        std::uint64_t uint = 0;
        std::string string;
    };
    // These index both the values array and the bits of `seen`. KeyCount is nine, which fits in an
    // unsigned mask.
    enum Key { Id, Path, App, Title, Width, Height, Url, Delete, Gone, KeyCount };

    explicit LineParser(std::string_view text) : text_(text) {}

    // Fills `values`; false when the line is not exactly one well-formed
    // object without duplicate keys.
    bool parse(Value (&values)[KeyCount]) {
        skip_space();
        if (!eat('{')) return false;
        // Unknown key names are kept by name so that duplicates among them are refused too.
        std::unordered_set<std::string> other_keys;
        unsigned seen = 0;
        skip_space();
        if (!eat('}')) {
            for (;;) {
                skip_space();
                std::string key;
                if (!parse_string(key)) return false;
                skip_space();
                if (!eat(':')) return false;
                skip_space();
                int known = known_key(key);
                if (known >= 0) {
                    if (seen & (1u << known)) return false;
                    seen |= 1u << known;
                    if (!parse_value(values[known], 0)) return false;
                } else {
                    if (!other_keys.insert(std::move(key)).second) return false;
                    Value ignored;
                    if (!parse_value(ignored, 0)) return false;
                }
                skip_space();
                if (eat(',')) continue;
                if (eat('}')) break;
                return false;
            }
        }
        skip_space();
        // Anything left after the closing brace other than white space makes the line unreadable,
        // for example "{}x".
        return pos_ == text_.size();
    }

private:
    static int known_key(std::string_view key) {
        static constexpr std::string_view names[KeyCount] = {"id",     "path", "app",    "title", "width",
                                                             "height", "url",  "delete", "gone"};
        for (int i = 0; i < KeyCount; ++i)
            if (names[i] == key) return i;
        return -1;
    }

    bool eat(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool eat_word(std::string_view word) {
        // `substr` stops at the end of the text, so a cut-off "tru" does not match and fails.
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    void skip_space() {
        while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
    }

    bool parse_value(Value& out, int depth) {
        // The depth grows by one per nested array or object, so nesting past 64 fails instead of
        // recursing further.
        if (depth > 64 || pos_ >= text_.size()) return false;
        char c = text_[pos_];
        if (c == '"') {
            out.type = Type::String;
            return parse_string(out.string);
        }
        if (c == 't' || c == 'f') {
            out.type = Type::Bool;
            out.boolean = c == 't';
            return eat_word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.type = Type::Null;
            return eat_word("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        if (c == '[' || c == '{') {
            out.type = Type::Composite;
            return skip_composite(depth);
        }
        return false;
    }

    bool skip_composite(int depth) {
        // Called with `pos_` on the opening bracket. Keys inside a nested object are parsed but
        // not checked for duplicates. After a comma a value is required, so "[1,]" fails.
        char close = text_[pos_] == '[' ? ']' : '}';
        bool object = close == '}';
        ++pos_;
        skip_space();
        if (eat(close)) return true;
        for (;;) {
            skip_space();
            if (object) {
                std::string key;
                if (!parse_string(key)) return false;
                skip_space();
                if (!eat(':')) return false;
                skip_space();
            }
            Value ignored;
            if (!parse_value(ignored, depth + 1)) return false;
            skip_space();
            if (eat(',')) continue;
            return eat(close);
        }
    }

    bool parse_number(Value& out) {
        // A negative number is never UInt, and that includes "-0".
        bool negative = eat('-');
        bool integer = !negative;
        if (pos_ >= text_.size()) return false;
        std::uint64_t value = 0;
        // A leading zero takes only one digit. In "012" the value ends after "0", and the caller
        // then finds "1" where a comma or brace must be, so the line is refused.
        if (text_[pos_] == '0') {
            ++pos_;
        } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                unsigned digit = static_cast<unsigned>(text_[pos_] - '0');
                // For 18446744073709551615 the last step checks 1844674407370955161 >
                // 1844674407370955161, which is false, so it stays UInt. For 18446744073709551616
                // the bound is 1844674407370955160, so it becomes OtherNumber. The wrapped value
                // is stored but is never read as a UInt.
                if (value > (UINT64_MAX - digit) / 10) integer = false;  // too large for an id
                value = value * 10 + digit;
                ++pos_;
            }
        } else {
            return false;
        }
        if (eat('.')) {
            integer = false;
            if (!digits()) return false;
        }
        // An exponent makes any number OtherNumber. A width written as "1e3" therefore does not
        // count as an integer.
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            integer = false;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        out.type = integer ? Type::UInt : Type::OtherNumber;
        out.uint = value;
        return true;
    }

    bool digits() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    // Returns 0..0xFFFF, or -1 when fewer than four characters remain or one of them is not a hex
    // digit.
    int hex4() {
        if (pos_ + 4 > text_.size()) return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return -1;
        }
        return v;
    }

    bool parse_string(std::string& out) {
        if (!eat('"')) return false;
        out.clear();
        for (;;) {
            // Copy the plain run up to the next quote, escape or control byte.
            std::size_t run = pos_;
            while (run < text_.size()) {
                auto c = static_cast<unsigned char>(text_[run]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++run;
            }
            std::string_view plain = text_.substr(pos_, run - pos_);
            // A run only stops at a quote, a backslash or a byte below 0x20. These are all ASCII,
            // so no multi-byte UTF-8 character is split across runs and checking each run alone is
            // enough.
            if (!base::is_valid_utf8(plain)) return false;
            out.append(plain);
            pos_ = run;
            if (pos_ >= text_.size()) return false;
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') return false;  // a raw control character
            if (pos_ >= text_.size()) return false;
            char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    int u = hex4();
                    if (u < 0) return false;
                    char32_t cp = static_cast<char32_t>(u);
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        if (!eat('\\') || !eat('u')) return false;
                        int low = hex4();
                        // A failed `hex4` returns -1, which is below 0xDC00, so it is refused here
                        // too.
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                             (static_cast<char32_t>(low) - 0xDC00);
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        return false;  // a lone low surrogate is no character
                    }
                    base::append_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

using Type = LineParser::Type;

// A missing or null value gives no text. A string is moved out of the value. Any other type
// returns false, and that makes the caller reject the kind of line it was trying.
bool optional_text(LineParser::Value& v, std::optional<std::string>& out) {
    if (v.type == Type::Missing || v.type == Type::Null) {
        out.reset();
        return true;
    }
    if (v.type != Type::String) return false;
    out = std::move(v.string);
    return true;
}

}  // namespace

// Needs a UInt id. The line is then tried as an Entry (string path, app and title, widths that fit
// 32 bits), then as a LinkLine (string url), then as a GoneLine (boolean gone). For example, a
// line whose width is 5000000000 but which has a string url is read as a LinkLine. A
// `"gone":false` line reads as a GoneLine that folding ignores.
std::optional<history::Line> parse_history_line(std::string_view line) {
    LineParser::Value v[LineParser::KeyCount];
    if (!LineParser(line).parse(v)) return std::nullopt;
    using K = LineParser::Key;
    auto is_u32 = [](const LineParser::Value& x) { return x.type == Type::UInt && x.uint <= UINT32_MAX; };

    if (v[K::Id].type != Type::UInt) return std::nullopt;
    std::uint64_t id = v[K::Id].uint;

    if (v[K::Path].type == Type::String && v[K::App].type == Type::String &&
        v[K::Title].type == Type::String && is_u32(v[K::Width]) && is_u32(v[K::Height])) {
        Entry entry;
        if (optional_text(v[K::Url], entry.url) && optional_text(v[K::Delete], entry.delete_code)) {
            entry.id = id;
            entry.path = std::move(v[K::Path].string);
            entry.app = std::move(v[K::App].string);
            entry.title = std::move(v[K::Title].string);
            entry.width = static_cast<std::uint32_t>(v[K::Width].uint);
            entry.height = static_cast<std::uint32_t>(v[K::Height].uint);
            return history::Line{std::move(entry)};
        }
    }
    if (v[K::Url].type == Type::String) {
        LinkLine link;
        if (optional_text(v[K::Delete], link.delete_code)) {
            link.id = id;
            link.url = std::move(v[K::Url].string);
            return history::Line{std::move(link)};
        }
    }
    if (v[K::Gone].type == Type::Bool) return history::Line{GoneLine{id, v[K::Gone].boolean}};
    return std::nullopt;
}

// The expected count comes from the caller, and the callers shown pass the byte size divided by
// 128 as a guess.
HistoryFold::HistoryFold(std::size_t expected_lines) {
    slot_.reserve(expected_lines);
    read_.entries.reserve(expected_lines);
}

void HistoryFold::add(std::string_view line) {
    // Stripping a trailing carriage return lets lines ending in CRLF be read. Blank lines are
    // neither parsed nor counted as unreadable.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::trim_white_space(line).empty()) return;

    auto parsed = parse_history_line(line);
    if (!parsed) {
        ++read_.unreadable;
        return;
    }
    if (auto* entry = std::get_if<Entry>(&*parsed)) {
        // `slot_` maps an id to its index in `entries`. A later Entry line with the same id
        // replaces the earlier one in place and keeps its position.
        auto [it, inserted] = slot_.try_emplace(entry->id, read_.entries.size());
        if (inserted)
            read_.entries.push_back(std::move(*entry));
        else
            read_.entries[it->second] = std::move(*entry);
    } else if (auto* link = std::get_if<LinkLine>(&*parsed)) {
        // A link line whose id has no Entry earlier in the file is dropped, so the order of lines
        // matters.
        if (auto it = slot_.find(link->id); it != slot_.end()) {
            read_.entries[it->second].url = std::move(link->url);
            read_.entries[it->second].delete_code = std::move(link->delete_code);
        }
    } else if (auto* gone = std::get_if<GoneLine>(&*parsed)) {
        // A gone line with `gone` false changes nothing.
        if (auto it = slot_.find(gone->id); it != slot_.end() && gone->gone) {
            read_.entries[it->second].url.reset();
            read_.entries[it->second].delete_code.reset();
        }
    }
}

HistoryRead HistoryFold::finish() && {
    // Until this point entries are in the order their ids first appeared in the file. `slot_`
    // keeps ids unique, so this unstable sort still gives one fixed order.
    std::sort(read_.entries.begin(), read_.entries.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return std::move(read_);
}

HistoryRead read_history_text(std::string_view text) {
    // Splits the text at each "\n". A last line without one is still folded. Text ending in "\n"
    // makes no extra empty call, because `at` then equals the size and the loop ends.
    HistoryFold fold(text.size() / 128);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        fold.add(text.substr(at, end - at));
        at = end + 1;
    }
    return std::move(fold).finish();
}

}  // namespace library

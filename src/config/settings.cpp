/*
 * Loads, checks and saves the settings record as JSON text. Reading runs read_settings_file (a
 * bounded, retried read that must yield valid UTF-8), then parse_settings (strips BOMs, runs
 * SettingsReader over the parser's events, repairs hotkey and theme), then load_settings, which
 * picks a fallback and sets SETTINGS_SAVABLE. Saving serializes the keys in a fixed order, writes
 * and flushes a temporary file, renames it over the real one and flushes the folder. save_settings
 * refuses to write while SETTINGS_SAVABLE is false, so load_settings must run first for the flag
 * to describe the file.
 */
#include "config/settings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/home_file.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "base/write_all.h"
#include "config/error_box.h"
#include "config/home_folder.h"
#include "platform/paths.h"
#include "ui/theme.h"

namespace config {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Position in KEYS is the field index that text_field, bool_field, seen_ and the array form all
// use, so the order must match both switches (for example "theme" is 12 in each).
constexpr std::array<std::string_view, 15> KEYS = {
    "hotkey",           "save_folder",     "monthly_folders", "file_name",    "host",
    "imgur_client_id",  "catbox_userhash", "custom_url",      "custom_field", "custom_header",
    "custom_link_path", "run_as_admin",    "theme",           "animations",   "read_text",
};
// Index of "host" in KEYS; the only key whose value may be an object.
constexpr std::size_t HOST_KEY = 4;
// read_settings_file makes at most this many attempts, which is nine 100 ms waits in the worst
// case.
constexpr int READ_TRIES = 10;

// Linear search over 15 names; nullopt marks an unknown key, which the reader skips rather than
// refuses.
std::optional<std::size_t> key_index(std::string_view key) {
    for (std::size_t i = 0; i < KEYS.size(); ++i)
        if (KEYS[i] == key) return i;
    return std::nullopt;
}

// Returns nullptr for the boolean indices and for 4 (host), which is how scalar decides which type
// a value must have.
std::string* text_field(Settings& s, std::size_t index) {
    switch (index) {
        case 0:
            return &s.hotkey;
        case 1:
            return &s.save_folder;
        case 3:
            return &s.file_name;
        case 5:
            return &s.imgur_client_id;
        case 6:
            return &s.catbox_userhash;
        case 7:
            return &s.custom_url;
        case 8:
            return &s.custom_field;
        case 9:
            return &s.custom_header;
        case 10:
            return &s.custom_link_path;
        case 12:
            return &s.theme;
        default:
            return nullptr;
    }
}

// Indices 2, 11, 13 and 14; with text_field this leaves only 4 unclaimed, so the final branch of
// scalar always handles host.
bool* bool_field(Settings& s, std::size_t index) {
    switch (index) {
        case 2:
            return &s.monthly_folders;
        case 11:
            return &s.run_as_admin;
        case 13:
            return &s.animations;
        case 14:
            return &s.read_text;
        default:
            return nullptr;
    }
}

// Exact lowercase match, so "Imgur" fails; this is the inverse of upload_host_key.
std::optional<UploadHost> host_from_key(std::string_view key) {
    if (key == "imgur") return UploadHost::Imgur;
    if (key == "catbox") return UploadHost::Catbox;
    if (key == "custom") return UploadHost::Custom;
    return std::nullopt;
}

// Reads the record straight from the parser's events, so a key given twice is
// seen (a DOM would keep only one of them) and unknown values are never built.
class SettingsReader : public nlohmann::json_sax<json> {
public:
    // Starts from the defaults, and each accepted value overwrites one field, so absent keys keep
    // their defaults.
    Settings settings;
    std::vector<std::string> refused;  // keys whose value was not taken

    // Every scalar goes through scalar with its kind; numbers carry no value because no field
    // takes a number.
    bool null() override { return scalar(Scalar::Null); }
    bool boolean(bool value) override {
        bool_value_ = value;
        return scalar(Scalar::Bool);
    }
    bool number_integer(number_integer_t) override { return scalar(Scalar::Number); }
    bool number_unsigned(number_unsigned_t) override { return scalar(Scalar::Number); }
    bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Number); }
    // This points at the parser's own string, valid only during this callback; scalar moves from
    // it before returning.
    bool string(string_t& value) override {
        string_value_ = &value;
        return scalar(Scalar::String);
    }
    // Returning false from any handler stops sax_parse, which then returns false.
    bool binary(binary_t&) override { return false; }

    // Checks run in order. A nested start only deepens a skip. The first start sets the object
    // form. An object inside the host object is refused. An object under an unknown key starts a
    // skip. Otherwise only slot 4 takes an object, as {"host": {"catbox": null}}, or an object in
    // array position 4.
    bool start_object(std::size_t) override {
        if (ignore_depth_ > 0) return ++ignore_depth_, true;
        if (top_ == Top::None) return top_ = Top::Object, expect_ = Expect::Key, true;
        if (host_form_ != HostForm::None) return false;  // {"custom": {...}}
        if (expect_ == Expect::Skip) return ignore_depth_ = 1, true;
        auto field = value_slot();
        if (!field) return false;
        if (*field != HOST_KEY) return false;
        host_form_ = HostForm::WantKey;
        return true;
    }
    // Closing the host object after its null commits pending_host_ and advances. Otherwise this is
    // the top object closing, which is valid only when no key is waiting for its value.
    bool end_object() override {
        if (ignore_depth_ > 0) return finish_ignored();
        if (host_form_ == HostForm::WantEnd) {
            host_form_ = HostForm::None;
            settings.host = pending_host_;
            return value_done();
        }
        if (host_form_ != HostForm::None) return false;  // {} or a missing value
        return top_ == Top::Object && expect_ == Expect::Key;
    }
    // A top-level array selects the positional form: element i fills KEYS[i]. Arrays are accepted
    // nowhere else except under an unknown key.
    bool start_array(std::size_t) override {
        if (ignore_depth_ > 0) return ++ignore_depth_, true;
        if (top_ == Top::None) return top_ = Top::Array, true;
        if (expect_ == Expect::Skip) return ignore_depth_ = 1, true;
        return false;  // no key takes an array
    }
    // Nested arrays under known keys were already refused at their start, so only the top array
    // reaches this return.
    bool end_array() override {
        if (ignore_depth_ > 0) return finish_ignored();
        return top_ == Top::Array;
    }
    // Inside the host object the single key names the host and must be known. At top level a
    // repeated known key fails the whole parse, and an unknown key sets Skip so its value, scalar
    // or nested, is dropped.
    bool key(string_t& key) override {
        if (ignore_depth_ > 0) return true;
        if (host_form_ == HostForm::WantKey) {
            auto host = host_from_key(key);
            if (!host) return false;
            pending_host_ = *host;
            host_form_ = HostForm::WantNull;
            return true;
        }
        if (host_form_ != HostForm::None) return false;  // a second key in the host object
        auto index = key_index(key);
        if (!index) return expect_ = Expect::Skip, true;
        if (seen_[*index]) return false;
        seen_[*index] = true;
        field_ = *index;
        expect_ = Expect::Field;
        return true;
    }
    // Makes sax_parse return false, which deserialize_settings turns into nullopt.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Set by the first start event and never changed afterwards.
    enum class Top { None, Object, Array };
    // In object form, whether the next value fills field_ or is thrown away.
    enum class Expect { Key, Field, Skip };
    enum class Scalar { Null, Bool, Number, String };
    // Stages of the host object: WantKey after "{", WantNull after its key, WantEnd after the
    // null.
    enum class HostForm { None, WantKey, WantNull, WantEnd };

    // The field the next value belongs to: the key just read, or the next array slot.
    std::optional<std::size_t> value_slot() {
        if (top_ == Top::Object) return expect_ == Expect::Field ? std::optional(field_) : std::nullopt;
        if (array_index_ >= KEYS.size()) return std::nullopt;  // more than 15 elements
        // In array form the position is the field, so the fifth element (index 4) is the host.
        field_ = array_index_;
        return field_;
    }

    // Array form has no duplicate check because each position is filled only once.
    bool value_done() {
        if (top_ == Top::Object)
            expect_ = Expect::Key;
        else
            ++array_index_;
        return true;
    }

    // Once the depth is back to 0 the skipped value is over, and the next event must be a key.
    bool finish_ignored() {
        if (--ignore_depth_ == 0) expect_ = Expect::Key;
        return true;
    }

    // A bare scalar document is refused, and a host object accepts only null as its value. A
    // scalar under an unknown key is dropped. Any other value must match its field: a string for a
    // text field, a boolean for a flag, a known host name for host. A null or a number under a
    // known key fails the whole parse, and so does a 16th array element.
    bool scalar(Scalar kind) {
        if (ignore_depth_ > 0) return true;
        if (top_ == Top::None) return false;  // the file must hold an object or an array
        if (host_form_ == HostForm::WantNull) {
            if (kind != Scalar::Null) return false;
            host_form_ = HostForm::WantEnd;
            return true;
        }
        if (top_ == Top::Object && expect_ == Expect::Skip) return expect_ = Expect::Key, true;
        auto index = value_slot();
        if (!index) return false;
        if (auto* text = text_field(settings, *index)) {
            // A wrong type discards the whole file, e.g. "hotkey": true gives nullopt. Only the
            // NUL case keeps the other keys and reports this one in refused.
            if (kind != Scalar::String) return false;
            // Cut at the NUL, the text would mean something else to every
            // C string it reaches; the setting keeps its default instead.
            if (string_value_->find('\0') != std::string::npos)
                refused.push_back(std::string(KEYS[*index]));
            else
                *text = std::move(*string_value_);
        } else if (auto* flag = bool_field(settings, *index)) {
            if (kind != Scalar::Bool) return false;
            *flag = bool_value_;
        } else {
            if (kind != Scalar::String) return false;
            auto host = host_from_key(*string_value_);
            if (!host) return false;
            settings.host = *host;
        }
        return value_done();
    }

    Top top_ = Top::None;
    Expect expect_ = Expect::Key;
    // KEYS index of the value expected next.
    std::size_t field_ = 0;
    // Number of elements taken so far in array form.
    std::size_t array_index_ = 0;
    // Nesting depth inside a skipped object or array; while above 0, every event except closings
    // is swallowed.
    int ignore_depth_ = 0;
    // One bit per KEYS entry, set by a key's first appearance, so a second appearance fails.
    std::bitset<15> seen_;
    HostForm host_form_ = HostForm::None;
    // Holds the host named inside the object until the object closes; settings.host changes only
    // then.
    UploadHost pending_host_ = UploadHost::Imgur;
    bool bool_value_ = false;
    string_t* string_value_ = nullptr;
};

// What an ordinary settings file can never need; a larger one is not read.
constexpr std::size_t SETTINGS_LIMIT = 1 << 20;

// Non-UTF-8 text is reported as EILSEQ so the caller sets the file aside instead of retrying.
Result<std::string> read_once(const fs::path& path) {
    auto text = TRY(base::read_regular_file(path, SETTINGS_LIMIT));
    if (!base::is_valid_utf8(text)) return base::fail_os(EILSEQ);
    return text;
}

// A FIFO, a device or a huge file in the settings' place reads like a file
// that is not UTF-8: it is set aside, never waited on.
bool is_invalid_data(int code) { return code == EILSEQ || code == EINVAL || code == EFBIG; }

// A link or another user's file is left where it is, without retries.
bool is_refused(int code) { return code == ELOOP || code == EPERM; }

// The reader stops at a number out of a double's range even under a key it
// would skip; such a number (never a valid setting, as no number is) is read
// as 0 instead.
bool is_json_number(std::string_view n) {
    // Grammar: optional "-", then a single "0" or a run of digits, an optional fraction with at
    // least one digit, and an optional exponent with an optional sign and digits.
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < n.size() && n[i] >= '0' && n[i] <= '9') ++i;
        return i > from;
    };
    if (i < n.size() && n[i] == '-') ++i;
    // A leading zero takes no further digits: for "01", i stops at 1 and the final length check
    // fails.
    if (i < n.size() && n[i] == '0')
        ++i;
    else if (!digits())
        return false;
    // A dot must be followed by digits: "1." returns false.
    if (i < n.size() && n[i] == '.' && (++i, !digits())) return false;
    if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
        ++i;
        if (i < n.size() && (n[i] == '+' || n[i] == '-')) ++i;
        if (!digits()) return false;
    }
    // The whole run must match, so runs such as "1-2" that the scanner below groups together are
    // left untouched.
    return i == n.size();
}

// Copies the text, passing over string contents, and replaces each number run outside strings with
// "0" when it is a valid JSON number that from_chars reports as out of range: {"x": 1e999} becomes
// {"x": 0}. Everything else is copied byte for byte, so a malformed number still reaches the
// parser and fails there.
std::string with_huge_numbers_as_zero(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (in_string) {
            out += c;
            // The escaped character is copied together with its backslash, so \" inside a string
            // does not end string mode.
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                in_string = false;
            ++i;
            continue;
        }
        // The quote itself is copied by the next branch; string mode starts with the following
        // character.
        if (c == '"') in_string = true;
        if (c != '-' && !(c >= '0' && c <= '9')) {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        // Greedy over digits, signs, dots and e/E, so a run can span more than one token;
        // is_json_number then rejects it and it is copied as it is.
        while (end < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '+' ||
                text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
            ++end;
        std::string_view number = text.substr(i, end - i);
        double value = 0;
        auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The range error counts only for a well-formed JSON number; any other run is copied
        // unchanged.
        if (is_json_number(number) && error == std::errc::result_out_of_range)
            out += '0';
        else
            out.append(number);
        i = end;
    }
    return out;
}

// replace_extension adds the dot, so settings.json with "json.bad" gives settings.json.bad.
fs::path sibling(const fs::path& path, std::string_view extension) {
    auto out = path;
    out.replace_extension(extension);
    return out;
}

// Any write or fsync failure still closes the descriptor and returns that earlier error, not the
// error from close.
Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
    int fd = TRY(base::create_fresh_home_file(path));
    if (auto written = base::write_all(fd, bytes); !written) {
        ::close(fd);
        return written;
    }
    if (::fsync(fd) != 0) {
        // The fsync errno is captured before close can replace it.
        auto error = Error::last_os();
        ::close(fd);
        return std::unexpected(std::move(error));
    }
    if (::close(fd) != 0) return base::fail_errno();
    return {};
}

}  // namespace

std::string_view upload_host_key(UploadHost host) {
    switch (host) {
        case UploadHost::Imgur:
            return "imgur";
        case UploadHost::Catbox:
            return "catbox";
        case UploadHost::Custom:
            return "custom";
    }
    // Reached only for a value outside the three enumerators.
    return "imgur";
}

fs::path settings_path() { return home_dir() / "settings.json"; }

// Success, a missing file, invalid data, a refused path or the tenth attempt ends the loop. Any
// other error is retried after 100 ms.
Result<std::string> read_settings_file(const fs::path& path,
                                       const std::function<void(std::chrono::milliseconds)>& sleep) {
    for (int attempt = 1;; ++attempt) {
        auto text = read_once(path);
        if (text) return text;
        int code = text.error().os_code;
        if (code == ENOENT || is_invalid_data(code) || is_refused(code) || attempt == READ_TRIES) return text;
        // A caller-supplied sleep replaces the real wait; it is passed the same 100 ms.
        if (sleep)
            sleep(std::chrono::milliseconds(100));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::optional<Settings> deserialize_settings(std::string_view text, std::vector<std::string>* refused) {
    SettingsReader reader;
    try {
        // Strict mode makes text after the document a failure. The parser sees the rewritten text,
        // with out-of-range numbers already turned into 0.
        if (!json::sax_parse(with_huge_numbers_as_zero(text), &reader, json::input_format_t::json, true))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Filled only on success; after a failure the caller's vector is left as it was.
    if (refused) *refused = std::move(reader.refused);
    return std::move(reader.settings);
}

std::optional<Settings> parse_settings(std::string_view text, std::vector<std::string>* refused) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
    auto settings = deserialize_settings(text, refused);
    if (!settings) return std::nullopt;
    // These repairs run after the reader and do not add the key to refused.
    if (base::trim_white_space(settings->hotkey).empty()) settings->hotkey = DEFAULT_HOTKEY;
    if (!theme::is_known(settings->theme)) settings->theme = DEFAULT_THEME;
    return settings;
}

std::string serialize_settings(const Settings& s) {
    // ordered_json keeps insertion order, so the keys come out in KEYS order.
    nlohmann::ordered_json out;
    out["hotkey"] = s.hotkey;
    out["save_folder"] = s.save_folder;
    out["monthly_folders"] = s.monthly_folders;
    out["file_name"] = s.file_name;
    out["host"] = upload_host_key(s.host);
    out["imgur_client_id"] = s.imgur_client_id;
    out["catbox_userhash"] = s.catbox_userhash;
    out["custom_url"] = s.custom_url;
    out["custom_field"] = s.custom_field;
    out["custom_header"] = s.custom_header;
    out["custom_link_path"] = s.custom_link_path;
    out["run_as_admin"] = s.run_as_admin;
    out["theme"] = s.theme;
    out["animations"] = s.animations;
    out["read_text"] = s.read_text;
    // Texts only come from a valid file or from setters that replace bad bytes,
    // but a stray one must not throw here: it is written as U+FFFD.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SetAside set_aside_bad_settings(const fs::path& path) {
    fs::path bad = sibling(path, "json.bad");
    std::string message = "Morvane could not read its settings, so it started with the defaults.\n\n";
    if (::rename(path.c_str(), bad.c_str()) == 0)
        message += fmt::format("The old file was kept as {}", bad.string());
    else
        message += fmt::format("The old file is {}, and it could not be moved aside ({}).", path.string(),
                               Error::last_os().cause());
    // A file that stayed in place is never overwritten during this run.
    return {Settings{}, std::move(message), !metadata_readable(path)};
}

void show_alert(const std::string& message) { show_error_box(message); }

void start_alert_thread(std::string message) {
    (void)base::spawn_named("alert", [message = std::move(message)] { show_alert(message); });
}

// Four outcomes. A parsed file is used, and each refused key is logged. A missing file gives
// silent defaults. A read error other than invalid data (a refused path, or tries used up) gives
// defaults with saving off, and the file stays put. Invalid data or a failed parse sets the file
// aside.
Settings load_settings(const AlertSink& alert) {
    fs::path path = settings_path();
    Settings settings;
    std::optional<std::string> message;
    bool savable = true;

    auto text = read_settings_file(path);
    std::vector<std::string> refused;
    std::optional<Settings> parsed = text ? parse_settings(*text, &refused) : std::nullopt;
    if (parsed) {
        settings = std::move(*parsed);
        for (const auto& key : refused)
            append_log(fmt::format("setting {} is not valid, using the default", key));
    } else if (!text && text.error().os_code == ENOENT) {
        // A first run: the defaults, silently.
    } else if (!text && !is_invalid_data(text.error().os_code)) {
        message = fmt::format(
            "Morvane could not open its settings ({}), so it is using the defaults for now.\n\n"
            "Your settings are safe in {}. Restart Morvane to load them.",
            text.error().cause(), path.string());
        savable = false;
    } else {
        auto aside = set_aside_bad_settings(path);
        settings = std::move(aside.settings);
        message = std::move(aside.message);
        savable = aside.savable;
    }

    // Written on every path, including a first run, so it always reflects this load.
    SETTINGS_SAVABLE.exchange(savable);
    if (message) {
        append_log(*message);
        // The message is always logged; an empty alert sink only skips the box.
        if (alert) alert(std::move(*message));
    }
    return settings;
}

Result<void> save_settings(const Settings& settings) {
    // Fails with NOT_SAVABLE_TEXT whenever the last load turned saving off.
    if (!SETTINGS_SAVABLE.load()) return base::fail(std::string(NOT_SAVABLE_TEXT));
    fs::path path = settings_path();
    TRY(platform::create_private_dirs(path.parent_path()).context("creating settings folder"));
    std::string text = serialize_settings(settings);
    // The temporary file sits in the same folder, so the rename replaces the old file in one step
    // and a crash leaves either the old text or the new one.
    fs::path temporary = sibling(path, "json.tmp");
    TRY(write_private_file(temporary, text).context("writing settings"));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return std::unexpected(Error::last_os().context("replacing settings"));
    // The rename itself reaches the disk with the folder.
    int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, its flush is skipped and the save still reports success.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

// Skips load_settings' side effects (no move, log or flag change), so it can run before the
// settings are loaded.
bool read_run_as_admin() {
    auto text = read_settings_file(settings_path());
    if (!text) return false;
    auto settings = parse_settings(*text);
    return settings && settings->run_as_admin;
}

bool settings_file_missing() { return !metadata_readable(settings_path()); }

}  // namespace config

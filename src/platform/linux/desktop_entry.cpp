/*
 * Reads, writes and edits the keys of the [Desktop Entry] group of a desktop-entry file, and
 * converts values and Exec arguments to and from their escaped form. Reading keeps only that group
 * and unescapes values. write_desktop_entry emits the group afresh, while update_desktop_entry
 * rewrites the existing text line by line, replacing matching keys in place and adding the rest at
 * the group's end. Both writers go through replace_file, which renames a synced temporary file
 * over the target.
 */
#include "platform/desktop_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/write_all.h"

namespace platform {

namespace {

constexpr std::string_view GROUP = "[Desktop Entry]";

std::optional<std::string> slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool is_group_header(std::string_view line) {
    line = trim(line);
    // Any line starting with '[' after trimming is a header, so a header for another group ends
    // the one being read.
    return !line.empty() && line.front() == '[';
}

// The key of a "Key=value" line, or empty for comments and other lines.
std::string_view line_key(std::string_view line) {
    auto eq = line.find('=');
    // Comment lines are checked after trimming, so an indented "# a=b" is still a comment.
    if (eq == std::string_view::npos || trim(line).starts_with('#')) return {};
    return trim(line.substr(0, eq));
}

Result<void> replace_file(const std::filesystem::path& file, const std::string& content) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return base::fail_os(ec.value());
    auto tmp = file;
    tmp += ".tmp";
    // Writing to file.tmp and renaming it over the target means readers see either the old file or
    // the whole new one; mode 0644 is still reduced by the umask.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return base::fail_errno();
    if (auto written = base::write_all(fd, content); !written) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return written;
    }
    // The data must reach the disk before the rename makes it visible; a failed close is treated
    // like a failed sync.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto err = base::fail_errno();
        ::unlink(tmp.c_str());
        return err;
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        auto err = base::fail_errno();
        ::unlink(tmp.c_str());
        return err;
    }
    return {};
}

}  // namespace

std::string escape_desktop_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    // A leading blank would be lost to the reader's trimming.
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

std::string unescape_desktop_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (char c = text[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Unknown escapes keep both characters, so "a\qb" stays "a\qb".
                out += '\\', out += c;
        }
    }
    return out;
}

std::string quote_exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        // Inside the double quotes these four characters take a backslash and % is doubled, so
        // a$b%c becomes "a\$b%%c".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

ExecProgram exec_program(std::string_view command) {
    ExecProgram result;
    // For "\"/opt/my app/run\" --x" the result is program /opt/my app/run with quoted set: reading
    // stops at the closing quote, a backslash passes the next character through, and %% folds to
    // %.
    if (command.starts_with('"')) {
        result.quoted = true;
        for (std::size_t i = 1; i < command.size(); ++i) {
            char c = command[i];
            if (c == '"') break;
            if (c == '\\' && i + 1 < command.size())
                c = command[++i];
            else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%')
                ++i;
            result.program += c;
        }
        return result;
    }
    // Without a leading quote the whole command text is kept, with each %% folded to %.
    for (std::size_t i = 0; i < command.size(); ++i) {
        result.program += command[i];
        if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '%') ++i;
    }
    return result;
}

std::optional<std::map<std::string, std::string>> read_desktop_entry(const std::filesystem::path& file) {
    auto text = slurp(file);
    if (!text) return std::nullopt;
    std::map<std::string, std::string> keys;
    bool in_group = false;
    for (const auto& line : split_lines(*text)) {
        if (is_group_header(line)) {
            in_group = trim(line) == GROUP;
            continue;
        }
        auto key = line_key(line);
        if (!in_group || key.empty()) continue;
        // The value is everything after the first '=', trimmed, so "Name = A=B" gives key Name and
        // value "A=B".
        auto value = trim(std::string_view(line).substr(line.find('=') + 1));
        keys.emplace(std::string(key), unescape_desktop_value(value));  // the first of a repeated key counts
    }
    return keys;
}

Result<void> write_desktop_entry(const std::filesystem::path& file, const DesktopKeys& keys) {
    std::string content = std::string(GROUP) + "\n";
    for (const auto& [key, value] : keys) content += key + "=" + escape_desktop_value(value) + "\n";
    return replace_file(file, content);
}

Result<void> update_desktop_entry(const std::filesystem::path& file, const DesktopKeys& keys) {
    auto text = slurp(file);
    if (!text) return base::fail_errno();
    auto lines = split_lines(*text);
    // done[k] marks keys already written into an existing line, so a key repeated in the file is
    // rewritten only at its first occurrence and later copies stay.
    std::vector<bool> done(keys.size(), false);
    std::size_t group_end = lines.size();
    bool in_group = false, seen_group = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_group_header(lines[i])) {
            // group_end becomes the index of the header that follows the [Desktop Entry] group; if
            // that group runs to the end of the file it stays lines.size().
            if (in_group) group_end = i;
            in_group = trim(lines[i]) == GROUP;
            seen_group = seen_group || in_group;
            continue;
        }
        if (!in_group) continue;
        auto key = line_key(lines[i]);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!done[k] && key == keys[k].first) {
                lines[i] = keys[k].first + "=" + escape_desktop_value(keys[k].second);
                done[k] = true;
            }
        }
    }
    if (!seen_group) return base::fail("not a desktop entry");
    // Keys the group did not have go at its end, before the next group.
    if (group_end < lines.size())
        while (group_end > 0 && trim(lines[group_end - 1]).empty()) --group_end;
    std::vector<std::string> added;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!done[k]) added.push_back(keys[k].first + "=" + escape_desktop_value(keys[k].second));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(group_end), added.begin(), added.end());
    std::string content;
    for (const auto& line : lines) content += line + "\n";
    return replace_file(file, content);
}

}  // namespace platform

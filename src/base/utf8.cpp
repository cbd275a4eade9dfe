/*
 * Validates, repairs and trims UTF-8 text. utf8_sequence_length is the one rule for a well-formed
 * sequence at an offset. is_valid_utf8 and to_valid_utf8 use it directly, and trim_white_space
 * uses it through utf8_char_at, to step through text. append_utf8 goes the other way and encodes
 * one code point.
 */
#include "base/utf8.h"

#include <cstdint>

namespace base {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b = byte(at);
    // Continuation bytes 0x80 to 0xBF, and 0xC0 and 0xC1 (which could only start overlong two-byte
    // forms), match no branch and reach the final 0.
    if (b < 0x80) return 1;
    // The bytes left from at; each branch checks it, so no read passes the end.
    std::size_t left = text.size() - at;
    auto cont = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return left >= 2 && cont(at + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !cont(at + 1) || !cont(at + 2)) return 0;
        unsigned char b1 = byte(at + 1);
        // E0 needs a second byte of at least A0, so three bytes never encode below U+0800. ED
        // allows at most 9F, which keeps out U+D800 to U+DFFF.
        if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !cont(at + 1) || !cont(at + 2) || !cont(at + 3)) return 0;
        unsigned char b1 = byte(at + 1);
        if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII runs dominate history lines; skip them eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            __builtin_memcpy(&word, text.data() + i, 8);
            // Any byte with its top bit set stops the skip, and the byte-wise check resumes at the
            // start of that word.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= text.size()) break;
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Picks the form by size. For example, U+00E9 is below 0x800, so it becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_valid_utf8(std::string_view text) {
    // Valid input is copied unchanged and skips the byte-by-byte rebuild.
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = utf8_sequence_length(text, i);
        if (n > 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        // For example, bytes 41 C3 28 give 41, EF BF BD, 28. C3 lacks a continuation, so only C3
        // is replaced and 28 is read again.
        out += "\xEF\xBF\xBD";  // one per bad byte
        ++i;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Utf8Char c = utf8_char_at(text, begin);
        // A bad byte reads as U+FFFD, which is no space.
        if (!is_white_space(c.code)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        Utf8Char c = utf8_char_at(text, start);
        // If the sequence found does not end exactly at end, the tail is not one clean character
        // and trimming stops.
        if (c.length != end - start || !is_white_space(c.code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace base

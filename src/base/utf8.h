// UTF-8 checks for texts that come from files, window titles, paths and hosts.
//
//   if (!base::is_valid_utf8(bytes)) ...          // strict: no overlongs, surrogates or > U+10FFFF
//   std::string shown = base::to_valid_utf8(bytes);  // every bad byte becomes U+FFFD
//   base::decode_utf8(text, [](char32_t c) { ... });  // bad bytes come out as U+FFFD
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Length of the valid sequence starting at `at`, or 0 when the bytes there are
// not a valid UTF-8 sequence.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Replaces each byte that starts no valid sequence with U+FFFD.
std::string to_valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

struct Utf8Char {
    char32_t code;       // U+FFFD for a byte that starts no valid sequence
    std::size_t length;  // bytes taken: 1 to 4, and 1 for such a byte
};

// The character starting at `at` (< text.size()).
inline Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
    std::size_t n = utf8_sequence_length(text, at);
    if (n == 0) return {0xFFFD, 1};
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    auto tail = [&](std::size_t k) { return static_cast<char32_t>(byte(k) & 0x3Fu); };
    switch (n) {
        case 1:
            return {byte(0), 1};
        case 2:
            return {(byte(0) & 0x1Fu) << 6 | tail(1), 2};
        case 3:
            return {(byte(0) & 0x0Fu) << 12 | tail(1) << 6 | tail(2), 3};
        default:
            return {(byte(0) & 0x07u) << 18 | tail(1) << 12 | tail(2) << 6 | tail(3), 4};
    }
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Calls `f` with each code point; invalid bytes come out as U+FFFD, one each.
template <typename F>
void decode_utf8(std::string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        Utf8Char c = utf8_char_at(text, i);
        f(c.code);
        i += c.length;
    }
}

}  // namespace base

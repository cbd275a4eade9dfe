// UTF-8 checks for texts that come from files, window titles and paths.
//
//   if (!is_valid_utf8(bytes)) ...          // strict: no overlongs, surrogates or > U+10FFFF
//   std::string shown = to_valid_utf8(bytes);  // every bad sequence becomes U+FFFD
//   decode_utf8(text, [](char32_t c) { ... });  // text already known to be valid
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace library {

// Length of the valid sequence starting at `at`, or 0 when the bytes there are
// not a valid UTF-8 sequence.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Replaces each byte that starts no valid sequence with U+FFFD.
std::string to_valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

// Calls `f` with each code point; invalid bytes come out as U+FFFD.
template <typename F>
void decode_utf8(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) {
            f(char32_t{0xFFFD});
            ++i;
            continue;
        }
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        if (n == 1)
            c = b;
        else if (n == 2)
            c = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        else if (n == 3)
            c = (b & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        else
            c = (b & 0x07u) << 18 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12 |
                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6 |
                (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
        f(c);
        i += n;
    }
}

}  // namespace library

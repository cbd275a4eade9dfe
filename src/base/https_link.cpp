/*
 * Checks the prefix and a non-empty host first, then rejects invalid UTF-8 before decoding, so the
 * scan only sees whole code points.
 */
#include "base/https_link.h"

#include "base/utf8.h"

namespace base {

namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_https_link(std::string_view text) {
    constexpr std::string_view prefix = "https://";
    if (text.size() <= prefix.size() || !text.starts_with(prefix)) return false;
    auto host_end = text.find_first_of("/?#", prefix.size());
    if (host_end == prefix.size()) return false;
    if (!is_valid_utf8(text)) return false;
    bool clean = true;
    decode_utf8(text,
                [&](char32_t c) { clean = clean && !is_white_space(c) && !is_control(c) && c != U'"'; });
    return clean;
}

}  // namespace base

// The one test for a plain https address, shared by everything that opens,
// keeps or downloads from a link that came from outside.
//
//   if (base::is_https_link(reply_body)) keep(reply_body);
//
// True only when the text is longer than "https://", begins with exactly that
// (lower case), has a non-empty host part (up to the first "/", "?" or "#"),
// is UTF-8 and holds no white space, no control character (U+0000 to U+001F,
// U+007F to U+009F) and no double quote.
#pragma once

#include <string_view>

namespace base {

bool is_https_link(std::string_view text);

}  // namespace base

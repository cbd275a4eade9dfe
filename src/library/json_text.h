// JSON strings as the library's files write them: only the escapes JSON
// requires ("\"", "\\", \b \f \n \r \t, other controls as \u00xx); "/" and
// non-ASCII text are written as they are.
#pragma once

#include <string>
#include <string_view>

namespace library {

void append_json_string(std::string& out, std::string_view text);

}  // namespace library

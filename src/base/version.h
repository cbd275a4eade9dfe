// The program's name and version as it writes them (log, desktop entries,
// the release check).
#pragma once

#include <string_view>

namespace base {

inline constexpr std::string_view PRODUCT = "Morvane";
inline constexpr std::string_view VERSION = "0.2.4";

}  // namespace base

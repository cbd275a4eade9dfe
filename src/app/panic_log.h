// The panic hook's report: "panic: ", the failure, a line feed and the
// backtrace, appended to the log as one entry.
//
//   platform::install_panic_hook(&app::log_panic);   // first thing in main
#pragma once

#include <string_view>

namespace app {

void log_panic(std::string_view message, std::string_view backtrace);

}  // namespace app

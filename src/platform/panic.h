// The last words of a crashing process.
//
//   platform::install_panic_hook(&log_panic);   // once, first thing in main
//
// Both an uncaught C++ exception (std::terminate) and the fatal signals
// SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL call the reporter once with a
// description and the backtrace of the failing thread; then the process takes
// the default action (abort / the signal's own). Nothing is printed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using PanicReporter = void (*)(std::string_view message, std::string_view backtrace);

void install_panic_hook(PanicReporter report);

// The calling thread's frames, one per line.
std::string capture_backtrace();

}  // namespace platform

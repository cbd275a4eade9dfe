/*
 * Joins a panic's message and backtrace into one entry and appends it to the log.
 */
#include "app/panic_log.h"

#include <string>

#include "base/log.h"

namespace app {

void log_panic(std::string_view message, std::string_view backtrace) {
    std::string entry = "panic: ";
    entry += message;
    entry += '\n';
    entry += backtrace;
    append_log(entry);
}

}  // namespace app

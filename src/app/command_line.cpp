/*
 * Scans the arguments once, left to right, setting a field for each exact match; a repeated flag
 * stays set and a later "--hotkey" replaces an earlier one.
 */
#include "app/command_line.h"

namespace app {

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--hotkey") {
            // The value is taken even when it looks like an option. Example: {"--hotkey",
            // "--history"} gives hotkey "--history" and leaves history false.
            if (i + 1 < args.size())
                out.hotkey = args[++i];
            else
                out.hotkey.reset();
        } else if (arg == "--history") {
            out.history = true;
        } else if (arg == "--settings") {
            out.settings = true;
        } else if (arg == "--elevated") {
            out.elevated = true;
        } else if (arg == "--after-update") {
            out.after_update = true;
        }
    }
    return out;
}

}  // namespace app

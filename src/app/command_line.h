// The command line: options are recognised only when an argument equals the
// option text exactly.
//
//   auto options = app::parse_command_line({argv + 1, argv + argc});
//
// "--hotkey" takes the next argument whatever it is; "--hotkey" as the last
// argument drops an earlier value. Every other argument is ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

struct CommandLine {
    std::optional<std::string> hotkey;
    bool settings = false;
    bool history = false;
    bool elevated = false;
    bool after_update = false;

    bool operator==(const CommandLine&) const = default;
};

CommandLine parse_command_line(std::span<const std::string> args);

}  // namespace app

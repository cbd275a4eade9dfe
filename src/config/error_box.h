// The program's modal warning box, captioned "Morvane".
//
//   config::show_error_box("Morvane could not open its window (...) and has to close.");
//
// Callable from any thread; it blocks that thread until the user closes the
// box. Before the UI exists, or without a display, the text goes to standard
// error instead.
#pragma once

#include <string_view>

namespace config {

void show_error_box(std::string_view text);

}  // namespace config

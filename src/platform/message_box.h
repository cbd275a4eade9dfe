// Warning boxes, from any thread.
//
//   platform::show_warning_box("Morvane", "Morvane could not read its settings ...");
//
// Once the Qt application exists (`set_message_box_ui(true)`, called by main
// right after creating it), the box is a QMessageBox on the UI thread and the
// calling thread blocks until the user closes it. The box is not modal: the
// other windows (overlays, cards) keep their mouse and keyboard meanwhile. When Qt cannot start
// (`set_message_box_ui(false)`) the text goes to standard error. A worker
// thread that asks before either happened waits for the decision; the main
// thread writes to standard error at once instead.
#pragma once

#include <string_view>

namespace platform {

// Whether the Qt UI can start: a display answers (or a non-X Qt platform was
// asked for). Qt itself would end the process when it cannot reach one.
bool display_reachable();

void set_message_box_ui(bool available);
void show_warning_box(std::string_view caption, std::string_view text);

}  // namespace platform

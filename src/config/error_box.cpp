/*
 * Hands the text to the platform's warning box, captioned with the program's name.
 */
#include "config/error_box.h"

#include "platform/message_box.h"

namespace config {

void show_error_box(std::string_view text) { platform::show_warning_box("Morvane", text); }

}  // namespace config

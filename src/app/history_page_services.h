// The History page's services as the program provides them: the desktop
// opens a capture or shows it in its folder, and the drawing editor opens
// through the same entry the preview card's Draw uses.
//
//   services.history = app::history_page_services();   // into MainWindowServices at launch
#pragma once

#include "main_window/history_page.h"

namespace app {

main_window::HistoryServices history_page_services();

}  // namespace app

// Where a lower subsystem's events meet a higher one's actions. The folders
// below `app` never call upwards: they raise events on channels or call
// callbacks, and the launch connects them here.
//
//   app::follow_settings(app);                                  // theme and motion follow the settings
//   library::start_history(folder, app, app::show_capture_preview);
//   library::start_upload_queue(app, app::show_upload_event);
//   app::install_card_actions(app);
#pragma once

#include "library/history.h"
#include "library/upload.h"

namespace ui {
class App;
}

namespace app {

// Applies the theme and the animations switch of the Settings global now and
// after every change of it.
void follow_settings(ui::App& app);

// A new capture that asked for it shows in the preview card.
void show_capture_preview(ui::App& app, library::HistoryEffects::Preview preview);

// Every outcome of the upload queue shows as its toast.
void show_upload_event(ui::App& app, library::UploadEvent event);

// The cards' Upload button and their upload count reach the upload queue,
// their Draw button opens the drawing editor, and the ready toast's click
// starts the update.
void install_card_actions(ui::App& app);

// What the main window's pages ask of the program (the desktop, the sign-in
// entry, the drawing editor); installed before the first window opens.
void install_main_window_services(ui::App& app);

}  // namespace app

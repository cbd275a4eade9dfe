#include "app/history_page_services.h"

#include "app/shell.h"
#include "capture/corner.h"

namespace app {

main_window::HistoryServices history_page_services() {
    main_window::HistoryServices s;
    s.open_picture = [](const std::filesystem::path& path) { open_picture(path); };
    s.show_picture_in_folder = [](const std::filesystem::path& path) { show_picture_in_folder(path); };
    s.open_or_focus_drawing = [](ui::App& app, main_window::CaptureId id) {
        const auto& draw = capture::card_actions(app).open_or_focus_drawing;
        if (draw) draw(app, id);
    };
    // The paste queue, uploads, take-downs and the clipboard are the page's own defaults.
    return s;
}

}  // namespace app

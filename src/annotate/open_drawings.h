// Opening the drawing editor: one window per capture.
//
//   annotate::open_or_focus_drawing(app, capture_id);   // History page, preview card's Draw
//
// The first request for a capture reads its file on the background executor
// and opens the editor window around a new `Drawing`; a request while the
// picture is being read does nothing; a request for a capture whose editor
// is open brings that window forward. `OpenDrawings` remembers which
// captures have an editor; the entry goes when the editor's view is
// released, however its window closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "framework/app.h"
#include "framework/geometry.h"
#include "framework/system.h"
#include "library/thumbnail.h"

namespace annotate {

// Capture id -> its editor window; an entry without a window is an editor
// on its way (the picture is being read or the window opened).
struct OpenDrawings {
    std::map<std::uint64_t, std::optional<ui::WindowId>> windows;
};

inline constexpr char DRAWING_WINDOW_TITLE[] = "Morvane drawing";
inline constexpr ui::Size DRAWING_MIN_SIZE{620, 460};

// The editor window's logical size for a picture: the picture plus the
// chrome around it, no larger than the display less 140 px each way, and
// never below the minimum (which wins on a small display).
ui::Size drawing_window_size(std::uint32_t picture_width, std::uint32_t picture_height,
                             std::optional<ui::Size> display);

// The primary display's logical size, when there is one.
std::optional<ui::Size> primary_display_size();

// The editor window's options for a picture, centred on the primary display.
ui::WindowOptions drawing_window_options(std::uint32_t picture_width, std::uint32_t picture_height);

void open_or_focus_drawing(ui::App& app, std::uint64_t capture_id);

// Reads and decodes a capture's file as RGBA; errors carry "reading the screenshot".
Result<library::RgbaImage> read_capture_picture(const std::filesystem::path& path);

// Back on the UI thread with the read's result: opens the window or forgets the capture.
void finish_opening_drawing(ui::App& app, std::uint64_t capture_id, const std::filesystem::path& path,
                            std::string app_name, std::string title, Result<library::RgbaImage> picture);

// Opens the editor window around a new `Drawing` and watches for the view's
// release; `options` are the window's (tests open headless ones).
Result<ui::WindowId> open_drawing_window(ui::App& app, std::uint64_t capture_id, std::string app_name,
                                         std::string title, library::RgbaImage picture,
                                         std::optional<ui::WindowOptions> options = std::nullopt);

}  // namespace annotate

// Desktop services the views need: displays, clipboard text, a folder
// picker, the character palette.
//
//   for (const ui::Display& d : ui::displays()) place_card(d.work_area, d.scale);
//   options.bounds = ui::center_bounds(std::nullopt, {1180, 780});   // on the primary display
//   ui::write_clipboard_text("https://...");
//   std::optional<std::string> pasted = ui::read_clipboard_text();   // nullopt: no text on it
//   ui::pick_folder(app, "Screenshots folder", current, [](std::optional<std::filesystem::path> p, ui::App& app) {...});
//
// The system light/dark appearance is on the App (app.h: appearance(),
// observe_appearance()); it comes from src/platform/appearance.h.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/geometry.h"

namespace ui {

class App;

struct Display {
    std::string name;
    IRect bounds;     // physical pixels of the virtual screen
    IRect work_area;  // bounds minus panels and docks
    float scale = 1;  // device pixels per logical pixel
    bool primary = false;
};

std::vector<Display> displays();
std::optional<Display> primary_display();

// Bounds of `logical` size (scaled by the display's scale) centred on the
// display, the primary one when none is given; at the origin, unscaled, when
// there is no display at all.
IRect center_bounds(std::optional<Display> display, Size logical);

std::optional<std::string> read_clipboard_text();
void write_clipboard_text(std::string_view text);

// Opens the desktop's folder chooser without blocking the loop; the answer
// (nullopt when cancelled) arrives as a task on the UI thread.
void pick_folder(App& app, const std::string& title, const std::filesystem::path& start,
                 std::function<void(std::optional<std::filesystem::path>, App&)> done);

// Opens the desktop's character picker when one is installed; false otherwise.
bool open_character_palette();

}  // namespace ui

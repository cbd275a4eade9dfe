// The notification-area icon and its menu.
//
//   app::create_tray(app);                 // once, at launch
//   app::set_tray_tooltip("Morvane - Ctrl + Alt + W");
//   app::refresh_tray_icon(app);           // the desktop's light/dark value changed
//   app::remove_tray(app);                 // before the program quits
//
// A left click (released) shows the main window; the menu holds "History",
// "Settings", "Check for updates", a separator and "Quit Morvane". Clicks and
// picks only send a `TrayCommand` into a channel; the UI-thread listener
// carries it out. The glyph is drawn dark on a light panel and white
// otherwise, asked again each time a tray host docks the icon.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class QSystemTrayIcon;
class QMenu;

namespace ui {
class App;
}

namespace app {

enum class TrayCommand : std::uint8_t {
    Show = 0,  // left click: the main window, page kept
    History = 1,
    Settings = 2,
    CheckForUpdates = 3,
    Quit = 4,
};

// App global, holding the icon while it exists (icon empty after remove_tray).
struct TrayHandle {
    std::shared_ptr<QSystemTrayIcon> icon;
    std::shared_ptr<QMenu> menu;
    bool taskbar_light = false;
};

void create_tray(ui::App& app);
void set_tray_tooltip(std::string_view text);
void refresh_tray_icon(ui::App& app);
void remove_tray(ui::App& app);

// Whether the panel showing the icon is light, by the tray's own colours,
// else the portal's light or dark preference, else the pixels around the
// docked icon; dark when none of them answers.
bool taskbar_is_light();
// The icon's side in pixels: the style's small-icon size, at least 16.
int tray_icon_side();
// Straight-alpha RGBA of the single-colour emblem for that panel.
std::vector<std::uint8_t> tray_icon_pixels(int side, bool taskbar_light);

// What each code does; runs on the UI thread.
void on_tray_command(ui::App& app, TrayCommand command);

}  // namespace app

#include "app/tray.h"

#include <fmt/format.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>

#include "app/launch.h"
#include "base/channel.h"
#include "base/log.h"
#include "framework/app.h"
#include "platform/appearance.h"
#include "ui/app_icon.h"

namespace app {

namespace {

constexpr std::string_view TOOLTIP = "Morvane";

// The channel outlives every sender: the menu and the icon hold plain pointers to it.
base::Channel<TrayCommand>& tray_channel() {
    static auto* channel = new base::Channel<TrayCommand>;
    return *channel;
}

// The tooltip setter is called from code that has no App at hand.
QSystemTrayIcon* current_icon = nullptr;

QIcon make_icon(bool taskbar_light) {
    int side = tray_icon_side();
    auto pixels = tray_icon_pixels(side, taskbar_light);
    if (pixels.size() != static_cast<std::size_t>(side) * side * 4) return QIcon();
    QImage image(pixels.data(), side, side, side * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace

bool taskbar_is_light() {
    auto dark = platform::read_portal_prefers_dark();
    return dark.has_value() && !*dark;
}

int tray_icon_side() {
    int metric = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize) : 16;
    return std::max(metric, 16);
}

std::vector<std::uint8_t> tray_icon_pixels(int side, bool taskbar_light) {
    ui_kit::AppIconStyle style;
    style.mono = true;
    style.tint = taskbar_light ? std::array<float, 3>{24, 24, 27} : std::array<float, 3>{255, 255, 255};
    return ui_kit::render_app_icon(static_cast<std::uint32_t>(side), style);
}

void create_tray(ui::App& app) {
    auto menu = std::make_shared<QMenu>();
    struct Item {
        const char* text;
        TrayCommand command;
    };
    for (const Item& item : {Item{"History", TrayCommand::History}, Item{"Settings", TrayCommand::Settings},
                             Item{"Check for updates", TrayCommand::CheckForUpdates}}) {
        QObject::connect(menu->addAction(item.text), &QAction::triggered,
                         [command = item.command] { tray_channel().send(command); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction("Quit Morvane"), &QAction::triggered,
                     [] { tray_channel().send(TrayCommand::Quit); });

    bool light = taskbar_is_light();
    auto icon = std::make_shared<QSystemTrayIcon>();
    icon->setContextMenu(menu.get());
    icon->setToolTip(QString::fromUtf8(TOOLTIP.data(), TOOLTIP.size()));
    icon->setIcon(make_icon(light));
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        append_log("tray icon failed: no notification area is running");
        return;
    }
    icon->show();

    // Qt opens the context menu on the right button itself; a left click
    // arrives as Trigger once the button is released.
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) tray_channel().send(TrayCommand::Show);
    });
    current_icon = icon.get();
    app.set_global(TrayHandle{icon, menu, light});

    auto listening =
        app.listen(tray_channel(), [](TrayCommand command, ui::App& app) { on_tray_command(app, command); });
    listening.detach();
}

void set_tray_tooltip(std::string_view text) {
    if (current_icon)
        current_icon->setToolTip(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void refresh_tray_icon(ui::App& app) {
    if (!app.has_global<TrayHandle>() || !app.global<TrayHandle>().icon) return;
    bool light = taskbar_is_light();
    if (light == app.global<TrayHandle>().taskbar_light) return;
    app.global<TrayHandle>().icon->setIcon(make_icon(light));
    app.update_global<TrayHandle>([light](TrayHandle& tray, ui::App&) { tray.taskbar_light = light; });
}

void remove_tray(ui::App& app) {
    if (!app.has_global<TrayHandle>() || !app.global<TrayHandle>().icon) return;
    current_icon = nullptr;
    app.update_global<TrayHandle>([](TrayHandle& tray, ui::App&) {
        tray.icon->hide();
        tray.icon.reset();
        tray.menu.reset();
    });
}

void on_tray_command(ui::App& app, TrayCommand command) {
    switch (command) {
        case TrayCommand::Show:
            open_main_window_request(app, capture::MainPage::Keep);
            break;
        case TrayCommand::History:
            open_main_window_request(app, capture::MainPage::History);
            break;
        case TrayCommand::Settings:
            open_main_window_request(app, capture::MainPage::Settings);
            break;
        case TrayCommand::CheckForUpdates:
            check_for_updates_request(app);
            break;
        case TrayCommand::Quit:
            append_log("quit from the tray menu");
            stop_paste_queue_for_exit();
            remove_tray(app);
            app.quit();
            break;
    }
}

}  // namespace app

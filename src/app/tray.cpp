#include "app/tray.h"

#include <fmt/format.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>

#include <xcb/xproto.h>

#include "app/launch.h"
#include "base/channel.h"
#include "base/log.h"
#include "framework/app.h"
#include "platform/appearance.h"
#include "platform/tray_panel.h"
#include "ui/app_icon.h"

namespace app {

namespace {

constexpr std::string_view TOOLTIP = "Morvane";
constexpr std::chrono::milliseconds DOCKED_SETTLE{150};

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

// Qt's XEmbed icon is a widget of this class; it reports a left click as
// Trigger on the press. The release is read off the widget itself.
bool is_xembed_icon(const QObject* object) {
    return object && std::string_view(object->metaObject()->className()) == "QSystemTrayIconSys";
}

QWidget* xembed_icon() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (is_xembed_icon(w)) return w;
    return nullptr;
}

bool has_xembed_icon() { return xembed_icon() != nullptr; }

std::uint64_t xembed_icon_window() {
    QWidget* icon = xembed_icon();
    return icon && icon->testAttribute(Qt::WA_WState_Created) ? static_cast<std::uint64_t>(icon->winId()) : 0;
}

// The panel's pixels are known only once the tray host has taken the icon
// in, and they change when another host takes it: each docking asks again.
class DockingWatch : public QAbstractNativeEventFilter {
public:
    explicit DockingWatch(ui::App& app) : app_(app) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_REPARENT_NOTIFY) return false;
        auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
        if (reparent->window == 0 || reparent->window != xembed_icon_window()) return false;
        // Once the host has drawn the panel around the icon.
        QTimer::singleShot(DOCKED_SETTLE, qApp, [&app = app_] { refresh_tray_icon(app); });
        return false;
    }

private:
    ui::App& app_;
};

// Application-wide: Qt makes a new icon widget when the tray host comes back.
class LeftReleaseFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && is_xembed_icon(watched) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            tray_channel().send(TrayCommand::Show);
        return false;
    }
};

}  // namespace

bool taskbar_is_light() {
    if (auto light = platform::tray_colours_light()) return *light;
    if (auto dark = platform::read_portal_prefers_dark()) return !*dark;
    if (auto light = platform::surroundings_light(xembed_icon_window())) return *light;
    return false;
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

    // Qt opens the context menu on the right button itself. A left click
    // acts on the release: through the XEmbed icon's own release, or, for an
    // icon the desktop shows over D-Bus, the Trigger its host sends for the click.
    static auto* release_filter = new LeftReleaseFilter(qApp);
    qApp->installEventFilter(release_filter);
    static auto* docking_watch = new DockingWatch(app);
    qApp->installNativeEventFilter(docking_watch);
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !has_xembed_icon()) tray_channel().send(TrayCommand::Show);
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
            quit_in_order(app);
            break;
    }
}

}  // namespace app

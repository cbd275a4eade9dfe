/*
 * Reads and watches the desktop's animation switch through the desktop portal's Settings interface
 * on the session bus, looking up enable-animations in the org.gnome.desktop.interface namespace.
 * The one-off read and the change watcher both pass the received value through unwrap and
 * as_switch, so each yields true or false only for a boolean and std::nullopt for anything else.
 */
#include "platform/desktop_animations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace platform {

namespace {

// The portal wraps the value in one variant more than the call's own.
QVariant unwrap(QVariant value) {
    // Peels at most three QDBusVariant layers; a value that is not a QDBusVariant is returned as
    // it came.
    for (int depth = 0;
         depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

constexpr const char* interface_namespace = "org.gnome.desktop.interface";
constexpr const char* animations_key = "enable-animations";

std::optional<bool> as_switch(const QVariant& value) {
    QVariant v = unwrap(value);
    // Only a real boolean counts; an int 0 or 1 or a string gives std::nullopt rather than a
    // guess.
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

class AnimationsWatcher : public QObject {
    Q_OBJECT
public:
    explicit AnimationsWatcher(std::function<void(std::optional<bool>)> changed)
        : changed_(std::move(changed)) {}
public slots:
    void on_setting_changed(const QDBusMessage& message) {
        auto args = message.arguments();
        if (args.size() < 3) return;
        // The signal carries namespace, key and value; changes to any other setting are ignored.
        if (args[0].toString() != interface_namespace || args[1].toString() != animations_key) return;
        changed_(as_switch(args[2]));
    }

private:
    std::function<void(std::optional<bool>)> changed_;
};

}  // namespace

std::optional<bool> read_desktop_animations() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", "Read");
    call << QString(interface_namespace) << QString(animations_key);
    // Blocks the calling thread for at most 300 ms; a timeout or D-Bus error arrives as an error
    // reply and gives std::nullopt.
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return as_switch(reply.arguments().first());
}

bool watch_desktop_animations(std::function<void(std::optional<bool>)> changed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Lives for the process, like the bus connection it listens on.
    auto* watcher = new AnimationsWatcher(std::move(changed));
    return bus.connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                       "org.freedesktop.portal.Settings", "SettingChanged", watcher,
                       SLOT(on_setting_changed(QDBusMessage)));
}

}  // namespace platform

#include "desktop_animations.moc"

#include "platform/desktop_animations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>

namespace platform {

namespace {

// The portal wraps the value in one variant more than the call's own.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

std::optional<bool> read_desktop_animations() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.gnome.desktop.interface") << QString("enable-animations");
    // A short wait: this runs on the UI thread at launch and on settings changes.
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    QVariant value = unwrap(reply.arguments().first());
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

}  // namespace platform

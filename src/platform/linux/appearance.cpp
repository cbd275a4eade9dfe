/*
 * Reads the desktop's color-scheme setting from the freedesktop settings portal on the session bus
 * and can follow its changes. read_portal_prefers_dark asks once with a blocking call;
 * watch_prefers_dark hands a Watcher to the portal's SettingChanged signal. Both decode the value
 * with unwrap_uint and color_scheme_is_dark.
 */
#include "platform/appearance.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>

namespace platform {

namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// The portal wraps the value in one or two variants depending on its version.
std::optional<unsigned> unwrap_uint(QVariant v) {
    // Each pass strips one QDBusVariant layer; the type check leaves other values as they are, and
    // three passes bound the unwrapping.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    // A value that does not convert to unsigned gives nullopt, so callers treat it as unknown.
    unsigned value = v.toUInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(std::function<void(bool)> changed) : changed_(std::move(changed)) {}
public slots:
    void on_setting_changed(const QDBusMessage& message) {
        auto args = message.arguments();
        // The signal carries namespace, key and value; shorter messages and other settings are
        // ignored.
        if (args.size() < 3) return;
        if (args[0].toString() != appearance_namespace || args[1].toString() != color_scheme_key) return;
        if (auto value = unwrap_uint(args[2])) changed_(color_scheme_is_dark(*value));
    }

private:
    std::function<void(bool)> changed_;
};

}  // namespace

// Only 1 counts as dark; every other value is taken as not dark.
bool color_scheme_is_dark(unsigned value) { return value == 1; }

std::optional<bool> read_portal_prefers_dark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portal_service, portal_path, settings_interface, "Read");
    call << QString(appearance_namespace) << QString(color_scheme_key);
    // Waits at most 1000 ms; a timeout comes back as an error reply and gives nullopt.
    QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    auto value = unwrap_uint(reply.arguments().first());
    if (!value) return std::nullopt;
    return color_scheme_is_dark(*value);
}

// An unreachable portal or an undecodable value counts as light.
bool read_prefers_dark() { return read_portal_prefers_dark().value_or(false); }

bool watch_prefers_dark(std::function<void(bool dark)> changed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // Lives for the process, like the bus connection it listens on.
    auto* watcher = new Watcher(std::move(changed));
    // False when the signal cannot be subscribed; the callback then never runs.
    return bus.connect(portal_service, portal_path, settings_interface, "SettingChanged", watcher,
                       SLOT(on_setting_changed(QDBusMessage)));
}

}  // namespace platform

#include "appearance.moc"

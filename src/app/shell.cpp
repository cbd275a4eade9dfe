/*
 * Hands pictures, folders and https links to the desktop. The public open and show functions check
 * their input first, with is_local_picture or library::is_https_link, and write a log line instead
 * of acting when the check fails. The helpers behind them start xdg-open or call the file manager
 * over the session bus. None of them returns a result, so failures reach only the log.
 */
#include "app/shell.h"

#include <fmt/format.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "base/ascii.h"
#include "base/log.h"
#include "base/utf8.h"
#include "library/hosts.h"
#include "platform/process.h"

namespace app {

// Only the extension's letters count, without the dot, and letter case is ignored: "shot.JPEG"
// passes, while "shot" and "shot.gif" do not.
bool is_local_picture(const std::filesystem::path& path) {
    auto extension = path.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    bool picture = base::equals_ignoring_ascii_case(extension, "png") ||
                   base::equals_ignoring_ascii_case(extension, "jpg") ||
                   base::equals_ignoring_ascii_case(extension, "jpeg");
    // An absolute path can never be read as an option by the program it is handed to.
    const std::string text = path.string();
    if (!picture || !text.starts_with('/') || text.starts_with("//") || text.find('"') != std::string::npos)
        return false;
    std::error_code ec;
    // symlink_status does not follow a link, so a link counts as existing even when its target is
    // gone; an error reading the status gives false.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void open_with_desktop(std::string_view target) {
    if (auto started = platform::spawn_detached({"xdg-open", std::string(target)}); !started)
        append_log(fmt::format("could not open {}: {}", target, started.error().to_string()));
}

void select_in_file_manager(const std::filesystem::path& file) {
    static constexpr auto service = "org.freedesktop.FileManager1";
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        auto call =
            QDBusMessage::createMethodCall(service, "/org/freedesktop/FileManager1", service, "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()}
             << QString();
        // A call that is sent counts as done, and no reply is awaited. With no bus, no registered
        // service or a failed send, the parent folder opens instead.
        if (bus.send(call)) return;
    }
    if (auto started = platform::spawn_detached({"xdg-open", file.parent_path().string()}); !started)
        append_log(fmt::format("could not show {}: {}", file.string(), started.error().to_string()));
}

void open_picture(const std::filesystem::path& path) {
    if (is_local_picture(path))
        open_with_desktop(path.string());
    else
        append_log(fmt::format("did not open {}: not a local picture", path.string()));
}

void show_picture_in_folder(const std::filesystem::path& path) {
    if (is_local_picture(path))
        select_in_file_manager(path);
    else
        append_log(fmt::format("did not show {}: not a local picture", path.string()));
}

void open_https_link(std::string_view text) {
    if (library::is_https_link(text))
        open_with_desktop(text);
    else
        append_log("did not open a link that is not an https address");
}

}  // namespace app

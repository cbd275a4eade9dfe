#include "platform/message_box.h"

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

enum class Ui { Pending, Qt, None };

std::mutex ui_mutex;
std::condition_variable ui_decided;
Ui ui_state = Ui::Pending;

void write_to_stderr(std::string_view caption, std::string_view text) {
    std::string line = std::string(caption) + ": " + std::string(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Not modal: an application-modal box would take the mouse and the keyboard
// from every other window, and an overlay opened by the next hotkey press
// would sit frozen until the box is closed. `closed` runs once the box is gone.
void open_box(const QString& caption, const QString& text, std::function<void()> closed) {
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QObject::connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    // Destroyed also when the application ends with the box still open.
    QObject::connect(box, &QObject::destroyed, [closed = std::move(closed)] { closed(); });
    box->show();
}

}  // namespace

void set_message_box_ui(bool available) {
    {
        std::lock_guard lock(ui_mutex);
        ui_state = available ? Ui::Qt : Ui::None;
    }
    ui_decided.notify_all();
}

void show_warning_box(std::string_view caption, std::string_view text) {
    // The main thread is the one that decides whether Qt starts, so it never waits.
    bool main_thread = ::gettid() == ::getpid();
    Ui state;
    {
        std::unique_lock lock(ui_mutex);
        ui_decided.wait(lock, [&] { return ui_state != Ui::Pending || main_thread; });
        state = ui_state;
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (state != Ui::Qt || !app) {
        write_to_stderr(caption, text);
        return;
    }
    QString qcaption = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (QThread::currentThread() == app->thread()) {
        // The caller waits here; the rest of the UI goes on in this loop.
        QEventLoop loop;
        open_box(qcaption, qtext, [&loop] { loop.quit(); });
        loop.exec();
        return;
    }
    // The UI thread only opens the box and goes on; this thread waits for it.
    auto gone = std::make_shared<std::promise<void>>();
    std::future<void> waited = gone->get_future();
    QMetaObject::invokeMethod(
        app, [qcaption, qtext, gone] { open_box(qcaption, qtext, [gone] { gone->set_value(); }); });
    waited.wait();
}

}  // namespace platform

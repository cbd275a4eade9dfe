#include "platform/message_box.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <cstdio>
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

void run_box(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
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
        run_box(qcaption, qtext);
        return;
    }
    QMetaObject::invokeMethod(
        app, [qcaption, qtext] { run_box(qcaption, qtext); }, Qt::BlockingQueuedConnection);
}

}  // namespace platform

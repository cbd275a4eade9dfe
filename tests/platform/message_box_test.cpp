#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/message_box.h"

namespace {

QApplication& widgets_app() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    return *new QApplication(argc, argv);
}

QMessageBox* open_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

}  // namespace

// An open box must leave the other windows their input (an overlay opened
// meanwhile would otherwise freeze), while the thread that asked still waits.
TEST(WarningBox, LeavesOtherWindowsTheirInputWhileTheCallerWaits) {
    QApplication& app = widgets_app();
    platform::set_message_box_ui(true);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        platform::show_warning_box("Morvane", "Morvane could not save the screenshot.");
        returned = true;
    });

    // Looked at from a timer: a modal box would run its own loop inside this one.
    bool seen = false, modal = true, worker_waited = false;
    QWidget* active_modal = nullptr;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QMessageBox* box = open_box();
        if (!box || seen) return;
        seen = true;
        modal = box->isModal() || box->windowModality() != Qt::NonModal;
        active_modal = QApplication::activeModalWidget();
        worker_waited = !returned;
        box->button(QMessageBox::Ok)->click();
    });
    look.start(10);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!returned && std::chrono::steady_clock::now() < until)
        app.processEvents(QEventLoop::AllEvents, 20);
    look.stop();
    worker.join();

    ASSERT_TRUE(seen);
    EXPECT_FALSE(modal);
    EXPECT_EQ(active_modal, nullptr);
    EXPECT_TRUE(worker_waited);
    EXPECT_TRUE(returned);
    platform::set_message_box_ui(false);
}

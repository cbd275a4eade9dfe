#include "platform/display_loss.h"

// Qt's headers first: Xlib's macros break them.
#include <QString>
#include <QtGlobal>
#include <atomic>

#include <X11/Xlib.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<LastWords> reaction{nullptr};
std::atomic<bool> lost{false};
QtMessageHandler qt_previous = nullptr;

[[noreturn]] void display_gone() {
    if (!lost.exchange(true)) {
        if (LastWords last = reaction.load()) last();
        ::_exit(0);  // last words that return still must not run the exit handlers
    }
    // Another thread is ending the process; this one must not run exit() too.
    for (;;) ::pause();
}

int on_io_error(Display*) { display_gone(); }

// Qt's connection does not go through Xlib's handler: its event loop writes
// this warning and calls exit() itself, on the UI thread.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QStringLiteral("The X11 connection broke"))) display_gone();
    if (qt_previous) qt_previous(type, context, text);
}

}  // namespace

void on_display_lost(LastWords last_words) {
    reaction = last_words;
    XSetIOErrorHandler(on_io_error);
    qt_previous = qInstallMessageHandler(on_qt_message);
}

}  // namespace platform

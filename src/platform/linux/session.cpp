/*
 * Turns SIGTERM, SIGHUP and the Qt session manager's commit-data request into calls of one
 * callback on the UI thread. The signal handler only writes the signal number as a byte into a
 * pipe, and a QSocketNotifier on the read end drains it in the event loop, mapping each byte to a
 * SessionEnd. The QGuiApplication must exist before watch_session_end runs.
 */
#include "platform/session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>

namespace platform {

namespace {

int signal_pipe_write = -1;

void on_signal(int signo) {
    // write can change errno, and the interrupted code may be about to read it.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(signal_pipe_write, &byte, 1);
    errno = saved;
}

}  // namespace

Result<void> watch_session_end(std::function<void(SessionEnd)> on_end) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return base::fail("the UI has not started");
    int fds[2];
    // With O_NONBLOCK a full pipe makes the handler's write fail instead of blocking, and the
    // drain loop ends on EAGAIN.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return base::fail_errno();
    signal_pipe_write = fds[1];

    auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [read_fd = fds[0], on_end] {
        unsigned char bytes[16];
        ssize_t n;
        while ((n = ::read(read_fd, bytes, sizeof bytes)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                on_end(bytes[i] == SIGHUP ? SessionEnd::Hangup : SessionEnd::Terminate);
    });
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [on_end](QSessionManager&) { on_end(SessionEnd::SessionManager); });

    for (int signo : {SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signo, &action, nullptr) != 0) return base::fail_errno();
    }
    return {};
}

}  // namespace platform

#include "platform/panic.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace platform {

namespace {

PanicReporter reporter = nullptr;
std::atomic<bool> reported{false};
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// backtrace_symbols_fd writes without allocating, so the frames pass through a
// pipe; that keeps the signal path away from malloc as far as it goes.
std::string frames_text() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    ::backtrace_symbols_fd(frames, count, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void report_once(std::string_view message) {
    if (reported.exchange(true)) return;
    // A crash inside the log itself must not hang the process: the alarm ends it.
    ::alarm(5);
    if (reporter) reporter(message, frames_text());
    ::alarm(0);
}

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

[[noreturn]] void on_terminate() {
    std::string message = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        std::string type_name = type ? demangled(type->name()) : "unknown";
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = "uncaught exception of type " + type_name + ": " + e.what();
        } catch (...) {
            message = "uncaught exception of type " + type_name;
        }
    }
    report_once(message);
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void on_fatal_signal(int signo, siginfo_t* info, void*) {
    char message[160];
    const char* name = sigabbrev_np(signo);
    const char* description = sigdescr_np(signo);
    std::snprintf(message, sizeof message, "fatal signal SIG%s (%s) at address %p", name ? name : "?",
                  description ? description : "?", info ? info->si_addr : nullptr);
    report_once(message);
    // Back to the default action, which the return (or the re-raise) then takes.
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

}  // namespace

std::string capture_backtrace() { return frames_text(); }

void install_panic_hook(PanicReporter report) {
    reporter = report;
    // The first backtrace() loads libgcc; doing it now keeps that out of a crash.
    void* warm[1];
    ::backtrace(warm, 1);
    std::set_terminate(on_terminate);
    // Stack overflows need their own stack to be reported at all.
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);
    for (int signo : FATAL_SIGNALS) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signo, &action, nullptr);
    }
}

}  // namespace platform

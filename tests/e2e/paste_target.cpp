/*
 * Runs a small X client in a child process that holds the keyboard focus and, on each Ctrl+V, asks
 * the clipboard for "image/png" and saves the bytes as numbered files; PasteTarget is the parent
 * side that starts and stops it. The two processes talk only through files in a shared temporary
 * folder. The child writes "ready" once its window is focused, the parent writes "quit" to stop
 * it, and each paste appears as paste-N.png through a rename. The child is this same executable
 * started again through /proc/self/exe and registered under the MORVANE_PASTE_CLIENT_DIR variable.
 * wait_x_event gives both the key loop and the selection reader a bounded wait, so neither blocks
 * forever.
 */
#include "e2e/paste_target.h"

#include <poll.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "support/child_entry.h"

namespace e2e {

namespace {

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Reads one paste of "image/png", following INCR transfers; empty when refused.
std::string request_png(Display* d, Window w, Time time) {
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom png = XInternAtom(d, "image/png", False);
    Atom prop = XInternAtom(d, "PASTE_TARGET", False);
    Atom incr = XInternAtom(d, "INCR", False);
    // The clipboard owner answers with a SelectionNotify event after it has stored the converted
    // data in `prop` on `w`, or with property None when it cannot convert.
    XConvertSelection(d, clipboard, png, prop, w, time);
    XEvent e;
    // Any other event that arrives while this waits, such as a key press, is read and dropped.
    do {
        if (!wait_x_event(d, e, 5000)) return {};
    } while (e.type != SelectionNotify);
    if (e.xselection.property == None) return {};
    auto read_prop = [&](Atom& type) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        // Deleting the property on read (True) matters for INCR, because each deletion tells the
        // owner to send the next chunk; the length of 0x1fffffff 32-bit units is large enough to
        // take the whole property in one read.
        XGetWindowProperty(d, w, prop, 0, 0x1fffffff, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (data) {
            // For format 32, Xlib hands back each item as a long, so an item takes sizeof(long)
            // bytes and not 4; for format 8 with count 5, the result is 5 bytes.
            out.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : format / 8));
            XFree(data);
        }
        return out;
    };
    Atom type = None;
    std::string bytes = read_prop(type);
    // An INCR reply carries only a size hint, so those bytes are discarded and the chunks that
    // follow as new property values are gathered instead.
    if (type != incr) return bytes;
    bytes.clear();
    while (true) {
        if (!wait_x_event(d, e, 5000)) return {};
        // These notifications come only because PropertyChangeMask is selected on the window when
        // it is created.
        if (e.type != PropertyNotify || e.xproperty.atom != prop || e.xproperty.state != PropertyNewValue)
            continue;
        std::string chunk = read_prop(type);
        // A zero-length chunk marks the end of an INCR transfer.
        if (chunk.empty()) return bytes;
        bytes += chunk;
    }
}

int run_paste_target(const std::filesystem::path& dir, bool passive) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    Window w = focused_window(d, 300, 200, 0xffffff, KeyPressMask | PropertyChangeMask);
    XEvent e;
    write_file(dir / "ready", "");
    int pastes = 0;
    // The 100 ms timeout on each wait is what lets the loop check for the quit file about ten
    // times a second.
    while (!std::filesystem::exists(dir / "quit")) {
        if (!wait_x_event(d, e, 100) || e.type != KeyPress) continue;
        // A passive client still takes its key presses, but it never asks for the clipboard.
        if (passive || XLookupKeysym(&e.xkey, 0) != XK_v || !(e.xkey.state & ControlMask)) continue;
        std::string png = request_png(d, w, e.xkey.time);
        // Written under a temporary name first, so the test never reads half a file.
        auto name = "paste-" + std::to_string(++pastes) + ".png";
        // A refused or timed-out paste is still written as an empty file, so paste numbering keeps
        // step with Ctrl+V presses.
        write_file(dir / (name + ".part"), png);
        std::filesystem::rename(dir / (name + ".part"), dir / name);
    }
    XCloseDisplay(d);
    return 0;
}

[[maybe_unused]] const bool paste_target_registered =
    test_support::register_child("MORVANE_PASTE_CLIENT_DIR", [] {
        return run_paste_target(std::getenv("MORVANE_PASTE_CLIENT_DIR"),
                                std::getenv("MORVANE_PASTE_CLIENT_PASSIVE") != nullptr);
    });

}  // namespace

bool wait_x_event(Display* d, XEvent& e, int timeout_ms) {
    // The deadline is fixed once, so repeated wake-ups without a complete event do not stretch the
    // total wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (XPending(d) > 0) {
            XNextEvent(d, &e);
            return true;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // The poll only wakes the loop when the connection has data; XPending then reads it and
        // decides whether a whole event is there.
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

Window focused_window(Display* d, int width, int height, unsigned long background, long events) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, background);
    // StructureNotifyMask is always added so that the MapNotify below arrives, whatever `events`
    // asks for.
    XSelectInput(d, w, events | StructureNotifyMask);
    XMapWindow(d, w);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != MapNotify);
    // Focus is set only after MapNotify, because giving focus to a window that is not yet viewable
    // fails.
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    // The sync makes sure the server has applied the focus before the caller goes on.
    XSync(d, False);
    return w;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PasteTarget::PasteTarget(const std::string& display, bool passive) {
    Env env{{"DISPLAY", display}, {"MORVANE_PASTE_CLIENT_DIR", dir_.path().string()}};
    if (passive) env["MORVANE_PASTE_CLIENT_PASSIVE"] = "1";
    // ready_ stays false when the child writes no "ready" file within 10 seconds.
    client_ = std::make_unique<Program>(std::vector<std::string>{"/proc/self/exe"}, env);
    ready_ = wait_until([&] { return std::filesystem::exists(dir_.path() / "ready"); },
                        std::chrono::seconds(10), std::chrono::milliseconds(10));
}

PasteTarget::~PasteTarget() {
    // The child notices the quit file within about 100 ms, at its next idle wake-up.
    write_file(dir_.path() / "quit", "");
    client_->wait_exit(std::chrono::seconds(5));
}

std::vector<std::uint8_t> PasteTarget::pasted(int n, std::chrono::milliseconds timeout) const {
    auto file = dir_.path() / ("paste-" + std::to_string(n) + ".png");
    // The result of the wait is ignored: a file that never appears reads as an empty vector.
    wait_until([&] { return std::filesystem::exists(file); }, timeout, std::chrono::milliseconds(10));
    return read_bytes(file);
}

}  // namespace e2e

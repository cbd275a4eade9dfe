/*
 * Holds the CLIPBOARD selection with picture data on a private X connection and watches the
 * keyboard for a paste chord, Ctrl+V or Shift+Insert. open sets up the connection, a selection
 * window, the atoms, an XInput 2 raw-key subscription on the root, and an eventfd and a timerfd.
 * run_once then polls all three descriptors and dispatches X events, wakes and timer ticks to the
 * PasteBoardEvents callbacks. Inside Impl, raw key events update keys_down and the chord latch,
 * while SelectionServer answers requests and, through the render callback, learns which window
 * asked. hand_over passes the data to a clipboard manager.
 */
#include "platform/paste_board.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/linux/selection_server.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

// Child windows looked at when deciding whether a requestor belongs to the
// window in front; a bound so a huge window tree cannot stall a paste.
constexpr int MAX_CHILD_WINDOWS = 4096;

}  // namespace

struct PasteBoard::Impl {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
    // Eventfd counter written by wake_paste_board to end the poll in run_once early.
    int wake = -1;
    // Timerfd that fires every PASTE_TICK while set_timer(true) is in effect.
    int timer = -1;
    bool timer_running = false;
    // Major opcode of XInput, matched against generic event cookies; -1 until open queries it.
    int xi_opcode = -1;
    bool have_xres = false;
    std::unique_ptr<SelectionServer> server;
    PasteBoardEvents events;
    Atom clipboard = 0, png = 0, bmp = 0, hint = 0, active_window = 0, manager = 0, save_targets = 0,
         save_property = 0;
    // Set when the clipboard manager answers SAVE_TARGETS; hand_over waits on it.
    bool handed_over = false;
    // Whether each keycode is held, seeded from XQueryKeymap in open and kept current by raw key
    // events.
    std::array<bool, 256> keys_down{};
    // A chord that went down since the last look: a quick tap can come and
    // go between two 15 ms ticks and must still count.
    bool chord_latched = false;
    // Keycodes carrying each chord key in the keyboard mapping read at open.
    std::vector<KeyCode> ctrl, shift, v, insert;
    // The request being answered, for the render callback.
    Window requestor = 0;

    // The server goes first, while the display it uses is still open; descriptors are closed only
    // if they were created.
    ~Impl() {
        server.reset();
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        if (wake >= 0) close(wake);
        if (timer >= 0) close(timer);
    }

    // Scans every level of every keycode in the mapping and collects each keycode where any of
    // syms appears. If XK_v sits at level 0 and XK_V at level 1 of the same key, that keycode is
    // still added once.
    std::vector<KeyCode> keycodes_of(std::initializer_list<KeySym> syms) {
        std::vector<KeyCode> codes;
        int min = 0, max = 0;
        XDisplayKeycodes(display, &min, &max);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
        if (!map) return codes;
        for (int code = min; code <= max; ++code)
            for (int level = 0; level < per; ++level)
                for (KeySym sym : syms)
                    if (map[(code - min) * per + level] == sym) {
                        codes.push_back(static_cast<KeyCode>(code));
                        // Setting level to per also ends the level loop, so a keycode is pushed at
                        // most once.
                        level = per;
                        break;
                    }
        XFree(map);
        return codes;
    }

    bool any_down(const std::vector<KeyCode>& codes) const {
        for (KeyCode c : codes)
            if (keys_down[c]) return true;
        return false;
    }

    bool chord_down() const {
        // Either key of the modifier pair with either matching letter key counts, for example
        // right Ctrl with V.
        return (any_down(ctrl) && any_down(v)) || (any_down(shift) && any_down(insert));
    }

    // The process of the client that made a window, 0 when unknown.
    pid_t pid_of(Window w) {
        // Without the X-Resource extension no pid can be found.
        if (!have_xres || w == 0) return 0;
        XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        pid_t pid = 0;
        XErrorTrap trap(display);
        if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count; ++i)
                if (values[i].spec.mask == XRES_CLIENT_ID_PID_MASK) pid = XResGetClientPid(&values[i]);
            XResClientIdsDestroy(count, values);
        }
        // A negative pid is treated as unknown.
        return pid < 0 ? 0 : pid;
    }

    // The window in front: the window manager's active window, else the focus.
    Window front_window() {
        XErrorTrap trap(display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window front = 0;
        // Reads one 32-bit window id from the root's _NET_ACTIVE_WINDOW; any other format or count
        // leaves front at 0.
        if (XGetWindowProperty(display, root, active_window, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 1)
            front = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        if (front == 0) {
            int revert = 0;
            XGetInputFocus(display, &front, &revert);
            // PointerRoot means focus follows the pointer, so no single window is known.
            if (front == PointerRoot) front = 0;
        }
        return front;
    }

    // Depth-first search below parent for a window whose client is pid. The budget is shared
    // across the whole walk and drops by one per child looked at, so at most MAX_CHILD_WINDOWS
    // children are checked in total.
    bool has_child_of(Window parent, pid_t pid, int& budget) {
        Window root_return = 0, parent_return = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        XErrorTrap trap(display);
        if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &n)) return false;
        bool found = false;
        for (unsigned int i = 0; i < n && !found && budget > 0; ++i, --budget)
            found = pid_of(children[i]) == pid || has_child_of(children[i], pid, budget);
        if (children) XFree(children);
        return found;
    }

    // True when the requesting window's process is that of the front window or of any window below
    // it; an unknown pid on either side counts as not in front.
    bool requester_in_front(Window requesting) {
        pid_t pid = pid_of(requesting);
        if (pid == 0) return false;
        Window front = front_window();
        if (front == 0) return false;
        if (pid_of(front) == pid) return true;
        int budget = MAX_CHILD_WINDOWS;
        return has_child_of(front, pid, budget);
    }

    void handle_raw_key(XEvent& event) {
        XGenericEventCookie* cookie = &event.xcookie;
        // Events from other extensions are ignored; XGetEventData fills cookie->data and is paired
        // with the XFreeEventData below.
        if (cookie->extension != xi_opcode || !XGetEventData(display, cookie)) return;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            // detail is the keycode; values outside 0 to 255 are dropped, so keys_down is never
            // indexed past its end.
            if (raw->detail >= 0 && raw->detail < 256)
                keys_down[raw->detail] = cookie->evtype == XI_RawKeyPress;
            // Latched on the press that completes the chord and kept until paste_chord_down reads
            // it, even if the keys are released first.
            if (chord_down()) chord_latched = true;
        }
        XFreeEventData(display, cookie);
    }

    void handle_event(XEvent& event) {
        if (event.type == GenericEvent) {
            handle_raw_key(event);
            return;
        }
        if (event.type == SelectionNotify && event.xselection.requestor == window &&
            event.xselection.selection == manager) {
            handed_over = true;
            return;
        }
        // requestor is set only around server->handle, so the render callback run from inside it
        // can see who asked; it is back to 0 afterwards.
        if (event.type == SelectionRequest) requestor = event.xselectionrequest.requestor;
        server->handle(event);
        requestor = 0;
    }

    void drain_x() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle_event(event);
        }
    }
};

PasteBoard::PasteBoard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PasteBoard::~PasteBoard() = default;

// Each failure returns early, and the destructor of the partly filled Impl then closes whatever
// was already opened.
Result<std::unique_ptr<PasteBoard>> PasteBoard::open(PasteBoardEvents events) {
    auto impl = std::make_unique<Impl>();
    impl->events = std::move(events);
    impl->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake < 0) return base::fail_errno();
    impl->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl->timer < 0) return base::fail_errno();
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) return base::fail("could not open the display");
    Display* d = impl->display;
    impl->root = DefaultRootWindow(d);
    impl->window = create_selection_window(d);
    impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
    impl->png = XInternAtom(d, "image/png", False);
    impl->bmp = XInternAtom(d, "image/bmp", False);
    impl->hint = XInternAtom(d, "x-kde-passwordManagerHint", False);
    impl->active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    impl->manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    impl->save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    impl->save_property = XInternAtom(d, "MORVANE_PASTE_SAVE", False);
    impl->server = std::make_unique<SelectionServer>(d, impl->window, impl->clipboard);
    Impl* state = impl.get();
    // Forwards loss of the selection to the lost callback. state stays valid here because the Impl
    // destructor resets the server first.
    impl->server->on_lost = [state] {
        if (state->events.lost) state->events.lost();
    };

    int event_base = 0, error_base = 0;
    impl->have_xres = XResQueryExtension(d, &event_base, &error_base);
    int xi_event = 0, xi_error = 0;
    if (!XQueryExtension(d, "XInputExtension", &impl->xi_opcode, &xi_event, &xi_error))
        return base::fail("the X server has no XInput extension");
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success) return base::fail("the X server has no XInput 2");
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(mask_bits)), mask_bits};
    // Raw events selected on the root from all master devices arrive whichever window has focus,
    // without grabbing the keyboard.
    XISelectEvents(d, impl->root, &mask, 1);

    impl->ctrl = impl->keycodes_of({XK_Control_L, XK_Control_R});
    impl->shift = impl->keycodes_of({XK_Shift_L, XK_Shift_R});
    impl->v = impl->keycodes_of({XK_v, XK_V});
    impl->insert = impl->keycodes_of({XK_Insert, XK_KP_Insert});
    // One bit per keycode seeds keys_down with keys already held; keycode 37 is bit 5 of byte 4.
    char keymap[32] = {};
    XQueryKeymap(d, keymap);
    for (unsigned code = 0; code < 256; ++code) impl->keys_down[code] = (keymap[code / 8] >> (code % 8)) & 1;
    XSync(d, False);
    return std::unique_ptr<PasteBoard>(new PasteBoard(std::move(impl)));
}

bool PasteBoard::offer(PasteOffer offer) {
    Impl& s = *impl_;
    SelectionSource source;
    source.targets = {s.png, s.bmp, s.hint};
    Impl* state = impl_.get();
    source.render = [state, offer = std::move(offer)](Atom target) -> std::optional<SelectionData> {
        // The hint target is answered with fixed bytes and neither runs the front test nor fires
        // rendered.
        if (target == state->hint) {
            static const auto secret = std::make_shared<const std::vector<unsigned char>>(
                std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'});
            return SelectionData{state->hint, 8, secret};
        }
        // A target other than png or bmp, or an offer without those bytes, yields no data and the
        // request fails.
        Bytes bytes = target == state->png ? offer.png : target == state->bmp ? offer.bmp : nullptr;
        if (!bytes) return std::nullopt;
        // Only picture data counts as a paste; the front test is made now,
        // while the requestor is still there to be asked about.
        bool in_front = state->requester_in_front(state->requestor);
        if (state->events.rendered) state->events.rendered(in_front);
        return SelectionData{target, 8, bytes};
    };
    return s.server->own(std::move(source), server_time(s.display, s.window));
}

// Asks the server each time, so it turns false as soon as another client takes the clipboard.
bool PasteBoard::owns() { return XGetSelectionOwner(impl_->display, impl_->clipboard) == impl_->window; }

bool PasteBoard::paste_chord_down() {
    Impl& s = *impl_;
    // The latch covers a tap pressed and released since the last call; reading clears it.
    bool chord = s.chord_down() || s.chord_latched;
    s.chord_latched = false;
    if (!chord) return false;
    // A chord typed while this process's own window is in front is not reported.
    return s.pid_of(s.front_window()) != getpid();
}

void PasteBoard::set_timer(bool running) {
    Impl& s = *impl_;
    // An unchanged state skips the system call.
    if (running == s.timer_running) return;
    itimerspec spec{};
    if (running) {
        // PASTE_TICK goes into tv_nsec alone, so it must stay under one second; the all-zero spec
        // used when stopping disarms the timer.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(PASTE_TICK).count();
        spec.it_interval.tv_nsec = ns;
        spec.it_value.tv_nsec = ns;
    }
    timerfd_settime(s.timer, 0, &spec, nullptr);
    s.timer_running = running;
}

void PasteBoard::hand_over(std::chrono::milliseconds deadline) {
    Impl& s = *impl_;
    // Acts only while this board holds the clipboard and a clipboard manager owns its selection.
    if (!owns() || XGetSelectionOwner(s.display, s.manager) == None) return;
    // The targets to save go in a property on our window, which the manager reads when it handles
    // the SAVE_TARGETS request.
    long targets[] = {static_cast<long>(s.png), static_cast<long>(s.bmp)};
    XChangeProperty(s.display, s.window, s.save_property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), 2);
    s.handed_over = false;
    XConvertSelection(s.display, s.manager, s.save_targets, s.save_property, s.window,
                      server_time(s.display, s.window));
    XFlush(s.display);
    auto until = std::chrono::steady_clock::now() + deadline;
    // drain_x lets the server answer the manager's requests for the pictures while waiting; the
    // loop ends on the manager's reply or at the deadline.
    while (!s.handed_over) {
        s.drain_x();
        if (s.handed_over) break;
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd fd{ConnectionNumber(s.display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

// Events Xlib has already buffered are handled first, because poll on the socket would not report
// them.
void PasteBoard::run_once() {
    Impl& s = *impl_;
    s.drain_x();
    pollfd fds[3] = {{ConnectionNumber(s.display), POLLIN, 0}, {s.wake, POLLIN, 0}, {s.timer, POLLIN, 0}};
    // Waits no longer than the server's timeout_ms, so expire below runs in time for pending
    // transfers.
    int ready = poll(fds, 3, s.server->timeout_ms());
    // A signal interruption still goes on to the handling below; any other poll error ends this
    // turn.
    if (ready < 0 && errno != EINTR) return;
    s.drain_x();
    s.server->expire();
    std::uint64_t count = 0;
    if (fds[1].revents & POLLIN) {
        // Read until empty; the count itself is not used.
        while (read(s.wake, &count, sizeof count) == sizeof count) {
        }
        if (s.events.woken) s.events.woken();
    }
    if (fds[2].revents & POLLIN) {
        bool ticked = false;
        while (read(s.timer, &count, sizeof count) == sizeof count) ticked = true;
        if (ticked && s.timer_running && s.events.tick) s.events.tick();
    }
    // Sends replies queued during handling without waiting for the next turn.
    XFlush(s.display);
}

void PasteBoard::wake() { wake_paste_board(impl_->wake); }
int PasteBoard::wake_fd() const { return impl_->wake; }

// Adding one to the eventfd counter makes its descriptor readable to the poll in run_once.
void wake_paste_board(int wake_fd) {
    if (wake_fd < 0) return;
    std::uint64_t one = 1;
    // A full counter (never in practice) still leaves the board woken.
    ssize_t written = write(wake_fd, &one, sizeof one);
    (void)written;
}

}  // namespace platform

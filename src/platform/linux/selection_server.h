// Owning an X selection and answering the programs that paste from it.
//
//   Display* display = XOpenDisplay(nullptr);          // a connection of this thread's own
//   Window window = create_selection_window(display);  // unmapped, hears its property changes
//   SelectionServer server(display, window, XInternAtom(display, "CLIPBOARD", False));
//   SelectionSource source;
//   source.targets = {XInternAtom(display, "image/png", False)};
//   source.render = [&](Atom) -> std::optional<SelectionData> { return SelectionData{png_atom, 8, bytes}; };
//   if (!server.own(std::move(source), server_time(display, window))) ...  // someone else won
//   loop: while (XPending(display)) { XEvent e; XNextEvent(display, &e); server.handle(e); }
//         server.expire();
//         if (XQLength(display) == 0)   // server_time() may have queued events: serve them first
//             poll(ConnectionNumber(display), server.timeout_ms());
//
// The server answers TARGETS, TIMESTAMP and MULTIPLE itself and asks the source
// for every other target (once per request; the source caches what is costly).
// Data larger than one property goes by the INCR protocol, a chunk each time the
// requestor deletes the last one. A requestor that stops reading for
// TRANSFER_TIMEOUT, or whose window goes away, is dropped, and X errors on
// windows that vanished mid-transfer are caught (an XErrorTrap lives as long as
// the server), so a paste can never stall or end the owner.
//
// Everything here runs on the one thread that uses the connection.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class XErrorTrap;

struct SelectionData {
    Atom type = None;  // the property type, usually the target itself
    int format = 8;    // 8, 16 or 32; for 32 the bytes hold C longs, as Xlib wants them
    std::shared_ptr<const std::vector<unsigned char>> bytes;
};

struct SelectionSource {
    std::vector<Atom> targets;  // offered besides TARGETS, TIMESTAMP and MULTIPLE
    std::function<std::optional<SelectionData>(Atom target)> render;
};

inline constexpr std::chrono::milliseconds TRANSFER_TIMEOUT{5000};

// An unmapped window that selects PropertyChangeMask (needed by server_time).
Window create_selection_window(Display* display);

// The server's current time: a zero-length append to a property of `window`
// and the time of the PropertyNotify it causes. Owners must not use CurrentTime.
Time server_time(Display* display, Window window);

class SelectionServer {
public:
    SelectionServer(Display* display, Window window, Atom selection);
    ~SelectionServer();
    SelectionServer(const SelectionServer&) = delete;
    SelectionServer& operator=(const SelectionServer&) = delete;

    // Takes the selection for `source`; true when the X server confirms this
    // window as the owner (another program's later claim wins).
    bool own(SelectionSource source, Time time);
    // Gives the selection up when this window still owns it.
    void disown();
    bool owns() const { return owned_; }
    Time owned_since() const { return owned_time_; }

    // Handles the event when it concerns the selection or a transfer; true then.
    bool handle(const XEvent& event);

    // Milliseconds until the next transfer may time out, -1 when none runs.
    int timeout_ms() const;
    // Drops transfers whose requestor stopped reading.
    void expire();
    bool transfers_running() const { return !transfers_.empty(); }

    // Called when another program took the selection.
    std::function<void()> on_lost;

private:
    struct Transfer {
        Window requestor;
        Atom property;
        SelectionData data;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    void answer_request(const XSelectionRequestEvent& request);
    // Writes `target` to the requestor's `property`; false when it cannot be given.
    bool convert(Window requestor, Atom target, Atom property);
    void write_property(Window requestor, Atom property, const SelectionData& data);
    void continue_transfer(Window requestor, Atom property);
    void drop_transfers_of(Window requestor);
    void forget_requestor(Window requestor);

    Display* display_;
    Window window_;
    Atom selection_;
    std::unique_ptr<XErrorTrap> trap_;
    SelectionSource source_;
    bool owned_ = false;
    Time owned_time_ = CurrentTime;
    std::size_t max_chunk_;
    std::vector<Transfer> transfers_;
    Atom targets_, timestamp_, multiple_, incr_, atom_pair_, integer_;
};

}  // namespace platform

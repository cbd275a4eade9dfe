/*
 * Serves one X selection for this program. own() claims it with a SelectionSource that lists
 * targets and renders their data. The event loop passes every event to handle(), which answers
 * requests, notes a lost selection and drives INCR transfers. Data larger than max_chunk_ goes out
 * in chunks, each sent when the requestor deletes the property; these transfers are tracked in
 * transfers_. The loop should wait at most timeout_ms() and then call expire(), which drops
 * stalled transfers and clears the error trap.
 */
#include "platform/linux/selection_server.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

// One property holds at most this much; more goes in INCR chunks. Well under
// the request size every server allows, and small enough that a slow paste
// target never has megabytes parked in the X server.
constexpr std::size_t INCR_CHUNK_BYTES = 256 * 1024;

// In Xlib client memory each format-32 item is a long and each format-16 item is a short, so
// counts for XChangeProperty are bytes divided by this.
std::size_t item_size(int format) { return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1; }

// Predicate for XIfEvent: it matches only a PropertyNotify on the given window and atom. Other
// events stay queued.
Bool is_time_notify(Display*, XEvent* event, XPointer arg) {
    auto* want = reinterpret_cast<XPropertyEvent*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == want->window &&
           event->xproperty.atom == want->atom;
}

}  // namespace

Window create_selection_window(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // A 1x1 input-only window off screen at (-10,-10). PropertyChangeMask is what server_time
    // relies on.
    return XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attributes);
}

// Appending zero bytes changes nothing, yet the server still sends a PropertyNotify stamped with
// its current time. XIfEvent blocks until that event comes, so the window must select
// PropertyChangeMask.
Time server_time(Display* display, Window window) {
    Atom atom = XInternAtom(display, "MORVANE_TIMESTAMP", False);
    unsigned char nothing = 0;
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, &nothing, 0);
    XPropertyEvent want{};
    want.window = window;
    want.atom = atom;
    XEvent event;
    XIfEvent(display, &event, is_time_notify, reinterpret_cast<XPointer>(&want));
    return event.xproperty.time;
}

SelectionServer::SelectionServer(Display* display, Window window, Atom selection)
    : display_(display),
      window_(window),
      selection_(selection),
      trap_(std::make_unique<XErrorTrap>(display)) {
    // XExtendedMaxRequestSize is 0 without BIG-REQUESTS. Sizes are in 4-byte units, and 1024 bytes
    // are left for the request header. For 65535 units that gives 262140 - 1024 = 261116, below
    // the 256 KiB cap.
    long max_request = XExtendedMaxRequestSize(display);
    if (max_request == 0) max_request = XMaxRequestSize(display);
    max_chunk_ = std::min<std::size_t>(INCR_CHUNK_BYTES, static_cast<std::size_t>(max_request) * 4 - 1024);
    targets_ = XInternAtom(display, "TARGETS", False);
    timestamp_ = XInternAtom(display, "TIMESTAMP", False);
    multiple_ = XInternAtom(display, "MULTIPLE", False);
    incr_ = XInternAtom(display, "INCR", False);
    atom_pair_ = XInternAtom(display, "ATOM_PAIR", False);
    integer_ = XA_INTEGER;
}

// Transfers are cleared before forget_requestor runs, since it keeps a window's event selection
// while transfers_ still names that window.
SelectionServer::~SelectionServer() {
    std::vector<Window> requestors;
    for (const Transfer& t : transfers_) requestors.push_back(t.requestor);
    transfers_.clear();
    for (Window w : requestors) forget_requestor(w);
}

bool SelectionServer::own(SelectionSource source, Time time) {
    source_ = std::move(source);
    // XSetSelectionOwner reports no failure, for example when the time is older than the current
    // owner's. Reading the owner back is the only check, and a failed claim drops the source.
    XSetSelectionOwner(display_, selection_, window_, time);
    owned_ = XGetSelectionOwner(display_, selection_) == window_;
    owned_time_ = time;
    if (!owned_) source_ = {};
    return owned_;
}

void SelectionServer::disown() {
    // The selection is released only if this window still holds it, so another client's ownership
    // is never cleared.
    if (owned_ && XGetSelectionOwner(display_, selection_) == window_)
        XSetSelectionOwner(display_, selection_, None, owned_time_);
    owned_ = false;
    source_ = {};
}

// Returns true when the event belonged to this server; false lets the caller handle it.
bool SelectionServer::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            if (event.xselectionrequest.owner != window_ || event.xselectionrequest.selection != selection_)
                return false;
            answer_request(event.xselectionrequest);
            return true;
        case SelectionClear:
            if (event.xselectionclear.window != window_ || event.xselectionclear.selection != selection_)
                return false;
            // Transfers already under way keep their data and finish.
            owned_ = false;
            source_ = {};
            if (on_lost) on_lost();
            return true;
        case PropertyNotify:
            // In INCR the requestor deletes the property to ask for the next chunk, so only
            // deletions matter.
            if (event.xproperty.state != PropertyDelete) return false;
            for (const Transfer& t : transfers_)
                if (t.requestor == event.xproperty.window && t.property == event.xproperty.atom) {
                    continue_transfer(t.requestor, t.property);
                    return true;
                }
            return false;
        case DestroyNotify:
            for (const Transfer& t : transfers_)
                if (t.requestor == event.xdestroywindow.window) {
                    // Once the requestor window is destroyed, its transfers can never finish.
                    drop_transfers_of(t.requestor);
                    return true;
                }
            return false;
        default:
            return false;
    }
}

void SelectionServer::answer_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    // Obsolete requestors name no property: the target names it then.
    Atom property = request.property == None ? request.target : request.property;
    // Requests stamped before the ownership time are refused, as ICCCM asks. CurrentTime is always
    // accepted.
    bool in_time = request.time == CurrentTime || request.time >= owned_time_;
    if (owned_ && in_time) {
        // MULTIPLE: the requestor's property holds (target, property) atom pairs. Each pair is
        // converted in turn, a failed one gets None in its property slot, and the list is written
        // back.
        if (request.target == multiple_ && request.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, request.requestor, property, 0, 1 << 16, False, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                format == 32 && data) {
                // count is the number of 32-bit items, delivered as longs.
                std::vector<long> pairs(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
                for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                    auto target = static_cast<Atom>(pairs[i]);
                    auto target_property = static_cast<Atom>(pairs[i + 1]);
                    if (target == multiple_ || target_property == None ||
                        !convert(request.requestor, target, target_property))
                        pairs[i + 1] = None;
                }
                XChangeProperty(display_, request.requestor, property, atom_pair_, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(pairs.data()),
                                static_cast<int>(pairs.size()));
                reply.property = property;
            }
            if (data) XFree(data);
        } else if (convert(request.requestor, request.target, property)) {
            reply.property = property;
        }
    }
    // The reply always goes out. A property of None tells the requestor the conversion was
    // refused.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

bool SelectionServer::convert(Window requestor, Atom target, Atom property) {
    SelectionData data;
    // TARGETS always lists TARGETS, TIMESTAMP and MULTIPLE, then the source's own targets.
    if (target == targets_) {
        std::vector<long> atoms = {static_cast<long>(targets_), static_cast<long>(timestamp_),
                                   static_cast<long>(multiple_)};
        for (Atom a : source_.targets) atoms.push_back(static_cast<long>(a));
        auto bytes = std::make_shared<std::vector<unsigned char>>(atoms.size() * sizeof(long));
        std::copy_n(reinterpret_cast<const unsigned char*>(atoms.data()), bytes->size(), bytes->data());
        data = {XA_ATOM, 32, std::move(bytes)};
    } else if (target == timestamp_) {
        long time = static_cast<long>(owned_time_);
        auto bytes = std::make_shared<std::vector<unsigned char>>(sizeof(long));
        std::copy_n(reinterpret_cast<const unsigned char*>(&time), sizeof(long), bytes->data());
        data = {integer_, 32, std::move(bytes)};
    } else {
        // A target outside source_.targets is refused even if render could produce it. After
        // disown or a SelectionClear the source is empty, so every such target fails.
        if (std::find(source_.targets.begin(), source_.targets.end(), target) == source_.targets.end())
            return false;
        if (!source_.render) return false;
        auto rendered = source_.render(target);
        if (!rendered || !rendered->bytes) return false;
        data = std::move(*rendered);
    }
    write_property(requestor, property, data);
    return true;
}

void SelectionServer::write_property(Window requestor, Atom property, const SelectionData& data) {
    std::size_t size = data.bytes->size();
    // Data up to max_chunk_ goes in a single property write, with the item count derived from the
    // format.
    if (size <= max_chunk_) {
        XChangeProperty(display_, requestor, property, data.type, data.format, PropModeReplace,
                        data.bytes->data(), static_cast<int>(size / item_size(data.format)));
        return;
    }
    // INCR: announce the size, then hand out a chunk each time the requestor
    // deletes the property. Its window's property and life events tell us when.
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it)
        if (it->requestor == requestor && it->property == property) {
            transfers_.erase(it);
            break;
        }
    // StructureNotifyMask brings the DestroyNotify that handle() uses to drop a vanished
    // requestor.
    if (requestor != window_) XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
    long announced = static_cast<long>(std::min<std::size_t>(size, 0x7fffffff));
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&announced), 1);
    // The Transfer keeps its own reference to the data, so the transfer can finish after the
    // source is replaced or dropped.
    transfers_.push_back({requestor, property, data, 0, std::chrono::steady_clock::now() + TRANSFER_TIMEOUT});
}

void SelectionServer::continue_transfer(Window requestor, Atom property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers_.end()) return;
    const auto& bytes = *it->data.bytes;
    std::size_t unit = item_size(it->data.format);
    // The chunk is rounded down to whole items: with max_chunk_ 261116 and 8-byte longs it is
    // 261112. Once offset reaches the end, chunk is 0.
    std::size_t chunk = std::min(max_chunk_ / unit * unit, bytes.size() - it->offset);
    // The last write is empty: that tells the requestor the data is complete.
    XChangeProperty(display_, requestor, property, it->data.type, it->data.format, PropModeAppend,
                    bytes.data() + it->offset, static_cast<int>(chunk / unit));
    XFlush(display_);
    if (chunk == 0) {
        transfers_.erase(it);
        forget_requestor(requestor);
        return;
    }
    it->offset += chunk;
    // Each delivered chunk renews the deadline, so only a requestor that stalls times out.
    it->deadline = std::chrono::steady_clock::now() + TRANSFER_TIMEOUT;
}

void SelectionServer::drop_transfers_of(Window requestor) {
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor; });
    forget_requestor(requestor);
}

void SelectionServer::forget_requestor(Window requestor) {
    // This server's own window keeps its event mask, which it needs for its own notifications.
    if (requestor == window_) return;
    for (const Transfer& t : transfers_)
        if (t.requestor == requestor) return;
    // The window may be gone already; the trap swallows the BadWindow.
    XSelectInput(display_, requestor, NoEventMask);
    XFlush(display_);
}

int SelectionServer::timeout_ms() const {
    // -1 means no deadline, which poll-style waits read as wait forever.
    if (transfers_.empty()) return -1;
    auto now = std::chrono::steady_clock::now();
    auto first =
        std::min_element(transfers_.begin(), transfers_.end(), [](const Transfer& a, const Transfer& b) {
            return a.deadline < b.deadline;
        })->deadline;
    if (first <= now) return 0;
    // Rounding up avoids waking just before the deadline. A 2.3 ms gap gives 3.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(first - now).count());
}

void SelectionServer::expire() {
    auto now = std::chrono::steady_clock::now();
    std::vector<Window> stale;
    // Requestors are collected first because drop_transfers_of changes transfers_. One stale
    // transfer drops all of that requestor's transfers.
    for (const Transfer& t : transfers_)
        if (t.deadline <= now) stale.push_back(t.requestor);
    for (Window w : stale) drop_transfers_of(w);
    // Discards errors gathered since the last call, such as the BadWindow from a requestor that
    // already went away.
    trap_->clear();
}

}  // namespace platform

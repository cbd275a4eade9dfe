/*
 * Lists the visible windows of the X display, topmost first, as SnapWindow records.
 * list_top_windows takes the window manager's stacking list, or the root's children when that list
 * is missing, and reverses it. It then reads each window's state, type, opacity, input shape,
 * framed geometry, title and app name with read_facts, and keeps what window_snap_record accepts.
 * One PID-to-name cache serves a whole listing, so each process's /proc link is read at most once.
 * The remaining public helpers are pure functions on this path.
 */
#include "platform/windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "base/utf8.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

// Windows narrower or shorter than this many pixels are left out.
constexpr std::int32_t MIN_SIDE = 16;

// The order here must match ATOM_NAMES, because XInternAtoms fills the atoms array in name order
// and the code indexes it by these values.
enum AtomIndex {
    CLIENT_LIST_STACKING,
    FRAME_EXTENTS,
    WM_STATE_NET,
    STATE_HIDDEN,
    WM_NAME_NET,
    UTF8_STRING,
    WM_PID,
    WINDOW_TYPE,
    TYPE_DESKTOP,
    TYPE_DOCK,
    TYPE_MENU,
    TYPE_POPUP_MENU,
    TYPE_DROPDOWN_MENU,
    WINDOW_OPACITY,
    WM_STATE_ICCCM,
    ATOM_COUNT
};
const char* ATOM_NAMES[ATOM_COUNT] = {
    "_NET_CLIENT_LIST_STACKING",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_OPACITY",
    "WM_STATE",
};

// The data is freed with XFree. When the read fails, data stays null and count is 0, so longs and
// bytes come back empty.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, int (*)(void*)> data{nullptr, XFree};

    // 32-bit items come back as longs, whatever the server's word size.
    std::vector<unsigned long> longs() const {
        std::vector<unsigned long> out;
        if (format != 32 || !data) return out;
        auto* items = reinterpret_cast<const unsigned long*>(data.get());
        out.assign(items, items + count);
        return out;
    }
    std::string_view bytes() const {
        if (format != 8 || !data) return {};
        return {reinterpret_cast<const char*>(data.get()), count};
    }
};

// max_items counts 32-bit units, and only the first stretch is read: the remainder reported in
// `after` is ignored, so longer properties are cut off.
Property read_property(Display* d, Window w, Atom name, Atom type = AnyPropertyType,
                       long max_items = 1 << 16) {
    Property p;
    unsigned char* data = nullptr;
    unsigned long after = 0;
    if (XGetWindowProperty(d, w, name, 0, max_items, False, type, &p.type, &p.format, &p.count, &after,
                           &data) == Success)
        p.data.reset(data);
    else
        p.count = 0;
    return p;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) base::append_utf8(out, c);
    return out;
}

// _NET_WM_NAME in UTF8_STRING wins. The fallback WM_NAME is treated as Latin-1 when its type is
// STRING, goes through lossy UTF-8 for any other 8-bit type, and gives an empty title otherwise.
std::string window_title(Display* d, Window w, const Atom* atoms) {
    Property net = read_property(d, w, atoms[WM_NAME_NET], atoms[UTF8_STRING]);
    if (net.type == atoms[UTF8_STRING] && net.format == 8) return utf8_lossy(net.bytes());
    Property icccm = read_property(d, w, XA_WM_NAME);
    if (icccm.format != 8) return {};
    if (icccm.type == XA_STRING) return latin1_to_utf8(icccm.bytes());
    return utf8_lossy(icccm.bytes());
}

// A PID of 0 counts as absent. The result is cached per PID even when it is nullopt, so later
// windows of the same process skip readlink.
std::optional<std::string> app_from_process(Display* d, Window w, const Atom* atoms,
                                            std::map<unsigned long, std::optional<std::string>>& cache) {
    auto pids = read_property(d, w, atoms[WM_PID], XA_CARDINAL, 1).longs();
    if (pids.empty() || pids[0] == 0) return std::nullopt;
    unsigned long pid = pids[0];
    if (auto it = cache.find(pid); it != cache.end()) return it->second;
    std::optional<std::string> name;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n > 0) {
        std::string_view path(buffer, static_cast<std::size_t>(n));
        // " (deleted)" is 10 characters long, which is what remove_suffix drops.
        if (path.ends_with(" (deleted)")) path.remove_suffix(10);  // replaced by an update while running
        std::string stem = program_stem(utf8_lossy(path));
        if (!stem.empty()) name = stem;
    }
    cache[pid] = name;
    return name;
}

// Only the instance name is used; res_class is freed unread. An empty name gives nullopt.
std::optional<std::string> app_from_class(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return std::nullopt;
    std::optional<std::string> name;
    if (hint.res_name && *hint.res_name) name = utf8_lossy(hint.res_name);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// Returns early, leaving later fields at their defaults, for windows that are not viewable or are
// hidden, because window_snap_record rejects those anyway.
WindowFacts read_facts(Display* d, Window root, Window w, const Atom* atoms, bool has_shape,
                       std::map<unsigned long, std::optional<std::string>>& cache) {
    WindowFacts f;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, w, &attributes)) return f;
    // InputOnly windows show nothing, so they never count as viewable.
    f.viewable = attributes.map_state == IsViewable && attributes.c_class == InputOutput;
    if (!f.viewable) return f;

    for (unsigned long state : read_property(d, w, atoms[WM_STATE_NET], XA_ATOM).longs())
        if (state == atoms[STATE_HIDDEN]) f.hidden = true;
    auto icccm_state = read_property(d, w, atoms[WM_STATE_ICCCM], atoms[WM_STATE_ICCCM], 2).longs();
    if (!icccm_state.empty() && icccm_state[0] == IconicState) f.hidden = true;
    if (f.hidden) return f;

    auto opacity = read_property(d, w, atoms[WINDOW_OPACITY], XA_CARDINAL, 1).longs();
    // Only the low 32 bits are the CARDINAL value, and an opacity of 0 marks the window invisible.
    if (!opacity.empty() && (opacity[0] & 0xFFFFFFFFul) == 0) f.transparent = true;
    for (unsigned long type : read_property(d, w, atoms[WINDOW_TYPE], XA_ATOM).longs()) {
        if (type == atoms[TYPE_DESKTOP]) f.desktop = true;
        if (type == atoms[TYPE_DOCK]) f.dock = true;
        if (type == atoms[TYPE_MENU] || type == atoms[TYPE_POPUP_MENU] || type == atoms[TYPE_DROPDOWN_MENU])
            f.menu = true;
    }
    if (has_shape) {
        int count = 0, ordering = 0;
        // No rectangles together with a count of 0 is taken as an empty input shape, meaning
        // clicks pass through the window.
        XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
        if (rects)
            XFree(rects);
        else if (count == 0)
            f.click_through = true;
    }

    int rx = 0, ry = 0;
    Window child;
    // The window may be reparented into a frame, so its origin is translated to root coordinates
    // instead of using the attributes' x and y.
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    f.x = rx;
    f.y = ry;
    f.width = attributes.width;
    f.height = attributes.height;
    add_frame_extents(f, read_property(d, w, atoms[FRAME_EXTENTS], XA_CARDINAL, 4).longs());
    f.title = window_title(d, w, atoms);
    // The process name comes first; the class hint is used only when it gives nothing.
    f.app = app_from_process(d, w, atoms, cache);
    if (!f.app) f.app = app_from_class(d, w);
    return f;
}

}  // namespace

// The extents come in the order left, right, top, bottom. For example, x=100, y=50, 800x600 with
// {4, 4, 30, 4} becomes x=96, y=20, 808x634. Any count other than four leaves f unchanged.
void add_frame_extents(WindowFacts& f, const std::vector<unsigned long>& extents) {
    if (extents.size() != 4) return;
    // CARDINALs: 32 bits each, whatever the width of long.
    auto side = [&](std::size_t i) { return static_cast<std::int64_t>(extents[i] & 0xFFFFFFFFul); };
    std::int64_t x = std::int64_t(f.x) - side(0), y = std::int64_t(f.y) - side(2);
    std::int64_t width = std::int64_t(f.width) + side(0) + side(1);
    std::int64_t height = std::int64_t(f.height) + side(2) + side(3);
    auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // The right and bottom edges are computed from these later, so they must fit too.
    if (!fits(x) || !fits(y) || !fits(width) || !fits(height) || !fits(x + width) || !fits(y + height)) {
        // The box keeps its unframed values; window_snap_record then drops the window.
        f.out_of_range = true;
        return;
    }
    f.x = static_cast<std::int32_t>(x);
    f.y = static_cast<std::int32_t>(y);
    f.width = static_cast<std::int32_t>(width);
    f.height = static_cast<std::int32_t>(height);
}

std::optional<SnapWindow> window_snap_record(const WindowFacts& f) {
    if (f.out_of_range) return std::nullopt;
    if (!f.viewable || f.hidden || f.transparent || f.click_through || f.desktop) return std::nullopt;
    // Untitled windows are kept only when they are docks or menus.
    if (f.title.empty() && !f.dock && !f.menu) return std::nullopt;
    if (f.width < MIN_SIDE || f.height < MIN_SIDE) return std::nullopt;
    // Docks are always named "Taskbar"; other windows without an app name are called "Window".
    std::string app = f.dock ? "Taskbar" : f.app.value_or("Window");
    return SnapWindow{std::move(app), f.title, f.x, f.y, f.width, f.height};
}

std::vector<SnapWindow> list_top_windows() {
    std::vector<SnapWindow> out;
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) return out;
    Display* d = display.get();
    Window root = DefaultRootWindow(d);
    Atom atoms[ATOM_COUNT];
    // One call interns every name, filling atoms in AtomIndex order.
    XInternAtoms(d, const_cast<char**>(ATOM_NAMES), ATOM_COUNT, False, atoms);
    int shape_event = 0, shape_error = 0;
    // The XShape requests in read_facts are made only when the extension is present.
    bool has_shape = XShapeQueryExtension(d, &shape_event, &shape_error);

    XErrorTrap trap(d);  // windows may go away while we read them
    std::vector<Window> windows;
    Property stacking = read_property(d, root, atoms[CLIENT_LIST_STACKING], XA_WINDOW);
    // Without the stacking list, the root's children are used in the server's own stacking order.
    if (stacking.type == XA_WINDOW) {
        for (unsigned long w : stacking.longs()) windows.push_back(static_cast<Window>(w));
    } else {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, root, &root_return, &parent, &children, &count) && children) {
            windows.assign(children, children + count);
            XFree(children);
        }
    }
    // Both lists run bottom to top.
    std::reverse(windows.begin(), windows.end());
    std::map<unsigned long, std::optional<std::string>> cache;
    for (Window w : windows) {
        WindowFacts facts = read_facts(d, root, w, atoms, has_shape, cache);
        if (auto record = window_snap_record(facts)) out.push_back(std::move(*record));
    }
    return out;
}

// Valid sequences, as measured by base::utf8_sequence_length, are copied unchanged, and each
// invalid run becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (std::size_t n = base::utf8_sequence_length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        // One replacement for a lead byte and the continuation bytes it claims, so
        // a sequence that is cut short or out of range reads as one bad character.
        auto lead = static_cast<unsigned char>(bytes[i]);
        // For example, E2 82 followed by 'A' gives 3 claimed; j stops at 2 at the 'A', so one
        // replacement is written and the 'A' is kept. A byte such as C0, F5 or a stray
        // continuation byte claims 1.
        std::size_t claimed = lead >= 0xC2 && lead <= 0xDF   ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 1;
        std::size_t j = 1;
        while (j < claimed && i + j < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + j]) & 0xC0) == 0x80)
            ++j;
        out += REPLACEMENT;
        i += j;
    }
    return out;
}

// The last path component loses everything from its last dot, unless that dot comes first. For
// example, "/usr/bin/foo.bin" gives "foo", "/opt/app-1.2" gives "app-1", and ".hidden" stays
// whole.
std::string program_stem(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace platform

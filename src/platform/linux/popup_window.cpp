/*
 * X11 helpers for a popup card window. pick_work_area chooses the monitor nearest a point and
 * clips it to the window manager's _NET_WORKAREA. The other functions style, move, raise, measure,
 * shape or blank the window by its numeric id. Each uses ui_thread_display and returns quietly
 * when there is no display or the id is 0. Most hold an XErrorTrap and end with XSync, so any X
 * errors arrive while the trap is still in place.
 */
#include "platform/popup_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/linux/x_display.h"
#include "platform/linux/x_error_trap.h"

namespace platform {

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// _NET_CURRENT_DESKTOP selects which four-value block of _NET_WORKAREA applies. If either property
// is missing or malformed, the result is nullopt.
std::optional<PixelRect> desktop_work_area(Display* d) {
    Window root = DefaultRootWindow(d);
    long desktop = 0;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, atom(d, "_NET_CURRENT_DESKTOP"), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // Xlib returns format-32 property items as longs in client memory, whatever the size of
        // long.
        if (format == 32 && count == 1) desktop = reinterpret_cast<long*>(data)[0];
        XFree(data);
        data = nullptr;
    }
    std::optional<PixelRect> out;
    if (XGetWindowProperty(d, root, atom(d, "_NET_WORKAREA"), 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        auto* values = reinterpret_cast<long*>(data);
        if (format == 32 && count >= 4) {
            // Each desktop has four values: x, y, width, height. With desktop 2 and count 12,
            // (2+1)*4 = 12 fits, so the block starts at 8. A desktop out of range falls back to
            // the first block.
            unsigned long first =
                (desktop >= 0 && (unsigned long)(desktop + 1) * 4 <= count) ? desktop * 4 : 0;
            out = PixelRect{int32_t(values[first]), int32_t(values[first + 1]), int32_t(values[first + 2]),
                            int32_t(values[first + 3])};
        }
        XFree(data);
    }
    return out;
}

// Sums are taken in 64 bits so that x + width cannot overflow int32. An empty overlap returns a
// zero rect. For example, {0,0,1920,1080} and {0,32,1920,1048} give {0,32,1920,1048}.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    int64_t l = std::max<int64_t>(a.x, b.x), t = std::max<int64_t>(a.y, b.y);
    int64_t r = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t btm = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (r <= l || btm <= t) return {};
    return {int32_t(l), int32_t(t), int32_t(r - l), int32_t(btm - t)};
}

// Squared distance from the point to the nearest pixel of the monitor, or 0 if the point is
// inside. For a monitor at x=0 with width 1920 and a point at x=2000, dx = 2000 - 1919 = 81.
int64_t distance_squared(const MonitorRect& m, ScreenPoint p) {
    int64_t dx = 0, dy = 0;
    if (p.x < m.x)
        dx = int64_t(m.x) - p.x;
    else if (p.x >= int64_t(m.x) + m.width)
        dx = p.x - (int64_t(m.x) + m.width - 1);
    if (p.y < m.y)
        dy = int64_t(m.y) - p.y;
    else if (p.y >= int64_t(m.y) + m.height)
        dy = p.y - (int64_t(m.y) + m.height - 1);
    return dx * dx + dy * dy;
}

}  // namespace

// The nearest monitor with positive size wins. Ties go to the earliest in the list, since only a
// strictly smaller distance replaces best.
std::optional<WorkArea> pick_work_area(const std::vector<MonitorRect>& monitors,
                                       std::optional<PixelRect> desktop_area, ScreenPoint point) {
    const MonitorRect* best = nullptr;
    int64_t best_distance = INT64_MAX;
    for (const MonitorRect& m : monitors) {
        if (m.width <= 0 || m.height <= 0) continue;
        int64_t dist = distance_squared(m, point);
        if (dist < best_distance) best = &m, best_distance = dist;
    }
    if (!best) return std::nullopt;
    WorkArea area;
    area.monitor = {best->x, best->y, best->width, best->height};
    area.work = area.monitor;
    area.scale = best->scale;
    // The desktop area spans all monitors, so it is clipped to the chosen one. If they do not
    // overlap, the whole monitor is kept as the work area.
    if (desktop_area) {
        PixelRect clipped = intersect(area.monitor, *desktop_area);
        if (clipped.width > 0 && clipped.height > 0) area.work = clipped;
    }
    return area;
}

std::optional<ScreenPoint> pointer_position() {
    Display* d = ui_thread_display();
    if (!d) return std::nullopt;
    Window root_return, child;
    int root_x, root_y, win_x, win_y;
    unsigned int mask;
    // XQueryPointer returns False when the pointer is on another screen.
    if (!XQueryPointer(d, DefaultRootWindow(d), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                       &mask))
        return std::nullopt;
    return ScreenPoint{root_x, root_y};
}

std::optional<WorkArea> work_area_near(ScreenPoint point) {
    Display* d = ui_thread_display();
    if (!d) return std::nullopt;
    auto monitors = list_monitors();
    if (!monitors) return std::nullopt;
    return pick_work_area(*monitors, desktop_work_area(d), point);
}

void style_popup_window(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || !window) return;
    XErrorTrap trap(d);
    Window w = Window(window);
    // The card never takes the keyboard focus, even when clicked.
    if (XWMHints* hints = XAllocWMHints()) {
        // The existing hints are copied first so that setting InputHint does not wipe the other
        // fields.
        if (XWMHints* old = XGetWMHints(d, w)) {
            *hints = *old;
            XFree(old);
        }
        hints->flags |= InputHint;
        hints->input = False;
        XSetWMHints(d, w, hints);
        XFree(hints);
    }
    // The notification type and the three states below ask the window manager for no taskbar or
    // pager entry and to keep the card on top. PropModeReplace drops any states set before.
    Atom type = atom(d, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    Atom states[] = {atom(d, "_NET_WM_STATE_SKIP_TASKBAR"), atom(d, "_NET_WM_STATE_SKIP_PAGER"),
                     atom(d, "_NET_WM_STATE_ABOVE")};
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 3);
    XSync(d, False);
}

void move_popup_window(std::uint64_t window, PixelRect rect) {
    Display* d = ui_thread_display();
    // Nonpositive sizes are refused, since X cannot take a zero width or height and the cast to
    // unsigned would wrap.
    if (!d || !window || rect.width <= 0 || rect.height <= 0) return;
    XErrorTrap trap(d);
    Window w = Window(window);
    // Static gravity: the position is the client area's, whatever frame the
    // window manager adds.
    if (XSizeHints* hints = XAllocSizeHints()) {
        long supplied = 0;
        XGetWMNormalHints(d, w, hints, &supplied);
        // USPosition and PPosition mark the position as requested, so the window manager keeps it.
        hints->flags |= PWinGravity | USPosition | PPosition;
        hints->win_gravity = StaticGravity;
        XSetWMNormalHints(d, w, hints);
        XFree(hints);
    }
    XMoveResizeWindow(d, w, rect.x, rect.y, unsigned(rect.width), unsigned(rect.height));
    XSync(d, False);
}

void raise_popup_window(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || !window) return;
    XErrorTrap trap(d);
    Window w = Window(window);
    // A mapped window asks the window manager; the direct raise covers a
    // server without one.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(d, "_NET_WM_STATE");
    event.xclient.format = 32;
    // Per EWMH, l[1] names the state to add and l[3] = 1 marks the request as coming from a normal
    // application.
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = long(atom(d, "_NET_WM_STATE_ABOVE"));
    event.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(d, w);
    XSync(d, False);
}

std::optional<PixelRect> popup_window_rect(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || !window) return std::nullopt;
    XErrorTrap trap(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, Window(window), &attributes)) return std::nullopt;
    Window child;
    int x = 0, y = 0;
    // Translating the window's origin (0,0) to the root gives its on-screen position, separate
    // from the parent-relative x and y in the attributes.
    if (!XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    // The sync makes any error from the two calls above reach the trap before it is checked.
    XSync(d, False);
    if (trap.code() != 0) return std::nullopt;
    return PixelRect{x, y, attributes.width, attributes.height};
}

bool popup_window_blends(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || !window) return false;
    // A depth-32 window blends with what lies beneath only while a compositor runs; without one,
    // the result is always false.
    if (!compositor_runs(d)) return false;
    XErrorTrap trap(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, Window(window), &attributes)) return false;
    return attributes.depth == 32;
}

void shape_popup_window(std::uint64_t window, std::int32_t width, std::int32_t height, std::int32_t radius) {
    Display* d = ui_thread_display();
    if (!d || !window) return;
    int event_base, error_base;
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return;
    XErrorTrap trap(d);
    Window w = Window(window);
    // A nonpositive size removes both shapes (mask None), and the window becomes a plain rectangle
    // again.
    if (width <= 0 || height <= 0) {
        XShapeCombineMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
        XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
        XSync(d, False);
        return;
    }
    // The one-bit mask starts all 0, which is transparent and passes clicks through; the shape is
    // then painted in 1.
    Pixmap mask = XCreatePixmap(d, w, unsigned(width), unsigned(height), 1);
    GC gc = XCreateGC(d, mask, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, mask, gc, 0, 0, unsigned(width), unsigned(height));
    XSetForeground(d, gc, 1);
    // The radius is limited to half the shorter side: width 100, height 40 and radius 30 give r =
    // 20. At that size the horizontal band has zero height and the discs form the ends.
    int r = std::clamp(radius, 0, std::min(width, height) / 2);
    // A rounded rectangle: two bands and four corner discs.
    XFillRectangle(d, mask, gc, r, 0, unsigned(width - 2 * r), unsigned(height));
    XFillRectangle(d, mask, gc, 0, r, unsigned(width), unsigned(height - 2 * r));
    if (r > 0) {
        unsigned diameter = unsigned(2 * r);
        // XFillArc takes angles in 1/64 degree, so 360 * 64 is a full circle.
        XFillArc(d, mask, gc, 0, 0, diameter, diameter, 0, 360 * 64);
        XFillArc(d, mask, gc, width - 2 * r, 0, diameter, diameter, 0, 360 * 64);
        XFillArc(d, mask, gc, 0, height - 2 * r, diameter, diameter, 0, 360 * 64);
        XFillArc(d, mask, gc, width - 2 * r, height - 2 * r, diameter, diameter, 0, 360 * 64);
    }
    // The same mask is used for the input shape, so clicks on the cut-off corners reach the
    // windows below.
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, mask, ShapeSet);
    XShapeCombineMask(d, w, ShapeInput, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, mask);
    XSync(d, False);
}

}  // namespace platform

namespace platform {

// Setting zero rectangles gives an empty shape: the window shows nothing and takes no input, yet
// stays mapped. shape_popup_window with a size restores it.
void blank_popup_window(std::uint64_t window) {
    Display* d = ui_thread_display();
    if (!d || !window) return;
    int event_base, error_base;
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return;
    XErrorTrap trap(d);
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(d, Window(window), kind, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync(d, False);
}

}  // namespace platform

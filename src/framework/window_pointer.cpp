// ui::Window's pointer: hit testing, the event order of element and
// window-wide listeners, pointer capture, drags, clicks, the wheel, pointer
// looks, resize edges and tooltips.
#include <cmath>

#include "framework/app.h"
#include "framework/scroll_internal.h"
#include "framework/window.h"
#include "framework/window_impl.h"

namespace ui {

namespace {

// Delay before a tooltip appears: update_tooltip arms a timer with it, and the timer shows the
// tooltip only if the pointer is still on the same element when it fires.
constexpr auto tooltip_delay = std::chrono::milliseconds(500);
// mouse_move turns a pending drag into a drag once the pointer is at least this straight-line
// distance from the press point. For example, a press at (10,10) followed by a move to (11,11)
// gives about 1.41, so the drag stays pending; a move to (12,10) gives 2, so the drag starts.
constexpr float drag_threshold = 2;
// The band along a frameless window's edges that resizes it, and how far a
// corner reaches along each edge.
constexpr float resize_grip = 6;
// Example for an 800x600 window: (10,2) lies in the top band, and since 10 < 16 it also gets
// EdgeLeft, which makes it the top-left corner.
constexpr float resize_corner = 16;

// Elements whose look depends on the pointer: a move that changes which of
// them are under it needs a redraw.
bool wants_pointer_state(const Element& e) {
    const auto& i = e.interactivity;
    return i && (i->hover || i->pressed || !i->group.empty() || !i->group_hover.empty());
}

}  // namespace

std::optional<MouseButton> Window::held_button() const { return impl_->held; }
const DragSource* Window::drag_source() const { return impl_->drag.get(); }

// The default rank is one past the last paint place, so listeners registered outside a canvas
// paint run last in the capture phase and first in the bubble phase. The same happens when the
// painting canvas is not found in the paint order.
void Window::on_mouse_event(MouseEventKind kind, WindowMouseListener listener) {
    Impl& m = *impl_;
    std::size_t rank = m.frame ? m.frame->paint_order.size() : 0;
    if (m.painting_canvas && m.frame) {
        const auto& order = m.frame->paint_order;
        for (std::size_t r = 0; r < order.size(); ++r) {
            if (m.frame->nodes[static_cast<std::size_t>(order[r])].key == *m.painting_canvas) {
                rank = r;
                break;
            }
        }
    }
    // Each listener is appended here, and dispatch_mouse numbers the listeners in this order.
    // Listeners with the same rank therefore keep their registration order.
    m.window_listeners.push_back({kind, rank, std::move(listener)});
}

// Element listeners count as registered when their element is painted, and
// a canvas's window-wide listeners just after it: the capture phase runs
// them in that order, the bubble phase backwards. Element listeners run only
// for `targets` (the elements under the pointer, or those holding it);
// press-outside and release-outside listeners run in the capture phase for
// the elements that are not under the pointer.
void Window::dispatch_mouse(MouseEventKind kind, const MouseEvent& event, const std::vector<int>& targets) {
    Impl& m = *impl_;
    const Frame& f = *m.frame;
    // `target` marks the nodes the event is delivered to. `over` marks the nodes hit at the event
    // position; outside listeners skip those nodes.
    std::vector<char> target(f.nodes.size(), 0), over(f.nodes.size(), 0);
    for (int i : targets) target[static_cast<std::size_t>(i)] = 1;
    for (int i : f.hit(event.position)) over[static_cast<std::size_t>(i)] = 1;

    struct Entry {
        std::size_t rank, seq;
        bool capture;  // runs in the capture phase, else in the bubble phase
        MouseHandler element;
        WindowMouseListener window;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < f.paint_order.size(); ++r) {
        auto i = static_cast<std::size_t>(f.paint_order[r]);
        const auto& in = f.nodes[i].element->interactivity;
        if (!in) continue;
        // Element entries get seq 0 and window listeners get seq 1 or more. At an equal rank, a
        // canvas's own handlers therefore sort before the window-wide listeners it registered.
        auto add = [&](const MouseHandler& h, bool capture) { entries.push_back({r, 0, capture, h, {}}); };
        switch (kind) {
            case MouseEventKind::Down:
                // Down-outside listeners run for any button, while up-outside and the other button
                // handlers run only for the event's button.
                if (!over[i])
                    for (const auto& h : in->on_mouse_down_out) add(h, true);
                if (target[i])
                    for (const auto& [b, h] : in->on_mouse_down)
                        if (b == event.button) add(h, false);
                break;
            case MouseEventKind::Up:
                if (!over[i])
                    for (const auto& [b, h] : in->on_mouse_up_out)
                        if (b == event.button) add(h, true);
                if (target[i])
                    for (const auto& [b, h] : in->on_mouse_up)
                        if (b == event.button) add(h, false);
                break;
            case MouseEventKind::Move:
                if (target[i] && in->on_mouse_move) add(in->on_mouse_move, false);
                break;
        }
    }
    std::size_t seq = 0;
    for (const auto& l : m.window_listeners)
        if (l.kind == kind) entries.push_back({l.rank, ++seq, false, {}, l.fn});
    // A stable sort is needed because several handlers on one element share rank and seq 0; it
    // keeps them in the order they were added.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.seq < b.seq;
    });

    // If a handler leaves m.stop set, the remaining entries of both phases are skipped. Callers
    // read m.stop after this returns.
    m.stop = false;
    for (const Entry& e : entries) {
        if (e.window)
            e.window(event, DispatchPhase::Capture, *this, app_);
        else if (e.capture)
            e.element(event, *this, app_);
        if (m.stop) return;
    }
    // The bubble phase runs in reverse paint order. Example: parent at rank 2, child at rank 5,
    // window listener at rank 9. Bubble runs the listener, then the child's down handler, then the
    // parent's.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->window)
            it->window(event, DispatchPhase::Bubble, *this, app_);
        else if (!it->capture)
            it->element(event, *this, app_);
        if (m.stop) return;
    }
}

// The chain under the press, as far as it is still in the frame.
std::vector<int> Window::captured_chain() const {
    const Impl& m = *impl_;
    std::vector<int> chain;
    if (!m.frame) return chain;
    // Keys whose element is gone from the current frame are dropped, so the chain can be shorter
    // than `capture`. The chain keeps the capture order.
    for (ElementKey key : m.capture) {
        for (std::size_t i = 0; i < m.frame->nodes.size(); ++i) {
            if (m.frame->nodes[i].key == key) {
                chain.push_back(static_cast<int>(i));
                break;
            }
        }
    }
    return chain;
}

void Window::end_press() {
    Impl& m = *impl_;
    m.held.reset();
    m.capture.clear();
    m.pressed_keys.clear();
    m.click_target.reset();
    m.pending_drag.reset();
    // A redraw is requested only when a drag was active, so its preview disappears.
    if (m.drag) {
        m.drag.reset();
        m.drag_preview = AnyView{};
        request_redraw();
    }
}

unsigned Window::resize_edges_at(Point p) const {
    const WindowOptions& o = impl_->options;
    // Only normal, frameless, non-maximized windows have resize edges. Every other window returns
    // EdgeNone, which also blocks the press path below from starting a system resize.
    if (o.kind != WindowKind::Normal || o.frame || is_maximized()) return EdgeNone;
    Size s = size();
    unsigned edges = EdgeNone;
    if (p.x < resize_grip) edges |= EdgeLeft;
    if (p.x >= s.width - resize_grip) edges |= EdgeRight;
    if (p.y < resize_grip) edges |= EdgeTop;
    if (p.y >= s.height - resize_grip) edges |= EdgeBottom;
    if (edges & (EdgeTop | EdgeBottom)) {
        if (p.x < resize_corner) edges |= EdgeLeft;
        if (p.x >= s.width - resize_corner) edges |= EdgeRight;
    }
    if (edges & (EdgeLeft | EdgeRight)) {
        if (p.y < resize_corner) edges |= EdgeTop;
        if (p.y >= s.height - resize_corner) edges |= EdgeBottom;
    }
    return edges;
}

void Window::mouse_move(Point p, Modifiers mods) {
    Impl& m = *impl_;
    // The pointer is stored even when there is no frame yet, so hover and tooltips can use it
    // later.
    m.pointer = p;
    if (!m.frame) return;
    // A drag only starts while the left button is held.
    if (m.pending_drag && m.held == MouseButton::Left &&
        std::hypot(p.x - m.pending_drag->from.x, p.y - m.pending_drag->from.y) >= drag_threshold) {
        m.drag = std::move(m.pending_drag->source);
        m.pending_drag.reset();
        if (m.drag->preview) m.drag_preview = m.drag->preview(*this, app_);
    }
    // When nothing is held, the button field falls back to Left. The last field carries the real
    // held state, and the click count is 0 for moves.
    MouseEvent event{p, m.held.value_or(MouseButton::Left), mods, 0, m.held};
    // While a button is held, moves go to the pressed chain even after the pointer has left those
    // elements.
    dispatch_mouse(MouseEventKind::Move, event, m.held ? captured_chain() : m.frame->hit(p));
    if (m.drag && !m.stop) {
        std::vector<std::pair<DragMoveHandler, Rect>> listeners;
        // Drag-move listeners are gathered in reverse paint order, topmost first. Only handlers
        // matching the drag's type are kept, each paired with its element's bounds.
        for (auto it = m.frame->paint_order.rbegin(); it != m.frame->paint_order.rend(); ++it) {
            const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(*it)];
            if (!n.element->interactivity) continue;
            for (const auto& [type, h] : n.element->interactivity->on_drag_move)
                if (type == m.drag->type) listeners.emplace_back(h, n.bounds);
        }
        // end_press resets m.drag. This local copy keeps the source and its value alive for the
        // remaining listeners.
        auto drag = m.drag;  // a listener may end the drag
        for (auto& [h, bounds] : listeners) h(event, bounds, drag->value.get(), *this, app_);
        if (m.drag_preview.view) request_redraw();
    }
    app_.flush_effects();
    // Flushing effects can leave the window without a frame; hover tracking needs one.
    if (!m.frame) return;
    auto before = m.hover_signature;
    after_pointer_change();
    // A redraw happens only when the pointer-sensitive elements under the pointer change, not on
    // every move.
    if (m.hover_signature != before) request_redraw();
    update_tooltip();
}

void Window::mouse_leave() {
    Impl& m = *impl_;
    if (m.held) return;  // the pointer is grabbed while a button is held
    m.pointer.reset();
    auto before = m.hover_signature;
    after_pointer_change();
    if (m.hover_signature != before) request_redraw();
    update_tooltip();
}

void Window::mouse_down(Point p, MouseButton button, Modifiers mods, int click_count) {
    Impl& m = *impl_;
    m.pointer = p;
    // Building the frame on demand lets a press that arrives before the first paint still hit
    // elements.
    if (!m.frame) build_frame();
    after_pointer_change();
    if (button == MouseButton::Left) {
        // The edges of a frameless window belong to the window manager, as its frame would.
        unsigned edges = resize_edges_at(p);
        // When the surface accepts a system resize, the press is not recorded and no listener sees
        // it. HeadlessSurface always accepts.
        if (edges && m.surface->start_system_resize(edges)) return;
    }
    std::vector<int> chain = m.frame->hit(p);
    bool system_move = false;
    // Only the innermost element with a window control decides. A left press on a Drag control
    // starts a system move, and a double click toggles maximize, returning before any listener
    // runs. Other controls are acted on at release.
    for (int i : chain) {
        const auto& in = m.frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (!in || in->window_control == WindowControl::Unset) continue;
        if (in->window_control == WindowControl::Drag && button == MouseButton::Left) {
            if (click_count >= 2) {
                toggle_maximize();
                return;
            }
            system_move = true;
        }
        break;
    }
    // Clears whatever a previous press left behind, for example one whose release never arrived.
    end_press();
    m.held = button;
    m.press_clicks = click_count;
    bool pressed_look = false;
    for (int i : chain) {
        const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
        // `capture` takes every hit element for any button. The click target and pending drag come
        // from the first matching element in the chain; later ones are ignored.
        m.capture.push_back(n.key);
        const auto& in = n.element->interactivity;
        if (!in || button != MouseButton::Left) continue;
        pressed_look = pressed_look || in->pressed;
        if (!m.click_target && (in->on_click || in->window_control != WindowControl::Unset))
            m.click_target = n.key;
        if (!m.pending_drag && in->drag) m.pending_drag = Impl::PendingDrag{in->drag, p};
    }
    // `pressed_keys` only records left presses; mouse_up reads them to decide whether the pressed
    // look needs a redraw.
    if (button == MouseButton::Left)
        for (int i : chain) m.pressed_keys.insert(m.frame->nodes[static_cast<std::size_t>(i)].key);
    MouseEvent event{p, button, mods, click_count, button};
    dispatch_mouse(MouseEventKind::Down, event, chain);
    // m.stop is read before flushing, so a Down listener that stopped the event also prevents the
    // system move.
    bool stopped = m.stop;
    app_.flush_effects();
    // The window manager takes the pointer: no release will come.
    if (system_move && !stopped && m.surface->start_system_move()) end_press();
    if (pressed_look) request_redraw();
}

void Window::mouse_up(Point p, MouseButton button, Modifiers mods) {
    Impl& m = *impl_;
    m.pointer = p;
    if (!m.frame) build_frame();
    std::vector<int> chain = m.frame->hit(p);
    // Listeners go to the pressed chain when a press is held, otherwise to whatever is under the
    // pointer.
    std::vector<int> targets = m.held ? captured_chain() : chain;
    MouseHandler click;
    WindowControl control = WindowControl::Unset;
    bool pressed_look = false;
    for (int i : chain) {
        const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
        const auto& in = n.element->interactivity;
        if (!in) continue;
        pressed_look = pressed_look || in->pressed;
        // The break means only the innermost clickable element can take the click. Example: press
        // on button A, release on a clickable child B inside it. B is found first, its key is not
        // the click target, and the loop stops, so neither gets a click.
        if (button == MouseButton::Left && (in->on_click || in->window_control != WindowControl::Unset)) {
            // The innermost clickable element under the pointer takes the click, but
            // only when the press began on it.
            if (n.key == m.click_target) {
                click = in->on_click;
                control = in->window_control;
            }
            break;
        }
    }
    // Read before end_press clears the press state.
    bool had_pressed = !m.pressed_keys.empty();
    int clicks = m.press_clicks;
    end_press();

    // `held` is empty because the button has just been released.
    MouseEvent event{p, button, mods, clicks, std::nullopt};
    // Up listeners run before the click handler or the window control action.
    dispatch_mouse(MouseEventKind::Up, event, targets);
    if (click) {
        click(event, *this, app_);
    } else if (control == WindowControl::Minimize) {
        minimize();
    } else if (control == WindowControl::Maximize) {
        toggle_maximize();
    } else if (control == WindowControl::Close) {
        // The close proceeds when there is no on_close or it returns true. The method returns
        // right after closing.
        if (!impl_->on_close || impl_->on_close(*this, app_)) {
            app_.flush_effects();
            app_.close_window(id_);
            return;
        }
    }
    app_.flush_effects();
    after_pointer_change();
    if (had_pressed && pressed_look) request_redraw();
}

void Window::scroll_wheel(Point p, Point delta, Modifiers mods) {
    ScrollEvent event;
    event.position = p;
    event.delta = delta;
    event.modifiers = mods;
    event.unit = ScrollUnit::Pixels;
    // `amount` is the negated delta. The built-in scrolling below uses `delta` directly.
    event.amount = {-delta.x, -delta.y};
    scroll_wheel(event);
}

void Window::scroll_wheel(const ScrollEvent& event) {
    Impl& m = *impl_;
    m.pointer = event.position;
    if (!m.frame) build_frame();
    std::vector<int> chain = m.frame->hit(event.position);
    std::vector<ScrollHandler> handlers;
    std::optional<ScrollHandle> target;
    for (int i : chain) {
        const Element& el = *m.frame->nodes[static_cast<std::size_t>(i)].element;
        if (el.interactivity && el.interactivity->on_scroll) handlers.push_back(el.interactivity->on_scroll);
        // Among hit elements, the first in the chain's order with a List payload or a scroll
        // handle becomes the scroll target. On the same element, the List check comes first.
        if (!target && el.kind == ElementKind::List && el.payload) target = el.payload->list_scroll;
        if (!target && el.interactivity && el.interactivity->scroll) target = el.interactivity->scroll;
    }
    m.stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (m.stop) break;
    }
    app_.flush_effects();
    // A stopped event, or no scroll target, leaves the offset alone.
    if (m.stop || !target) return;
    auto& st = *target->state();
    float before = st.offset;
    // Clamps to [0, content - viewport], with the upper bound never below 0. Example: content
    // 1000, viewport 400, offset 580, delta 50 gives 630, clamped to 600.
    st.offset = std::clamp(st.offset + event.delta.y, 0.0f, std::max(0.0f, st.content - st.viewport));
    if (st.offset != before) request_redraw();
}

// What is under the pointer on the latest frame: the keys the next frame's
// looks follow, the redraw signature, the cursor.
void Window::after_pointer_change() {
    Impl& m = *impl_;
    m.hovered.clear();
    // With no frame or no pointer, both the signature and `hovered` end up empty.
    m.hover_signature = pointer_signature();
    if (m.frame && m.pointer)
        for (int i : m.frame->hit(*m.pointer))
            m.hovered.insert(m.frame->nodes[static_cast<std::size_t>(i)].key);
    update_cursor();
}

std::vector<ElementKey> Window::pointer_signature() const {
    const Impl& m = *impl_;
    std::vector<ElementKey> sig;
    if (!m.frame || !m.pointer) return sig;
    for (int i : m.frame->hit(*m.pointer)) {
        const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
        if (wants_pointer_state(*n.element)) sig.push_back(n.key);
    }
    return sig;
}

void Window::update_cursor() {
    Impl& m = *impl_;
    Cursor c = m.options.cursor;
    unsigned edges = EdgeNone;
    if (m.frame && m.pointer) {
        // Resize edges are shown only when no button is held. The first hit element with a styled
        // cursor overrides the window's default cursor.
        if (!m.held) edges = resize_edges_at(*m.pointer);
        for (int i : m.frame->hit(*m.pointer)) {
            const Style& s = m.frame->nodes[static_cast<std::size_t>(i)].element->style;
            if (s.has_cursor) {
                c = s.cursor;
                break;
            }
        }
    }
    // The surface is called only when the cursor or its edges change.
    if (c == m.cursor && edges == m.cursor_edges) return;
    m.cursor = c;
    m.cursor_edges = edges;
    m.surface->set_cursor(c, edges);
}

void Window::update_tooltip() {
    Impl& m = *impl_;
    std::optional<ElementKey> key;
    std::string text;
    if (m.frame && m.pointer && !m.held) {
        for (int i : m.frame->hit(*m.pointer)) {
            const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
            if (n.element->interactivity && !n.element->interactivity->tooltip.empty()) {
                key = n.key;
                text = n.element->interactivity->tooltip;
                break;
            }
        }
    }
    // If the element is unchanged, the function returns, so moving within one element does not
    // restart the delay.
    if (key == m.tooltip_key) return;
    m.tooltip_key = key;
    if (m.tooltip_timer) app_.cancel_timer(m.tooltip_timer);
    m.tooltip_timer = 0;
    // A surface without tooltips still tracks the key, but no timer is armed.
    if (!m.surface->shows_tooltips()) return;
    m.surface->hide_tooltip();
    if (!key) return;
    WindowId id = id_;
    // The timer captures the window id rather than a pointer, so it looks the window up again and
    // does nothing if the window is gone. It also does nothing if the pointer has moved to another
    // element or left.
    m.tooltip_timer = app_.after(tooltip_delay, [id, key, text](App& app) {
        Window* w = app.window(id);
        if (!w || w->impl_->tooltip_key != key || !w->impl_->pointer) return;
        w->impl_->tooltip_timer = 0;
        w->impl_->surface->show_tooltip(*w->impl_->pointer, text);
    });
}

}  // namespace ui

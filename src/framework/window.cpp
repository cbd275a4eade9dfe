#include "framework/window.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <utility>

#include "framework/app.h"
#include "framework/layout_internal.h"
#include "framework/paint.h"
#include "framework/scroll_internal.h"
#include "framework/text_internal.h"
#include "framework/window_impl.h"

namespace ui {

namespace {

constexpr auto frame_interval = std::chrono::milliseconds(16);
constexpr auto tooltip_delay = std::chrono::milliseconds(500);

Qt::WindowFlags flags_for(const WindowOptions& o) {
    Qt::WindowFlags f;
    switch (o.kind) {
    case WindowKind::Normal:
        f = o.taskbar ? Qt::Window : Qt::Tool;
        break;
    case WindowKind::Popup:
        // Past the window manager: it would clamp the window into the work
        // area and move it off the place the program computed.
        f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
        break;
    case WindowKind::Overlay:
        f = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
        break;
    }
    if (!o.frame) f |= Qt::FramelessWindowHint;
    if (o.always_on_top) f |= Qt::WindowStaysOnTopHint;
    if (!o.focus) f |= Qt::WindowDoesNotAcceptFocus;
    return f;
}

QScreen* screen_for(IRect r) {
    for (QScreen* s : QGuiApplication::screens()) {
        QRect g = s->geometry();
        double dpr = s->devicePixelRatio();
        QRect native(g.topLeft(), g.size() * dpr);
        if (native.contains(r.x + r.width / 2, r.y + r.height / 2)) return s;
    }
    return QGuiApplication::primaryScreen();
}

Qt::CursorShape cursor_shape(Cursor c) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (c) {
    case Cursor::Default: shape = Qt::ArrowCursor; break;
    case Cursor::Pointer: shape = Qt::PointingHandCursor; break;
    case Cursor::Text: shape = Qt::IBeamCursor; break;
    case Cursor::Move: shape = Qt::SizeAllCursor; break;
    case Cursor::Crosshair: shape = Qt::CrossCursor; break;
    case Cursor::ResizeHorizontal: shape = Qt::SizeHorCursor; break;
    case Cursor::ResizeVertical: shape = Qt::SizeVerCursor; break;
    case Cursor::NotAllowed: shape = Qt::ForbiddenCursor; break;
    case Cursor::Grab: shape = Qt::OpenHandCursor; break;
    }
    return shape;
}

// Elements whose look depends on the pointer: a move that changes which of
// them are under it needs a redraw.
bool wants_pointer_state(const Element& e) {
    const auto& i = e.interactivity;
    return i && (i->hover || i->pressed || !i->group.empty() || !i->group_hover.empty());
}

}  // namespace

Window::Window(App& app, WindowId id, WindowOptions options, AnyView root)
    : app_(app), id_(id), root_(std::move(root)), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    const WindowOptions& o = m.options;
    if (o.headless) {
        m.headless_size = o.bounds ? Size{static_cast<float>(o.bounds->width), static_cast<float>(o.bounds->height)} : o.logical_size;
        m.headless_bounds = o.bounds.value_or(IRect{0, 0, saturate_round(o.logical_size.width), saturate_round(o.logical_size.height)});
        m.headless_visible = o.show;
        return;
    }
    m.widget = new WindowWidget(*this, flags_for(o));
    if (o.transparent) m.widget->setAttribute(Qt::WA_TranslucentBackground);
    if (!o.title.empty()) m.widget->setWindowTitle(QString::fromStdString(o.title));
    if (o.kind == WindowKind::Popup || !o.focus) m.widget->setAttribute(Qt::WA_ShowWithoutActivating);
    if (o.min_size) m.widget->setMinimumSize(saturate_round(o.min_size->width), saturate_round(o.min_size->height));
    if (o.bounds) {
        move_to(*o.bounds);
    } else {
        m.widget->resize(saturate_round(o.logical_size.width), saturate_round(o.logical_size.height));
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect area = s->availableGeometry();
            m.widget->move(area.center() - m.widget->rect().center());
        }
    }
    if (!o.taskbar || o.kind != WindowKind::Normal) set_skip_taskbar(*m.widget);
    if (o.cursor != Cursor::Default) {
        m.cursor = o.cursor;
        m.widget->setCursor(cursor_shape(o.cursor));
    }
    if (o.show) show();
}

Window::~Window() {
    if (impl_->tooltip_timer) app_.cancel_timer(impl_->tooltip_timer);
    delete impl_->widget;
}

// ---- Native window

unsigned long Window::native_id() { return impl_->widget ? static_cast<unsigned long>(impl_->widget->winId()) : 0; }

void Window::show() {
    if (!impl_->widget) {
        impl_->headless_visible = true;
        return;
    }
    impl_->widget->show();
    if (impl_->options.focus && impl_->options.kind != WindowKind::Popup) impl_->widget->activateWindow();
}

void Window::hide() {
    if (!impl_->widget) {
        impl_->headless_visible = false;
        return;
    }
    impl_->widget->hide();
}

void Window::drop_hidden_frame() {
    if (visible()) return;
    impl_->frame.reset();
    if (impl_->widget) impl_->widget->drop_backing_store();
}

bool Window::visible() const { return impl_->widget ? impl_->widget->isVisible() : impl_->headless_visible; }

void Window::move_to(IRect r) {
    if (!impl_->widget) {
        impl_->headless_bounds = r;
        impl_->headless_size = {static_cast<float>(r.width), static_cast<float>(r.height)};
        request_redraw();
        return;
    }
    QScreen* s = screen_for(r);
    double dpr = s ? s->devicePixelRatio() : 1.0;
    QPoint origin = s ? s->geometry().topLeft() : QPoint();
    int x = origin.x() + saturate_round((r.x - origin.x()) / dpr);
    int y = origin.y() + saturate_round((r.y - origin.y()) / dpr);
    impl_->widget->setGeometry(x, y, std::max(1, saturate_round(r.width / dpr)), std::max(1, saturate_round(r.height / dpr)));
}

IRect Window::bounds() const {
    if (!impl_->widget) return impl_->headless_bounds;
    QRect g = impl_->widget->geometry();
    double dpr = impl_->widget->devicePixelRatioF();
    QScreen* s = impl_->widget->screen();
    QPoint origin = s ? s->geometry().topLeft() : QPoint();
    return {origin.x() + saturate_round((g.x() - origin.x()) * dpr), origin.y() + saturate_round((g.y() - origin.y()) * dpr),
            saturate_round(g.width() * dpr), saturate_round(g.height() * dpr)};
}

Size Window::size() const {
    if (!impl_->widget) return impl_->headless_size;
    return {static_cast<float>(impl_->widget->width()), static_cast<float>(impl_->widget->height())};
}

void Window::resize(Size logical) {
    if (!impl_->widget) {
        impl_->headless_size = logical;
        request_redraw();
        return;
    }
    impl_->widget->resize(std::max(1, saturate_round(logical.width)), std::max(1, saturate_round(logical.height)));
}

void Window::raise() {
    if (impl_->widget) impl_->widget->raise();
}
void Window::activate() {
    if (!impl_->widget) return;
    impl_->widget->raise();
    impl_->widget->activateWindow();
}
void Window::minimize() {
    if (impl_->widget) impl_->widget->showMinimized();
}
void Window::toggle_maximize() {
    if (!impl_->widget) return;
    if (impl_->widget->isMaximized()) impl_->widget->showNormal();
    else impl_->widget->showMaximized();
}
bool Window::is_maximized() const { return impl_->widget && impl_->widget->isMaximized(); }
bool Window::is_active() const { return impl_->widget && impl_->widget->isActiveWindow(); }
void Window::set_title(const std::string& title) {
    if (impl_->widget) impl_->widget->setWindowTitle(QString::fromStdString(title));
}
float Window::scale_factor() const { return impl_->widget ? static_cast<float>(impl_->widget->devicePixelRatioF()) : 1.0f; }
void Window::set_shape(std::optional<float> corner_radius) {
    if (impl_->widget) impl_->widget->set_shape_radius(corner_radius);
}
void Window::close() { app_.close_window(id_); }
void Window::on_close_requested(std::function<bool(Window&, App&)> handler) { impl_->on_close = std::move(handler); }
void Window::on_activation_changed(std::function<void(bool, Window&, App&)> handler) { impl_->on_activation = std::move(handler); }

// ---- Frames

void Window::request_redraw() {
    if (impl_->widget) impl_->widget->update();
}

void Window::on_next_frame(std::function<void(Window&, App&)> callback) {
    impl_->next_frame.push_back(std::move(callback));
    request_redraw();
}

void Window::on_frame_painted(std::function<void(Window&, App&)> callback) {
    if (!impl_->widget) return;
    impl_->frame_painted.push_back(std::move(callback));
    request_redraw();
}

const Frame* Window::last_frame() const { return impl_->frame.get(); }
EntityId Window::current_view() const { return impl_->view_stack.empty() ? 0 : impl_->view_stack.back(); }
bool Window::showed_view(EntityId id) const { return impl_->rendered_views.contains(id); }

namespace {

struct Builder {
    Window& window;
    App& app;
    Window::Impl& m;
    TimePoint now;
    bool animations_on;
    bool animating = false;
    std::unordered_set<ElementKey> seen_animations;

    Element render_view(const AnyView& v) {
        if (!v.view) return div();
        m.rendered_views.insert(v.id());
        m.view_stack.push_back(v.id());
        Element e = [&] {
            App::EntityScope scope(app, *v.slot);
            return v.view->render(window, app);
        }();
        m.view_stack.pop_back();
        return e;
    }

    // Replaces View elements by what they render and resolves cached pictures
    // until the element is a plain one.
    void resolve(Element& e) {
        for (int guard = 0; guard < 64; ++guard) {
            if (e.kind == ElementKind::View) {
                AnyView v = e.payload ? e.payload->view : AnyView{};
                e = render_view(v);
                continue;
            }
            if (e.kind == ElementKind::Picture && e.payload && e.payload->picture_cache) {
                auto cache = e.payload->picture_cache;
                PictureRequest request{e.payload->picture_source, std::nullopt};
                if (auto logical = e.payload->decode_size) {
                    float scale = window.scale_factor();
                    request.size = PixelSize{std::max(1, saturate_int(std::ceil(logical->width * scale))),
                                             std::max(1, saturate_int(std::ceil(logical->height * scale)))};
                }
                PictureLoad load = cache->load(request, window, app);
                if (load.state == PictureLoad::State::Ready) {
                    e.data().picture = std::move(load.picture);
                    e.data().picture_cache.reset();
                } else {
                    auto fallback = e.payload->fallback;
                    e.kind = ElementKind::Div;
                    e.payload.reset();
                    if (fallback) e.children.push_back(*fallback);
                }
            }
            return;
        }
    }

    void expand(Element& e, ElementKey key) {
        if (e.animated()) animate(e, key);
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            Element& c = e.children[i];
            resolve(c);
            expand(c, child_key(key, c, i));
        }
    }

    void animate(Element& e, ElementKey key) {
        const Animation& a = e.payload->animation;
        ElementKey akey = mix_key(key, "@" + a.id);
        if (!animations_on) return;  // drawn as built: at rest
        seen_animations.insert(akey);
        auto [it, added] = m.animation_starts.emplace(akey, now);
        double duration = std::max<double>(1, static_cast<double>(a.duration.count()));
        double elapsed = std::chrono::duration<double, std::milli>(now - it->second).count();
        double t = elapsed / duration;
        if (a.repeat) {
            t = std::fmod(std::max(0.0, t), 1.0);
            animating = true;
        } else if (t >= 1) {
            t = 1;
        } else {
            animating = true;
        }
        float progress = static_cast<float>(std::clamp(t, 0.0, 1.0));
        if (a.easing) progress = a.easing(progress);
        auto restyle = e.payload->restyle;
        restyle(e, progress);
    }
};

}  // namespace

void Window::build_frame() {
    Impl& m = *impl_;
    auto callbacks = std::move(m.next_frame);
    m.next_frame.clear();
    for (auto& cb : callbacks) cb(*this, app_);
    app_.flush_effects();

    m.rendered_views.clear();
    const auto& animations = app_.global_or_default<AnimationsSwitch>();
    Builder b{*this, app_, m, app_.now(), !animations.enabled || animations.enabled(), false, {}};
    auto root = std::make_shared<Element>(b.render_view(root_));
    b.resolve(*root);
    b.expand(*root, root_key(*root));
    RowExpander rows = [&](Element& list, ElementKey list_key, std::size_t first, std::size_t end) {
        auto renderer = list.payload->rows;
        std::vector<Element> made = renderer ? renderer(first, end, *this, app_) : std::vector<Element>{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            b.resolve(made[i]);
            std::size_t n = first + i;
            b.expand(made[i], row_key(list_key, made[i], n));
        }
        list.children = std::move(made);
    };
    auto frame = std::make_unique<Frame>(lay_out_tree(std::move(root), size(), rows));
    std::erase_if(m.animation_starts, [&](const auto& kv) { return !b.seen_animations.contains(kv.first); });
    m.frame = std::move(frame);
    apply_pointer_styles();
    end_text_frame();
    if (b.animating && !m.frame_scheduled) {
        m.frame_scheduled = true;
        WindowId id = id_;
        app_.after(frame_interval, [id](App& app) {
            if (Window* w = app.window(id)) {
                w->impl_->frame_scheduled = false;
                w->request_redraw();
            }
        });
    }
}

// Hover, pressed and group-hover looks follow the pointer over the new frame.
void Window::apply_pointer_styles() {
    Impl& m = *impl_;
    Frame& f = *m.frame;
    std::vector<char> hovered(f.nodes.size(), 0);
    if (m.pointer)
        for (int i : f.hit(*m.pointer)) hovered[static_cast<std::size_t>(i)] = 1;
    bool changed = false;
    for (std::size_t i = 0; i < f.nodes.size(); ++i) {
        LaidOut& n = f.nodes[i];
        auto* el = const_cast<Element*>(n.element);
        const auto& in = el->interactivity;
        if (!in) continue;
        if (in->hover && hovered[i]) {
            in->hover(el->style);
            changed = true;
        }
        if (in->pressed && hovered[i] && m.pressed_keys.contains(n.key)) {
            in->pressed(el->style);
            changed = true;
        }
        for (const auto& [group, refine] : in->group_hover) {
            for (int a = n.parent; a >= 0; a = f.nodes[static_cast<std::size_t>(a)].parent) {
                const auto& ai = f.nodes[static_cast<std::size_t>(a)].element->interactivity;
                if (ai && ai->group == group) {
                    if (hovered[static_cast<std::size_t>(a)]) {
                        refine(el->style);
                        changed = true;
                    }
                    break;
                }
            }
        }
    }
    if (changed) {
        for (std::size_t i = 0; i < f.nodes.size(); ++i) {
            LaidOut& n = f.nodes[i];
            TextStyle base = n.parent >= 0 ? f.nodes[static_cast<std::size_t>(n.parent)].text_style : TextStyle{};
            n.text_style = n.element->style.text.apply(base);
        }
    }
    m.hover_signature = pointer_signature();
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
    if (m.frame && m.pointer) {
        for (int i : m.frame->hit(*m.pointer)) {
            const Style& s = m.frame->nodes[static_cast<std::size_t>(i)].element->style;
            if (s.has_cursor) {
                c = s.cursor;
                break;
            }
        }
    }
    if (c == m.cursor) return;
    m.cursor = c;
    if (m.widget) m.widget->setCursor(cursor_shape(c));
}

const Frame& Window::draw() {
    build_frame();
    return *impl_->frame;
}

void Window::paint(QPainter& painter) {
    // A text field attaches itself again while it is painted.
    impl_->input_receiver.reset();
    build_frame();
    // What the root does not cover starts transparent; an opaque square root
    // covers everything, so the clear is skipped.
    const Style& root = impl_->frame->nodes.front().element->style;
    if (root.background.a != 255 || root.corner_radius > 0 || root.opacity < 1) {
        QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(0, 0, size().width, size().height), Qt::transparent);
        painter.setCompositionMode(mode);
    }
    paint_frame(*impl_->frame, painter, this, &app_);
    if (!impl_->frame_painted.empty() && painter.device() == static_cast<QPaintDevice*>(impl_->widget)) {
        // After the paint event: Qt puts the frame on the screen when it returns.
        app_.spawn([id = id_, callbacks = std::exchange(impl_->frame_painted, {})](App& app) {
            if (Window* w = app.window(id))
                for (const auto& callback : callbacks) callback(*w, app);
        });
    }
}

QImage Window::paint_to_image() {
    float scale = scale_factor();
    Size s = size();
    QImage image(std::max(1, saturate_round(s.width * scale)), std::max(1, saturate_round(s.height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// ---- Focus and keys

void Window::focus(const FocusHandle& handle) {
    impl_->focused = handle;
    request_redraw();
}
void Window::blur() {
    impl_->focused = FocusHandle();
    request_redraw();
}
bool Window::is_focused(const FocusHandle& handle) const { return handle && impl_->focused.id() == handle.id(); }

void Window::attach_text_input(const FocusHandle& focus, Rect bounds, std::shared_ptr<TextInputReceiver> receiver) {
    impl_->input_focus = focus;
    impl_->input_bounds = bounds;
    impl_->input_receiver = std::move(receiver);
    if (impl_->widget && impl_->widget->hasFocus() && is_focused(focus))
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImAnchorPosition);
}

TextInputReceiver* Window::text_input_receiver() {
    if (!impl_->input_receiver || !is_focused(impl_->input_focus)) return nullptr;
    return impl_->input_receiver.get();
}
Rect Window::text_input_bounds() const { return impl_->input_bounds; }

void Window::stop_propagation() { impl_->stop = true; }

std::vector<int> Window::focus_path() const {
    const Impl& m = *impl_;
    std::vector<int> path;
    if (!m.frame || m.frame->nodes.empty()) return path;
    int start = 0;
    if (m.focused) {
        for (std::size_t i = 0; i < m.frame->nodes.size(); ++i) {
            const auto& in = m.frame->nodes[i].element->interactivity;
            if (in && in->focus && in->focus.id() == m.focused.id()) {
                start = static_cast<int>(i);
                break;
            }
        }
    }
    for (int i = start; i >= 0; i = m.frame->nodes[static_cast<std::size_t>(i)].parent) path.push_back(i);
    return path;
}

bool Window::run_action(const std::vector<int>& path, std::string_view action) {
    ActionHandler handler;
    for (int i : path) {
        const auto& in = impl_->frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (!in) continue;
        for (const auto& [name, h] : in->actions) {
            if (name == action) {
                handler = h;
                break;
            }
        }
        if (handler) break;
    }
    if (!handler) return false;
    handler(*this, app_);
    app_.flush_effects();
    return true;
}

bool Window::dispatch_action(std::string_view action) {
    if (!impl_->frame) build_frame();
    return run_action(focus_path(), action);
}

bool Window::key_down(const Keystroke& key, std::string_view text) {
    if (!impl_->frame) build_frame();
    std::vector<int> path = focus_path();
    const auto& bindings = app_.key_bindings();
    // Deepest key context first; within one, the binding made last wins.
    std::vector<std::string> contexts;
    for (int i : path) {
        const auto& in = impl_->frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (in && !in->key_context.empty()) contexts.push_back(in->key_context);
    }
    contexts.push_back("");
    for (const std::string& context : contexts) {
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->second.context != context || !(it->first == key)) continue;
            if (run_action(path, it->second.action)) return true;
        }
    }
    // Typing into a focused text field goes to the field, not to the listeners around it.
    bool typed = !text.empty() && !key.modifiers.ctrl && !key.modifiers.super &&
                 static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f;
    if (typed && text_input_receiver()) {
        text_typed(text);
        return true;
    }
    KeyEvent event{key, std::string(text)};
    std::vector<KeyHandler> handlers;
    for (int i : path) {
        const auto& in = impl_->frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (in && in->on_key_down) handlers.push_back(in->on_key_down);
    }
    impl_->stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (impl_->stop) break;
    }
    app_.flush_effects();
    return !handlers.empty();
}

void Window::text_typed(std::string_view text) {
    if (TextInputReceiver* r = text_input_receiver()) {
        auto keep = impl_->input_receiver;
        r->replace_utf16_range(std::nullopt, text, app_);
        app_.flush_effects();
    }
}

// ---- Pointer

void Window::mouse_move(Point p, Modifiers mods) {
    Impl& m = *impl_;
    m.pointer = p;
    if (!m.frame) return;
    std::vector<MouseHandler> handlers;
    for (int i : m.frame->hit(p)) {
        const auto& in = m.frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (in && in->on_mouse_move) handlers.push_back(in->on_mouse_move);
    }
    MouseEvent event{p, m.held.value_or(MouseButton::Left), mods, 0};
    m.stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (m.stop) break;
    }
    app_.flush_effects();
    if (!m.frame) return;
    auto sig = pointer_signature();
    if (sig != m.hover_signature) {
        m.hover_signature = sig;
        request_redraw();
    }
    update_cursor();
    update_tooltip();
}

void Window::mouse_leave() {
    Impl& m = *impl_;
    if (m.held) return;  // the pointer is grabbed while a button is held
    m.pointer.reset();
    if (!m.hover_signature.empty()) {
        m.hover_signature.clear();
        request_redraw();
    }
    update_cursor();
    update_tooltip();
}

void Window::mouse_down(Point p, MouseButton button, Modifiers mods, int click_count) {
    Impl& m = *impl_;
    m.pointer = p;
    if (!m.frame) build_frame();
    std::vector<int> chain = m.frame->hit(p);
    // Title-bar areas.
    for (int i : chain) {
        const auto& in = m.frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (!in || in->window_control == WindowControl::Unset) continue;
        if (in->window_control == WindowControl::Drag && button == MouseButton::Left) {
            if (click_count >= 2) toggle_maximize();
            else if (m.widget && m.widget->windowHandle()) m.widget->windowHandle()->startSystemMove();
            return;
        }
        break;
    }
    m.held = button;
    if (button == MouseButton::Left) {
        m.pressed_keys.clear();
        m.click_target.reset();
        for (int i : chain) {
            const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
            m.pressed_keys.insert(n.key);
            const auto& in = n.element->interactivity;
            if (!m.click_target && in && (in->on_click || in->window_control != WindowControl::Unset)) m.click_target = n.key;
        }
    }
    std::vector<MouseHandler> handlers;
    bool pressed_look = false;
    for (int i : chain) {
        const auto& in = m.frame->nodes[static_cast<std::size_t>(i)].element->interactivity;
        if (!in) continue;
        pressed_look = pressed_look || in->pressed;
        for (const auto& [b, h] : in->on_mouse_down)
            if (b == button) handlers.push_back(h);
    }
    MouseEvent event{p, button, mods, click_count};
    m.stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (m.stop) break;
    }
    app_.flush_effects();
    if (pressed_look) request_redraw();
}

void Window::mouse_up(Point p, MouseButton button, Modifiers mods) {
    Impl& m = *impl_;
    m.pointer = p;
    if (!m.frame) build_frame();
    m.held.reset();
    std::vector<int> chain = m.frame->hit(p);
    std::vector<char> over(m.frame->nodes.size(), 0);
    for (int i : chain) over[static_cast<std::size_t>(i)] = 1;

    std::vector<MouseHandler> outside, inside;
    for (std::size_t i = 0; i < m.frame->nodes.size(); ++i) {
        const auto& in = m.frame->nodes[i].element->interactivity;
        if (!in || over[i]) continue;
        for (const auto& [b, h] : in->on_mouse_up_out)
            if (b == button) outside.push_back(h);
    }
    MouseHandler click;
    WindowControl control = WindowControl::Unset;
    bool found_clickable = false, pressed_look = false;
    for (int i : chain) {
        const LaidOut& n = m.frame->nodes[static_cast<std::size_t>(i)];
        const auto& in = n.element->interactivity;
        if (!in) continue;
        pressed_look = pressed_look || in->pressed;
        for (const auto& [b, h] : in->on_mouse_up)
            if (b == button) inside.push_back(h);
        if (button == MouseButton::Left && !found_clickable && (in->on_click || in->window_control != WindowControl::Unset)) {
            // The innermost clickable element under the pointer takes the click, but
            // only when the press began on it.
            found_clickable = true;
            if (n.key == m.click_target) {
                click = in->on_click;
                control = in->window_control;
            }
        }
    }
    bool had_pressed = !m.pressed_keys.empty();
    m.pressed_keys.clear();
    m.click_target.reset();

    MouseEvent event{p, button, mods, 1};
    for (auto& h : outside) h(event, *this, app_);
    m.stop = false;
    for (auto& h : inside) {
        h(event, *this, app_);
        if (m.stop) break;
    }
    if (click) {
        click(event, *this, app_);
    } else if (control == WindowControl::Minimize) {
        minimize();
    } else if (control == WindowControl::Maximize) {
        toggle_maximize();
    } else if (control == WindowControl::Close) {
        if (!impl_->on_close || impl_->on_close(*this, app_)) {
            app_.flush_effects();
            app_.close_window(id_);
            return;
        }
    }
    app_.flush_effects();
    if (had_pressed && pressed_look) request_redraw();
}

void Window::scroll_wheel(Point p, Point delta, Modifiers mods) {
    Impl& m = *impl_;
    m.pointer = p;
    if (!m.frame) build_frame();
    std::vector<int> chain = m.frame->hit(p);
    std::vector<ScrollHandler> handlers;
    std::optional<ScrollHandle> target;
    for (int i : chain) {
        const Element& el = *m.frame->nodes[static_cast<std::size_t>(i)].element;
        if (el.interactivity && el.interactivity->on_scroll) handlers.push_back(el.interactivity->on_scroll);
        if (!target && el.kind == ElementKind::List && el.payload) target = el.payload->list_scroll;
        if (!target && el.interactivity && el.interactivity->scroll) target = el.interactivity->scroll;
    }
    ScrollEvent event{p, delta, mods};
    m.stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (m.stop) break;
    }
    app_.flush_effects();
    if (m.stop || !target) return;
    auto& st = *target->state();
    float before = st.offset;
    st.offset = std::clamp(st.offset + delta.y, 0.0f, std::max(0.0f, st.content - st.viewport));
    if (st.offset != before) request_redraw();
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
    if (key == m.tooltip_key) return;
    m.tooltip_key = key;
    if (m.tooltip_timer) app_.cancel_timer(m.tooltip_timer);
    m.tooltip_timer = 0;
    if (m.widget) QToolTip::hideText();
    if (!key || !m.widget) return;
    WindowId id = id_;
    m.tooltip_timer = app_.after(tooltip_delay, [id, key, text](App& app) {
        Window* w = app.window(id);
        if (!w || w->impl_->tooltip_key != key || !w->impl_->pointer || !w->impl_->widget) return;
        w->impl_->tooltip_timer = 0;
        QPoint local(saturate_round(w->impl_->pointer->x), saturate_round(w->impl_->pointer->y));
        QToolTip::showText(w->impl_->widget->mapToGlobal(local), QString::fromStdString(text), w->impl_->widget);
    });
}

void Window::close_requested() {
    if (!impl_->on_close || impl_->on_close(*this, app_)) {
        app_.flush_effects();
        app_.close_window(id_);
    } else {
        app_.flush_effects();
    }
}

void Window::activation_changed(bool active) {
    if (impl_->on_activation) impl_->on_activation(active, *this, app_);
    app_.flush_effects();
}

}  // namespace ui

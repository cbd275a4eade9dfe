/*
 * Hosts a root view in a native or headless surface and turns it into frames on request. Native
 * calls go straight to the surface, while `build_frame` runs queued callbacks, renders the root
 * through a `Builder` and lays the elements out. The `Builder` expands nested views, resolves
 * cached pictures, applies hover, pressed and group looks from the last frame's pointer state, and
 * steps animations. `paint` builds and paints a frame, and text fields re-register as text-input
 * receivers while it runs. Keys go first to bindings along the focus path, then to the focused
 * receiver as typed text, then to element key listeners; all of these share state through `Impl`.
 */
#include "framework/window.h"

#include <QImage>
#include <QPainter>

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

// A frame with a running animation asks for a redraw this long afterwards, about 62 frames a
// second.
constexpr auto frame_interval = std::chrono::milliseconds(16);

}  // namespace

Window::Window(App& app, WindowId id, WindowOptions options, AnyView root)
    : app_(app), id_(id), root_(std::move(root)), impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    // A headless window returns before any widget exists, so `widget` stays null, no cursor is set
    // and it is never shown.
    if (m.options.headless) {
        m.surface = std::make_unique<HeadlessSurface>(m.options);
        return;
    }
    m.surface = make_qt_surface(*this, m.options);
    m.widget = m.surface->widget();
    m.cursor = m.options.cursor;
    if (m.options.show) show();
}

Window::~Window() {
    // A pending tooltip timer is cancelled so it does not outlive the window.
    if (impl_->tooltip_timer) app_.cancel_timer(impl_->tooltip_timer);
}

// ---- Native window

unsigned long Window::native_id() { return impl_->surface->native_id(); }
void Window::show() {
    const WindowOptions& o = impl_->options;
    // The window takes focus on show only when the options ask for it and it is not a popup.
    impl_->surface->show(o.focus && o.kind != WindowKind::Popup);
}
void Window::hide() { impl_->surface->hide(); }
bool Window::visible() const { return impl_->surface->visible(); }

void Window::drop_hidden_frame() {
    if (visible()) return;
    // Without a frame, the next `key_down` or `dispatch_action` builds one before it looks for the
    // focus path.
    impl_->frame.reset();
    impl_->surface->drop_backing_store();
}

void Window::prepare_hidden_frame() {
    if (visible()) return;
    impl_->surface->prepare_backing_store();
}

void Window::move_to(IRect r) {
    impl_->surface->move_to(r);
    request_redraw();
}
IRect Window::bounds() const { return impl_->surface->bounds(); }
Size Window::size() const { return impl_->surface->size(); }
void Window::resize(Size logical) {
    impl_->surface->resize(logical);
    request_redraw();
}
void Window::raise() { impl_->surface->raise(); }
void Window::activate() {
    impl_->surface->activate();
    // The app is told directly, as well as through any activation event the surface delivers
    // later.
    app_.window_activated(id_);
}
void Window::minimize() { impl_->surface->minimize(); }
void Window::toggle_maximize() { impl_->surface->toggle_maximize(); }
bool Window::is_maximized() const { return impl_->surface->is_maximized(); }
bool Window::is_minimized() const { return impl_->surface->is_minimized(); }
bool Window::is_active() const { return impl_->surface->is_active(); }
void Window::set_title(const std::string& title) { impl_->surface->set_title(title); }
float Window::scale_factor() const { return impl_->surface->scale_factor(); }
void Window::set_shape(std::optional<float> corner_radius) { impl_->surface->set_shape(corner_radius); }
void Window::close() { app_.close_window(id_); }
void Window::on_close_requested(std::function<bool(Window&, App&)> handler) {
    impl_->on_close = std::move(handler);
}

Subscription Window::observe_activation(std::function<void(bool, Window&, App&)> observer) {
    // Entries are held by pointer, so the subscription erases exactly this observer even when two
    // observers hold equal functions.
    auto entry = std::make_shared<Impl::ActivationObserver>(std::move(observer));
    impl_->activation_observers->push_back(entry);
    // The subscription keeps only a weak reference, so ending it after the window is gone does
    // nothing.
    std::weak_ptr<std::vector<std::shared_ptr<Impl::ActivationObserver>>> list = impl_->activation_observers;
    return Subscription([list, entry] {
        if (auto l = list.lock()) std::erase(*l, entry);
    });
}

// ---- Frames

void Window::request_redraw() { impl_->surface->request_update(); }

void Window::on_next_frame(std::function<void(Window&, App&)> callback) {
    impl_->next_frame.push_back(std::move(callback));
    request_redraw();
}

void Window::on_frame_painted(std::function<void(Window&, App&)> callback) {
    // A headless window has no widget and never paints natively, so the callback is dropped.
    if (!impl_->widget) return;
    impl_->frame_painted.push_back(std::move(callback));
    request_redraw();
}

const Frame* Window::last_frame() const { return impl_->frame.get(); }
EntityId Window::current_view() const { return impl_->view_stack.empty() ? 0 : impl_->view_stack.back(); }
bool Window::showed_view(EntityId id) const { return impl_->rendered_views.contains(id); }

namespace {

// One builder per `build_frame`: it holds the frame's time, whether animations run, whether any
// animation is still moving, the animation keys seen, and the stack of enclosing groups.
struct Builder {
    Window& window;
    App& app;
    Window::Impl& m;
    TimePoint now;
    bool animations_on;
    bool animating = false;
    std::unordered_set<ElementKey> seen_animations;
    // Groups around the element being expanded: name and whether it is hovered.
    std::vector<std::pair<std::string_view, bool>> groups;

    Element render_view(const AnyView& v) {
        // A view slot without a view renders as an empty div instead of failing.
        if (!v.view) return div();
        m.rendered_views.insert(v.id());
        // While the view renders, `current_view()` reports it, and `showed_view` later answers for
        // it.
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
        // The cap ends a chain of views that keep returning views; after 64 rounds the element is
        // left as it stands.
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
                    // Logical decode size times the scale, rounded up, with at least 1 device
                    // pixel: 20.3 at scale 1.5 gives 30.45, so 31.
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
        apply_pointer_styles(e, key);
        if (e.kind == ElementKind::Canvas) note_canvas(e, key);
        // The group is pushed before the children, so each descendant's group-hover look sees it,
        // and popped after them.
        bool grouped = e.interactivity && !e.interactivity->group.empty();
        if (grouped) groups.emplace_back(e.interactivity->group, m.hovered.contains(key));
        for (std::size_t i = 0; i < e.children.size(); ++i) {
            Element& c = e.children[i];
            // Each child is resolved before it is expanded, so a view child is expanded as the
            // element it renders.
            resolve(c);
            expand(c, child_key(key, c, i));
        }
        if (grouped) groups.pop_back();
    }

    // Hover, pressed and group-hover looks come from the pointer over the
    // last frame (element keys are stable between frames) and go in before
    // layout, so a look that changes sizes is laid out.
    void apply_pointer_styles(Element& e, ElementKey key) {
        if (!e.interactivity) return;
        std::shared_ptr<const Interactivity> in = e.interactivity;
        bool hovered = m.hovered.contains(key);
        if (in->hover && hovered) in->hover(e.style);
        // A pressed look needs the pointer still over the element, not only the press.
        if (in->pressed && hovered && m.pressed_keys.contains(key)) in->pressed(e.style);
        for (const auto& [group, refine] : in->group_hover) {
            // Only the innermost enclosing group with that name counts; an outer hovered group of
            // the same name is ignored.
            for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
                if (it->first != group) continue;
                if (it->second) refine(e.style);
                break;
            }
        }
    }

    // Window-wide listeners take their place in the event order from the
    // canvas that registers them while it paints.
    void note_canvas(Element& e, ElementKey key) {
        if (!e.payload || !e.payload->paint) return;
        auto paint = e.payload->paint;
        Window::Impl* impl = &m;
        // `painting_canvas` is set only while the wrapped paint runs, so listeners registered in
        // it are tied to this canvas.
        e.data().paint = [paint = std::move(paint), key, impl](Painter& p, const PaintContext& cx) {
            impl->painting_canvas = key;
            paint(p, cx);
            impl->painting_canvas.reset();
        };
    }

    void animate(Element& e, ElementKey key) {
        const Animation& a = e.payload->animation;
        // The key mixes the element key with the animation id, so each animation of an element
        // keeps its own start time.
        ElementKey akey = mix_key(key, "@" + a.id);
        if (!animations_on) return;  // drawn as built: at rest
        seen_animations.insert(akey);
        // `emplace` keeps an existing start, so elapsed time counts from the first frame that
        // showed the animation.
        auto [it, added] = m.animation_starts.emplace(akey, now);
        // At least 1 ms to avoid dividing by zero. With 300 ms and 450 ms elapsed, t is 1.5: a
        // repeating animation runs at 0.5, while a single one stops at 1 and no longer asks for
        // frames.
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
    // The queue is moved out first, so a callback that calls `on_next_frame` queues for the
    // following frame, not this loop.
    auto callbacks = std::move(m.next_frame);
    m.next_frame.clear();
    for (auto& cb : callbacks) cb(*this, app_);
    app_.flush_effects();

    m.rendered_views.clear();
    m.window_listeners.clear();
    const auto& animations = app_.global_or_default<AnimationsSwitch>();
    // Animations run unless the switch supplies an `enabled` function that returns false.
    Builder b{*this, app_, m, app_.now(), !animations.enabled || animations.enabled(), false, {}, {}};
    auto root = std::make_shared<Element>(b.render_view(root_));
    b.resolve(*root);
    if (m.drag && m.drag_preview.view && m.pointer) {
        // The preview follows the pointer above everything and is never hit.
        Element preview =
            floating(view(m.drag_preview)).at(*m.pointer).priority(std::numeric_limits<int>::max());
        preview.data().pointer_transparent = true;
        root->children.push_back(std::move(preview));
    }
    b.expand(*root, root_key(*root));
    // Layout calls this for the rows it needs; each row is resolved and expanded like any element,
    // keyed by its row number.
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
    // Starts of animations missing from this frame are dropped, so one that reappears starts from
    // zero.
    std::erase_if(m.animation_starts, [&](const auto& kv) { return !b.seen_animations.contains(kv.first); });
    m.frame = std::move(frame);
    end_text_frame();
    // The looks were chosen by the pointer over the last frame; when this one
    // puts other elements under it, the next frame follows.
    auto styled = m.hover_signature;
    after_pointer_change();
    if (m.hover_signature != styled) request_redraw();
    // `frame_scheduled` allows one pending timer; the timer looks the window up by id, so a closed
    // window is skipped.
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

const Frame& Window::draw() {
    build_frame();
    return *impl_->frame;
}

void Window::paint(QPainter& painter) {
    // Text fields attach themselves again while they are painted.
    impl_->text_inputs.clear();
    build_frame();
    // What the root does not cover starts transparent; an opaque square root
    // covers everything, so the clear is skipped.
    const Style& root = impl_->frame->nodes.front().element->style;
    // The clear is needed when the background is translucent, corners are rounded or opacity is
    // below 1.
    if (root.background.a != 255 || root.corner_radius > 0 || root.opacity < 1) {
        QPainter::CompositionMode mode = painter.compositionMode();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRectF(0, 0, size().width, size().height), Qt::transparent);
        painter.setCompositionMode(mode);
    }
    paint_frame(*impl_->frame, painter, this, &app_);
    // Callbacks wait for a paint into the native widget; a paint into an image, such as
    // `paint_to_image`, keeps them queued.
    if (!impl_->frame_painted.empty() && painter.device() == static_cast<QPaintDevice*>(impl_->widget)) {
        // After the paint event: Qt puts the frame on the screen when it returns.
        app_.spawn([id = id_, callbacks = std::exchange(impl_->frame_painted, {})](App& app) {
            if (Window* w = app.window(id))
                for (const auto& callback : callbacks) callback(*w, app);
        });
    }
    // The input method is told after painting, when the focused field has attached its current
    // bounds.
    impl_->surface->text_input_changed();
}

QImage Window::paint_to_image() {
    float scale = scale_factor();
    Size s = size();
    // Logical size times the scale, rounded, with at least 1 pixel: 400x300 at 1.25 gives 500x375.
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
    impl_->surface->text_input_changed();
}
void Window::blur() {
    impl_->focused = FocusHandle();
    request_redraw();
    impl_->surface->text_input_changed();
}
bool Window::is_focused(const FocusHandle& handle) const {
    // An empty handle is never focused, even when nothing is focused.
    return handle && impl_->focused.id() == handle.id();
}

void Window::attach_text_input(const FocusHandle& focus, Rect bounds,
                               std::shared_ptr<TextInputReceiver> receiver) {
    if (!focus) return;
    // One receiver per focus id; a later attach in the same paint replaces the earlier one.
    impl_->text_inputs[focus.id()] = Impl::TextInput{bounds, std::move(receiver)};
}

TextInputReceiver* Window::text_input_receiver() { return impl_->focused_input().get(); }

Rect Window::text_input_bounds() const {
    auto it = impl_->text_inputs.find(impl_->focused.id());
    // An empty rectangle when nothing is focused or the focused field did not attach in the last
    // paint.
    return impl_->focused && it != impl_->text_inputs.end() ? it->second.bounds : Rect{};
}

void Window::stop_propagation() { impl_->stop = true; }

std::vector<int> Window::focus_path() const {
    const Impl& m = *impl_;
    std::vector<int> path;
    if (!m.frame || m.frame->nodes.empty()) return path;
    int start = 0;
    // The path starts at the first node whose focus handle matches, or at the root when none does.
    if (m.focused) {
        for (std::size_t i = 0; i < m.frame->nodes.size(); ++i) {
            const auto& in = m.frame->nodes[i].element->interactivity;
            if (in && in->focus && in->focus.id() == m.focused.id()) {
                start = static_cast<int>(i);
                break;
            }
        }
    }
    // The walk follows parents up to the root, so the path runs from the deepest node outwards.
    for (int i = start; i >= 0; i = m.frame->nodes[static_cast<std::size_t>(i)].parent) path.push_back(i);
    return path;
}

bool Window::run_action(const std::vector<int>& path, std::string_view action) {
    ActionHandler handler;
    // The first node along the path that names the action wins; a node nearer the root is not
    // asked.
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
    // A binding whose action no node on the path handles falls through to the next binding, then
    // to outer contexts and the global one.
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
    // Handlers run deepest first until one calls `stop_propagation`.
    impl_->stop = false;
    for (auto& h : handlers) {
        h(event, *this, app_);
        if (impl_->stop) break;
    }
    app_.flush_effects();
    // True whenever some handler exists on the path, whether or not it used the key.
    return !handlers.empty();
}

void Window::text_typed(std::string_view text) {
    if (auto receiver = impl_->focused_input()) {
        receiver->replace_utf16_range(std::nullopt, text, app_);
        app_.flush_effects();
    }
}

void Window::close_requested() {
    // With no handler, or a handler that returns true, the window closes; effects are flushed in
    // either case.
    if (!impl_->on_close || impl_->on_close(*this, app_)) {
        app_.flush_effects();
        app_.close_window(id_);
    } else {
        app_.flush_effects();
    }
}

void Window::activation_changed(bool active) {
    if (active) app_.window_activated(id_);
    auto observers = *impl_->activation_observers;  // an observer may subscribe or drop another
    for (auto& o : observers) (*o)(active, *this, app_);
    app_.flush_effects();
}

}  // namespace ui

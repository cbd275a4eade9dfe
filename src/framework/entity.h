// Entities: views and models owned through counted handles.
//
//   class Counter : public ui::View {
//   public:
//       int count = 0;
//       ui::Element render(ui::Window&, ui::App&) override {
//           return ui::div().id("counter").child(ui::text(fmt::format("{}", count)))
//               .on_click(ui::view_listener(this, &Counter::clicked));
//       }
//       void clicked(const ui::MouseEvent&, ui::Window&, ui::App& app) { ++count; app.notify(*this); }
//   };
//
//   ui::Entity<Counter> counter = app.new_entity<Counter>();   // a view or any model type
//   app.update(counter, [](Counter& c, ui::App& app) { c.count = 5; app.notify(c); });
//   int n = app.read(counter).count;
//   auto sub = app.observe(counter, [](ui::App&) { ... });     // runs after each notify
//
// `Entity<T>` is a strong counted handle: the value lives while one handle
// does, and is destroyed with the last one; `app.observe_release(entity, f)`
// and, from inside a view, `app.on_view_release(this, f)` run f with the
// value just before that. A view's handle exists while its constructor runs,
// so the constructor may observe, subscribe and make `view_listener`s. `WeakEntity<T>` does not keep it alive; `upgrade()` gives nullopt once
// it is gone. Listeners hold weak handles, so a window never keeps a dropped
// view alive through its own buttons.
//
// Updating an entity that is already being updated (an update of X reached
// from inside an update or render of X) is a fatal error: the program logs
// "panic: ..." and aborts, as the design asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ui {

class App;
class Window;
struct Element;

using EntityId = std::uint64_t;

namespace detail {
struct SlotBase {
    EntityId id = 0;
    bool updating = false;
    // Run with the value just before it is destroyed (App::observe_release).
    struct ReleaseHook {
        bool alive = true;
        std::function<void(void* value)> fn;
    };
    std::vector<std::shared_ptr<ReleaseHook>> release_hooks;
    virtual ~SlotBase() = default;
    virtual void* get() = 0;
};
// The entity whose value is being constructed: its View base takes the
// handle, so a view can subscribe and make listeners in its constructor.
inline std::shared_ptr<SlotBase>& building_slot() {
    static thread_local std::shared_ptr<SlotBase> slot;
    return slot;
}
template <typename T>
struct Slot final : SlotBase {
    std::optional<T> value;
    void* get() override { return &*value; }
    ~Slot() override {
        auto hooks = std::move(release_hooks);
        if (value)
            for (auto& h : hooks)
                if (h->alive) h->fn(&*value);
    }
};
}  // namespace detail

// Base of every view: something a window can render. A view type may hold any
// state; `render` returns plain data (element.h).
class View {
public:
    View() : self_(std::exchange(detail::building_slot(), nullptr)) {}
    View(const View&) = default;
    View& operator=(const View&) = default;
    virtual ~View() = default;
    virtual Element render(Window& window, App& app) = 0;

    // The entity this view lives in (0 before it was placed in one).
    EntityId entity_id() const;

private:
    friend class App;
    template <typename T>
    friend class Entity;
    std::weak_ptr<detail::SlotBase> self_;
};

template <typename T>
class WeakEntity;

template <typename T>
class Entity {
public:
    Entity() = default;
    EntityId id() const { return slot_ ? slot_->id : 0; }
    explicit operator bool() const { return slot_ != nullptr; }
    WeakEntity<T> downgrade() const;
    friend bool operator==(const Entity& a, const Entity& b) { return a.slot_ == b.slot_; }

    // Type-erased strong handle (AnyView and the window keep these).
    std::shared_ptr<detail::SlotBase> any() const { return slot_; }

    // From a view's `this` (valid once the view was placed with new_entity).
    static std::optional<Entity> from_view(T* view);

private:
    friend class App;
    template <typename U>
    friend class WeakEntity;
    explicit Entity(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<detail::Slot<T>> slot_;
};

template <typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    std::optional<Entity<T>> upgrade() const {
        if (auto s = slot_.lock()) return Entity<T>(std::move(s));
        return std::nullopt;
    }
    EntityId id() const { return id_; }

private:
    friend class Entity<T>;
    std::weak_ptr<detail::Slot<T>> slot_;
    EntityId id_ = 0;
};

template <typename T>
WeakEntity<T> Entity<T>::downgrade() const {
    WeakEntity<T> w;
    w.slot_ = slot_;
    w.id_ = id();
    return w;
}

template <typename T>
std::optional<Entity<T>> Entity<T>::from_view(T* view) {
    auto base = static_cast<View*>(view)->self_.lock();
    if (!base) return std::nullopt;
    return Entity<T>(std::static_pointer_cast<detail::Slot<T>>(base));
}

inline EntityId View::entity_id() const {
    auto s = self_.lock();
    return s ? s->id : 0;
}

// A view of any type, as a window's root or an element child (ui::view()).
struct AnyView {
    std::shared_ptr<detail::SlotBase> slot;
    View* view = nullptr;

    template <typename T>
    AnyView(const Entity<T>& e)
        : slot(e.any()), view(e ? static_cast<View*>(static_cast<T*>(slot->get())) : nullptr) {}
    AnyView() = default;
    EntityId id() const { return slot ? slot->id : 0; }
};

// Keeps an observer, listener or subscription alive; dropping it unsubscribes.
// `detach()` keeps the subscription for the life of the App.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    void detach() { cancel_ = nullptr; }

private:
    std::function<void()> cancel_;
};

}  // namespace ui

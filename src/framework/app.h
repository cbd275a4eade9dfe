// The application context: globals, entities, effects, tasks, timers,
// channels and windows. Everything here runs on the UI thread except where
// a comment says "any thread".
//
//   int main(int argc, char** argv) {
//       ui::App app(argc, argv);
//       return app.run([](ui::App& app) {              // the launch callback
//           app.set_global(Settings{...});
//           auto sub = app.observe_global<Settings>([](ui::App& app) { apply_theme(app); });
//           sub.detach();                               // observe for the life of the program
//           app.listen(history_channel(), [](HistoryMsg msg, ui::App& app) { ... }).detach();
//           app.open_window(options, app.new_entity<MainView>(...));
//       });
//   }
//
// Globals: one value per type. `update_global` and `set_global` notify the
// global's observers. Entities (entity.h): `new_entity`, `update`, `read`,
// `notify`, `observe`, `observe_release` / `on_view_release`. Effects — observer calls and `defer`red functions —
// run when the outermost update ends (or at once when no update runs), so an
// observer never sees a half-made change.
//
// Tasks: `spawn` runs a function on a later turn of the UI loop; `post` does
// the same from any thread; `after` is a one-shot timer on the App's clock
// (clock.h); `background` runs work on the executor and, if given, hands the
// result back on the UI thread; `share_task` runs work once on the executor
// for any number of waiters, in the ordered lane or the picture lane
// (task.h). `listen` drains a base::Channel on the UI thread whenever a
// sender wakes it.
//
// Windows: `open_window`, `close_window`; `activate_app()` brings the
// program's last active window forward (window.h).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "framework/clock.h"
#include "framework/entity.h"
#include "framework/keys.h"
#include "framework/task.h"
#include "framework/window.h"

namespace ui {

enum class Appearance { Light, Dark };

using TimerId = std::uint64_t;

// Logs "panic: {message}" and aborts. Used for programming errors the
// framework cannot continue from (nested update of one entity, a missing global).
[[noreturn]] void fatal(const std::string& message);

class App {
public:
    // Creates the QApplication when none exists yet (tests make several Apps
    // in one process; the QApplication stays for the process).
    App();
    App(int& argc, char** argv);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs Qt's loop; `on_launch` is the first task on it. Returns the exit code.
    int run(std::function<void(App&)> on_launch);
    void quit();

    // ---- Globals
    template <typename T>
    void set_global(T value) {
        auto& slot = globals_[index_of<T>()];
        slot = std::make_shared<T>(std::move(value));
        mark_global_changed(index_of<T>());
    }
    template <typename T>
    bool has_global() const {
        return globals_.contains(index_of<T>());
    }
    template <typename T>
    const T& global() const {
        return *static_cast<const T*>(global_ptr(index_of<T>(), typeid(T).name()));
    }
    // The global, or T{} while none is set: for the seams a test replaces on its App.
    template <typename T>
    const T& global_or_default() const {
        static const T fallback{};
        return has_global<T>() ? global<T>() : fallback;
    }
    // f(T&, App&); notifies the global's observers when the outermost update ends.
    template <typename T, typename F>
    decltype(auto) update_global(F&& f) {
        T* value = static_cast<T*>(global_ptr(index_of<T>(), typeid(T).name()));
        UpdateScope scope(*this);
        mark_global_changed(index_of<T>());
        return f(*value, *this);
    }
    template <typename T>
    Subscription observe_global(std::function<void(App&)> observer) {
        return observe_key(global_key(index_of<T>()), std::move(observer));
    }

    // ---- Entities
    template <typename T, typename... A>
    Entity<T> new_entity(A&&... args) {
        auto slot = std::make_shared<detail::Slot<T>>();
        slot->id = ++next_entity_id_;
        {
            // A view's constructor sees its own handle (entity.h).
            struct Building {
                std::shared_ptr<detail::SlotBase> outer;
                ~Building() { detail::building_slot() = std::move(outer); }
            } building{std::exchange(detail::building_slot(), std::is_base_of_v<View, T> ? slot : nullptr)};
            slot->value.emplace(std::forward<A>(args)...);
        }
        return Entity<T>(std::move(slot));
    }
    // f(T&, App&); fatal when the entity is already being updated.
    template <typename T, typename F>
    decltype(auto) update(const Entity<T>& entity, F&& f) {
        EntityScope scope(*this, *entity.slot_);
        return f(*entity.slot_->value, *this);
    }
    template <typename T>
    const T& read(const Entity<T>& entity) const {
        return *entity.slot_->value;
    }
    // f(T&, App&) runs once, just before the entity's value is destroyed
    // (its last strong handle is dropped), while the subscription is kept.
    template <typename T>
    Subscription observe_release(const Entity<T>& entity,
                                 std::type_identity_t<std::function<void(T&, App&)>> f) {
        auto hook = std::make_shared<detail::SlotBase::ReleaseHook>();
        std::weak_ptr<Life> life = life_;
        hook->fn = [life, f = std::move(f)](void* value) {
            if (App* app = app_of(life)) f(*static_cast<T*>(value), *app);
        };
        entity.slot_->release_hooks.push_back(hook);
        return Subscription([hook] { hook->alive = false; });
    }
    // The same from inside a view, for itself (also from its constructor).
    template <typename T>
    Subscription on_view_release(T* view, std::type_identity_t<std::function<void(T&, App&)>> f) {
        auto entity = Entity<T>::from_view(view);
        if (!entity) fatal("on_view_release on a view that is not an entity");
        return observe_release(*entity, std::move(f));
    }
    // Redraws the windows that showed the entity and runs its observers
    // when the outermost update ends.
    void notify(EntityId id);
    template <typename T>
    void notify(const Entity<T>& entity) {
        notify(entity.id());
    }
    void notify(const View& view) { notify(view.entity_id()); }
    Subscription observe(EntityId id, std::function<void(App&)> observer) {
        return observe_key(id, std::move(observer));
    }
    template <typename T>
    Subscription observe(const Entity<T>& entity, std::function<void(App&)> observer) {
        return observe(entity.id(), std::move(observer));
    }
    // Runs f at the end of the outermost update (now, when none runs).
    void defer(std::function<void(App&)> f);
    bool updating() const { return update_depth_ > 0; }

    // ---- Tasks and timers
    void spawn(std::function<void(App&)> task);
    void post(std::function<void(App&)> task);  // any thread; dropped after the App is gone
    TimerId after(Duration delay, std::function<void(App&)> task);
    void cancel_timer(TimerId id);
    std::size_t timer_count() const;  // timers waiting; 0 when the program is idle
    void background(std::function<void()> work);
    // work() runs on the executor; done(result, app) gets its result on the UI thread.
    template <typename Work, typename Done>
    void background(Work work, Done done) {
        using R = std::invoke_result_t<Work&>;
        auto life = life_;
        background(std::function<void()>([life, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<R>(work());
            post_if_alive(
                life, [result, done = std::move(done)](App& app) mutable { done(std::move(*result), app); });
        }));
    }
    // work() runs once on the executor in `lane`; every waiter of the
    // returned task gets its result on the UI thread (task.h).
    template <typename Work>
    SharedTask<std::invoke_result_t<Work&>> share_task(Work work, Lane lane = Lane::Ordered) {
        using R = std::invoke_result_t<Work&>;
        auto state = std::make_shared<typename SharedTask<R>::State>();
        auto life = life_;
        state->ticket = run_background(std::function<void()>([life, state, work = std::move(work)]() mutable {
                                           auto result = std::make_shared<R>(work());
                                           post_if_alive(life, [state, result](App& app) mutable {
                                               SharedTask<R>::finish(state, std::move(*result), app);
                                           });
                                       }),
                                       lane);
        return SharedTask<R>(std::move(state));
    }
    // Drains the channel on the UI thread whenever a sender wakes it (and
    // once now, for values queued before). The channel must outlive the
    // subscription; dropping the subscription removes the waker.
    template <typename T, typename F>
    Subscription listen(base::Channel<T>& channel, F handler) {
        auto state = std::make_shared<ListenState>();
        auto drain = [&channel, state, handler = std::move(handler)](App& app) mutable {
            state->scheduled.store(false);
            while (!state->cancelled) {
                auto value = channel.try_recv();
                if (!value) break;
                handler(std::move(*value), app);
                app.flush_effects();
            }
        };
        state->drain = std::move(drain);
        auto life = life_;
        channel.set_waker([this, life, state] {
            if (state->scheduled.exchange(true)) return;
            post_if_alive(life, [state](App& app) {
                if (!state->cancelled) state->drain(app);
            });
        });
        state->scheduled.store(true);
        spawn([state](App& app) {
            if (!state->cancelled) state->drain(app);
        });
        return Subscription([&channel, state] {
            state->cancelled = true;
            channel.set_waker(nullptr);
        });
    }

    // ---- Clock
    void set_clock(std::shared_ptr<TimeSource> clock);
    TimePoint now() const { return clock_->now(); }
    // ManualClock only: moves time on and runs the timers that fell due.
    void advance_clock(Duration by);

    // ---- Windows
    template <typename T>
    Window* open_window(WindowOptions options, const Entity<T>& root) {
        return open_window_any(std::move(options), AnyView(root));
    }
    Window* open_window_any(WindowOptions options, AnyView root);
    Window* window(WindowId id) const;  // nullptr once closed
    std::vector<Window*> windows() const;
    void refresh_windows();  // redraw every window
    void close_window(WindowId id);
    // Brings the program forward: its last active window (else its first
    // visible one) comes to the front with the keyboard focus.
    void activate_app();
    void window_activated(WindowId id);  // windows tell the App (framework-internal)

    // ---- Focus and keys
    FocusHandle new_focus_handle();
    void bind_keys(std::vector<KeyBinding> bindings);  // bad keystroke text is logged and skipped
    const std::vector<std::pair<Keystroke, KeyBinding>>& key_bindings() const { return bindings_; }

    // ---- System appearance (light when no desktop portal answers)
    Appearance appearance() const { return appearance_; }
    Subscription observe_appearance(std::function<void(Appearance, App&)> observer);
    void set_appearance(Appearance appearance);  // what the portal watcher calls; tests too

    // Runs pending effects now (framework internals call it after each event).
    void flush_effects();

    // Internal: one counted update of an entity.
    struct EntityScope {
        EntityScope(App& app, detail::SlotBase& slot);
        ~EntityScope();
        App& app;
        detail::SlotBase& slot;
    };
    struct UpdateScope {
        explicit UpdateScope(App& app) : app(app) { ++app.update_depth_; }
        ~UpdateScope() {
            if (--app.update_depth_ == 0) app.flush_effects();
        }
        App& app;
    };

private:
    struct ListenState {
        std::atomic<bool> scheduled{false};
        bool cancelled = false;
        std::function<void(App&)> drain;
    };
    void init(int* argc, char** argv);
    std::shared_ptr<JobTicket> run_background(std::function<void()> work, Lane lane);
    void guarded(const char* what, const std::function<void()>& f);
    void arm_timer();
    void run_due_timers();

    struct Life;  // shared with posted tasks so they can tell the App is gone
    struct Impl;

    template <typename T>
    static std::type_index index_of() {
        return std::type_index(typeid(T));
    }
    static std::uint64_t global_key(std::type_index t);
    void* global_ptr(std::type_index t, const char* name) const;
    void mark_global_changed(std::type_index t);
    Subscription observe_key(std::uint64_t key, std::function<void(App&)> observer);
    static void post_if_alive(const std::shared_ptr<Life>& life, std::function<void(App&)> task);
    static App* app_of(const std::weak_ptr<Life>& life);  // nullptr once the App is gone

    std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
    std::shared_ptr<TimeSource> clock_;
    std::shared_ptr<Life> life_;
    std::unique_ptr<Impl> impl_;
    EntityId next_entity_id_ = 0;
    int update_depth_ = 0;
    std::vector<std::pair<Keystroke, KeyBinding>> bindings_;
    Appearance appearance_ = Appearance::Light;
};

template <typename T>
void SharedTask<T>::then(App& app, Waiter waiter) {
    if (!state_) return;
    if (state_->value) {
        app.spawn([state = state_, waiter = std::move(waiter)](App& app) { waiter(*state->value, app); });
        return;
    }
    state_->waiters.push_back(std::move(waiter));
}

// A listener that runs `method` inside an update of the view, if the view
// still exists. Method signatures: (const E&, Window&, App&) for mouse,
// scroll and key events, (Window&, App&) for actions.
template <typename T, typename E>
std::function<void(const E&, Window&, App&)> view_listener(T* view,
                                                           void (T::*method)(const E&, Window&, App&)) {
    auto entity = Entity<T>::from_view(view);
    if (!entity) fatal("view_listener on a view that is not an entity");
    return [weak = entity->downgrade(), method](const E& event, Window& window, App& app) {
        if (auto strong = weak.upgrade())
            app.update(*strong, [&](T& v, App&) { (v.*method)(event, window, app); });
    };
}
template <typename T>
ActionHandler view_listener(T* view, void (T::*method)(Window&, App&)) {
    auto entity = Entity<T>::from_view(view);
    if (!entity) fatal("view_listener on a view that is not an entity");
    return [weak = entity->downgrade(), method](Window& window, App& app) {
        if (auto strong = weak.upgrade()) app.update(*strong, [&](T& v, App&) { (v.*method)(window, app); });
    };
}

}  // namespace ui

/*
 * Runs the application core on Qt. A change to a global or an entity queues an observer key;
 * flush_effects runs those observers, and then any deferred effects, once the update depth returns
 * to zero. Tasks posted from any thread reach the UI thread through the shared Life and a queued
 * Qt call, and they are dropped once the destructor clears Life. Timers wait in a deadline-ordered
 * multimap, with one single-shot QTimer armed for the earliest. A manual clock disarms that
 * QTimer, and advance_clock then runs the timers. Windows, the background executor and appearance
 * observers hang off the same Impl.
 */
#include "framework/app.h"

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "base/thread.h"
#include "framework/executor.h"
#include "platform/appearance.h"

namespace ui {

// Throwing from a noexcept lambda calls std::terminate; abort only keeps the [[noreturn]] promise.
[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "panic: %s\n", message.c_str());
    // Through std::terminate, so the program's panic hook logs it with a backtrace.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
    [&]() noexcept { throw std::logic_error(message); }();
#pragma GCC diagnostic pop
    std::abort();
}

namespace {

// An existing QApplication is reused. Otherwise the static fallback argc and argv outlive the new
// instance, as Qt requires of the values it is given.
QApplication* ensure_qt(int* argc, char** argv) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    static int fallback_argc = 1;
    static char name[] = "morvane";
    static char* fallback_argv[] = {name, nullptr};
    if (!argc) {
        argc = &fallback_argc;
        argv = fallback_argv;
    }
    // Lives for the process: Qt does not like a second QApplication.
    return new QApplication(*argc, argv);
}

// A stable key per global type for the observer table; entity ids count up
// from 1 and never reach the high bit.
std::uint64_t key_for_type(std::type_index t) {
    static std::mutex mutex;
    static std::map<std::type_index, std::uint64_t> keys;
    std::lock_guard lock(mutex);
    // emplace keeps the first value, and keys.size() is read before insertion, so the first type
    // gets 2^63, the second 2^63+1, and so on.
    auto [it, added] = keys.emplace(t, (1ull << 63) + keys.size());
    return it->second;
}

}  // namespace

// Shared with queued tasks and unsubscribe closures. The destructor nulls both pointers under the
// mutex, so later posts and unsubscribes do nothing.
struct App::Life {
    std::mutex mutex;
    App* app = nullptr;
    QObject* dispatcher = nullptr;
};

// alive is cleared on unsubscribe, so a list copy taken during a flush skips the entry.
struct Observer {
    std::function<void(App&)> fn;
    bool alive = true;
};

struct AppearanceObserver {
    std::function<void(Appearance, App&)> fn;
    bool alive = true;
};

struct App::Impl {
    QObject dispatcher;
    QTimer timer;
    // Keyed by entity id or by a global's type key; the two ranges cannot meet because of the high
    // bit.
    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Observer>>> observers;
    std::vector<std::uint64_t> pending;
    std::deque<std::function<void(App&)>> deferred;
    // Guards against reentry: a nested flush_effects returns at once, and the outer loop picks up
    // what it queued.
    bool flushing = false;

    struct Timer {
        TimerId id;
        std::function<void(App&)> task;
    };
    // Ordered by deadline, with equal deadlines in insertion order.
    std::multimap<TimePoint, Timer> timers;
    TimerId next_timer = 0;

    std::unique_ptr<Executor> executor;
    std::map<WindowId, std::unique_ptr<Window>> windows;
    // Windows held until the next posted task, so a window being closed is not destroyed during
    // its own event.
    std::vector<std::unique_ptr<Window>> closing;
    WindowId next_window = 0;
    WindowId last_active = 0;
    std::uint64_t next_focus = 0;
    std::vector<std::shared_ptr<AppearanceObserver>> appearance_observers;
    bool running = false;
};

App::App() { init(nullptr, nullptr); }
App::App(int& argc, char** argv) { init(&argc, argv); }

void App::init(int* argc, char** argv) {
    ensure_qt(argc, argv);
    clock_ = std::make_shared<SystemClock>();
    life_ = std::make_shared<Life>();
    impl_ = std::make_unique<Impl>();
    life_->app = this;
    life_->dispatcher = &impl_->dispatcher;
    impl_->timer.setSingleShot(true);
    // The dispatcher is the context object, so the lambda runs on its thread and the connection
    // ends when the dispatcher is destroyed.
    QObject::connect(&impl_->timer, &QTimer::timeout, &impl_->dispatcher, [this] { run_due_timers(); });
}

App::~App() {
    {
        // Cleared first, so queued tasks that run later find no App.
        std::lock_guard lock(life_->mutex);
        life_->app = nullptr;
        life_->dispatcher = nullptr;
    }
    impl_->executor.reset();  // joins the pool before anything it might post to goes away
    impl_->windows.clear();
    impl_->closing.clear();
}

int App::run(std::function<void(App&)> on_launch) {
    impl_->running = true;
    // The current preference is read only when watching succeeds; otherwise appearance_ stays as
    // it was.
    if (platform::watch_prefers_dark(
            [this](bool dark) { set_appearance(dark ? Appearance::Dark : Appearance::Light); })) {
        appearance_ = platform::read_prefers_dark() ? Appearance::Dark : Appearance::Light;
    }
    // Queued, so on_launch runs once exec has started the event loop.
    spawn(std::move(on_launch));
    int code = QApplication::exec();
    impl_->running = false;
    return code;
}

void App::quit() { QCoreApplication::exit(0); }

// ---- Globals

std::uint64_t App::global_key(std::type_index t) { return key_for_type(t); }

void* App::global_ptr(std::type_index t, const char* name) const {
    auto it = globals_.find(t);
    // Fatal rather than returning null.
    if (it == globals_.end()) fatal(std::string("global of type ") + name + " read before it was set");
    return it->second.get();
}

void App::mark_global_changed(std::type_index t) {
    impl_->pending.push_back(global_key(t));
    // Inside an update, the outermost EntityScope flushes on exit instead.
    if (update_depth_ == 0) flush_effects();
}

// ---- Entities and effects

App::EntityScope::EntityScope(App& app, detail::SlotBase& slot) : app(app), slot(slot) {
    // Updating the same slot again from within its own update is fatal.
    if (slot.updating)
        fatal("entity " + std::to_string(slot.id) + " updated while it is already being updated");
    slot.updating = true;
    ++app.update_depth_;
}

App::EntityScope::~EntityScope() {
    slot.updating = false;
    // Only the outermost scope flushes, so nested updates fire each observer once, at the end.
    if (--app.update_depth_ == 0) app.flush_effects();
}

void App::notify(EntityId id) {
    // Id 0 is ignored. Windows showing the view redraw, and the key is queued only when someone
    // observes it.
    if (id == 0) return;
    for (auto& [wid, window] : impl_->windows)
        if (window->showed_view(id)) window->request_redraw();
    if (impl_->observers.contains(id)) impl_->pending.push_back(id);
    if (update_depth_ == 0) flush_effects();
}

Subscription App::observe_key(std::uint64_t key, std::function<void(App&)> observer) {
    auto entry = std::make_shared<Observer>(Observer{std::move(observer), true});
    impl_->observers[key].push_back(entry);
    std::weak_ptr<Life> life = life_;
    // Holds only a weak Life, so unsubscribing after the App is gone just marks the entry dead.
    return Subscription([life, key, entry] {
        entry->alive = false;
        auto l = life.lock();
        if (!l || !l->app) return;
        auto& list = l->app->impl_->observers[key];
        std::erase(list, entry);
        if (list.empty()) l->app->impl_->observers.erase(key);
    });
}

void App::defer(std::function<void(App&)> f) {
    impl_->deferred.push_back(std::move(f));
    if (update_depth_ == 0) flush_effects();
}

void App::flush_effects() {
    if (impl_->flushing) return;
    impl_->flushing = true;
    for (;;) {
        if (!impl_->pending.empty()) {
            // Moving out first means observers that notify again queue into a fresh list, which
            // the next loop round handles.
            auto keys = std::move(impl_->pending);
            impl_->pending.clear();
            // One run per observer per flush round, however often it was notified.
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            for (auto key : keys) {
                auto it = impl_->observers.find(key);
                if (it == impl_->observers.end()) continue;
                // Copied so observers may subscribe or unsubscribe while the list is being walked.
                auto list = it->second;
                for (auto& obs : list)
                    if (obs->alive) guarded("observer", [&] { obs->fn(*this); });
            }
        } else if (!impl_->deferred.empty()) {
            auto f = std::move(impl_->deferred.front());
            impl_->deferred.pop_front();
            guarded("deferred effect", [&] { f(*this); });
        } else {
            break;
        }
    }
    impl_->flushing = false;
}

// Catches everything and logs it under the label, so no exception reaches the Qt event loop.
void App::guarded(const char* what, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        append_log(std::string(what) + " failed: " + e.what());
    } catch (...) {
        append_log(std::string(what) + " failed");
    }
}

// ---- Tasks and timers

void App::post_if_alive(const std::shared_ptr<Life>& life, std::function<void(App&)> task) {
    // The lock is held across invokeMethod, so the destructor cannot clear the dispatcher between
    // the check and the post.
    std::lock_guard lock(life->mutex);
    if (!life->app) return;
    QMetaObject::invokeMethod(
        life->dispatcher,
        [life, task = std::move(task)]() mutable {
            App* app = life->app;  // the UI thread is the only one that clears it
            if (!app) return;
            app->guarded("task", [&] { task(*app); });
            // Flushes after each task, so changes it made notify observers before the next event.
            app->flush_effects();
        },
        Qt::QueuedConnection);
}

App* App::app_of(const std::weak_ptr<Life>& life) {
    auto l = life.lock();
    return l ? l->app : nullptr;
}

void App::spawn(std::function<void(App&)> task) { post_if_alive(life_, std::move(task)); }
void App::post(std::function<void(App&)> task) { post_if_alive(life_, std::move(task)); }

TimerId App::after(Duration delay, std::function<void(App&)> task) {
    // Ids start at 1.
    TimerId id = ++impl_->next_timer;
    impl_->timers.emplace(now() + delay, Impl::Timer{id, std::move(task)});
    arm_timer();
    return id;
}

// Linear scan; an unknown id changes nothing, but the QTimer is re-armed anyway.
void App::cancel_timer(TimerId id) {
    for (auto it = impl_->timers.begin(); it != impl_->timers.end(); ++it) {
        if (it->second.id == id) {
            impl_->timers.erase(it);
            break;
        }
    }
    arm_timer();
}

std::size_t App::timer_count() const { return impl_->timers.size(); }

void App::arm_timer() {
    // With a manual clock only advance_clock runs timers.
    if (clock_->manual() || impl_->timers.empty()) {
        impl_->timer.stop();
        return;
    }
    auto wait = impl_->timers.begin()->first - now();
    // Rounding up means the QTimer never fires before the deadline: 1.2 ms becomes 2 ms.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    // Capped at 24 h; a later deadline wakes early, finds nothing due and re-arms.
    impl_->timer.start(static_cast<int>(std::clamp<long long>(ms, 0, 24ll * 3600 * 1000)));
}

void App::run_due_timers() {
    while (!impl_->timers.empty() && impl_->timers.begin()->first <= now()) {
        // Extracted before running, so the task can add or cancel timers safely; now() is read
        // again each round.
        auto node = impl_->timers.extract(impl_->timers.begin());
        guarded("timer", [&] { node.mapped().task(*this); });
        flush_effects();
    }
    arm_timer();
}

void App::set_clock(std::shared_ptr<TimeSource> clock) {
    clock_ = std::move(clock);
    arm_timer();
}

void App::advance_clock(Duration by) {
    auto* manual = dynamic_cast<ManualClock*>(clock_.get());
    if (!manual) fatal("advance_clock needs a ManualClock");
    TimePoint target = manual->now() + by;
    while (!impl_->timers.empty() && impl_->timers.begin()->first <= target) {
        // The clock moves to each deadline before its task runs, and max keeps it from going back
        // for overdue timers. Timers that tasks add within the target also run.
        manual->set(std::max(manual->now(), impl_->timers.begin()->first));
        auto node = impl_->timers.extract(impl_->timers.begin());
        guarded("timer", [&] { node.mapped().task(*this); });
        flush_effects();
    }
    manual->set(target);
}

void App::background(std::function<void()> work) { run_background(std::move(work), Lane::Ordered); }

std::shared_ptr<JobTicket> App::run_background(std::function<void()> work, Lane lane) {
    if (!impl_->executor)
        impl_->executor =
            std::make_unique<Executor>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
    return impl_->executor->push(std::move(work), lane);
}

// ---- Windows

Window* App::open_window_any(WindowOptions options, AnyView root) {
    // Ids start at 1, so the initial last_active of 0 matches no window.
    WindowId id = ++impl_->next_window;
    auto window = std::make_unique<Window>(*this, id, std::move(options), std::move(root));
    Window* raw = window.get();
    impl_->windows.emplace(id, std::move(window));
    return raw;
}

Window* App::window(WindowId id) const {
    auto it = impl_->windows.find(id);
    return it == impl_->windows.end() ? nullptr : it->second.get();
}

std::vector<Window*> App::windows() const {
    std::vector<Window*> out;
    for (auto& [id, w] : impl_->windows) out.push_back(w.get());
    return out;
}

void App::refresh_windows() {
    for (auto& [id, w] : impl_->windows) w->request_redraw();
}

void App::close_window(WindowId id) {
    auto it = impl_->windows.find(id);
    if (it == impl_->windows.end()) return;
    auto window = std::move(it->second);
    impl_->windows.erase(it);
    window->hide();
    // Destroyed after the current event: the close may come from its own listener.
    impl_->closing.push_back(std::move(window));
    // The spawned task clears every window closed up to that point.
    spawn([](App& app) { app.impl_->closing.clear(); });
}

void App::window_activated(WindowId id) { impl_->last_active = id; }

void App::activate_app() {
    // The last activated window if it is still open, else the first visible one in id order.
    Window* target = window(impl_->last_active);
    for (auto it = impl_->windows.begin(); !target && it != impl_->windows.end(); ++it)
        if (it->second->visible()) target = it->second.get();
    if (target) target->activate();
}

// ---- Focus, keys, appearance

FocusHandle App::new_focus_handle() { return FocusHandle(++impl_->next_focus); }

void App::bind_keys(std::vector<KeyBinding> bindings) {
    for (auto& b : bindings) {
        // Bindings accumulate across calls; a keystroke that fails to parse is logged and skipped.
        auto stroke = parse_keystroke(b.keystroke);
        if (!stroke) {
            append_log("key binding skipped: " + stroke.error().to_string());
            continue;
        }
        bindings_.emplace_back(std::move(*stroke), std::move(b));
    }
}

Subscription App::observe_appearance(std::function<void(Appearance, App&)> observer) {
    auto entry = std::make_shared<AppearanceObserver>(AppearanceObserver{std::move(observer), true});
    impl_->appearance_observers.push_back(entry);
    std::weak_ptr<Life> life = life_;
    return Subscription([life, entry] {
        entry->alive = false;
        auto l = life.lock();
        if (l && l->app) std::erase(l->app->impl_->appearance_observers, entry);
    });
}

void App::set_appearance(Appearance appearance) {
    if (appearance == appearance_) return;
    appearance_ = appearance;
    // Copied for the same reason as in flush_effects. Setting the same appearance again notifies
    // no one.
    auto list = impl_->appearance_observers;
    for (auto& obs : list)
        if (obs->alive) guarded("appearance observer", [&] { obs->fn(appearance, *this); });
    // Flushes so that changes made by appearance observers reach their own observers.
    flush_effects();
}

}  // namespace ui

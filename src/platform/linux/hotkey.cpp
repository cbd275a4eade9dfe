/*
 * Grabs global key combinations on the X root window and reports their presses and releases to one
 * handler. HotkeyManager shares a State with a dedicated thread, which alone uses the display
 * connection. register_hotkey and unregister_hotkey queue a command under the mutex, wake the
 * thread through an eventfd, and block until the command's result comes back. The thread's loop
 * drains X events, matches them against its grabs and calls the handler outside the lock.
 * Destroying the manager sets stopping, wakes the loop and joins the thread.
 */
#include "platform/hotkey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/thread.h"
#include "platform/linux/x_error_trap.h"
#include "platform/linux/x_keys.h"

namespace platform {

bool is_already_registered(const Error& error) {
    return error.os_code == 0 && error.message == HOTKEY_ALREADY_REGISTERED;
}

std::uint32_t hotkey_id(const Hotkey& hotkey) {
    // FNV-1a over the canonical text: the same combination always gets the same id.
    std::uint32_t hash = 2166136261u;
    for (char c : hotkey_format(hotkey)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

struct Grab {
    std::uint32_t id;
    unsigned keycode;
    unsigned mask;
    // Lets handle ignore repeated presses and send a release only after a reported press.
    bool down = false;  // a press was reported and its release not yet
};

struct HotkeyManager::State {
    Display* display = nullptr;
    int wake_fd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex;  // guards commands and handler
    std::deque<std::function<void()>> commands;
    std::function<void(HotkeyEvent)> handler;

    // Only touched on the hotkey thread.
    XModifiers mods;
    std::vector<Grab> grabs;

    ~State() {
        if (display) XCloseDisplay(display);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    void stop() {
        stopping = true;
        wake();
    }

    // Set under the mutex in the same step that drains the queue, so a command is either run by
    // the loop or refused by run_on_thread, never left waiting.
    bool finished = false;  // under mutex: the loop has ended and runs no more commands

    Result<void> run_on_thread(std::function<Result<void>()> body) {
        // The task sits in a shared_ptr because std::function needs a copyable callable and
        // packaged_task is move-only.
        auto task = std::make_shared<std::packaged_task<Result<void>()>>(std::move(body));
        auto answer = task->get_future();
        {
            std::lock_guard lock(mutex);
            if (finished) return base::fail("the hotkey thread has ended");
            commands.push_back([task] { (*task)(); });
        }
        wake();
        return answer.get();
    }

    // i from 0 to 3 gives no lock, Caps Lock, Num Lock and both; grabbing all four makes the
    // hotkey fire whatever those locks are set to.
    unsigned lock_variants(int i) const {
        unsigned v = 0;
        if (i & 1) v |= LockMask;
        if (i & 2) v |= mods.num_lock;
        return v;
    }

    Result<void> grab(const Hotkey& hotkey) {
        auto key = key_by_code(hotkey.key);
        if (!key) return base::fail("unknown key \"" + hotkey.key + "\"");
        unsigned keycode = x_keycode_for(display, *key);
        if (keycode == 0) return base::fail("the key " + hotkey.key + " is not on this keyboard");
        unsigned mask = x_modifier_mask(hotkey.modifiers, mods);
        std::uint32_t id = hotkey_id(hotkey);
        for (const Grab& g : grabs)
            if (g.keycode == keycode && g.mask == mask)
                return base::fail(std::string(HOTKEY_ALREADY_REGISTERED));
        Window root = DefaultRootWindow(display);
        XErrorTrap trap(display);
        for (int i = 0; i < 4; ++i)
            XGrabKey(display, static_cast<int>(keycode), mask | lock_variants(i), root, False, GrabModeAsync,
                     GrabModeAsync);
        XSync(display, False);
        int code = trap.code();
        if (code != 0) {
            // Some of the four may have succeeded; they are released together.
            for (int i = 0; i < 4; ++i)
                XUngrabKey(display, static_cast<int>(keycode), mask | lock_variants(i), root);
            XSync(display, False);
            // BadAccess means another client already grabs this combination.
            if (code == BadAccess) return base::fail(std::string(HOTKEY_ALREADY_REGISTERED));
            char text[256] = {};
            XGetErrorText(display, code, text, sizeof text);
            return base::fail(std::string("could not grab the key: ") + text);
        }
        grabs.push_back({id, keycode, mask});
        return {};
    }

    Result<void> ungrab(const Hotkey& hotkey) {
        auto key = key_by_code(hotkey.key);
        if (!key) return base::fail("unknown key \"" + hotkey.key + "\"");
        unsigned keycode = x_keycode_for(display, *key);
        unsigned mask = x_modifier_mask(hotkey.modifiers, mods);
        auto it = std::find_if(grabs.begin(), grabs.end(),
                               [&](const Grab& g) { return g.keycode == keycode && g.mask == mask; });
        if (it == grabs.end()) return base::fail("the hotkey is not registered");
        Window root = DefaultRootWindow(display);
        XErrorTrap trap(display);
        for (int i = 0; i < 4; ++i)
            XUngrabKey(display, static_cast<int>(keycode), mask | lock_variants(i), root);
        XSync(display, False);
        // The record is removed once the ungrab requests have been synced.
        grabs.erase(it);
        return {};
    }

    void deliver(HotkeyEvent event) {
        std::function<void(HotkeyEvent)> h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        // The handler is copied under the lock and called outside it, so it may call set_handler
        // without deadlocking on the mutex.
        if (h) h(event);
    }

    void handle(const XEvent& event) {
        if (event.type != KeyPress && event.type != KeyRelease) return;
        // Caps Lock and Num Lock are masked out so the state compares with the mask the grab was
        // made with.
        unsigned state = event.xkey.state & ~(LockMask | mods.num_lock);
        // A release carries the modifiers still held; only the key has to match.
        for (Grab& g : grabs) {
            if (g.keycode != event.xkey.keycode) continue;
            if (event.type == KeyPress && state == g.mask) {
                // With detectable auto-repeat enabled in create, a held key sends repeated presses
                // without releases, and these are dropped here.
                if (g.down) return;  // auto-repeat
                g.down = true;
                deliver({g.id, HotkeyState::Pressed});
                return;
            }
            if (event.type == KeyRelease && g.down) {
                g.down = false;
                deliver({g.id, HotkeyState::Released});
                return;
            }
        }
    }

    void loop() {
        int x_fd = ConnectionNumber(display);
        while (!stopping) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            std::deque<std::function<void()>> todo;
            {
                std::lock_guard lock(mutex);
                todo.swap(commands);
            }
            for (auto& command : todo) command();
            // Commands sync with the server, which can pull events into Xlib's queue where poll on
            // the socket would not see them, so the loop goes round once more before waiting.
            if (!todo.empty()) continue;  // the commands may have read events into the queue
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                // Reading the eventfd resets its counter so the next poll blocks again.
                [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                append_log("hotkey: the display connection was closed");
                break;
            }
        }
        // Commands that arrive after the end still get an answer.
        std::deque<std::function<void()>> rest;
        {
            std::lock_guard lock(mutex);
            finished = true;
            rest.swap(commands);
        }
        for (auto& command : rest) command();
    }
};

Result<std::shared_ptr<HotkeyManager>> HotkeyManager::create() {
    auto state = std::make_shared<State>();
    state->display = XOpenDisplay(nullptr);
    if (!state->display) return base::fail("cannot open the X display for the hotkey");
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0) return base::fail_errno();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(state->display, True, &supported);
    state->mods = x_modifiers(state->display);
    // The thread's lambda holds its own shared_ptr to the State, so the State outlives the manager
    // until the loop returns.
    auto thread = TRY(base::spawn_thread("hotkey", [state] { state->loop(); }));
    state->thread = std::move(thread);
    std::weak_ptr<State> weak = state;
    // The stop callback holds only a weak_ptr, so it does not keep the State alive and does
    // nothing once the State is gone.
    base::register_worker(
        "hotkey",
        [weak] {
            if (auto s = weak.lock()) s->stop();
        },
        std::thread{});
    return std::shared_ptr<HotkeyManager>(new HotkeyManager(std::move(state)));
}

HotkeyManager::HotkeyManager(std::shared_ptr<State> state) : state_(std::move(state)) {}

HotkeyManager::~HotkeyManager() {
    state_->stop();
    if (state_->thread.joinable()) {
        // When the last reference is dropped on the hotkey thread itself, such as from inside the
        // handler, a thread cannot join itself, so it is detached and finishes the loop on its
        // own.
        if (state_->thread.get_id() == std::this_thread::get_id())
            state_->thread.detach();
        else
            state_->thread.join();
    }
}

void HotkeyManager::set_handler(std::function<void(HotkeyEvent)> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

Result<void> HotkeyManager::register_hotkey(const Hotkey& hotkey) {
    State* s = state_.get();
    // The call blocks until the grab has run on the hotkey thread and returns that result.
    return s->run_on_thread([s, hotkey] { return s->grab(hotkey); });
}

Result<void> HotkeyManager::unregister_hotkey(const Hotkey& hotkey) {
    State* s = state_.get();
    return s->run_on_thread([s, hotkey] { return s->ungrab(hotkey); });
}

}  // namespace platform

/*
 * Starts named threads that log, rather than propagate, any exception from their body, and keeps a
 * list of long-lived workers for shutdown. spawn_thread wraps the body so the thread names itself
 * first, and spawn_named detaches that thread. register_worker adds a name, a stop function and a
 * thread handle to a never-destroyed list under a mutex. stop_workers takes the whole list, calls
 * every stop function, then joins each thread against one shared deadline.
 */
#include "base/thread.h"

#include <pthread.h>

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/log.h"

namespace base {

void set_current_thread_name(const std::string& name) {
    // Linux refuses thread names longer than 15 bytes, so the name is cut, and the cut may split a
    // multibyte UTF-8 character.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            set_current_thread_name(name);
            try {
                body();
            } catch (const std::exception& e) {
                append_log("thread " + name + " failed: " + e.what());
            } catch (...) {
                append_log("thread " + name + " failed");
            }
        });
    } catch (const std::system_error& e) {
        // std::thread throws system_error when the OS cannot start a thread, and its code becomes
        // the returned error.
        return fail_os(e.code().value());
    }
}

Result<void> spawn_named(std::string name, std::function<void()> body) {
    auto thread = TRY(spawn_thread(std::move(name), std::move(body)));
    thread.detach();
    return {};
}

namespace {
struct Worker {
    std::string name;
    std::function<void()> stop;
    std::thread thread;
};
std::mutex workers_mutex;
std::vector<Worker>& workers() {
    static auto* list = new std::vector<Worker>;  // never destroyed: threads may outlive statics
    return *list;
}
}  // namespace

void register_worker(std::string name, std::function<void()> stop, std::thread thread) {
    std::lock_guard lock(workers_mutex);
    workers().push_back({std::move(name), std::move(stop), std::move(thread)});
}

void stop_workers(std::chrono::milliseconds deadline) {
    std::vector<Worker> list;
    {
        std::lock_guard lock(workers_mutex);
        // Swapping the list out under the lock lets the stop calls and joins run unlocked. A
        // worker registered after this point lands in the new, empty list.
        list.swap(workers());
    }
    for (auto& w : list)
        if (w.stop) w.stop();
    // One deadline covers all workers: with 500 ms, if the first join takes 400 ms, the rest share
    // the remaining 100 ms.
    auto until = std::chrono::steady_clock::now() + deadline;
    for (auto& w : list) {
        if (!w.thread.joinable()) continue;
        // Join on a helper so a stuck worker cannot hold the exit past the deadline.
        auto joined = std::make_shared<std::promise<void>>();
        auto done = joined->get_future();
        std::thread joiner([t = std::move(w.thread), joined]() mutable {
            t.join();
            joined->set_value();
        });
        if (done.wait_until(until) == std::future_status::ready) {
            joiner.join();
        } else {
            append_log("thread " + w.name + " did not stop in time");
            // The detached joiner and the stuck worker keep running until the process exits.
            joiner.detach();
        }
    }
}

}  // namespace base

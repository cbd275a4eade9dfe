// Framework-internal: the background executor behind `App::background` and
// `App::share_task`. Ordered jobs run first, oldest first; picture loads run
// when no ordered job waits, newest first, and one that has not started can
// be dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

enum class Lane;

// Shared between a queued job and whoever may drop it.
struct JobTicket {
    enum State { Queued, Running, Dropped };
    std::atomic<int> state{Queued};
    // Queued -> Dropped; false once the job has started.
    bool drop() {
        int expected = Queued;
        return state.compare_exchange_strong(expected, Dropped) || expected == Dropped;
    }
};

class Executor {
public:
    explicit Executor(unsigned threads);
    ~Executor();  // drops what waits and joins the threads
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    std::shared_ptr<JobTicket> push(std::function<void()> job, Lane lane);

private:
    struct Job {
        std::function<void()> work;
        std::shared_ptr<JobTicket> ticket;
    };
    void loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> ordered_;
    std::vector<Job> pictures_;  // a stack: the newest load is served first
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace ui

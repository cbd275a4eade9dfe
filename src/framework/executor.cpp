/*
 * Runs background jobs on a set of pool threads that share one mutex-guarded pair of queues. push
 * stores the job with a fresh ticket and wakes one worker; each worker takes ordered jobs oldest
 * first and picture loads, newest first, only when no ordered job waits. A job runs only if its
 * worker wins the ticket's Queued-to-Running exchange. Exceptions thrown by a job are logged and
 * the worker goes on.
 */
#include "framework/executor.h"

#include <exception>
#include <string>

#include "base/log.h"
#include "base/thread.h"
#include "framework/task.h"

namespace ui {

Executor::Executor(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        auto t = base::spawn_thread("ui-pool", [this] { loop(); });
        // A thread that fails to spawn is skipped, so the pool can hold fewer threads than asked.
        if (t) threads_.push_back(std::move(*t));
    }
}

Executor::~Executor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ordered_.clear();
        pictures_.clear();
    }
    ready_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

std::shared_ptr<JobTicket> Executor::push(std::function<void()> work, Lane lane) {
    auto ticket = std::make_shared<JobTicket>();
    {
        std::lock_guard lock(mutex_);
        if (lane == Lane::Pictures)
            pictures_.push_back({std::move(work), ticket});
        else
            ordered_.push_back({std::move(work), ticket});
    }
    ready_.notify_one();
    return ticket;
}

void Executor::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                ready_.wait(lock, [&] { return stopping_ || !ordered_.empty() || !pictures_.empty(); });
                if (stopping_) return;
                if (!ordered_.empty()) {
                    job = std::move(ordered_.front());
                    ordered_.pop_front();
                } else {
                    job = std::move(pictures_.back());
                    pictures_.pop_back();
                }
                int expected = JobTicket::Queued;
                // Losing the exchange means the ticket was dropped first, so the job is discarded
                // and the worker waits for the next one.
                if (job.ticket->state.compare_exchange_strong(expected, JobTicket::Running)) break;
                job = {};  // dropped before it started
            }
        }
        try {
            job.work();
        } catch (const std::exception& e) {
            append_log(std::string("background job failed: ") + e.what());
        } catch (...) {
            append_log("background job failed");
        }
    }
}

}  // namespace ui

#include "base/fork_join.h"

#include <algorithm>
#include <utility>

#include "base/thread.h"

namespace base {

ForkJoinPool::ForkJoinPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        auto thread = spawn_thread("fork-join", [this] { work_loop(); });
        if (!thread) break;
        threads_.push_back(std::move(*thread));
    }
}

ForkJoinPool::~ForkJoinPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

// Runs parts of the current run until none is left; called with `mutex_` free.
void ForkJoinPool::take_parts() {
    std::unique_lock lock(mutex_);
    ++busy_;
    while (next_part_ < parts_) {
        std::size_t part = next_part_++;
        lock.unlock();
        try {
            (*body_)(part);
        } catch (...) {
            std::lock_guard failed(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        lock.lock();
    }
    if (--busy_ == 0) done_.notify_all();
}

void ForkJoinPool::work_loop() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        take_parts();
    }
}

void ForkJoinPool::run_bands(std::size_t rows, std::size_t band,
                             const std::function<void(std::size_t, std::size_t)>& body) {
    band = std::max<std::size_t>(band, 1);
    if (rows <= band) {
        if (rows > 0) body(0, rows);
        return;
    }
    run((rows + band - 1) / band, [&](std::size_t part) {
        const std::size_t first = part * band;
        body(first, std::min(rows, first + band));
    });
}

void ForkJoinPool::run(std::size_t parts, const std::function<void(std::size_t)>& body) {
    std::lock_guard one_run(run_mutex_);
    {
        std::lock_guard lock(mutex_);
        body_ = &body;
        parts_ = parts;
        next_part_ = 0;
        failure_ = nullptr;
        ++generation_;
    }
    if (parts > 1) wake_.notify_all();
    take_parts();
    std::exception_ptr failure;
    {
        // A worker that woke late finds no part left and leaves at once, so
        // waiting for the ones inside is enough before `body` goes away.
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        body_ = nullptr;
        parts_ = 0;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

ForkJoinPool& shared_fork_join_pool() {
    // Never destroyed: its threads wait on it until the process ends.
    static auto* pool = new ForkJoinPool(std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1);
    return *pool;
}

}  // namespace base

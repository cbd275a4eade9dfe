// Fork and join on a fixed set of threads: a synchronous loop whose parts run
// on every core, for work the caller must have finished before it returns
// (the History page's rebuild of its visible list on a keystroke).
//
//   base::ForkJoinPool& pool = base::shared_fork_join_pool();
//   std::vector<std::vector<std::uint32_t>> found(pool.width() * 4);
//   pool.run(found.size(), [&](std::size_t part) { found[part] = scan(part); });
//
// The caller runs parts itself while the pool's threads run the others, so a
// pool whose threads could not be started still finishes the work. One `run`
// at a time: a second caller waits for the first. `body` may throw; the first
// exception is rethrown in the caller once every part has ended.
//
// The threads are not the framework's background executor on purpose: that
// one queues picture decodes of tens of milliseconds, and a keystroke cannot
// wait behind them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class ForkJoinPool {
public:
    // `threads` workers besides the caller; those that fail to start are left out.
    explicit ForkJoinPool(unsigned threads);
    ~ForkJoinPool();  // stops and joins the workers
    ForkJoinPool(const ForkJoinPool&) = delete;
    ForkJoinPool& operator=(const ForkJoinPool&) = delete;

    // Threads that take part in a run, the caller included.
    unsigned width() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls body(part) once for every part in [0, parts), in no fixed order and
    // on any of the threads, and returns when all have returned.
    void run(std::size_t parts, const std::function<void(std::size_t)>& body);

    // The rows [0, rows) in bands of `band` rows, body(first, end) once for
    // each band; on the caller alone when there is a single band.
    void run_bands(std::size_t rows, std::size_t band,
                   const std::function<void(std::size_t, std::size_t)>& body);

private:
    void work_loop();
    void take_parts();

    std::mutex run_mutex_;  // one run at a time

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    // The current run, read by the workers under `mutex_`.
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t parts_ = 0;
    std::size_t next_part_ = 0;
    std::size_t busy_ = 0;  // workers inside the current run
    std::exception_ptr failure_;
};

// One pool for the process, one worker per core beyond the caller's (at most
// 15), started on first use and never stopped.
ForkJoinPool& shared_fork_join_pool();

}  // namespace base

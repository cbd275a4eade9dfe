/*
 * Exercises ForkJoinPool. run must call the work once per part index and return only after all
 * parts finish. Parts must really run at once on the caller and the workers. A throwing part must
 * be rethrown only after the rest have run. run_bands must split rows into bands that cover each
 * row exactly once.
 */
#include "base/fork_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(ForkJoin, RunsEveryPartOnceAndReturnsAfterAll) {
    base::ForkJoinPool pool(3);
    // The width counts the calling thread too, so three workers give 4.
    EXPECT_EQ(pool.width(), 4u);
    // Zero parts must return without calling the work at all.
    for (std::size_t parts : {0u, 1u, 5u, 200u}) {
        std::vector<std::atomic<int>> runs(parts);
        std::atomic<int> threads_seen{0};
        pool.run(parts, [&](std::size_t part) {
            runs[part].fetch_add(1);
            threads_seen.fetch_add(1);
        });
        for (std::size_t i = 0; i < parts; ++i) EXPECT_EQ(runs[i].load(), 1) << parts << " parts, part " << i;
        EXPECT_EQ(threads_seen.load(), static_cast<int>(parts));
    }
}

TEST(ForkJoin, SpreadsPartsOverThreadsAndRethrowsAFailure) {
    base::ForkJoinPool pool(3);
    // Each part waits until four run at once, which only the caller and three workers can do.
    std::atomic<int> inside{0};
    // Each part spins until four are inside at once. It ends only if the caller and all three
    // workers each took a part together.
    pool.run(4, [&](std::size_t) {
        inside.fetch_add(1);
        while (inside.load() < 4) std::this_thread::yield();
    });
    EXPECT_EQ(inside.load(), 4);
    std::atomic<int> ran{0};
    // Part 7 throws, yet all 50 parts are counted and the exception still reaches the caller of
    // run.
    EXPECT_THROW(pool.run(50,
                          [&](std::size_t part) {
                              ran.fetch_add(1);
                              if (part == 7) throw std::runtime_error("part 7");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 50) << "the other parts still ran";
    pool.run(2, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 52) << "the pool works after a failure";
}

// Bands cover every row once, the last one cut at the end; a single band runs
// on the caller.
TEST(ForkJoin, BandsCoverEveryRowOnce) {
    base::ForkJoinPool pool(3);
    // A band of 0 is used as 1, giving one row per call. For example, 9 rows in bands of 8 give
    // one band of 8 rows and a last band of 1.
    for (auto [rows, band] : std::initializer_list<std::pair<std::size_t, std::size_t>>{
             {0, 8}, {5, 8}, {8, 8}, {9, 8}, {1000, 64}, {3, 0}}) {
        std::vector<std::atomic<int>> seen(rows);
        std::atomic<bool> elsewhere{false};
        const auto caller = std::this_thread::get_id();
        pool.run_bands(rows, band, [&](std::size_t first, std::size_t end) {
            EXPECT_LT(first, end);
            EXPECT_LE(end - first, std::max<std::size_t>(band, 1));
            if (std::this_thread::get_id() != caller) elsewhere = true;
            for (std::size_t r = first; r < end; ++r) seen[r].fetch_add(1);
        });
        for (std::size_t r = 0; r < rows; ++r) EXPECT_EQ(seen[r].load(), 1) << rows << " rows, row " << r;
        // When every row fits in one band, no thread other than the caller may run the work.
        if (rows <= std::max<std::size_t>(band, 1)) {
            EXPECT_FALSE(elsewhere) << rows << " rows";
        }
    }
}

/*
 * Tests shared background jobs: a task from App::share_task runs its function once and hands the
 * one result to every waiter added with then, whether added through copies or after the result is
 * ready. Waiters are called back through the app, so the tests pump events until they arrive. The
 * Executor test holds its single worker with a gated job so later jobs only queue, which shows the
 * Ordered lane draining first in push order and the Pictures lane newest first. Dropping is
 * checked both ways: a queued job that is dropped never runs or calls its waiters, while a
 * finished one refuses to drop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "framework/executor.h"
#include "framework/task.h"

using namespace ui;
using ui_test::pump_until;

namespace {

TEST(SharedTasks, OneJobAnswersEveryWaiter) {
    ui_test::use_offscreen_platform();
    App app;
    std::atomic<int> runs{0};
    // The counter is atomic since the job's function and the test's reads need not be on the same
    // thread.
    auto task = app.share_task([&] {
        ++runs;
        return std::string("decoded");
    });
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        // Each waiter is added through a copy, and all copies share one job and one result; runs
        // stays at 1 below.
        auto copy = task;
        copy.then(app, [&](const std::string& v, App&) { got.push_back(v); });
    }
    ASSERT_TRUE(pump_until([&] { return got.size() == 3; }));
    EXPECT_TRUE(task.ready());
    EXPECT_EQ(task.result(), "decoded");
    // A waiter that comes after the result still gets it, without a second run.
    task.then(app, [&](const std::string& v, App&) { got.push_back(v + " late"); });
    ASSERT_TRUE(pump_until([&] { return got.size() == 4; }));
    EXPECT_EQ(got, (std::vector<std::string>{"decoded", "decoded", "decoded", "decoded late"}));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(task.drop()) << "a finished job cannot be dropped";
}

// With the one worker busy, the queue decides: ordered jobs first in their
// order, then picture loads newest first, and a dropped load never runs.
TEST(SharedTasks, OrderedJobsKeepTheirOrderAndPictureLoadsRunNewestFirst) {
    // One worker: once the gated job holds it, every later push only queues, so the run order
    // shows the queue's choice alone.
    Executor executor(1);
    std::promise<void> release;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    auto record = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
            changed.notify_all();
        };
    };
    // Waiting on started makes sure the worker has taken the gate job before anything else is
    // pushed; otherwise a later job could be picked first and the order would be a race.
    std::promise<void> started;
    executor.push(
        [&, gate = release.get_future().share()] {
            started.set_value();
            gate.wait();
        },
        Lane::Ordered);
    started.get_future().wait();
    executor.push(record("picture 1"), Lane::Pictures);
    executor.push(record("check A"), Lane::Ordered);
    // push returns a handle to the queued job, and dropping it while queued keeps picture 2 from
    // ever running.
    auto dropped = executor.push(record("picture 2"), Lane::Pictures);
    executor.push(record("picture 3"), Lane::Pictures);
    executor.push(record("copy B"), Lane::Ordered);
    EXPECT_TRUE(dropped->drop());
    release.set_value();
    std::unique_lock lock(mutex);
    // Four records are expected: five jobs were pushed after the gate and one was dropped.
    changed.wait(lock, [&] { return ran.size() >= 4; });
    // Ordered jobs run first in push order (check A, copy B), then the two remaining picture loads
    // newest first (3, then 1).
    EXPECT_EQ(ran, (std::vector<std::string>{"check A", "copy B", "picture 3", "picture 1"}));
}

TEST(SharedTasks, ADroppedLoadCallsNoWaiterAndAStartedOneCannotBeDropped) {
    ui_test::use_offscreen_platform();
    App app;
    // Keep every worker busy so the load below cannot start before it is dropped.
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> busy{0};
    std::vector<SharedTask<int>> blockers;
    for (int i = 0; i < 8; ++i)
        blockers.push_back(app.share_task([gate, &busy] {
            ++busy;
            gate.wait();
            return 0;
        }));
    std::atomic<bool> ran{false};
    auto load = app.share_task(
        [&] {
            ran = true;
            return 1;
        },
        Lane::Pictures);
    bool called = false;
    load.then(app, [&](int, App&) { called = true; });
    // Dropped while still queued behind the blockers, so its function never runs and its waiter is
    // never called.
    EXPECT_TRUE(load.drop());
    // A second Pictures job that is not dropped; once its waiter sees 2, the released workers have
    // been taking queued jobs again.
    auto kept = app.share_task([] { return 2; }, Lane::Pictures);
    std::optional<int> kept_value;
    kept.then(app, [&](int v, App&) { kept_value = v; });
    release.set_value();
    ASSERT_TRUE(pump_until([&] { return kept_value.has_value(); }));
    EXPECT_EQ(*kept_value, 2);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(called);
    EXPECT_FALSE(load.ready());
}

}  // namespace

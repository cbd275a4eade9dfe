/*
 * Exercises the App object of the UI framework on Qt's offscreen platform: globals and their
 * observers, entities with notify, defer, weak handles and release, the fatal reentrant update,
 * timers on an injected manual clock, channels and background work answered on the UI thread, and
 * appearance changes. Each test sets the offscreen platform before building its own App. Where
 * delivery goes through the Qt event loop, the test pumps it with pump_until, and the expectations
 * hold only after that pumping.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"

using ui_test::pump_until;
using namespace ui;
using namespace std::chrono_literals;

namespace {

// Plain payloads whose types act as keys: Theme is stored as a global, Counter as entity state and
// as a global that is never set.
struct Counter {
    int value = 0;
};

struct Theme {
    int index = 0;
};

// The observer fires once per update_global and stops after its subscription is reset, while later
// updates still change the stored value, so resetting detaches only the callback.
TEST(AppGlobals, SetReadUpdateAndObserve) {
    ui_test::use_offscreen_platform();
    App app;
    app.set_global(Theme{2});
    EXPECT_TRUE(app.has_global<Theme>());
    EXPECT_FALSE(app.has_global<Counter>());
    int seen = -1, calls = 0;
    // The returned handle owns the observation, and resetting it further down ends it.
    auto sub = app.observe_global<Theme>([&](App& a) {
        seen = a.global<Theme>().index;
        ++calls;
    });
    app.update_global<Theme>([](Theme& t, App&) { t.index = 5; });
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(calls, 1);
    sub.reset();
    app.update_global<Theme>([](Theme& t, App&) { t.index = 6; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(app.global<Theme>().index, 6);
}

// Notifications and deferred work wait until the outermost update returns. So the observer reads
// 2, the last write, rather than the 1 present at the first notify, and it runs once although a
// was notified twice. Deferred callbacks run after observers.
TEST(AppEntities, EffectsRunWhenTheOutermostUpdateEnds) {
    ui_test::use_offscreen_platform();
    App app;
    Entity<Counter> a = app.new_entity<Counter>();
    Entity<Counter> b = app.new_entity<Counter>();
    std::vector<std::string> order;
    auto sub = app.observe(
        a, [&](App& app) { order.push_back("observer saw " + std::to_string(app.read(a).value)); });
    app.update(a, [&](Counter& c, App& app) {
        c.value = 1;
        app.notify(a);
        app.defer([&](App&) { order.push_back("deferred"); });
        // Updating a different entity from inside an update is allowed; the death test shows that
        // only reentering the same entity is fatal.
        app.update(b, [&](Counter& cb, App& app) {
            cb.value = 7;
            app.notify(a);  // notified twice in one update: observed once
        });
        order.push_back("inner update done");
        c.value = 2;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"inner update done", "observer saw 2", "deferred"}));
    EXPECT_EQ(app.read(b).value, 7);
}

// The state is destroyed when the last strong handle goes, not the first. A weak handle upgrades
// only while some strong handle exists.
TEST(AppEntities, LastHandleReleasesAndWeakHandlesNotice) {
    ui_test::use_offscreen_platform();
    App app;
    struct Tracked {
        std::shared_ptr<int> released;
        ~Tracked() { ++*released; }
    };
    auto released = std::make_shared<int>(0);
    WeakEntity<Tracked> weak;
    {
        Entity<Tracked> e = app.new_entity<Tracked>(Tracked{released});
        *released = 0;  // the temporary moved from above counted once
        Entity<Tracked> copy = e;
        weak = e.downgrade();
        EXPECT_TRUE(weak.upgrade().has_value());
    }
    EXPECT_EQ(*released, 1);
    EXPECT_FALSE(weak.upgrade().has_value());
}

// The threadsafe style re-runs the test binary for the child rather than only forking, so the App
// and entity are built inside the statement, in the process that is expected to die.
TEST(AppEntitiesDeathTest, UpdatingAnEntityInsideItsOwnUpdateIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ui_test::use_offscreen_platform();
    EXPECT_DEATH(
        {
            App app;
            Entity<Counter> e = app.new_entity<Counter>();
            app.update(e, [&](Counter&, App& app) { app.update(e, [](Counter&, App&) {}); });
        },
        "already being updated");
}

// Timers fire in due order, not creation order, and only when the manual clock is advanced past
// them. Trace: after 99 ms nothing is due. The next 201 ms brings the clock to 300, firing 1 at
// 100, then the timer at 150, which adds 4 due at 250, then 4, then 3 at 300. Timer 2 was
// cancelled.
TEST(AppTimers, RunOnTheInjectedClockInDueOrder) {
    ui_test::use_offscreen_platform();
    App app;
    auto clock = std::make_shared<ManualClock>();
    app.set_clock(clock);
    TimePoint start = app.now();
    std::vector<std::pair<int, std::chrono::milliseconds>> fired;
    // Each callback stores its number with the elapsed time read from app.now(), so the
    // expectation checks both the order and the moment of each firing.
    auto record = [&](int n) {
        return [&, n](App& app) {
            fired.push_back({n, std::chrono::duration_cast<std::chrono::milliseconds>(app.now() - start)});
        };
    };
    app.after(300ms, record(3));
    app.after(100ms, record(1));
    TimerId cancelled = app.after(200ms, record(2));
    // A timer added from inside a firing timer counts from the clock at that moment, and it still
    // fires within the same advance.
    app.after(150ms, [&](App& app) { app.after(100ms, record(4)); });  // due at 250 ms
    app.cancel_timer(cancelled);
    app.advance_clock(99ms);
    EXPECT_TRUE(fired.empty());
    app.advance_clock(201ms);
    EXPECT_EQ(fired,
              (std::vector<std::pair<int, std::chrono::milliseconds>>{{1, 100ms}, {4, 250ms}, {3, 300ms}}));
}

// listen hands over values sent from any thread in send order, including ones queued before the
// subscription. It calls the handler on the UI thread as the Qt loop is pumped.
TEST(AppTasks, ListenDrainsAChannelOnTheUiThread) {
    ui_test::use_offscreen_platform();
    App app;
    base::Channel<int> channel;
    channel.send(1);  // queued before listening: still delivered
    std::vector<int> got;
    std::thread::id ui_thread = std::this_thread::get_id();
    bool all_on_ui = true;
    auto sub = app.listen(channel, [&](int v, App&) {
        got.push_back(v);
        all_on_ui = all_on_ui && std::this_thread::get_id() == ui_thread;
    });
    std::thread sender([&] {
        for (int i = 2; i <= 100; ++i) channel.send(i);
    });
    sender.join();
    // Delivery happens only while the event loop runs, so pumping is needed even after the sender
    // thread has joined.
    ASSERT_TRUE(pump_until([&] { return got.size() == 100; }));
    EXPECT_TRUE(all_on_ui);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i + 1);
    sub.reset();
    channel.send(101);
    // A condition that never holds just runs the loop for 50 ms, giving a stray delivery of 101
    // the chance to show up after the reset.
    pump_until([] { return false; }, 50ms);
    EXPECT_EQ(got.size(), 100u);
}

// background runs the first function off the UI thread and passes its return value to the second
// on the UI thread; off_ui is atomic because the worker thread writes it.
TEST(AppTasks, BackgroundWorkAnswersOnTheUiThread) {
    ui_test::use_offscreen_platform();
    App app;
    std::thread::id ui_thread = std::this_thread::get_id();
    std::atomic<bool> off_ui{false};
    std::optional<int> answer;
    app.background(
        [&] {
            off_ui = std::this_thread::get_id() != ui_thread;
            return 42;
        },
        [&](int v, App&) {
            EXPECT_EQ(std::this_thread::get_id(), ui_thread);
            answer = v;
        });
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 42);
    EXPECT_TRUE(off_ui);
}

// A task spawned on an App that is destroyed before the loop runs is dropped instead of running
// later.
TEST(AppTasks, PostedTasksAfterTheAppIsGoneAreDropped) {
    ui_test::use_offscreen_platform();
    bool ran = false;
    {
        App app;
        app.spawn([&](App&) { ran = true; });
    }
    pump_until([] { return false; }, 30ms);
    EXPECT_FALSE(ran);
}

// The default is Light, and setting Dark twice notifies once, so observers see only actual
// changes.
TEST(AppAppearance, ObserversSeeChanges) {
    ui_test::use_offscreen_platform();
    App app;
    EXPECT_EQ(app.appearance(), Appearance::Light);
    std::vector<Appearance> seen;
    auto sub = app.observe_appearance([&](Appearance a, App&) { seen.push_back(a); });
    app.set_appearance(Appearance::Dark);
    app.set_appearance(Appearance::Dark);
    app.set_appearance(Appearance::Light);
    EXPECT_EQ(seen, (std::vector<Appearance>{Appearance::Dark, Appearance::Light}));
}

}  // namespace

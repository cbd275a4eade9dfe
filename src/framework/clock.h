// The clock the App's timers and the windows' animations read.
//
//   auto clock = std::make_shared<ui::ManualClock>();
//   app.set_clock(clock);
//   app.after(500ms, [](ui::App&) { ... });
//   app.advance_clock(500ms);      // runs the timer now, synchronously
//
// With the default SystemClock, timers are armed on Qt's loop; with a
// ManualClock they run only when the test advances time.
#pragma once

#include <chrono>

namespace ui {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = std::chrono::nanoseconds;

class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual TimePoint now() const = 0;
    virtual bool manual() const { return false; }
};

class SystemClock final : public TimeSource {
public:
    TimePoint now() const override { return Clock::now(); }
};

class ManualClock final : public TimeSource {
public:
    TimePoint now() const override { return now_; }
    bool manual() const override { return true; }
    void set(TimePoint t) { now_ = t; }

private:
    TimePoint now_{std::chrono::seconds(1000)};
};

}  // namespace ui

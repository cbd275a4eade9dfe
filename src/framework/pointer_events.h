// How the device's pointer input becomes the framework's events
// (framework-internal; pure, so tests can feed it numbers).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "framework/element.h"

namespace ui {

// Counts presses of one button close together in time and place: 1 for a
// single press, 2 for the second press of a double click, 3 for a triple...
class ClickCounter {
public:
    int press(Point p, MouseButton button, std::uint64_t time_ms, std::uint64_t interval_ms, float distance) {
        bool follows = last_ && last_->button == button && time_ms >= last_->time &&
                       time_ms - last_->time <= interval_ms && std::abs(p.x - last_->at.x) <= distance &&
                       std::abs(p.y - last_->at.y) <= distance;
        int count = follows ? last_->count + 1 : 1;
        last_ = Last{p, button, time_ms, count};
        return count;
    }

private:
    struct Last {
        Point at;
        MouseButton button;
        std::uint64_t time;
        int count;
    };
    std::optional<Last> last_;
};

// One wheel notch: Qt's angle delta of 120 (an eighth of a degree each).
constexpr float wheel_notch = 120;
// A notch is 3 lines, the desktop's default, and scrolls boxes by 40 px.
constexpr float lines_per_notch = 3;
constexpr float pixels_per_line = 40.0f / lines_per_notch;

// A device that reports pixels (touchpads) gives pixels; a wheel gives lines.
inline ScrollEvent wheel_event(Point position, Point pixel_delta, Point angle_delta, Modifiers mods) {
    ScrollEvent e;
    e.position = position;
    e.modifiers = mods;
    if (pixel_delta.x != 0 || pixel_delta.y != 0) {
        e.unit = ScrollUnit::Pixels;
        e.amount = pixel_delta;
        e.delta = {-pixel_delta.x, -pixel_delta.y};
    } else {
        e.unit = ScrollUnit::Lines;
        e.amount = {angle_delta.x / wheel_notch * lines_per_notch,
                    angle_delta.y / wheel_notch * lines_per_notch};
        e.delta = {-e.amount.x * pixels_per_line, -e.amount.y * pixels_per_line};
    }
    return e;
}

}  // namespace ui

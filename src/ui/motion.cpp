#include "ui/motion.h"

#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "framework/app.h"
#include "platform/desktop_animations.h"
#include "ui/easing.h"
#include "ui/kit.h"

namespace kit {

using namespace std::chrono_literals;

std::atomic<bool> animations_on{true};

namespace {

struct Toggle {
    bool state;
    std::optional<ui::TimePoint> changed;  // none until the state first changes
};

// The switches' last states and the clock their changes are timed by, one
// per App: a time of one App's clock means nothing to another's.
struct SwitchMotion {
    std::function<ui::TimePoint()> now;  // none: the steady clock
    std::unordered_map<std::string, Toggle> toggles;
};

// Only the UI thread renders switches, and nothing observes this global, so
// a plain reference is handed out.
SwitchMotion& switch_motion(ui::App& app) {
    if (!app.has_global<SwitchMotion>()) app.set_global(SwitchMotion{});
    return app.update_global<SwitchMotion>(
        [](SwitchMotion& motion, ui::App&) -> SwitchMotion& { return motion; });
}

void install_framework_switch(ui::App& app) {
    if (app.has_global<ui::AnimationsSwitch>()) return;
    app.set_global(ui::AnimationsSwitch{[] { return animations_on.load(std::memory_order_relaxed); }});
}

}  // namespace

bool animations_wanted(bool setting, std::optional<bool> desktop) {
    if (!setting) return false;
    return desktop.value_or(true);
}

void sync_animations(ui::App& app, bool setting, const std::function<std::optional<bool>()>& read_desktop) {
    install_framework_switch(app);
    // The desktop is asked only when the setting is on.
    bool wanted =
        setting && animations_wanted(setting, read_desktop ? read_desktop() : cached_desktop_animations());
    if (animations_on.exchange(wanted) != wanted) app.refresh_windows();
}

namespace {
// -1 unknown, 0 off, 1 on: written by the executor, read by renders.
std::atomic<int> desktop_animations{-1};
}  // namespace

std::optional<bool> cached_desktop_animations() {
    int v = desktop_animations.load(std::memory_order_relaxed);
    if (v < 0) return std::nullopt;
    return v == 1;
}

void set_cached_desktop_animations(std::optional<bool> on) {
    desktop_animations.store(on ? int(*on) : -1, std::memory_order_relaxed);
}

void refresh_desktop_animations(ui::App& app, std::function<void(ui::App&)> then,
                                std::function<std::optional<bool>()> read) {
    app.background([read = std::move(read)] { return read ? read() : platform::read_desktop_animations(); },
                   [then = std::move(then)](std::optional<bool> on, ui::App& app) {
                       set_cached_desktop_animations(on);
                       if (then) then(app);
                   });
}

ui::Element appear(std::string id, ui::Element element) {
    if (!animations_on.load(std::memory_order_relaxed)) return element;
    ui::Animation animation{std::move(id), 110ms, false, ease_out_quint};
    return std::move(element).animate(std::move(animation), [](ui::Element& e, float eased) {
        e.style.opacity = eased;
        e.style.margin.top = (1.0f - eased) * 6.0f;
    });
}

ui::Element corner_card(float height, bool leaving, std::uint64_t generation, ui::Element card, bool blends) {
    ui::Element container = ui::div().size_full().relative();
    const bool motion = blends && animations_on.load(std::memory_order_relaxed);
    if (leaving && !motion) return container;
    card.absolute().left(0).right(0).top(0).h(height);
    if (motion) {
        const float from = leaving ? 1.0f : 0.0f, to = leaving ? 0.0f : 1.0f;
        ui::Animation animation{fmt::format("corner-card-{}", generation * 2 + (leaving ? 1 : 0)),
                                leaving ? 110ms : 150ms, false, ease_out_quint};
        card.animate(std::move(animation), [from, to](ui::Element& e, float eased) {
            float p = from + (to - from) * eased;
            e.style.opacity = p;
            e.style.top = ui::px((1.0f - p) * 14.0f);
        });
    }
    return std::move(container).child(std::move(card));
}

ui::Element pulse_dot(std::uint32_t rgb) {
    ui::Element d = dot(rgb);
    if (!animations_on.load(std::memory_order_relaxed)) return d;
    ui::Animation animation{"pulse", 1600ms, true, pulse_between};
    return std::move(d).animate(std::move(animation),
                                [](ui::Element& e, float value) { e.style.opacity = value; });
}

bool recently_toggled(ui::App& app, const std::string& id, bool state) {
    SwitchMotion& motion = switch_motion(app);
    ui::TimePoint now = motion.now ? motion.now() : ui::Clock::now();
    auto it = motion.toggles.find(id);
    if (it == motion.toggles.end()) {
        // First sight is not a change: a render right after it must not
        // animate the switch from the opposite side.
        motion.toggles.emplace(id, Toggle{state, std::nullopt});
        return false;
    }
    if (it->second.state != state) {
        it->second = {state, now};
        return true;
    }
    return it->second.changed && now - *it->second.changed < 130ms;
}

void set_motion_clock(ui::App& app, std::function<ui::TimePoint()> now) {
    switch_motion(app).now = std::move(now);
}

}  // namespace kit

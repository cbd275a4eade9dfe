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

std::function<ui::TimePoint()>& motion_clock() {
    static std::function<ui::TimePoint()> now = [] { return ui::Clock::now(); };
    return now;
}

struct Toggle {
    bool state;
    std::optional<ui::TimePoint> changed;  // none until the state first changes
};

// Only the UI thread renders switches; entries live as long as the thread.
thread_local std::unordered_map<std::string, Toggle> toggle_times;

void install_framework_hook() {
    static bool installed = [] {
        ui::set_animations_enabled_hook([] { return animations_on.load(std::memory_order_relaxed); });
        return true;
    }();
    (void)installed;
}

}  // namespace

bool animations_wanted(bool setting, std::optional<bool> desktop) {
    if (!setting) return false;
    return desktop.value_or(true);
}

void sync_animations(ui::App& app, bool setting, const std::function<std::optional<bool>()>& read_desktop) {
    install_framework_hook();
    // The desktop is asked only when the setting is on.
    bool wanted = setting && animations_wanted(setting, read_desktop ? read_desktop() : platform::read_desktop_animations());
    if (animations_on.exchange(wanted) != wanted) app.refresh_windows();
}

ui::Element appear(std::string id, ui::Element element) {
    if (!animations_on.load(std::memory_order_relaxed)) return element;
    ui::Animation animation{std::move(id), 110ms, false, ease_out_quint};
    return std::move(element).animate(std::move(animation), [](ui::Element& e, float eased) {
        e.style.opacity = eased;
        e.style.margin.top = (1.0f - eased) * 6.0f;
    });
}

ui::Element corner_card(float height, bool leaving, std::uint64_t generation, ui::Element card) {
    ui::Element container = ui::div().size_full().relative();
    const bool motion = animations_on.load(std::memory_order_relaxed);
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
    return std::move(d).animate(std::move(animation), [](ui::Element& e, float value) { e.style.opacity = value; });
}

bool recently_toggled(const std::string& id, bool state) {
    ui::TimePoint now = motion_clock()();
    auto it = toggle_times.find(id);
    if (it == toggle_times.end()) {
        // First sight is not a change: a render right after it must not
        // animate the switch from the opposite side.
        toggle_times.emplace(id, Toggle{state, std::nullopt});
        return false;
    }
    if (it->second.state != state) {
        it->second = {state, now};
        return true;
    }
    return it->second.changed && now - *it->second.changed < 130ms;
}

void set_motion_clock(std::function<ui::TimePoint()> now) {
    motion_clock() = now ? std::move(now) : [] { return ui::Clock::now(); };
}

}  // namespace kit

// Motion: the animations switch and the kit's moving elements.
//
//   kit::sync_animations(app, settings.animations);   // at launch and after every settings change
//   return kit::corner_card(62, closing, card_number, std::move(card));
//   row.child(kit::pulse_dot(theme::accent()));
//   bool animate = kit::recently_toggled(app, "animations", on);   // switch rows ask this
//
// Every primitive draws its plain, motionless element while `animations_on`
// is false; the framework's animation hook reads the same flag, so animated
// elements of any view are drawn at rest then.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/clock.h"
#include "framework/element.h"

namespace ui {
class App;
}

namespace kit {

// True at process start; written only by `sync_animations`.
extern std::atomic<bool> animations_on;

// The rule: the "animations" setting, and the desktop's own switch when it
// can be read (unreadable counts as on).
bool animations_wanted(bool setting, std::optional<bool> desktop);

// Sets `animations_on` from the "animations" setting's value and the desktop,
// and redraws every window when it changed. The desktop's switch is the value
// last read by `refresh_desktop_animations` (never read here: this runs on
// every settings change, on the UI thread). `read_desktop` is for tests.
void sync_animations(ui::App& app, bool setting,
                     const std::function<std::optional<bool>()>& read_desktop = {});

// The desktop's animation switch as last read; nullopt until read, or when unreadable.
std::optional<bool> cached_desktop_animations();
void set_cached_desktop_animations(std::optional<bool> on);

// Reads the desktop's switch on the background executor (a D-Bus round trip
// that may take up to its time-out), keeps it, then runs `then` on the UI
// thread. Called at start, on each activation of the main window and when the
// portal reports a change.
// `read` is for tests.
void refresh_desktop_animations(ui::App& app, std::function<void(ui::App&)> then,
                                std::function<std::optional<bool>()> read = {});

// Fades the element in while it rises 6 px, over 110 ms.
ui::Element appear(std::string id, ui::Element element);

// The container of a corner card: enters over 150 ms rising 14 px, leaves
// over 110 ms sinking 14 px. Each generation runs its own motion; a leaving
// card is not drawn at all when animations are off. `blends` says whether
// the window's transparent pixels show what is below it; where they show
// black (no compositor) the card has no motion either: a fade would start
// and end on black, and the slide would uncover black room.
ui::Element corner_card(float height, bool leaving, std::uint64_t generation, ui::Element card,
                        bool blends = true);

// The status dot, pulsing with a 1.6 s period.
ui::Element pulse_dot(std::uint32_t rgb);

// True while the switch's state changed less than 130 ms ago. A switch seen
// for the first time never animates. Each App remembers its own switches.
bool recently_toggled(ui::App& app, const std::string& id, bool state);

// The time `recently_toggled` reads on this App; tests install a manual one
// (none: the steady clock).
void set_motion_clock(ui::App& app, std::function<ui::TimePoint()> now);

}  // namespace kit

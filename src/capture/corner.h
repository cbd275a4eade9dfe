// The two corner cards' shared mechanics: window options, state, placement on
// the monitor under the pointer, stacking, and the hide-at-once paths.
//
//   ToastState& toast = capture::toast_state(app);       // created on first use
//   auto place = capture::place_corner_card(340, 78, 14, lift - 16);
//   bool was_visible = capture::hide_cards_for_session(app);   // overlay session start
//   capture::present_pending_toast(app);                       // overlay session end
//
// Each card lives in a window opened hidden at launch and never closed: a show
// moves it into the bottom-right corner of the work area of the monitor under
// the pointer, shows it without activation and raises it; a hide takes it down
// again. Every show and hide raises the card's generation, and every card
// timer checks the generation it was started with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/main_page.h"
#include "capture/toast.h"
#include "config/settings.h"
#include "framework/app.h"
#include "library/history.h"
#include "platform/popup_window.h"

namespace capture {

class ToastView;
class PreviewView;

inline constexpr float CORNER_MARGIN = 14;
inline constexpr float CARD_SLIDE_ROOM = 16;  // the window is this much taller than its card
inline constexpr float CARD_GAP = 8;          // between two stacked cards
inline constexpr float TOAST_WIDTH = 340, TOAST_HEIGHT = 62;
inline constexpr float PREVIEW_WIDTH = 300, PREVIEW_HEIGHT = 212;
inline constexpr float CARD_RADIUS = 12;

struct CardState {
    std::optional<ui::WindowId> window;  // none when it could not be opened
    std::uint64_t generation = 0;        // raised by every show and hide
    float lift = 0;                      // logical px above the corner position
    bool visible = false;                // on screen, also while leaving
    bool closing = false;                // the 110 ms exit runs
};

struct ToastState : CardState {
    ToastMessage pending;  // waits for the end of an overlay session
    ui::Entity<ToastView> view;
};

struct PreviewState : CardState {
    ui::Entity<PreviewView> view;
};

// The card globals, installed with their defaults on first use.
ToastState& toast_state(ui::App& app);
PreviewState& preview_state(ui::App& app);

struct CornerPlacement {
    std::int32_t x = 0, y = 0, width = 0, height = 0;  // physical pixels, client area
    float scale = 1;
    bool operator==(const CornerPlacement&) const = default;
};

// The corner rectangle in a work area at its scale (sizes in logical pixels).
CornerPlacement corner_rect(const platform::WorkArea& area, float width, float height, float margin,
                            float bottom);

// The corner rectangle on the monitor under the pointer; none when the
// monitors cannot be read.
std::optional<CornerPlacement> place_corner_card(float width, float height, float margin, float bottom);

// Window options of both card windows: hidden, frameless pop-up that never
// takes focus, above other windows, no taskbar entry.
ui::WindowOptions card_window_options(const std::string& title, float width, float height);

// Restyles a card window right after it is opened.
void style_popup_window(ui::Window& window);

// The lift of a card shown while the other one stands in the corner.
float toast_lift(ui::App& app);
float preview_lift(ui::App& app);

// Whether the cards' transparent pixels show what lies below them (a
// compositor runs), as found at the last show. Without it the cards enter
// and leave at once, without opacity, and their pressed look is a colour.
bool cards_blend();
void set_cards_blend(bool blends);
// The cards move: animations are on and the cards blend.
bool card_motion();

// Moves a hidden card window into its corner and shows it after the current
// update, unless `still_wanted` says a hide emptied the card meanwhile. The
// window shows nothing until its first frame is painted.
void place_card(ui::App& app, ui::WindowId window, float card_width, float card_height, float lift,
                std::function<bool(ui::App&)> still_wanted);

// Ends a running exit of the card at once (the other card is coming up).
void cut_toast_exit(ui::App& app);
void cut_preview_exit(ui::App& app);

// Immediate hides (no exit motion) that raise the card's generation.
void hide_toast_now(ui::App& app);
void hide_preview_now(ui::App& app);

// The overlay session's start: hides both cards at once. A toast that was on
// screen is kept as the pending one when it is Uploading, Uploaded,
// DeletedFromImgur or UploadStillUp. True when a card was visible.
bool hide_cards_for_session(ui::App& app);

// The overlay session's end (or failed start): presents the pending toast.
void present_pending_toast(ui::App& app);

// What the cards' clicks call in other subsystems. Members left empty log
// what they would have done. Installed on the App at launch by their owners.
struct CardActions {
    std::function<void(ui::App&, MainPage, std::optional<std::uint64_t> capture)> open_main_window;
    std::function<void(ui::App&, std::uint64_t capture)> open_or_focus_drawing;
    std::function<void(ui::App&, library::Entry, config::Settings)> start_history_upload;
    std::function<void(ui::App&)> start_update;
    // Uploads still waiting; UPLOAD_QUEUE_LEN when unset.
    std::function<std::uint64_t()> upload_queue_length;
};
void set_card_actions(ui::App& app, CardActions actions);
const CardActions& card_actions(const ui::App& app);

// How the cards put a link on the clipboard. Empty (the default): the
// platform's writer (platform::copy_text_to_clipboard) on the background
// executor, since a busy clipboard is waited for. Tests that run without an
// X display install their own on the App.
struct CardClipboard {
    std::function<void(std::string)> copy_text;
};
void copy_card_text(ui::App& app, std::string text);

}  // namespace capture

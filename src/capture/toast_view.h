// The toast card's view and window, for the toast code and its tests.
//
//   capture::create_toast_window(app);            // launch, once
//   capture::show_toast(app, message);            // everyone else (toast.h)
#pragma once

#include <cstdint>

#include "base/error.h"
#include "capture/toast.h"
#include "framework/app.h"

namespace capture {

class ToastView : public ui::View {
public:
    ToastMessage message;           // kind None: the card is empty
    std::uint64_t card_number = 0;  // raised at each new message: a fresh enter motion
    bool closing = false;           // the leave motion runs

    ui::Element render(ui::Window& window, ui::App& app) override;
    void clicked(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
};

// Opens the hidden toast window with an empty ToastView.
Result<ui::WindowId> build_toast_window(ui::App& app, ui::WindowOptions options);

// The message the card holds; none when there is no window.
ToastMessage toast_message_on_card(ui::App& app);

// Hides the window now and empties the card (SW_HIDE of the design).
void toast_hide_now(ui::App& app);

// Uploading and CaptureFailed never replace Uploaded or PasteProgress.
bool toast_keeps(ToastKind shown, ToastKind incoming);

// The dot colour of a kind (0xRRGGBB of the current theme) and whether it pulses.
std::uint32_t toast_dot_colour(ToastKind kind);
bool toast_dot_pulses(ToastKind kind);

// Queued by the preview card's Upload for a capture that already has a link.
void show_preview_link_toast(ui::App& app, std::string link);

}  // namespace capture

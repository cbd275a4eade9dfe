// The preview card: after a capture, its thumbnail, its size and two buttons
// (Draw, Upload) rise in the corner; it leaves after 6 s unless the pointer
// rests on it.
//
//   capture::create_preview_window(app);                    // launch, after the toast window
//   capture::show_preview(app, capture::preview_content(effects.preview));
//   capture::hide_preview(app, /*immediate=*/true);
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "framework/app.h"
#include "framework/picture.h"
#include "library/history.h"
#include "platform/popup_window.h"

namespace capture {

struct PreviewContent {
    ui::Picture picture;  // the thumbnail, BGRA
    std::uint64_t id = 0;
    std::uint32_t width = 0;  // the capture's size in pixels
    std::uint32_t height = 0;
};

// From the history's preview effect; none when the picture cannot be made.
std::optional<PreviewContent> preview_content(const library::HistoryEffects::Preview& preview);

class PreviewView : public ui::View {
public:
    std::optional<PreviewContent> content;
    std::uint64_t card_number = 0;
    bool closing = false;

    ui::Element render(ui::Window& window, ui::App& app) override;
    void open_in_history(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void draw(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void upload_clicked(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
};

void create_preview_window(ui::App& app);
Result<ui::WindowId> build_preview_window(ui::App& app, ui::WindowOptions options);

void show_preview(ui::App& app, PreviewContent content);
void hide_preview(ui::App& app, bool immediate);

// The "Saved  W × H" line.
std::string preview_size_text(std::uint32_t width, std::uint32_t height);

// Hides the window now and drops its content.
void preview_hide_now(ui::App& app);

// Whether the pointer is on the card (the window minus its empty bottom room).
bool preview_hovered(ui::App& app);

// How the hover test of this App reads the pointer; tests replace it (empty = the real pointer).
void set_preview_pointer_source(ui::App& app, std::function<std::optional<platform::ScreenPoint>()> source);

}  // namespace capture

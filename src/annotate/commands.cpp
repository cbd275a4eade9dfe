// Keys and the toolbar's and footer's commands.
#include "annotate/drawing.h"
#include "base/utf8.h"

namespace annotate {

namespace {

// C0 controls, DEL and the C1 range.
bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control_character(std::string_view text) {
    bool found = false;
    // The callback runs once per decoded character, and `found` stays true once set.
    base::decode_utf8(text, [&](char32_t c) { found = found || is_control_character(c); });
    return found;
}

// Removes the last character; a byte that starts no valid sequence counts as one.
void pop_character(std::string& text) {
    // `last` ends at the start of the final character. Example: "aé" visits 0 then 1, so erasing
    // from 1 leaves "a". Empty text skips the loop, so it erases from 0 and nothing changes.
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); i += base::utf8_char_at(text, i).length) last = i;
    text.erase(std::min(last, text.size()));
}

}  // namespace

void Drawing::key_down(const ui::KeyEvent& event, ui::Window& window, ui::App& ui_app) {
    const ui::Keystroke& key = event.keystroke;
    bool command = key.modifiers.ctrl || key.modifiers.super;
    bool escape = key.key == "escape";
    // Any key but Escape disarms a pending discard, so a later Escape asks again before closing.
    if (discard_armed && !escape) {
        discard_armed = false;
        ui_app.notify(*this);
    }

    // With no text being typed, only Ctrl/Super+Z and Escape act. Escape first closes the picker,
    // else drops the mark being dragged out. Failing both, it closes the window when nothing would
    // be lost or a discard is armed, and otherwise arms one.
    if (!edited_text) {
        if (key.key == "z" && command) {
            undo(ui_app);
        } else if (escape) {
            if (picker) {
                picker.reset();
                discard_armed = false;
                ui_app.notify(*this);
            } else if (in_progress) {
                in_progress.reset();
                ui_app.notify(*this);
            } else if (shapes.empty() || discard_armed) {
                window.close();
            } else {
                discard_armed = true;
                ui_app.notify(*this);
            }
        }
        return;
    }

    std::string& text = edited_text->text;
    // While typing, undo and Escape both drop the typed text without committing it.
    if ((key.key == "z" && command) || escape) {
        edited_text.reset();
    } else if (key.key == "enter") {
        // commit_text keeps the text only if would_keep accepts it.
        commit_text();
    } else if (key.key == "space" && !command && !key.modifiers.alt) {
        // One space, whatever character text the key also reports.
        text.push_back(' ');
    } else if (key.key == "backspace") {
        pop_character(text);
    } else if (!event.text.empty() && !command && !key.modifiers.alt && !has_control_character(event.text)) {
        text += event.text;
    } else {
        // Keys not handled here return before the redraw request.
        return;
    }
    ui_app.notify(*this);
}

void Drawing::set_colour(std::uint32_t new_colour, ui::App& ui_app) {
    Hsv hsv = colour_to_hsv(new_colour);
    // Only a colour with a hue updates the remembered one. A grey keeps the previous hue so the
    // picker's square does not jump to red.
    if (hsv.value > 0 && hsv.saturation > 0) remembered_hue = hsv.hue / 6;
    if (picker) {
        picker->hue = remembered_hue;
        picker->saturation = hsv.saturation;
        picker->value = hsv.value;
    }
    colour = new_colour;
    // The text being typed, or the selected text, takes the colour too.
    if (Shape* text = target_text()) text->colour = new_colour;
    ui_app.notify(*this);
}

void Drawing::set_tool(DrawingTool new_tool, ui::App& ui_app) {
    // Typed text is committed first, so switching tools never loses it.
    commit_text();
    picker.reset();
    selected.reset();
    tool = new_tool;
    ui_app.notify(*this);
}

void Drawing::set_text_size(float factor, ui::App& ui_app) {
    text_size = factor;
    // A mark's size is the factor times the stroke width. For example, L (1.5) with stroke width 3
    // gives 4.5.
    if (Shape* text = target_text()) text->size = factor * stroke_width;
    ui_app.notify(*this);
}

void Drawing::set_font(std::size_t index, ui::App& ui_app) {
    font = index;
    if (Shape* text = target_text()) text->font = index;
    ui_app.notify(*this);
}

void Drawing::toggle_picker(const ui::MouseEvent& press, ui::App& ui_app) {
    // The window-wide press listener runs first: when it has just closed the
    // picker on this very press, the press must not open it again.
    std::optional<ui::Point> closed_by = std::exchange(picker_close_press, std::nullopt);
    // Equal positions identify the press that the window-wide listener just used to close the
    // picker.
    if (closed_by && *closed_by == press.position) return;
    if (picker)
        picker.reset();
    else
        picker = ColourPicker::from_colour(colour, remembered_hue);
    ui_app.notify(*this);
}

void Drawing::cancel(ui::Window& window, ui::App&) { window.close(); }

}  // namespace annotate

// The single-line text field every page uses.
//
//   bind_text_input_keys(app);                                   // once, at launch
//   auto field = ui_kit::new_settings_input(app, "Client ID", settings.imgur_client_id);
//   auto search = ui_kit::new_search_input(app);                 // placeholder "Search captures"
//   auto sub = app.observe(field, [field](ui::App& app) { save(app.read(field).text()); });
//   page: ui::div().child(ui::view(field));   window.focus(app.read(field).focus);
//   app.update(search, [](ui_kit::TextInput& t, ui::App&) { t.clear(); });
//   ui_kit::type_into_text_input(app, search, "cat");            // forward typing from the page
//
// The editing rules live in text_input_model.h; this view adds focus, the key
// actions (context "TextInput"), the mouse, drawing, and the platform's text
// input (typed text and input-method composition, in UTF-16 ranges).
// There is no undo, no word-wise movement and no scrolling: a text longer
// than the box is cut off at its edge.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/text.h"
#include "ui/text_input_model.h"

namespace text_input {
// The field's actions; the first twelve have keys (bind_text_input_keys).
inline constexpr const char* Backspace = "text_input::Backspace";
inline constexpr const char* Delete = "text_input::Delete";
inline constexpr const char* Left = "text_input::Left";
inline constexpr const char* Right = "text_input::Right";
inline constexpr const char* SelectLeft = "text_input::SelectLeft";
inline constexpr const char* SelectRight = "text_input::SelectRight";
inline constexpr const char* SelectAll = "text_input::SelectAll";
inline constexpr const char* Home = "text_input::Home";
inline constexpr const char* End = "text_input::End";
inline constexpr const char* Paste = "text_input::Paste";
inline constexpr const char* Copy = "text_input::Copy";
inline constexpr const char* Cut = "text_input::Cut";
inline constexpr const char* ShowCharacterPalette = "text_input::ShowCharacterPalette";
}  // namespace text_input

namespace ui_kit {

inline constexpr const char* TEXT_INPUT_CONTEXT = "TextInput";
inline constexpr const char* SEARCH_PLACEHOLDER = "Search captures";

class TextInput : public ui::View {
public:
    TextInput(std::string placeholder, std::string text, ui::App& app);
    // The model's notify names this view: it stays where the framework made it.
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    ui::Element render(ui::Window& window, ui::App& app) override;

    const std::string& text() const { return model.text; }
    // Inside an update of the field: empties it, caret at 0, composition ended.
    void clear() { model.clear(); }

    std::string placeholder;
    ui::FocusHandle focus;
    TextInputModel model;  // text, selection, composition; notifies the field
    std::optional<ui::TextLine> laid_out_line;
    std::optional<ui::Rect> laid_out_bounds;
    bool dragging = false;

    // Action handlers.
    void backspace(ui::Window&, ui::App&) { model.backspace(); }
    void delete_forward(ui::Window&, ui::App&) { model.delete_forward(); }
    void move_left(ui::Window&, ui::App&) { model.move_left(); }
    void move_right(ui::Window&, ui::App&) { model.move_right(); }
    void select_left(ui::Window&, ui::App&) { model.select_left(); }
    void select_right(ui::Window&, ui::App&) { model.select_right(); }
    void select_all(ui::Window&, ui::App&) { model.select_all(); }
    void move_home(ui::Window&, ui::App&) { model.move_home(); }
    void move_end(ui::Window&, ui::App&) { model.move_end(); }
    void paste(ui::Window&, ui::App&);
    void copy(ui::Window&, ui::App&);
    void cut(ui::Window&, ui::App&);
    void show_character_palette(ui::Window&, ui::App&);

    // Mouse handlers.
    void on_mouse_down(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void on_mouse_move(const ui::MouseEvent& event, ui::Window& window, ui::App& app);
    void on_mouse_up(const ui::MouseEvent& event, ui::Window& window, ui::App& app);

    std::size_t index_under_pointer(ui::Point pointer) const;

    // The input method's view of the field (UTF-16 units).
    std::optional<ui::Rect> utf16_range_bounds(ui::Utf16Range range, ui::Rect element_bounds) const;
    std::optional<std::size_t> utf16_index_at_point(ui::Point point) const;

private:
    ui::App* app_;
    std::shared_ptr<ui::TextInputReceiver> receiver_;
};

using TextInputHandle = ui::Entity<TextInput>;

TextInputHandle new_settings_input(ui::App& app, std::string placeholder, std::string text);
TextInputHandle new_search_input(ui::App& app);
// Updates the field and inserts the text as if typed.
void type_into_text_input(ui::App& app, const TextInputHandle& field, std::string_view text);
// The twelve key bindings of the field, in the context "TextInput".
void bind_text_input_keys(ui::App& app);

// Sizes of the field (logical pixels).
inline constexpr float TEXT_INPUT_LINE_HEIGHT = 22;
inline constexpr float TEXT_INPUT_HEIGHT = 32;

}  // namespace ui_kit

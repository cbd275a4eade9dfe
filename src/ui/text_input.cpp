/*
 * A single-line text field: `TextInput` keeps its text, selection and input-method composition in
 * a model whose change hook notifies the app. `render` builds a focusable box that routes key
 * actions and mouse events to that model, around a canvas. Each frame the canvas shapes the line,
 * attaches a `FieldReceiver` to the window for typed text and input-method calls, paints
 * selection, text and caret, then stores the shaped line and its bounds on the field. Pointer and
 * input-method hit tests read those stored values, so they match the last paint. The receiver
 * holds only a weak handle.
 */
#include "ui/text_input.h"

#include <vector>

#include "framework/paint.h"
#include "framework/system.h"
#include "framework/window.h"
#include "ui/theme.h"

namespace ui_kit {

namespace {

// Field-by-field copies between the framework's UTF-16 range and the model's own range type.
Utf16Range from_ui(ui::Utf16Range r) { return {r.start, r.end}; }
ui::Utf16Range to_ui(Utf16Range r) { return {r.start, r.end}; }

// What the window calls for typed text and the input method. It runs outside
// any update, so each call makes its own update of the field; a field that is
// gone answers as an empty one.
class FieldReceiver final : public ui::TextInputReceiver {
public:
    explicit FieldReceiver(ui::WeakEntity<TextInput> field) : field_(std::move(field)) {}

    // The model's selection goes out in UTF-16 units; the backward flag passes through unchanged.
    ui::Utf16Selection utf16_selection(ui::App& app) override {
        return with_field(app, ui::Utf16Selection{}, [](TextInput& t) {
            auto [range, backward] = t.model.utf16_selection();
            return ui::Utf16Selection{to_ui(range), backward};
        });
    }
    std::optional<ui::Utf16Range> utf16_composition_range(ui::App& app) override {
        return with_field(app, std::optional<ui::Utf16Range>{},
                          [](TextInput& t) -> std::optional<ui::Utf16Range> {
                              if (auto r = t.model.utf16_composition_range()) return to_ui(*r);
                              return std::nullopt;
                          });
    }
    // `adjusted` is cleared first, so a field that is gone reports an empty range. Otherwise it
    // carries the range the model reports through `used`, which may differ from the one asked for.
    std::string text_in_utf16_range(ui::Utf16Range range, ui::Utf16Range& adjusted, ui::App& app) override {
        adjusted = {};
        return with_field(app, std::string{}, [&](TextInput& t) {
            Utf16Range used;
            std::string text = t.model.text_in_utf16_range(from_ui(range), &used);
            adjusted = to_ui(used);
            return text;
        });
    }
    // An absent range is passed on as absent; the model decides what it stands for.
    void replace_utf16_range(std::optional<ui::Utf16Range> range, std::string_view text,
                             ui::App& app) override {
        std::optional<Utf16Range> r;
        if (range) r = from_ui(*range);
        // `with_field` needs a value to return, so these void calls hand back a dummy 0.
        with_field(app, 0, [&](TextInput& t) {
            t.model.replace_utf16_range(r, text);
            return 0;
        });
    }
    void compose_in_utf16_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                std::optional<ui::Utf16Range> selection, ui::App& app) override {
        std::optional<Utf16Range> r, s;
        if (range) r = from_ui(*range);
        if (selection) s = from_ui(*selection);
        with_field(app, 0, [&](TextInput& t) {
            t.model.compose_in_utf16_range(r, text, s);
            return 0;
        });
    }
    void end_composition(ui::App& app) override {
        with_field(app, 0, [](TextInput& t) {
            t.model.end_composition();
            return 0;
        });
    }
    std::optional<ui::Rect> utf16_range_bounds(ui::Utf16Range range, ui::Rect element_bounds,
                                               ui::App& app) override {
        return with_field(app, std::optional<ui::Rect>{},
                          [&](TextInput& t) { return t.utf16_range_bounds(range, element_bounds); });
    }
    std::optional<std::size_t> utf16_index_at_point(ui::Point point, ui::App& app) override {
        return with_field(app, std::optional<std::size_t>{},
                          [&](TextInput& t) { return t.utf16_index_at_point(point); });
    }

private:
    // Upgrades the weak handle and returns `gone` when the field no longer exists. Otherwise it
    // runs `f` inside an update of the field, so changes made there, and the model's
    // notifications, happen within that update.
    template <typename R, typename F>
    R with_field(ui::App& app, R gone, F&& f) {
        auto field = field_.upgrade();
        if (!field) return gone;
        return app.update(*field, [&](TextInput& t, ui::App&) { return f(t); });
    }

    ui::WeakEntity<TextInput> field_;
};

// What one frame of the field's line draws: made by prepaint, used by the
// paint of the same frame (the canvas below is the field's own element).
struct TextInputPaintState {
    ui::TextLine line;
    // `prepaint` sets exactly one of these: the caret when the selection is empty, the selection
    // otherwise. Only the matching colour is set.
    std::optional<ui::Rect> caret;
    std::optional<ui::Rect> selection;
    ui::Color caret_color, selection_color;
};

// An empty text draws the placeholder in the theme's faint colour. Caret and selection are still
// measured on that shaped line.
TextInputPaintState prepaint(const TextInput& field, ui::Rect bounds, const ui::TextStyle& style) {
    const theme::Theme& theme = theme::current();
    const TextInputModel& m = field.model;
    bool show_text = !m.text.empty();
    const std::string& drawn = show_text ? m.text : field.placeholder;
    ui::Color colour = show_text ? style.color : ui::rgb(theme.text_faint);

    std::vector<ui::TextRun> runs;
    // A composition splits the line into before, composed and after runs. Both ends are clamped to
    // the text length. For "hello" with composition 1..3 the runs are 1, 2 (flag set) and 2 bytes.
    // Zero-length runs are dropped, so 0..5 gives a single run of 5.
    if (show_text && m.composition) {
        std::size_t start = std::min(m.composition->start, drawn.size());
        std::size_t end = std::min(m.composition->end, drawn.size());
        for (ui::TextRun run : {ui::TextRun{start, colour, false}, ui::TextRun{end - start, colour, true},
                                ui::TextRun{drawn.size() - end, colour, false}})
            if (run.length > 0) runs.push_back(run);
    } else {
        runs.push_back({drawn.size(), colour, false});
    }
    TextInputPaintState state;
    state.line = ui::shape_text_line(drawn, style, runs);
    // The caret is a 2 px bar at the caret's x offset, as tall as the bounds. A selection is a
    // rectangle between the x offsets of its two ends.
    if (m.selection.empty()) {
        float x = bounds.x + state.line.offset_x(m.caret());
        state.caret = ui::Rect{x, bounds.y, 2, bounds.height};
        state.caret_color = ui::rgb(theme.accent);
    } else {
        float left = bounds.x + state.line.offset_x(m.selection.start);
        float right = bounds.x + state.line.offset_x(m.selection.end);
        state.selection = ui::Rect{left, bounds.y, right - left, bounds.height};
        state.selection_color = ui::rgba(theme.selection);
    }
    return state;
}

}  // namespace

TextInput::TextInput(std::string placeholder_text, std::string text, ui::App& app)
    : placeholder(std::move(placeholder_text)), focus(app.new_focus_handle()), app_(&app) {
    model.text = std::move(text);
    // The text starts with an empty selection at its end, so the caret sits after the last byte.
    model.selection = {model.text.size(), model.text.size()};
    // The model tells of every change; the framework redraws the field and
    // runs its owners' observers once the update ends.
    model.notify = [this] { app_->notify(*this); };
}

ui::Element TextInput::render(ui::Window&, ui::App&) {
    const theme::Theme& theme = theme::current();
    // The weak handle is empty when the view has no entity. A receiver built from it answers every
    // call as an empty field.
    auto self = ui::Entity<TextInput>::from_view(this);
    ui::WeakEntity<TextInput> weak = self ? self->downgrade() : ui::WeakEntity<TextInput>{};
    // The receiver is made on the first render and reused afterwards. It holds the field weakly,
    // so it does not keep the field alive.
    if (!receiver_) receiver_ = std::make_shared<FieldReceiver>(weak);

    // The closure reads the field at paint time rather than capturing state from `render`. A field
    // dropped before the paint draws nothing.
    auto element = ui::canvas([weak, receiver = receiver_](ui::Painter& painter, const ui::PaintContext& cx) {
        auto field = weak.upgrade();
        if (!field) return;
        const TextInput& t = cx.app.read(*field);
        TextInputPaintState state = prepaint(t, cx.bounds, cx.text_style);
        // The receiver is attached again at every paint, with the current bounds and focus handle.
        cx.window.attach_text_input(t.focus, cx.bounds, receiver);
        if (state.selection) painter.fill_rect(*state.selection, state.selection_color);
        painter.text_line(state.line, cx.bounds.origin(), TEXT_INPUT_LINE_HEIGHT);
        // The caret is painted only while the field's focus handle has focus. The selection is
        // painted regardless.
        if (state.caret && cx.window.is_focused(t.focus)) painter.fill_rect(*state.caret, state.caret_color);
        // Storing the line and bounds after painting makes later pointer and input-method hit
        // tests use what this frame drew.
        cx.app.update(*field, [&](TextInput& f, ui::App&) {
            f.laid_out_line = state.line;
            f.laid_out_bounds = cx.bounds;
        });
    });
    element.w_full().h(TEXT_INPUT_LINE_HEIGHT);

    // The key context limits the bindings made in `bind_text_input_keys` to this box. Releasing
    // the mouse outside also reaches `on_mouse_up`, so a drag always ends.
    return ui::div()
        .key_context(TEXT_INPUT_CONTEXT)
        .track_focus(focus)
        .cursor(ui::Cursor::Text)
        .on_action(text_input::Backspace, ui::view_listener(this, &TextInput::backspace))
        .on_action(text_input::Delete, ui::view_listener(this, &TextInput::delete_forward))
        .on_action(text_input::Left, ui::view_listener(this, &TextInput::move_left))
        .on_action(text_input::Right, ui::view_listener(this, &TextInput::move_right))
        .on_action(text_input::SelectLeft, ui::view_listener(this, &TextInput::select_left))
        .on_action(text_input::SelectRight, ui::view_listener(this, &TextInput::select_right))
        .on_action(text_input::SelectAll, ui::view_listener(this, &TextInput::select_all))
        .on_action(text_input::Home, ui::view_listener(this, &TextInput::move_home))
        .on_action(text_input::End, ui::view_listener(this, &TextInput::move_end))
        .on_action(text_input::ShowCharacterPalette,
                   ui::view_listener(this, &TextInput::show_character_palette))
        .on_action(text_input::Paste, ui::view_listener(this, &TextInput::paste))
        .on_action(text_input::Cut, ui::view_listener(this, &TextInput::cut))
        .on_action(text_input::Copy, ui::view_listener(this, &TextInput::copy))
        .on_mouse_down(ui::MouseButton::Left, ui::view_listener(this, &TextInput::on_mouse_down))
        .on_mouse_up(ui::MouseButton::Left, ui::view_listener(this, &TextInput::on_mouse_up))
        .on_mouse_up_out(ui::MouseButton::Left, ui::view_listener(this, &TextInput::on_mouse_up))
        .on_mouse_move(ui::view_listener(this, &TextInput::on_mouse_move))
        .w_full()
        .rounded(8)
        .border(1, ui::rgba(theme.control_border))
        .bg(ui::rgb(theme.input))
        .overflow_hidden()
        .color(ui::rgb(theme.text))
        .size(13)
        .line_height(TEXT_INPUT_LINE_HEIGHT)
        .child(ui::div().h(TEXT_INPUT_HEIGHT).w_full().py(5).px(9).child(std::move(element)));
}

// What `model.paste` does with an empty or absent clipboard is left to the model.
void TextInput::paste(ui::Window&, ui::App&) { model.paste(ui::read_clipboard_text()); }

// `model.copy` returns nothing when there is nothing to copy, and the clipboard is then left
// alone.
void TextInput::copy(ui::Window&, ui::App&) {
    if (auto text = model.copy()) ui::write_clipboard_text(*text);
}

void TextInput::cut(ui::Window&, ui::App&) {
    // The clipboard first, as a user would expect if the removal went wrong.
    if (auto text = model.copy()) {
        ui::write_clipboard_text(*text);
        model.cut();
    }
}

// X11 desktops have no system character palette to open; the action stays
// so every action of the field exists on every platform, and does nothing.
void TextInput::show_character_palette(ui::Window&, ui::App&) {}

// Before the first paint, bounds and the nearest-index function are both passed empty, and the
// model resolves the index without them.
std::size_t TextInput::index_under_pointer(ui::Point pointer) const {
    std::optional<LineBounds> bounds;
    if (laid_out_bounds)
        bounds = LineBounds{laid_out_bounds->x, laid_out_bounds->y, laid_out_bounds->width,
                            laid_out_bounds->height};
    std::function<std::size_t(float)> nearest;
    if (laid_out_line) nearest = [line = &*laid_out_line](float x) { return line->nearest_index(x); };
    return model.index_under_pointer(pointer.x, pointer.y, bounds, nearest);
}

// Focuses the field and starts a drag. Shift extends the current selection to the pressed index;
// otherwise the caret moves there and the selection collapses.
void TextInput::on_mouse_down(const ui::MouseEvent& event, ui::Window& window, ui::App& app) {
    window.focus(focus);
    dragging = true;
    std::size_t at = index_under_pointer(event.position);
    if (event.modifiers.shift)
        model.extend_selection(at);
    else
        model.place_caret(at);
    app.notify(*this);
}

// While dragging, each move extends the selection from its anchor to the byte under the pointer.
void TextInput::on_mouse_move(const ui::MouseEvent& event, ui::Window&, ui::App&) {
    if (!dragging) return;
    model.extend_selection(index_under_pointer(event.position));
}

void TextInput::on_mouse_up(const ui::MouseEvent&, ui::Window&, ui::App&) { dragging = false; }

// The UTF-16 range becomes a byte range in the current text and is measured on the last painted
// line. The rectangle is placed in the bounds the caller passes, not in the stored ones.
std::optional<ui::Rect> TextInput::utf16_range_bounds(ui::Utf16Range range, ui::Rect element_bounds) const {
    if (!laid_out_line) return std::nullopt;
    ByteRange r = model.range_from_utf16(from_ui(range));
    float left = element_bounds.x + laid_out_line->offset_x(r.start);
    float right = element_bounds.x + laid_out_line->offset_x(r.end);
    return ui::Rect{left, element_bounds.y, right - left, element_bounds.height};
}

std::optional<std::size_t> TextInput::utf16_index_at_point(ui::Point point) const {
    if (!laid_out_bounds || !laid_out_line) return std::nullopt;
    const ui::Rect& b = *laid_out_bounds;
    // The edges count as inside: a point exactly on the right or bottom edge still gets an index.
    if (point.x < b.x || point.y < b.y || point.x > b.right() || point.y > b.bottom()) return std::nullopt;
    // With an empty text the line shows the placeholder: no character is there.
    if (model.text.empty()) return std::nullopt;
    auto index = laid_out_line->index_at_x(point.x - b.x);
    if (!index) return std::nullopt;
    // The line may be older than the text: bring the index into it first.
    std::size_t at = char_boundary_at_or_after(model.text, std::min(*index, model.text.size()));
    return utf16_from_byte(model.text, at);
}

TextInputHandle new_settings_input(ui::App& app, std::string placeholder, std::string text) {
    return app.new_entity<TextInput>(std::move(placeholder), std::move(text), app);
}

// A search field starts empty with the search placeholder.
TextInputHandle new_search_input(ui::App& app) { return new_settings_input(app, SEARCH_PLACEHOLDER, ""); }

// The text is inserted as if typed, inside an update, so the model's notification reaches the app.
void type_into_text_input(ui::App& app, const TextInputHandle& field, std::string_view text) {
    app.update(field, [&](TextInput& t, ui::App&) { t.model.insert_text(text); });
}

// Every binding is scoped to the text-field context. The character palette and the mouse have no
// key here.
void bind_text_input_keys(ui::App& app) {
    app.bind_keys({
        {"backspace", text_input::Backspace, TEXT_INPUT_CONTEXT},
        {"delete", text_input::Delete, TEXT_INPUT_CONTEXT},
        {"left", text_input::Left, TEXT_INPUT_CONTEXT},
        {"right", text_input::Right, TEXT_INPUT_CONTEXT},
        {"shift-left", text_input::SelectLeft, TEXT_INPUT_CONTEXT},
        {"shift-right", text_input::SelectRight, TEXT_INPUT_CONTEXT},
        {"ctrl-a", text_input::SelectAll, TEXT_INPUT_CONTEXT},
        {"ctrl-v", text_input::Paste, TEXT_INPUT_CONTEXT},
        {"ctrl-c", text_input::Copy, TEXT_INPUT_CONTEXT},
        {"ctrl-x", text_input::Cut, TEXT_INPUT_CONTEXT},
        {"home", text_input::Home, TEXT_INPUT_CONTEXT},
        {"end", text_input::End, TEXT_INPUT_CONTEXT},
    });
}

}  // namespace ui_kit

// The text-input receiver: how a text field gets typed text and input-method
// composition from its window.
//
// A field implements the interface (ranges are UTF-16 code units, as the
// platform's input method speaks them) and attaches itself during paint:
//
//   ui::canvas([this](ui::Painter& p, const ui::PaintContext& cx) {
//       cx.window.attach_text_input(focus, cx.bounds, receiver);   // every paint
//       ...
//   })
//
// Several fields in one window each attach with their own focus handle.
// Until the window's next paint, while a field's `focus` is the focused
// handle, the window routes to that field: key text not taken by a key binding →
// `replace_utf16_range(nullopt, text)`; a QInputMethodEvent's preedit string →
// `compose_in_utf16_range` (with the input method's cursor as the selection)
// and its commit string → `replace_utf16_range`; the input method's queries
// (cursor rectangle, surrounding text, selection) → the query operations.
// Each call runs on the UI thread, outside any update, so the receiver runs
// its own `app.update(...)` of the field.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/geometry.h"

namespace ui {

class App;

struct Utf16Range {
    std::size_t start = 0, end = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Utf16Selection {
    Utf16Range range;
    bool backward = false;
};

class TextInputReceiver {
public:
    virtual ~TextInputReceiver() = default;
    virtual Utf16Selection utf16_selection(App& app) = 0;
    virtual std::optional<Utf16Range> utf16_composition_range(App& app) = 0;
    // The text of the range; `adjusted` receives the range actually used.
    virtual std::string text_in_utf16_range(Utf16Range range, Utf16Range& adjusted, App& app) = 0;
    virtual void replace_utf16_range(std::optional<Utf16Range> range, std::string_view text, App& app) = 0;
    virtual void compose_in_utf16_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selection, App& app) = 0;
    virtual void end_composition(App& app) = 0;
    // Window logical pixels; `element_bounds` are the bounds given at attach.
    virtual std::optional<Rect> utf16_range_bounds(Utf16Range range, Rect element_bounds, App& app) = 0;
    virtual std::optional<std::size_t> utf16_index_at_point(Point point, App& app) = 0;
};

}  // namespace ui

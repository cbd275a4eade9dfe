// The drawing editor's window: title bar, toolbar, picture canvas and footer.
//
//   ui::Element tree = drawing.render(window, app);       // every frame, from the framework
//   footer_button("save", "Save", true).on_click(...);     // the footer's pills
//
// The render changes nothing in the view. Two invisible helpers feed the
// pointer handlers: the canvas records where it was laid out
// (`store_canvas_bounds`), and a layer over the whole window registers the
// editor's press, move and release listeners on every frame
// (`register_drawing_mouse_listeners`). That layer is painted last, so in
// the bubble phase the editor sees each press before the control under it:
// a press on the colour button closes an open picker first, and the button
// then sees that the same press closed it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/geometry.h"

namespace annotate {

class Drawing;

// Footer hints, the first that applies.
inline constexpr char HINT_FINISHING[] = "Finishing...";
inline constexpr char HINT_DISCARD[] = "Escape again to throw this away.";
inline constexpr char HINT_COVERED[] =
    "The capture you drew on is kept as it was, so what you covered is still in that one.";
inline constexpr char HINT_KEPT[] = "The capture you drew on is kept as it was. This saves a new one.";

// The footer's hint for the editor's state.
std::string drawing_hint(const Drawing& drawing);

// A footer pill with this id; the caller attaches the click.
ui::Element footer_button(const std::string& id, const std::string& label, bool primary);

// "#" and the colour as six upper-case hexadecimal digits.
std::string colour_label(std::uint32_t colour);

// An invisible element covering its parent that stores the parent's bounds
// in the cell on every frame.
ui::Element bounds_probe(std::shared_ptr<ui::Rect> cell);

}  // namespace annotate

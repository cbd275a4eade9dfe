// Layout: an element tree laid out in a viewport becomes a Frame.
//
//   ui::Frame frame = ui::lay_out(ui::div().flex_row().gap(8).child(...), {400, 300});
//   const ui::LaidOut* ok = frame.find("ok");       // by element id
//   ok->bounds;                                     // window logical pixels
//   frame.text_of("title");                         // the text of a text element (or of
//                                                   //  the texts below an element, joined)
//
// Windows build a frame on every redraw (render → layout → paint) and keep
// the last one for hit testing; `Window::draw()` gives it to tests. The root
// element always fills the viewport. A div is a flex row unless told
// `.flex_col()`, so a child of a row is as wide as its content: give boxes
// that should fill their row `.w_full()` or `.grow()`.
//
// The rules are CSS flexbox for the properties of style.h: a container lays
// its in-flow children in a row or column, with `gap` between them and
// `wrap` into several lines; each child starts at its base size (`basis`,
// else its width/height, else its content) and grows or shrinks by its
// factors within its min/max sizes; `align_items`/`align_self` place it
// across (stretch fills the line), `justify` along. Absolute children are
// placed in the parent's padding box by their insets; relative ones are
// shifted by theirs. Margins add to the item's outer size. Text wraps at the
// width it is given (or stays on one line: `no_wrap`, `truncate`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/element.h"
#include "framework/geometry.h"

namespace ui {

// Identifies an element across frames: the ids of the element and its
// ancestors (or its place among its siblings where it has no id), hashed.
using ElementKey = std::uint64_t;

// One element of a frame, in paint order (parents before children).
struct LaidOut {
    const Element* element = nullptr;
    Rect bounds;                       // border box, window logical pixels
    Rect clip;                         // the part of the window it may paint on
    int parent = -1;                   // index in Frame::nodes
    int end = 0;                       // one past the last descendant's index
    ElementKey key = 0;                // state key: ids of the element and its ancestors
    TextStyle text_style;              // the text style in force here
    bool in_deferred = false;          // inside a deferred layer (painted last, hit first)
    bool pointer_transparent = false;  // never hit (a drag preview)
};

class Frame {
public:
    std::vector<LaidOut> nodes;
    Size viewport;

    const LaidOut* find(std::string_view id) const;
    std::vector<const LaidOut*> find_all(std::string_view id) const;
    // Text of the element with this id: its own text, or its descendants'
    // texts joined by a space. Empty when not found.
    std::string text_of(std::string_view id) const;
    // Innermost-first chain of node indexes under a point: the last painted
    // element there and its ancestors, up to one that blocks the pointer.
    std::vector<int> hit(Point p) const;
    // Node indexes in the order they are painted: the tree, then the deferred
    // layers by priority (equal ones in tree order).
    std::vector<int> paint_order;

    // The element tree the nodes point into (owned by the frame).
    std::shared_ptr<Element> root;
};

// Lays out an element tree with no View or List elements left to expand
// (windows expand those first); text is measured with the UI font.
Frame lay_out(Element root, Size viewport);

}  // namespace ui

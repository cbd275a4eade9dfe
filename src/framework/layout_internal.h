// Framework-internal layout entry used by windows (lists need the window to
// render their rows once the list's bounds are known).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/layout.h"

namespace ui {

// Fills `list.children` with rows first..end (already expanded); their keys
// are `row_key(list_key, row, row number)`.
using RowExpander =
    std::function<void(Element& list, ElementKey list_key, std::size_t first, std::size_t end)>;

// Keys: a hash of the element's id (or its place) mixed into its parent's.
ElementKey child_key(ElementKey parent, const Element& child, std::size_t index);
ElementKey row_key(ElementKey list, const Element& row, std::size_t row_number);
ElementKey root_key(const Element& root);
ElementKey mix_key(ElementKey key, std::string_view text);

Frame lay_out_tree(std::shared_ptr<Element> root, Size viewport, const RowExpander& expand_rows);

}  // namespace ui

// Framework-internal layout entry used by windows (lists need the window to
// render their rows once the list's bounds are known).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/layout.h"

namespace ui {

// Fills `list.children` with rows first..end (already expanded); their keys
// are `list_key + "/" + (row id or "#" + row number)`.
using RowExpander = std::function<void(Element& list, const std::string& list_key, std::size_t first, std::size_t end)>;

std::string child_key(const std::string& parent_key, const Element& child, std::size_t index);

Frame lay_out_tree(std::shared_ptr<Element> root, Size viewport, const RowExpander& expand_rows);

}  // namespace ui

// The shared state behind a ScrollHandle (framework-internal).
#pragma once

#include <cstddef>
#include <optional>

#include "framework/element.h"

namespace ui {

struct ScrollHandle::State {
    float offset = 0;
    float viewport = 0;
    float content = 0;
    float row_height = 0;                     // lists
    std::optional<std::size_t> pending_item;  // scroll_to_item, applied at the next layout
    bool pending_centered = false;            // ... with the row in the middle
};

}  // namespace ui

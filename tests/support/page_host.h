// A window's root view that shows one page view filling the window, as the
// main window shows its pages; page tests open a headless window on it.
#pragma once

#include <string_view>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"

namespace test_support {

template <typename Page>
class PageHost : public ui::View {
public:
    ui::Element render(ui::Window&, ui::App&) override {
        ui::Element root = ui::div().flex_col().size_full();
        if (page) root.child(ui::view(page));
        return root;
    }
    ui::Entity<Page> page;
};

// A left click in the middle of the element with this id in the frame,
// through the window's input path; false when no element has that id.
inline bool click_middle(ui::Window& window, const ui::Frame& frame, std::string_view id,
                         ui::Modifiers mods = {}) {
    const ui::LaidOut* node = frame.find(id);
    if (!node) return false;
    ui::Point p{node->bounds.x + node->bounds.width / 2, node->bounds.y + node->bounds.height / 2};
    window.mouse_move(p, mods);
    window.mouse_down(p, ui::MouseButton::Left, mods);
    window.mouse_up(p, ui::MouseButton::Left, mods);
    return true;
}

}  // namespace test_support

// A window's root view that shows one page view filling the window, as the
// main window shows its pages; page tests open a headless window on it.
#pragma once

#include "framework/app.h"
#include "framework/element.h"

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

}  // namespace test_support

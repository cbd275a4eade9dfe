// The one UI context of a test program whose views hold text fields: made on
// first use (offscreen unless QT_QPA_PLATFORM says otherwise), with the
// fields' keys bound, and kept for the process.
#pragma once

#include <cstdlib>

#include "framework/app.h"
#include "ui/text_input.h"

namespace test_support {

inline ui::App& ui_app_with_text_keys() {
    static ui::App* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* a = new ui::App();
        ui_kit::bind_text_input_keys(*a);
        return a;
    }();
    return *app;
}

}  // namespace test_support

// Shared set-up of the kit tests: a UI context (fonts need it) and the theme
// under test.
#pragma once

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/layout.h"
#include "ui/theme.h"

namespace kit_test {

inline ui::App& test_app() {
    static ui::App* app = new ui::App();
    return *app;
}

// The two themes every view test runs under: a dark and a light one.
inline constexpr uint32_t test_themes[] = {0, 1};

inline void use_theme(uint32_t index) { theme::exchange_index(index); }

inline ui::Style refined(const ui::Style& base, const ui::StyleRefinement& f) {
    ui::Style s = base;
    if (f) f(s);
    return s;
}

// The first text element below (or at) an element.
inline const ui::Element* first_text(const ui::Element& e) {
    if (e.kind == ui::ElementKind::Text) return &e;
    for (const ui::Element& c : e.children)
        if (const ui::Element* t = first_text(c)) return t;
    return nullptr;
}

// The laid-out node of the first text below the element with this id.
inline const ui::LaidOut* text_node(const ui::Frame& frame, std::string_view id) {
    const ui::LaidOut* owner = frame.find(id);
    if (!owner) return nullptr;
    int index = int(owner - frame.nodes.data());
    for (int i = index; i < owner->end; ++i)
        if (frame.nodes[i].element->kind == ui::ElementKind::Text) return &frame.nodes[i];
    return nullptr;
}

}  // namespace kit_test

/*
 * Checks kit::title_bar's element tree for each test theme at scales 1 and 1.5, and how
 * kit::title_icon_pixels scales the 16-pixel icon. The bar's children are a drag region (icon and
 * title), the caller's tabs element, a second drag region, then the minimize, maximize and close
 * buttons. Each button's hover and pressed styles are refined over its base style. The bar is then
 * laid out at 800 by 36 to check where the close button and the icon land.
 */
#include <gtest/gtest.h>

#include "framework/layout.h"
#include "kit_fixture.h"
#include "ui/kit.h"
#include "ui/theme.h"

using namespace kit_test;

namespace {

TEST(TitleBar, IconPixelsFollowTheScale) {
    struct Case {
        float scale;
        uint32_t want;
    };
    // Pixels are 16 times the scale, so 1.5 gives 24 and 2.25 gives 36; tiny or negative scales
    // clamp to 1, and a huge one saturates at the largest uint32_t.
    for (const Case& c : std::initializer_list<Case>{
             {1.0f, 16}, {1.5f, 24}, {2.25f, 36}, {0.01f, 1}, {-3.0f, 1}, {1e12f, 0xFFFFFFFFu}})
        EXPECT_EQ(kit::title_icon_pixels(c.scale), c.want) << c.scale;
}

TEST(TitleBar, Tree) {
    // Each test theme is made current before the bar is built, because the expected colours are
    // read from that same row of theme::themes.
    test_app();
    const std::vector<kit::WindowButton> controls = {kit::WindowButton::Minimize, kit::WindowButton::Maximize,
                                                     kit::WindowButton::Close};
    for (uint32_t index : test_themes) {
        use_theme(index);
        const theme::Theme& t = theme::themes[index];
        for (float scale : {1.0f, 1.5f}) {
            ui::Element bar = kit::title_bar("Morvane", scale, ui::div().id("tabs").w(120), controls);
            EXPECT_EQ(bar.style.height, ui::px(36));
            EXPECT_EQ(bar.style.background, ui::rgb(t.title_bar));
            EXPECT_EQ(bar.style.border_widths.bottom, 1);
            EXPECT_EQ(bar.style.border_color, ui::rgba(t.divider));
            ASSERT_EQ(bar.children.size(), 6u);
            const ui::Element& drag = bar.children[0];
            EXPECT_EQ(drag.interactivity->window_control, ui::WindowControl::Drag);
            ASSERT_EQ(drag.children.size(), 2u);
            EXPECT_EQ(drag.children[0].kind, ui::ElementKind::Picture);
            // The picture is rasterised at the scaled size, 24 pixels at 1.5, while the layout
            // below still gives it 16 logical pixels.
            EXPECT_EQ(drag.children[0].payload->picture.width(), int(kit::title_icon_pixels(scale)));
            EXPECT_EQ(first_text(drag.children[1])->text, "Morvane");
            EXPECT_EQ(drag.children[1].style.text.color, ui::rgb(t.text));
            EXPECT_EQ(bar.children[1].id(), "tabs");
            EXPECT_EQ(bar.children[2].interactivity->window_control, ui::WindowControl::Drag);

            const char* ids[] = {"minimize", "maximize", "close"};
            const ui::WindowControl kinds[] = {ui::WindowControl::Minimize, ui::WindowControl::Maximize,
                                               ui::WindowControl::Close};
            for (int i = 0; i < 3; ++i) {
                const ui::Element& b = bar.children[3 + i];
                EXPECT_EQ(b.id(), ids[i]);
                EXPECT_EQ(b.style.width, ui::px(46));
                EXPECT_EQ(b.interactivity->window_control, kinds[i]);
                EXPECT_EQ(b.style.text.color, ui::rgb(t.text_muted));
                ui::Style hovered = refined(b.style, b.interactivity->hover);
                // Only close (i == 2) hovers to the opaque danger colour with on_danger text;
                // minimize and maximize get the translucent hover slot.
                EXPECT_EQ(hovered.background, i == 2 ? ui::rgb(t.danger) : ui::rgba(t.hover)) << ids[i];
                EXPECT_EQ(hovered.text.color, i == 2 ? ui::rgb(t.on_danger) : ui::rgb(t.text)) << ids[i];
                EXPECT_EQ(refined(b.style, b.interactivity->pressed).opacity, 0.72f);
            }

            ui::Frame frame = ui::lay_out(std::move(bar), {800, 36});
            // The close button is right-aligned, so x is 800 minus its 46 px width; its height is
            // 35 because the 1 px bottom border takes the last row of the 36 px bar.
            EXPECT_EQ(frame.find("close")->bounds, (ui::Rect{800 - 46, 0, 46, 35}))
                << "full height above the 1 px bottom border";
            const ui::LaidOut* icon = nullptr;
            // Keeps the last Picture node it finds, which the test expects to be the title icon.
            for (const auto& n : frame.nodes)
                if (n.element->kind == ui::ElementKind::Picture) icon = &n;
            ASSERT_TRUE(icon);
            EXPECT_EQ(icon->bounds.width, 16) << "the icon stays 16 logical pixels at any scale";
            EXPECT_EQ(icon->bounds.x, 14);
        }
    }
}

}  // namespace

/*
 * Renders the tray icon at the style's small-icon side and checks that it is a one-colour
 * silhouette whose colour is chosen by whether the panel is light.
 */
#include <gtest/gtest.h>

#include "app/tray.h"
#include "framework/app.h"

TEST(TrayIcon, GlyphIsDarkOnALightPanelAndWhiteOtherwise) {
    ui::App app;  // the style's small-icon size needs the Qt application
    int side = app::tray_icon_side();
    EXPECT_GE(side, 16);
    struct Case {
        bool light;
        std::array<int, 3> want;
    };
    // Pixels come as RGBA bytes, four per pixel. Every fully opaque pixel must carry the case's
    // colour; partly transparent edge pixels are not checked.
    for (const Case& c : {Case{true, {24, 24, 27}}, Case{false, {255, 255, 255}}}) {
        auto pixels = app::tray_icon_pixels(side, c.light);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side * 4));
        int opaque = 0, holes = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i + 3] == 255) {
                ++opaque;
                EXPECT_EQ((std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]}), c.want) << i / 4;
            }
            holes += pixels[i + 3] == 0;
        }
        // A silhouette: solid glyph, clear background, no badge behind it.
        EXPECT_GT(opaque, side * side / 8) << c.light;
        EXPECT_GT(holes, side * side / 8) << c.light;
    }
}

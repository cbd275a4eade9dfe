/*
 * Checks the colour arithmetic behind the picker. hsv_to_colour takes a hue in turns and packs
 * 0xRRGGBB. colour_to_hsv returns the hue in sixths, so callers divide by 6 to go back.
 * ColourPicker::from_colour opens on a colour, but a colour with no saturation falls back to the
 * remembered hue. inside counts a rectangle's edges as part of it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "annotate/drawing.h"

using namespace annotate;

namespace {

TEST(HsvToColour, RoundsHalvesUpAndWrapsTheHue) {
    struct Case {
        float h, s, v;
        std::uint32_t want;
    };
    // Hues 2.5 and -0.5 both land on 0.5, so wrapping keeps the fractional part, taken upward for
    // negatives.
    for (const Case& c : std::initializer_list<Case>{
             {0, 0, 1, 0xFFFFFF},
             {0, 1, 1, 0xFF0000},
             {1.0f / 3, 1, 1, 0x00FF00},
             {2.0f / 3, 1, 1, 0x0000FF},
             {0.5f, 0.5f, 0.5f, 0x408080},  // 127.5 gives 128, 63.75 gives 64
             {0.25f, 1, 0, 0x000000},
             {0.7f, 0.3f, 0, 0x000000},
             {1.0f, 1, 1, 0xFF0000},   // a full turn is red again
             {-0.5f, 1, 1, 0x00FFFF},  // negative hues wrap
             {2.5f, 1, 1, 0x00FFFF},
             {0, 2, 2, 0xFF0000},  // saturation and value clamp to 1
             {0, -1, 1, 0xFFFFFF},
         })
        EXPECT_EQ(hsv_to_colour(c.h, c.s, c.v), c.want) << c.h << " " << c.s << " " << c.v;
}

TEST(ColourToHsv, GivesTheHueInSixths) {
    Hsv red = colour_to_hsv(0xE5484D);
    // For 0xE5484D, red 229 is the maximum and green 72 the minimum, so the hue is (72 - 77) /
    // 157, about -0.032, which wraps to 5.968.
    EXPECT_NEAR(red.hue, 5.968153f, 1e-5);
    EXPECT_NEAR(red.hue / 6, 0.9946921f, 1e-6);
    EXPECT_FLOAT_EQ(red.saturation, 157.0f / 229.0f);
    EXPECT_FLOAT_EQ(red.value, 229.0f / 255.0f);

    Hsv grey = colour_to_hsv(0x808080);
    EXPECT_EQ(grey.hue, 0);
    EXPECT_EQ(grey.saturation, 0);
    Hsv black = colour_to_hsv(0);
    EXPECT_EQ(black.saturation, 0);
    EXPECT_EQ(black.value, 0);
    EXPECT_FLOAT_EQ(colour_to_hsv(0x00FF00).hue, 2);
    EXPECT_FLOAT_EQ(colour_to_hsv(0x0000FF).hue, 4);
}

TEST(ColourToHsv, EveryPaletteColourComesBackItself) {
    for (const PaletteColour& p : palette) {
        Hsv hsv = colour_to_hsv(p.colour);
        // Dividing by 6 turns sixths back into turns; the round trip holds only while both
        // directions agree on rounding for every palette entry.
        EXPECT_EQ(hsv_to_colour(hsv.hue / 6, hsv.saturation, hsv.value), p.colour) << p.name;
    }
}

TEST(ColourPicker, OpensOnTheColourAndKeepsTheRememberedHueForGreys) {
    struct Case {
        std::uint32_t colour;
        float hue, saturation, value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0xE5484D, 0.9946921f, 157.0f / 229.0f, 229.0f / 255.0f},
             {0xFFFFFF, 0.3f, 0, 1},
             {0x111111, 0.3f, 0, 17.0f / 255.0f},
             {0x000000, 0.3f, 0, 0},
             {0x5B9CF8, colour_to_hsv(0x5B9CF8).hue / 6, colour_to_hsv(0x5B9CF8).saturation, 248.0f / 255.0f},
         }) {
        // The 0.3 is the remembered hue: white, near-black and black have saturation 0 and take
        // it, while a chromatic colour ignores it.
        ColourPicker p = ColourPicker::from_colour(c.colour, 0.3f);
        EXPECT_NEAR(p.hue, c.hue, 1e-6) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(p.saturation, c.saturation) << std::hex << c.colour;
        EXPECT_FLOAT_EQ(p.value, c.value) << std::hex << c.colour;
        EXPECT_EQ(p.drag, PickerDrag::Idle);
        ASSERT_TRUE(p.square_bounds && p.panel_bounds);
        EXPECT_EQ(*p.square_bounds, ui::Rect{});
        EXPECT_NE(p.square_bounds, p.panel_bounds);
    }
}

TEST(Inside, CountsAllFourEdges) {
    ui::Rect r{10, 20, 30, 40};
    EXPECT_TRUE(inside(r, {10, 20}));
    EXPECT_TRUE(inside(r, {40, 60}));
    EXPECT_FALSE(inside(r, {40.01f, 60}));
    EXPECT_FALSE(inside(r, {9.99f, 30}));
    EXPECT_TRUE(inside(ui::Rect{}, {0, 0}));  // the empty rectangle holds its one point
}

}  // namespace

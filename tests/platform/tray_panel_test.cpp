#include "platform/tray_panel.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TrayPanel, TheTraysForegroundColourTellsItsLightness) {
    struct Case {
        std::vector<unsigned long> colours;
        std::optional<bool> light;
    };
    for (const Case& c : std::initializer_list<Case>{
             // A dark foreground is drawn on a light panel, and the other way round.
             {{0x1800, 0x1800, 0x1b00, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0}, true},
             {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0}, false},
             // Pure blue is dark however bright its channel; pure green is light.
             {{0, 0, 0xFFFF}, true},
             {{0, 0xFFFF, 0}, false},
             // Only the low 16 bits are a channel.
             {{0xFFFF0000ul, 0xFFFF0000ul, 0xFFFF0000ul}, true},
             {{0xFFFF, 0xFFFF}, std::nullopt},
             {{}, std::nullopt},
         })
        EXPECT_EQ(platform::light_from_tray_colours(c.colours), c.light)
            << (c.colours.empty() ? 0 : c.colours[0]);
}

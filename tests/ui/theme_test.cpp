/*
 * Checks the static theme table and the functions over it: key and display-name order, colour slot
 * ranges, which setting keys are known, and how a setting plus a light flag maps to an index. The
 * last test also checks whether exchanging the current index reports a change. It is the only test
 * here that touches the process-wide current theme, and it puts index 0 back at its end.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Theme, TableHoldsTheSevenThemesInSettingsOrder) {
    const char* keys[] = {"razozo", "paper", "morvane-dark", "morvane-light", "midnight", "ocean", "ember"};
    const char* names[] = {"Razozo", "Paper", "Morvane Dark", "Morvane Light", "Midnight", "Ocean", "Ember"};
    // The seven-entry arrays above need theme::theme_count to be seven for this loop to match them
    // entry by entry.
    for (size_t i = 0; i < theme::theme_count; ++i) {
        EXPECT_EQ(theme::themes[i].key, keys[i]);
        EXPECT_EQ(theme::themes[i].display_name, names[i]);
    }
    // Spot checks across the slot order: first, last opaque, first and last alpha slot.
    EXPECT_EQ(theme::themes[0].background, 0x111015u);
    EXPECT_EQ(theme::themes[3].on_danger, 0xFFFFFFu);
    // Alpha slots pack colour and alpha as 0xRRGGBBAA, so this divider is white at alpha 0x17,
    // while opaque slots hold plain 0xRRGGBB.
    EXPECT_EQ(theme::themes[4].divider, 0xFFFFFF17u);
    // For ember, accent 0xF0935A shifted left by 8 and ORed with 0x40 gives this selection value,
    // as the next test requires of every theme.
    EXPECT_EQ(theme::themes[6].selection, 0xF0935A40u);
    EXPECT_EQ(theme::themes[1].popup_border, 0x3A2A4A59u);
    EXPECT_EQ(theme::themes[5].text_faint, 0x728090u);
}

TEST(Theme, OpaqueSlotsFitTwentyFourBits) {
    for (const theme::Theme& t : theme::themes) {
        const uint32_t opaque[] = {
            t.background,     t.title_bar,      t.panel,         t.raised,     t.popup,  t.input,
            t.well,           t.primary,        t.primary_hover, t.on_primary, t.text,   t.heading,
            t.heading_accent, t.text_secondary, t.text_muted,    t.text_faint, t.accent, t.success,
            t.warning,        t.danger,         t.on_danger};
        // Opaque slots carry no alpha byte, so any value above 0xFFFFFF means one was packed in by
        // mistake.
        for (uint32_t c : opaque) EXPECT_LE(c, 0xFFFFFFu) << t.key;
        // Selection is the accent at alpha 0x40 in every theme.
        EXPECT_EQ(t.selection, (t.accent << 8) | 0x40u) << t.key;
    }
}

TEST(Theme, KnownKeysAreTheSevenAndSystem) {
    struct Case {
        std::string key;
        bool known;
    };
    // Matching is exact and case-sensitive: "System", "Paper" and a trailing space are all
    // unknown, while "system" counts as known even though no table row has that key.
    for (const Case& c : std::initializer_list<Case>{{"razozo", true},
                                                     {"paper", true},
                                                     {"morvane-dark", true},
                                                     {"morvane-light", true},
                                                     {"midnight", true},
                                                     {"ocean", true},
                                                     {"ember", true},
                                                     {"system", true},
                                                     {"Paper", false},
                                                     {"", false},
                                                     {"System", false},
                                                     {"paper ", false},
                                                     {"dark", false}})
        EXPECT_EQ(theme::is_known(c.key), c.known) << c.key;
}

TEST(Theme, SettingSelectsIndex) {
    struct Case {
        std::string key;
        bool light;
        uint32_t want;
    };
    // The light flag only changes the result for "system", where light gives 1 (paper) and dark
    // gives 0 (razozo). Fixed keys ignore it, and unknown keys fall back to 0.
    for (const Case& c : std::initializer_list<Case>{{"system", true, 1},
                                                     {"system", false, 0},
                                                     {"paper", false, 1},
                                                     {"ember", true, 6},
                                                     {"morvane-light", false, 3},
                                                     {"Paper", true, 0},
                                                     {"nonsense", true, 0},
                                                     {"razozo", true, 0}})
        EXPECT_EQ(theme::index_for_setting(c.key, c.light), c.want) << c.key << " light=" << c.light;
}

// exchange_index returns true only when the stored index differs from the previous one; after
// index 5 is stored, accent() reads from ocean's row.
TEST(Theme, ExchangeReportsOnlyRealChanges) {
    theme::exchange_index(0);
    EXPECT_TRUE(theme::exchange_index(5));
    EXPECT_EQ(theme::current().key, "ocean");
    EXPECT_FALSE(theme::exchange_index(5));
    EXPECT_EQ(theme::accent(), 0x6CB6F5u);
    // Restores index 0 so that later tests in the process start from the default theme.
    EXPECT_TRUE(theme::exchange_index(0));
}

}  // namespace

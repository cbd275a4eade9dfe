/*
 * Checks how the three font families resolve to files through fontconfig, with a FontFolder making
 * each test see only the files it copies in. Each test builds its folder first, because the
 * folder's constructor reinitialises fontconfig, and then calls expect_lookups. That helper
 * compares find_font_file for every family with font_choices and lookup_font_names, so all three
 * must agree. The cases run from Windows file names through Liberation and DejaVu to no fonts at
 * all, and end with a listed file that has since gone.
 */
#include "annotate/fonts.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "font_folder.h"

namespace {

using annotate::FontChoice;
using annotate_test::FontFolder;

// A family with no font is written with an empty file; its family string is then unused and the
// screen name expected is FALLBACK_FONT_NAME.
struct Want {
    std::string file;    // name in the test's folder; empty when the family has no font
    std::string family;  // the family name the screen draws with
};

// Families 0, 1 and 2 are checked in turn. A found file must be the expected name in the test's
// folder and report the face's own family. Only found families join the expected font_choices
// list, in index order, and a missing one expects the fallback name from lookup_font_names.
void expect_lookups(const FontFolder& folder, const std::array<Want, 3>& want) {
    std::vector<FontChoice> offered;
    std::array<std::string, 3> names;
    for (std::size_t i = 0; i < 3; ++i) {
        auto found = annotate::find_font_file(i);
        if (want[i].file.empty()) {
            EXPECT_FALSE(found) << "family " << i << " found " << found->path;
        } else if (!found) {
            ADD_FAILURE() << "family " << i << " not found";
        } else {
            EXPECT_EQ(found->path, folder.fonts() / want[i].file) << "family " << i;
            EXPECT_EQ(found->family, want[i].family) << "family " << i;
            offered.push_back({i, annotate::font_families[i].label});
        }
        names[i] = want[i].file.empty() ? std::string(annotate::FALLBACK_FONT_NAME) : want[i].family;
    }
    EXPECT_EQ(annotate::font_choices(0, 3), offered);
    EXPECT_EQ(annotate::lookup_font_names(), names);
}

TEST(FontLookup, WindowsFilesComeFirstInTheirOrderWhateverTheirCase) {
    // Arial's file (in other letter case) beats Tahoma's and the stand-ins;
    // the face's own family is what the screen draws with.
    FontFolder folder({{"liberation2/LiberationSans-Regular.ttf", "ARIAL.TTF"},
                       {"dejavu/DejaVuSans.ttf", "Tahoma.ttf"},
                       {"liberation2/LiberationMono-Regular.ttf", "LiberationMono-Regular.ttf"},
                       {"dejavu/DejaVuSerif.ttf", "times.ttf"},
                       {"dejavu/DejaVuSerif.ttf", "constan.ttf"},
                       {"liberation2/LiberationSerif-Regular.ttf", "LiberationSerif-Regular.ttf"}});
    // times.ttf is chosen over constan.ttf and the Liberation serif file, although times.ttf and
    // constan.ttf hold the same DejaVu face.
    expect_lookups(folder, {{{"ARIAL.TTF", "Liberation Sans"},
                             {"LiberationMono-Regular.ttf", "Liberation Mono"},
                             {"times.ttf", "DejaVu Serif"}}});
}

TEST(FontLookup, WithoutTheWindowsFilesLiberationIsFound) {
    FontFolder folder({{"liberation2/LiberationSans-Regular.ttf", "LiberationSans-Regular.ttf"},
                       {"liberation2/LiberationSans-Bold.ttf", "LiberationSans-Bold.ttf"},
                       {"liberation2/LiberationMono-Regular.ttf", "LiberationMono-Regular.ttf"},
                       {"liberation2/LiberationSerif-Regular.ttf", "LiberationSerif-Regular.ttf"},
                       {"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"},
                       {"dejavu/DejaVuSansMono.ttf", "DejaVuSansMono.ttf"},
                       {"dejavu/DejaVuSerif.ttf", "DejaVuSerif.ttf"}});
    // The bold Liberation face and the DejaVu files are passed over; the regular Liberation file
    // wins for every family.
    expect_lookups(folder, {{{"LiberationSans-Regular.ttf", "Liberation Sans"},
                             {"LiberationMono-Regular.ttf", "Liberation Mono"},
                             {"LiberationSerif-Regular.ttf", "Liberation Serif"}}});
}

TEST(FontLookup, WithoutLiberationTheRegularDejaVuFaceIsFound) {
    // The bold and light faces share the family name; only the regular one draws text.
    FontFolder folder({{"dejavu/DejaVuSans-Bold.ttf", "DejaVuSans-Bold.ttf"},
                       {"dejavu/DejaVuSans-ExtraLight.ttf", "DejaVuSans-ExtraLight.ttf"},
                       {"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"},
                       {"dejavu/DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Bold.ttf"},
                       {"dejavu/DejaVuSerif.ttf", "DejaVuSerif.ttf"}});
    // Only a bold mono face exists, so family 1 is missing and is left out of the offered list.
    expect_lookups(folder,
                   {{{"DejaVuSans.ttf", "DejaVu Sans"}, {"", ""}, {"DejaVuSerif.ttf", "DejaVu Serif"}}});
    // With 1 and 3 only family 2 is offered, since family 1 has no font. A second number below the
    // first, or a first past the last family, offers nothing, and index 3 has no family to find.
    EXPECT_EQ(annotate::font_choices(1, 3), (std::vector<FontChoice>{{2, "Serif"}}));
    EXPECT_TRUE(annotate::font_choices(2, 1).empty());
    EXPECT_TRUE(annotate::font_choices(3, 9).empty());
    EXPECT_FALSE(annotate::find_font_file(3));
}

TEST(FontLookup, WithNoFontNoFamilyIsOfferedAndTheScreenUsesTheUiFont) {
    FontFolder folder({});
    expect_lookups(folder, {{{"", ""}, {"", ""}, {"", ""}}});
}

TEST(FontLookup, AFontRemovedSinceFontconfigListedItIsMissing) {
    FontFolder folder({{"liberation2/LiberationSans-Regular.ttf", "arial.ttf"},
                       {"dejavu/DejaVuSans.ttf", "DejaVuSans.ttf"}});
    // The first lookup finds arial.ttf. A directory then takes its name, so the path still exists
    // but is no file, and the next lookup must pass it and reach DejaVu Sans.
    ASSERT_TRUE(annotate::find_font_file(0));
    std::filesystem::remove(folder.fonts() / "arial.ttf");
    std::filesystem::create_directory(folder.fonts() / "arial.ttf");
    auto found = annotate::find_font_file(0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, folder.fonts() / "DejaVuSans.ttf");
}

}  // namespace

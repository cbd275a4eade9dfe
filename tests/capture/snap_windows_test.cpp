/*
 * Checks how platform::window_snap_record turns the facts gathered about one window into a snap
 * record or drops it, along with two string helpers. Each case starts from plain(), changes one
 * fact and compares the result. add_frame_extents must run before window_snap_record for the frame
 * to count.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/windows.h"

namespace {

using platform::WindowFacts;

// This baseline passes every rule below: a visible, titled 300 x 200 window at 10, 20 owned by
// "editor". The single-change cases depend on every other field staying as it is.
WindowFacts plain() {
    WindowFacts f;
    f.viewable = true;
    f.title = "Notes";
    f.x = 10;
    f.y = 20;
    f.width = 300;
    f.height = 200;
    f.app = "editor";
    return f;
}

TEST(SnapRecord, RulesForLeavingWindowsOut) {
    struct Case {
        const char* name;
        void (*change)(WindowFacts&);
        bool kept;
    };
    // A width or height of 15 drops the window while 16 x 16 keeps it. An empty title drops a
    // window unless it is a menu or a dock.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", [](WindowFacts&) {}, true},
             {"unmapped", [](WindowFacts& f) { f.viewable = false; }, false},
             {"minimised", [](WindowFacts& f) { f.hidden = true; }, false},
             {"fully transparent", [](WindowFacts& f) { f.transparent = true; }, false},
             {"click-through", [](WindowFacts& f) { f.click_through = true; }, false},
             {"desktop", [](WindowFacts& f) { f.desktop = true; }, false},
             {"untitled", [](WindowFacts& f) { f.title.clear(); }, false},
             {"untitled menu",
              [](WindowFacts& f) {
                  f.title.clear();
                  f.menu = true;
              },
              true},
             {"untitled dock",
              [](WindowFacts& f) {
                  f.title.clear();
                  f.dock = true;
              },
              true},
             {"15 wide", [](WindowFacts& f) { f.width = 15; }, false},
             {"15 high", [](WindowFacts& f) { f.height = 15; }, false},
             {"16 x 16", [](WindowFacts& f) { f.width = f.height = 16; }, true},
         }) {
        WindowFacts f = plain();
        c.change(f);
        EXPECT_EQ(platform::window_snap_record(f).has_value(), c.kept) << c.name;
    }
}

TEST(SnapRecord, FrameExtentsAreAddedInSixtyFourBits) {
    constexpr unsigned long MAX = 0xFFFFFFFFul;
    struct Case {
        const char* name;
        std::vector<unsigned long> extents;
        bool kept;
        std::int32_t x, y, width, height;
    };
    // Extents are read as left, right, top, bottom. With {2, 3, 30, 4}, x is 10 - 2 = 8, y is 20 -
    // 30 = -10, width is 300 + 2 + 3 = 305 and height is 200 + 30 + 4 = 234. Fewer than four
    // values leave the window unchanged. Any result outside the 32-bit signed range drops the
    // window rather than wrapping.
    for (const Case& c : std::initializer_list<Case>{
             {"none", {}, true, 10, 20, 300, 200},
             {"a frame", {2, 3, 30, 4}, true, 8, -10, 305, 234},
             {"too few values", {2, 3}, true, 10, 20, 300, 200},
             {"huge left edge", {MAX, 0, 0, 0}, false, 0, 0, 0, 0},
             {"huge sides", {0x7FFFFFFF, 0x7FFFFFFF, 0, 0}, false, 0, 0, 0, 0},
             {"bottom past the range", {0, 0, 0, 0x7FFFFFF0}, false, 0, 0, 0, 0},
         }) {
        WindowFacts f = plain();
        platform::add_frame_extents(f, c.extents);
        auto record = platform::window_snap_record(f);
        ASSERT_EQ(record.has_value(), c.kept) << c.name;
        if (!record) continue;
        EXPECT_EQ((std::array{record->x, record->y, record->width, record->height}),
                  (std::array{c.x, c.y, c.width, c.height}))
            << c.name;
    }
}

// A dock gets a fixed name even though plain() gives it the process "editor". A window with no
// known process gets a fallback name.
TEST(SnapRecord, NamesDocksAndUnknownProcesses) {
    WindowFacts dock = plain();
    dock.dock = true;
    EXPECT_EQ(platform::window_snap_record(dock)->app, "Taskbar");
    WindowFacts unknown = plain();
    unknown.app.reset();
    EXPECT_EQ(platform::window_snap_record(unknown)->app, "Window");
    EXPECT_EQ(*platform::window_snap_record(plain()),
              (platform::SnapWindow{"editor", "Notes", 10, 20, 300, 200}));
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    struct Case {
        std::string_view in, out;
    };
    // Valid sequences pass through unchanged. Each bad one becomes the same replacement bytes: the
    // two-byte overlong input yields two replacements, while the three-byte surrogate yields one.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "plain"},
             {"caf\xC3\xA9", "caf\xC3\xA9"},
             {"a\xFF"
              "b",
              "a\xEF\xBF\xBD"
              "b"},
             {"\xC3", "\xEF\xBF\xBD"},                  // cut short at the end
             {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
             {"\xED\xA0\x80", "\xEF\xBF\xBD"},          // a surrogate
             {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
         })
        EXPECT_EQ(platform::utf8_lossy(c.in), c.out) << c.in;
}

// Only the text after the last slash counts and only its final dot-suffix is cut. A leading dot
// stays, and a path ending in a slash gives an empty stem.
TEST(ProgramStem, LastComponentWithoutItsLastExtension) {
    EXPECT_EQ(platform::program_stem("/usr/lib/firefox/firefox-bin"), "firefox-bin");
    EXPECT_EQ(platform::program_stem("/opt/app/tool.real.bin"), "tool.real");
    EXPECT_EQ(platform::program_stem("/home/u/.hidden"), ".hidden");
    EXPECT_EQ(platform::program_stem("/usr/bin/"), "");
}

}  // namespace

// Moving through the grid, picking with the mouse and the keys, and typing
// to search, on a headless History page.
#include <gtest/gtest.h>

#include <initializer_list>

#include "main_window/history_page_fixture.h"
#include "ui/text_input.h"

using history_test::CaptureId;
using history_test::HistoryPage;
using history_test::numbered;
using history_test::PageFixture;

namespace {

// 10 captures; 1500 px wide gives 4 grid columns. Position p is id 1010 - p.
constexpr ui::Size FOUR_COLUMNS{1500, 800};
// Positions count from the newest. numbered(10) gives ids 1001 to 1010 oldest first, so position 0
// is 1010 and position 9 is 1001.
CaptureId at(std::size_t position) { return 1010 - position; }

struct Grid {
    // Declared before the fixture, so the folder exists when numbered writes into it. Members are
    // destroyed in reverse order, so the folder also outlives the fixture.
    e2e::TempDir files;
    PageFixture f{numbered(10, files.path()), FOUR_COLUMNS};
    void focus(std::size_t position) {
        // Sets the focus directly, without going through key handling.
        f.update([&](HistoryPage& p, ui::App&) { p.focus = at(position); });
    }
    std::set<CaptureId> picks(std::initializer_list<std::size_t> positions) {
        std::set<CaptureId> out;
        // Converts positions to ids, for comparison with picked.
        for (std::size_t p : positions) out.insert(at(p));
        return out;
    }
};

}  // namespace

TEST(HistoryPicking, ArrowsMoveByOneAndByARowAndStopAtTheEnds) {
    struct Case {
        std::size_t from;
        const char* key;
        std::optional<std::size_t> to;  // none: the focus stays
    };
    // With 4 columns, positions 0 to 3 form row 0, 4 to 7 row 1, and 8 and 9 row 2. Down from 7
    // has no position 11, so it lands on 9. Down from 1 gives 5, and up from 6 gives 2.
    for (const Case& c : std::initializer_list<Case>{
             {7, "down", 9},   // the last row is below: down lands on the last capture
             {9, "down", {}},  // on the last row nothing
             {8, "right", 9},
             {9, "right", {}},
             {2, "up", {}},
             {6, "up", 2},
             {0, "left", {}},
             {5, "left", 4},
             {1, "down", 5},
         }) {
        // A fresh Grid for each case, so no focus, picks or scroll state carries over between
        // cases.
        Grid g;
        ASSERT_EQ(g.f.state().columns, 4u);
        g.focus(c.from);
        g.f.key(c.key);
        EXPECT_EQ(g.f.current(), at(c.to.value_or(c.from))) << c.from << " " << c.key;
        if (c.to) {
            // Every accepted move also asks the grid to scroll to the new capture.
            EXPECT_EQ(g.f.state().scroll_to, at(*c.to)) << "the grid scrolls to it";
        }
    }
}

TEST(HistoryPicking, ShiftArrowPicksARangeFromTheAnchor) {
    Grid g;
    g.focus(1);
    // Shift-down from 1 reaches 5 and picks 1 to 5 inclusive, with the anchor left at 1.
    // Shift-left then shrinks the range to 1 to 4.
    g.f.key("shift-down");
    EXPECT_EQ(g.f.state().picked, g.picks({1, 2, 3, 4, 5}));
    EXPECT_EQ(g.f.state().anchor, at(1));
    g.f.key("shift-left");
    EXPECT_EQ(g.f.state().picked, g.picks({1, 2, 3, 4}));
    // A plain arrow drops the picks and moves the anchor.
    g.f.update([](HistoryPage& p, ui::App&) { p.upload_confirm = 12; });
    g.f.key("right");
    EXPECT_TRUE(g.f.state().picked.empty());
    // Right from focus 4 lands on 5, which becomes the new anchor.
    EXPECT_EQ(g.f.state().anchor, at(5));
    EXPECT_FALSE(g.f.state().upload_confirm);
}

TEST(HistoryPicking, ClicksWithShiftAndCtrl) {
    ui::Modifiers ctrl{.ctrl = true}, win{.super = true}, shift{.shift = true},
        both{.ctrl = true, .shift = true};
    Grid g;
    g.focus(0);
    // Ctrl with nothing picked picks the current capture too; the Windows key counts as Ctrl.
    g.f.update([&](HistoryPage& p, ui::App& app) { p.click_cell(at(3), ctrl, app); });
    EXPECT_EQ(g.f.state().picked, g.picks({0, 3}));
    g.f.update([&](HistoryPage& p, ui::App& app) { p.click_cell(at(5), win, app); });
    EXPECT_EQ(g.f.state().picked, g.picks({0, 3, 5}));
    // Shift from the anchor (the last Ctrl click) replaces; with Ctrl it adds.
    g.f.update([&](HistoryPage& p, ui::App& app) { p.click_cell(at(7), shift, app); });
    EXPECT_EQ(g.f.state().picked, g.picks({5, 6, 7}));
    EXPECT_EQ(g.f.state().anchor, at(5));
    g.f.update([&](HistoryPage& p, ui::App& app) { p.click_cell(at(1), both, app); });
    EXPECT_EQ(g.f.state().picked, g.picks({1, 2, 3, 4, 5, 6, 7}));
    // A plain click clears the picks and the armed upload, and closes the menu.
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.upload_confirm = 11;
        // A menu open on position 1 shows that a plain click closes it.
        p.capture_menu = main_window::CaptureMenu{at(1), {5, 5}};
        p.click_cell(at(2), {}, app);
    });
    EXPECT_TRUE(g.f.state().picked.empty());
    EXPECT_FALSE(g.f.state().upload_confirm);
    EXPECT_FALSE(g.f.state().capture_menu);
    EXPECT_EQ(g.f.current(), at(2));
}

TEST(HistoryPicking, CtrlClickOnTheOnlyPickUnpicksButFocusesIt) {
    Grid g;
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.picked = {at(4)};
        // Ctrl on the only pick removes it, leaving no picks, yet that capture still becomes
        // current.
        p.click_cell(at(4), {.ctrl = true}, app);
    });
    EXPECT_TRUE(g.f.state().picked.empty());
    EXPECT_EQ(g.f.current(), at(4));
}

TEST(HistoryPicking, ShiftClickFromAHiddenAnchorPicksOnlyTheClickedOne) {
    Grid g;
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.filter.app = "app3";  // only id 1003 (position 7) shows
        p.filters_changed(app);
        // The anchor at position 0 is hidden by the filter, so no range can start there and only
        // the clicked capture is picked.
        p.anchor = at(0);
        p.click_cell(at(7), {.shift = true}, app);
    });
    EXPECT_EQ(g.f.state().picked, g.picks({7}));
    EXPECT_EQ(g.f.state().anchor, at(0)) << "the hidden anchor stays";
}

TEST(HistoryPicking, CtrlAPicksEveryVisibleCaptureAndKeepsTheFocus) {
    Grid g;
    g.focus(3);
    g.f.update([](HistoryPage& p, ui::App&) {
        p.upload_confirm = 11;
        // One armed upload and one armed delete show that Ctrl-A keeps the first and clears the
        // second.
        p.delete_armed = 1001;
    });
    g.f.key("ctrl-a");
    EXPECT_EQ(g.f.state().picked.size(), 10u);
    EXPECT_EQ(g.f.current(), at(3));
    EXPECT_EQ(g.f.state().upload_confirm, 11u) << "picking keeps an armed upload";
    EXPECT_FALSE(g.f.state().delete_armed);
}

TEST(HistoryPicking, RightClickKeepsThePicksItLandsOn) {
    Grid g;
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.picked = {at(1), at(2), at(3)};
        // Right-clicking a picked capture keeps all picks and opens the menu on it.
        p.context_click(at(2), {40, 40}, app);
    });
    EXPECT_EQ(g.f.state().picked, g.picks({1, 2, 3}));
    ASSERT_TRUE(g.f.state().capture_menu);
    EXPECT_EQ(g.f.state().capture_menu->id, at(2));
    // Right-clicking an unpicked capture drops the picks and moves the focus and the anchor there.
    g.f.update([&](HistoryPage& p, ui::App& app) { p.context_click(at(6), {40, 40}, app); });
    EXPECT_TRUE(g.f.state().picked.empty());
    EXPECT_EQ(g.f.state().anchor, at(6));
    EXPECT_EQ(g.f.current(), at(6));
}

TEST(HistoryPicking, RightClickOnTheShownCaptureKeepsTheStatusLine) {
    Grid g;
    g.f.frame();
    // shown is filled by drawing the frame; the dereference assumes the first frame showed a
    // capture.
    const CaptureId shown = *g.f.state().shown;
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.status = "Link copied";
        p.context_click(shown, {40, 40}, app);
    });
    EXPECT_EQ(g.f.state().status, "Link copied");
    // focus_generation staying at 0 shows that no focus change was counted.
    EXPECT_EQ(g.f.state().focus_generation, 0u) << "no focus change, so no quick-switch timing";
}

TEST(HistoryKeys, TypingOnTheGridStartsASearch) {
    Grid g;
    const ui::FocusHandle search = g.f.app().read(g.f.state().search).focus;
    // A space alone and an Alt letter must leave the focus off the search box. A plain letter
    // moves the focus there and becomes the box's text.
    g.f.key("space", " ");
    g.f.key("alt-x", "x");
    EXPECT_FALSE(g.f.window->is_focused(search)) << "a blank alone, or Alt, types nothing";
    g.f.key("x", "x");
    EXPECT_TRUE(g.f.window->is_focused(search));
    EXPECT_EQ(g.f.app().read(g.f.state().search).text(), "x");
}

TEST(HistoryKeys, LeftAndRightStayInTheSearchBoxButUpAndDownMoveTheGrid) {
    Grid g;
    g.focus(5);
    g.f.key("p", "p");  // every capture's app name has a "p": the search hides none
    // Left and right stay in the search box, so the grid focus stays at 5. Down still moves the
    // grid, from 5 to 9.
    g.f.key("left");
    g.f.key("right");
    EXPECT_EQ(g.f.state().focus, at(5));
    g.f.key("down");
    EXPECT_EQ(g.f.state().focus, at(9));
}

TEST(HistoryKeys, EscapeUndoesOneThingAtATime) {
    Grid g;
    g.f.update([&](HistoryPage& p, ui::App& app) {
        p.picked = {at(1), at(2)};
        // Each Escape undoes one thing, in order: it closes the menu, then clears the picks, then
        // resets the zoom, and finally, with the empty search box focused, hands the focus back.
        p.context_click(at(1), {10, 10}, app);
    });
    g.f.key("escape");
    EXPECT_FALSE(g.f.state().capture_menu);
    EXPECT_EQ(g.f.state().picked.size(), 2u);
    g.f.key("escape");
    EXPECT_TRUE(g.f.state().picked.empty());
    g.f.update([](HistoryPage& p, ui::App&) { p.zoom = main_window::ViewerZoom{{10, 10}, 2}; });
    g.f.key("escape");
    EXPECT_FALSE(g.f.state().zoom);
    const ui::FocusHandle search = g.f.app().read(g.f.state().search).focus;
    g.f.window->focus(search);
    g.f.key("escape");
    EXPECT_FALSE(g.f.window->is_focused(search)) << "an empty search box gives the focus back to the page";
}

TEST(HistoryKeys, CtrlCCopiesTheCurrentPictureNotTheOnePicked) {
    Grid g;
    // Position 2 is id 1008, whose file is shot8.png. The pick at position 6 must not be what gets
    // copied.
    g.focus(2);
    g.f.update([&](HistoryPage& p, ui::App&) { p.picked = {at(6)}; });
    g.f.key("ctrl-c");
    // The copy finishes on another thread, so the UI loop is pumped until the status appears.
    ASSERT_TRUE(
        g.f.pump_until([&] { return g.f.state().status == std::optional<std::string>("Image copied"); }));
    // The lock is held while reading, because the executor writes this list.
    std::lock_guard lock(g.f.calls->copy_lock);
    ASSERT_EQ(g.f.calls->pictures_copied.size(), 1u);
    EXPECT_EQ(g.f.calls->pictures_copied[0], g.files.path() / "shot8.png");
}

TEST(HistoryKeys, CopyShortcutsWithoutAnythingToCopy) {
    Grid g;
    g.focus(0);
    // Position 0 has no link, so the link copy reports that there is nothing to copy.
    g.f.key("ctrl-shift-c");
    EXPECT_EQ(g.f.state().status, "That capture has no link yet");
    // Marking id 1010's file as missing makes Ctrl-C report it and Enter open nothing. Once the
    // check is reset, Enter opens shot10.png.
    g.f.update([](HistoryPage& p, ui::App&) { p.file_check = main_window::FileCheck{1010, false}; });
    g.f.key("ctrl-c");
    EXPECT_EQ(g.f.state().status, "The original file is gone");
    g.f.key("enter");
    EXPECT_TRUE(g.f.calls->opened.empty());
    g.f.update([](HistoryPage& p, ui::App&) { p.file_check.reset(); });
    g.f.key("enter");
    EXPECT_EQ(g.f.calls->opened, (std::vector<std::filesystem::path>{g.files.path() / "shot10.png"}));
}

TEST(HistoryKeys, ZoomKeysReachTheViewer) {
    Grid g;
    // A picture size is set directly, giving the viewer something to zoom.
    g.f.update([](HistoryPage& p, ui::App&) { p.picture_size = ui::Size{4000, 3000}; });
    g.f.key("ctrl-=");
    ASSERT_TRUE(g.f.state().zoom);
    const float zoomed = g.f.state().zoom->scale;
    // ctrl-+ zooms past the ctrl-= level, ctrl-- steps back to that level, and ctrl-0 removes the
    // zoom.
    g.f.key("ctrl-+");
    EXPECT_GT(g.f.state().zoom->scale, zoomed);
    g.f.key("ctrl--");
    EXPECT_FLOAT_EQ(g.f.state().zoom->scale, zoomed);
    g.f.key("ctrl-0");
    EXPECT_FALSE(g.f.state().zoom);
}

TEST(HistoryKeys, NothingWhileTheHistoryIsEmpty) {
    PageFixture f{std::vector<history_test::Capture>{}};
    const ui::FocusHandle search = f.app().read(f.state().search).focus;
    // With no captures, typing a letter does not move the focus to the search box.
    f.key("x", "x");
    EXPECT_FALSE(f.window->is_focused(search));
}

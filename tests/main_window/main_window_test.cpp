// The main window's frame: its size on the primary display, one window for
// every request, page switching through tabs and requests, and fresh pages
// after a close.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "base/log.h"
#include "capture/hotkey.h"
#include "config/settings_global.h"
#include "history_frame_fixture.h"
#include "main_window/main_window.h"
#include "platform/hotkey.h"

namespace {

using main_window::MainPage;
using main_window::MainView;
using main_window::MainWindowSlot;

// The four cases fit one rule: 96 less than the display on each side, capped at 1180 by 780. So
// 1280 by 720 gives min(1184, 1180) by min(624, 780), which is 1180 by 624. With no display known,
// the result is the cap itself.
TEST(MainWindowSize, FollowsThePrimaryDisplay) {
    struct Case {
        std::optional<ui::Size> display;
        ui::Size want;
    };
    // At 800 by 600 the rule gives 704 by 504, which is narrower than the 720 minimum checked
    // below. This function does not clamp to the minimum.
    for (const Case& c : {Case{ui::Size{1280, 720}, {1180, 624}}, Case{ui::Size{1920, 1080}, {1180, 780}},
                          // The minimum size is the window's option, not this rule's.
                          Case{ui::Size{800, 600}, {704, 504}}, Case{std::nullopt, {1180, 780}}})
        EXPECT_EQ(main_window::main_window_size(c.display), c.want);
    // The options are read with no display. Only fields that are fixed whatever the display are
    // checked here.
    auto options = main_window::main_window_options(std::nullopt);
    EXPECT_EQ(options.min_size, (ui::Size{720, 460}));
    EXPECT_EQ(options.title, "Morvane");
    EXPECT_FALSE(options.frame) << "the title bar is drawn by the window";
    EXPECT_EQ(options.kind, ui::WindowKind::Normal);
}

// Each test starts with a temporary home folder, default settings, and an active hotkey parsed
// from those settings. It also gets a five-entry history, default services and an empty window
// slot, so no main window exists yet.
class MainWindowTest : public testing::Test {
protected:
    // The home variable and the log folder point into the temporary folder before any global is
    // installed, so the globals set up below see the test's own home.
    MainWindowTest() {
        ::setenv("MORVANE_HOME", home_.path().c_str(), 1);
        base::set_log_folder(home_.path());
        ui::App& a = app();
        config::install_settings(a, config::Settings{});
        capture::ActiveHotkey active;
        active.hotkey_text = config::current_settings().hotkey;
        // value() assumes the default settings' hotkey parses; the fixture cannot be built
        // otherwise.
        active.registered = platform::hotkey_parse(active.hotkey_text).value();
        a.set_global(std::move(active));
        library::History history;
        history.entries = history_frame_test::entries(5);
        history.version = 1;
        a.set_global(std::move(history));
        // An empty slot holds no window id, so slot_window() returns 0 until open_main_window
        // fills it.
        a.set_global(main_window::MainWindowServices{});
        a.set_global(MainWindowSlot{});
    }
    // Only the slot's window is closed. Events are then processed so the close has finished before
    // the next test builds its own globals.
    ~MainWindowTest() override {
        for (ui::Window* w : app().windows())
            if (w->id() == slot_window()) w->close();
        QCoreApplication::processEvents();
        ::unsetenv("MORVANE_HOME");
    }
    ui::App& app() { return history_frame_test::test_app(); }
    // 0 stands for "no window" whenever the slot is empty.
    ui::WindowId slot_window() { return app().global<MainWindowSlot>().window.value_or(0); }
    ui::Window* window() { return app().window(slot_window()); }
    // The static_cast trusts that the slot window's root view is a MainView. Callers check
    // window() first.
    const MainView& view() { return *static_cast<const MainView*>(window()->root().view); }
    std::size_t open_windows() {
        std::size_t n = 0;
        for (ui::Window* w : app().windows())
            n += w->root().view && dynamic_cast<MainView*>(w->root().view) ? 1 : 0;
        return n;
    }

    e2e::TempDir home_;
};

// Each open request goes to the single window held in the slot, and only the page or the History
// state changes.
TEST_F(MainWindowTest, OneWindowForEveryRequest) {
    main_window::open_main_window(app(), MainPage::Keep);
    ASSERT_TRUE(window());
    EXPECT_EQ(view().page, MainPage::History) << "a new window asked to keep the page shows History";
    const ui::WindowId first = slot_window();

    main_window::open_main_window(app(), MainPage::Settings);
    EXPECT_EQ(slot_window(), first);
    EXPECT_EQ(open_windows(), 1u);
    EXPECT_EQ(view().page, MainPage::Settings);
    // Only the current page is drawn: with Settings showing, the frame has no history-page
    // element.
    EXPECT_EQ(window()->draw().find("history-page"), nullptr);

    // A capture asked for while Settings shows: Settings stays, History points at it.
    const auto& entries = app().global<library::History>().entries;
    // An entry id with Keep leaves the page as it is and sets both the History focus and the
    // scroll target to that entry.
    main_window::open_main_window(app(), MainPage::Keep, entries[1].id);
    EXPECT_EQ(view().page, MainPage::Settings);
    EXPECT_EQ(app().read(view().history).focus, entries[1].id);
    EXPECT_EQ(app().read(view().history).scroll_to, entries[1].id);
}

TEST_F(MainWindowTest, TabsSwitchThePageAndTheFocus) {
    main_window::open_main_window(app(), MainPage::History);
    ASSERT_TRUE(window());
    const ui::Frame& frame = window()->draw();
    ASSERT_TRUE(frame.find("tab-history"));
    ASSERT_TRUE(frame.find("history-page"));
    const ui::LaidOut* tab = frame.find("tab-settings");
    ASSERT_TRUE(tab);
    // The click lands at the centre of the tab's laid-out bounds, sent as a press and release
    // through the window's input path.
    ui::Point p{tab->bounds.x + tab->bounds.width / 2, tab->bounds.y + tab->bounds.height / 2};
    window()->mouse_down(p);
    window()->mouse_up(p);
    EXPECT_EQ(view().page, MainPage::Settings);
    // Switching pages also moves keyboard focus to the Settings page's own focus handle.
    EXPECT_TRUE(window()->is_focused(app().read(view().settings).focus));
    EXPECT_EQ(window()->draw().find("history-page"), nullptr);
}

TEST_F(MainWindowTest, ClosingGivesTheNextWindowFreshPages) {
    main_window::open_main_window(app(), MainPage::History);
    ASSERT_TRUE(window());
    // This sets an active filter and a selection of two items, so the check after reopening can
    // tell a fresh History page from a kept one.
    app().update(view().history, [](main_window::HistoryPage& p, ui::App& app) {
        p.filter.words = {"zzz"};
        p.filters_changed(app);
        p.picked = {1, 2};
    });
    const ui::WindowId first = slot_window();
    window()->close();
    // Processing events lets the close finish, so the window is gone from the app before the
    // reopen.
    QCoreApplication::processEvents();
    ASSERT_EQ(app().window(first), nullptr);

    main_window::open_main_window(app(), MainPage::Keep);
    ASSERT_TRUE(window());
    // The reopened window gets a new id, and its pages start from their defaults.
    EXPECT_NE(slot_window(), first);
    EXPECT_EQ(view().page, MainPage::History);
    EXPECT_FALSE(app().read(view().history).filter.is_active());
    EXPECT_TRUE(app().read(view().history).picked.empty());
}

}  // namespace

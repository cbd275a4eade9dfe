// The main window of the real program: opened from the tray, a second start
// and the preview card; its History page following the captures; a fresh
// page after closing; the Settings page recording a hotkey and saving a field.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/main_window.h"
#include "e2e/road.h"
#include "e2e/tray_host.h"

namespace {

using namespace std::chrono_literals;

class MainWindow : public e2e::Road {
protected:
    e2e::Env env() const { return {{"DISPLAY", x->display()}}; }
    // Captures of an earlier run, as their history lines (no picture files needed).
    void write_history(int count) {
        std::ofstream out(home.path() / "history.jsonl");
        for (int i = 0; i < count; ++i)
            out << R"({"id":)" << 1797238800000ULL + static_cast<std::uint64_t>(i) * 60000
                << R"(,"path":"/nonexistent/earlier-)" << i
                << R"(.png","app":"editor","title":"t","width":640,"height":480})"
                << "\n";
    }
    std::string text_of(const std::string& window, std::optional<e2e::Region> region = std::nullopt) {
        return e2e::window_text(x->display(), window, region);
    }
    void expect_text(const std::string& window, std::string_view needle, std::optional<e2e::Region> region) {
        std::string last;
        EXPECT_TRUE(e2e::wait_window_text(x->display(), window, needle, last, region)) << needle << " in:\n"
                                                                                       << last;
    }
    // The History page's count, at the right of its header.
    void expect_count(const std::string& window, std::string_view count) {
        auto g = e2e::window_geometry(env(), window);
        ASSERT_TRUE(g);
        expect_text(window, count, e2e::header_right(g->width));
    }
};

TEST_F(MainWindow, TrayHistoryShowsEarlierCapturesAndANewOneJoinsThem) {
    open_display();
    e2e::Program host({"trayer", "--edge", "top", "--align", "right"}, env());
    write_settings("{}");
    write_history(2);
    ASSERT_NO_FATAL_FAILURE(start_app());
    std::optional<e2e::WindowInfo> icon;
    e2e::wait_until([&] { return (icon = e2e::docked_icon(env())).has_value(); }, 10s, 100ms);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(e2e::visible_main_windows(env()).empty()) << "not a first run: no window at the start";

    // The menu's first item, "History", by the keyboard once the menu is painted.
    auto before = e2e::top_level_ids(env());
    xdo({"mousemove", std::to_string(icon->x + icon->width / 2), std::to_string(icon->y + icon->height / 2),
         "click", "3"});
    auto menu = e2e::new_popup(env(), before);
    ASSERT_TRUE(menu) << "no menu";
    EXPECT_TRUE(e2e::wait_until(
        [&] { return e2e::window_text(x->display(), menu->id).find("History") != std::string::npos; }, 8s,
        100ms));
    xdo({"key", "Down", "Return"});
    const std::string window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    expect_count(window, "2 captures");

    // A capture taken while the window is open joins the grid.
    ASSERT_NO_FATAL_FAILURE(press_hotkey());
    ASSERT_NO_FATAL_FAILURE(drag(250, 200, 651, 480));
    ASSERT_NO_FATAL_FAILURE(wait_delivered());
    expect_count(window, "3 captures");
    EXPECT_EQ(e2e::visible_main_windows(env()), std::vector<std::string>{window});
}

TEST_F(MainWindow, ClosingAndReopeningGivesAFreshPage) {
    open_display();
    write_settings("{}");
    write_history(2);
    ASSERT_NO_FATAL_FAILURE(start_app({"--history"}));
    std::string window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    expect_count(window, "2 captures");

    // A search that matches nothing.
    auto search = e2e::wait_word(x->display(), window, "Search", e2e::header_left());
    ASSERT_TRUE(search);
    e2e::click_in_window(env(), window, search->x + 10, search->y + search->height / 2);
    xdo({"type", "--delay", "20", "qqqzzz"});
    // Filtered: the count reads "0 of 2" beside a "Clear" button, which OCR reads reliably.
    expect_count(window, "Clear");

    e2e::close_main_window(env(), window);
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::visible_main_windows(env()).empty(); }, 10s, 100ms));
    EXPECT_TRUE(app->running());

    // A second start opens a new window with an empty search.
    e2e::Program second({e2e::binary().string()}, home.env(*x));
    EXPECT_EQ(second.wait_exit(15s), 0);
    window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    expect_count(window, "2 captures");
    EXPECT_TRUE(text_of(window, e2e::header_left()).find("qqq") == std::string::npos)
        << "an empty search box";
}

TEST_F(MainWindow, PreviewCardClickOpensTheWindowOnItsCapture) {
    open_display();
    write_settings(R"({"animations": false})");
    write_history(3);
    ASSERT_NO_FATAL_FAILURE(start_app());
    ASSERT_NO_FATAL_FAILURE(press_hotkey());
    ASSERT_NO_FATAL_FAILURE(drag(250, 200, 651, 480));
    ASSERT_NO_FATAL_FAILURE(wait_delivered());
    std::string card = wait_window("Morvane preview", 20s);
    ASSERT_FALSE(card.empty()) << home.log();
    auto g = e2e::window_geometry(env(), card);
    ASSERT_TRUE(g);
    // The picture, away from the card's buttons.
    xdo({"mousemove", std::to_string(g->x + g->width / 2), std::to_string(g->y + 60), "click", "1"});
    const std::string window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    expect_count(window, "4 captures");
}

TEST_F(MainWindow, HotkeyRecordedOnTheSettingsPageTakesOver) {
    open_display();
    write_settings("{}");
    ASSERT_NO_FATAL_FAILURE(start_app({"--settings"}));
    const std::string window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    auto button = e2e::wait_word(x->display(), window, "Ctrl", e2e::Region{0, 36, 600, 260});
    ASSERT_TRUE(button) << text_of(window, e2e::Region{0, 36, 600, 260});
    e2e::click_in_window(env(), window, button->x + button->width / 2, button->y + button->height / 2);
    ASSERT_TRUE(home.wait_for_log("recording started")) << home.log();
    xdo({"key", "ctrl+shift+e"});
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            return e2e::Program::slurp(home.path() / "settings.json")
                       .find(R"("hotkey": "ctrl+shift+KeyE")") != std::string::npos;
        },
        10s))
        << e2e::Program::slurp(home.path() / "settings.json") << home.log();

    // The old hotkey no longer starts a capture; the new one does.
    xdo({"key", "ctrl+alt+w"});
    EXPECT_FALSE(home.wait_for_log("visible after", 1500ms)) << home.log();
    xdo({"key", "ctrl+shift+e"});
    EXPECT_TRUE(home.wait_for_log("visible after", 10s)) << home.log();
    xdo({"key", "Escape"});
}

TEST_F(MainWindow, TypingInASettingsFieldSavesIt) {
    open_display();
    write_settings(R"({"file_name": "shot"})");
    ASSERT_NO_FATAL_FAILURE(start_app({"--settings"}));
    const std::string window = e2e::wait_main_window(env());
    ASSERT_FALSE(window.empty()) << home.log();
    // The field sits under its "File name" label. Its own text is no landmark:
    // the example under it reads "shot.png" too, and OCR often reads the field's
    // "shot" worse than the example.
    const e2e::Region saving{0, 200, 600, 500};
    auto label = e2e::wait_word(x->display(), window, "File", saving);
    ASSERT_TRUE(label) << text_of(window, saving);
    // Past the label's line and the gap, into the middle of the field's 32 px.
    e2e::click_in_window(env(), window, label->x + 150, label->y + label->height + 25);
    ASSERT_EQ(xdo({"key", "End"}).status, 0);
    // Text that starts with "-" would be taken for one of xdotool's options and typed nowhere.
    ASSERT_EQ(xdo({"type", "--delay", "20", "x7"}).status, 0);
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            return e2e::Program::slurp(home.path() / "settings.json").find(R"("file_name": "shotx7")") !=
                   std::string::npos;
        },
        10s))
        << e2e::Program::slurp(home.path() / "settings.json") << home.log();
}

}  // namespace

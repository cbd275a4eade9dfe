/*
 * Drives theme::apply_setting against a live app with one open window whose view counts its
 * renders, and checks which theme becomes current and whether windows redraw. The current theme
 * index is process-wide, so SetUp and TearDown both reset it to 0. pump lets queued redraws run
 * before any count is read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "framework/app.h"
#include "ui/theme.h"

namespace {

// Counts its renders: a redraw of its window renders it again.
class Counter : public ui::View {
public:
    int renders = 0;
    ui::Element render(ui::Window&, ui::App&) override {
        ++renders;
        return ui::div().size_full().bg(ui::rgb(theme::current().background));
    }
};

class ThemeApply : public ::testing::Test {
protected:
    // app is declared before view so that it exists when view is made from it; members are
    // destroyed in reverse order, so view goes first.
    std::unique_ptr<ui::App> app = std::make_unique<ui::App>();
    ui::Entity<Counter> view = app->new_entity<Counter>();

    void SetUp() override {
        theme::exchange_index(0);
        ui::WindowOptions options;
        options.logical_size = {50, 50};
        options.focus = false;
        app->open_window(options, view);
        pump();
    }
    void TearDown() override { theme::exchange_index(0); }

    // Spins the Qt event loop for 100 ms in turns of at most 20 ms, so a redraw asked for by
    // apply_setting has run before renders() is read.
    void pump() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    int renders() { return app->read(view).renders; }
    void set_theme(std::string key) { theme_key = std::move(key); }
    std::string theme_key;
};

TEST_F(ThemeApply, SystemFollowsTheAppearanceAndRedrawsOnlyOnAChange) {
    set_theme("system");
    app->set_appearance(ui::Appearance::Dark);
    theme::apply_setting(*app, theme_key);
    // A dark appearance maps "system" to index 0, as the SettingSelectsIndex table also expects.
    EXPECT_EQ(theme::current_theme.load(), 0u);
    pump();
    const int at_rest = renders();

    app->set_appearance(ui::Appearance::Light);
    theme::apply_setting(*app, theme_key);
    EXPECT_EQ(theme::current().key, "paper");
    pump();
    EXPECT_GT(renders(), at_rest) << "a new theme redraws every window";

    const int after_change = renders();
    // This repeat of "system" under a light appearance and the fixed "paper" key both resolve to
    // index 1, which is already current.
    theme::apply_setting(*app, theme_key);
    set_theme("paper");
    theme::apply_setting(*app, theme_key);  // the same index through a fixed key
    pump();
    EXPECT_EQ(renders(), after_change) << "the same theme again redraws nothing";
}

TEST_F(ThemeApply, UnknownKeysSelectRazozo) {
    for (const char* key : {"Paper", "", "dark", "ember"}) {
        set_theme(key);
        theme::apply_setting(*app, theme_key);
        EXPECT_EQ(theme::current().key, std::string(key) == "ember" ? "ember" : "razozo") << key;
    }
}

}  // namespace

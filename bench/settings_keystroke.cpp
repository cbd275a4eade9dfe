// One keystroke in a Settings page field, from the key press to the saved
// settings file and the redrawn page (1000 x 900 px, both columns), and the
// two halves alone: the save (written, flushed to the disk, renamed) and the
// redraw (render, layout and paint).
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <memory>

#include "base/log.h"
#include "capture/hotkey.h"
#include "config/settings.h"
#include "config/settings_global.h"
// The harness names the program; this benchmark starts none.
#define MORVANE_BINARY ""
#include "../tests/e2e/harness.h"
#include "framework/app.h"
#include "framework/window.h"
#include "main_window/settings_page.h"
#include "ui/text_input.h"

namespace {

class Host : public ui::View {
public:
    ui::Element render(ui::Window&, ui::App&) override {
        return ui::div().flex_col().size_full().child(ui::view(page));
    }
    ui::Entity<main_window::SettingsPage> page;
};

struct Setup {
    Setup() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("MORVANE_HOME", home.path().c_str(), 1);
        base::set_log_folder(home.path());
        app = std::make_unique<ui::App>();
        ui_kit::bind_text_input_keys(*app);
        config::install_settings(*app, config::Settings{});
        capture::ActiveHotkey active;
        active.hotkey_text = "ctrl+alt+KeyW";
        active.registered = platform::hotkey_parse(active.hotkey_text).value();
        app->set_global(std::move(active));
        ui::WindowOptions options;
        options.headless = true;
        options.logical_size = {1000, 900};
        auto host = app->new_entity<Host>();
        window = app->open_window(options, host);
        page = main_window::SettingsPage::create(*window, *app, main_window::lower_settings_services());
        app->update(host, [&](Host& h, ui::App&) { h.page = page; });
        window->paint_to_image();
        field = app->read(page).imgur_client_id_input;
        window->focus(app->read(field).focus);
    }
    e2e::TempDir home;
    std::unique_ptr<ui::App> app;
    ui::Window* window = nullptr;
    ui::Entity<main_window::SettingsPage> page;
    ui_kit::TextInputHandle field;
};

Setup& setup() {
    static Setup* s = new Setup();
    return *s;
}

// Types a letter, then takes it back, so the text stays short: two keystrokes
// per iteration, each saving the file and redrawing the page.
void BM_KeystrokeToSavedFileAndRedrawnPage(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.window->key_down(ui::Keystroke{{}, "a"}, "a");
        benchmark::DoNotOptimize(s.window->paint_to_image());
        s.window->dispatch_action(text_input::Backspace);
        benchmark::DoNotOptimize(s.window->paint_to_image());
    }
    if (config::current_settings().imgur_client_id != "")
        state.SkipWithError("the field did not take the keys");
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeToSavedFileAndRedrawnPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveSettings(benchmark::State& state) {
    setup();
    config::Settings settings;
    for (auto _ : state) {
        settings.imgur_client_id = settings.imgur_client_id.empty() ? "a" : "";
        benchmark::DoNotOptimize(config::save_settings(settings));
    }
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RedrawSettingsPage(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        s.app->notify(s.page);
        benchmark::DoNotOptimize(s.window->paint_to_image());
    }
}
BENCHMARK(BM_RedrawSettingsPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The Settings page in a window of its own: a temporary home folder, the two
// globals the page reads, and services that record what the page asked for.
// Headless for the view tests; a real window on an X server for the child
// process of settings_window_test.cpp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "capture/hotkey.h"
#include "config/settings.h"
#include "config/settings_global.h"
#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/layout.h"
#include "framework/window.h"
#include "main_window/settings_page.h"
#include "support/page_host.h"
#include "support/ui_app.h"
#include "ui/kit.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace settings_test {

using main_window::SettingsPage;

inline ui::App& test_app() { return test_support::ui_app_with_text_keys(); }

// The window's root: the page filling it, as the main window will show it.
using Host = test_support::PageHost<SettingsPage>;

// What the fake services were asked.
struct Calls {
    std::vector<bool> sign_in_writes;
    std::vector<std::string> links;
    std::vector<std::filesystem::path> folders_opened;
    std::vector<std::string> folder_prompts;
    int updates_started = 0;
};

struct Fakes {
    platform::SignInTarget sign_in;
    Result<void> sign_in_write{};
    std::optional<std::string> sign_in_refusal;
    std::optional<std::string> elevation_refusal;
    bool elevated = false;
    std::vector<std::string> languages;
    std::optional<main_window::UpdateOffer> offer;
    std::optional<std::filesystem::path> picked_folder;  // the folder chooser's answer
    bool real_keyboard_hook = false;
    bool hook_fails = false;
};

class PageFixture {
public:
    explicit PageFixture(config::Settings settings = {}, bool headless = true, ui::Size size = {1000, 900})
        : fakes(std::make_shared<Fakes>()), calls(std::make_shared<Calls>()) {
        previous_home_ = std::getenv("MORVANE_HOME") ? std::optional<std::string>(std::getenv("MORVANE_HOME"))
                                                     : std::nullopt;
        ::setenv("MORVANE_HOME", home_.path().c_str(), 1);
        previous_log_ = base::log_folder();
        base::set_log_folder(home_.path());
        config::SETTINGS_SAVABLE = true;
        theme::exchange_index(0);
        ui::App& app = test_app();
        config::install_settings(app, std::move(settings));
        capture::ActiveHotkey active;
        active.hotkey_text = config::current_settings().hotkey;
        active.registered = platform::hotkey_parse(active.hotkey_text).value();
        app.set_global(std::move(active));

        ui::WindowOptions options;
        options.headless = headless;
        options.show = !headless;
        options.focus = !headless;
        options.logical_size = size;
        options.title = "Settings page test";
        host_ = app.new_entity<Host>();
        window = app.open_window(options, host_);
        page = SettingsPage::create(*window, app, services());
        app.update(host_, [&](Host& h, ui::App&) { h.page = page; });
        window->draw();
    }
    ~PageFixture() {
        if (window) window->close();
        capture::remove_keyboard_hook(app());
        if (previous_home_)
            ::setenv("MORVANE_HOME", previous_home_->c_str(), 1);
        else
            ::unsetenv("MORVANE_HOME");
        base::set_log_folder(previous_log_);
        config::SETTINGS_SAVABLE = true;
    }
    PageFixture(const PageFixture&) = delete;
    PageFixture& operator=(const PageFixture&) = delete;

    ui::App& app() { return test_app(); }
    const SettingsPage& state() { return app().read(page); }
    template <typename F>
    void update(F&& f) {
        app().update(page, [&](SettingsPage& p, ui::App& app) { f(p, app); });
    }
    const ui::Frame& frame() { return window->draw(); }
    const config::Settings& settings() { return config::current_settings(); }

    std::filesystem::path home() const { return home_.path(); }
    std::string settings_file() const { return e2e::Program::slurp(home_.path() / "settings.json"); }
    std::string log() const { return e2e::Program::slurp(home_.path() / "morvane.log"); }

    // A click in the middle of the element, through the window's input path.
    bool click(std::string_view id) { return test_support::click_middle(*window, frame(), id); }

    // Types into a field as the platform's text input would.
    void type(const ui_kit::TextInputHandle& field, std::string_view text) {
        window->focus(app().read(field).focus);
        ui_kit::type_into_text_input(app(), field, text);
    }

    // The text colour in force at the element (its own or inherited), in the last frame.
    ui::Color text_colour(std::string_view id) {
        const ui::LaidOut* node = window->last_frame()->find(id);
        return node ? node->text_style.color : ui::Color{};
    }

    std::shared_ptr<Fakes> fakes;
    std::shared_ptr<Calls> calls;
    ui::Window* window = nullptr;
    ui::Entity<SettingsPage> page;

private:
    main_window::SettingsServices services() {
        auto f = fakes;
        auto c = calls;
        main_window::SettingsServices s;
        // A bus read still running on the executor when the test program
        // exits would meet Qt's torn-down statics.
        s.read_desktop_animations = [] { return std::optional<bool>{}; };
        s.sign_in_state = [f] { return f->sign_in; };
        s.set_sign_in_entry = [f, c](bool on) -> Result<void> {
            c->sign_in_writes.push_back(on);
            if (!f->sign_in_write) return f->sign_in_write;
            f->sign_in = on ? platform::SignInTarget{platform::SignInTarget::Kind::ThisProgram, {}}
                            : platform::SignInTarget{};
            return {};
        };
        s.sign_in_refusal = [f] { return f->sign_in_refusal; };
        s.elevation_refusal = [f] { return f->elevation_refusal; };
        s.process_is_elevated = [f] { return f->elevated; };
        s.recognizer_languages = [f] { return f->languages; };
        s.open_https_link = [c](std::string_view link) { c->links.emplace_back(link); };
        s.open_folder = [c](const std::filesystem::path& folder) { c->folders_opened.push_back(folder); };
        s.language_folder = [] { return std::filesystem::path("/usr/share/tessdata-test"); };
        s.prompt_for_folder = [f, c](ui::App& app, const std::string& prompt,
                                     main_window::FolderAnswer answer) {
            c->folder_prompts.push_back(prompt);
            app.spawn([answer, folder = f->picked_folder](ui::App& app) { answer(folder, app); });
        };
        s.install_keyboard_hook = [f](ui::App& app, capture::RecorderSender sender,
                                      unsigned long window) -> Result<void> {
            if (f->real_keyboard_hook) return capture::install_keyboard_hook(app, std::move(sender), window);
            if (f->hook_fails)
                return base::fail("could not install the keyboard hook: the window is not visible");
            auto recorder = std::make_unique<capture::KeyRecorder>();
            recorder->sender = std::move(sender);
            capture::set_recorder_state(app, std::move(recorder));
            return {};
        };
        s.update_offer = [f](ui::App&) { return f->offer; };
        s.start_update = [c](ui::App&) { ++c->updates_started; };
        return s;
    }

    e2e::TempDir home_;
    std::optional<std::string> previous_home_;
    std::filesystem::path previous_log_;
    ui::Entity<Host> host_;
};

// The texts of the element's subtree, in paint order.
inline std::vector<std::string> texts_under(const ui::Frame& frame, std::string_view id) {
    std::vector<std::string> out;
    const ui::LaidOut* owner = frame.find(id);
    if (!owner) return out;
    for (int i = int(owner - frame.nodes.data()); i < owner->end; ++i)
        if (frame.nodes[i].element->kind == ui::ElementKind::Text)
            out.push_back(frame.nodes[i].element->text);
    return out;
}

// The ids of the element's subtree that name controls (non-empty ids), in paint order.
inline std::vector<std::string> ids_under(const ui::Frame& frame, std::string_view id) {
    std::vector<std::string> out;
    const ui::LaidOut* owner = frame.find(id);
    if (!owner) return out;
    for (int i = int(owner - frame.nodes.data()) + 1; i < owner->end; ++i)
        if (!frame.nodes[i].element->id().empty()) out.push_back(frame.nodes[i].element->id());
    return out;
}

}  // namespace settings_test

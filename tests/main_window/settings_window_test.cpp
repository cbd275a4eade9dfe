// The Settings page in a real window on a private X server, driven with
// xdotool. Qt picks its platform once per process, so each case runs in a
// child process of this test program, on a display of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/settings_page_services.h"
#include "app/trust.h"
#include "capture/hotkey.h"
#include "main_window/settings_fixture.h"
#include "support/child_entry.h"
#include "ui/theme.h"

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using main_window::HotkeyRecorderState;
using main_window::SettingsPage;
using settings_test::PageFixture;
using namespace std::chrono_literals;

namespace {

// Names the case that a child process runs. run_case sets it for the child, and
// settings_window_child reads it to choose the case.
constexpr const char* CHILD_VARIABLE = "MORVANE_SETTINGS_WINDOW_CHILD";

// ---- The child's side

// Runs a command to its end while Qt keeps serving this process's windows.
// xdotool's --sync waits for a change that may never come (a focus already
// given, a window the server moved on from): past the limit it is a failure
// with a message, not a child that hangs until the parent's deadline.
e2e::RunResult run_pumping(std::vector<std::string> argv, std::chrono::seconds limit = 15s) {
    // The child polls the program in 5 ms slices of Qt event processing, so its own windows keep
    // answering xdotool while it waits.
    e2e::Program p(std::move(argv));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (p.running() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // After the limit, the program is killed. The wait with no delay then yields -1 if no status
    // is available, and every caller's status == 0 check fails on that.
    if (p.running()) p.signal(SIGKILL);
    e2e::RunResult r;
    r.status = p.wait_exit(0ms).value_or(-1);
    r.out = p.out();
    return r;
}

// Qt events are processed before each check, every 5 ms. The call returns false if done() has not
// held by the time-out, and the callers turn that into a Failure through require.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return e2e::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return done();
        },
        timeout, 5ms);
}

// Thrown by require. settings_window_child catches it, prints the text and returns 1, so a case
// stops at its first unmet check.
struct Failure {
    std::string text;
};

void require(bool ok, const std::string& what) {
    if (!ok) throw Failure{what};
}

// A shown, focused page of 1000 x 900 px at the top-left of the screen.
class OnX {
public:
    // The window's tooltip sink is replaced with one that does nothing. The window must be visible
    // before xdotool moves it. Moving it to the screen's top-left puts its origin at a known
    // place. The constructor finishes only when the window reports itself active, so each case
    // starts with the keyboard on the page.
    explicit OnX(config::Settings settings = {}) : f(std::move(settings), false, {1000, 900}) {
        xid = f.window->native_id();
        capture::set_hotkey_tooltip_sink(f.app(), [](const std::string&) {});
        require(pump_until([&] { return f.window->visible(); }), "the window did not show");
        require(run_pumping({"xdotool", "windowmove", "--sync", std::to_string(xid), "0", "0"}).status == 0,
                "xdotool windowmove failed");
        // A window manager gives the focus to whom it activates; without one the focus is set directly.
        const char* focus = std::getenv("MORVANE_SETTINGS_WINDOW_WM") ? "windowactivate" : "windowfocus";
        require(run_pumping({"xdotool", focus, "--sync", std::to_string(xid)}).status == 0,
                std::string("xdotool ") + focus + " failed");
        require(pump_until([&] { return f.window->is_active(); }), "the window did not become active");
    }

    void click_at(ui::Point p) {
        // Page coordinates are logical, but xdotool works in device pixels relative to the window,
        // so they are scaled. For example, with a scale of 2, the point (100, 50) is clicked at
        // (200, 100).
        float s = f.window->scale_factor();
        require(run_pumping({"xdotool", "mousemove", "--window", std::to_string(xid),
                             std::to_string(int(p.x * s)), std::to_string(int(p.y * s)), "click", "1"})
                        .status == 0,
                "xdotool click failed");
    }
    void click(std::string_view id) {
        // The click goes to the centre of the element in the last drawn frame. For example, bounds
        // x = 10 and width = 100 give x = 60. An element that is missing, or the lack of any
        // frame, is a failure.
        const ui::LaidOut* node = f.window->last_frame() ? f.window->last_frame()->find(id) : nullptr;
        require(node != nullptr, "no element " + std::string(id) + " to click");
        click_at({node->bounds.x + node->bounds.width / 2, node->bounds.y + node->bounds.height / 2});
    }
    // Clicks into a shown field and waits until it has the keyboard focus.
    void click_field(const ui_kit::TextInputHandle& field) {
        require(pump_until([&] { return f.app().read(field).laid_out_bounds.has_value(); }),
                "the field was not drawn");
        ui::Rect b = *f.app().read(field).laid_out_bounds;
        // The click lands 4 px inside the right edge, at half the height. The field cases expect
        // the typed text to come after what the field already held.
        click_at({b.x + b.width - 4, b.y + b.height / 2});
        require(pump_until([&] { return f.window->is_focused(f.app().read(field).focus); }),
                "the click did not focus the field");
    }
    void keys(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        require(run_pumping(std::move(args)).status == 0, "xdotool failed");
    }
    // The file is polled because the save can land after the keystrokes. It passes as soon as the
    // text appears, or fails after pump_until's default time-out.
    bool file_has(const std::string& text) {
        return pump_until([&] { return f.settings_file().find(text) != std::string::npos; });
    }

    PageFixture f;
    unsigned long xid = 0;
};

// ---- Cases

void typing_into_each_field_saves_it() {
    OnX x;
    struct Case {
        config::UploadHost host;
        ui_kit::TextInputHandle SettingsPage::*field;
        std::string key;
    };
    // The upload host is switched only when it differs from the case's host. Each field is paired
    // with the host shown with it, and with the key it is saved under.
    for (const Case& c : std::initializer_list<Case>{
             {config::UploadHost::Imgur, &SettingsPage::file_name_input, "file_name"},
             {config::UploadHost::Imgur, &SettingsPage::imgur_client_id_input, "imgur_client_id"},
             {config::UploadHost::Catbox, &SettingsPage::catbox_userhash_input, "catbox_userhash"},
             {config::UploadHost::Custom, &SettingsPage::custom_url_input, "custom_url"},
             {config::UploadHost::Custom, &SettingsPage::custom_field_input, "custom_field"},
             {config::UploadHost::Custom, &SettingsPage::custom_header_input, "custom_header"},
             {config::UploadHost::Custom, &SettingsPage::custom_link_path_input, "custom_link_path"},
         }) {
        if (x.f.settings().host != c.host) (void)config::set_host(c.host);
        // A member pointer picks the field's handle out of the page state.
        const auto& field = x.f.state().*c.field;
        std::string before = x.f.app().read(field).text();
        x.click_field(field);
        x.keys({"type", "--delay", "20", "q7"});
        // The expected JSON fragment is built from the key and the old text. For example,
        // file_name holding {date}_{time}_{window} must be saved as "file_name":
        // "{date}_{time}_{window}q7".
        std::string want = "\"" + c.key + "\": \"" + before + "q7\"";
        require(x.file_has(want), "settings.json does not hold " + want + ":\n" + x.f.settings_file());
        require(x.f.app().read(field).text() == before + "q7",
                "the field shows " + x.f.app().read(field).text());
    }
}

// Focus moves between two fields. Returning to the first appends C after the earlier A, and the
// second field keeps only its B.
void two_fields_take_typing_each_into_itself() {
    OnX x;
    const auto& p = x.f.state();
    x.click_field(p.file_name_input);
    x.keys({"type", "A"});
    require(x.file_has("\"file_name\": \"{date}_{time}_{window}A\""),
            "the file name did not take A:\n" + x.f.settings_file());
    x.click_field(p.imgur_client_id_input);
    x.keys({"type", "B"});
    require(x.file_has("\"imgur_client_id\": \"B\""),
            "the client id did not take B:\n" + x.f.settings_file());
    x.click_field(p.file_name_input);
    x.keys({"type", "C"});
    require(x.file_has("\"file_name\": \"{date}_{time}_{window}AC\""),
            "the file name did not take C:\n" + x.f.settings_file());
    require(x.f.settings().imgur_client_id == "B", "the client id holds " + x.f.settings().imgur_client_id);
}

// The colour of one pixel of our window, as the X server shows it.
std::uint32_t screen_pixel(unsigned long xid, ui::Point p, float scale) {
    // Opens a separate connection to the same display and reads one device pixel of the window.
    // The point is scaled like a click.
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0xFFFFFFFF;
    XImage* image = XGetImage(d, xid, int(p.x * scale), int(p.y * scale), 1, 1, AllPlanes, ZPixmap);
    // The mask keeps the red, green and blue bytes. On failure, the value returned has its top
    // byte set instead.
    std::uint32_t value = image ? std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xFFFFFFFF;
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return value;
}

bool near_rgb(std::uint32_t a, std::uint32_t b) {
    // Each colour byte may differ by at most 2. For example, 0x102030 and 0x112233 differ by 1, 2
    // and 3, so they fail on the last byte.
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

void a_theme_chip_switches_the_colours() {
    OnX x;
    // The observer reapplies the saved theme whenever the settings change, so a click on a chip
    // shows up in the window's colours. The observer lives as long as follow.
    auto follow = x.f.app().observe_global<config::Settings>(
        [](ui::App& app) { theme::apply_setting(app, config::current_settings().theme); });
    const ui::LaidOut* panel = x.f.window->last_frame()->find("section-hotkey");
    require(panel != nullptr, "no hotkey section");
    // Inside the panel's bottom padding, away from its text and corners.
    ui::Point inside{panel->bounds.x + panel->bounds.width / 2, panel->bounds.y + panel->bounds.height - 5};
    const float scale = x.f.window->scale_factor();
    const auto& razozo = theme::themes[0];
    // The index is checked right below, so a reordered theme list fails with a clear message
    // rather than a wrong colour.
    const auto& ocean = theme::themes[5];
    require(ocean.key == "ocean", "the sixth theme is not ocean");
    require(pump_until([&] { return near_rgb(screen_pixel(x.xid, inside, scale), razozo.panel); }),
            "the panel is not in Razozo's colour at first");
    x.click("theme-ocean");
    require(x.file_has("\"theme\": \"ocean\""), "settings.json does not hold the ocean theme");
    require(pump_until([&] { return near_rgb(screen_pixel(x.xid, inside, scale), ocean.panel); }),
            "the panel did not take Ocean's colour");
}

void switch_rows_save_their_setting() {
    OnX x;
    // Each row is clicked once from its starting state. The expected value is what that single
    // click must save: false for the first three and true for run-as-admin.
    for (const auto& [id, key, now] :
         std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"monthly", "monthly_folders", "false"},
             {"read-text", "read_text", "false"},
             {"animations", "animations", "false"},
             {"run-as-admin", "run_as_admin", "true"},
         }) {
        x.click(id);
        std::string want = std::string("\"") + key + "\": " + now;
        require(x.file_has(want), std::string("after ") + id + " settings.json lacks " + want);
    }

    // The sign-in switch with the program's own services: the autostart entry
    // (inside MORVANE_HOME here), unless this location is not safe to start from.
    x.f.update([](SettingsPage& p, ui::App& app) {
        // The test services are swapped for the program's own, and the switch is refreshed so that
        // it reflects the real autostart state before the click.
        p.services = app::settings_page_services();
        p.refresh_autostart(app);
    });
    const auto entry = x.f.home() / "autostart" / "morvane.desktop";
    const auto refusal = app::sign_in_refusal();
    x.click("autostart");
    // When the location is refused, the hint must show the refusal text and no entry may exist.
    // Otherwise, one click writes the entry and a second click removes it.
    if (refusal) {
        require(pump_until([&] { return x.f.frame().text_of("sign-in-hint") == *refusal; }),
                "the refusal is not shown: " + x.f.frame().text_of("sign-in-hint"));
        require(!std::filesystem::exists(entry), "an entry was written from a refused location");
    } else {
        require(pump_until([&] { return std::filesystem::exists(entry); }), "no autostart entry was written");
        require(x.f.frame().text_of("autostart").find("On") != std::string::npos,
                "the switch does not show On");
        x.click("autostart");
        require(pump_until([&] { return !std::filesystem::exists(entry); }), "the autostart entry stayed");
    }
}

void browse_opens_the_folder_picker() {
    OnX x;
    // The real chooser this time, driven by its own keys.
    x.f.update([](SettingsPage& p, ui::App&) {
        // Only the folder prompt is taken from the lower services; every other service stays as
        // the fixture set it.
        p.services.prompt_for_folder = main_window::lower_settings_services().prompt_for_folder;
    });
    auto target = x.f.home() / "picked";
    std::filesystem::create_directories(target);
    x.click("browse");
    QFileDialog* dialog = nullptr;
    require(pump_until([&] {
                // The chooser is found among the visible top-level widgets. If several match, the
                // last one found is used.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
                return dialog != nullptr;
            }),
            "no folder chooser opened");
    require(dialog->windowTitle() == "Save screenshots here",
            "the chooser asks " + dialog->windowTitle().toStdString());
    // The window-focus command is given as keys; its failure counts as an xdotool failure through
    // keys.
    x.keys({"windowfocus", std::to_string(dialog->winId())});
    require(pump_until([&] { return dialog->isActiveWindow(); }), "the chooser did not take the focus");
    // The chooser lists folders while it is typed into, and may rewrite its
    // name field with what it selected or take a Return for its completions,
    // as a user would see: the path is typed again until it stands, and
    // Return pressed until the chooser has gone.
    QPointer<QFileDialog> open = dialog;
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    require(field != nullptr, "the chooser has no name field");
    const QString wanted = QString::fromStdString(target.string());
    auto stored = [&] { return x.f.settings().save_folder == target.string(); };
    // There are at most six rounds. Each round either retypes the path, when the field does not
    // hold it, or presses Return. The loop ends early once the chooser is gone or the folder is
    // stored.
    for (int attempt = 0; attempt < 6 && open && !stored(); ++attempt) {
        if (field->text() != wanted) {
            x.keys({"key", "ctrl+a"});
            x.keys({"type", "--delay", "10", target.string()});
            pump_until([&] { return !open || field->text() == wanted; }, 5s);
            continue;
        }
        x.keys({"key", "Return"});
        pump_until([&] { return !open || stored(); }, 5s);
    }
    require(pump_until(stored), "the chosen folder was not stored: " + x.f.settings().save_folder);
    require(x.file_has("\"save_folder\": \"" + target.string() + "\""), "settings.json lacks the folder");
}

// ---- The hotkey against the X server's key grabs

// Whether some client holds a grab of the combination on the root window.
bool grab_taken(KeySym key, unsigned modifiers) {
    // The flag is static because Xlib's error handler is a plain function pointer, and a lambda
    // without captures can only reach static state.
    static bool refused = false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    refused = false;
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) refused = true;
        return 0;
    });
    KeyCode code = XKeysymToKeycode(d, key);
    // A grab that is already held elsewhere fails with BadAccess. That error arrives
    // asynchronously, so XSync is needed before the flag is read.
    XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    // A grab that succeeded is released again, so the probe itself does not take the combination
    // from the page.
    if (!refused) XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return refused;
}

// Control plus Mod1, which is the modifier for Alt in the keymaps these tests expect. This matches
// the ctrl+alt hotkeys below.
constexpr unsigned CTRL_ALT = ControlMask | Mod1Mask;

class Recorder {
public:
    // The member x is built before this body runs, so the window is already shown and focused. The
    // hook becomes the real one, and ctrl+alt+KeyW must be registered and visible as an X grab
    // before any case goes on.
    Recorder() {
        x.f.fakes->real_keyboard_hook = true;
        require(capture::setup_hotkey("ctrl+alt+KeyW", x.f.app()).has_value(), "no hotkey manager");
        require(pump_until([&] { return x.f.app().global<capture::ActiveHotkey>().registered.has_value(); }),
                "ctrl+alt+w was not registered");
        require(grab_taken(XK_w, CTRL_ALT), "no X grab of ctrl+alt+w at the start");
    }
    HotkeyRecorderState::Kind kind() { return x.f.state().recorder_state.kind; }
    void start() {
        x.click("hotkey-button");
        require(pump_until([&] {
                    return kind() == HotkeyRecorderState::Kind::Recording && capture::recording(x.f.app());
                }),
                "the recording did not start: " + x.f.log());
        // The keyboard grab must not count as leaving the window: that would end the recording at once.
        require(
            !pump_until(
                [&] { return !x.f.window->is_active() || kind() != HotkeyRecorderState::Kind::Recording; },
                600ms),
            "the window went inactive under the recorder's grab");
    }
    bool wait_for(HotkeyRecorderState::Kind want) {
        return pump_until([&] { return kind() == want; });
    }

    OnX x;
};

void hotkey_recording() {
    Recorder r;
    r.start();
    // Recording must have released the ctrl+alt+w grab. Otherwise, pressing a combination would
    // reach the hotkey rather than the recorder.
    r.x.keys({"key", "ctrl+alt+q"});
    require(r.wait_for(HotkeyRecorderState::Kind::Saved),
            "ctrl+alt+q was not saved: state " + std::to_string(int(r.kind())) + " pending " +
                r.x.f.state().pending_hotkey.value_or("none") + "\n" + r.x.f.log());
    require(r.x.file_has("\"hotkey\": \"ctrl+alt+KeyQ\""), "settings.json lacks the new hotkey");
    require(r.x.f.frame().text_of("hotkey-message") == "Saved. That's your hotkey from now on.",
            "the page says " + r.x.f.frame().text_of("hotkey-message"));
    // Saving moves the X grab from w to q.
    require(grab_taken(XK_q, CTRL_ALT), "no X grab of ctrl+alt+q");
    require(!grab_taken(XK_w, CTRL_ALT), "the grab of ctrl+alt+w is still there");
    require(!capture::recording(r.x.f.app()), "still recording");

    // Escape cancels and brings ctrl+alt+q back.
    r.start();
    require(!grab_taken(XK_q, CTRL_ALT), "the hotkey is not released while recording");
    r.x.keys({"key", "Escape"});
    require(r.wait_for(HotkeyRecorderState::Kind::Idle), "Escape did not cancel");
    require(pump_until([] { return grab_taken(XK_q, CTRL_ALT); }),
            "ctrl+alt+q did not come back after Escape");

    // So does a second click on the button.
    r.start();
    r.x.click("hotkey-button");
    require(r.wait_for(HotkeyRecorderState::Kind::Idle), "the second click did not cancel");
    require(pump_until([] { return grab_taken(XK_q, CTRL_ALT); }),
            "ctrl+alt+q did not come back after the click");
    require(r.x.f.settings().hotkey == "ctrl+alt+KeyQ", "the setting changed: " + r.x.f.settings().hotkey);
    require(r.x.f.log().find("recording cancelled") != std::string::npos, "no cancel in the log");
}

void a_combination_held_by_another_client() {
    Recorder r;
    // A second connection grabs ctrl+alt+e. The grab lasts until this connection is closed at the
    // end, so the page's own grab of that combination is refused.
    Display* other = XOpenDisplay(nullptr);
    require(other != nullptr, "no second X connection");
    XGrabKey(other, XKeysymToKeycode(other, XK_e), CTRL_ALT, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    r.start();
    r.x.keys({"key", "ctrl+alt+e"});
    require(r.wait_for(HotkeyRecorderState::Kind::Failed),
            "the taken combination was not refused: " + r.x.f.log());
    // The expected message is built from the same display text the page uses, so it does not
    // depend on how the key is spelled.
    const std::string want =
        capture::hotkey_display_text("ctrl+alt+KeyE") + " is taken by another app or by Windows";
    require(r.x.f.frame().text_of("hotkey-message") == want,
            "the page says " + r.x.f.frame().text_of("hotkey-message"));
    require(pump_until([] { return grab_taken(XK_w, CTRL_ALT); }), "the previous hotkey did not come back");
    require(r.x.f.settings().hotkey == "ctrl+alt+KeyW", "the setting changed: " + r.x.f.settings().hotkey);
    XCloseDisplay(other);
}

int settings_window_child() {
    // The case named by CHILD_VARIABLE runs. An unknown name returns 2, a Failure returns 1, and
    // success prints "case done" and returns 0. The parent looks for that text.
    const std::string which = std::getenv(CHILD_VARIABLE);
    const std::map<std::string, void (*)()> cases = {
        {"fields", typing_into_each_field_saves_it},
        {"two-fields", two_fields_take_typing_each_into_itself},
        {"theme", a_theme_chip_switches_the_colours},
        {"switches", switch_rows_save_their_setting},
        {"browse", browse_opens_the_folder_picker},
        {"hotkey", hotkey_recording},
        {"taken", a_combination_held_by_another_client},
    };
    auto it = cases.find(which);
    if (it == cases.end()) {
        fprintf(stderr, "no case %s\n", which.c_str());
        return 2;
    }
    try {
        it->second();
    } catch (const Failure& failure) {
        fprintf(stderr, "%s\n", failure.text.c_str());
        // The keyboard hook is removed on both the failure path and the success path before the
        // child returns.
        capture::remove_keyboard_hook(settings_test::test_app());
        return 1;
    }
    capture::remove_keyboard_hook(settings_test::test_app());
    fprintf(stderr, "case done\n");
    return 0;
}

// Registration lets this same test program, when started with CHILD_VARIABLE set, run
// settings_window_child instead of the tests.
[[maybe_unused]] const bool child_registered =
    test_support::register_child(CHILD_VARIABLE, settings_window_child);

// ---- The parent's side

bool has_window_manager(const std::string& display) {
    // A window manager is taken to be present once the root window has a _NET_SUPPORTING_WM_CHECK
    // property. A read count greater than zero means the property exists.
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                       &after, &data);
    if (data) XFree(data);
    XCloseDisplay(d);
    return count > 0;
}

void run_case(const std::string& which, bool window_manager = false) {
    // Each case gets its own Xvfb display and runtime directory. The child is given the xcb
    // platform, because Qt picks its platform once per process.
    e2e::Xvfb x;
    e2e::TempDir runtime, config;
    e2e::Env env{{"DISPLAY", x.display()},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"XDG_RUNTIME_DIR", runtime.path().string()},
                 {CHILD_VARIABLE, which}};
    std::optional<e2e::Program> wm;
    if (window_manager) {
        // Openbox gets a config directory of its own. The child is only started once the window
        // manager has marked the root window, and the child is told through
        // MORVANE_SETTINGS_WINDOW_WM to use windowactivate.
        wm.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                   e2e::Env{{"DISPLAY", x.display()}, {"XDG_CONFIG_HOME", config.path().string()}});
        ASSERT_TRUE(e2e::wait_until([&] { return has_window_manager(x.display()); }, 10s));
        env["MORVANE_SETTINGS_WINDOW_WM"] = "1";
    }
    // This same executable is run again as the child, with a limit of 120 s. The case passes only
    // when the exit status is 0 and "case done" appears in stderr.
    auto r = e2e::run({"/proc/self/exe"}, env, 120s);
    EXPECT_EQ(r.status, 0) << which << ": " << r.err;
    EXPECT_NE(r.err.find("case done"), std::string::npos) << r.err;
}

}  // namespace

// Each test only names a case; the work happens in a child process on its own display.
TEST(SettingsWindow, TypingIntoEachOfTheSevenFieldsSavesIt) { run_case("fields"); }
TEST(SettingsWindow, TwoFieldsTakeTypingEachIntoItself) { run_case("two-fields"); }
TEST(SettingsWindow, AThemeChipSwitchesTheWindowsColours) { run_case("theme"); }
TEST(SettingsWindow, SwitchRowsSaveTheirSetting) { run_case("switches"); }
TEST(SettingsWindow, BrowseOpensTheFolderPicker) { run_case("browse"); }
TEST(SettingsWindow, RecordingAHotkeyRegistersItAndCancellingRestoresTheOld) { run_case("hotkey"); }
TEST(SettingsWindow, ACombinationHeldByAnotherClientIsRefused) { run_case("taken"); }
// The recorder's keyboard grab must not deactivate a window that a window manager manages either.
TEST(SettingsWindow, RecordingUnderAWindowManager) { run_case("hotkey", true); }

// The Settings page headless: its element tree, texts and colours, and what
// its controls do to the settings, the file and the page state.
#include "main_window/settings_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <initializer_list>
#include <regex>

#include "main_window/settings_fixture.h"
#include "ui/motion.h"

using main_window::HotkeyRecorderState;
using main_window::SettingsPage;
using settings_test::ids_under;
using settings_test::PageFixture;
using settings_test::texts_under;
using Target = platform::SignInTarget;

namespace {

// Colours are compared against the theme current at the time of the check. The fixture resets the
// theme index to 0 when it is built.
const theme::Theme& th() { return theme::current(); }

// Builds settings from the defaults with only the changes the lambda makes, for handing to the
// fixture.
config::Settings with(std::function<void(config::Settings&)> f) {
    config::Settings s;
    f(s);
    return s;
}

// An exact match on the whole string, not a substring search.
bool contains(const std::vector<std::string>& items, std::string_view item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The six panels' ids under a column, in order.
std::vector<std::string> sections_in(const ui::Frame& frame, std::string_view column) {
    // ids_under leaves out the column itself. Only ids starting with "section-" are kept, so
    // controls inside the panels are dropped.
    std::vector<std::string> out;
    for (const std::string& id : ids_under(frame, column))
        if (id.starts_with("section-")) out.push_back(id);
    return out;
}

}  // namespace

// Two columns from a width of 900 up and one column below it. The content width is capped at 1040
// (at 1200) and otherwise equals the window width (900), while one column is 620 wide at 899. The
// three upper panels stay in order in column 1 when the two columns merge.
TEST(SettingsPageLayout, OneOrTwoColumnsAtTheWidthThreshold) {
    struct Case {
        float width;
        std::vector<std::string> first, second;
        float content_width;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1200,
              {"section-hotkey", "section-saving", "section-appearance"},
              {"section-upload-host", "section-text", "section-startup"},
              1040},
             {900,
              {"section-hotkey", "section-saving", "section-appearance"},
              {"section-upload-host", "section-text", "section-startup"},
              900},
             {899,
              {"section-hotkey", "section-saving", "section-upload-host", "section-text",
               "section-appearance", "section-startup"},
              {},
              620},
         }) {
        // Only the width varies between cases. The height of 700 is the same for each.
        PageFixture f({}, true, {c.width, 700});
        const ui::Frame& frame = f.frame();
        EXPECT_EQ(sections_in(frame, "settings-column-1"), c.first) << c.width;
        EXPECT_EQ(sections_in(frame, "settings-column-2"), c.second) << c.width;
        // At 899 the content is 620 wide rather than the full window, so a single column does not
        // stretch across the page.
        EXPECT_FLOAT_EQ(frame.find("settings-content")->bounds.width, c.content_width) << c.width;
        // The title first, the footer last, whatever the width.
        auto texts = texts_under(frame, "settings-content");
        ASSERT_GE(texts.size(), 2u);
        // The title is drawn as two text nodes, which come first in paint order ahead of every
        // panel.
        EXPECT_EQ(texts[0], "Morvane");
        EXPECT_EQ(texts[1], "settings");
        EXPECT_EQ(frame.text_of("settings-footer"), "Morvane 0.2.4");
        // Only checked when a second column exists, since the one-column case has no
        // settings-column-2 sizes to compare.
        if (!c.second.empty()) {
            // The two columns share the width equally.
            EXPECT_FLOAT_EQ(frame.find("settings-column-1")->bounds.width,
                            frame.find("settings-column-2")->bounds.width);
        }
    }
}

// At 899 by 400 the single-column page is taller than the window. The body stays at the window's
// height and the content overflows it to scroll.
TEST(SettingsPageLayout, TheBodyScrollsWhenThePageIsTallerThanTheWindow) {
    PageFixture f({}, true, {899, 400});
    const ui::Frame& frame = f.frame();
    const ui::LaidOut* body = frame.find("settings-body");
    ASSERT_NE(body, nullptr);
    // The body keeps the window height of 400 rather than growing to fit its content.
    EXPECT_FLOAT_EQ(body->bounds.height, 400);
    EXPECT_GT(frame.find("settings-content")->bounds.height, 400);
}

// Each case sets a recorder state and whether the hotkey is registered, then checks the button
// label, the message, the message colour and the button border.
TEST(SettingsPageHotkey, ButtonMessageAndColoursFollowTheRecorderAndTheRegistration) {
    struct Case {
        HotkeyRecorderState state;
        bool registered;
        std::string label, message;
        std::uint32_t message_colour, border;
    };
    const auto& t = th();
    // The label expected when the button is idle: the display text of the hotkey the default
    // settings carry.
    const std::string shown = capture::hotkey_display_text("ctrl+alt+KeyW");
    for (const Case& c : std::vector<Case>{
             {HotkeyRecorderState::idle(), true, shown, "Click to change it", t.text_muted, t.control_border},
             {HotkeyRecorderState::idle(), false, shown,
              shown + " is taken by another app. Close it or pick a new combo.", t.warning, t.control_border},
             {HotkeyRecorderState::recording(), true, "Press your combo...", "Esc cancels", t.text_muted,
              t.accent},
             {HotkeyRecorderState::recording("Hold Ctrl, Alt, Shift or Win with that key."), false,
              "Press your combo...", "Hold Ctrl, Alt, Shift or Win with that key.", t.warning, t.accent},
             {HotkeyRecorderState::saved(), true, shown, "Saved. That's your hotkey from now on.", t.success,
              t.control_border},
             {HotkeyRecorderState::failed("It works for now, but it could not be saved"), true, shown,
              "It works for now, but it could not be saved", t.warning, t.control_border},
         }) {
        PageFixture f;
        // Clearing the registration makes the page report the hotkey as taken by another app, in
        // the warning colour.
        if (!c.registered)
            f.app().update_global<capture::ActiveHotkey>([](auto& a, ui::App&) { a.registered.reset(); });
        // The state is set straight on the page, with no key events, so each case tests drawing
        // alone.
        f.update([&](SettingsPage& p, ui::App&) { p.recorder_state = c.state; });
        const ui::Frame& frame = f.frame();
        EXPECT_EQ(frame.text_of("hotkey-button"), c.label) << c.message;
        EXPECT_EQ(frame.text_of("hotkey-message"), c.message);
        EXPECT_EQ(f.text_colour("hotkey-message"), ui::rgb(c.message_colour)) << c.message;
        ui::Color border = frame.find("hotkey-button")->element->style.border_color;
        // The accent border is compared through rgb and the control border through rgba, so the
        // expected colour is built differently depending on which of the two the case names.
        EXPECT_EQ(border, c.border == t.accent ? ui::rgb(c.border) : ui::rgba(c.border)) << c.message;
    }
}

TEST(SettingsPageSaving, FolderLineResetAndExample) {
    // The folder is three spaces, not empty.
    PageFixture f(with([](config::Settings& s) { s.save_folder = "   "; }));
    const ui::Frame& frame = f.frame();
    // Blanks count as no folder for the line, but as a value for Reset.
    EXPECT_EQ(frame.text_of("save-folder"), (f.home() / "Screenshots").string());
    ASSERT_NE(frame.find("folder-reset"), nullptr);
    // The example follows the default {date}_{time}_{window} pattern, with the date as 4-2-2
    // digits, the time as 2-2-2 digits, and a sample window name.
    EXPECT_TRUE(std::regex_match(frame.text_of("file-name-example"),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_chrome\.png)")))
        << frame.text_of("file-name-example");

    // Reset stores an empty string both in memory and in the file. With the value now empty, the
    // Reset button is no longer drawn.
    ASSERT_TRUE(f.click("folder-reset"));
    EXPECT_EQ(f.settings().save_folder, "");
    EXPECT_NE(f.settings_file().find("\"save_folder\": \"\""), std::string::npos);
    EXPECT_EQ(f.frame().find("folder-reset"), nullptr);
}

TEST(SettingsPageSaving, ALongFolderIsCutWhileTheButtonsKeepTheirWidth) {
    // A folder of more than 300 characters at a width of 899, which is the one-column layout.
    PageFixture f(with([](config::Settings& s) { s.save_folder = "/home/someone/" + std::string(300, 'x'); }),
                  true, {899, 700});
    const ui::Frame& frame = f.frame();
    const ui::LaidOut* folder = frame.find("save-folder");
    const ui::LaidOut* browse = frame.find("browse");
    const ui::LaidOut* reset = frame.find("folder-reset");
    ASSERT_TRUE(folder && browse && reset);
    // The folder text ends before Browse starts, and Reset stays inside the panel, so the long
    // text is cut rather than pushing the buttons out.
    EXPECT_LE(folder->bounds.x + folder->bounds.width, browse->bounds.x);
    EXPECT_LE(reset->bounds.x + reset->bounds.width,
              frame.find("section-saving")->bounds.x + frame.find("section-saving")->bounds.width);
    EXPECT_EQ(folder->text_style.overflow, ui::TextOverflow::Truncate);
    // Browse keeps a usable width of more than 40 even beside the long folder.
    EXPECT_GT(browse->bounds.width, 40);
}

TEST(SettingsPageSaving, SwitchesActOnTheStateTheyShowed) {
    PageFixture f;
    // Two clicks before a redraw store the same value twice.
    const ui::Frame& frame = f.frame();
    const ui::LaidOut* monthly = frame.find("monthly");
    ASSERT_NE(monthly, nullptr);
    // The handler is taken from a single frame and called twice with no redraw between. Both calls
    // act on the state that frame showed, monthly on, so both store off. A toggle that read the
    // live value would have ended back on.
    auto handler = monthly->element->interactivity->on_click;
    handler({}, *f.window, f.app());
    handler({}, *f.window, f.app());
    EXPECT_FALSE(f.settings().monthly_folders);
    EXPECT_NE(f.settings_file().find("\"monthly_folders\": false"), std::string::npos);
}

TEST(SettingsPageFields, EveryEditOfAFieldIsSavedAndNothingElseIs) {
    PageFixture f;
    int changes = 0;
    // Counts every change to the settings global while the subscription is held.
    auto counting = f.app().observe_global<config::Settings>([&](ui::App&) { ++changes; });
    const auto& p = f.state();

    // The text is appended to the default name. The leading space of " a" is kept, not trimmed.
    f.type(p.file_name_input, " a");
    EXPECT_EQ(f.settings().file_name, "{date}_{time}_{window} a");  // the space is kept
    f.type(p.file_name_input, "bc");
    // Four characters typed in two calls give 2 changes: here the count follows the typing calls,
    // not the characters.
    EXPECT_EQ(changes, 2);
    EXPECT_NE(f.settings_file().find("\"file_name\": \"{date}_{time}_{window} abc\""), std::string::npos);

    // Caret moves and selections notify the field but change no text.
    f.window->dispatch_action(text_input::Left);
    f.window->dispatch_action(text_input::SelectAll);
    EXPECT_EQ(changes, 2);

    // Clearing stores an empty name, not the placeholder.
    f.window->dispatch_action(text_input::Backspace);
    EXPECT_EQ(f.settings().file_name, "");
    EXPECT_NE(f.settings_file().find("\"file_name\": \"\""), std::string::npos);

    struct Case {
        ui_kit::TextInputHandle field;
        // A pointer to the member lets one loop check all six host text fields against their own
        // setting.
        std::string config::Settings::*key;
    };
    for (const Case& c : std::initializer_list<Case>{
             {p.imgur_client_id_input, &config::Settings::imgur_client_id},
             {p.catbox_userhash_input, &config::Settings::catbox_userhash},
             {p.custom_url_input, &config::Settings::custom_url},
             {p.custom_field_input, &config::Settings::custom_field},
             {p.custom_header_input, &config::Settings::custom_header},
             {p.custom_link_path_input, &config::Settings::custom_link_path},
         }) {
        // Each field is compared with its own value from before, so the check holds whatever
        // defaults the fields start with.
        std::string before = f.settings().*c.key;
        f.type(c.field, "Z ");
        // The trailing space of "Z " is kept in the setting, as it was for the file name.
        EXPECT_EQ(f.settings().*c.key, before + "Z ");
    }
}

TEST(SettingsPageFields, PlaceholdersAndLabels) {
    // The host is Custom so that all the custom fields exist, and two fields are cleared so their
    // placeholders are what the inputs show.
    PageFixture f(with([](config::Settings& s) {
        s.host = config::UploadHost::Custom;
        s.file_name.clear();
        s.custom_field.clear();
    }));
    const auto& p = f.state();
    struct Case {
        ui_kit::TextInputHandle field;
        std::string placeholder;
    };
    for (const Case& c : std::initializer_list<Case>{
             {p.file_name_input, "{date}_{time}_{window}"},
             {p.imgur_client_id_input, "Paste your client ID"},
             {p.catbox_userhash_input, "Optional"},
             {p.custom_url_input, "https://example.com/upload"},
             {p.custom_field_input, "file"},
             {p.custom_header_input, "Authorization: Bearer qx7k2m"},
             {p.custom_link_path_input, "data.link"},
         })
        EXPECT_EQ(f.app().read(c.field).placeholder, c.placeholder);
    auto texts = texts_under(f.frame(), "section-saving");
    EXPECT_TRUE(contains(texts, "File name"));
    // The placeholder is only shown: the setting stays empty.
    EXPECT_EQ(f.settings().file_name, "");
}

TEST(SettingsPageUploadHost, EachHostShowsItsOwnFields) {
    struct Case {
        config::UploadHost host;
        std::string selected;
        std::vector<std::string> shown, hidden;
    };
    // Per host: texts that must appear in the panel and texts of the other hosts that must not.
    // Only the selected host's fields are built.
    for (const Case& c : std::initializer_list<Case>{
             {config::UploadHost::Imgur,
              "host-imgur",
              {"Client ID", "Get a client ID"},
              {"User hash", "Upload URL"}},
             {config::UploadHost::Catbox,
              "host-catbox",
              {"User hash", "Works with no account. A user hash keeps the uploads on your Catbox account."},
              {"Client ID", "Get a client ID", "Upload URL"}},
             {config::UploadHost::Custom,
              "host-custom",
              {"Upload URL", "File field", "Header", "Link path in the JSON response",
               "Sent as a multipart POST. Leave the link path empty if the response is just the link."},
              {"Client ID", "Get a client ID", "User hash"}},
         }) {
        PageFixture f(with([&](config::Settings& s) { s.host = c.host; }));
        const ui::Frame& frame = f.frame();
        auto texts = texts_under(frame, "section-upload-host");
        for (const auto& text : c.shown) EXPECT_TRUE(contains(texts, text)) << c.selected << ": " << text;
        for (const auto& text : c.hidden) EXPECT_FALSE(contains(texts, text)) << c.selected << ": " << text;
        // Each chip has the raised background exactly when it is the selected host, so one chip is
        // highlighted and the others are not.
        for (const char* chip : {"host-imgur", "host-catbox", "host-custom"})
            EXPECT_EQ(frame.find(chip)->element->style.background == ui::rgb(th().raised), chip == c.selected)
                << chip;
    }
    // The custom rows come in this order.
    PageFixture f(with([](config::Settings& s) { s.host = config::UploadHost::Custom; }));
    // Only the four custom labels are picked out of all the panel's texts. Their paint order must
    // match the listed order.
    std::vector<std::string> labels;
    for (const auto& text : texts_under(f.frame(), "section-upload-host"))
        if (text == "Upload URL" || text == "File field" || text == "Header" ||
            text == "Link path in the JSON response")
            labels.push_back(text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Upload URL", "File field", "Header",
                                                "Link path in the JSON response"}));
}

// Text typed for Custom outlives a switch to another host and back. Both the input's text and the
// stored setting keep it.
TEST(SettingsPageUploadHost, TextTypedForOneHostSurvivesSwitchingAway) {
    PageFixture f(with([](config::Settings& s) { s.host = config::UploadHost::Custom; }));
    f.type(f.state().custom_url_input, "https://up.example/x");
    ASSERT_TRUE(f.click("host-catbox"));
    EXPECT_EQ(f.settings().host, config::UploadHost::Catbox);
    EXPECT_NE(f.settings_file().find("\"host\": \"catbox\""), std::string::npos);
    ASSERT_TRUE(f.click("host-custom"));
    // The input entity keeps its text across the host switch, so the field is not rebuilt empty.
    EXPECT_EQ(f.app().read(f.state().custom_url_input).text(), "https://up.example/x");
    EXPECT_EQ(f.settings().custom_url, "https://up.example/x");

    ASSERT_TRUE(f.click("host-imgur"));
    config::Settings before = f.settings();
    // The register button only opens the fixed link through the service. The whole settings value
    // compares equal to before.
    ASSERT_TRUE(f.click("imgur-register"));
    EXPECT_EQ(f.calls->links, (std::vector<std::string>{"https://api.imgur.com/oauth2/addclient"}));
    EXPECT_EQ(f.settings(), before);
}

TEST(SettingsPageText, ReadingHintAndMissingLanguages) {
    const std::string all =
        "English, Chinese, Spanish, French, Portuguese, German, Italian, Russian, Arabic, Japanese, Korean, "
        "Turkish";
    struct Case {
        bool reading;
        std::vector<std::string> languages;
        std::string reading_hint, languages_hint;  // empty: not shown
    };
    // Off gives a single hint, whatever languages are present. When on, the reading hint names the
    // languages present, or "nothing yet". The second hint lists the twelve known languages minus
    // those present, in their fixed order, and disappears when none are missing.
    for (const Case& c : std::vector<Case>{
             {false,
              {},
              "Off, and what was read has been deleted. Turned back on, every capture is read again.",
              ""},
             {true,
              {},
              "Windows reads the words in each capture, on this PC, so History's search finds them and Copy "
              "text "
              "takes them. Nothing is sent anywhere. Reads: nothing yet.",
              "Add a language in Windows Settings to read it too, from the next start: " + all + "."},
             {true,
              {"German", "English"},
              "Windows reads the words in each capture, on this PC, so History's search finds them and Copy "
              "text "
              "takes them. Nothing is sent anywhere. Reads: German, English.",
              "Add a language in Windows Settings to read it too, from the next start: Chinese, Spanish, "
              "French, "
              "Portuguese, Italian, Russian, Arabic, Japanese, Korean, Turkish."},
             {true,
              {"English", "Chinese", "Spanish", "French", "Portuguese", "German", "Italian", "Russian",
               "Arabic", "Japanese", "Korean", "Turkish"},
              "Windows reads the words in each capture, on this PC, so History's search finds them and Copy "
              "text "
              "takes them. Nothing is sent anywhere. Reads: " +
                  all + ".",
              ""},
         }) {
        PageFixture f(with([&](config::Settings& s) { s.read_text = c.reading; }));
        // The languages are set after the fixture's first draw. The service lambda reads the
        // shared fakes when it is called, so the redraw in frame() picks them up.
        f.fakes->languages = c.languages;
        const ui::Frame& frame = f.frame();
        EXPECT_EQ(frame.text_of("reading-hint"), c.reading_hint);
        EXPECT_EQ(frame.text_of("languages-hint"), c.languages_hint);
        // The language-settings button appears exactly when the missing-languages hint does.
        EXPECT_EQ(frame.find("language-settings") != nullptr, !c.languages_hint.empty()) << c.reading_hint;
        // The section holds the title, the switch and the hints, nothing else.
        auto texts = texts_under(frame, "section-text");
        // Four texts, plus two when the languages hint shows: the hint itself and the button's
        // label.
        EXPECT_EQ(texts.size(), 4u + (c.languages_hint.empty() ? 0u : 2u)) << c.reading_hint;
    }
    PageFixture f;
    // The button opens the folder the language_folder service returns; nothing else is recorded.
    ASSERT_TRUE(f.click("language-settings"));
    EXPECT_EQ(f.calls->folders_opened, (std::vector<std::filesystem::path>{"/usr/share/tessdata-test"}));
    // Reading text is on by default, so one click turns it off.
    ASSERT_TRUE(f.click("read-text"));
    EXPECT_FALSE(f.settings().read_text);
}

TEST(SettingsPageAppearance, EightThemeChipsWithFollowWindowsLast) {
    // The theme order and names are the same whichever theme is selected, including the system
    // entry.
    for (std::string theme : {"razozo", "ocean", "system"}) {
        PageFixture f(with([&](config::Settings& s) { s.theme = theme; }));
        const ui::Frame& frame = f.frame();
        std::vector<std::string> chips;
        for (const std::string& id : ids_under(frame, "section-appearance"))
            if (id.starts_with("theme-")) chips.push_back(id);
        EXPECT_EQ(chips, (std::vector<std::string>{"theme-razozo", "theme-paper", "theme-morvane-dark",
                                                   "theme-morvane-light", "theme-midnight", "theme-ocean",
                                                   "theme-ember", "theme-system"}));
        EXPECT_EQ(frame.text_of("theme-system"), "Follow Windows");
        EXPECT_EQ(frame.text_of("theme-morvane-dark"), "Morvane Dark");
        // Counting the raised chips checks that exactly one is highlighted, not just that the
        // chosen one is.
        int selected = 0;
        for (const auto& chip : chips)
            if (frame.find(chip)->element->style.background == ui::rgb(th().raised)) {
                ++selected;
                EXPECT_EQ(chip, "theme-" + theme);
            }
        EXPECT_EQ(selected, 1) << theme;
    }
    PageFixture f;
    // The chip stores the theme's key both in memory and in the file.
    ASSERT_TRUE(f.click("theme-system"));
    EXPECT_EQ(f.settings().theme, "system");
    EXPECT_NE(f.settings_file().find("\"theme\": \"system\""), std::string::npos);
}

// The hint depends on both the animations setting and whether the desktop has animations on. With
// the desktop off, the hint says the setting has no effect, whatever it holds.
TEST(SettingsPageAppearance, TheAnimationsHintSaysWhoHoldsThePageStill) {
    struct Case {
        bool on, setting;
        std::string hint;
    };
    for (const Case& c : std::initializer_list<Case>{
             {true, true,
              "The cards in the corner, the menus and the switches slide as they come and go. Taking a "
              "screenshot "
              "never waits for them."},
             {false, true,
              "Windows has its animation effects turned off, so Morvane holds still whatever this is set "
              "to."},
             {false, false, "Everything appears where it belongs instead of sliding there."},
         }) {
        PageFixture f(with([&](config::Settings& s) { s.animations = c.setting; }));
        // The global is swapped for the case, and the old value from exchange is put back
        // afterwards, so other tests see what they had.
        bool before = kit::animations_on.exchange(c.on);
        EXPECT_EQ(f.frame().text_of("animations-hint"), c.hint);
        kit::animations_on = before;
    }
}

TEST(SettingsPageStartup, SignInHints) {
    e2e::TempDir dir;
    const std::string present = (dir.path() / "morvane").string();
    // Writes one byte so that this path exists as a file, unlike the other two paths.
    std::ofstream(present) << "x";
    const std::string gone = (dir.path() / "gone").string();
    const std::string refusal =
        "Other accounts on this PC can change Morvane.exe or a folder it is in, so something "
        "could swap it and then start as you at sign-in. Put the Morvane folder in your own "
        "Documents, or install it, to use this.";
    struct Case {
        Target target;
        std::optional<std::string> message, refusal;
        bool switch_on;
        std::string hint;
        bool warning;
    };
    // No entry gives no hint, and this program's own entry gives none unless a refusal applies.
    // Another program's entry gets a muted note if the file exists, and a warning if the path is
    // missing or is only a folder. A message from the last click replaces every other hint.
    for (const Case& c : std::vector<Case>{
             {{}, std::nullopt, std::nullopt, false, "", false},
             {{Target::Kind::ThisProgram, {}}, std::nullopt, std::nullopt, true, "", false},
             {{Target::Kind::ThisProgram, {}}, std::nullopt, refusal, true, refusal, true},
             {{Target::Kind::OtherProgram, present},
              std::nullopt,
              std::nullopt,
              false,
              "Windows starts another copy of Morvane when you sign in: " + present +
                  ". Turn on Start with Windows to start this one instead.",
              false},
             {{Target::Kind::OtherProgram, gone},
              std::nullopt,
              std::nullopt,
              false,
              "Windows tries to start a copy of Morvane that is no longer there: " + gone +
                  ". Anything put at that path later would start when you sign in. Click Start with Windows "
                  "to clear "
                  "it.",
              true},
             {{Target::Kind::OtherProgram, dir.path().string()},
              std::nullopt,
              std::nullopt,
              false,
              "Windows tries to start a copy of Morvane that is no longer there: " + dir.path().string() +
                  ". Anything put at that path later would start when you sign in. Click Start with Windows "
                  "to clear "
                  "it.",
              true},
             // The message of the last click is the only hint while it stands.
             {{Target::Kind::OtherProgram, gone},
              "Windows would not save that. The log has the details.",
              refusal,
              false,
              "Windows would not save that. The log has the details.",
              true},
         }) {
        PageFixture f;
        f.fakes->sign_in = c.target;
        f.fakes->sign_in_refusal = c.refusal;
        f.update([&](SettingsPage& p, ui::App& app) {
            // refresh_autostart reads the fake entry again; the fixture's first draw used an empty
            // one. The click message is set after it, as a click would leave it.
            p.refresh_autostart(app);
            p.sign_in_message = c.message;
        });
        const ui::Frame& frame = f.frame();
        EXPECT_EQ(frame.text_of("sign-in-hint"), c.hint);
        if (!c.hint.empty()) {
            // The colour is only checked where a hint is shown.
            EXPECT_EQ(f.text_colour("sign-in-hint"), ui::rgb(c.warning ? th().warning : th().text_muted))
                << c.hint;
        }
        // The switch's track is drawn in the accent colour only when it is on.
        EXPECT_EQ(frame.text_of("autostart").find(c.switch_on ? "On" : "Off") != std::string::npos, true)
            << frame.text_of("autostart");
    }
}

TEST(SettingsPageStartup, AdministratorHint) {
    const std::string refused = "Morvane cannot ask for administrator rights from where it is.";
    struct Case {
        bool elevated;
        std::optional<std::string> refusal;
        bool admin;
        std::string hint;
    };
    // The hint depends on whether the process is elevated, whether the setting is on, and any
    // refusal. Whenever a refusal exists, the hint is drawn in the warning colour.
    for (const Case& c : std::vector<Case>{
             {true, std::nullopt, true, "Morvane is running as administrator."},
             {true, refused, false,
              "Morvane keeps its administrator rights until it is closed. Its next start is a normal one."},
             {false, refused, true, refused},
             {false, std::nullopt, true,
              "Morvane will ask for administrator rights the next time it starts."},
             {false, std::nullopt, false,
              "Turn on Run as administrator if the hotkey does nothing while a game, or an app that runs as "
              "administrator itself, is in front. Windows will then ask for permission each time Morvane "
              "starts."},
         }) {
        PageFixture f(with([&](config::Settings& s) { s.run_as_admin = c.admin; }));
        f.fakes->elevated = c.elevated;
        f.fakes->elevation_refusal = c.refusal;
        EXPECT_EQ(f.frame().text_of("admin-hint"), c.hint);
        EXPECT_EQ(f.text_colour("admin-hint"), ui::rgb(c.refusal ? th().warning : th().text_muted)) << c.hint;
    }
    PageFixture f;
    // Run as administrator is off by default, so one click turns it on.
    ASSERT_TRUE(f.click("run-as-admin"));
    EXPECT_TRUE(f.settings().run_as_admin);
}

// A failed write leaves the switch off, shows the general message, and logs the error text. After
// a successful write the hint clears. The writes recorded are on (failed), on, then off.
TEST(SettingsPageStartup, TheSwitchWritesTheEntryAndShowsWhatWentWrong) {
    PageFixture f;
    f.fakes->sign_in_write = base::fail("Permission denied");
    ASSERT_TRUE(f.click("autostart"));
    EXPECT_EQ(f.calls->sign_in_writes, std::vector<bool>{true});
    EXPECT_EQ(f.frame().text_of("sign-in-hint"), "Windows would not save that. The log has the details.");
    EXPECT_NE(f.log().find("could not change starting with Windows: Permission denied"), std::string::npos);
    EXPECT_NE(f.frame().text_of("autostart").find("Off"), std::string::npos);

    // An empty result makes the fake write succeed and update the entry, so the next draw shows
    // On.
    f.fakes->sign_in_write = {};
    ASSERT_TRUE(f.click("autostart"));
    EXPECT_EQ(f.frame().text_of("sign-in-hint"), "");
    EXPECT_NE(f.frame().text_of("autostart").find("On"), std::string::npos);
    ASSERT_TRUE(f.click("autostart"));
    EXPECT_EQ(f.calls->sign_in_writes, (std::vector<bool>{true, true, false}));
}

TEST(SettingsPageStartup, ARefusedLocationWritesNothingAndClearsAStaleEntry) {
    e2e::TempDir dir;
    const std::string present = (dir.path() / "morvane").string();
    std::ofstream(present) << "x";
    const std::string reason = "refused here";
    // Under a refusal a click writes nothing while the other copy exists. If its path is gone, one
    // write of off clears the stale entry and the page records the entry as absent. Either way the
    // refusal is the hint.
    for (const auto& [path, removed] :
         {std::pair{present, false}, std::pair{(dir.path() / "gone").string(), true}}) {
        PageFixture f;
        f.fakes->sign_in = {Target::Kind::OtherProgram, path};
        f.fakes->sign_in_refusal = reason;
        f.update([](SettingsPage& p, ui::App& app) { p.refresh_autostart(app); });
        ASSERT_TRUE(f.click("autostart"));
        EXPECT_EQ(f.calls->sign_in_writes, removed ? std::vector<bool>{false} : std::vector<bool>{}) << path;
        EXPECT_EQ(f.frame().text_of("sign-in-hint"), reason);
        EXPECT_EQ(f.state().sign_in.kind, removed ? Target::Kind::Absent : Target::Kind::OtherProgram);
    }
}

TEST(SettingsPageStartup, ActivationReadsTheEntryAgain) {
    PageFixture f;
    // The entry changes after the first draw, and the page keeps showing Off until something reads
    // it again.
    f.fakes->sign_in = {Target::Kind::ThisProgram, {}};
    EXPECT_NE(f.frame().text_of("autostart").find("Off"), std::string::npos);
    // Activating the window reads the entry again, so the switch shows On with no click.
    f.update([&](SettingsPage& p, ui::App& app) { p.on_activation(true, *f.window, app); });
    EXPECT_NE(f.frame().text_of("autostart").find("On"), std::string::npos);
}

TEST(SettingsPageSaveFailure, ShownUnderTheSectionUntilAChangeSaves) {
    PageFixture f;
    // Saving fails from here on. The fixture's destructor sets saving back to possible for later
    // tests.
    config::SETTINGS_SAVABLE = false;
    ASSERT_TRUE(f.click("monthly"));
    const ui::Frame& frame = f.frame();
    auto saving = texts_under(frame, "section-saving");
    // The message is placed under the panel whose control failed to save, and in no other panel.
    EXPECT_TRUE(contains(saving, "Could not save settings. The log has the details."));
    EXPECT_EQ(f.text_colour("save-failed"), ui::rgb(th().warning));
    EXPECT_FALSE(contains(texts_under(frame, "section-appearance"),
                          "Could not save settings. The log has the details."));
    EXPECT_NE(f.log().find("could not save settings: "), std::string::npos);
    // Monthly folders is on by default; the click has turned it off in memory even though the file
    // was not written.
    EXPECT_FALSE(f.settings().monthly_folders) << "the change stays in effect for the run";

    // A failed edit of a host field moves the message to its section.
    f.type(f.state().imgur_client_id_input, "k");
    EXPECT_FALSE(contains(texts_under(f.frame(), "section-saving"),
                          "Could not save settings. The log has the details."));
    EXPECT_TRUE(contains(texts_under(f.frame(), "section-upload-host"),
                         "Could not save settings. The log has the details."));

    config::SETTINGS_SAVABLE = true;
    // Any control that saves successfully removes the message, here from a different panel.
    ASSERT_TRUE(f.click("animations"));
    EXPECT_EQ(f.frame().find("save-failed"), nullptr);
}

TEST(SettingsPageFolder, BrowseAsksForAFolderAndStoresTheAnswer) {
    PageFixture f;
    ASSERT_TRUE(f.click("browse"));
    // flush_effects runs the click's effects, so the prompt is recorded before the answer arrives.
    f.app().flush_effects();
    EXPECT_EQ(f.calls->folder_prompts, std::vector<std::string>{"Save screenshots here"});
    // The chooser answers on a later turn: a cancel changes nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.settings().save_folder, "");

    f.fakes->picked_folder = f.home() / "shots";
    ASSERT_TRUE(f.click("browse"));
    // Polls for up to 5 seconds, processing events each time, until the spawned answer has stored
    // a folder.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return !f.settings().save_folder.empty();
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(f.settings().save_folder, (f.home() / "shots").string());
    // The folder line shows the stored path once the next frame is drawn.
    EXPECT_EQ(f.frame().text_of("save-folder"), (f.home() / "shots").string());
}

TEST(SettingsPageFooter, TheUpdateOffer) {
    PageFixture f;
    // With no offer the footer holds only the version text.
    EXPECT_EQ(texts_under(f.frame(), "settings-footer"), std::vector<std::string>{"Morvane 0.2.4"});
    f.fakes->offer = main_window::UpdateOffer{"0.3.0", false};
    EXPECT_EQ(texts_under(f.frame(), "settings-footer"),
              (std::vector<std::string>{"Morvane 0.2.4", "Update to 0.3.0"}));
    ASSERT_TRUE(f.click("update"));
    EXPECT_EQ(f.calls->updates_started, 1);
    // With the offer marked as installing, the footer shows progress text and no longer draws the
    // update button.
    f.fakes->offer->installing = true;
    EXPECT_EQ(texts_under(f.frame(), "settings-footer"),
              (std::vector<std::string>{"Morvane 0.2.4", "Updating to 0.3.0..."}));
    EXPECT_EQ(f.frame().find("update"), nullptr);
}

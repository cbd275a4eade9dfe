/*
 * Checks the toast card: the title and subtitle each message kind produces, how long each kind
 * stays, and how show_toast, present_toast, hide_toast and the session helpers move one shared
 * toast state. Timed tests drive the clock with advance() and read the state through toast(),
 * on_card() and the drawn toast window, so display timers and the exit motion are checked to the
 * millisecond. A generation counter ties each timer to the toast that started it, which is why a
 * newer toast makes older timers do nothing.
 */
#include <gtest/gtest.h>

#include "capture/toast.h"
#include "card_fixture.h"
#include "framework/system.h"
#include "support/painted_scale.h"
#include "ui/kit.h"
#include "ui/theme.h"

using namespace card_test;
using namespace std::chrono_literals;
using capture::ToastKind;
using capture::ToastMessage;

namespace {

TEST(ToastText, TitlesAndSubtitles) {
    struct Case {
        ToastMessage m;
        std::string title, subtitle;
    };
    // A count of 0 reads the same as 1, and only counts above one name the queue. For LinkCopied
    // and Uploaded the count is how many are still uploading, joined to the title after a spaced
    // middle dot. A Message uses its text as the title and has an empty subtitle.
    for (const Case& c : std::initializer_list<Case>{
             {{.kind = ToastKind::Uploading, .count = 1},
              "Uploading",
              "Your link will land on the clipboard"},
             {{.kind = ToastKind::Uploading, .count = 0},
              "Uploading",
              "Your link will land on the clipboard"},
             {{.kind = ToastKind::Uploading, .count = 3}, "Uploading", "3 in the queue"},
             {{.kind = ToastKind::LinkCopied, .count = 0, .link = "https://i.example/a.png"},
              "Link copied",
              "https://i.example/a.png"},
             {{.kind = ToastKind::LinkCopied, .count = 2, .link = "l"},
              "Link copied  \u00B7  2 more uploading",
              "l"},
             {{.kind = ToastKind::Uploaded, .count = 1, .link = "l"},
              "Uploaded, click to copy  \u00B7  1 more uploading",
              "l"},
             {{.kind = ToastKind::UploadFailed, .text = "timed out", .file_saved = true},
              "Upload failed, the screenshot was saved",
              "timed out"},
             {{.kind = ToastKind::UploadFailed, .text = "disk full"}, "Upload failed", "disk full"},
             {{.kind = ToastKind::NotElevated, .declined = true},
              "Not running as administrator",
              "The prompt was declined. Click for Settings."},
             {{.kind = ToastKind::NotElevated},
              "Not running as administrator",
              "Click for Settings to see why."},
             {{.kind = ToastKind::PasteProgress, .index = 2, .total = 5},
              "Ctrl+V pastes image 2 of 5",
              "Click here to stop after this one"},
             {{.kind = ToastKind::PasteDone, .count = 5},
              "All 5 pasted",
              "The last one stays on the clipboard"},
             {{.kind = ToastKind::UpdateReady, .text = "0.3.0"},
              "Morvane 0.3.0 is ready",
              "Click to update. It restarts in a few seconds."},
             {{.kind = ToastKind::Updating, .text = "0.3.0"},
              "Updating to 0.3.0",
              "Morvane restarts when it is done"},
             {{.kind = ToastKind::CaptureFailed},
              "The screen could not be captured",
              "Press your hotkey to try again"},
             {{.kind = ToastKind::Updated}, "Updated to Morvane 0.2.4", "Everything is where you left it"},
             {{.kind = ToastKind::UploadNotSetUp, .text = "No host is chosen"},
              "Upload isn't set up, click to fix",
              "No host is chosen"},
             {{.kind = ToastKind::DeletedFromImgur},
              "Deleted from Imgur",
              "The link no longer works. Your screenshot is still here."},
             {{.kind = ToastKind::UploadStillUp, .text = "the host said no"},
              "The upload is still up",
              "the host said no"},
             {{.kind = ToastKind::PasteFailed},
              "The images could not be copied",
              "Their files could not be read, or the clipboard stayed busy"},
             {{.kind = ToastKind::UpdateFailed, .text = "the download broke off"},
              "The update did not go in",
              "the download broke off"},
             {{.kind = ToastKind::UpToDate}, "Morvane 0.2.4 is the newest", "There is no update right now"},
             {{.kind = ToastKind::UpdateCheckFailed, .text = "no network"},
              "Could not check for updates",
              "no network"},
             {{.kind = ToastKind::Message, .text = "The drawing was not saved."},
              "The drawing was not saved.",
              ""},
         }) {
        EXPECT_EQ(capture::toast_title(c.m), c.title);
        EXPECT_EQ(capture::toast_subtitle(c.m), c.subtitle) << c.title;
    }
}

TEST(ToastText, NumbersAndDisplayTimes) {
    // 0: no display time, the toast stays until replaced, clicked or cleared.
    struct Case {
        ToastKind kind;
        int number;
        int seconds;
    };
    // Checking the numbers keeps the enum values fixed: 0 to 18 in order, with None apart at 255.
    // Every other kind lasts either 4 or 10 seconds.
    for (const Case& c : std::initializer_list<Case>{
             {ToastKind::Uploading, 0, 0},        {ToastKind::LinkCopied, 1, 4},
             {ToastKind::Uploaded, 2, 10},        {ToastKind::UploadFailed, 3, 10},
             {ToastKind::UploadNotSetUp, 4, 10},  {ToastKind::CaptureFailed, 5, 10},
             {ToastKind::DeletedFromImgur, 6, 4}, {ToastKind::UploadStillUp, 7, 10},
             {ToastKind::NotElevated, 8, 10},     {ToastKind::PasteProgress, 9, 0},
             {ToastKind::PasteDone, 10, 4},       {ToastKind::PasteFailed, 11, 10},
             {ToastKind::UpdateReady, 12, 0},     {ToastKind::Updating, 13, 0},
             {ToastKind::UpdateFailed, 14, 10},   {ToastKind::Updated, 15, 4},
             {ToastKind::UpToDate, 16, 4},        {ToastKind::UpdateCheckFailed, 17, 10},
             {ToastKind::Message, 18, 10},        {ToastKind::None, 255, 0},
         }) {
        EXPECT_EQ(static_cast<int>(c.kind), c.number);
        EXPECT_EQ(capture::toast_display_seconds(c.kind), c.seconds) << c.number;
    }
}

using ToastTest = CardFixture;

// The shown toast is put on the card with present_toast; the incoming one goes through show_toast,
// which applies the rule. The test needs present_toast to place the shown toast even when the
// previous iteration left a kept one. Only an Uploaded or PasteProgress card turns away an
// incoming Uploading or CaptureFailed; every other pair is replaced.
TEST_F(ToastTest, PriorityRule) {
    const ToastKind all[] = {ToastKind::Uploading,     ToastKind::LinkCopied,    ToastKind::Uploaded,
                             ToastKind::CaptureFailed, ToastKind::PasteProgress, ToastKind::PasteDone};
    for (ToastKind shown : all) {
        for (ToastKind incoming : all) {
            capture::present_toast(*app, msg(shown));
            capture::show_toast(*app, msg(incoming));
            bool kept = (shown == ToastKind::Uploaded || shown == ToastKind::PasteProgress) &&
                        (incoming == ToastKind::Uploading || incoming == ToastKind::CaptureFailed);
            EXPECT_EQ(on_card(), kept ? shown : incoming) << int(shown) << " then " << int(incoming);
        }
    }
}

// Uploaded starts its 10 s timer at 0 s. The Uploading toast at 5 s is turned away without
// resetting that timer or dropping the link, so the card is still Uploaded at 9.9 s and starts
// leaving at exactly 10 s.
TEST_F(ToastTest, KeptToastKeepsItsLinkAndTime) {
    capture::show_toast(*app, {.kind = ToastKind::Uploaded, .link = "https://x/1"});
    advance(5s);
    capture::show_toast(*app, {.kind = ToastKind::Uploading, .count = 1});
    EXPECT_EQ(capture::toast_message_on_card(*app).link, "https://x/1");
    advance(4900ms);
    EXPECT_EQ(on_card(), ToastKind::Uploaded);
    advance(100ms);
    EXPECT_TRUE(toast().closing) << "ten seconds after it came, it leaves";
}

// Closing begins at exactly 4000 ms while the card stays visible. The exit motion lasts 110 ms, so
// the kind is still on the card at 4109 ms and gone at 4110 ms, with visible and closing both
// cleared.
TEST_F(ToastTest, DisplayTimeThenExit) {
    capture::show_toast(*app, {.kind = ToastKind::LinkCopied, .link = "l"});
    EXPECT_TRUE(toast().visible);
    advance(3999ms);
    EXPECT_FALSE(toast().closing);
    advance(1ms);
    EXPECT_TRUE(toast().closing);
    EXPECT_TRUE(toast().visible) << "visible while it leaves";
    EXPECT_TRUE(app->read(toast().view).closing);
    advance(109ms);
    EXPECT_EQ(on_card(), ToastKind::LinkCopied);
    advance(1ms);
    EXPECT_EQ(on_card(), ToastKind::None);
    EXPECT_FALSE(toast().visible);
    EXPECT_FALSE(toast().closing);
}

// CaptureFailed's 10 s end with no exit motion. Were there one, the card would still be closing at
// exactly 10 s instead of cleared.
TEST_F(ToastTest, WithoutAnimationsTheCardGoesAtOnce) {
    kit::animations_on = false;
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    advance(10s);
    EXPECT_EQ(on_card(), ToastKind::None);
    EXPECT_FALSE(toast().visible);
    EXPECT_FALSE(toast().closing);
}

// Where the window's transparent pixels show black there is no motion and
// no opacity: the card comes and goes at once and its pressed look is a colour.
TEST_F(ToastTest, WithoutACompositorTheCardHasNoMotionOrOpacity) {
    struct Case {
        bool blends;
    };
    // set_cards_blend is global, so blending is turned back on after both cases for the tests that
    // follow.
    for (const Case& c : std::initializer_list<Case>{{true}, {false}}) {
        capture::set_cards_blend(c.blends);
        const theme::Theme& t = theme::current();
        capture::show_toast(*app, msg(ToastKind::CaptureFailed));
        settle();
        const ui::Frame& frame = toast_window().draw();
        const ui::LaidOut* card = frame.find("toast");
        ASSERT_TRUE(card);
        ui::Style pressed = card->element->style;
        // The pressed style is applied to a copy, so the drawn card's own style can still be
        // checked for fade-in.
        card->element->interactivity->pressed(pressed);
        if (c.blends) {
            EXPECT_FLOAT_EQ(pressed.opacity, kit::pressed_opacity);
            EXPECT_EQ(pressed.background, ui::rgb(t.popup));
        } else {
            EXPECT_FLOAT_EQ(pressed.opacity, 1) << "no transparency";
            // Without blending, the pressed look is the popup colour mixed over the background at
            // the pressed opacity, drawn fully opaque.
            EXPECT_EQ(pressed.background, ui::rgb(kit::mix_rgb(t.background, t.popup, kit::pressed_opacity)));
            EXPECT_FLOAT_EQ(card->element->style.opacity, 1) << "no fade in";
        }
        capture::hide_toast(*app);
        // Only with blending does hide_toast leave the card closing. Without it the card goes at
        // once, and the 1 s advance covers either case.
        EXPECT_EQ(toast().closing, c.blends) << "an exit motion only where it blends";
        advance(1s);
        EXPECT_EQ(on_card(), ToastKind::None);
    }
    capture::set_cards_blend(true);
}

TEST_F(ToastTest, ToastsWithoutDisplayTimeStay) {
    // None of these kinds has a display timer, so each is still on the card a minute later. Each
    // one replaces the last because no pair here is kept by the priority rule.
    for (ToastKind kind :
         {ToastKind::Uploading, ToastKind::PasteProgress, ToastKind::UpdateReady, ToastKind::Updating}) {
        capture::show_toast(*app, msg(kind));
        advance(60s);
        EXPECT_EQ(on_card(), kind);
    }
}

// PasteDone arrives at 0 s and Updated at 1 s. At 4 s PasteDone's timer fires but its generation
// is stale, so nothing happens. Updated's own 4 s end at 5 s. The CaptureFailed toast at 5.05 s
// lands before the 110 ms exit of Updated would finish at 5.11 s, and that exit timer must not
// clear it.
TEST_F(ToastTest, EveryTimerChecksItsGeneration) {
    capture::show_toast(*app, msg(ToastKind::PasteDone));
    advance(1s);
    capture::show_toast(*app, msg(ToastKind::Updated));
    advance(3s);  // the first toast's 4 s are over
    EXPECT_FALSE(toast().closing);
    EXPECT_EQ(on_card(), ToastKind::Updated);
    advance(1s);
    EXPECT_TRUE(toast().closing);

    // A toast presented during the exit stays; the old exit timer does nothing.
    advance(50ms);
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_FALSE(toast().closing);
    advance(200ms);
    EXPECT_EQ(on_card(), ToastKind::CaptureFailed);
    EXPECT_TRUE(toast().visible);
    EXPECT_FALSE(app->read(toast().view).closing);
}

// During a session nothing is shown and a single pending slot holds the winner, so the last
// incoming toast replaces the earlier ones. The rule still lets a pending Uploaded turn away
// Uploading. The 30 s inside the session do not use up any display time, because the timer starts
// only when present_pending_toast puts the toast on the card.
TEST_F(ToastTest, PendingDuringAnOverlaySession) {
    set_overlay_active(true);
    capture::show_toast(*app, msg(ToastKind::LinkCopied));
    capture::show_toast(*app, msg(ToastKind::PasteDone));
    capture::show_toast(*app, msg(ToastKind::CaptureFailed));
    EXPECT_EQ(on_card(), ToastKind::None) << "nothing shows during the session";
    EXPECT_FALSE(toast().visible);
    EXPECT_EQ(toast().pending.kind, ToastKind::CaptureFailed);

    // The priority rule holds for the pending toast as well.
    capture::show_toast(*app, msg(ToastKind::Uploaded));
    capture::show_toast(*app, msg(ToastKind::Uploading));
    EXPECT_EQ(toast().pending.kind, ToastKind::Uploaded);

    advance(30s);
    set_overlay_active(false);
    capture::present_pending_toast(*app);
    EXPECT_EQ(on_card(), ToastKind::Uploaded);
    EXPECT_EQ(toast().pending.kind, ToastKind::None);
    advance(9s);
    EXPECT_FALSE(toast().closing) << "the full display time counts from the end of the session";
    advance(1s);
    EXPECT_TRUE(toast().closing);
}

// hide_cards_for_session hides any visible card and bumps the generation so its timers go stale.
// It keeps the shown toast as pending only for the upload kinds. It returns whether anything was
// visible.
TEST_F(ToastTest, SessionStartKeepsOnlyUploadToasts) {
    struct Case {
        ToastKind shown;
        bool kept;
    };
    for (const Case& c : std::initializer_list<Case>{{ToastKind::Uploading, true},
                                                     {ToastKind::Uploaded, true},
                                                     {ToastKind::DeletedFromImgur, true},
                                                     {ToastKind::UploadStillUp, true},
                                                     {ToastKind::CaptureFailed, false},
                                                     {ToastKind::PasteProgress, false}}) {
        capture::present_toast(*app, msg(c.shown));
        std::uint64_t before = toast().generation;
        EXPECT_TRUE(capture::hide_cards_for_session(*app));
        EXPECT_GT(toast().generation, before);
        EXPECT_EQ(on_card(), ToastKind::None);
        EXPECT_FALSE(toast().visible);
        EXPECT_EQ(toast().pending.kind, c.kept ? c.shown : ToastKind::None) << int(c.shown);
        // Clearing pending lets the next case start from an empty slot. That slot would otherwise
        // also be the one present_toast and hide_cards_for_session work with.
        capture::toast_state(*app).pending = {};
    }
    EXPECT_FALSE(capture::hide_cards_for_session(*app)) << "nothing was visible";
}

// Only a PasteProgress card is taken down, through the usual 110 ms exit. Inside a session the
// same call empties a pending PasteProgress.
TEST_F(ToastTest, ClearPasteToast) {
    capture::show_toast(*app, {.kind = ToastKind::PasteProgress, .index = 2, .total = 5});
    capture::clear_paste_toast(*app);
    advance(110ms);
    EXPECT_EQ(on_card(), ToastKind::None);

    capture::show_toast(*app, {.kind = ToastKind::PasteDone, .count = 5});
    capture::clear_paste_toast(*app);
    advance(110ms);
    EXPECT_EQ(on_card(), ToastKind::PasteDone) << "any other toast stays";

    set_overlay_active(true);
    capture::show_toast(*app, msg(ToastKind::PasteProgress));
    capture::clear_paste_toast(*app);
    EXPECT_EQ(toast().pending.kind, ToastKind::None);
}

// The click presses and releases at 100, 30, inside the 340 x 62 card. Clicking Uploaded copies
// its link, UploadNotSetUp opens Settings with no id, and PasteProgress just hides. These three
// each leave the card closing.
TEST_F(ToastTest, ClickActions) {
    int settings_opened = 0, updates = 0;
    capture::CardActions actions;
    actions.open_main_window = [&](ui::App&, capture::MainPage page, std::optional<std::uint64_t> id) {
        EXPECT_EQ(page, capture::MainPage::Settings);
        EXPECT_FALSE(id);
        ++settings_opened;
    };
    actions.start_update = [&](ui::App& app) {
        ++updates;
        capture::show_toast(app, {.kind = ToastKind::Updating, .text = "0.3.0"});
    };
    capture::set_card_actions(*app, actions);
    auto click = [&] {
        settle();
        ui::Window& w = toast_window();
        w.draw();
        w.mouse_down({100, 30});
        w.mouse_up({100, 30});
        settle();
    };

    capture::show_toast(*app, {.kind = ToastKind::Uploaded, .link = "https://i.example/abc.png"});
    click();
    EXPECT_EQ(copied, std::vector<std::string>{"https://i.example/abc.png"});
    EXPECT_TRUE(toast().closing);

    capture::show_toast(*app, msg(ToastKind::UploadNotSetUp));
    click();
    EXPECT_EQ(settings_opened, 1);
    EXPECT_TRUE(toast().closing);

    capture::show_toast(*app, msg(ToastKind::PasteProgress));
    click();
    EXPECT_TRUE(toast().closing) << "without a paste window nothing is posted; the card still hides";

    // start_update shows Updating from inside the click, so the card changes kind without a
    // closing exit.
    capture::show_toast(*app, {.kind = ToastKind::UpdateReady, .text = "0.3.0"});
    click();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(on_card(), ToastKind::Updating) << "the ready toast turns into the updating one without a hide";
    EXPECT_FALSE(toast().closing);
}

TEST_F(ToastTest, CardTreeIsPlainText) {
    // The link is full of markup-like text and must appear verbatim. It is checked under both
    // themes: a 340 x 62 card with radius 12, and a truncated subtitle kept inside 14 px of
    // padding.
    for (std::uint32_t index : {0u, 1u}) {
        theme::exchange_index(index);
        const theme::Theme& t = theme::themes[index];
        const std::string link = "https://host/<b>x</b>&amp;<a href='y'>z</a>";
        capture::show_toast(*app, {.kind = ToastKind::LinkCopied, .link = link});
        settle();
        const ui::Frame& frame = toast_window().draw();
        EXPECT_EQ(frame.text_of("toast-title"), "Link copied");
        EXPECT_EQ(frame.text_of("toast-subtitle"), link);
        const ui::LaidOut* card = frame.find("toast");
        ASSERT_TRUE(card);
        EXPECT_EQ(card->bounds.height, 62);
        EXPECT_EQ(card->bounds.width, 340);
        EXPECT_EQ(card->element->style.background, ui::rgb(t.popup));
        EXPECT_EQ(card->element->style.border_color, ui::rgba(t.popup_border));
        EXPECT_EQ(card->element->style.corner_radius, 12);
        EXPECT_EQ(frame.find("toast-title")->text_style.color, ui::rgb(t.text));
        EXPECT_EQ(frame.find("toast-subtitle")->text_style.color, ui::rgb(t.text_muted));
        EXPECT_EQ(frame.find("toast-subtitle")->text_style.overflow, ui::TextOverflow::Truncate);
        EXPECT_LE(frame.find("toast-subtitle")->bounds.right(), 340 - 14);
    }
    // Theme 0 is restored so later tests draw with the default theme.
    theme::exchange_index(0);
}

TEST_F(ToastTest, AMessageWrapsOntoTwoLinesInsideTheCard) {
    const std::string message = "The shapes were saved, but the words were not: no font to draw them with.";
    capture::show_toast(*app, {.kind = ToastKind::Message, .text = message});
    settle();
    const ui::Frame& frame = toast_window().draw();
    EXPECT_EQ(frame.text_of("toast-title"), message);
    EXPECT_FALSE(frame.find("toast-subtitle"));
    const ui::LaidOut* title = frame.find("toast-title");
    ASSERT_TRUE(title);
    // Too long for one line: it takes the second line instead of being cut
    // short, and stays inside the card.
    EXPECT_EQ(title->bounds.height, 34);
    EXPECT_LE(title->bounds.right(), 340 - 14);
    EXPECT_GE(title->bounds.y, frame.find("toast")->bounds.y);
    EXPECT_LE(title->bounds.bottom(), frame.find("toast")->bounds.bottom());
}

TEST_F(ToastTest, StatusDotIsPaintedInItsSlotAtEveryScale) {
    const theme::Theme& t = theme::current();
    capture::show_toast(*app, {.kind = ToastKind::LinkCopied, .link = "https://host/x"});
    settle();
    // Drawing once starts the enter motion, so the one-second advance lets it finish before the
    // frame is measured.
    toast_window().draw();  // the enter motion starts with the first frame
    advance(1s);
    const ui::Frame& frame = toast_window().draw();
    const ui::LaidOut* card = frame.find("toast");
    ASSERT_TRUE(card);
    // Laid-out nodes are stored with a parent's first child directly after it, so the slot is the
    // entry one past the card.
    const ui::Rect slot = frame.nodes[std::size_t(card - frame.nodes.data()) + 1].bounds;  // its first child
    ASSERT_EQ(slot.width, 7);
    // scales_off_slot returns every scale at which the dot strays outside its 7-wide slot. An
    // empty list means it fits at 1, 1.5 and 2.
    EXPECT_EQ(test_support::scales_off_slot(toast_window(), slot, ui::rgb(t.success), {1, 1.5f, 2}),
              std::vector<float>{});
}

}  // namespace

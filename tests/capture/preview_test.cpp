/*
 * Tests the preview card shown after a capture: how long it stays, what it draws and what its
 * buttons do. The CardFixture drives a ui::App with a virtual clock through settle and advance.
 * The fixture's pointer member is installed as the card's pointer source, so a test moves the
 * pointer by assigning it. The card's actions for the main window, drawing and upload are swapped
 * for counting callbacks that record each call. A history global supplies the capture that Draw
 * and Upload look up by id.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "capture/preview.h"
#include "card_fixture.h"
#include "library/history.h"
#include "support/painted_scale.h"
#include "ui/theme.h"

using namespace card_test;
using namespace std::chrono_literals;
using capture::ToastKind;

namespace {

// Adds a controllable pointer and helpers that click named elements of the preview window.
class PreviewTest : public CardFixture {
protected:
    // Empty means the pointer is nowhere, and it never holds the card open.
    std::optional<platform::ScreenPoint> pointer;
    void SetUp() override {
        CardFixture::SetUp();
        // The lambda captures this, so the source reads the current value of pointer each time the
        // card asks.
        capture::set_preview_pointer_source(*app, [this] { return pointer; });
    }
    // A point on the card (or on the empty room below it).
    platform::ScreenPoint on_window(int dx, int from_bottom = -1) {
        // With from_bottom set, the point is that many pixels above the window's bottom edge, in
        // the empty room below the card. For example, with a y of 100 and a height of 300, a
        // from_bottom of 5 gives y 394. Otherwise the point is 20 px below the top, on the card.
        ui::IRect r = preview_window().bounds();
        if (from_bottom >= 0) return {r.x + dx, r.y + r.height - 1 - from_bottom};
        return {r.x + dx, r.y + 20};
    }
    // Clicks the centre of the element with the given id. It draws once to start the enter motion,
    // then advances 1 s and draws again, so the bounds looked up are the resting ones.
    void click(const char* id) {
        settle();
        ui::Window& w = preview_window();
        w.draw();
        advance(1s);  // let the enter motion end so the card rests in place
        const ui::Frame& frame = w.draw();
        const ui::LaidOut* target = frame.find(id);
        ASSERT_TRUE(target) << id;
        ui::Point centre{target->bounds.x + target->bounds.width / 2,
                         target->bounds.y + target->bounds.height / 2};
        w.mouse_down(centre);
        w.mouse_up(centre);
        settle();
    }
    // The history holds one capture, number 42, with `url` as its link if given.
    void history_of_capture_42(std::optional<std::string> url = std::nullopt) {
        library::History history;
        library::Entry entry;
        entry.id = 42;
        entry.url = url;
        history.entries.push_back(entry);
        app->set_global(history);
    }
};

// The second show at 2 s starts a new generation, so the first show's 6 s timeout is ignored. The
// card starts closing at 8 s, six seconds after the second show, and is gone 110 ms later.
TEST_F(PreviewTest, LeavesSixSecondsAfterTheLastShow) {
    capture::show_preview(*app, content(1, 100, 50));
    EXPECT_TRUE(preview().visible);
    advance(2s);
    capture::show_preview(*app, content(2, 640, 480));
    EXPECT_EQ(app->read(preview().view).content->id, 2u);
    EXPECT_EQ(app->read(preview().view).card_number, 2u) << "a fresh enter motion";
    advance(4s);
    EXPECT_FALSE(preview().closing) << "the first show's timeout finds a newer generation";
    advance(2s);
    EXPECT_TRUE(preview().closing);
    advance(110ms);
    EXPECT_FALSE(preview().visible);
    EXPECT_FALSE(preview_has_content());
}

// While the pointer is on the card it never starts closing, even after 12 s. Once the pointer
// moves to the empty room below, closing starts exactly 600 ms later.
TEST_F(PreviewTest, StaysWhileThePointerRestsOnIt) {
    capture::show_preview(*app, content(1));
    settle();
    pointer = on_window(10);
    advance(6s);
    EXPECT_FALSE(preview().closing);
    advance(6s);
    EXPECT_FALSE(preview().closing);
    pointer = on_window(10, 5);  // the empty room below the card does not count
    advance(599ms);
    EXPECT_FALSE(preview().closing);
    advance(1ms);
    EXPECT_TRUE(preview().closing);
}

// The new show comes 50 ms into the exit, and 100 ms after it the card is still visible with its
// content.
TEST_F(PreviewTest, NewCaptureDuringTheExitKeepsTheCard) {
    capture::show_preview(*app, content(1));
    capture::hide_preview(*app, false);
    advance(50ms);
    capture::show_preview(*app, content(2));
    advance(100ms);
    EXPECT_TRUE(preview().visible);
    EXPECT_TRUE(preview_has_content());
}

// With animations off there is no exit motion, so after the timeout the card is gone at once and
// never passes through the closing state.
TEST_F(PreviewTest, WithoutAnimationsItComesAndGoesAtOnce) {
    kit::animations_on = false;
    capture::show_preview(*app, content(1));
    advance(6s);
    EXPECT_FALSE(preview().visible);
    EXPECT_FALSE(preview().closing);
    EXPECT_FALSE(preview_has_content());
}

TEST_F(PreviewTest, NoCardDuringAnOverlaySession) {
    set_overlay_active(true);
    capture::show_preview(*app, content(1));
    EXPECT_FALSE(preview().visible);
    EXPECT_FALSE(preview_has_content());
}

// Draws the card in both themes and checks its layout and colours. The size text's separator is
// U+00D7, the multiplication sign.
TEST_F(PreviewTest, CardTree) {
    for (std::uint32_t index : {0u, 1u}) {
        theme::exchange_index(index);
        const theme::Theme& t = theme::themes[index];
        capture::show_preview(*app, content(7, 123456789, 2));
        settle();
        preview_window().draw();  // the enter motion starts with the first frame
        advance(1s);
        const ui::Frame& frame = preview_window().draw();
        const ui::LaidOut* card = frame.find("preview");
        ASSERT_TRUE(card);
        // The card is 300 × 212 at its resting position.
        EXPECT_EQ(card->bounds, (ui::Rect{0, 0, 300, 212}));
        EXPECT_EQ(card->element->style.background, ui::rgb(t.popup));
        EXPECT_EQ(frame.find("preview-bar")->bounds.height, 38);
        EXPECT_EQ(frame.text_of("preview-size"), "Saved  123456789 \u00D7 2");
        EXPECT_EQ(frame.text_of("preview-annotate"), "Draw");
        EXPECT_EQ(frame.text_of("preview-upload"), "Upload");
        EXPECT_EQ(frame.find("preview-upload")->element->style.background, ui::rgb(t.primary));
        EXPECT_EQ(frame.find("preview-annotate")->element->style.background, ui::rgb(t.raised));
        // The upload button ends at or before 7 px from the card's right edge, with 0.5 px allowed
        // for fractional layout.
        EXPECT_LE(frame.find("preview-upload")->bounds.right(), 300 - 7 + 0.5f);
        // 212 minus the 38 px bar minus 2 px for the top and bottom border leaves 172.
        EXPECT_EQ(frame.find("preview-picture")->bounds.height, 212 - 38 - 2)
            << "inside the card's 1 px border";
    }
    theme::exchange_index(0);
}

// Checks that the success-coloured status dot stays inside its 7 px slot at each of the listed
// scales. scales_off_slot returns the scales where it does not, so an empty list passes.
TEST_F(PreviewTest, StatusDotIsPaintedInItsSlotAtEveryScale) {
    const theme::Theme& t = theme::current();
    capture::show_preview(*app, content(7));
    settle();
    preview_window().draw();
    advance(1s);
    const ui::Frame& frame = preview_window().draw();
    const ui::LaidOut* bar = frame.find("preview-bar");
    ASSERT_TRUE(bar);
    // The node just after the bar in the frame's node list is taken as the bar's first child, the
    // dot's slot.
    const ui::Rect slot = frame.nodes[std::size_t(bar - frame.nodes.data()) + 1].bounds;  // its first child
    ASSERT_EQ(slot.width, 7);
    EXPECT_EQ(test_support::scales_off_slot(preview_window(), slot, ui::rgb(t.success), {1, 1.5f, 2}),
              std::vector<float>{});
}

// Both dimensions are 4000000000, which makes a long size text. The text must still end before the
// Draw button starts, and the Upload button must stay within the 300 px card.
TEST_F(PreviewTest, LongSizeTextNeverPushesTheButtonsOut) {
    capture::show_preview(*app, content(7, 4000000000u, 4000000000u));
    settle();
    preview_window().draw();
    advance(1s);
    const ui::Frame& frame = preview_window().draw();
    EXPECT_LE(frame.find("preview-upload")->bounds.right(), 300);
    EXPECT_LE(frame.find("preview-size")->bounds.right(), frame.find("preview-annotate")->bounds.x);
}

// Counts each card action and remembers the id passed to it.
struct Calls {
    int main_window = 0, drawing = 0, uploads = 0;
    std::optional<std::uint64_t> main_window_id, drawing_id;
};

// The callbacks capture calls by reference, so calls must outlive every use of the returned
// actions. The main-window callback also checks that it is asked for the history page.
capture::CardActions counting(Calls& calls) {
    capture::CardActions actions;
    actions.open_main_window = [&calls](ui::App&, capture::MainPage page, std::optional<std::uint64_t> id) {
        EXPECT_EQ(page, capture::MainPage::History);
        ++calls.main_window;
        calls.main_window_id = id;
    };
    actions.open_or_focus_drawing = [&calls](ui::App&, std::uint64_t id) {
        ++calls.drawing;
        calls.drawing_id = id;
    };
    actions.start_history_upload = [&calls](ui::App&, library::Entry, config::Settings) { ++calls.uploads; };
    return actions;
}

// A click on the size text falls through to the card, which opens the history on capture 42 and
// starts the card's exit.
TEST_F(PreviewTest, ClickOnTheCardOpensTheHistory) {
    Calls calls;
    capture::set_card_actions(*app, counting(calls));
    capture::show_preview(*app, content(42));
    click("preview-size");
    EXPECT_EQ(calls.main_window, 1);
    EXPECT_EQ(calls.main_window_id, 42u);
    EXPECT_EQ(calls.drawing, 0);
    EXPECT_TRUE(preview().closing);
}

// Each button runs only its own action, and the card's click does not also open the main window.
// The 1 s advance lets the first card finish leaving before the second show.
TEST_F(PreviewTest, DrawAndUploadTakeTheirClickAlone) {
    Calls calls;
    capture::set_card_actions(*app, counting(calls));
    history_of_capture_42();

    capture::show_preview(*app, content(42));
    click("preview-annotate");
    EXPECT_EQ(calls.drawing, 1);
    EXPECT_EQ(calls.drawing_id, 42u);
    EXPECT_EQ(calls.main_window, 0) << "the card's own click must not run";
    EXPECT_TRUE(preview().closing);

    advance(1s);
    capture::show_preview(*app, content(42));
    click("preview-upload");
    EXPECT_EQ(calls.uploads, 1);
    EXPECT_EQ(calls.main_window, 0);
    EXPECT_TRUE(preview().closing);
}

// The upload action shows an uploading toast from inside the click. The card, already leaving
// because of hide_preview, is then removed at once rather than finishing its exit.
TEST_F(PreviewTest, UploadOnALeavingCardThatRaisesAToastAtOnce) {
    capture::CardActions actions;
    int uploads = 0;
    actions.start_history_upload = [&](ui::App& app, library::Entry, config::Settings) {
        ++uploads;
        capture::show_toast(app, {.kind = ToastKind::Uploading, .count = 1});
    };
    capture::set_card_actions(*app, actions);
    history_of_capture_42();

    capture::show_preview(*app, content(42));
    settle();
    preview_window().draw();
    advance(1s);
    capture::hide_preview(*app, false);  // the card is leaving; it still takes clicks
    const ui::LaidOut* button = preview_window().draw().find("preview-upload");
    ASSERT_TRUE(button);
    // The click lands 5 px inside the button's left edge and halfway down.
    ui::Point centre{button->bounds.x + 5, button->bounds.y + button->bounds.height / 2};
    preview_window().mouse_down(centre);
    preview_window().mouse_up(centre);
    settle();
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(on_card(), ToastKind::Uploading);
    EXPECT_FALSE(preview().visible) << "the toast cut the card's exit short";
}

// A capture that already has a link is not uploaded again. Its link goes to the fixture's copied
// list and is shown in a link-copied toast.
TEST_F(PreviewTest, UploadOfACaptureWithALinkCopiesItAgain) {
    Calls calls;
    capture::set_card_actions(*app, counting(calls));
    history_of_capture_42("https://i.example/42.png");

    capture::show_preview(*app, content(42));
    click("preview-upload");
    EXPECT_EQ(calls.uploads, 0);
    EXPECT_EQ(copied, std::vector<std::string>{"https://i.example/42.png"});
    EXPECT_EQ(on_card(), ToastKind::LinkCopied);
    EXPECT_EQ(capture::toast_message_on_card(*app).link, "https://i.example/42.png");
}

// Capture 99 is missing from the empty history, so no upload starts, but the card still begins
// closing.
TEST_F(PreviewTest, UploadOfACaptureNoLongerInTheHistory) {
    Calls calls;
    capture::set_card_actions(*app, counting(calls));
    app->set_global(library::History{});
    capture::show_preview(*app, content(99));
    click("preview-upload");
    EXPECT_EQ(calls.uploads, 0);
    EXPECT_TRUE(preview().closing) << "the card hides all the same";
}

}  // namespace

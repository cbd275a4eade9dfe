// The History page's actions, their status messages, the action bar and the
// capture menu, on a headless page with recording services.
#include <gtest/gtest.h>

#include <initializer_list>

#include "base/log.h"
#include "main_window/capture_menu.h"
#include "main_window/history_page_fixture.h"

using history_test::Capture;
using history_test::CaptureId;
using history_test::HistoryPage;
using history_test::numbered;
using history_test::PageFixture;
using main_window::PickAction;

namespace {

// The texts, or the ids, of the elements under the one with this id, in paint order.
std::vector<std::string> under(const ui::Frame& frame, std::string_view id, bool texts) {
    // The subtree of `id` is walked as a flat range of `frame.nodes`. It starts at the index after
    // the root, which is found by pointer difference from the start of the array, and stops before
    // `root->end`.
    std::vector<std::string> out;
    const ui::LaidOut* root = frame.find(id);
    // An id not in the frame gives an empty list rather than a failure, so callers can compare
    // against an empty expectation.
    if (!root) return out;
    for (int i = static_cast<int>(root - frame.nodes.data()) + 1; i < root->end; ++i) {
        const ui::Element& e = *frame.nodes[static_cast<std::size_t>(i)].element;
        // In text mode only Text elements count. Containers and buttons are passed over even when
        // they carry an id.
        if (texts && e.kind == ui::ElementKind::Text) out.push_back(e.text);
        // In id mode, elements with an empty id are skipped, so only addressable elements are
        // listed.
        if (!texts && !e.id().empty()) out.push_back(e.id());
    }
    return out;
}
std::vector<std::string> texts_of(const ui::Frame& frame, std::string_view id) {
    return under(frame, id, true);
}
std::vector<std::string> ids_of(const ui::Frame& frame, std::string_view id) {
    return under(frame, id, false);
}

// `linked` holds 1-based positions, and each must be between 1 and the number of captures. For
// example, {1, 3} on four numbered captures gives links to the first and third, which the tests
// treat as ids 1001 and 1003.
std::vector<Capture> with_links(std::vector<Capture> captures, std::initializer_list<std::size_t> linked) {
    for (std::size_t i : linked) captures[i - 1].url = "https://i.example/" + std::to_string(i);
    return captures;
}

// The picked set is replaced as a whole, not added to. An empty set clears every pick.
void pick(PageFixture& f, std::set<CaptureId> ids) {
    f.update([&](HistoryPage& p, ui::App&) { p.picked = std::move(ids); });
}

}  // namespace

// The first message is flashed at 0 ms and the second at 1000 ms. At 2600 ms the first one's 2500
// ms are over but the second one's are not, so the second stays. At 3500 ms (1000 + 2500) the
// second one's time ends too, and both the state and the frame lose the status.
TEST(HistoryStatus, EachMessageStaysItsOwnTwoAndAHalfSeconds) {
    e2e::TempDir files;
    PageFixture f{numbered(2, files.path())};
    f.update([](HistoryPage& p, ui::App& app) { p.flash("first", app); });
    f.advance(std::chrono::milliseconds(1000));
    f.update([](HistoryPage& p, ui::App& app) { p.flash("second", app); });
    f.advance(std::chrono::milliseconds(1600));  // the first one's time is up
    EXPECT_EQ(f.state().status, "second");
    EXPECT_EQ(f.frame().text_of("status"), "second");
    // 2600 + 900 = 3500 ms, exactly 2500 ms after the second flash.
    f.advance(std::chrono::milliseconds(900));
    EXPECT_FALSE(f.state().status);
    EXPECT_FALSE(f.frame().find("status"));
}

// Each case picks captures from four, where only the first and third have links. It checks that
// the clipboard gets the links joined by newlines and that the status counts the picks left
// without one.
TEST(HistoryActions, CopyLinksCountsTheCapturesWithout) {
    struct Case {
        std::set<CaptureId> picked;
        std::vector<std::string> clipboard;
        const char* status;
    };
    e2e::TempDir files;
    for (const Case& c : std::initializer_list<Case>{
             {{1001, 1002, 1003},
              {"https://i.example/1\nhttps://i.example/3"},
              "Copied 2 links. The other 1 have none yet."},
             {{1003}, {"https://i.example/3"}, "Copied 1 links"},
             {{1002, 1004}, {}, "None of those has a link yet"},
         }) {
        // A new fixture is built for every case, so the clipboard record and the status of one
        // case cannot leak into the next.
        PageFixture f{with_links(numbered(4, files.path()), {1, 3})};
        pick(f, c.picked);
        f.update([](HistoryPage& p, ui::App& app) { p.act_on_picks(PickAction::CopyLinks, app); });
        // The recorded clipboard holds one string per copy. It stays empty when no pick had a
        // link.
        EXPECT_EQ(f.calls->clipboard, c.clipboard);
        EXPECT_EQ(f.state().status, c.status);
    }
}

// The Not uploaded filter hides the linked 1001 and 1003. So of five picks only 1002, 1004 and
// 1005 are shown, and they reach the paste queue as one batch in ascending id order.
TEST(HistoryActions, CopyImagesHandsTheShownPicksOldestFirstToThePasteQueue) {
    e2e::TempDir files;
    PageFixture f{with_links(numbered(5, files.path()), {1, 3})};
    f.update([](HistoryPage& p, ui::App& app) {
        p.filter.upload = main_window::UploadFilter::NotUploaded;  // hides 1001 and 1003
        p.filters_changed(app);
        p.picked = {1005, 1004, 1003, 1002, 1001};
        p.act_on_picks(PickAction::CopyImages, app);
    });
    ASSERT_EQ(f.calls->pasted.size(), 1u);
    EXPECT_EQ(f.calls->pasted[0],
              (std::vector<std::filesystem::path>{files.path() / "shot2.png", files.path() / "shot4.png",
                                                  files.path() / "shot5.png"}));
    EXPECT_EQ(f.state().status, "Copied 3 images. Each Ctrl+V pastes the next one.");
    // With `paste_taken` cleared, the recording service turns the batch down, and the page must
    // report the failure instead of a count.
    f.calls->paste_taken = false;
    f.update([](HistoryPage& p, ui::App& app) { p.act_on_picks(PickAction::CopyImages, app); });
    EXPECT_EQ(f.state().status, "Could not copy the images");
    // With no picks at all, nothing picked can be shown, which gives its own message.
    pick(f, {});
    f.update([](HistoryPage& p, ui::App& app) { p.act_on_picks(PickAction::CopyImages, app); });
    EXPECT_EQ(f.state().status, "Nothing picked is shown");
}

// More than ten uploads at once need confirming. The first press only arms `upload_confirm` with
// the count, and a second press with the same count uploads.
TEST(HistoryActions, ElevenUploadsNeedASecondPress) {
    e2e::TempDir files;
    PageFixture f{numbered(12, files.path())};
    std::set<CaptureId> eleven;
    for (CaptureId id = 1001; id <= 1011; ++id) eleven.insert(id);
    pick(f, eleven);
    auto upload = [&] {
        f.update([](HistoryPage& p, ui::App& app) { p.act_on_picks(PickAction::Upload, app); });
    };
    upload();
    EXPECT_EQ(f.state().status, "Press Upload again to upload all 11. Anyone with a link can see it.");
    EXPECT_TRUE(f.calls->uploads.empty());
    EXPECT_EQ(f.state().upload_confirm, 11u);
    // A different number arms again instead of uploading.
    f.update([](HistoryPage& p, ui::App&) { p.picked.insert(1012); });
    upload();
    EXPECT_EQ(f.state().status, "Press Upload again to upload all 12. Anyone with a link can see it.");
    EXPECT_TRUE(f.calls->uploads.empty());
    // This press has the same count of 12 as the armed one, so all twelve go out, oldest first,
    // and the confirmation is cleared.
    upload();
    std::vector<CaptureId> oldest_first;
    for (CaptureId id = 1001; id <= 1012; ++id) oldest_first.push_back(id);
    EXPECT_EQ(f.calls->uploads, oldest_first);
    EXPECT_EQ(f.state().status, "Uploading 12");
    EXPECT_FALSE(f.state().upload_confirm);
    // Now every pick is being uploaded.
    f.update([](HistoryPage& p, ui::App&) { p.upload_confirm = 3; });
    upload();
    EXPECT_EQ(f.state().status, "Those are all uploaded already");
    EXPECT_EQ(f.state().upload_confirm, 3u) << "an armed confirmation stays";
}

// Eleven are picked but 1004 already has a link, so 10 need upload. Ten is not more than ten, so
// they go at once without a confirmation.
TEST(HistoryActions, TenUploadAtOnceAndLinkedOnesAreLeftOut) {
    e2e::TempDir files;
    PageFixture f{with_links(numbered(11, files.path()), {4})};
    std::set<CaptureId> all;
    for (CaptureId id = 1001; id <= 1011; ++id) all.insert(id);
    pick(f, all);
    f.update([](HistoryPage& p, ui::App& app) { p.act_on_picks(PickAction::Upload, app); });
    EXPECT_EQ(f.calls->uploads.size(), 10u);
    EXPECT_EQ(f.state().status, "Uploading 10");
}

TEST(HistoryActions, NeedsUploadLeavesOutLinkedAndRunningUploads) {
    // The temporary folder is removed at the end of this statement. The entries keep only the
    // paths built from it.
    library::History h = history_test::history_of(with_links(numbered(3, e2e::TempDir().path()), {1}));
    h.uploading.insert(1002);
    // 1001 is left out for its link and 1002 for its running upload, which leaves only 1003.
    auto left = main_window::needs_upload(h.entries, h);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, 1003u);
}

TEST(HistoryActions, PickBarLabels) {
    auto bar = HistoryPage::render_pick_bar(3);
    ASSERT_EQ(bar.size(), 4u);
    EXPECT_EQ(bar[0], std::make_pair(PickAction::CopyImages, std::string("Copy 3 images")));
    EXPECT_EQ(bar[1], std::make_pair(PickAction::CopyLinks, std::string("Copy links")));
    EXPECT_EQ(bar[2], std::make_pair(PickAction::Upload, std::string("Upload")));
    EXPECT_EQ(bar[3], std::make_pair(PickAction::ClearPicks, std::string("Clear selection")));
}

// Each case sets the one capture's link, upload state, file presence and recognised text. It then
// lists the ids of the buttons drawn under "actions".
TEST(HistoryActionBar, ButtonsFollowTheCapture) {
    struct Case {
        std::optional<std::string> url;
        bool uploading, file_gone, text;
        std::vector<std::string> want;
    };
    for (const Case& c : std::initializer_list<Case>{
             {std::nullopt,
              false,
              false,
              true,
              {"upload", "draw-on", "copy-image", "copy-text", "open-file", "show-file"}},
             {std::nullopt, true, false, false, {"draw-on", "copy-image", "open-file", "show-file"}},
             {"https://i.example/x", false, true, true, {"copy-link"}},
             {std::nullopt, false, true, false, {}},
         }) {
        e2e::TempDir files;
        auto captures = numbered(1, files.path());
        captures[0].url = c.url;
        if (c.text) captures[0].text = "hello";
        PageFixture f{captures};
        f.update_history([&](library::History& h) {
            if (c.uploading) h.uploading.insert(1001);
        });
        f.update([&](HistoryPage& p, ui::App&) {
            // `file_check` is set only when the case wants the file missing. `file_check_started`
            // is set for 1001 in every case.
            if (c.file_gone) p.file_check = main_window::FileCheck{1001, false};
            p.file_check_started = 1001;
        });
        auto ids = ids_of(f.frame(), "actions");
        std::erase_if(ids, [](const std::string& id) { return id.empty(); });
        EXPECT_EQ(ids, c.want) << c.url.value_or("-") << c.uploading << c.file_gone << c.text;
        if (c.uploading) {
            // While uploading, the first text of the bar is the progress label, ahead of any
            // button text.
            EXPECT_EQ(texts_of(f.frame(), "actions").front(), "Uploading...");
        }
    }
}

TEST(HistoryActionBar, TwoPicksShowThePickBar) {
    e2e::TempDir files;
    PageFixture f{numbered(3, files.path())};
    pick(f, {1001, 1003});
    EXPECT_EQ(
        texts_of(f.frame(), "actions"),
        (std::vector<std::string>{"2 picked", "Copy 2 images", "Copy links", "Upload", "Clear selection"}));
    // "picked-3" is the fourth pick-bar button. Its index matches ClearPicks at index 3 of
    // `render_pick_bar`.
    ASSERT_TRUE(f.click("picked-3"));
    EXPECT_TRUE(f.state().picked.empty());
}

// The shown capture is the newest, 1002, whose file is shot2.png. Opening it must leave the
// flashed status in place.
TEST(HistoryActionBar, OpenLeavesThePageAlone) {
    e2e::TempDir files;
    PageFixture f{numbered(2, files.path())};
    f.update([](HistoryPage& p, ui::App& app) { p.flash("Link copied", app); });
    ASSERT_TRUE(f.click("open-file"));
    EXPECT_EQ(f.calls->opened, (std::vector<std::filesystem::path>{files.path() / "shot2.png"}));
    EXPECT_EQ(f.state().status, "Link copied");
    ASSERT_TRUE(f.click("draw-on"));
    EXPECT_EQ(f.calls->drawn, (std::vector<CaptureId>{1002}));
}

// The log folder is pointed at the temporary folder so the log line can be read back, and the copy
// service is made to fail. The status is set later than the click, so the test pumps until it
// appears.
TEST(HistoryActions, CopyImageReportsAFailureAndLogsIt) {
    e2e::TempDir files;
    PageFixture f{numbered(1, files.path())};
    const auto log_before = base::log_folder();
    base::set_log_folder(files.path());
    f.calls->copy_outcome = std::unexpected(Error::msg("no such file").context("reading the screenshot"));
    ASSERT_TRUE(f.click("copy-image"));
    ASSERT_TRUE(f.pump_until([&] { return f.state().status.has_value(); }));
    EXPECT_EQ(f.state().status, "Could not copy the image");
    // The logged line starts with the lowercase message and then the error's context.
    EXPECT_NE(e2e::Program::slurp(files.path() / "morvane.log")
                  .find("could not copy the image: reading the screenshot"),
              std::string::npos);
    // The previous log folder is put back so later tests log where they did before.
    base::set_log_folder(log_before);
}

TEST(CaptureMenuRows, RowsForEachKindOfCapture) {
    using main_window::CaptureMenuFacts;
    auto labels = [](CaptureMenuFacts facts) {
        std::vector<std::string> out;
        for (auto& row : main_window::capture_menu_rows(facts)) out.push_back(row.label);
        return out;
    };
    using V = std::vector<std::string>;
    struct Case {
        CaptureMenuFacts facts;
        V want;
    };
    // Upload shows only when the capture is not uploading and has no link. A missing file leaves
    // only the text, link and delete rows. An armed delete shows its warning in place of the
    // delete label, and a takedown in progress hides the delete row.
    for (const Case& c : std::initializer_list<Case>{
             {{.has_text = true},
              V{"Copy image", "Copy text", "Draw on it", "Upload", "Open", "Open folder"}},
             {{.has_text = true, .uploading = true},
              V{"Copy image", "Copy text", "Draw on it", "Open", "Open folder"}},
             {{.file_missing = true, .has_link = true, .has_delete_code = true},
              V{"Copy link", "Delete from Imgur"}},
             {{.file_missing = true, .has_text = true, .has_link = true, .has_delete_code = true},
              V{"Copy text", "Copy link", "Delete from Imgur"}},
             {{.has_link = true, .has_delete_code = true, .delete_armed = true},
              V{"Copy image", "Draw on it", "Copy link", "Open", "Open folder",
                "Again: it stops working for everyone"}},
             {{.has_link = true, .has_delete_code = true, .taking_down = true},
              V{"Copy image", "Draw on it", "Copy link", "Open", "Open folder"}},
             {{.file_missing = true}, V{}},
         })
        EXPECT_EQ(labels(c.facts), c.want);
}

// With a link, a delete code and the file present, the rows are Copy image, Draw on it, Copy link,
// Open, Open folder and Delete. That puts the delete row at index 5.
TEST(CaptureMenu, DeleteFromImgurTakesTwoPressesOnOneOpening) {
    e2e::TempDir files;
    auto captures = with_links(numbered(1, files.path()), {1});
    PageFixture f{captures};
    // The delete code is set through the history global, so the menu facts see `has_delete_code`.
    f.update_history([](library::History& h) { h.entries[0].delete_code = "abc"; });
    f.update([](HistoryPage& p, ui::App& app) { p.context_click(1001, {300, 300}, app); });
    ASSERT_TRUE(f.click("capture-row-5"));
    // The first press only arms, so no takedown is recorded yet.
    EXPECT_TRUE(f.calls->takedowns.empty());
    EXPECT_EQ(f.frame().text_of("capture-row-5"), "Again: it stops working for everyone");
    // Closing the menu disarms it: the next opening starts over.
    f.key("escape");
    f.update([](HistoryPage& p, ui::App& app) { p.context_click(1001, {300, 300}, app); });
    EXPECT_EQ(f.frame().text_of("capture-row-5"), "Delete from Imgur");
    ASSERT_TRUE(f.click("capture-row-5"));
    ASSERT_TRUE(f.click("capture-row-5"));
    EXPECT_EQ(f.calls->takedowns, (std::vector<CaptureId>{1001}));
    // The second press on the same opening sends the takedown, flashes the status and closes the
    // menu.
    EXPECT_EQ(f.state().status, "Asking Imgur to delete it...");
    EXPECT_FALSE(f.state().capture_menu);
}

// A right click on a picked capture, while two are picked, opens the menu for many. Its first row
// copies both pictures in one paste batch and then closes the menu.
TEST(CaptureMenu, PickedRowsActOnThePicks) {
    e2e::TempDir files;
    PageFixture f{numbered(3, files.path())};
    pick(f, {1001, 1002});
    f.update([](HistoryPage& p, ui::App& app) { p.context_click(1002, {300, 300}, app); });
    auto rows = f.frame().find_all("capture-many-row-0");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(f.frame().text_of("capture-many-row-0"), "Copy 2 images");
    ASSERT_TRUE(f.click("capture-many-row-0"));
    ASSERT_EQ(f.calls->pasted.size(), 1u);
    EXPECT_EQ(f.calls->pasted[0].size(), 2u);
    EXPECT_FALSE(f.state().capture_menu);
}

// In a 1000 by 700 window, a right click at (995, 695) would put the menu past the edges. It must
// be pushed back so its right and bottom stay at least 8 pixels inside, with 0.01 allowed for
// float rounding.
TEST(CaptureMenu, StaysEightPixelsInsideAndClosesOnAPressOutside) {
    e2e::TempDir files;
    PageFixture f{numbered(2, files.path()), {1000, 700}};
    f.update([](HistoryPage& p, ui::App& app) { p.context_click(1002, {995, 695}, app); });
    const ui::LaidOut* menu = f.frame().find("capture-menu");
    ASSERT_TRUE(menu);
    EXPECT_LE(menu->bounds.right(), 1000 - 8 + 0.01f);
    EXPECT_LE(menu->bounds.bottom(), 700 - 8 + 0.01f);
    // A press and release at (20, 20), well away from the menu, closes it.
    f.window->mouse_down({20, 20});
    f.window->mouse_up({20, 20});
    EXPECT_FALSE(f.state().capture_menu);
}

// The menu is opened on 1003, and the right arrow moves the current capture away from it. Both the
// frame and the state must lose the menu.
TEST(CaptureMenu, ClosesWhenTheCurrentCaptureMoves) {
    e2e::TempDir files;
    PageFixture f{numbered(3, files.path())};
    f.update([](HistoryPage& p, ui::App& app) { p.context_click(1003, {300, 300}, app); });
    ASSERT_TRUE(f.frame().find("capture-menu"));
    f.key("right");
    EXPECT_FALSE(f.frame().find("capture-menu"));
    EXPECT_FALSE(f.state().capture_menu);
}

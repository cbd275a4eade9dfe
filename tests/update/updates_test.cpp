/*
 * Tests the update flow: how each UpdateMessage handed to on_update_result changes the Updates
 * global, the log file and the toast card, how update_check_loop spaces its checks, and what
 * start_update_check does at launch. The UpdateMessages fixture installs updates with a
 * program-path callback that always fails and a quit callback that only counts. Each test applies
 * messages, lets the UI settle, and then checks the stored release, the installing flag, how many
 * times a log line appears and which card is shown.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "capture/card_fixture.h"
#include "e2e/harness.h"
#include "update/install.h"
#include "update/updates.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::Release;
using update::UpdateMessage;
using update::Updates;

// Two releases that differ in every field, so a test can tell which one the Updates global holds.
const Release R025{"0.2.5", "https://example.test/m", std::string(64, 'a')};
const Release R026{"0.2.6", "https://example.test/m6", std::string(64, 'b')};

class UpdateMessages : public card_test::CardFixture {
protected:
    e2e::TempDir home;
    // Counts calls of the quit callback, so a test can tell whether a successful launch would have
    // ended the app.
    int quits = 0;

    // The log folder is set before install_updates, so every line the update code writes goes to
    // home's log that logged() reads.
    void SetUp() override {
        CardFixture::SetUp();
        base::set_log_folder(home.path());
        update::install_updates(*app,
                                {{"https://127.0.0.1:9/releases/", std::vector<std::uint8_t>(32)},
                                 []() -> Result<fs::path> { return base::fail("no program in this test"); },
                                 [this](ui::App&) { ++quits; }});
    }
    void TearDown() override {
        base::set_log_folder({});
        CardFixture::TearDown();
    }

    // Runs the UI-side handler directly, then settles so toast changes are visible before the
    // checks.
    void apply(UpdateMessage message) {
        update::on_update_result(std::move(message), *app);
        settle();
    }
    const Updates& updates() { return app->global<Updates>(); }
    int logged(std::string_view line) {
        std::string log = e2e::Program::slurp(home.path() / "morvane.log");
        int n = 0;
        // The search resumes at at + 1, so overlapping matches count: "aa" in "aaa" gives 2.
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    capture::ToastMessage card() { return capture::toast_message_on_card(*app); }
    // Sets the flag without start_update, so a test can feed install results to an install that
    // seems to be running.
    void set_installing(bool on) {
        app->update_global<Updates>([&](Updates& u, ui::App&) { u.installing = on; });
    }
};

}  // namespace

TEST_F(UpdateMessages, AFoundVersionIsShownOncePerVersionUnlessAsked) {
    apply({UpdateMessage::Found{R025, false}});
    EXPECT_EQ(updates().release, R025);
    EXPECT_EQ(logged(" Morvane 0.2.5 is available\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::UpdateReady);
    EXPECT_EQ(card().text, "0.2.5");

    // The periodic check finds it again: nothing, and the known record stays.
    capture::hide_toast_now(*app);
    // Only the link differs, yet the test expects the stored record to stay R025, so a version
    // that is already known is not recorded again.
    Release other_exe = R025;
    other_exe.exe = "https://example.test/elsewhere";
    apply({UpdateMessage::Found{other_exe, false}});
    EXPECT_EQ(updates().release, R025);
    EXPECT_EQ(logged(" Morvane 0.2.5 is available\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::None);

    // Asked from the tray: shown and logged again.
    apply({UpdateMessage::Found{R025, true}});
    EXPECT_EQ(logged(" Morvane 0.2.5 is available\n"), 2);
    EXPECT_EQ(card().kind, capture::ToastKind::UpdateReady);

    // A new version replaces the known one.
    apply({UpdateMessage::Found{R026, false}});
    EXPECT_EQ(updates().release, R026);
    EXPECT_EQ(card().text, "0.2.6");
}

// Newest and CheckFailed each log a line and show a card; the failure card shows the reason word
// for word.
TEST_F(UpdateMessages, AnAskedCheckAlwaysEndsInAToast) {
    apply({UpdateMessage::Newest{}});
    EXPECT_EQ(logged(" checked for an update when asked: this is the newest\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::UpToDate);

    apply({UpdateMessage::CheckFailed{"asking for x: refused"}});
    EXPECT_EQ(logged(" could not check for an update when asked: asking for x: refused\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::UpdateCheckFailed);
    EXPECT_EQ(card().text, "asking for x: refused");
}

TEST_F(UpdateMessages, StartingAnUpdateMarksItAndRefusesASecond) {
    update::start_update(*app);
    settle();
    // With no known release, start_update neither sets the flag nor logs.
    EXPECT_FALSE(updates().installing) << "nothing known, nothing started";
    EXPECT_EQ(logged("updating to"), 0);

    apply({UpdateMessage::Found{R025, false}});
    update::start_update(*app);
    settle();
    EXPECT_TRUE(updates().installing);
    EXPECT_EQ(logged(" updating to 0.2.5\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::Updating);
    EXPECT_EQ(card().text, "0.2.5");

    // The toast, then the Settings page's button: one install.
    update::start_update(*app);
    settle();
    EXPECT_EQ(logged(" updating to 0.2.5\n"), 1);

    // While it runs, the tray's check and found releases do nothing.
    update::check_now_from_tray(*app);
    // No settle is needed: while installing, the tray check logs nothing right away.
    EXPECT_EQ(logged("asked from the tray"), 0);
    apply({UpdateMessage::Found{R026, true}});
    EXPECT_EQ(updates().release, R025);
    EXPECT_EQ(logged("0.2.6"), 0);
}

// InstallFailed clears installing but keeps the release, so start_update can try the same version
// again.
TEST_F(UpdateMessages, AFailedInstallCanBeStartedAgain) {
    apply({UpdateMessage::Found{R025, false}});
    set_installing(true);
    apply({UpdateMessage::InstallFailed{"the download is not a program"}});
    EXPECT_FALSE(updates().installing);
    EXPECT_EQ(updates().release, R025);
    EXPECT_EQ(logged(" the update failed: the download is not a program\n"), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::UpdateFailed);
    EXPECT_EQ(card().text, "the download is not a program");
}

TEST_F(UpdateMessages, ANewCopyThatCannotStartLeavesThisOneRunning) {
    apply({UpdateMessage::Found{R025, false}});
    set_installing(true);
    // A path that does not exist cannot be started: no quit, installing is cleared, and the card
    // asks the user to restart by hand.
    apply({UpdateMessage::Installed{home.path() / "no-such-program"}});
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(updates().installing);
    EXPECT_EQ(logged(" updated, but could not start the new copy: "), 1);
    EXPECT_EQ(card().kind, capture::ToastKind::UpdateFailed);
    EXPECT_EQ(card().text, "It is updated. Quit Morvane and start it again to use the new version.");
}

TEST_F(UpdateMessages, AStartedNewCopyEndsThisOne) {
    // /bin/true stands in for the new copy: it starts and ends at once.
    apply({UpdateMessage::Found{R025, false}});
    set_installing(true);
    apply({UpdateMessage::Installed{"/bin/true"}});
    EXPECT_EQ(logged(" started the updated copy, and this one quits\n"), 1);
    EXPECT_EQ(quits, 1);
    // installing stays set after a successful launch, so no second install starts while this copy
    // quits.
    EXPECT_TRUE(updates().installing);
    EXPECT_FALSE(toast().visible);
    EXPECT_EQ(card().kind, capture::ToastKind::None);
}

// The fourth sleep returns false and ends the loop. Traced: sleep 30 gives a check at 30 that
// fails and is only logged; now becomes 37, sleep 21600 gives a check at 21637 that finds nothing;
// then a check at 43274 finds R025. The wait is counted from when the previous check ended, not
// from when it began.
TEST(UpdateSchedule, FirstCheckAfter30SecondsThenEvery21600AfterTheLastEnded) {
    e2e::TempDir home;
    base::set_log_folder(home.path());
    std::chrono::seconds now{0};
    std::vector<std::chrono::seconds> checks;
    std::vector<UpdateMessage> sent;
    int sleeps = 0;
    update::update_check_loop({
        [&](std::chrono::seconds d) {
            now += d;
            return ++sleeps <= 3;
        },
        [&]() -> Result<std::optional<Release>> {
            checks.push_back(now);
            now += 7s;  // a check takes its time
            // Only the third check sends a message; a failure and "no newer release" send nothing.
            if (checks.size() == 1) return base::fail("asking for x: no network");
            if (checks.size() == 2) return std::optional<Release>();
            return std::optional<Release>(R025);
        },
        [&](UpdateMessage m) { sent.push_back(std::move(m)); },
    });
    base::set_log_folder({});
    EXPECT_EQ(checks, (std::vector<std::chrono::seconds>{30s, 30s + 7s + 21600s, 30s + 2 * (7s + 21600s)}));
    ASSERT_EQ(sent.size(), 1u);
    auto* found = std::get_if<UpdateMessage::Found>(&sent[0].value);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->release, R025);
    EXPECT_FALSE(found->asked);
    std::string log = e2e::Program::slurp(home.path() / "morvane.log");
    EXPECT_NE(log.find(" could not check for an update: asking for x: no network\n"), std::string::npos)
        << log;
}

// start_update_check removes "morvane.old" beside the program path, leaves the program itself, and
// starts with no known release.
TEST(UpdateStart, TheLaunchRemovesTheOldFileAndMessagesReachTheUi) {
    e2e::TempDir dir, home;
    base::set_log_folder(home.path());
    fs::path program = dir.path() / "morvane";
    std::ofstream(program) << "program";
    std::ofstream(dir.path() / "morvane.old") << "the version before";
    ui::App app;
    update::start_update_check(app, {{"https://127.0.0.1:9/releases/", std::vector<std::uint8_t>(32)},
                                     [&]() -> Result<fs::path> { return program; },
                                     [](ui::App&) {}});
    EXPECT_FALSE(fs::exists(dir.path() / "morvane.old"));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_FALSE(app.global<Updates>().release);

    // A worker's message is applied on the UI thread.
    std::thread([] { update::send_update_message({UpdateMessage::Found{R025, false}}); }).join();
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            QCoreApplication::processEvents();
            return app.global<Updates>().release.has_value();
        },
        5s));
    base::set_log_folder({});
}

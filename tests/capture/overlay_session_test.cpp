// The overlay session and the selection view with the system replaced by
// fakes: monitors and frames of our own, a fixed snap list, a recorded
// foreground, and the pick caught before the delivery.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "capture/hotkey.h"
#include "capture/overlay.h"
#include "capture/selection.h"
#include "framework/app.h"
#include "framework/layout.h"
#include "framework/window.h"

namespace {

using namespace std::chrono_literals;
using capture::MonitorFrame;
using capture::MonitorRect;

// Picture pixel (x, y) = B x, G y, R 9 (low bytes), alpha 0 as a real grab may leave it.
MonitorFrame pattern_frame(const MonitorRect& r) {
    // Every pixel stores the low byte of x in byte 0, of y in byte 1, 9 in byte 2 and 255 in byte
    // 3, so the first RGBA bytes of a job reveal which picture pixel it starts at: pixel (100, 50)
    // reads back as 9, 50, 100, 255.
    auto pixels = platform::PixelBuffer::allocate(std::size_t(r.width) * 4 * r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // Rows are packed with no padding, so the offset is (y * width + x) * 4.
            std::uint8_t* p = pixels.data() + (std::size_t(y) * r.width + x) * 4;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 9;
            p[3] = 255;
        }
    return {std::move(pixels), std::uint32_t(r.width), std::uint32_t(r.height), r};
}

// The session sources read the fixture's members, so a test edits monitors, displays, snaps,
// grab_error or pointer before calling open; the capture sink collects jobs instead of delivering
// them.
class OverlaySessionTest : public testing::Test {
protected:
    void SetUp() override {
        base::set_log_folder(logs.path());
        app = std::make_unique<ui::App>();
        app->set_clock(clock);
        capture::set_session_sources(
            *app, {
                      .list_monitors = [this]() -> Result<std::vector<MonitorRect>> { return monitors; },
                      .capture_all = [this]() -> Result<std::vector<MonitorFrame>> {
                          // A set grab_error makes every grab fail with that text.
                          if (grab_error) return base::fail(*grab_error);
                          std::vector<MonitorFrame> frames;
                          for (auto& m : monitors) frames.push_back(pattern_frame(m));
                          // grabbed is refilled on each grab, holding weak pointers to the frames'
                          // memory so a test can see when that memory is released.
                          grabbed.clear();
                          for (auto& f : frames) grabbed.push_back(f.pixels.owner());
                          return frames;
                      },
                      .list_windows = [this] { return snaps; },
                      .foreground = [] { return platform::NativeWindow{42}; },
                      .restore_foreground =
                          [this](platform::NativeWindow w) {
                              restored.push_back(w);
                              return true;
                          },
                      .displays = [this] { return displays; },
                      .pointer = [this] { return pointer; },
                  });
        capture::set_capture_sink(
            *app, [this](capture::CaptureJob job, ui::App&) { jobs.push_back(std::move(job)); });
    }
    void TearDown() override { app.reset(); }

    // Each of the three turns handles Qt events and then fires any timer due now on the manual
    // clock; open relies on this to reveal the session.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            app->advance_clock(0ns);
        }
    }
    const capture::OverlaySession& session() { return capture::overlay_session(*app); }
    // at throws when the session has fewer windows than the index asks for.
    ui::Window& overlay_window(std::size_t i = 0) { return *app->window(session().windows.at(i).window); }
    const capture::Overlay& overlay(std::size_t i = 0) { return app->read(session().windows.at(i).view); }
    std::string log() {
        std::ifstream in(logs.path() / "morvane.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Opens a session and reveals it.
    void open() {
        // After the settle the session must be active and no longer starting, that is, revealed.
        capture::open_overlay_session(*app);
        ASSERT_TRUE(session().active) << log();
        settle();
        ASSERT_FALSE(session().started);
    }
    const ui::Frame& draw() { return overlay_window().draw(); }

    // mkdtemp replaces the XXXXXX in t's buffer in place; the folder and its contents are removed
    // when the fixture is destroyed.
    struct TempDir {
        TempDir() {
            std::string t = (std::filesystem::temp_directory_path() / "morvane-overlay-XXXXXX").string();
            path_ = mkdtemp(t.data());
        }
        ~TempDir() { std::filesystem::remove_all(path_); }
        const std::filesystem::path& path() const { return path_; }
        std::filesystem::path path_;
    } logs;
    std::shared_ptr<ui::ManualClock> clock = std::make_shared<ui::ManualClock>();
    std::unique_ptr<ui::App> app;
    // By default one 640 by 480 monitor at scale 1 with a matching display, and one snap window,
    // editor with notes.txt, at (100, 50) sized 200 by 150.
    std::vector<MonitorRect> monitors{{0, 0, 640, 480, 1.0f}};
    std::vector<ui::Display> displays{{"A", {0, 0, 640, 480}, {0, 0, 640, 480}, 1.0f, true}};
    std::vector<capture::SnapWindow> snaps{{"editor", "notes.txt", 100, 50, 200, 150}};
    std::optional<std::string> grab_error;
    std::vector<platform::NativeWindow> restored;
    std::vector<capture::CaptureJob> jobs;
    std::vector<std::weak_ptr<void>> grabbed;      // the frames' memory
    std::optional<platform::ScreenPoint> pointer;  // physical; none: unreadable
};

// A second monitor with its own display gives two overlays, each holding a picture; the log has a
// freeze line and one "visible after" line per overlay.
TEST_F(OverlaySessionTest, APressFreezesEveryMonitorAndLogsItsTimes) {
    monitors.push_back({640, 0, 320, 240, 1.0f});
    displays.push_back({"B", {640, 0, 320, 240}, {640, 0, 320, 240}, 1.0f, false});
    open();
    ASSERT_EQ(session().windows.size(), 2u);
    EXPECT_TRUE(overlay(0).has_picture());
    EXPECT_TRUE(overlay(1).has_picture());
    EXPECT_EQ(overlay(1).monitor, monitors[1]);
    std::string text = log();
    EXPECT_NE(text.find("freeze: grabbed "), std::string::npos) << text;
    EXPECT_NE(text.find(", 1 windows to snap to"), std::string::npos) << text;
    std::size_t visible = 0;
    for (auto p = text.find("visible after "); p != std::string::npos; p = text.find("visible after ", p + 1))
        ++visible;
    EXPECT_EQ(visible, 2u);
}

TEST_F(OverlaySessionTest, ASecondPressWhileStartingIsIgnoredForTwoSeconds) {
    // Without a settle the session is still starting; a press at exactly 2 s is ignored, and one a
    // nanosecond later ends the session and gives the focus back once.
    capture::open_overlay_session(*app);  // not revealed yet: no turn of the loop
    ASSERT_TRUE(session().started);
    clock->set(clock->now() + 2s);  // exactly 2 s still counts as starting
    capture::open_overlay_session(*app);
    EXPECT_TRUE(session().active);
    clock->set(clock->now() + 1ns);
    capture::open_overlay_session(*app);
    EXPECT_FALSE(session().active);
    EXPECT_EQ(restored, (std::vector<platform::NativeWindow>{42}));
    // Hidden before its reveal: the overlay never shows.
    settle();
    EXPECT_FALSE(overlay_window().visible());
    EXPECT_EQ(log().find("visible after"), std::string::npos);
}

// A press on a revealed session ends it and drops the picture, and the expired weak pointer shows
// the frame memory was freed at that point; a second end leaves restored at one entry.
TEST_F(OverlaySessionTest, APressOnARevealedSessionEndsItAndTheForegroundIsGivenBackOnce) {
    open();
    capture::open_overlay_session(*app);
    EXPECT_FALSE(session().active);
    EXPECT_FALSE(overlay(0).has_picture());
    // The frozen pictures' memory goes back at the end, not at the next press.
    ASSERT_EQ(grabbed.size(), 1u);
    EXPECT_TRUE(grabbed[0].expired());
    // An end queued twice hides again but does not pull the focus a second time.
    capture::end_overlay_session(*app);
    EXPECT_EQ(restored, (std::vector<platform::NativeWindow>{42}));
}

// A failed grab, no monitors, and a monitor without a display each start no session, and none of
// them gives focus back.
TEST_F(OverlaySessionTest, FailedGrabsAndMissingWindowsStartNoSession) {
    grab_error = "XShmGetImage failed";
    capture::open_overlay_session(*app);
    EXPECT_FALSE(session().active);
    EXPECT_NE(log().find("capture failed: XShmGetImage failed"), std::string::npos) << log();

    grab_error.reset();
    monitors.clear();
    capture::open_overlay_session(*app);
    EXPECT_FALSE(session().active);
    EXPECT_NE(log().find("capture failed: no monitor to capture"), std::string::npos) << log();

    // Nothing in displays covers the monitor at x 640, so only one overlay exists for two
    // monitors.
    monitors = {{0, 0, 640, 480, 1.0f}, {640, 0, 320, 240, 1.0f}};  // the second has no display
    capture::open_overlay_session(*app);
    EXPECT_FALSE(session().active);
    EXPECT_NE(log().find("no display at 640,0"), std::string::npos) << log();
    EXPECT_NE(log().find("have 1 overlays for 2 monitors"), std::string::npos) << log();
    EXPECT_TRUE(restored.empty());
}

TEST_F(OverlaySessionTest, WindowsAreReusedUntilTheMonitorsChange) {
    // preload_overlays makes the windows before any press; the same window comes back after an
    // end, while a changed monitor scale replaces it and the old id no longer names a window.
    capture::preload_overlays(*app);
    ui::WindowId first = session().windows.at(0).window;
    open();
    capture::end_overlay_session(*app);
    EXPECT_EQ(session().windows.at(0).window, first);
    monitors[0].scale = 1.5f;
    open();
    EXPECT_NE(session().windows.at(0).window, first);
    EXPECT_EQ(app->window(first), nullptr);
}

TEST_F(OverlaySessionTest, HoverHighlightsTheWindowWithItsNameAndSize) {
    open();
    // (150, 100) lies inside the editor's 100 to 300 by 50 to 200 rect, so the label shows its
    // name and size and the border takes its bounds; (500, 400) is outside, so the target is the
    // whole monitor.
    overlay_window().mouse_move({150, 100});
    const ui::Frame& frame = draw();
    EXPECT_EQ(frame.text_of("overlay-label"), "editor  200 \u00D7 150");
    ASSERT_NE(frame.find("overlay-border"), nullptr);
    EXPECT_EQ(frame.find("overlay-border")->bounds, (ui::Rect{100, 50, 200, 150}));
    // Off the window: the whole monitor is the target.
    overlay_window().mouse_move({500, 400});
    EXPECT_EQ(draw().text_of("overlay-label"), "Desktop  640 \u00D7 480");
}

TEST_F(OverlaySessionTest, AClickCapturesTheWindowAndEndsTheSession) {
    open();
    // The pointer moves 1 px on each axis, under the click threshold, so the job is the snap
    // window's rect and starts at picture pixel (100, 50).
    overlay_window().mouse_down({150, 100});
    overlay_window().mouse_up({151, 101});  // under 4 px: still a click
    ASSERT_EQ(jobs.size(), 1u);
    const capture::CaptureJob& job = jobs[0];
    EXPECT_EQ(job.width, 200u);
    EXPECT_EQ(job.height, 150u);
    EXPECT_EQ(job.app_name, "editor");
    EXPECT_EQ(job.window_title, "notes.txt");
    EXPECT_TRUE(job.wants_preview);
    EXPECT_FALSE(job.wants_upload);
    // RGBA of picture pixel (100, 50): R 9, G 50, B 100.
    EXPECT_EQ(std::vector<std::uint8_t>(job.pixels.begin(), job.pixels.begin() + 4),
              (std::vector<std::uint8_t>{9, 50, 100, 255}));
    EXPECT_FALSE(session().active);
}

TEST_F(OverlaySessionTest, ADragCapturesTheRectangleWithTheNameUnderItsCentre) {
    open();
    // From (300, 200) to (120, 60) the rect spans 120 to 300 by 60 to 200, so 180 by 140; the
    // label sits 30 px above its top, and the job starts at pixel (120, 60).
    overlay_window().mouse_down({300, 200});
    overlay_window().mouse_move({250, 150});
    overlay_window().mouse_move({120, 60});
    const ui::Frame& frame = draw();
    EXPECT_EQ(frame.text_of("overlay-label"), "180 \u00D7 140");
    ASSERT_NE(frame.find("overlay-label"), nullptr);
    EXPECT_EQ(frame.find("overlay-label")->bounds.y, 60 - 30);  // above the rectangle
    overlay_window().mouse_up({120, 60});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].width, 180u);
    EXPECT_EQ(jobs[0].height, 140u);
    EXPECT_EQ(jobs[0].app_name, "editor");  // centre (210, 130) lies in the editor
    EXPECT_EQ(std::vector<std::uint8_t>(jobs[0].pixels.begin(), jobs[0].pixels.begin() + 4),
              (std::vector<std::uint8_t>{9, 60, 120, 255}));
}

TEST_F(OverlaySessionTest, LabelsNearTheTopAndLeftEdgesStayInside) {
    open();
    // The rect's top is 10, so the label's usual place 30 px higher would be off the window; it is
    // kept at x 6 and y 16.
    overlay_window().mouse_down({2, 10});
    overlay_window().mouse_move({80, 90});
    const ui::LaidOut* label = draw().find("overlay-label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->bounds.x, 6);
    EXPECT_EQ(label->bounds.y, 16);
}

TEST_F(OverlaySessionTest, AThinDragCapturesNothingAndTheOverlayStays) {
    open();
    // A drag 5 px wide and 0 px tall makes no job and leaves the session open.
    overlay_window().mouse_down({300, 200});
    overlay_window().mouse_move({305, 200});
    overlay_window().mouse_up({305, 200});
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(session().active);
}

TEST_F(OverlaySessionTest, RightClickCancelsTheDragThenTheSession) {
    open();
    // The first right-click only cancels the drag back to Idle; the second ends the session
    // without a job.
    overlay_window().mouse_down({300, 200});
    overlay_window().mouse_move({350, 260});
    overlay_window().mouse_down({350, 260}, ui::MouseButton::Right);
    EXPECT_TRUE(session().active);
    EXPECT_EQ(overlay(0).drag, capture::DragState::Idle);
    overlay_window().mouse_down({350, 260}, ui::MouseButton::Right);
    EXPECT_FALSE(session().active);
    EXPECT_TRUE(jobs.empty());
}

TEST_F(OverlaySessionTest, EscapeWithShiftEndsTheSessionWithCtrlItDoesNot) {
    open();
    // Shift with Escape ends the session, Ctrl with Escape does not.
    overlay_window().key_down({{.ctrl = true}, "escape"});
    EXPECT_TRUE(session().active);
    overlay_window().key_down({{.shift = true}, "escape"});
    EXPECT_FALSE(session().active);
}

TEST_F(OverlaySessionTest, TheHotkeyChordTypedIntoARevealedOverlayEndsTheSession) {
    // The active hotkey is set as a global with its parsed chord; Ctrl+W alone does not match,
    // Ctrl+Alt+W does.
    app->set_global(
        capture::ActiveHotkey{"ctrl+alt+KeyW", nullptr, *platform::hotkey_parse("ctrl+alt+KeyW"), false});
    open();
    overlay_window().key_down({{.ctrl = true}, "w"});  // not the chord
    EXPECT_TRUE(session().active);
    overlay_window().key_down({{.ctrl = true, .alt = true}, "w"});
    EXPECT_FALSE(session().active);
}

TEST_F(OverlaySessionTest, ScaledMonitorsMapWindowPointsToPicturePixels) {
    // 150 %: the picture has 1.5 physical pixels per window pixel.
    monitors = {{0, 0, 960, 720, 1.5f}};
    displays = {{"A", {0, 0, 960, 720}, {0, 0, 960, 720}, 1.5f, true}};
    open();
    overlay_window().resize({640, 480});
    overlay_window().mouse_down({100, 100});
    overlay_window().mouse_move({200, 150});
    EXPECT_EQ(draw().text_of("overlay-label"), "150 \u00D7 75");
    overlay_window().mouse_up({200, 150});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].width, 150u);
    EXPECT_EQ(jobs[0].height, 75u);
    EXPECT_EQ(std::vector<std::uint8_t>(jobs[0].pixels.begin(), jobs[0].pixels.begin() + 4),
              (std::vector<std::uint8_t>{9, 150, 150, 255}));
}

// Qt hands the overlay whole logical pixels: at 150 %, physical 1000 arrives
// as 667, a third of a device pixel off, and would be picture pixel 1001.
// The pointer's physical position gives the exact point.
TEST_F(OverlaySessionTest, AtAFractionalScaleTheDragStartsAtThePointersExactPixel) {
    // The 1920 by 1080 picture fills a 1280 by 720 window; the physical pointer points 1000,150 to
    // 1400,450 give a 400 by 300 rect starting at picture pixel (1000, 150).
    monitors = {{0, 0, 1920, 1080, 1.5f}};
    displays = {{"A", {0, 0, 1280, 720}, {0, 0, 1280, 720}, 1.5f, true}};
    open();
    overlay_window().resize({1280, 720});
    // The pointer is set before each event, so the session reads the physical point that belongs
    // to that event.
    pointer = platform::ScreenPoint{1000, 150};
    overlay_window().mouse_down({667, 100});
    pointer = platform::ScreenPoint{1200, 300};
    overlay_window().mouse_move({800, 200});
    pointer = platform::ScreenPoint{1400, 450};
    overlay_window().mouse_move({933, 300});
    EXPECT_EQ(draw().text_of("overlay-label"), "400 \u00D7 300");
    overlay_window().mouse_up({933, 300});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].width, 400u);
    EXPECT_EQ(jobs[0].height, 300u);
    // Picture pixel (1000, 150): blue is the low byte of x, green of y.
    EXPECT_EQ(std::vector<std::uint8_t>(jobs[0].pixels.begin(), jobs[0].pixels.begin() + 4),
              (std::vector<std::uint8_t>{9, 150, 1000 & 0xFF, 255}));
}

}  // namespace

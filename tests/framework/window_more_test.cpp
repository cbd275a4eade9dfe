/*
 * Tests App and Window on Qt's offscreen platform: running and quitting the loop, native window
 * options and moves, dropping a hidden window's last frame, redraw counts for idle and animated
 * windows, title-bar control areas, next-frame callbacks, deferred layers, cached and decoded
 * pictures, colour scheme values, displays and clipboard text. Most tests build a view from a
 * lambda with ui_test::FnView, open a window, then draw or paint it and inspect frame nodes by id
 * or painted pixels. Headless windows are driven by calling draw and the mouse methods directly,
 * while the idle-window test runs Qt's own loop so redraws happen by themselves.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include "fixture.h"
#include "framework/layout.h"
#include "framework/system.h"
#include "platform/appearance.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

TEST(AppRun, LaunchCallbackRunsOnTheLoopAndQuitEndsIt) {
    ui_test::use_offscreen_platform();
    App app;
    bool launched = false;
    int code = app.run([&](App& app) {
        launched = true;
        // spawn queues the quit onto the loop, so run returns only after the launch callback has
        // finished and the loop has started; the test expects an exit code of 0 from a plain quit.
        app.spawn([](App& app) { app.quit(); });
    });
    EXPECT_TRUE(launched);
    EXPECT_EQ(code, 0);
}

TEST(Windows, NativeWindowsShowMoveAndClose) {
    ui_test::use_offscreen_platform();
    App app;
    auto view = app.new_entity<ui_test::FnView>([](Window&, App&) { return div().bg(rgb(0x202020)); });
    WindowOptions options;
    options.kind = WindowKind::Popup;
    options.bounds = IRect{40, 50, 320, 90};
    // With show off, the window stays hidden after opening, yet the native window already exists
    // and has the requested bounds.
    options.show = false;
    options.taskbar = false;
    options.always_on_top = true;
    Window* w = app.open_window(options, view);
    EXPECT_FALSE(w->visible());
    EXPECT_NE(w->native_id(), 0u);
    EXPECT_EQ(w->bounds(), (IRect{40, 50, 320, 90}));
    EXPECT_EQ(w->size(), (Size{320, 90}));
    // move_to takes the same x, y, width, height rectangle as the bounds above, and the window
    // reports it back unchanged.
    w->move_to({100, 120, 200, 60});
    w->show();
    EXPECT_TRUE(w->visible());
    EXPECT_EQ(w->bounds(), (IRect{100, 120, 200, 60}));
    EXPECT_EQ(w->scale_factor(), 1.0f);
    // A rounded shape and then no shape; the test only checks that these calls are accepted on a
    // shown window.
    w->set_shape(12.0f);
    w->set_shape(std::nullopt);
    w->hide();
    EXPECT_FALSE(w->visible());
    WindowId id = w->id();
    w->close();
    // After close the app no longer resolves the id, so the raw Window pointer must not be used
    // again.
    EXPECT_EQ(app.window(id), nullptr);
}

TEST(Windows, AHiddenWindowDropsItsLastFrameAndPaintsAfreshWhenShown) {
    ui_test::use_offscreen_platform();
    App app;
    std::string label = "frozen";
    auto view = app.new_entity<ui_test::FnView>(
        [&](Window&, App&) { return div().id("root").child(text(label).id("label")); });
    WindowOptions options;
    options.bounds = IRect{0, 0, 200, 80};
    Window* w = app.open_window(options, view);
    // Painting stores the frame, which last_frame then returns.
    w->paint_to_image();
    ASSERT_NE(w->last_frame(), nullptr);

    w->drop_hidden_frame();  // shown: nothing to drop
    ASSERT_NE(w->last_frame(), nullptr);
    EXPECT_EQ(w->last_frame()->text_of("label"), "frozen");

    w->hide();
    // Only once the window is hidden does drop_hidden_frame free the stored frame.
    w->drop_hidden_frame();
    EXPECT_EQ(w->last_frame(), nullptr);

    // The label changes while the window is hidden, so the text after show proves a fresh render
    // rather than the frozen frame.
    label = "live";
    w->show();
    EXPECT_EQ(w->draw().text_of("label"), "live");
    w->close();
}

// Runs Qt's loop for a while, as the idle program would.
void run_loop_for(std::chrono::milliseconds time) {
    // Each processEvents call spends at most 5 ms on events, so the clock is checked often enough
    // to end close to the requested time.
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(Windows, AnIdleWindowDrawsNothingAndAnAnimationStopsWhenItRests) {
    ui_test::use_offscreen_platform();
    App app;
    int renders = 0;
    bool animate = false;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        ++renders;
        Element box = div().id("box").wh(20, 20).bg(rgb(0x336699));
        // A 100 ms, non-repeating animation keyed "fade" whose progress sets the box's opacity.
        if (animate)
            box.animate(Animation{"fade", 100ms, false, nullptr},
                        [](Element& e, float t) { e.style.opacity = t; });
        return div().child(std::move(box));
    });
    WindowOptions options;
    options.logical_size = {100, 100};
    Window* w = app.open_window(options, view);
    // The first stretch of loop time lets the initial show render; the count after it is the
    // baseline.
    run_loop_for(150ms);
    int after_show = renders;
    EXPECT_GE(after_show, 1);
    run_loop_for(300ms);
    EXPECT_EQ(renders, after_show) << "nothing redraws an idle window";
    // No timer is pending, so nothing is scheduled to wake the window.
    EXPECT_EQ(app.timer_count(), 0u);

    animate = true;
    // notify marks the view changed and triggers a redraw; from then the running animation keeps
    // drawing frames until it rests.
    app.notify(view);
    run_loop_for(400ms);
    int after_animation = renders;
    // 400 ms covers the 100 ms fade with time to settle, and at least four frames must have been
    // drawn in it.
    EXPECT_GE(after_animation - after_show, 4) << "the animation drew its frames";
    run_loop_for(300ms);
    EXPECT_EQ(renders, after_animation) << "and stopped once at rest";
    EXPECT_EQ(app.timer_count(), 0u);
    w->close();
}

TEST(Windows, TitleBarCloseAreaAsksBeforeClosing) {
    ui_test::use_offscreen_platform();
    App app;
    auto view = app.new_entity<ui_test::FnView>([](Window&, App&) {
        return div().child(div()
                               .id("bar")
                               .h(30)
                               .w_full()
                               .window_control(WindowControl::Drag)
                               .child(div().id("close").wh(30, 30).window_control(WindowControl::Close)));
    });
    WindowOptions options;
    // Headless, so nothing draws by itself; the explicit draw below lays out the bar before the
    // clicks can hit its close area.
    options.headless = true;
    Window* w = app.open_window(options, view);
    WindowId id = w->id();
    int asked = 0;
    bool allow = false;
    // Asked on each click in the close area: returning false keeps the window open, true lets it
    // close.
    w->on_close_requested([&](Window&, App&) {
        ++asked;
        return allow;
    });
    w->draw();
    // (10, 10) lies inside the 30 by 30 close area at the start of the bar, so a press and release
    // there asks to close.
    w->mouse_down({10, 10});
    w->mouse_up({10, 10});
    EXPECT_EQ(asked, 1);
    EXPECT_NE(app.window(id), nullptr);
    allow = true;
    w->mouse_down({10, 10});
    w->mouse_up({10, 10});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(app.window(id), nullptr);
}

TEST(Windows, NextFrameCallbacksRunBeforeTheRender) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> order;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        order.push_back("render");
        return div();
    });
    WindowOptions options;
    options.headless = true;
    Window* w = app.open_window(options, view);
    // Registered before any draw; it runs once, before the first render, and the second draw does
    // not repeat it.
    w->on_next_frame([&](Window&, App&) { order.push_back("next frame"); });
    w->draw();
    w->draw();
    EXPECT_EQ(order, (std::vector<std::string>{"next frame", "render", "render"}));
}

TEST(Deferred, LayersPaintAboveLaterSiblingsAndAreHitFirst) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> clicks;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        // The menu sits inside a 100 by 20 anchor that clips its children and comes before the
        // below box, yet as a deferred element it is expected above below and outside the anchor.
        return div()
            .bg(rgb(0xffffff))
            .child(div().id("anchor").wh(100, 20).overflow_hidden().child(
                deferred(div()
                             .id("menu")
                             .absolute()
                             .top(10)
                             .left(0)
                             .wh(80, 60)
                             .bg(rgb(0xff0000))
                             .on_click([&](const MouseEvent&, Window&, App&) { clicks.push_back("menu"); }))))
            .child(div()
                       .id("below")
                       .absolute()
                       .top(20)
                       .left(0)
                       .wh(100, 100)
                       .bg(rgb(0x0000ff))
                       .on_click([&](const MouseEvent&, Window&, App&) { clicks.push_back("below"); }));
    });
    WindowOptions options;
    options.headless = true;
    options.logical_size = {200, 200};
    Window* w = app.open_window(options, view);
    // (40, 50) is covered by both the menu and below, and (90, 50) only by below, since the menu
    // is 80 wide.
    QImage image = w->paint_to_image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(40, 50), qRgb(255, 0, 0))
        << "the menu is above the later sibling, unclipped by its parent";
    EXPECT_EQ(image.pixel(90, 50), qRgb(0, 0, 255));
    // Hits follow the paint order: the press on the overlap reaches only the menu, not below as
    // well.
    w->mouse_down({40, 50});
    w->mouse_up({40, 50});
    w->mouse_down({90, 50});
    w->mouse_up({90, 50});
    EXPECT_EQ(clicks, (std::vector<std::string>{"menu", "below"}));
}

// A picture cache that records each requested source and returns whatever next holds, so a test
// can change the load's state between draws.
class FakeCache : public PictureCache {
public:
    PictureLoad load(const PictureRequest& request, Window&, App&) override {
        asked.push_back(request.source);
        return next;
    }
    // Default-built until the test sets it; the first draw shows that this default load leaves the
    // fallback in place.
    PictureLoad next;
    std::vector<std::string> asked;
};

TEST(Pictures, CachedPicturesShowTheFallbackUntilLoaded) {
    ui_test::use_offscreen_platform();
    App app;
    auto cache = std::make_shared<FakeCache>();
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().child(
            picture(cache, "/shots/a.png").id("pic").wh(40, 30).fallback(text("Missing").id("fallback")));
    });
    WindowOptions options;
    options.headless = true;
    Window* w = app.open_window(options, view);
    // Each draw asks the cache through load; the first asks once for the one source.
    const Frame* f = &w->draw();
    EXPECT_EQ(cache->asked, (std::vector<std::string>{"/shots/a.png"}));
    EXPECT_EQ(f->text_of("pic"), "Missing");
    EXPECT_EQ(f->find("pic")->bounds.width, 40);

    // 4 wide by 3 high at 4 bytes a pixel, all 255, matching the from_bgra arguments below.
    std::vector<std::uint8_t> px(4 * 4 * 3, 255);
    // A ready load with a picture replaces the fallback on the next draw, and the element then
    // carries the picture itself.
    cache->next = {PictureLoad::State::Ready, *Picture::from_bgra(px, 4, 3), {}};
    f = &w->draw();
    EXPECT_EQ(f->find("fallback"), nullptr);
    EXPECT_EQ(f->find("pic")->element->kind, ElementKind::Picture);
    EXPECT_EQ(f->find("pic")->element->payload->picture.width(), 4);
}

TEST(Pictures, FilesDecodeWithTheirSizeCapped) {
    ui_test::use_offscreen_platform();
    App app;
    auto dir = std::filesystem::temp_directory_path() / "framework-picture-test";
    std::filesystem::create_directories(dir);
    QImage image(5, 7, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((dir / "a.png").string())));
    // The 5 by 7 image is small enough that the size cap leaves it as saved.
    auto pic = decode_picture_file(dir / "a.png");
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->width(), 5);
    EXPECT_EQ(pic->height(), 7);
    // A file that isn't there gives an empty optional rather than an error.
    EXPECT_FALSE(decode_picture_file(dir / "missing.png").has_value());
    std::filesystem::remove_all(dir);
}

TEST(Appearance, PortalValuesAndNoPortalMeansLight) {
    ui_test::use_offscreen_platform();
    App app;
    // Only 1 counts as dark; 0 and 2 both mean not dark.
    EXPECT_TRUE(platform::color_scheme_is_dark(1));
    EXPECT_FALSE(platform::color_scheme_is_dark(0));
    EXPECT_FALSE(platform::color_scheme_is_dark(2));
    // The test run has no session bus (or no portal): light.
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) {
        EXPECT_FALSE(platform::read_portal_prefers_dark().has_value());
        EXPECT_FALSE(platform::read_prefers_dark());
    }
}

TEST(Displays, ComeFromTheScreens) {
    ui_test::use_offscreen_platform();
    App app;
    // The offscreen platform still reports a screen, so there is at least one display and one
    // marked primary with a positive size and scale.
    auto all = displays();
    ASSERT_FALSE(all.empty());
    auto primary = primary_display();
    ASSERT_TRUE(primary.has_value());
    EXPECT_TRUE(primary->primary);
    EXPECT_GT(primary->bounds.width, 0);
    EXPECT_GT(primary->work_area.height, 0);
    EXPECT_GT(primary->scale, 0);
}

TEST(Clipboard, TextRoundTrips) {
    ui_test::use_offscreen_platform();
    App app;
    // The text contains a space, which must come back unchanged.
    write_clipboard_text("https://example.com/a b");
    EXPECT_EQ(read_clipboard_text(), "https://example.com/a b");
}

}  // namespace

/*
 * Tests layering and window behaviour: floating and deferred layers placed against a parent or a
 * point and kept inside the window, priority between layers for painting and hit testing, edge
 * resizing and state changes of frameless windows, activation observers, centring bounds on a
 * display, a view that subscribes in its constructor with release observers, and centring a row of
 * a virtual list. Most windows are headless. Their HeadlessSurface records each request meant for
 * the window manager as a string, and the tests compare those strings.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "fixture.h"
#include "framework/layout.h"
#include "framework/system.h"
#include "framework/window_impl.h"

using namespace ui;

namespace {

// The menu hangs from the chip's bottom-left, 4 px lower: the chip is at y 50 with height 24, so
// the menu's y is 50+24+4 = 78. Placed at the chip's x of 300, its width of 150 would reach 450 in
// a 400 window, so it is pulled back to 400-8-150 = 242. The chip's overflow_hidden does not clip
// the menu's bounds. The context layer is clamped into an 8 px margin: 390,290 becomes 272,232,
// and -50,2 becomes 8,8.
TEST(FloatingLayers, SitNextToTheirParentOrAtAPointAndStayInsideTheWindow) {
    ui_test::use_offscreen_platform();
    App app;
    Point at{20, 30};
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .id("root")
            .flex_col()
            .child(div().h(50))
            .child(div().id("chip").ml(300).wh(80, 24).overflow_hidden().child(
                floating(div().id("menu").wh(150, 100)).anchor(Corner::BottomLeft).offset({0, 4})))
            .child(floating(div().id("context").wh(120, 60)).at(at).priority(1));
    });
    Window* w = ui_test::headless(app, view, {400, 300});
    struct Case {
        Point at;
        Rect want_context;
    };
    // The menu is placed in the same frame as the chip it hangs from, moved
    // back from the right edge; the context menu sits at its point or 8 px inside.
    for (const Case& c : std::initializer_list<Case>{
             {{20, 30}, {20, 30, 120, 60}},
             {{390, 290}, {400 - 8 - 120, 300 - 8 - 60, 120, 60}},
             {{-50, 2}, {8, 8, 120, 60}},
         }) {
        // The render function captures at by reference, so each draw lays out with the new point.
        at = c.at;
        const Frame& f = w->draw();
        EXPECT_EQ(f.find("menu")->bounds, (Rect{400 - 8 - 150, 50 + 24 + 4, 150, 100})) << c.at.x;
        EXPECT_EQ(f.find("context")->bounds, c.want_context) << c.at.x;
    }
}

// Both layers sit at 0,0, and high is the smaller one with priority 2. Priority beats tree order,
// so red shows at 20,20 and a click there goes to high, while 70,70 lies only inside low.
TEST(FloatingLayers, AHigherPriorityPaintsAboveAndIsHitFirst) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> clicks;
    auto note = [&](std::string what) {
        return [&clicks, what](const MouseEvent&, Window&, App&) { clicks.push_back(what); };
    };
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .bg(rgb(0xffffff))
            .child(deferred(div()
                                .id("high")
                                .absolute()
                                .left(0)
                                .top(0)
                                .wh(50, 50)
                                .bg(rgb(0xff0000))
                                .on_click(note("high")))
                       .priority(2))
            .child(deferred(div()
                                .id("low")
                                .absolute()
                                .left(0)
                                .top(0)
                                .wh(100, 100)
                                .bg(rgb(0x0000ff))
                                .on_click(note("low"))));
    });
    Window* w = ui_test::headless(app, view, {200, 200});
    QImage image = w->paint_to_image().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 0, 0)) << "painted later than the layer after it in the tree";
    EXPECT_EQ(image.pixel(70, 70), qRgb(0, 0, 255));
    for (Point p : {Point{20, 20}, Point{70, 70}}) {
        w->mouse_down(p);
        w->mouse_up(p);
    }
    EXPECT_EQ(clicks, (std::vector<std::string>{"high", "low"}));
}

// In a frameless window, presses near an edge become resize requests in place of the press, so the
// view counts a press only away from the edges. Traced from the cases, left gives 4, right 8, top
// 1 and bottom 2, and corners add two of these: top-left 5, bottom-left 6, bottom-right 10.
TEST(Windows, FramelessWindowsResizeFromTheirEdgesAndKeepTheirControls) {
    ui_test::use_offscreen_platform();
    App app;
    int presses = 0;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().size_full().on_mouse_down(MouseButton::Left,
                                               [&](const MouseEvent&, Window&, App&) { ++presses; });
    });
    WindowOptions options;
    options.headless = true;
    options.frame = false;
    options.logical_size = {400, 300};
    options.min_size = Size{200, 150};
    Window* w = app.open_window(options, view);
    auto& surface = static_cast<HeadlessSurface&>(*w->impl().surface);
    w->draw();
    struct Case {
        Point at;
        std::string want;  // the request to the window manager, empty: the press goes to the view
    };
    for (const Case& c : std::initializer_list<Case>{
             {{2, 150}, "resize 4"},
             {{398, 150}, "resize 8"},
             {{200, 1}, "resize 1"},
             {{200, 299}, "resize 2"},
             {{1, 1}, "resize 5"},
             {{10, 297}, "resize 6"},  // a corner reaches along the edge
             {{397, 290}, "resize 10"},
             {{200, 150}, ""},
             {{10, 150}, ""},
         }) {
        surface.requests.clear();
        int before = presses;
        w->mouse_down(c.at);
        w->mouse_up(c.at);
        EXPECT_EQ(surface.requests,
                  c.want.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.want})
            << c.at.x << "," << c.at.y;
        EXPECT_EQ(presses - before, c.want.empty() ? 1 : 0) << c.at.x << "," << c.at.y;
    }
    w->mouse_move({398, 150});
    EXPECT_EQ(surface.cursor_edges, unsigned{EdgeRight});

    // min_size holds both for the headless surface and for a hidden Qt window opened with the same
    // options.
    w->resize({100, 100});
    EXPECT_EQ(w->size(), (Size{200, 150})) << "the minimum size holds";
    options.headless = false;
    options.show = false;
    Window* native = app.open_window(options, view);
    native->resize({100, 100});
    EXPECT_EQ(native->size(), (Size{200, 150})) << "for a Qt window too";
    w->toggle_maximize();
    EXPECT_TRUE(w->is_maximized());
    surface.requests.clear();
    w->mouse_down({2, 100});
    EXPECT_TRUE(surface.requests.empty()) << "a maximized window has no edges";
    w->toggle_maximize();
    EXPECT_FALSE(w->is_maximized());
    // activate restores a minimized window and makes it active.
    w->minimize();
    EXPECT_TRUE(w->is_minimized());
    w->activate();
    EXPECT_FALSE(w->is_minimized());
    EXPECT_TRUE(w->is_active());
}

// Each ActivationChange event calls every observer still subscribed, and resetting one handle
// removes only that observer. The hidden window is not active, so first logs off both times.
// activate_app sends activate only to the surface of the window activated last.
TEST(Windows, SeveralActivationObserversAndTheAppComesForward) {
    ui_test::use_offscreen_platform();
    App app;
    auto view = app.new_entity<ui_test::FnView>([](Window&, App&) { return div(); });
    WindowOptions options;
    options.show = false;
    Window* w = app.open_window(options, view);
    std::vector<std::string> log;
    auto first = w->observe_activation(
        [&](bool active, Window&, App&) { log.push_back(std::string("first ") + (active ? "on" : "off")); });
    auto second = w->observe_activation([&](bool, Window&, App&) { log.push_back("second"); });
    QEvent change(QEvent::ActivationChange);
    QCoreApplication::sendEvent(w->impl().widget, &change);
    second.reset();
    QCoreApplication::sendEvent(w->impl().widget, &change);
    EXPECT_EQ(log, (std::vector<std::string>{"first off", "second", "first off"}));

    WindowOptions headless;
    headless.headless = true;
    Window* a = app.open_window(headless, view);
    Window* b = app.open_window(headless, view);
    b->activate();
    auto& surface_a = static_cast<HeadlessSurface&>(*a->impl().surface);
    auto& surface_b = static_cast<HeadlessSurface&>(*b->impl().surface);
    surface_b.requests.clear();
    app.activate_app();
    EXPECT_EQ(surface_b.requests, (std::vector<std::string>{"activate"}))
        << "the last active window comes forward";
    EXPECT_TRUE(surface_a.requests.empty());
}

// The size is centred on the display's first rectangle. Left: (1920-1180)/2 = 370 and (1080-780)/2
// = 150. The right display has 2 where the left has 1, and the size doubles to 1200x800, placed at
// 1920+(2560-1200)/2 and (1440-800)/2 = 320.
TEST(Displays, CenterBoundsOnADisplay) {
    struct Case {
        std::optional<Display> display;
        Size size;
        IRect want;
    };
    Display left{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true};
    Display right{"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 2, false};
    for (const Case& c : std::initializer_list<Case>{
             {left, {1180, 780}, {370, 150, 1180, 780}},
             {right, {600, 400}, {1920 + 680, 320, 1200, 800}},
         })
        EXPECT_EQ(center_bounds(c.display, c.size), c.want) << c.display->name;
}

// A view that sets itself up in its constructor, as pages do.
class Page : public View {
public:
    // The model observation is kept in watch_ for the page's lifetime. The release callback is
    // detached, so it needs no handle and still runs when the page is released.
    Page(App& app, Entity<ui_test::FnView> model, std::vector<std::string>& log) : log_(log) {
        watch_ = app.observe(model, [this](App&) { log_.push_back("model changed"); });
        click_ = view_listener(this, &Page::clicked);
        app.on_view_release(this, [](Page& page, App&) { page.log_.push_back("page released"); }).detach();
    }
    Element render(Window&, App&) override { return div().id("page").size_full().on_click(click_); }
    void clicked(const MouseEvent&, Window&, App&) { log_.push_back("clicked"); }

private:
    std::vector<std::string>& log_;
    Subscription watch_;
    MouseHandler click_;
};

// While the window is open, a click and a notification reach the page. Closing the window and
// dropping the test's handle release the page only after events are processed. Then the page's own
// release callback, registered first, runs before the observe_release observer, and the observer
// whose handle was reset never runs.
TEST(Views, AViewSubscribesWhileBuiltAndReleaseObserversRunOnce) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> log;
    auto model = app.new_entity<ui_test::FnView>([](Window&, App&) { return div(); });
    auto page = app.new_entity<Page>(app, model, log);
    auto forget = app.observe_release(page, [&](Page&, App&) { log.push_back("forget open page"); });
    auto dropped = app.observe_release(page, [&](Page&, App&) { log.push_back("dropped observer"); });
    dropped.reset();
    {
        Window* w = ui_test::headless(app, page, {100, 100});
        w->mouse_down({5, 5});
        w->mouse_up({5, 5});
        app.notify(model);
        w->close();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"clicked", "model changed"}));
    page = {};
    QCoreApplication::processEvents();  // the closed window goes after the current event
    EXPECT_EQ(log,
              (std::vector<std::string>{"clicked", "model changed", "page released", "forget open page"}));
}

// The list has 100 rows of 20 px in a 100 px viewport. Centring puts the row's middle at the
// viewport's middle, clamped to 0..2000-100. Row 50 gives 50*20+10-50 = 960, with the row's top at
// 40. Row 1 would need -30 and is clamped to 0, row 99 is clamped to 1900, and row 3 gives
// 3*20+10-50 = 20.
TEST(VirtualList, ARowCanBeBroughtToTheMiddle) {
    ui_test::use_offscreen_platform();
    App app;
    ScrollHandle scroll;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().child(list("rows", scroll, 100, 20,
                                [](std::size_t first, std::size_t end, Window&, App&) {
                                    std::vector<Element> rows;
                                    for (std::size_t i = first; i < end; ++i)
                                        rows.push_back(div().id("row-" + std::to_string(i)));
                                    return rows;
                                })
                               .w_full()
                               .h(100));
    });
    Window* w = ui_test::headless(app, view, {200, 100});
    struct Case {
        std::size_t row;
        float offset;
    };
    for (const Case& c :
         std::initializer_list<Case>{{50, 50 * 20 + 10 - 50}, {1, 0}, {99, 100 * 20 - 100}, {3, 20}}) {
        scroll.scroll_to_item_centered(c.row);
        const Frame& f = w->draw();
        EXPECT_EQ(scroll.offset(), c.offset) << c.row;
        if (c.offset > 0 && c.row < 99) {
            EXPECT_EQ(f.find(("row-" + std::to_string(c.row)).c_str())->bounds.y, 40) << c.row;
        }
    }
}

}  // namespace

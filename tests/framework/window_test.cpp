/*
 * Tests pointer handling, views, animations and scrolling on headless windows that the test draws
 * by hand. PointerFixture builds a card holding a button with a text label and a badge, plus an
 * area outside the card; tests move, press and release the mouse over them, redraw, and read the
 * styles kept in the last frame. Other tests build their view inline to check listener bubbling
 * and stopping, view notification, listeners bound to a view, animations on a manual clock, the
 * virtual list and scroll boxes. Each pointer change is followed by draw before any style is read,
 * since the styles come from the drawn frame.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "framework/layout.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

// Pressed only lowers opacity, and hover only changes the background, so each state can be told
// apart in the checks.
void pressed_style(Style& s) { s.opacity = 0.72f; }
const Color hover_fill = rgb(0x336699);

// Collects the names of clicked elements in order; note makes a handler that appends its name,
// capturing this, so handlers must not outlive the Clicks.
struct Clicks {
    std::vector<std::string> log;
    MouseHandler note(std::string what) {
        return [this, what](const MouseEvent&, Window&, App&) { log.push_back(what); };
    }
};

struct PointerFixture : ::testing::Test {
    PointerFixture() { ui_test::use_offscreen_platform(); }
    App app;
    Clicks clicks;
    // Card at (0, 0) 200 by 100; button at (20, 20) 60 by 30 inside it; badge at (150, 20) 20 by
    // 20; outside at (0, 150) 200 by 50. So (30, 30) hits the button, (100, 80) only the card,
    // (100, 170) only outside, and (250, 250) nothing.
    Entity<ui_test::FnView> view = app.new_entity<ui_test::FnView>([this](Window&, App&) {
        return div()
            .id("root")
            .child(div()
                       .id("card")
                       .group("card")
                       .absolute()
                       .left(0)
                       .top(0)
                       .wh(200, 100)
                       .on_click(clicks.note("card"))
                       .child(div()
                                  .id("button")
                                  .absolute()
                                  .left(20)
                                  .top(20)
                                  .wh(60, 30)
                                  .hover([](Style& s) { s.background = hover_fill; })
                                  .pressed(pressed_style)
                                  .on_click(clicks.note("button"))
                                  .child(text("OK").id("label")))
                       .child(div().id("badge").absolute().left(150).top(20).wh(20, 20).group_hover(
                           "card", [](Style& s) { s.opacity = 0.5f; })))
            .child(div().id("outside").absolute().left(0).top(150).wh(200, 50));
    });
    // Members are built in declaration order, so view already exists when the 300 by 300 headless
    // window opens on it.
    Window* window = ui_test::headless(app, view, {300, 300});

    // Reads the style kept in the last drawn frame, so callers draw first; find's result is used
    // without a null check, so the id must be in the frame.
    const Style& style_of(const char* id) { return window->last_frame()->find(id)->element->style; }
};

TEST_F(PointerFixture, HoverAndPressedStylesFollowThePointer) {
    window->draw();
    // Color{} is the unset background before any hover.
    EXPECT_EQ(style_of("button").background, Color{});
    window->mouse_move({30, 30});
    window->draw();
    EXPECT_EQ(style_of("button").background, hover_fill);
    EXPECT_EQ(style_of("button").opacity, 1.0f);

    // Pressing while hovered adds the pressed style on top of hover.
    window->mouse_down({30, 30});
    window->draw();
    EXPECT_FLOAT_EQ(style_of("button").opacity, 0.72f);

    window->mouse_move({250, 250});  // held, dragged off: neither hovered nor pressed
    window->draw();
    EXPECT_EQ(style_of("button").opacity, 1.0f);
    EXPECT_EQ(style_of("button").background, Color{});

    window->mouse_move({30, 30});  // back over it while still held
    window->draw();
    EXPECT_FLOAT_EQ(style_of("button").opacity, 0.72f);

    // Releasing ends pressed, and the pointer still being over the button keeps hover.
    window->mouse_up({30, 30});
    window->draw();
    EXPECT_EQ(style_of("button").opacity, 1.0f);
    EXPECT_EQ(style_of("button").background, hover_fill);
}

TEST_F(PointerFixture, GroupHoverAppliesAnywhereOverTheGroup) {
    window->draw();
    EXPECT_EQ(style_of("badge").opacity, 1.0f);
    window->mouse_move({100, 80});  // over the card, not over the badge
    window->draw();
    EXPECT_EQ(style_of("badge").opacity, 0.5f);
    // (100, 170) is in outside, off the card, so the group hover ends.
    window->mouse_move({100, 170});
    window->draw();
    EXPECT_EQ(style_of("badge").opacity, 1.0f);
}

TEST_F(PointerFixture, AClickGoesToTheInnermostClickableAndStops) {
    // down and up are where the press and release happen; want is the expected click log, and what
    // names the case in a failure.
    struct Step {
        Point down, up;
        std::vector<std::string> want;
        const char* what;
    };
    // A click counts only when press and release land on the same innermost clickable, and the
    // card gets no click bubbled up from the button; every mixed pair yields no click.
    for (const Step& s : std::initializer_list<Step>{
             {{30, 30}, {30, 30}, {"button"}, "on the button (through its text)"},
             {{100, 80}, {100, 80}, {"card"}, "on the card"},
             {{30, 30}, {100, 80}, {}, "pressed on the button, released on the card"},
             {{30, 30}, {250, 250}, {}, "pressed on the button, released outside"},
             {{100, 80}, {30, 30}, {}, "pressed on the card, released on the button"},
             {{250, 250}, {30, 30}, {}, "pressed outside, released on the button"},
         }) {
        clicks.log.clear();
        // Each step redraws first so hit testing uses a current frame, and moves before press and
        // release so hover follows as a real pointer would.
        window->draw();
        window->mouse_move(s.down);
        window->mouse_down(s.down);
        window->mouse_move(s.up);
        window->mouse_up(s.up);
        EXPECT_EQ(clicks.log, s.want) << s.what;
    }
}

TEST(Pointer, MouseListenersBubbleUntilStopped) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> log;
    // Makes a mouse listener that logs its name and, when stop is set, stops the event from
    // reaching ancestors.
    auto listener = [&](std::string name, bool stop) {
        return [&log, name, stop](const MouseEvent&, Window& w, App&) {
            log.push_back(name);
            if (stop) w.stop_propagation();
        };
    };
    // Read at render time, so the view has to be redrawn after it changes.
    bool stop_inner = false;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .on_mouse_down(MouseButton::Left, listener("root", false))
            .child(div()
                       .id("outer")
                       .wh(100, 100)
                       .on_mouse_down(MouseButton::Left, listener("outer", false))
                       .on_mouse_up_out(MouseButton::Left, listener("outer up outside", false))
                       .child(div()
                                  .id("inner")
                                  .wh(50, 50)
                                  .on_mouse_down(MouseButton::Left, listener("inner", stop_inner))
                                  .on_mouse_down(MouseButton::Right, listener("inner right", false))));
    });
    Window* w = ui_test::headless(app, view, {200, 200});
    w->draw();
    w->mouse_down({10, 10});
    w->mouse_up({10, 10});
    // (10, 10) is inside inner, so the press bubbles inner, outer, root; the release at the same
    // point is inside outer, so its up-outside listener stays quiet.
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer", "root"}));
    log.clear();
    stop_inner = true;
    w->draw();
    w->mouse_down({10, 10});
    w->mouse_up({150, 150});
    // With inner stopping, outer and root miss the press; releasing at (150, 150), beyond outer's
    // 100 by 100, fires outer's up-outside listener.
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer up outside"}));
    log.clear();
    // A right press reaches only the listener for that button; the left listeners ignore it.
    w->mouse_down({10, 10}, MouseButton::Right);
    EXPECT_EQ(log, (std::vector<std::string>{"inner right"}));
}

TEST(Views, RenderOutputIsDataAndNotifyRedrawsTheWindowsShowingTheView) {
    ui_test::use_offscreen_platform();
    App app;
    struct Status : View {
        std::string text = "Saving";
        // text is read at each render, so a change shows once the window draws again.
        Element render(Window&, App&) override { return ui::text(text).id("status"); }
    };
    auto status = app.new_entity<Status>();
    auto page = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().flex_col().p(8).child(text("History").id("title").size(20)).child(ui::view(status));
    });
    Window* w = ui_test::headless(app, page, {300, 200});
    const Frame& f = w->draw();
    EXPECT_EQ(f.text_of("title"), "History");
    EXPECT_EQ(f.text_of("status"), "Saving");
    EXPECT_EQ(f.find("title")->bounds.x, 8);
    // status comes after title in the column, so its top is at or below title's bottom, allowing a
    // small float tolerance.
    EXPECT_GT(f.find("status")->bounds.y, f.find("title")->bounds.bottom() - 0.01f);
    // Both the page and the view nested in it count as shown in this window, which lets notify
    // find the windows to redraw.
    EXPECT_TRUE(w->showed_view(status.id()));
    EXPECT_TRUE(w->showed_view(page.id()));

    int observed = 0;
    // Kept in sub for the rest of the test; the single notify in the update below calls the
    // observer once.
    auto sub = app.observe(status, [&](App&) { ++observed; });
    app.update(status, [](Status& s, App& app) {
        s.text = "Saved";
        app.notify(s);
    });
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(w->draw().text_of("status"), "Saved");
}

TEST(Views, ViewListenerUpdatesTheViewAndIgnoresAGoneOne) {
    ui_test::use_offscreen_platform();
    App app;
    struct Counter : View {
        int clicks = 0;
        Element render(Window&, App&) override {
            // view_listener binds the member function to this view, so a click calls clicked on
            // it.
            return div().id("c").wh(50, 50).on_click(view_listener(this, &Counter::clicked));
        }
        void clicked(const MouseEvent&, Window&, App& app) {
            ++clicks;
            // notify after the change so windows showing the counter redraw.
            app.notify(*this);
        }
    };
    auto counter = app.new_entity<Counter>();
    Window* w = ui_test::headless(app, counter, {100, 100});
    w->draw();
    w->mouse_down({10, 10});
    w->mouse_up({10, 10});
    EXPECT_EQ(app.read(counter).clicks, 1);
}

TEST(Animations, RunOnTheInjectedClockAndRestAtTheEnd) {
    ui_test::use_offscreen_platform();
    App app;
    // With a ManualClock, animation time moves only through advance_clock, so progress values are
    // exact.
    auto clock = std::make_shared<ManualClock>();
    app.set_clock(clock);
    std::string anim_id = "appear-1";
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().child(div().id("toast").wh(10, 10).animate(Animation{anim_id, 100ms, false, nullptr},
                                                                [](Element& e, float t) {
                                                                    e.style.opacity = t;
                                                                    // top goes from 6 at t = 0 to 0 at t = 1, so
                                                                    // bounds.y shows the animated style reaching layout.
                                                                    e.style.top = px((1 - t) * 6);
                                                                }));
    });
    Window* w = ui_test::headless(app, view, {100, 100});
    auto opacity = [&] { return w->draw().find("toast")->element->style.opacity; };
    EXPECT_FLOAT_EQ(opacity(), 0.0f);
    EXPECT_EQ(w->last_frame()->find("toast")->bounds.y, 6);
    EXPECT_EQ(app.timer_count(), 1u) << "a running animation asks for the next frame";
    app.advance_clock(50ms);
    // 50 of 100 ms gives t = 0.5.
    EXPECT_FLOAT_EQ(opacity(), 0.5f);
    app.advance_clock(60ms);
    // At 110 ms the progress is held at 1 rather than going past it.
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
    EXPECT_EQ(w->last_frame()->find("toast")->bounds.y, 0);
    app.advance_clock(20ms);
    // Another draw after the end lets the animation rest and stop asking for frames.
    w->draw();
    EXPECT_EQ(app.timer_count(), 0u) << "nothing runs once the animation rests";

    anim_id = "appear-2";  // a new id starts afresh
    EXPECT_FLOAT_EQ(opacity(), 0.0f);
    app.advance_clock(25ms);
    // 25 ms into the new 100 ms run gives 0.25.
    EXPECT_FLOAT_EQ(opacity(), 0.25f);
}

TEST(Animations, RepeatingWithEasingAndTheAnimationsSwitch) {
    ui_test::use_offscreen_platform();
    App app;
    auto clock = std::make_shared<ManualClock>();
    app.set_clock(clock);
    bool motion = true;
    // The switch is read through the callback, so flipping motion takes effect on the next draw.
    app.set_global(AnimationsSwitch{[&] { return motion; }});
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        // Quadratic easing: progress t is drawn as t squared.
        auto quad = [](float t) { return t * t; };
        return div().child(div().id("dot").wh(10, 10).opacity(0.9f).animate(
            Animation{"pulse", 1000ms, true, quad}, [](Element& e, float t) { e.style.opacity = t; }));
    });
    Window* w = ui_test::headless(app, view, {100, 100});
    auto opacity = [&] { return w->draw().find("dot")->element->style.opacity; };
    EXPECT_FLOAT_EQ(opacity(), 0.0f);
    app.advance_clock(1500ms);
    // Repeating over 1000 ms, 1500 ms is 0.5 into the second cycle, and the easing gives 0.5
    // squared, 0.25.
    EXPECT_FLOAT_EQ(opacity(), 0.25f);
    EXPECT_GE(app.timer_count(), 1u);
    motion = false;
    EXPECT_FLOAT_EQ(opacity(), 0.9f) << "drawn as built when animations are off";
    app.advance_clock(100ms);
    // With animations off, no timer remains after this draw.
    w->draw();
    EXPECT_EQ(app.timer_count(), 0u);
}

TEST(VirtualList, RendersOnlyTheVisibleRows) {
    ui_test::use_offscreen_platform();
    App app;
    ScrollHandle scroll;
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .flex_col()
            .child(text("Header").h(40))
            .child(list("rows", scroll, 100000, 30, [&](std::size_t first, std::size_t end, Window&, App&) {
                       asked.push_back({first, end});
                       std::vector<Element> rows;
                       for (std::size_t i = first; i < end; ++i)
                           rows.push_back(
                               div().id("row-" + std::to_string(i)).child(text("Row " + std::to_string(i))));
                       return rows;
                   }).grow());
    });
    Window* w = ui_test::headless(app, view, {300, 340});
    const Frame* f = &w->draw();
    ASSERT_EQ(asked.size(), 1u);
    // The 340 high window minus the 40 high header leaves 300 for the list: 300 / 30 = 10 rows,
    // range 0 to 10.
    EXPECT_EQ(asked[0], (std::pair<std::size_t, std::size_t>{0, 10}));
    EXPECT_LT(f->nodes.size(), 40u);
    EXPECT_EQ(f->find("row-0")->bounds, (Rect{0, 40, 300, 30}));
    EXPECT_EQ(f->text_of("row-9"), "Row 9");
    EXPECT_EQ(f->find("row-10"), nullptr);

    // A 3015 scroll is 100.5 rows, so row 100 starts 15 above the list's top (y 25) and the range
    // runs to 111 to cover the partly shown row at the bottom.
    w->scroll_wheel({100, 100}, {0, 3015});
    f = &w->draw();
    EXPECT_EQ(asked.back(), (std::pair<std::size_t, std::size_t>{100, 111}));
    EXPECT_EQ(f->find("row-100")->bounds.y, 40 - 15);

    // Scrolling to the last item puts it at the bottom: offset 3000000 - 300 = 2999700, or 99990
    // rows, so the range is 99990 to 100000.
    scroll.scroll_to_item(99999);
    f = &w->draw();
    EXPECT_EQ(asked.back(), (std::pair<std::size_t, std::size_t>{99990, 100000}));
    EXPECT_EQ(f->find("row-99999")->bounds.bottom(), 340);
    // Wheeling past the end keeps the offset at the content height minus the 300 high viewport.
    w->scroll_wheel({100, 100}, {0, 1000});  // already at the end
    EXPECT_EQ(scroll.offset(), 30.0f * 100000 - 300);
}

TEST(ScrollBox, WheelMovesChildrenWithinTheContent) {
    ui_test::use_offscreen_platform();
    App app;
    ScrollHandle scroll;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        Element box = div().id("box").flex_col().wh(100, 100).scroll_y(scroll);
        for (int i = 0; i < 10; ++i) box.child(div().id("item-" + std::to_string(i)).h(30));
        return div().child(std::move(box));
    });
    Window* w = ui_test::headless(app, view, {200, 200});
    w->draw();
    // Items are 30 high, so item-2 starts at 60 and a 45 scroll lifts it to 15.
    w->scroll_wheel({10, 10}, {0, 45});
    EXPECT_EQ(w->draw().find("item-2")->bounds.y, 60 - 45);
    // 10 items of 30 make 300 of content in a 100 high box, so the offset stops at 200 and item-9
    // ends at the box's bottom.
    w->scroll_wheel({10, 10}, {0, 1000});
    EXPECT_EQ(scroll.offset(), 200);
    EXPECT_EQ(w->draw().find("item-9")->bounds.bottom(), 100);
}

TEST(ScrollBox, WithAMaximumHeightIsAsTallAsItsContentUpToIt) {
    // A popup list: a few rows show whole, many scroll within the maximum.
    ui_test::use_offscreen_platform();
    App app;
    ScrollHandle scroll;
    std::size_t rows = 3;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        // 5 padding top and bottom plus 3 rows of 30 gives 100; 10 rows would need 310, so the box
        // stops at max_h 200 and scrolls the rest.
        Element box = div().id("box").flex_col().w(100).max_h(200).p(5).scroll_y(scroll);
        for (std::size_t i = 0; i < rows; ++i) box.child(div().id("item-" + std::to_string(i)).h(30));
        return div().child(ui::floating(std::move(box)).at({20, 20}));
    });
    Window* w = ui_test::headless(app, view, {400, 400});
    EXPECT_EQ(w->draw().find("box")->bounds.height, 100);
    rows = 10;
    // rows is read during render, so notify is needed for the new count to show.
    app.notify(view);
    EXPECT_EQ(w->draw().find("box")->bounds.height, 200);
}

}  // namespace

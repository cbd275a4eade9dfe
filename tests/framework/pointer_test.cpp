/*
 * Tests how pointer input reaches handlers, using headless windows. Each test builds a view from a
 * render lambda, then draws or paints it. It feeds synthetic presses, moves, drags or wheel events
 * to the Window, then compares what the handlers logged, or the window's own state, with the
 * expected order. Window-wide listeners are registered only inside canvas paint callbacks, so a
 * test must paint before input for them to hear anything; draw alone is enough for element
 * handlers. ClickCounter and wheel_event are also checked on their own, without a window.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "fixture.h"
#include "framework/layout.h"
#include "framework/paint.h"
#include "framework/pointer_events.h"

using namespace ui;

namespace {

// Records handler calls in order. The returned lambdas capture this, so the Log must outlive every
// element built from them.
struct Log {
    std::vector<std::string> lines;
    // An element handler that ignores the event and appends its fixed label.
    MouseHandler note(std::string what) {
        return [this, what](const MouseEvent&, Window&, App&) { lines.push_back(what); };
    }
    WindowMouseListener window_note(std::string what) {
        // Appends the label plus the phase, so a listener heard in both phases adds two lines per
        // event.
        return [this, what](const MouseEvent&, DispatchPhase phase, Window&, App&) {
            lines.push_back(what + (phase == DispatchPhase::Capture ? " capture" : " bubble"));
        };
    }
};

// Members initialise in declaration order, so app, log and layer_stops exist before the view's
// lambda captures this and before window is built from view.
struct PointerOrder : ui_test::AppFixture, ::testing::Test {
    App app;
    Log log;
    // Read by the layer's listener each time it runs, not when it is registered, so flipping it
    // changes the next dispatch.
    bool layer_stops = false;
    // A toolbar with a button that acts on the press itself, a canvas inside
    // the toolbar with a window-wide listener, and over everything, as the
    // root's last child, a bare canvas layer that registers its own.
    Entity<ui_test::FnView> view = app.new_entity<ui_test::FnView>([this](Window&, App&) {
        return div()
            .id("root")
            .flex_col()
            .child(div()
                       .id("toolbar")
                       .h(40)
                       .on_mouse_down(MouseButton::Left, log.note("toolbar press"))
                       .child(div().id("colour").wh(30, 30).on_mouse_down(MouseButton::Left,
                                                                          log.note("colour press")))
                       .child(canvas([this](Painter&, const PaintContext& cx) {
                                  // Registered while the toolbar's canvas paints, which is before
                                  // the layer paints. The first test's expected log shows capture
                                  // running in paint order and bubble in reverse.
                                  cx.window.on_mouse_event(MouseEventKind::Down,
                                                           log.window_note("toolbar canvas"));
                              }).wh(10, 10)))
            .child(canvas([this](Painter&, const PaintContext& cx) {
                       // The layer covers the whole window and has no element handlers, yet the
                       // expected logs show the colour button and toolbar still get the press
                       // under it.
                       cx.window.on_mouse_event(
                           MouseEventKind::Down,
                           [this](const MouseEvent& e, DispatchPhase phase, Window& w, App& a) {
                               log.window_note("layer")(e, phase, w, a);
                               // Stopping in the bubble phase ends dispatch here, cutting the
                               // toolbar canvas's bubble and every element handler.
                               if (layer_stops && phase == DispatchPhase::Bubble) w.stop_propagation();
                           });
                       // Only the layer listens for Up, and no element has an up handler.
                       cx.window.on_mouse_event(MouseEventKind::Up, log.window_note("layer up"));
                   })
                       .absolute()
                       .top(0)
                       .left(0)
                       .size_full());
    });
    // A 300 x 200 headless window; every press below lands at (10, 10), inside the colour button.
    Window* window = ui_test::headless(app, view, {300, 200});
};

TEST_F(PointerOrder, ALayerPaintedLastHearsAToolbarPressFirstAndTheButtonStillGetsIt) {
    // Painting runs the canvas callbacks, and so registers the window-wide listeners for this
    // frame.
    window->paint_to_image();
    // Expected order: window listeners capture, then bubble, then element handlers from innermost
    // outwards.
    window->mouse_down({10, 10});
    // The toolbar's canvas is painted after the button, so it hears the bubble before it.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"toolbar canvas capture", "layer capture", "layer bubble",
                                        "toolbar canvas bubble", "colour press", "toolbar press"}));
    log.lines.clear();
    window->mouse_up({10, 10});
    // The elements only handle presses, so the release reaches the layer's Up listener alone.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"layer up capture", "layer up bubble"}));

    log.lines.clear();
    layer_stops = true;
    // Paints again so the new frame carries listeners; the layer now stops propagation in its
    // bubble phase.
    window->paint_to_image();
    window->mouse_down({10, 10});
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"toolbar canvas capture", "layer capture", "layer bubble"}));

    log.lines.clear();
    window->draw();  // listeners belong to the painted frame: a frame not painted has none
    window->mouse_down({10, 10});
    // With no painted frame there are no window listeners, leaving only the element handlers,
    // innermost first.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"colour press", "toolbar press"}));
}

// The expected logs place the popup right of the chip, so (60, 10) lands in the popup.
TEST(Pointer, APressOutsideRunsBeforeThePressHandlersUnderThePointer) {
    ui_test::use_offscreen_platform();
    App app;
    Log log;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .id("root")
            .child(div()
                       .id("chip")
                       .wh(50, 20)
                       .on_mouse_down(MouseButton::Left, log.note("chip press"))
                       .on_mouse_down(MouseButton::Right, log.note("chip right press")))
            .child(div()
                       .id("popup")
                       .wh(80, 80)
                       .on_mouse_down_out(log.note("popup closes"))
                       .on_mouse_down(MouseButton::Left, log.note("popup press")));
    });
    Window* w = ui_test::headless(app, view, {300, 200});
    // Only element handlers are involved, so a draw is enough for hit testing.
    w->draw();
    struct Case {
        Point at;
        MouseButton button;
        std::vector<std::string> want;
    };
    // The outside handler runs for any button and comes before the handlers under the pointer. It
    // stays silent when the press is inside the popup itself, and runs alone on empty space.
    for (const Case& c : std::initializer_list<Case>{
             {{10, 10}, MouseButton::Left, {"popup closes", "chip press"}},
             {{10, 10}, MouseButton::Right, {"popup closes", "chip right press"}},
             {{60, 10}, MouseButton::Left, {"popup press"}},
             {{250, 150}, MouseButton::Left, {"popup closes"}},
         }) {
        log.lines.clear();
        w->mouse_down(c.at, c.button);
        // Releases after each press so the next case starts with no button held; no handler here
        // listens for release.
        w->mouse_up(c.at, c.button);
        EXPECT_EQ(log.lines, c.want) << c.at.x << "," << c.at.y;
    }
}

TEST(Pointer, MovesSayWhichButtonIsHeldAndADragKeepsThePointer) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> log;
    auto note = [&](std::string who) {
        return [&log, who](const MouseEvent& e, Window&, App&) {
            // Any button other than Left prints as right.
            std::string held = !e.held ? "none" : *e.held == MouseButton::Left ? "left" : "right";
            log.push_back(who + " " + std::to_string(static_cast<int>(e.position.x)) + " " + held);
        };
    };
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .id("root")
            .child(div()
                       .id("pad")
                       .wh(100, 100)
                       .on_mouse_move(note("pad move"))
                       .on_mouse_up(MouseButton::Left, note("pad up"))
                       .on_mouse_up(MouseButton::Right, note("pad right up")))
            .child(div().id("other").wh(100, 100).on_mouse_move(note("other move")));
    });
    Window* w = ui_test::headless(app, view, {300, 200});
    w->draw();
    // No button is held yet, so the move reports none.
    w->mouse_move({50, 50});
    w->mouse_down({50, 50});
    // While Left is held after a press on the pad, the pad keeps receiving moves, even over
    // another element or outside the window.
    w->mouse_move({150, 50});   // over "other", still the pad's
    w->mouse_move({-40, 500});  // outside the window
    // The pad's up handler runs at -40, and the held button already reads none on the release.
    w->mouse_up({-40, 500});
    w->mouse_move({150, 50});  // released: the pointer is free again
    w->mouse_down({50, 50}, MouseButton::Right);
    w->mouse_move({60, 50});
    // The right release at x 250 lies outside the pad, yet goes to the pad's right-up handler
    // because the press began there.
    w->mouse_up({250, 50}, MouseButton::Right);
    EXPECT_EQ(log, (std::vector<std::string>{"pad move 50 none", "pad move 150 left", "pad move -40 left",
                                             "pad up -40 none", "other move 150 none", "pad move 60 right",
                                             "pad right up 250 none"}));
}

// A drag payload whose id lets the test check the dragged value arrives intact.
struct Marker {
    int id = 0;
};
// Never dragged; its move listener must stay silent while a Marker drags.
struct Other {};

// The drag preview; its id lets the frame be searched for it.
class Unseen : public View {
public:
    Element render(Window&, App&) override { return div().id("unseen"); }
};

TEST(Pointer, ADragOfATypedValueShowsItsPreviewAndReachesItsMoveListeners) {
    ui_test::use_offscreen_platform();
    App app;
    std::vector<std::string> log;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div()
            .id("root")
            .child(div()
                       .id("picture")
                       .wh(100, 100)
                       .on_drag<Marker>(Marker{7}, [](const Marker&, Window&,
                                                      App& app) { return AnyView(app.new_entity<Unseen>()); })
                       .on_drag_move<Marker>([&](const DragMoveEvent<Marker>& e, Window&, App&) {
                           // bounds is the picture's own box (width 100), even while the pointer
                           // is over the sibling.
                           log.push_back("pan " + std::to_string(e.value.id) + " " +
                                         std::to_string(static_cast<int>(e.event.position.x)) + " in " +
                                         std::to_string(static_cast<int>(e.bounds.width)));
                       })
                       .on_drag_move<Other>(
                           [&](const DragMoveEvent<Other>&, Window&, App&) { log.push_back("other"); }))
            .child(div().id("beside").wh(100, 100).on_click(
                [&](const MouseEvent&, Window&, App&) { log.push_back("beside click"); }));
    });
    Window* w = ui_test::headless(app, view, {300, 200});
    w->draw();
    w->mouse_down({50, 50});
    w->mouse_move({51, 50});
    EXPECT_FALSE(w->dragging()) << "under the 2 px threshold";
    // An 80 px move passes the threshold, starts the drag, and gives the first pan line at x 130.
    w->mouse_move({130, 60});
    ASSERT_NE(w->active_drag<Marker>(), nullptr);
    EXPECT_EQ(w->active_drag<Marker>()->id, 7);
    EXPECT_EQ(w->active_drag<Other>(), nullptr);
    // A draw while dragging lays out the preview with its origin at the pointer.
    const Frame& f = w->draw();
    ASSERT_NE(f.find("unseen"), nullptr);
    EXPECT_EQ(f.find("unseen")->bounds.origin(), (Point{130, 60}));
    // hit returns node indices with the topmost first, so subtracting the node array's start turns
    // the found pointer into an index.
    EXPECT_EQ(f.hit({130, 60}).front(), static_cast<int>(f.find("beside") - f.nodes.data()))
        << "the preview is never hit";
    w->mouse_move({140, 60});
    // Releasing over the sibling ends the drag without a "beside click", as the final log shows.
    w->mouse_up({140, 60});
    EXPECT_FALSE(w->dragging());
    EXPECT_EQ(w->draw().find("unseen"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"pan 7 130 in 100", "pan 7 140 in 100"}));
}

// The counter's last two arguments act as a time limit and a distance. A 200 ms gap counts on, a
// 700 ms gap restarts, and moving from x 11 to 30 restarts. A change of button also restarts, then
// counts on.
TEST(Pointer, ClickCountsFollowPressesCloseInTimeAndPlace) {
    struct Press {
        Point at;
        MouseButton button;
        std::uint64_t ms;
        int want;
    };
    ClickCounter counter;
    for (const Press& p : std::initializer_list<Press>{
             {{10, 10}, MouseButton::Left, 1000, 1},
             {{11, 12}, MouseButton::Left, 1200, 2},
             {{11, 12}, MouseButton::Left, 1300, 3},
             {{11, 12}, MouseButton::Left, 2000, 1},   // too late
             {{30, 12}, MouseButton::Left, 2100, 1},   // too far
             {{30, 12}, MouseButton::Right, 2200, 1},  // another button
             {{30, 12}, MouseButton::Right, 2300, 2},
         })
        EXPECT_EQ(counter.press(p.at, p.button, p.ms, 400, 5), p.want) << p.ms;

    ui_test::use_offscreen_platform();
    App app;
    std::vector<int> counts;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().id("picture").size_full().on_click(
            [&](const MouseEvent& e, Window&, App&) { counts.push_back(e.click_count); });
    });
    Window* w = ui_test::headless(app, view, {100, 100});
    // The presses differ only in their last argument, and the click handler reports counts 1 then
    // 2.
    w->mouse_down({5, 5}, MouseButton::Left, {}, 1);
    w->mouse_up({5, 5});
    w->mouse_down({5, 5}, MouseButton::Left, {}, 2);
    w->mouse_up({5, 5});
    EXPECT_EQ(counts, (std::vector<int>{1, 2}));
}

TEST(Pointer, WheelEventsSayLinesOrPixels) {
    struct Case {
        Point pixel_delta, angle_delta;
        ScrollUnit unit;
        Point amount, delta;
    };
    // 120 angle units give 3 lines and a delta of -40, and 60 gives 1.5 and -20. delta has the
    // opposite sign to amount. A nonzero pixel delta wins and switches the unit to pixels.
    for (const Case& c : std::initializer_list<Case>{
             {{0, 0}, {0, 120}, ScrollUnit::Lines, {0, 3}, {-0.0f, -40}},  // one notch away from the user
             {{0, 0}, {0, -240}, ScrollUnit::Lines, {0, -6}, {-0.0f, 80}},
             {{0, 0}, {0, 60}, ScrollUnit::Lines, {0, 1.5f}, {-0.0f, -20}},  // a high-resolution wheel
             {{0, 7}, {0, 120}, ScrollUnit::Pixels, {0, 7}, {-0.0f, -7}},    // a touchpad reports pixels too
         }) {
        ScrollEvent e = wheel_event({1, 2}, c.pixel_delta, c.angle_delta, {});
        EXPECT_EQ(e.unit, c.unit) << c.angle_delta.y;
        EXPECT_FLOAT_EQ(e.amount.y, c.amount.y) << c.angle_delta.y;
        EXPECT_FLOAT_EQ(e.delta.y, c.delta.y) << c.angle_delta.y;
    }

    ui_test::use_offscreen_platform();
    App app;
    std::vector<ScrollEvent> seen;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().size_full().on_scroll([&](const ScrollEvent& e, Window&, App&) { seen.push_back(e); });
    });
    Window* w = ui_test::headless(app, view, {100, 100});
    // The same conversion, carried to an on_scroll handler through the window.
    w->scroll_wheel(wheel_event({5, 5}, {}, {0, 120}, {}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].unit, ScrollUnit::Lines);
    EXPECT_FLOAT_EQ(seen[0].amount.y, 3);
}

// The zoom group sits at x 130 to 190, y 70 to 90, with its button in the first 20 px.
TEST(Pointer, ABlockingElementKeepsPointerEventsFromWhatLiesUnderIt) {
    ui_test::use_offscreen_platform();
    for (bool blocks : {false, true}) {
        App app;
        Log log;
        auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
            Element zoom = div().id("zoom").absolute().right(10).bottom(10).wh(60, 20).child(
                div().id("zoom-in").wh(20, 20).on_click(log.note("zoom in")));
            // Applied after the group is built, so both variants share one tree.
            if (blocks) zoom.block_pointer();
            return div().id("root").child(div()
                                              .id("picture-area")
                                              .size_full()
                                              .relative()
                                              .on_mouse_down(MouseButton::Left, log.note("pan starts"))
                                              .on_click(log.note("picture click"))
                                              .child(std::move(zoom)));
        });
        Window* w = ui_test::headless(app, view, {200, 100});
        w->draw();
        w->mouse_down({160, 80});  // on the zoom group beside its button
        w->mouse_up({160, 80});
        w->mouse_down({135, 80});  // on its button
        w->mouse_up({135, 80});
        std::vector<std::string> want =
            blocks ? std::vector<std::string>{"zoom in"}
                   : std::vector<std::string>{"pan starts", "picture click", "pan starts", "zoom in"};
        EXPECT_EQ(log.lines, want) << (blocks ? "blocking" : "not blocking");
    }
}

// items_start keeps the button at its content size: 20 x 10 plus 4 px padding on each side gives
// 28 x 18.
TEST(Pointer, HoverStylesAreLaidOut) {
    ui_test::use_offscreen_platform();
    App app;
    auto view = app.new_entity<ui_test::FnView>([&](Window&, App&) {
        return div().id("root").items_start().child(div()
                                                        .id("button")
                                                        .p(4)
                                                        .hover([](Style& s) {
                                                            s.padding = {10, 10, 10, 10};
                                                        })
                                                        .child(div().wh(20, 10)));
    });
    Window* w = ui_test::headless(app, view, {200, 100});
    EXPECT_EQ(w->draw().find("button")->bounds, (Rect{0, 0, 28, 18}));
    // The pointer is inside the button, so the next draw uses 10 px padding: 40 x 30.
    w->mouse_move({5, 5});
    EXPECT_EQ(w->draw().find("button")->bounds, (Rect{0, 0, 40, 30}))
        << "the hovered box is laid out with its hover padding";
    // Outside even the larger box, so the plain padding returns.
    w->mouse_move({150, 80});
    EXPECT_EQ(w->draw().find("button")->bounds, (Rect{0, 0, 28, 18}));
}

}  // namespace

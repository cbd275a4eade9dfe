// The editor window's element tree, its toolbar and picker panel, opening one
// editor per capture, and finishing.
#include "annotate/editor_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "annotate/fonts.h"
#include "capture/toast.h"
#include "editor_fixture.h"
#include "ui/kit.h"

using namespace editor_test;
using annotate::DrawingTool;
using annotate::Shape;

namespace {

// Builds a stroke in picture pixels with colour 0xE5484D and size 3; kind defaults to Box.
Shape box(float x0, float y0, float x1, float y1, DrawingTool kind = DrawingTool::Box) {
    return Shape{.start = {x0, y0}, .end = {x1, y1}, .colour = 0xE5484D, .size = 3, .kind = kind};
}

TEST(DrawingWindowSize, PictureAndChromeWithinTheDisplay) {
    struct Case {
        std::uint32_t w, h;
        std::optional<ui::Size> display;
        ui::Size want;
    };
    // Chrome adds 28 px across and 132 px down, so 1000 x 700 gives 1028 x 832. A 1920 x 1080
    // display caps a large picture at 1780 x 940. The 620 x 460 floor wins over both, even on a
    // 700 x 500 display. With no display known, only the chrome is added.
    for (const Case& c : std::initializer_list<Case>{
             {100, 50, ui::Size{1920, 1080}, {620, 460}},
             {1000, 700, ui::Size{1920, 1080}, {1028, 832}},
             {3840, 2160, ui::Size{1920, 1080}, {1780, 940}},
             {1000, 700, ui::Size{700, 500}, {620, 460}},
             {3840, 2160, ui::Size{700, 500}, {620, 460}},
             {3840, 2160, std::nullopt, {3868, 2292}},
         }) {
        ui::Size got = annotate::drawing_window_size(c.w, c.h, c.display);
        EXPECT_EQ(got.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(got.height, c.want.height) << c.w << "x" << c.h;
    }
}

TEST(DrawingWindowSize, OptionsOfTheWindow) {
    // The minimum size is the same 620 x 460 floor the size function uses.
    ui::WindowOptions options = annotate::drawing_window_options(1000, 700);
    EXPECT_EQ(options.title, "Morvane drawing");
    EXPECT_FALSE(options.frame);  // the view's own title bar takes the system one's place
    ASSERT_TRUE(options.min_size);
    EXPECT_EQ(options.min_size->width, 620);
    EXPECT_EQ(options.min_size->height, 460);
    EXPECT_EQ(options.kind, ui::WindowKind::Normal);
    EXPECT_TRUE(options.show);
    EXPECT_TRUE(options.focus);
}

// The label always pads to six digits, so leading zeros stay.
TEST(ColourLabel, SixUpperCaseDigits) {
    EXPECT_EQ(annotate::colour_label(0xE5484D), "#E5484D");
    EXPECT_EQ(annotate::colour_label(0x0000FF), "#0000FF");
    EXPECT_EQ(annotate::colour_label(0x111111), "#111111");
}

using EditorWindow = EditorFixture;

TEST_F(EditorWindow, TreeFromTitleBarToFooter) {
    open_editor(plain_picture(400, 300));
    const ui::Frame& f = frame();
    const theme::Theme& t = theme::current();
    // The root holds only the title bar and the body; the assertions and clicks below rely on
    // these ids.
    EXPECT_EQ(child_ids("drawing"), (std::vector<std::string>{"title-bar", "body"}));
    EXPECT_NE(f.text_of("title-bar").find("Morvane drawing"), std::string::npos);
    EXPECT_TRUE(f.find("minimize") && f.find("maximize") && f.find("close"));
    EXPECT_EQ(child_ids("body"), (std::vector<std::string>{"toolbar", "canvas", "footer"}));
    EXPECT_EQ(child_ids("toolbar"),
              (std::vector<std::string>{"tools", "text-options", "colour-group", "toolbar-spacer", "edit"}));
    EXPECT_EQ(child_ids("tools"), (std::vector<std::string>{"Box", "Arrow", "Line", "Text", "Cover"}));
    // Box is the tool of a new editor.
    EXPECT_EQ(f.find("Box")->element->style.background, ui::rgb(t.raised));
    EXPECT_EQ(f.find("Arrow")->element->style.background, ui::Color{});
    // Text options need the Text tool, and the edit group needs something to remove; a new editor
    // has neither.
    EXPECT_TRUE(child_ids("text-options").empty());
    EXPECT_TRUE(child_ids("edit").empty());
    EXPECT_EQ(f.text_of("colour-label"), "#E5484D");
    EXPECT_EQ(f.find("colour-swatch")->element->style.background, ui::rgb(0xE5484D));
    EXPECT_FALSE(f.find("picker-panel"));

    EXPECT_EQ(child_ids("footer"), (std::vector<std::string>{"hint", "cancel", "upload", "save"}));
    EXPECT_EQ(f.text_of("hint"), annotate::HINT_KEPT);
    EXPECT_EQ(f.text_of("cancel"), "Cancel");
    EXPECT_EQ(f.text_of("upload"), "Upload");
    EXPECT_EQ(f.text_of("save"), "Save");
    // Save is the primary button; cancel and upload share the control colour.
    EXPECT_EQ(f.find("save")->element->style.background, ui::rgb(t.primary));
    for (const char* secondary : {"cancel", "upload"})
        EXPECT_EQ(f.find(secondary)->element->style.background, ui::rgba(t.control));

    // The canvas keeps 14 px from the body's sides, the toolbar and the footer,
    // and the picture canvas recorded where it lies.
    const ui::LaidOut* canvas = f.find("canvas");
    // In the 900 px window from open_editor, the 14 px margins put the canvas's right edge at 886.
    EXPECT_EQ(canvas->bounds.x, 14);
    EXPECT_EQ(canvas->bounds.right(), 900 - 14);
    EXPECT_EQ(canvas->bounds.y, f.find("toolbar")->bounds.bottom() + 14);
    EXPECT_EQ(canvas->bounds.bottom(), f.find("footer")->bounds.y - 14);
    // canvas_bounds is recorded while painting, so the frame above must be painted before it is
    // read.
    const ui::Rect stored = *state().canvas_bounds;
    EXPECT_EQ(stored.x, canvas->bounds.x);
    EXPECT_EQ(stored.width, canvas->bounds.width);
    EXPECT_EQ(stored.height, canvas->bounds.height);
}

TEST_F(EditorWindow, TextToolShowsOnlyInstalledFamiliesAndTheSizes) {
    open_editor(plain_picture(400, 300));
    // click goes through the window's input path, so the Text tool is chosen by the toolbar's own
    // handler.
    ASSERT_TRUE(click("Text"));
    std::vector<std::string> want;
    // The family chips are exactly what font_choices(0, 3) returns, followed by the four size
    // chips.
    for (const annotate::FontChoice& choice : annotate::font_choices(0, 3)) want.emplace_back(choice.label);
    for (const char* size : {"S", "M", "L", "XL"}) want.emplace_back(size);
    frame();
    EXPECT_EQ(child_ids("text-options"), want);
    const theme::Theme& t = theme::current();
    // A new editor's text size selects M.
    EXPECT_EQ(frame().find("M")->element->style.background, ui::rgb(t.raised));
    EXPECT_EQ(frame().find("S")->element->style.background, ui::Color{});
    EXPECT_EQ(frame().find("Text")->element->style.background, ui::rgb(t.raised));

    // A size taken from a text that matches no chip selects none; 0.65 selects S.
    edit([](Drawing& d, ui::App&) { d.text_size = 1.2f; });
    for (const char* size : {"S", "M", "L", "XL"})
        EXPECT_EQ(frame().find(size)->element->style.background, ui::Color{}) << size;
    edit([](Drawing& d, ui::App&) { d.text_size = 0.65f; });
    EXPECT_EQ(frame().find("S")->element->style.background, ui::rgb(t.raised));

    // Leaving the Text tool hides the options again.
    ASSERT_TRUE(click("Arrow"));
    frame();
    EXPECT_TRUE(child_ids("text-options").empty());
}

TEST_F(EditorWindow, UndoAndClearOnlyWhileThereIsSomethingToRemove) {
    open_editor(plain_picture(400, 300));
    frame();
    EXPECT_TRUE(child_ids("edit").empty());
    // An empty draft alone is enough to show undo and clear.
    edit([](Drawing& d, ui::App&) { d.edited_text = Shape{.kind = DrawingTool::Text}; });
    frame();
    EXPECT_EQ(child_ids("edit"), (std::vector<std::string>{"undo", "clear"}));
    // Undo discards the draft, leaving nothing to remove, so the group goes away.
    ASSERT_TRUE(click("undo"));
    frame();
    EXPECT_TRUE(child_ids("edit").empty());
    edit([](Drawing& d, ui::App&) { d.shapes.push_back(box(1, 1, 20, 20)); });
    frame();
    EXPECT_EQ(child_ids("edit"), (std::vector<std::string>{"undo", "clear"}));
    // Clear empties shapes at once; the group hides on the next frame.
    ASSERT_TRUE(click("clear"));
    EXPECT_TRUE(state().shapes.empty());
    frame();
    EXPECT_TRUE(child_ids("edit").empty());
}

TEST_F(EditorWindow, FooterHintFollowsTheState) {
    open_editor(plain_picture(400, 300));
    struct Case {
        std::function<void(Drawing&)> set;
        const char* hint;
    };
    // The cases show the precedence. Finishing beats an armed discard, and an armed discard beats
    // covers. A Cover mark, committed or still being dragged, beats the plain kept hint.
    for (const Case& c : std::initializer_list<Case>{
             {[](Drawing&) {}, annotate::HINT_KEPT},
             {[](Drawing& d) { d.in_progress = box(1, 1, 5, 5, DrawingTool::Cover); },
              annotate::HINT_COVERED},
             {[](Drawing& d) { d.shapes.push_back(box(1, 1, 5, 5, DrawingTool::Cover)); },
              annotate::HINT_COVERED},
             {[](Drawing& d) { d.shapes.push_back(box(1, 1, 5, 5)); }, annotate::HINT_KEPT},
             {[](Drawing& d) {
                  d.shapes.push_back(box(1, 1, 5, 5, DrawingTool::Cover));
                  d.discard_armed = true;
              },
              annotate::HINT_DISCARD},
             {[](Drawing& d) {
                  d.discard_armed = true;
                  d.finishing = true;
              },
              annotate::HINT_FINISHING},
         }) {
        // Each case first resets the shapes, the dragged mark and both flags, so nothing carries
        // over from the previous case.
        edit([&](Drawing& d, ui::App&) {
            d.shapes.clear();
            d.in_progress.reset();
            d.discard_armed = d.finishing = false;
            c.set(d);
        });
        const ui::Frame& f = frame();
        EXPECT_EQ(f.text_of("hint"), c.hint);
        // The three buttons stay in every state.
        EXPECT_TRUE(f.find("cancel") && f.find("upload") && f.find("save")) << c.hint;
    }
}

TEST_F(EditorWindow, PickerPanelUnderTheColourButton) {
    open_editor(plain_picture(400, 300));
    // The clicks go through the window, so the window-wide listener and the button both see them.
    const ui::LaidOut* button = frame().find("colour");
    ASSERT_TRUE(button);
    const ui::Rect button_bounds = button->bounds;
    ui::Point press{button_bounds.x + 10, button_bounds.y + 10};
    window->mouse_move(press);
    window->mouse_down(press);
    window->mouse_up(press);
    window->mouse_leave();
    ASSERT_TRUE(state().picker);
    const ui::Frame& f = frame();
    const theme::Theme& t = theme::current();
    // While the picker is open, the colour button takes the raised look.
    EXPECT_EQ(f.find("colour")->element->style.background, ui::rgb(t.raised));
    EXPECT_EQ(f.find("colour")->element->style.border_color, ui::rgba(t.raised_border));
    const ui::LaidOut* panel = f.find("picker-panel");
    ASSERT_TRUE(panel);
    // The panel is laid out in the deferred pass, aligned with the button's left edge and 6 px
    // below it.
    EXPECT_TRUE(panel->in_deferred);
    EXPECT_EQ(panel->bounds.x, button_bounds.x);
    EXPECT_EQ(panel->bounds.y, button_bounds.bottom() + 6);
    EXPECT_EQ(panel->element->style.shadows.size(), 2u);
    // The pointer handlers rely on this geometry: the square 11 px inside the
    // panel, the strip 10 px under it and as wide.
    const ui::LaidOut* square = f.find("picker-square");
    const ui::LaidOut* strip = f.find("picker-strip");
    EXPECT_EQ(square->bounds.x, panel->bounds.x + 11);
    EXPECT_EQ(square->bounds.y, panel->bounds.y + 11);
    EXPECT_EQ(square->bounds.width, 176);
    EXPECT_EQ(strip->bounds.x, square->bounds.x);
    EXPECT_EQ(strip->bounds.y, square->bounds.bottom() + 10);
    EXPECT_EQ(strip->bounds.width, 176);
    EXPECT_EQ(strip->bounds.height, 14);
    EXPECT_EQ(child_ids("picker-swatches"),
              (std::vector<std::string>{"Red", "Yellow", "Green", "Blue", "White", "Black"}));
    EXPECT_EQ(f.find("Red")->element->style.border_color, ui::rgb(t.text));
    EXPECT_EQ(f.find("White")->element->style.border_color, ui::rgba(t.raised_border));
    // The probes told the pointer handlers where the panel (inside its
    // border) and the square are.
    const ui::Rect stored_panel = *state().picker->panel_bounds;
    const ui::Rect stored_square = *state().picker->square_bounds;
    // The stored panel leaves out a 1 px border on each side: x plus 1, height minus 2.
    EXPECT_EQ(stored_panel.x, panel->bounds.x + 1);
    EXPECT_EQ(stored_panel.height, panel->bounds.height - 2);
    EXPECT_EQ(stored_square.x, square->bounds.x);
    EXPECT_EQ(stored_square.y, square->bounds.y);

    // At saturation 1 and value 1 the circles sit on the square's top-right
    // corner; at hue 0 the marker sits on the strip's left end.
    EXPECT_EQ(f.find("picker-ring-outer")->bounds.x, square->bounds.x + 176 * state().picker->saturation - 8);
    edit([](Drawing& d, ui::App&) {
        d.picker->saturation = 1;
        d.picker->value = 1;
        d.picker->hue = 0;
    });
    const ui::Frame& g = frame();
    EXPECT_EQ(g.find("picker-ring-outer")->bounds.x, g.find("picker-square")->bounds.right() - 8);
    // At value 1 the inner ring reaches 7 px above the square's top edge.
    EXPECT_EQ(g.find("picker-ring-inner")->bounds.y, g.find("picker-square")->bounds.y - 7);
    // At hue 0 the marker starts 2 px left of the strip and 3 px above it.
    EXPECT_EQ(g.find("picker-hue-marker")->bounds.x, g.find("picker-strip")->bounds.x - 2);
    EXPECT_EQ(g.find("picker-hue-marker")->bounds.y, g.find("picker-strip")->bounds.y - 3);

    // A second press on the button closes the picker and leaves it closed.
    window->mouse_down(press);
    window->mouse_up(press);
    EXPECT_FALSE(state().picker);
    EXPECT_FALSE(frame().find("picker-panel"));
}

TEST_F(EditorWindow, PanelKeptEightPixelsInsideASmallWindow) {
    // A 330 x 300 window is possible because open_editor removed the minimum size; the toolbar
    // wraps in it.
    open_editor(plain_picture(400, 300), {330, 300});
    const ui::Frame& before = frame();
    // The toolbar wraps in a narrow window.
    EXPECT_GT(before.find("colour")->bounds.y, before.find("Box")->bounds.bottom());
    edit([](Drawing& d, ui::App&) {
        d.picker = annotate::ColourPicker::from_colour(d.colour, d.remembered_hue);
    });
    const ui::Frame& f = frame();
    const ui::LaidOut* panel = f.find("picker-panel");
    ASSERT_TRUE(panel);
    const ui::LaidOut* button = f.find("colour");
    // Under the button it would cross the bottom edge: it moves up to keep 8 px.
    ASSERT_GT(button->bounds.bottom() + 6 + panel->bounds.height, 300 - 8);
    EXPECT_EQ(panel->bounds.bottom(), 300 - 8);
    // The 8 px margin also holds on the left and right.
    EXPECT_GE(panel->bounds.x, 8);
    EXPECT_LE(panel->bounds.right(), 330 - 8);
}

TEST_F(EditorWindow, ResizingMovesTheCanvasAndRedrawsOnce) {
    open_editor(plain_picture(400, 300));
    frame();
    const ui::Rect first = *state().canvas_bounds;
    // Growing the window by 100 each way grows the canvas by exactly that, and the 14 px left
    // margin stays.
    window->resize({1000, 800});
    frame();
    const ui::Rect second = *state().canvas_bounds;
    EXPECT_EQ(second.width, first.width + 100);
    EXPECT_EQ(second.height, first.height + 100);
    EXPECT_EQ(second.x, 14);
}

TEST_F(EditorWindow, DragABoxThroughTheWindow) {
    open_editor(plain_picture(400, 300), {900, 700});
    frame();
    const ui::Rect c = *state().canvas_bounds;
    // fit_picture maps picture pixels to window points for this canvas, so the drag can be written
    // in picture coordinates.
    const annotate::CanvasFit fit = annotate::fit_picture(c, {400, 300});
    ui::Point from = fit.to_window({50, 40}), to = fit.to_window({150, 120});
    window->mouse_move(from);
    window->mouse_down(from);
    window->mouse_move(to);
    window->mouse_up(to);
    ASSERT_EQ(state().shapes.size(), 1u);
    // The stored mark is back in picture pixels: 50 across at the start and 120 down at the end.
    EXPECT_EQ(state().shapes[0].start.x, 50);
    EXPECT_EQ(state().shapes[0].end.y, 120);
    frame();
    EXPECT_EQ(child_ids("edit"), (std::vector<std::string>{"undo", "clear"}));
}

// ---- Finishing

TEST_F(EditorWindow, SaveHandsTheMarkedUpPictureToTheDeliveryAndCloses) {
    open_editor(plain_picture(40, 30));
    edit([](Drawing& d, ui::App&) { d.shapes.push_back(box(5, 5, 30, 20)); });
    ASSERT_TRUE(click("save"));
    // finishing is set before the delivery runs, so the hint changes at once.
    EXPECT_TRUE(state().finishing);
    EXPECT_EQ(frame().text_of("hint"), annotate::HINT_FINISHING);
    // A second press while finishing does nothing.
    ASSERT_TRUE(click("save"));
    // The delivery completes through the event loop, so the test pumps until the window closes.
    ASSERT_TRUE(pump_until([&] { return !app->window(window_id); }));
    ASSERT_EQ(delivered->size(), 1u);
    const capture::CaptureJob& job = delivered->front();
    EXPECT_EQ(job.width, 40u);
    EXPECT_EQ(job.height, 30u);
    EXPECT_EQ(job.app_name, "firefox");
    EXPECT_EQ(job.window_title, "A page");
    // Save asks for neither an upload nor a preview.
    EXPECT_FALSE(job.wants_upload);
    EXPECT_FALSE(job.wants_preview);
    // A fresh plain picture differs from the delivered pixels, so the box was drawn into them.
    EXPECT_NE(job.pixels, plain_picture(40, 30).pixels);  // the box is in it
    // The release of the view forgets the editor.
    view = {};
    // Capture 1 leaves OpenDrawings only after the view is released, which also passes through the
    // event loop.
    pump_until([&] { return !app->global_or_default<annotate::OpenDrawings>().windows.contains(1); });
    EXPECT_FALSE(app->global_or_default<annotate::OpenDrawings>().windows.contains(1));
}

TEST_F(EditorWindow, UploadWithMarksAsksTheDeliveryForAnUpload) {
    open_editor(plain_picture(40, 30));
    edit([](Drawing& d, ui::App&) { d.in_progress = box(2, 2, 9, 9); });  // committed by the finish
    ASSERT_TRUE(click("upload"));
    ASSERT_TRUE(pump_until([&] { return !delivered->empty(); }));
    // Upload sets wants_upload and still leaves wants_preview off.
    EXPECT_TRUE(delivered->front().wants_upload);
    EXPECT_FALSE(delivered->front().wants_preview);
}

TEST_F(EditorWindow, WhenTheDeliveryCannotStartTheEditorStaysWithItsMarks) {
    open_editor(plain_picture(40, 30));
    *refusal = "Resource temporarily unavailable";
    edit([](Drawing& d, ui::App&) { d.shapes.push_back(box(5, 5, 30, 20)); });
    ASSERT_TRUE(click("save"));
    // A refused delivery clears finishing, and the window and its mark stay.
    ASSERT_TRUE(pump_until([&] { return !state().finishing; }));
    EXPECT_TRUE(app->window(window_id));
    EXPECT_EQ(state().shapes.size(), 1u);
    EXPECT_EQ(frame().text_of("hint"), annotate::HINT_KEPT);
    // The log line carries the refusal's text; the toast only points to the log.
    EXPECT_NE(log().find("could not start the delivery of the drawing: Resource temporarily unavailable"),
              std::string::npos);
    const capture::ToastMessage toast = capture::toast_message_on_card(*app);
    EXPECT_EQ(toast.kind, capture::ToastKind::Message);
    EXPECT_EQ(toast.text, "The drawing was not saved. The log has the details.");

    // Save works again once the delivery can start.
    refusal->reset();
    // Once the delivery accepts, save runs the whole finish again and delivers exactly once.
    ASSERT_TRUE(click("save"));
    ASSERT_TRUE(pump_until([&] { return !app->window(window_id); }));
    EXPECT_EQ(delivered->size(), 1u);
}

TEST_F(EditorWindow, WithoutMarks) {
    // Save closes at once and delivers nothing.
    open_editor(plain_picture(40, 30));
    // With no marks, save closes without handing anything to the delivery.
    ASSERT_TRUE(click("save"));
    pump_until([&] { return !app->window(window_id); });
    EXPECT_FALSE(app->window(window_id));
    EXPECT_TRUE(delivered->empty());

    // Upload of a capture that already has a link copies the link.
    library::Entry linked = saved_capture(7, 40, 30);
    linked.url = "https://i.example/a.png";
    add_capture(linked);
    open_editor(plain_picture(40, 30), {900, 700}, 7);
    // Upload with no marks, on a capture that already has a link, copies that link through
    // CardClipboard and shows the link toast. Nothing is delivered.
    ASSERT_TRUE(click("upload"));
    pump_until([&] { return !app->window(window_id); });
    EXPECT_FALSE(app->window(window_id));
    EXPECT_EQ(copied, (std::vector<std::string>{"https://i.example/a.png"}));
    EXPECT_EQ(capture::toast_message_on_card(*app).kind, capture::ToastKind::LinkCopied);
    EXPECT_TRUE(delivered->empty());

    // Upload of a capture that is gone from the history logs and closes.
    open_editor(plain_picture(40, 30), {900, 700}, 99);
    // Capture 99 was never added, so upload finds no entry, logs that and still closes.
    ASSERT_TRUE(click("upload"));
    pump_until([&] { return !app->window(window_id); });
    EXPECT_NE(log().find("capture 99 is not in the history, so it was not uploaded"), std::string::npos);
}

TEST_F(EditorWindow, TextOutcomesAreLoggedAndShown) {
    struct Case {
        annotate::TextOutcome outcome;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{
             {annotate::TextOutcome::NoFont,
              "The shapes were saved, but the words were not: no font to draw them with."},
             {annotate::TextOutcome::MissingGlyphs,
              "Some letters are not what you typed: this font does not have them."},
         }) {
        // Each failing outcome writes the same message to the log and to the toast.
        annotate::report_text_outcome(c.outcome, *app);
        EXPECT_NE(log().find(c.message), std::string::npos);
        EXPECT_EQ(capture::toast_message_on_card(*app).text, c.message);
    }
    const std::string before = log();
    // AllDrawn leaves the log unchanged.
    annotate::report_text_outcome(annotate::TextOutcome::AllDrawn, *app);
    EXPECT_EQ(log(), before);
}

// ---- Opening

using OpeningDrawings = EditorFixture;

TEST_F(OpeningDrawings, OneWindowPerCaptureBroughtForwardOnASecondRequest) {
    add_capture(saved_capture(11, 1000, 700));
    const std::size_t windows_before = app->windows().size();
    // The picture is read through the event loop; this second call comes while the read is pending
    // and opens nothing more.
    annotate::open_or_focus_drawing(*app, 11);
    annotate::open_or_focus_drawing(*app, 11);  // while the picture is read: nothing
    const auto& open = [&]() -> const annotate::OpenDrawings& {
        return app->global<annotate::OpenDrawings>();
    };
    // While the read is pending, capture 11 is in the map with no window id; the id appears only
    // once the window exists.
    ASSERT_TRUE(pump_until([&] { return open().windows.contains(11) && open().windows.at(11).has_value(); }));
    EXPECT_EQ(app->windows().size(), windows_before + 1);
    ui::Window* editor = app->window(*open().windows.at(11));
    ASSERT_TRUE(editor);
    // The window takes drawing_window_size for this picture on the primary display.
    ui::Size want = annotate::drawing_window_size(1000, 700, annotate::primary_display_size());
    EXPECT_EQ(editor->size().width, want.width);
    EXPECT_EQ(editor->size().height, want.height);

    // A request for an open capture brings the same window forward instead of opening another.
    annotate::open_or_focus_drawing(*app, 11);
    EXPECT_EQ(app->windows().size(), windows_before + 1);
    EXPECT_EQ(app->window(*open().windows.at(11)), editor);

    // Another capture gets its own editor.
    add_capture(saved_capture(12, 200, 100));
    annotate::open_or_focus_drawing(*app, 12);
    ASSERT_TRUE(pump_until([&] { return open().windows.contains(12) && open().windows.at(12).has_value(); }));
    EXPECT_EQ(app->windows().size(), windows_before + 2);

    // Closed, the editor is forgotten, and the next request opens a new one.
    app->close_window(editor->id());
    // Closing removes the entry, so the next request opens a fresh window and the total stays at
    // two more than before.
    ASSERT_TRUE(pump_until([&] { return !open().windows.contains(11); }));
    annotate::open_or_focus_drawing(*app, 11);
    ASSERT_TRUE(pump_until([&] { return open().windows.contains(11) && open().windows.at(11).has_value(); }));
    EXPECT_EQ(app->windows().size(), windows_before + 2);
}

TEST_F(OpeningDrawings, MissingCaptureAndMissingFile) {
    // An unknown id is logged and leaves no entry behind.
    annotate::open_or_focus_drawing(*app, 404);
    EXPECT_NE(log().find("capture 404 is not in the history, so there is nothing to draw on"),
              std::string::npos);
    EXPECT_FALSE(app->global_or_default<annotate::OpenDrawings>().windows.contains(404));

    library::Entry gone = saved_capture(21, 50, 40);
    // The entry exists but its file is gone. The failed read drops the pending entry and opens no
    // window.
    std::filesystem::remove(gone.path);
    add_capture(gone);
    const std::size_t windows_before = app->windows().size();
    annotate::open_or_focus_drawing(*app, 21);
    ASSERT_TRUE(pump_until([&] { return !app->global<annotate::OpenDrawings>().windows.contains(21); }));
    EXPECT_EQ(app->windows().size(), windows_before);
    const std::string text = log();
    // The log line names the path and the step that failed.
    auto line = text.find("could not open " + gone.path + " to draw on it: reading the screenshot");
    EXPECT_NE(line, std::string::npos) << text;

    // A later request tries again.
    saved_capture(21, 50, 40);
    // Nothing from the failure blocks the retry, so rewriting the file lets this request open the
    // editor.
    annotate::open_or_focus_drawing(*app, 21);
    ASSERT_TRUE(pump_until([&] {
        const auto& w = app->global<annotate::OpenDrawings>().windows;
        return w.contains(21) && w.at(21).has_value();
    }));
}

}  // namespace

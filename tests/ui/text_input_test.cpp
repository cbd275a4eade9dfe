/*
 * Drives the TextInput view inside a real window. Each test opens a window holding one 300-px-wide
 * field, focuses the field and paints once so its line is laid out. It then sends keys, mouse
 * events or input-method events through the window and reads the model back as a marked string.
 * Painted images are probed at positions taken from the laid-out line and compared with theme
 * colours. The clipboard test runs this same binary again as a child under a virtual X server on
 * the xcb platform, and that child reaches the clipboard through xclip and xdotool.
 */
#include "ui/text_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "e2e/harness.h"
#include "framework/layout.h"
#include "framework/window.h"
#include "framework/window_impl.h"
#include "support/child_entry.h"
#include "support/ui_app.h"
#include "ui/theme.h"

using ui_kit::TextInput;
using ui_kit::TextInputHandle;

namespace {

ui::App& test_app() { return test_support::ui_app_with_text_keys(); }

// A page holding one field, 300 px wide.
class Host : public ui::View {
public:
    explicit Host(TextInputHandle field) : field(std::move(field)) {}
    ui::Element render(ui::Window&, ui::App&) override {
        // The 10 px padding and the fixed 300 px column set the box width that the tests measure
        // against.
        return ui::div().p(10).flex_col().items_start().child(
            ui::div().w(300).flex_col().child(ui::view(field)));
    }
    TextInputHandle field;
};

struct Field {
    TextInputHandle handle;
    ui::Window* window = nullptr;

    const TextInput& get() const { return test_app().read(handle); }
    // Same markers as the model tests: '|' is the caret, '[...]' a forward selection and '<...>' a
    // backward one. The end marker is inserted first so the start offset stays valid.
    std::string marked() const {
        std::string out = get().text();
        auto sel = get().model.selection;
        if (sel.empty()) return out.insert(sel.start, "|");
        out.insert(sel.end, get().model.selection_backward ? ">" : "]");
        return out.insert(sel.start, get().model.selection_backward ? "<" : "[");
    }
    // The painted line's bounds (the canvas inside the box).
    ui::Rect line_bounds() const { return *get().laid_out_bounds; }
    // The line's left edge plus the laid-out offset of a byte gives the window x of a caret placed
    // before that byte.
    float x_of(std::size_t byte) const { return line_bounds().x + get().laid_out_line->offset_x(byte); }
    float mid_y() const { return line_bounds().y + line_bounds().height / 2; }
    // Parses the stroke as the key bindings spell it and returns whether the window handled it. A
    // stroke that fails to parse is reported as a test failure.
    bool key(std::string_view stroke, std::string_view text = {}) {
        auto k = ui::parse_keystroke(stroke);
        EXPECT_TRUE(k.has_value()) << stroke;
        return window->key_down(*k, text);
    }
    // Each byte is sent as a one-character keystroke carrying itself as the text, so this only
    // suits ASCII.
    void type(std::string_view text) {
        for (char c : text) key(std::string(1, c), std::string(1, c));
    }
};

// Headless unless asked otherwise; a shown window is needed where Qt events or X key presses must
// reach a real widget. The window does not take focus when it opens, so the field's focus handle
// is focused explicitly. One paint then lays out the line, which x_of and line_bounds need.
Field open_field(TextInputHandle handle, bool headless = true) {
    ui::App& app = test_app();
    ui::WindowOptions options;
    options.headless = headless;
    options.show = !headless;
    options.focus = false;
    options.logical_size = {320, 60};
    Field f{handle, app.open_window(options, app.new_entity<Host>(handle))};
    f.window->focus(f.get().focus);
    f.window->paint_to_image();  // lays out the line and attaches the field to the window
    return f;
}

Field open_field(std::string text) {
    return open_field(ui_kit::new_settings_input(test_app(), "hint", std::move(text)));
}

// The laid-out box of the field (the element with the key context).
const ui::LaidOut* box_of(const ui::Frame& frame) {
    // Finds the field's box by its key context; returns null if no such node was laid out.
    for (const ui::LaidOut& n : frame.nodes)
        if (n.element->interactivity && n.element->interactivity->key_context == "TextInput") return &n;
    return nullptr;
}

// Compares RGB only, within a per-channel tolerance that absorbs antialiasing and rounding; alpha
// is ignored.
bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor qcolor(ui::Color c) { return QColor(c.r, c.g, c.b, c.a); }

// Blends a translucent colour over an opaque one and rounds each channel. With alpha 128, a =
// 0.502, so 255 over 0 gives 128.
QColor over(ui::Color top, ui::Color below) {
    float a = top.a / 255.0f;
    auto mix = [&](int t, int b) { return static_cast<int>(t * a + b * (1 - a) + 0.5f); };
    return QColor(mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b));
}

}  // namespace

TEST(TextInputView, RendersTheThemedBox) {
    Field f = open_field("abc");
    const ui::Frame& frame = f.window->draw();
    const ui::LaidOut* box = box_of(frame);
    ASSERT_NE(box, nullptr);
    const theme::Theme& theme = theme::current();
    const ui::Style& s = box->element->style;
    EXPECT_EQ(s.corner_radius, 8);
    EXPECT_EQ(s.border_widths, (ui::Edges{1, 1, 1, 1}));
    EXPECT_EQ(s.border_color, ui::rgba(theme.control_border));
    EXPECT_EQ(s.background, ui::rgb(theme.input));
    EXPECT_TRUE(s.clip_x && s.clip_y);
    EXPECT_EQ(s.cursor, ui::Cursor::Text);
    EXPECT_EQ(box->text_style.size, 13);
    EXPECT_EQ(box->text_style.line_height, 22);
    EXPECT_EQ(box->text_style.color, ui::rgb(theme.text));
    EXPECT_EQ(box->bounds.width, 300);
    EXPECT_EQ(box->bounds.height, 34);  // 32 inside a 1 px border

    std::vector<std::string> actions;
    for (const auto& [name, handler] : box->element->interactivity->actions) actions.push_back(name);
    EXPECT_EQ(actions,
              (std::vector<std::string>{
                  "text_input::Backspace", "text_input::Delete", "text_input::Left", "text_input::Right",
                  "text_input::SelectLeft", "text_input::SelectRight", "text_input::SelectAll",
                  "text_input::Home", "text_input::End", "text_input::ShowCharacterPalette",
                  "text_input::Paste", "text_input::Cut", "text_input::Copy"}));
    EXPECT_EQ(f.line_bounds().height, 22);
    EXPECT_EQ(f.line_bounds().x, box->bounds.x + 1 + 9);
    EXPECT_EQ(f.line_bounds().y, box->bounds.y + 1 + 5);
    EXPECT_EQ(f.line_bounds().width, 300 - 2 - 18);
}

TEST(TextInputView, BindsTwelveKeysInItsContext) {
    std::vector<std::pair<std::string, std::string>> bound;
    // Only bindings in the TextInput context are kept. ShowCharacterPalette is one of the box's
    // thirteen actions but has no key, so twelve of them are bound.
    for (const auto& [stroke, binding] : test_app().key_bindings())
        if (binding.context == "TextInput") bound.emplace_back(binding.keystroke, binding.action);
    EXPECT_EQ(bound, (std::vector<std::pair<std::string, std::string>>{
                         {"backspace", "text_input::Backspace"},
                         {"delete", "text_input::Delete"},
                         {"left", "text_input::Left"},
                         {"right", "text_input::Right"},
                         {"shift-left", "text_input::SelectLeft"},
                         {"shift-right", "text_input::SelectRight"},
                         {"ctrl-a", "text_input::SelectAll"},
                         {"ctrl-v", "text_input::Paste"},
                         {"ctrl-c", "text_input::Copy"},
                         {"ctrl-x", "text_input::Cut"},
                         {"home", "text_input::Home"},
                         {"end", "text_input::End"},
                     }));
}

TEST(TextInputView, EditsWithKeysWhileFocused) {
    Field f = open_field("abc");
    EXPECT_EQ(f.marked(), "abc|");
    f.type("de");
    EXPECT_EQ(f.marked(), "abcde|");
    // From "abcde|", left puts the caret before e, and two shift-lefts grow a backward selection
    // over "cd"; backspace then removes it.
    f.key("left");
    f.key("shift-left");
    f.key("shift-left");
    EXPECT_EQ(f.marked(), "ab<cd>e");
    f.key("backspace");
    EXPECT_EQ(f.marked(), "ab|e");
    f.key("home");
    f.key("delete");
    EXPECT_EQ(f.marked(), "|be");
    f.key("end");
    f.key("shift-right");  // at the end: nothing to take
    EXPECT_EQ(f.marked(), "be|");
    f.key("ctrl-a");
    EXPECT_EQ(f.marked(), "[be]");
    f.key("right");
    EXPECT_EQ(f.marked(), "be|");
    // The dispatch reports the action as handled, yet the text and caret stay as they were.
    EXPECT_TRUE(f.window->dispatch_action("text_input::ShowCharacterPalette"));
    EXPECT_EQ(f.marked(), "be|");

    // Without focus, keys and typing do not reach the field.
    f.window->blur();
    f.type("x");
    f.key("backspace");
    EXPECT_EQ(f.marked(), "be|");
}

TEST(TextInputView, OwnersClearAndTypeIntoTheField) {
    ui::App& app = test_app();
    TextInputHandle search = ui_kit::new_search_input(app);
    EXPECT_EQ(app.read(search).placeholder, "Search captures");
    EXPECT_EQ(app.read(search).text(), "");
    int notified = 0;
    auto sub = app.observe(search, [&](ui::App&) { ++notified; });
    // The text lands with the caret at byte 3, just after it, and observers of the handle are told
    // at least once.
    ui_kit::type_into_text_input(app, search, "cat");
    EXPECT_EQ(app.read(search).text(), "cat");
    EXPECT_EQ(app.read(search).model.selection, (ui_kit::ByteRange{3, 3}));
    EXPECT_GE(notified, 1);
    // clear also puts the selection back to {0, 0}.
    app.update(search, [](TextInput& t, ui::App&) { t.clear(); });
    EXPECT_EQ(app.read(search).text(), "");
    EXPECT_EQ(app.read(search).model.selection, (ui_kit::ByteRange{0, 0}));
}

TEST(TextInputView, MouseSelects) {
    Field f = open_field("abcdef");
    auto click = [&](float x, float y, bool shift = false) {
        ui::Modifiers mods;
        mods.shift = shift;
        f.window->mouse_down({x, y}, ui::MouseButton::Left, mods);
        f.window->mouse_up({x, y}, ui::MouseButton::Left, mods);
    };
    // A click puts the caret at the byte under the pointer. A shift-click keeps the old caret as
    // anchor and extends to the click: forward to 5, then back across the anchor to a backward
    // selection ending at 0.
    click(f.x_of(2), f.mid_y());
    EXPECT_EQ(f.marked(), "ab|cdef");
    click(f.x_of(5), f.mid_y(), true);
    EXPECT_EQ(f.marked(), "ab[cde]f");
    click(f.x_of(0), f.mid_y(), true);
    EXPECT_EQ(f.marked(), "<ab>cdef");

    // A drag selects; moves after the release do not.
    f.window->mouse_down({f.x_of(1), f.mid_y()});
    f.window->mouse_move({f.x_of(4), f.mid_y()});
    EXPECT_EQ(f.marked(), "a[bcd]ef");
    f.window->mouse_up({f.x_of(4), f.mid_y()});
    f.window->mouse_move({f.x_of(6), f.mid_y()});
    EXPECT_EQ(f.marked(), "a[bcd]ef");

    // The box's padding: above the line puts the caret at 0, below it and
    // right of the text at the end.
    click(f.x_of(3), f.line_bounds().y - 3);
    EXPECT_EQ(f.marked(), "|abcdef");
    click(f.x_of(3), f.line_bounds().bottom() + 3);
    EXPECT_EQ(f.marked(), "abcdef|");
    click(f.x_of(1), f.mid_y());
    // The first click moves the caret away, so the second is shown to move it to the end rather
    // than leave it there.
    click(f.line_bounds().right() - 4, f.mid_y());
    EXPECT_EQ(f.marked(), "abcdef|");
}

TEST(TextInputView, PaintsCaretPlaceholderAndSelection) {
    const theme::Theme& theme = theme::current();
    // A search field starts empty, so its laid-out line holds the placeholder instead of the text.
    Field f = open_field(ui_kit::new_search_input(test_app()));
    EXPECT_EQ(f.get().laid_out_line->text(), "Search captures");
    QImage image = f.window->paint_to_image();
    // One px right of the line's left edge, at mid-height, a focused empty field paints its caret
    // in the accent colour.
    int caret_x = static_cast<int>(f.line_bounds().x) + 1;
    EXPECT_TRUE(near(image.pixelColor(caret_x, static_cast<int>(f.mid_y())), qcolor(ui::rgb(theme.accent))))
        << "a focused empty field shows its caret at the left edge";
    f.window->blur();
    image = f.window->paint_to_image();
    EXPECT_FALSE(near(image.pixelColor(caret_x, static_cast<int>(f.mid_y())), qcolor(ui::rgb(theme.accent))))
        << "no caret without focus";
    // The placeholder is drawn in the faint colour: some pixel of it is near that colour.
    bool faint = false;
    // The placeholder glyphs are antialiased against the background, so a wider tolerance of 12 is
    // used. Any one pixel in the first 60 px is enough.
    for (int x = caret_x; x < caret_x + 60 && !faint; ++x)
        for (int y = static_cast<int>(f.line_bounds().y); y < static_cast<int>(f.line_bounds().bottom()); ++y)
            faint = faint || near(image.pixelColor(x, y), qcolor(ui::rgb(theme.text_faint)), 12);
    EXPECT_TRUE(faint);

    // A selection shows behind the text, also without focus, and no caret then.
    ui_kit::type_into_text_input(test_app(), f.handle, "hello");
    // Bytes 1..4 of "hello" ("ell") are selected directly in the model while the window still has
    // no focus.
    test_app().update(f.handle, [](TextInput& t, ui::App&) { t.model.selection = {1, 4}; });
    image = f.window->paint_to_image();
    int top = static_cast<int>(f.line_bounds().y);  // above the glyphs
    // The selection colour is translucent, so the expected pixel is that colour blended over the
    // input background. 3 px right of byte 4, the background shows plain.
    QColor selected = over(ui::rgba(theme.selection), ui::rgb(theme.input));
    EXPECT_TRUE(near(image.pixelColor(static_cast<int>(f.x_of(2)), top), selected));
    EXPECT_TRUE(near(image.pixelColor(static_cast<int>(f.x_of(4)) + 3, top), qcolor(ui::rgb(theme.input))));
}

TEST(TextInputView, LongTextIsCutAtTheBoxEdge) {
    // 200 'w' are wider than the 300 px box, and End moves the caret to the end of that long line.
    Field f = open_field(std::string(200, 'w'));
    f.key("end");
    QImage image = f.window->paint_to_image();
    const ui::LaidOut* box = box_of(*f.window->last_frame());
    EXPECT_GT(f.get().laid_out_line->width(), box->bounds.width);
    // Right of the box nothing is painted.
    int outside = static_cast<int>(box->bounds.right()) + 3;
    // Alpha 0 just right of the box: nothing of the line is painted past the box, though the line
    // is wider than it.
    EXPECT_EQ(image.pixelColor(outside, static_cast<int>(f.mid_y())).alpha(), 0);
}

TEST(TextInputView, AnswersTheInputMethod) {
    TextInputHandle handle = ui_kit::new_settings_input(test_app(), "", "abc");
    // Both queries depend on the laid-out line, so before any paint they have nothing to answer
    // with.
    EXPECT_EQ(test_app().read(handle).utf16_index_at_point({0, 0}), std::nullopt) << "before the first paint";
    EXPECT_EQ(test_app().read(handle).utf16_range_bounds({0, 1}, {}), std::nullopt);
    Field f = open_field(handle);
    ui::TextInputReceiver* r = f.window->text_input_receiver();
    ASSERT_NE(r, nullptr);
    // Midway between the offsets of bytes 1 and 2 lies over 'b', which maps to index 1. A point
    // above the line has no index.
    float over_b = (f.x_of(1) + f.x_of(2)) / 2;
    EXPECT_EQ(r->utf16_index_at_point({over_b, f.mid_y()}, test_app()), 1u);
    EXPECT_EQ(r->utf16_index_at_point({over_b, f.line_bounds().y - 2}, test_app()), std::nullopt);
    // The bounds for units {1, 2} run from byte 1's x to byte 2's, on the given line bounds.
    auto bounds = r->utf16_range_bounds({1, 2}, f.line_bounds(), test_app());
    ASSERT_TRUE(bounds.has_value());
    EXPECT_FLOAT_EQ(bounds->x, f.x_of(1));
    EXPECT_FLOAT_EQ(bounds->width, f.x_of(2) - f.x_of(1));

    // The emoji goes in at the caret after "abc", so units 3 and 4 are its surrogate pair. {3, 4}
    // is widened to {3, 5}, and the caret ends at 5.
    ui_kit::type_into_text_input(test_app(), handle, "\U0001F600");
    ui::Utf16Range adjusted;
    EXPECT_EQ(r->text_in_utf16_range({3, 4}, adjusted, test_app()), "\U0001F600");
    EXPECT_EQ(adjusted, (ui::Utf16Range{3, 5}));
    auto sel = r->utf16_selection(test_app());
    EXPECT_EQ(sel.range, (ui::Utf16Range{5, 5}));
}

// A composition from the input method, sent as Qt sends it to the window:
// the marked text is underlined, then the commit replaces it.
TEST(TextInputView, CompositionIsUnderlinedThenCommitted) {
    // A shown window is needed, since the input-method events go to its Qt widget.
    Field f = open_field(ui_kit::new_settings_input(test_app(), "", "ab"), false);
    QWidget* widget = f.window->impl().widget;
    ASSERT_NE(widget, nullptr);
    // The preedit "ni" is inserted at the caret as a composition covering bytes {2, 4}; the Cursor
    // attribute places the input method's cursor within it.
    QList<QInputMethodEvent::Attribute> attributes{{QInputMethodEvent::Cursor, 2, 1}};
    QInputMethodEvent preedit("ni", attributes);
    QApplication::sendEvent(widget, &preedit);
    EXPECT_EQ(f.get().text(), "abni");
    EXPECT_EQ(f.get().model.composition, (ui_kit::ByteRange{2, 4}));
    QImage composing = f.window->paint_to_image();

    // An event that carries only a commit string ends the composition, replacing the preedit "ni"
    // with the committed "ni" and leaving the caret after it.
    QInputMethodEvent commit;
    commit.setCommitString("ni");
    QApplication::sendEvent(widget, &commit);
    EXPECT_EQ(f.marked(), "abni|");
    EXPECT_EQ(f.window->text_input_receiver()->utf16_composition_range(test_app()), std::nullopt);
    QImage committed = f.window->paint_to_image();

    // The two pictures differ only by the underline below "ni".
    ASSERT_EQ(composing.size(), committed.size());
    // Image pixels are device pixels. Dividing by the ratio gives the logical x that x_of returns,
    // and a 1 px margin on each side covers antialiasing.
    float scale = static_cast<float>(composing.devicePixelRatio());
    int changed = 0, outside = 0;
    for (int y = 0; y < composing.height(); ++y)
        for (int x = 0; x < composing.width(); ++x)
            if (composing.pixel(x, y) != committed.pixel(x, y)) {
                ++changed;
                float lx = x / scale;
                if (lx < f.x_of(2) - 1 || lx > f.x_of(4) + 1) ++outside;
            }
    EXPECT_GT(changed, 0) << "the composition is underlined";
    EXPECT_EQ(outside, 0) << "only the composed text is underlined";
    f.window->close();
}

// ---- The clipboard on a real X server, checked with xclip. Qt picks its
// platform once per process, so these run in a child process of this binary.

namespace {

// Runs a command while Qt keeps answering clipboard requests on this thread.
e2e::RunResult run_pumping(std::vector<std::string> argv) {
    // Runs up to 1000 rounds of about 5 ms of event processing plus 5 ms of sleep. While xclip
    // waits, Qt on this thread must answer it whenever this process owns the clipboard. A program
    // still running after that has no exit status and reports -1.
    e2e::Program p(std::move(argv));
    for (int i = 0; i < 1000 && p.running(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    e2e::RunResult r;
    r.status = p.wait_exit(std::chrono::milliseconds(0)).value_or(-1);
    r.out = p.out();
    return r;
}

// Real key presses through the X server into the shown window, so Qt's
// clipboard works with the key's time as a real user's copy does.
void press(const std::string& keys) {
    // After xdotool exits, 20 more rounds of event processing let the key events reach the field.
    run_pumping({"xdotool", "key", keys});
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int clipboard_child() {
    // Prints the failure to stderr, which the parent test shows, and gives exit status 1.
    auto fail = [](const std::string& what) {
        fprintf(stderr, "%s\n", what.c_str());
        return 1;
    };
    Field f = open_field(ui_kit::new_settings_input(test_app(), "", "abc"), false);
    // Focus goes to the shown window through the X server, waiting until the window has it, so the
    // key presses below land there.
    run_pumping({"xdotool", "windowfocus", "--sync", std::to_string(f.window->native_id())});
    e2e::TempDir dir;
    // Writes the text to a file byte for byte and has xclip take it as the clipboard; returns true
    // only if xclip exited with 0.
    auto put = [&](const std::string& text) {
        std::ofstream(dir.path() / "in.txt", std::ios::binary) << text;
        return run_pumping({"xclip", "-selection", "clipboard", "-i", (dir.path() / "in.txt").string()})
                   .status == 0;
    };
    auto clipboard = [] { return run_pumping({"xclip", "-selection", "clipboard", "-o"}).out; };

    // The caret starts after "abc", so the two pasted lines, joined by a space, follow it.
    if (!put("one\ntwo")) return fail("xclip -i failed");
    press("ctrl+v");
    if (f.marked() != "abcone two|") return fail("paste of two lines gave " + f.marked());
    if (!put("a\r\nb")) return fail("xclip -i failed");
    // Select all and then paste replaces the whole text; the '\r' of the pair survives, as in the
    // model tests.
    press("ctrl+a");
    press("ctrl+v");
    if (f.marked() != "a\r b|") return fail("paste of CR LF gave " + f.marked());

    // Text and selection are set directly, so the copy works on a known forward selection over
    // "hello".
    test_app().update(f.handle, [](TextInput& t, ui::App&) {
        t.model.text = "hello world";
        t.model.selection = {0, 5};
    });
    press("ctrl+c");
    if (f.marked() != "[hello] world") return fail("copy changed the field: " + f.marked());
    if (clipboard() != "hello") return fail("copy put \"" + clipboard() + "\" on the clipboard");
    // End and then two shift+Left select "ld"; cut removes them from the field and puts them on
    // the clipboard.
    press("End");
    press("shift+Left");
    press("shift+Left");
    press("ctrl+x");
    if (f.marked() != "hello wor|") return fail("cut gave " + f.marked());
    if (clipboard() != "ld") return fail("cut put \"" + clipboard() + "\" on the clipboard");
    press("ctrl+x");  // empty selection: the clipboard stays
    if (clipboard() != "ld") return fail("an empty cut changed the clipboard");

    // A picture on the clipboard pastes nothing.
    std::ofstream(dir.path() / "p.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    // Only an image/png target is offered, so there is no text to paste and the field stays as it
    // was.
    run_pumping(
        {"xclip", "-selection", "clipboard", "-t", "image/png", "-i", (dir.path() / "p.png").string()});
    press("ctrl+v");
    if (f.marked() != "hello wor|") return fail("a picture pasted " + f.marked());
    fprintf(stderr, "clipboard checks done\n");
    return 0;
}

// Started by TextInputView.ClipboardWithXclip as this program with the variable set.
[[maybe_unused]] const bool clipboard_child_registered =
    test_support::register_child("MORVANE_TEXT_INPUT_CLIPBOARD_CHILD", clipboard_child);

}  // namespace

TEST(TextInputView, ClipboardWithXclip) {
    // The child gets its own display from a virtual X server, the xcb platform, and the variable
    // that makes it run clipboard_child. It has 60 s to finish.
    e2e::Xvfb x;
    auto r = e2e::run(
        {"/proc/self/exe"},
        {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"MORVANE_TEXT_INPUT_CLIPBOARD_CHILD", "1"}},
        std::chrono::milliseconds(60000));
    // Both a zero exit status and the final stderr line are required, and on failure that stderr,
    // with any message from fail, is shown.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("clipboard checks done"), std::string::npos) << r.err;
}

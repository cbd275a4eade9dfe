// The drawing editor's view: one saved capture being marked up.
//
//   auto drawing = app.new_entity<annotate::Drawing>(id, app_name, title, std::move(rgba), nullptr, app);
//   ui::Window* w = app.open_window(options, drawing);
//   app.update(drawing, [&](annotate::Drawing& d, ui::App& app) { d.focus_window(*w, app); });
//
// Everything the user does lands in an operation here, each run inside one
// update of the view: pointer presses, moves and releases from the window-wide
// listeners, keys from the body's key
// listener, and the toolbar and footer commands. An operation asks for a
// redraw (`app.notify`) only where something visible changed.
//
// The picture canvas paints `canvas_scene()` with `paint_drawing_canvas`, and
// records where it lies in `canvas_bounds`, which the pointer operations map
// through (`to_picture_point`). The window's tree, its toolbar and finishing
// live in editor_window.cpp, toolbar.cpp and finish.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annotate/marks.h"
#include "base/error.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/paint.h"
#include "framework/text.h"
#include "library/thumbnail.h"

namespace annotate {

// ---- Colours ---------------------------------------------------------------

struct PaletteColour {
    std::string_view name;  // the swatch's element id
    std::uint32_t colour;   // 0xRRGGBB
};

inline constexpr std::array<PaletteColour, 6> palette{{
    {"Red", 0xE5484D},
    {"Yellow", 0xE4B25E},
    {"Green", 0x4ED2A8},
    {"Blue", 0x5B9CF8},
    {"White", 0xFFFFFF},
    {"Black", 0x111111},
}};

// Every editor starts with it.
inline constexpr std::uint32_t initial_colour = 0xE5484D;
// The hue of 0xE5484D, a fraction of a turn.
inline constexpr float initial_hue = 0.9946921f;

struct TextSizeChoice {
    std::string_view label;  // the chip's element id and label
    float factor;            // times the stroke width gives a Text mark's size
};

inline constexpr std::array<TextSizeChoice, 4> text_sizes{{
    {"S", 0.65f},
    {"M", 1.0f},
    {"L", 1.5f},
    {"XL", 2.2f},
}};

struct Hsv {
    float hue = 0;  // colour_to_hsv: sixths of a turn, 0..6
    float saturation = 0;
    float value = 0;
};

// Hue in sixths of a turn.
Hsv colour_to_hsv(std::uint32_t colour);
// Hue as a fraction of a turn (1.0 is 0); saturation and value are clamped to 0..1.
std::uint32_t hsv_to_colour(float hue, float saturation, float value);

// A rectangle in window pixels that a render fills and the pointer
// operations read; the empty rectangle until the first layout.
using RectCell = std::shared_ptr<ui::Rect>;
RectCell new_rect_cell();

// Edges belong to the rectangle (unlike ui::Rect::contains).
bool inside(const ui::Rect& r, ui::Point p);

enum class PickerDrag : std::uint8_t { Square = 0, HueStrip = 1, Idle = 2 };

// The open colour picker.
struct ColourPicker {
    RectCell square_bounds;  // the saturation/value square, filled by its bounds probe
    RectCell panel_bounds;   // the whole panel, filled by its bounds probe
    float hue = 0;           // fraction of a turn
    float saturation = 0;
    float value = 0;
    PickerDrag drag = PickerDrag::Idle;

    // A newly opened picker showing `colour`; greys keep `remembered_hue`.
    static ColourPicker from_colour(std::uint32_t colour, float remembered_hue);
};

// ---- The view --------------------------------------------------------------

// The Text mark being moved and where inside it the pointer took hold.
struct DraggedText {
    std::size_t index = 0;
    ui::Point grab;  // picture pixels, pointer minus the mark's start
};

struct CanvasScene;

class Drawing : public ui::View {
public:
    // Builds the editor around a decoded capture. `window` may be null when
    // the view is made before its window opens; `focus_window` then moves the
    // keyboard focus once it is open.
    Drawing(std::uint64_t capture_id, std::string app, std::string title, library::RgbaImage picture,
            ui::Window* window, ui::App& ui_app);

    // ---- state (fields of the editor, in order)
    std::uint64_t capture_id = 0;
    library::RgbaImage picture;           // as decoded; never changed (the export copies it)
    std::string app;                      // passed on to the new capture
    std::string title;                    // passed on to the new capture
    Result<ui::Picture> display_picture;  // the canvas's copy of the picture, or why there is none
    ui::Size picture_size;                // the picture's width and height
    DrawingTool tool = DrawingTool::Box;
    std::uint32_t colour = initial_colour;
    float stroke_width = 3;            // of every non-text mark; never changes
    std::vector<Shape> shapes;         // committed, painted first to last
    std::optional<Shape> in_progress;  // the Box, Arrow, Line or Cover being dragged out
    std::optional<Shape> edited_text;  // the Text being typed, not in `shapes`
    RectCell canvas_bounds;            // the picture canvas in the window, from its last paint
    std::shared_ptr<bool> draw_failure_logged;
    std::optional<ColourPicker> picker;
    float remembered_hue = initial_hue;
    float text_size = 1.0f;                       // factor of the next Text mark
    std::size_t font = 0;                         // family of the next Text mark
    std::optional<std::size_t> selected;          // a Text mark in `shapes`
    std::optional<DraggedText> dragged;           // a Text mark in `shapes`
    std::optional<ui::Point> picker_close_press;  // window pixels
    bool discard_armed = false;                   // the next Escape closes without saving
    bool finishing = false;                       // the export has started
    ui::FocusHandle focus;

    // ---- marks
    void commit_shape();
    void commit_text();
    void undo(ui::App& ui_app);
    void clear(ui::App& ui_app);

    // ---- pointer
    ui::Point to_picture_point(ui::Point window_point) const;
    void mouse_down(const ui::MouseEvent& event, ui::Window& window, ui::App& ui_app);
    void mouse_move(const ui::MouseEvent& event, ui::Window& window, ui::App& ui_app);
    void mouse_up(const ui::MouseEvent& event, ui::Window& window, ui::App& ui_app);

    // ---- keys and commands
    void key_down(const ui::KeyEvent& event, ui::Window& window, ui::App& ui_app);
    void set_colour(std::uint32_t new_colour, ui::App& ui_app);
    void set_tool(DrawingTool new_tool, ui::App& ui_app);
    void set_text_size(float factor, ui::App& ui_app);
    void set_font(std::size_t index, ui::App& ui_app);
    // The colour button's left press.
    void toggle_picker(const ui::MouseEvent& press, ui::App& ui_app);
    void cancel(ui::Window& window, ui::App& ui_app);

    // ---- the window
    void bring_forward(ui::Window& window);
    void focus_window(ui::Window& window, ui::App& ui_app);
    ui::EntityId view_handle() const { return entity_id(); }
    void close(ui::Window& window);

    // The picture canvas's paint input, rebuilt on every render.
    CanvasScene canvas_scene() const;

    // Finishing: the export and the hand-over of the new capture (finish.cpp).
    void finish(bool upload, ui::Window& window, ui::App& ui_app);

    // The window's element tree (editor_window.cpp) and its toolbar.
    ui::Element render(ui::Window& window, ui::App& ui_app) override;
    ui::Element render_toolbar(ui::App& ui_app);

private:
    // The target of a colour, size or font change: the text being typed,
    // else the selected text; none otherwise.
    Shape* target_text();
    void apply_picker_colour();
    std::optional<std::size_t> hit_text(ui::Point p) const;
};

// The canvas's copy of the picture in B, G, R, A order, made once per editor
// so painting never converts pixels.
Result<ui::Picture> make_display_picture(const library::RgbaImage& picture);

// max(width, height) / 420, within 3 .. 14.
float stroke_width_for(std::uint32_t width, std::uint32_t height);

// ---- The picture canvas ----------------------------------------------------

// What the canvas paints, rebuilt by every render of the view.
struct CanvasScene {
    Result<ui::Picture> display_picture;  // a second handle; no pixels copied
    ui::Size picture_size;
    std::vector<Shape> marks;             // committed, then the kept in-progress mark, then the edited text
    std::optional<std::size_t> selected;  // into `marks`
    bool editing = false;                 // the edited text is the last mark
    bool text_tool = false;
    std::shared_ptr<bool> draw_failure_logged;
};

// How the picture sits in the canvas: never enlarged, centred.
struct CanvasFit {
    ui::Point origin;  // the canvas's top-left, window pixels
    ui::Point offset;  // of the picture inside the canvas
    float scale = 1;   // window pixels per picture pixel, never 0

    ui::Point to_window(ui::Point p) const {
        return {p.x * scale + offset.x + origin.x, p.y * scale + offset.y + origin.y};
    }
    ui::Rect picture_rect(ui::Size picture) const {
        return {origin.x + offset.x, origin.y + offset.y, picture.width * scale, picture.height * scale};
    }
};

CanvasFit fit_picture(ui::Rect canvas, ui::Size picture);

// The family a Text mark of font index `font` is drawn and hit-tested with on
// screen: the face the export draws, or the UI font when there is none.
std::string screen_font_family(std::size_t font);

// A Text mark's line as the screen measures and draws it. The text system
// sizes fonts in whole pixels, so the line is shaped at the nearest whole size
// and drawn scaled to the exact one: the screen then agrees with the export,
// which draws at the exact size.
struct MarkText {
    ui::TextLine line;  // shaped at a whole pixel size, in the mark's colour
    float scale = 1;    // drawn scaled by this to `font_size`
    float width() const { return line.width() * scale; }
};
MarkText shape_mark_text(const Shape& text_mark, float font_size);

// The canvas paint step: the fitted picture and every mark over it.
void paint_drawing_canvas(const CanvasScene& scene, ui::Painter& painter, const ui::PaintContext& cx);

// The marks in order, inside the picture's clip.
void paint_marks(ui::Painter& painter, std::span<const Shape> marks, const CanvasFit& fit, bool editing,
                 bool text_tool, std::optional<std::size_t> selected);

void paint_stroke_quad(ui::Painter& painter, const CanvasFit& fit, const StrokeQuad& quad,
                       std::uint32_t colour);

}  // namespace annotate

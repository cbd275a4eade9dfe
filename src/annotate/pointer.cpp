// The left button draws: presses, moves and releases of the whole window,
// and the colour picker's square and hue strip while it is open.
#include <cmath>

#include "annotate/drawing.h"

namespace annotate {

namespace {

// NaN counts as 0.
float clamp01(float v) { return v > 0 ? std::min(v, 1.0f) : 0.0f; }

// Where a window point lies relative to the picker's square, 0 to 1 across it.
struct SquarePlace {
    // nx and ny are the point's place as fractions of the square's width and height, so 0 to 1 is
    // on the square. height is the square's height in pixels, floored at 1, so on_strip can turn
    // pixel distances into fractions of it.
    float nx, ny, height;

    // The hue strip is as wide as the square, so the square test and the strip test share this
    // horizontal check.
    bool across() const { return nx >= 0 && nx <= 1; }
    bool on_square() const { return across() && ny >= 0 && ny <= 1; }
    // The band 6 to 28 window pixels below the square holds the hue strip.
    bool on_strip() const { return across() && ny >= 1 + 6 / height && ny <= 1 + 28 / height; }
};

// Reads the bounds that bounds_probe last painted into the picker's square_bounds cell. Width and
// height are floored at 1, so a square that has not been laid out never divides by zero.
SquarePlace square_place(const ColourPicker& picker, ui::Point p) {
    const ui::Rect& sq = *picker.square_bounds;
    float height = std::max(sq.height, 1.0f);
    return {(p.x - sq.x) / std::max(sq.width, 1.0f), (p.y - sq.y) / height, height};
}

bool left_held(const ui::MouseEvent& event) { return event.held == ui::MouseButton::Left; }

}  // namespace

// The scale is the smaller of the two side ratios, and the offset centres the scaled picture.
// Example: an 800x600 canvas and a 1600x900 picture give ratios 0.5 and 0.667, so s is 0.5, the
// picture fills 800x450, and the offset is (0, 75).
CanvasFit fit_picture(ui::Rect canvas, ui::Size picture) {
    // fmin takes the number when the other is NaN (a picture side of 0).
    float s = std::fmin(canvas.width / picture.width, canvas.height / picture.height);
    // Pictures are never enlarged; a smaller one stays at natural size, centred.
    s = std::fmin(s, 1.0f);
    // A tiny positive floor keeps the scale above zero, for example on a canvas of zero width, so
    // the division in to_picture_point stays finite.
    s = std::fmax(s, 1.1754944e-38f);
    return {{canvas.x, canvas.y},
            {(canvas.width - picture.width * s) / 2, (canvas.height - picture.height * s) / 2},
            s};
}

// Undoes fit_picture, then limits the result to 0 up to the picture's size; negatives and NaN
// become 0. With the fit above at origin (0,0), window point (400,375) maps to ((400-0-0)/0.5,
// (375-0-75)/0.5) = (800, 600).
ui::Point Drawing::to_picture_point(ui::Point window_point) const {
    CanvasFit fit = fit_picture(*canvas_bounds, picture_size);
    float x = (window_point.x - fit.origin.x - fit.offset.x) / fit.scale;
    float y = (window_point.y - fit.origin.y - fit.offset.y) / fit.scale;
    auto limit = [](float v, float high) { return v > 0 ? std::min(v, high) : 0.0f; };
    return {limit(x, picture_size.width), limit(y, picture_size.height)};
}

// Besides setting the drawing colour, it keeps the hue in remembered_hue and recolours the shape
// that target_text returns, if there is one.
void Drawing::apply_picker_colour() {
    colour = hsv_to_colour(picker->hue, picker->saturation, picker->value);
    remembered_hue = picker->hue;
    if (Shape* text = target_text()) text->colour = colour;
}

// Scans from the last shape backwards, so the text drawn on top wins. The hit box runs from start
// to start plus the text's width across and text_px(size) down, edges included.
std::optional<std::size_t> Drawing::hit_text(ui::Point p) const {
    for (std::size_t i = shapes.size(); i-- > 0;) {
        const Shape& mark = shapes[i];
        if (mark.kind != DrawingTool::Text) continue;
        float k = text_px(mark.size);
        float w = shape_mark_text(mark, k).width();
        if (mark.start.x <= p.x && p.x <= mark.start.x + w && mark.start.y <= p.y && p.y <= mark.start.y + k)
            return i;
    }
    return std::nullopt;
}

void Drawing::mouse_down(const ui::MouseEvent& event, ui::Window&, ui::App& ui_app) {
    if (finishing || event.button != ui::MouseButton::Left) return;
    if (picker) {
        if (!inside(*picker->panel_bounds, event.position)) {
            picker.reset();
            // The press is used up here, so closing the picker never also starts a mark on the
            // canvas.
            picker_close_press = event.position;
            ui_app.notify(*this);
            return;
        }
        SquarePlace place = square_place(*picker, event.position);
        if (place.on_square()) {
            picker->drag = PickerDrag::Square;
            picker->saturation = clamp01(place.nx);
            // The square's top is value 1 and its bottom value 0. Example: ny 0.25 gives value
            // 0.75.
            picker->value = 1 - clamp01(place.ny);
        } else if (place.on_strip()) {
            picker->drag = PickerDrag::HueStrip;
            picker->hue = clamp01(place.nx);
        } else {
            // Swatches and the panel's padding: the swatch's own click acts.
            picker->drag = PickerDrag::Idle;
            // No drag starts and nothing is notified, so later moves do nothing until the next
            // press.
            return;
        }
        apply_picker_colour();
        ui_app.notify(*this);
        return;
    }
    if (!inside(*canvas_bounds, event.position)) return;

    // A pending mark comes before a pending text in `shapes`.
    commit_shape();
    commit_text();
    discard_armed = false;
    // The point is clamped into the picture, so a press in the canvas margin starts a mark on the
    // picture's nearest edge.
    ui::Point p = to_picture_point(event.position);

    if (tool == DrawingTool::Text) {
        if (std::optional<std::size_t> hit = hit_text(p)) {
            Shape& mark = shapes[*hit];
            // This inverts the size formula used for new texts (stroke_width times text_size).
            // Example: stroke 4 and size 12 give text_size 3. A stroke width of 0 falls back to 1.
            text_size = stroke_width > 0 ? mark.size / stroke_width : 1.0f;
            font = mark.font;
            colour = mark.colour;
            // A single click selects the text and starts a drag. The grab offset is kept so the
            // text does not jump to the pointer.
            if (event.click_count < 2) {
                selected = *hit;
                dragged = DraggedText{*hit, {p.x - mark.start.x, p.y - mark.start.y}};
            } else {
                // The shape is moved out before erase, since the mark reference is invalid
                // afterwards. selected is cleared because its index no longer points at this text.
                Shape reopened = std::move(mark);
                shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(*hit));
                selected.reset();
                // Texts keep end equal to start, as the drag in mouse_move also does.
                reopened.end = reopened.start;
                edited_text = std::move(reopened);
            }
            ui_app.notify(*this);
            return;
        }
    }

    selected.reset();
    Shape mark;
    mark.start = mark.end = p;
    mark.font = font;
    mark.colour = colour;
    mark.size = tool == DrawingTool::Text ? stroke_width * text_size : stroke_width;
    mark.kind = tool;
    // A Text press that hits no text opens a new empty text at p. Other tools start in_progress,
    // which moves then stretch.
    if (tool == DrawingTool::Text)
        edited_text = std::move(mark);
    else
        in_progress = std::move(mark);
    ui_app.notify(*this);
}

// Checked in order: a picker drag, then a text drag, then a mark in progress. A move without the
// left button held ends whichever is running; for a mark this commits it as a release would.
void Drawing::mouse_move(const ui::MouseEvent& event, ui::Window&, ui::App& ui_app) {
    bool held = left_held(event);
    if (picker && (picker->drag == PickerDrag::Square || picker->drag == PickerDrag::HueStrip)) {
        if (!held) {
            picker->drag = PickerDrag::Idle;
            return;
        }
        // The drag follows the pointer past the square's and strip's edges.
        SquarePlace place = square_place(*picker, event.position);
        if (picker->drag == PickerDrag::Square) {
            picker->saturation = clamp01(place.nx);
            picker->value = 1 - clamp01(place.ny);
        } else {
            picker->hue = clamp01(place.nx);
        }
        apply_picker_colour();
        ui_app.notify(*this);
        return;
    }
    if (dragged) {
        if (!held) {
            dragged.reset();
            return;
        }
        ui::Point p = to_picture_point(event.position);
        // The stored index is checked again on every move. If it is out of range or not a text,
        // the move is skipped, but the drag stays.
        if (dragged->index >= shapes.size() || shapes[dragged->index].kind != DrawingTool::Text) return;
        Shape& mark = shapes[dragged->index];
        // Only the pointer is clamped: a text may be moved partly off the picture.
        ui::Point start{p.x - dragged->grab.x, p.y - dragged->grab.y};
        if (start == mark.start) return;
        mark.start = mark.end = start;
        ui_app.notify(*this);
        return;
    }
    if (in_progress) {
        if (!held) {
            commit_shape();
            ui_app.notify(*this);
            return;
        }
        ui::Point p = to_picture_point(event.position);
        if (p == in_progress->end) return;
        in_progress->end = p;
        ui_app.notify(*this);
    }
}

// A release first ends any picker drag. A square or strip drag consumes the release. Otherwise a
// text drag ends with a notify, or a pending mark is committed.
void Drawing::mouse_up(const ui::MouseEvent& event, ui::Window&, ui::App& ui_app) {
    if (event.button != ui::MouseButton::Left) return;
    if (picker) {
        PickerDrag was = std::exchange(picker->drag, PickerDrag::Idle);
        if (was == PickerDrag::Square || was == PickerDrag::HueStrip) return;
    }
    // exchange clears the drag and yields the old value, which is true only if a text drag was
    // running.
    if (std::exchange(dragged, std::nullopt)) {
        ui_app.notify(*this);
        return;
    }
    if (in_progress) {
        commit_shape();
        ui_app.notify(*this);
    }
}

}  // namespace annotate

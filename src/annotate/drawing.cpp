// The editor's state: building it, committing marks, undo and clear.
#include "annotate/drawing.h"

#include <algorithm>

#include "base/utf8.h"

namespace annotate {

// Opaque pictures (every capture) are wrapped as they are; others go through
// the framework's own copy.
Result<ui::Picture> make_display_picture(const library::RgbaImage& picture) {
    // The pixels are copied, and R and B are swapped in each 4-byte pixel to give B, G, R, A.
    // Opacity holds only if every alpha byte is 0xFF. A trailing partial pixel is left untouched.
    auto bgra = std::make_shared<std::vector<std::uint8_t>>(picture.pixels);
    bool opaque = true;
    for (std::size_t i = 0; i + 3 < bgra->size(); i += 4) {
        std::swap((*bgra)[i], (*bgra)[i + 2]);
        opaque = opaque && (*bgra)[i + 3] == 0xFF;
    }
    int width = ui::saturate_int(picture.width), height = ui::saturate_int(picture.height);
    // The product is taken in 64 bits so large sizes do not wrap. Example: a 2 × 2 picture needs
    // 16 bytes, that is 4 pixels.
    if (bgra->size() / 4 < static_cast<std::uint64_t>(picture.width) * picture.height)
        return Error::msg("the picture has fewer pixels than its size");
    if (opaque) {
        // The pointer is read before the shared buffer is moved. Moving the shared_ptr leaves the
        // vector's storage where it is.
        const std::uint8_t* pixels = bgra->data();
        return ui::Picture::wrap_opaque_bgra(std::move(bgra), pixels, width, height);
    }
    return ui::Picture::from_bgra(*bgra, width, height);
}

// Example: 1920 × 1080 gives 1920 / 420 ≈ 4.57. An 800 × 600 capture gives 1.9, raised to 3, and a
// width of 8000 gives 19, capped at 14.
float stroke_width_for(std::uint32_t width, std::uint32_t height) {
    float larger = std::max(static_cast<float>(width), static_cast<float>(height));
    return std::clamp(larger / 420.0f, 3.0f, 14.0f);
}

// The initialisers that read this->picture rely on `picture` being declared before them, so they
// see the moved-in member rather than the moved-from argument.
Drawing::Drawing(std::uint64_t capture_id, std::string app, std::string title, library::RgbaImage picture,
                 ui::Window* window, ui::App& ui_app)
    : capture_id(capture_id),
      picture(std::move(picture)),
      app(std::move(app)),
      title(std::move(title)),
      display_picture(make_display_picture(this->picture)),
      picture_size{static_cast<float>(this->picture.width), static_cast<float>(this->picture.height)},
      stroke_width(stroke_width_for(this->picture.width, this->picture.height)),
      canvas_bounds(new_rect_cell()),
      draw_failure_logged(std::make_shared<bool>(false)),
      focus(ui_app.new_focus_handle()) {
    if (window) window->focus(focus);
}

void Drawing::commit_shape() {
    // exchange empties in_progress even when would_keep rejects the shape, so a rejected drag is
    // simply dropped.
    std::optional<Shape> pending = std::exchange(in_progress, std::nullopt);
    if (pending && would_keep(*pending)) shapes.push_back(std::move(*pending));
}

void Drawing::commit_text() {
    std::optional<Shape> pending = std::exchange(edited_text, std::nullopt);
    if (pending && would_keep(*pending)) shapes.push_back(std::move(*pending));
}

void Drawing::undo(ui::App& ui_app) {
    picker.reset();
    selected.reset();
    // Undo first throws away the text being typed; only when there is none does it remove the last
    // committed mark.
    if (edited_text) {
        edited_text.reset();
        ui_app.notify(*this);
        return;
    }
    // With nothing to undo, no redraw is requested.
    if (shapes.empty()) return;
    shapes.pop_back();
    ui_app.notify(*this);
}

void Drawing::clear(ui::App& ui_app) {
    picker.reset();
    selected.reset();
    // The picker and selection are still cleared when there is nothing to remove, but no redraw is
    // requested then.
    if (!edited_text && shapes.empty()) return;
    shapes.clear();
    edited_text.reset();
    ui_app.notify(*this);
}

Shape* Drawing::target_text() {
    if (edited_text) return &*edited_text;
    // The index is checked against `shapes`, and only a Text mark is returned.
    if (selected && *selected < shapes.size() && shapes[*selected].kind == DrawingTool::Text)
        return &shapes[*selected];
    return nullptr;
}

CanvasScene Drawing::canvas_scene() const {
    CanvasScene scene;
    scene.display_picture = display_picture;
    scene.picture_size = picture_size;
    // Two extra slots leave room for the in-progress mark and the edited text.
    scene.marks.reserve(shapes.size() + 2);
    scene.marks.assign(shapes.begin(), shapes.end());
    // The canvas shows a drag only once it would be kept on commit.
    if (in_progress && would_keep(*in_progress)) scene.marks.push_back(*in_progress);
    // The edited text goes last, which is where paint_text_mark expects it when drawing the caret.
    if (edited_text) scene.marks.push_back(*edited_text);
    scene.selected = selected;
    scene.editing = edited_text.has_value();
    scene.text_tool = tool == DrawingTool::Text;
    // The flag is shared across every rebuilt scene, so a failed picture is logged once per
    // editor.
    scene.draw_failure_logged = draw_failure_logged;
    return scene;
}

void Drawing::bring_forward(ui::Window& window) { window.activate(); }

void Drawing::focus_window(ui::Window& window, ui::App& ui_app) {
    window.focus(focus);
    window.activate();
    ui_app.notify(*this);
}

void Drawing::close(ui::Window& window) { window.close(); }

}  // namespace annotate

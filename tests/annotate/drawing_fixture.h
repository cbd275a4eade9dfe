// An editor on the offscreen platform: a Drawing view over a plain picture,
// a headless window the operations close, and a count of redraws asked for.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>

#include "annotate/drawing.h"
#include "editor_fixture.h"
#include "framework/app.h"
#include "framework/fixture.h"

namespace annotate_test {

using editor_test::plain_picture;

struct OffscreenFirst {
    OffscreenFirst() { ui_test::use_offscreen_platform(); }
};

// The picture is 400 x 300 in an 800 x 600 canvas at (0, 0) unless a test
// says otherwise: scale 1, picture pixel (x, y) at window (x + 200, y + 150).
class Editor : OffscreenFirst {
public:
    explicit Editor(library::RgbaImage picture = plain_picture(400, 300, 0x336699),
                    ui::Rect canvas = {0, 0, 800, 600}) {
        host = ui_test::headless(
            app, app.new_entity<ui_test::FnView>([](ui::Window&, ui::App&) { return ui::div(); }),
            {1000, 700});
        host_id = host->id();
        view = app.new_entity<annotate::Drawing>(7, "app", "title", std::move(picture), host, app);
        *state().canvas_bounds = canvas;
        redraw_count = app.observe(view, [this](ui::App&) { ++redraws; });
    }

    annotate::Drawing& state() { return const_cast<annotate::Drawing&>(app.read(view)); }

    // Runs one operation inside an update of the view, as the window does.
    void run(const std::function<void(annotate::Drawing&, ui::Window&, ui::App&)>& op) {
        app.update(view, [&](annotate::Drawing& d, ui::App& a) { op(d, *host, a); });
    }

    void press(float x, float y, int clicks = 1, ui::MouseButton button = ui::MouseButton::Left) {
        ui::MouseEvent e;
        e.position = {x, y};
        e.button = button;
        e.click_count = clicks;
        run([&](annotate::Drawing& d, ui::Window& w, ui::App& a) { d.mouse_down(e, w, a); });
    }
    void move(float x, float y, bool held = true) {
        ui::MouseEvent e;
        e.position = {x, y};
        if (held) e.held = ui::MouseButton::Left;
        run([&](annotate::Drawing& d, ui::Window& w, ui::App& a) { d.mouse_move(e, w, a); });
    }
    void release(float x, float y, ui::MouseButton button = ui::MouseButton::Left) {
        ui::MouseEvent e;
        e.position = {x, y};
        e.button = button;
        run([&](annotate::Drawing& d, ui::Window& w, ui::App& a) { d.mouse_up(e, w, a); });
    }
    void key(std::string_view keystroke, std::string text = {}) {
        ui::KeyEvent e{*ui::parse_keystroke(keystroke), std::move(text)};
        run([&](annotate::Drawing& d, ui::Window& w, ui::App& a) { d.key_down(e, w, a); });
    }
    bool window_open() const { return app.window(host_id) != nullptr; }

    ui::App app;
    ui::Window* host = nullptr;
    ui::WindowId host_id = 0;
    ui::Entity<annotate::Drawing> view;
    int redraws = 0;

private:
    ui::Subscription redraw_count;
};

inline annotate::Shape text_mark(std::string text, ui::Point at, float size = 3,
                                 std::uint32_t colour = 0x00FF00, std::size_t font = 0) {
    annotate::Shape s;
    s.text = std::move(text);
    s.start = s.end = at;
    s.size = size;
    s.colour = colour;
    s.font = font;
    s.kind = annotate::DrawingTool::Text;
    return s;
}

inline annotate::Shape stroke_mark(annotate::DrawingTool kind, ui::Point start, ui::Point end, float size = 3,
                                   std::uint32_t colour = 0xE5484D) {
    annotate::Shape s;
    s.start = start;
    s.end = end;
    s.size = size;
    s.colour = colour;
    s.kind = kind;
    return s;
}

// A scene with the picture and these marks, as a render hands it over.
inline annotate::CanvasScene scene_of(const library::RgbaImage& picture, std::vector<annotate::Shape> marks) {
    annotate::CanvasScene scene;
    scene.display_picture = annotate::make_display_picture(picture);
    scene.picture_size = {float(picture.width), float(picture.height)};
    scene.marks = std::move(marks);
    scene.draw_failure_logged = std::make_shared<bool>(false);
    return scene;
}

// Paints the scene's canvas at `canvas` in a white window of `size`, at scale 1.
inline QImage paint_scene(ui::App& app, const annotate::CanvasScene& scene, ui::Size size, ui::Rect canvas) {
    auto view = app.new_entity<ui_test::FnView>([scene, canvas](ui::Window&, ui::App&) {
        return ui::div()
            .size_full()
            .bg(ui::rgb(0xFFFFFF))
            .child(ui::canvas([scene](ui::Painter& p, const ui::PaintContext& cx) {
                       annotate::paint_drawing_canvas(scene, p, cx);
                   })
                       .absolute()
                       .left(canvas.x)
                       .top(canvas.y)
                       .wh(canvas.width, canvas.height));
    });
    ui::Window* w = ui_test::headless(app, view, size);
    QImage image = w->paint_to_image().convertToFormat(QImage::Format_ARGB32);
    app.close_window(w->id());
    return image;
}

}  // namespace annotate_test

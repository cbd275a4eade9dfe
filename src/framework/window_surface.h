// What a ui::Window draws on and asks of the desktop (framework-internal).
//
// A real window has a Qt widget behind it (window_widget.h); a headless one
// (tests, benchmarks) has a surface that only remembers what was asked of
// it, so the window's logic never asks which kind it has.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/geometry.h"
#include "framework/style.h"

class QWidget;

namespace ui {

class Window;
struct WindowOptions;

// Edges of the window a system resize moves (a corner is two edges).
enum ResizeEdge : unsigned { EdgeNone = 0, EdgeTop = 1, EdgeBottom = 2, EdgeLeft = 4, EdgeRight = 8 };

class WindowSurface {
public:
    virtual ~WindowSurface() = default;
    virtual unsigned long native_id() = 0;  // X11 window id, 0 when none
    virtual QWidget* widget() { return nullptr; }

    virtual void show(bool activate) = 0;
    virtual void hide() = 0;
    virtual bool visible() const = 0;
    virtual void move_to(IRect physical) = 0;
    virtual IRect bounds() const = 0;  // physical pixels
    virtual Size size() const = 0;     // logical pixels
    virtual void resize(Size logical) = 0;
    virtual void raise() = 0;
    virtual void activate() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_active() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual float scale_factor() const = 0;
    virtual void set_shape(std::optional<float> corner_radius) = 0;

    virtual void request_update() = 0;
    virtual void set_cursor(Cursor cursor, unsigned resize_edges) = 0;
    // A hidden window lets Qt's copy of its last paint go.
    virtual void drop_backing_store() {}
    // A hidden window's backing store, sized and written once ahead of a show.
    virtual void prepare_backing_store() {}
    virtual bool shows_tooltips() const = 0;
    virtual void show_tooltip(Point at, const std::string& text) = 0;
    virtual void hide_tooltip() = 0;
    virtual void text_input_changed() = 0;  // the input method asks again
    // Hand the pointer to the window manager: false when it cannot take it.
    virtual bool start_system_move() = 0;
    virtual bool start_system_resize(unsigned edges) = 0;
};

// Remembers what a window asked for, for tests.
class HeadlessSurface final : public WindowSurface {
public:
    explicit HeadlessSurface(const WindowOptions& options);
    unsigned long native_id() override { return 0; }
    void show(bool activate) override;
    void hide() override { visible_ = false; }
    bool visible() const override { return visible_; }
    void move_to(IRect physical) override;
    IRect bounds() const override { return bounds_; }
    Size size() const override { return size_; }
    void resize(Size logical) override;
    void raise() override {}
    void activate() override;
    void minimize() override { minimized_ = true; }
    void toggle_maximize() override;
    bool is_maximized() const override { return maximized_; }
    bool is_minimized() const override { return minimized_; }
    bool is_active() const override { return active_; }
    void set_title(const std::string&) override {}
    float scale_factor() const override { return 1.0f; }
    void set_shape(std::optional<float>) override {}
    void request_update() override {}
    void set_cursor(Cursor, unsigned resize_edges) override { cursor_edges = resize_edges; }
    bool shows_tooltips() const override { return false; }
    void show_tooltip(Point, const std::string&) override {}
    void hide_tooltip() override {}
    void text_input_changed() override {}
    bool start_system_move() override;
    bool start_system_resize(unsigned edges) override;

    // What the window asked for.
    std::vector<std::string> requests;  // "move", "resize 10" (edge bits), "activate"
    unsigned cursor_edges = EdgeNone;

private:
    Size size_;
    std::optional<Size> min_size_;
    IRect bounds_;
    IRect restored_;
    bool visible_ = false, active_ = false, maximized_ = false, minimized_ = false;
};

std::unique_ptr<WindowSurface> make_qt_surface(Window& window, const WindowOptions& options);

}  // namespace ui

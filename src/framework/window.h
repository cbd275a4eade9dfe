// Windows: one Qt top-level widget hosting a root view.
//
//   ui::WindowOptions options;
//   options.bounds = ui::IRect{100, 100, 420, 120};   // physical pixels
//   options.kind = ui::WindowKind::Popup;             // never takes focus
//   options.show = false;  options.always_on_top = true;  options.frame = false;  options.taskbar = false;
//   ui::Window* toast = app.open_window(options, toast_view);   // toast_view: Entity<ToastView>
//   toast->move_to({x, y, w, h});  toast->show();  toast->raise();
//   unsigned long xid = toast->native_id();           // X11 window id
//
//   options.bounds = ui::center_bounds(ui::primary_display(), {1180, 780});   // system.h
//
// Each redraw renders the root view to elements (expanding nested views,
// pictures, animations and list rows), lays them out at the window's logical
// size, and paints them with QPainter. Redraws are requested, never polled:
// `app.notify(view)` redraws the windows that showed the view last frame,
// pointer moves redraw only when a hover/pressed style changes, and a frame
// with a running animation asks for the next one; an idle window does
// nothing. A window opened with `headless` has no native window at all —
// tests and benchmarks use it with `draw()` and `paint_to_image()`:
//
//   ui::WindowOptions options;  options.headless = true;  options.logical_size = {400, 300};
//   ui::Window* w = app.open_window(options, view);
//   const ui::Frame& frame = w->draw();
//   EXPECT_EQ(frame.text_of("title"), "Saved");
//   w->mouse_down({20, 20});  w->mouse_up({20, 20});   // a click, through the real input path
//   QImage pixels = w->paint_to_image();
//
// Window-wide mouse listeners are registered while the window paints, from a
// canvas, and hold for that frame only (register them again on every paint):
//
//   ui::canvas([view](ui::Painter&, const ui::PaintContext& cx) {
//       cx.window.on_mouse_event(ui::MouseEventKind::Down,
//           [view](const ui::MouseEvent& e, ui::DispatchPhase phase, ui::Window& w, ui::App& app) {
//               if (phase == ui::DispatchPhase::Bubble) ...;   // sees every press in the window
//           });
//   }).absolute().size_full()
//
// An event runs every listener twice over: first the capture phase in the
// order of registration, then the bubble phase in reverse. Element listeners
// (element.h) are registered as their element is painted, so they take part
// in that order: a layer painted last (the root's last child, a deferred
// layer) hears a press first in the bubble phase, and the button under the
// pointer still gets the same press afterwards unless a listener calls
// `stop_propagation()`.
//
// Frameless normal windows stay resizable: a left press within 6 px of an
// edge (16 px along the edge at a corner) hands the pointer to the window
// manager for a resize (within `min_size`); the cursor shows the edge.
//
// Activation: `activate()` brings the window forward with the keyboard focus
// even under a window manager that prevents focus stealing;
// `app.activate_app()` does it for the program's last active window.
// `observe_activation` may be called by several observers (each keeps its
// subscription).
//
// A window hidden for long keeps its last frame (with the pictures it
// holds) and Qt's backing store (width x height x 4 bytes of its last paint)
// unless it lets them go; the next show renders and paints afresh:
//
//   overlay->hide();  overlay->drop_hidden_frame();   // a full-screen window at rest
//   overlay->prepare_hidden_frame();                  // ... and one about to be shown soon
//
// The window is the text-input receiver's host (text_input.h): each focused
// field attaches itself, and only the focused one receives typed text and the
// input method. The window honours the title-bar roles of
// `.window_control(...)` (element.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "framework/element.h"
#include "framework/layout.h"
#include "framework/text_input.h"

class QImage;
class QPainter;
class QWidget;

namespace ui {

class WindowSurface;
using WindowId = std::uint64_t;

enum class DispatchPhase { Capture, Bubble };
enum class MouseEventKind { Down, Move, Up };
using WindowMouseListener = std::function<void(const MouseEvent&, DispatchPhase, Window&, App&)>;

enum class WindowKind {
    Normal,
    Popup,    // frameless, never takes focus, placed by the program alone (toasts, cards)
    Overlay,  // bypasses the window manager: covers everything, takes the keyboard
};

struct WindowOptions {
    std::string title;
    std::optional<IRect> bounds;   // physical pixels; default: centred on the primary display
    Size logical_size{800, 600};   // used when no bounds are given
    std::optional<Size> min_size;  // logical
    WindowKind kind = WindowKind::Normal;
    bool focus = true;  // activate when shown
    bool show = true;
    bool always_on_top = false;
    bool frame = true;      // the window manager's decorations
    bool taskbar = true;    // false: no taskbar entry
    bool headless = false;  // no native window (tests, benchmarks)
    bool transparent =
        false;  // an alpha channel: unpainted pixels show what is below, where a compositor runs
    // Where no element sets a cursor, also before the pointer first moves:
    // set on the native window before it is mapped.
    Cursor cursor = Cursor::Default;
};

class Window {
public:
    Window(App& app, WindowId id, WindowOptions options, AnyView root);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id() const { return id_; }
    App& app() { return app_; }
    const AnyView& root() const { return root_; }

    // Native window
    unsigned long native_id();  // X11 window id (0 when headless)
    void show();
    void hide();
    // Gives back the last frame and the backing store of a hidden window;
    // nothing happens while it is visible.
    void drop_hidden_frame();
    // Sizes a hidden window's backing store to the window and writes it once,
    // so the first show paints into memory already in use rather than fresh
    // memory (for a 4K window about 150 ms more on a virtual machine, even
    // mapped in advance). Holds width x height x 4 bytes until dropped.
    void prepare_hidden_frame();
    bool visible() const;
    void move_to(IRect physical);
    IRect bounds() const;  // physical pixels
    Size size() const;     // logical pixels
    void resize(Size logical);
    void raise();
    void activate();
    void minimize();
    void toggle_maximize();
    bool is_maximized() const;
    bool is_minimized() const;
    bool is_active() const;
    void set_title(const std::string& title);
    float scale_factor() const;  // device pixels per logical pixel
    // Cuts the window to a rounded rectangle (rounded cards without a
    // compositor); nullopt restores the full rectangle.
    void set_shape(std::optional<float> corner_radius);
    // Closes the window; the App destroys it after the current event.
    void close();
    // Asked when the user closes the window; return false to keep it (hide it yourself).
    void on_close_requested(std::function<bool(Window&, App&)> handler);
    // Runs on every change of activation while the subscription is kept.
    Subscription observe_activation(std::function<void(bool active, Window&, App&)> observer);

    // Frames
    void request_redraw();
    void on_next_frame(std::function<void(Window&, App&)> callback);  // runs before the next render
    // Runs once the next frame is painted into the native window (a task
    // after the paint); never for a headless window.
    void on_frame_painted(std::function<void(Window&, App&)> callback);
    const Frame& draw();            // render + layout now (no paint)
    QImage paint_to_image();        // render + layout + paint into an image at the scale factor
    void paint(QPainter& painter);  // render + layout + paint with a painter the caller owns
    const Frame* last_frame() const;
    EntityId current_view() const;        // the view being rendered (0 outside render)
    bool showed_view(EntityId id) const;  // did the last frame render this view

    // Focus and keys
    void focus(const FocusHandle& handle);
    void blur();
    bool is_focused(const FocusHandle& handle) const;
    bool dispatch_action(std::string_view action);
    void attach_text_input(const FocusHandle& focus, Rect bounds,
                           std::shared_ptr<TextInputReceiver> receiver);
    void stop_propagation();  // from inside a mouse/scroll/key listener

    // Pointer
    // During paint: a listener for every event of the kind anywhere in the
    // window, for this frame (see above).
    void on_mouse_event(MouseEventKind kind, WindowMouseListener listener);
    std::optional<MouseButton> held_button() const;  // the button pressed in this window, if any
    // The value of the drag under way (element.h `.on_drag`), when it is a T.
    template <typename T>
    const T* active_drag() const {
        const DragSource* d = drag_source();
        return d && d->type == typeid(T) ? static_cast<const T*>(d->value.get()) : nullptr;
    }
    bool dragging() const { return drag_source() != nullptr; }

    // Input entry points: Qt events arrive here; tests call them directly.
    void mouse_move(Point p, Modifiers mods = {});
    void mouse_down(Point p, MouseButton button = MouseButton::Left, Modifiers mods = {},
                    int click_count = 1);
    void mouse_up(Point p, MouseButton button = MouseButton::Left, Modifiers mods = {});
    void mouse_leave();
    void scroll_wheel(Point p, Point delta, Modifiers mods = {});  // pixels
    void scroll_wheel(const ScrollEvent& event);
    bool key_down(const Keystroke& key, std::string_view text = {});  // true when something took it
    void text_typed(std::string_view text);                           // to the text-input receiver

    // Input method (used by the widget; public for tests)
    TextInputReceiver* text_input_receiver();
    Rect text_input_bounds() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class WindowWidget;
    void build_frame();
    void after_pointer_change();
    std::vector<ElementKey> pointer_signature() const;
    void update_cursor();
    void update_tooltip();
    unsigned resize_edges_at(Point p) const;
    const DragSource* drag_source() const;
    void dispatch_mouse(MouseEventKind kind, const MouseEvent& event, const std::vector<int>& targets);
    std::vector<int> captured_chain() const;
    void end_press();
    std::vector<int> focus_path() const;
    bool run_action(const std::vector<int>& path, std::string_view action);
    void close_requested();
    void activation_changed(bool active);

    App& app_;
    WindowId id_;
    AnyView root_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui

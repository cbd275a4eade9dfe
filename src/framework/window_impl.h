// ui::Window's private state (framework-internal).
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/app.h"
#include "framework/window.h"
#include "framework/window_surface.h"

namespace ui {

struct Window::Impl {
    WindowOptions options;
    std::unique_ptr<WindowSurface> surface;
    QWidget* widget = nullptr;  // the surface's Qt widget, null when headless (tests send it events)

    std::unique_ptr<Frame> frame;
    std::unordered_set<EntityId> rendered_views;
    std::vector<EntityId> view_stack;

    // Pointer
    std::optional<Point> pointer;
    std::optional<MouseButton> held;
    int press_clicks = 1;               // the click count of the held press
    std::set<ElementKey> pressed_keys;  // left press: the chain under it
    std::vector<ElementKey> capture;    // any press: the chain that keeps the pointer, innermost first
    std::optional<ElementKey> click_target;
    std::unordered_set<ElementKey> hovered;  // the chain under the pointer on the latest frame
    std::vector<ElementKey> hover_signature;
    bool stop = false;

    // Drags
    struct PendingDrag {
        std::shared_ptr<DragSource> source;
        Point from;
    };
    std::optional<PendingDrag> pending_drag;
    std::shared_ptr<DragSource> drag;
    AnyView drag_preview;

    // Window-wide listeners of the painted frame; `rank` is the paint place of
    // the canvas that registered them.
    struct WindowListener {
        MouseEventKind kind;
        std::size_t rank;
        WindowMouseListener fn;
    };
    std::vector<WindowListener> window_listeners;
    std::optional<ElementKey> painting_canvas;

    std::unordered_map<ElementKey, TimePoint> animation_starts;
    bool frame_scheduled = false;

    std::vector<std::function<void(Window&, App&)>> next_frame;
    std::vector<std::function<void(Window&, App&)>> frame_painted;
    FocusHandle focused;

    // Text fields attached during the last paint, by focus handle id.
    struct TextInput {
        Rect bounds;
        std::shared_ptr<TextInputReceiver> receiver;
    };
    std::unordered_map<std::uint64_t, TextInput> text_inputs;
    std::shared_ptr<TextInputReceiver> focused_input() const {
        auto it = text_inputs.find(focused.id());
        return focused && it != text_inputs.end() ? it->second.receiver : nullptr;
    }

    std::function<bool(Window&, App&)> on_close;
    using ActivationObserver = std::function<void(bool, Window&, App&)>;
    // Shared with the subscriptions, which may outlive the window.
    std::shared_ptr<std::vector<std::shared_ptr<ActivationObserver>>> activation_observers =
        std::make_shared<std::vector<std::shared_ptr<ActivationObserver>>>();

    std::optional<ElementKey> tooltip_key;
    TimerId tooltip_timer = 0;
    Cursor cursor = Cursor::Default;
    unsigned cursor_edges = 0;
};

}  // namespace ui

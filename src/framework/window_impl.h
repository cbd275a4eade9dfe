// ui::Window's private state (framework-internal).
#pragma once

#include <QCursor>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/app.h"
#include "framework/window.h"
#include "framework/window_widget.h"

namespace ui {

struct Window::Impl {
    WindowOptions options;
    WindowWidget* widget = nullptr;  // owned here; deleted in ~Window
    Size headless_size;
    IRect headless_bounds;
    bool headless_visible = false;

    std::unique_ptr<Frame> frame;
    std::unordered_set<EntityId> rendered_views;
    std::vector<EntityId> view_stack;

    std::optional<Point> pointer;
    std::optional<MouseButton> held;
    std::set<ElementKey> pressed_keys;
    std::optional<ElementKey> click_target;
    std::vector<ElementKey> hover_signature;
    bool stop = false;

    std::unordered_map<ElementKey, TimePoint> animation_starts;
    bool frame_scheduled = false;

    std::vector<std::function<void(Window&, App&)>> next_frame;
    std::vector<std::function<void(Window&, App&)>> frame_painted;
    FocusHandle focused;

    FocusHandle input_focus;
    Rect input_bounds;
    std::shared_ptr<TextInputReceiver> input_receiver;

    std::function<bool(Window&, App&)> on_close;
    std::function<void(bool, Window&, App&)> on_activation;

    std::optional<ElementKey> tooltip_key;
    TimerId tooltip_timer = 0;
    Cursor cursor = Cursor::Default;
};

}  // namespace ui

// The Qt widget behind a ui::Window (framework-internal).
#pragma once

#include <QWidget>

#include <cstddef>
#include <optional>

#include "framework/pointer_events.h"

namespace ui {

class Window;

// Top-level QWidget that forwards its events to a Window it references but does not own, so the
// Window must outlive it.
class WindowWidget final : public QWidget {
public:
    WindowWidget(Window& window, Qt::WindowFlags flags);
    void set_shape_radius(std::optional<float> radius);
    void drop_backing_store();
    void prepare_backing_store();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void closeEvent(QCloseEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent*) override;

private:
    void apply_shape();
    void populate_backing_store();
    Window& window_;
    std::optional<float> shape_radius_;
    // Turns a run of nearby presses into the click count passed to mouse_down.
    ClickCounter clicks_;
    // The backing store memory last mapped in ahead of a paint.
    const void* populated_bits_ = nullptr;
    // Compared together with populated_bits_ in populate_backing_store, so a store whose size
    // changed is mapped again.
    std::size_t populated_size_ = 0;
};

}  // namespace ui

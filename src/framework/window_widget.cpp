#include "framework/window_widget.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTextCharFormat>
#include <QWheelEvent>
#include <QtGui/qguiapplication_platform.h>

#include "framework/app.h"
#include "framework/window.h"
#include "framework/window_impl.h"
#include "framework/x11_window_state.h"

namespace ui {

namespace {

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ShiftModifier),
            m.testFlag(Qt::MetaModifier)};
}

MouseButton button_of(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::Left;
}

Point point_of(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

std::optional<std::string> key_name(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Space: return "space";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Menu: return "menu";
    default: break;
    }
    if (key > 0x20 && key < 0x7f) return std::string(1, static_cast<char>(std::tolower(key)));
    return std::nullopt;
}

std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

WindowWidget::WindowWidget(Window& window, Qt::WindowFlags flags) : QWidget(nullptr, flags), window_(window) {
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(flags.testFlag(Qt::WindowDoesNotAcceptFocus) ? Qt::NoFocus : Qt::StrongFocus);
}

void WindowWidget::set_shape_radius(std::optional<float> radius) {
    shape_radius_ = radius;
    apply_shape();
}

void WindowWidget::drop_backing_store() {
    // Qt keeps a hidden window's backing store at full size until the window
    // is destroyed. Shrunk to one pixel, its memory (an X shared-memory
    // segment) goes back at once, and the first paint after the next show
    // sizes it to the window again.
    if (QBackingStore* store = backingStore(); store && store->size() != QSize(1, 1))
        store->resize(QSize(1, 1));
}

void WindowWidget::apply_shape() {
    if (!shape_radius_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), *shape_radius_, *shape_radius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void WindowWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (shape_radius_) apply_shape();
}

void WindowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    window_.paint(painter);
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) { window_.mouse_move(point_of(e->position()), modifiers_of(e->modifiers())); }

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    window_.mouse_down(point_of(e->position()), button_of(e->button()), modifiers_of(e->modifiers()), 1);
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    window_.mouse_down(point_of(e->position()), button_of(e->button()), modifiers_of(e->modifiers()), 2);
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    window_.mouse_up(point_of(e->position()), button_of(e->button()), modifiers_of(e->modifiers()));
}

void WindowWidget::leaveEvent(QEvent*) { window_.mouse_leave(); }

void WindowWidget::wheelEvent(QWheelEvent* e) {
    // Wheel notches are 120 units; one notch scrolls 40 px. Touchpads give pixels.
    QPointF delta = !e->pixelDelta().isNull() ? QPointF(e->pixelDelta()) : QPointF(e->angleDelta()) / 120.0 * 40.0;
    window_.scroll_wheel(point_of(e->position()), {static_cast<float>(-delta.x()), static_cast<float>(-delta.y())},
                         modifiers_of(e->modifiers()));
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
    auto name = key_name(e->key());
    if (!name) {
        QWidget::keyPressEvent(e);
        return;
    }
    Keystroke k{modifiers_of(e->modifiers()), *name};
    // Shifted punctuation arrives as its own character ("+" rather than shift-=).
    if (name->size() == 1 && !std::isalnum(static_cast<unsigned char>((*name)[0]))) k.modifiers.shift = false;
    if (!window_.key_down(k, utf8(e->text()))) QWidget::keyPressEvent(e);
}

bool WindowWidget::event(QEvent* e) {
    // Tab would otherwise move Qt's own focus chain and never reach the bindings.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void WindowWidget::inputMethodEvent(QInputMethodEvent* e) {
    TextInputReceiver* r = window_.text_input_receiver();
    if (!r) {
        e->ignore();
        return;
    }
    auto keep = window_.impl().input_receiver;
    App& app = window_.app();
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        std::optional<Utf16Range> range;
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // Relative to the marked text when there is one, else to the caret.
            auto marked = r->utf16_composition_range(app);
            Utf16Selection sel = r->utf16_selection(app);
            auto base = static_cast<long long>(marked ? marked->start : sel.range.start) + e->replacementStart();
            auto start = static_cast<std::size_t>(std::max(0ll, base));
            range = Utf16Range{start, start + static_cast<std::size_t>(std::max(0, e->replacementLength()))};
        }
        r->replace_utf16_range(range, utf8(e->commitString()), app);
    }
    if (!e->preeditString().isEmpty()) {
        std::optional<Utf16Range> selection;
        for (const auto& a : e->attributes()) {
            if (a.type == QInputMethodEvent::Cursor) {
                auto at = static_cast<std::size_t>(std::max(0, a.start));
                selection = Utf16Range{at, at};
            }
        }
        r->compose_in_utf16_range(std::nullopt, utf8(e->preeditString()), selection, app);
    } else if (e->commitString().isEmpty() && r->utf16_composition_range(app)) {
        // An empty preedit ends the composition and removes the marked text.
        r->compose_in_utf16_range(std::nullopt, "", std::nullopt, app);
    }
    app.flush_effects();
    e->accept();
}

QVariant WindowWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    TextInputReceiver* r = window_.text_input_receiver();
    if (query == Qt::ImEnabled) return r != nullptr;
    if (!r) return QWidget::inputMethodQuery(query);
    App& app = window_.app();
    Utf16Selection sel = r->utf16_selection(app);
    std::size_t caret = sel.backward ? sel.range.start : sel.range.end;
    std::size_t anchor = sel.backward ? sel.range.end : sel.range.start;
    switch (query) {
    case Qt::ImCursorRectangle: {
        Rect b = window_.text_input_bounds();
        auto rect = r->utf16_range_bounds({caret, caret}, b, app);
        Rect c = rect.value_or(Rect{b.x, b.y, 0, b.height});
        return QRectF(c.x, c.y, std::max(1.0f, c.width), c.height);
    }
    case Qt::ImSurroundingText: {
        Utf16Range adjusted;
        return QString::fromStdString(r->text_in_utf16_range({0, static_cast<std::size_t>(1) << 30}, adjusted, app));
    }
    case Qt::ImCursorPosition: return static_cast<int>(caret);
    case Qt::ImAnchorPosition: return static_cast<int>(anchor);
    case Qt::ImCurrentSelection: {
        Utf16Range adjusted;
        return QString::fromStdString(r->text_in_utf16_range(sel.range, adjusted, app));
    }
    case Qt::ImHints: return static_cast<int>(Qt::ImhNone);
    default: return QWidget::inputMethodQuery(query);
    }
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    e->ignore();
    window_.close_requested();
}

void WindowWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) window_.activation_changed(isActiveWindow());
}

void set_skip_taskbar(QWidget& widget) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    x11_skip_taskbar(x11->display(), static_cast<unsigned long>(widget.winId()));
}

}  // namespace ui

/*
 * Connects Qt to a ui::Window. WindowWidget turns Qt mouse, wheel, key and input-method events
 * into calls on the Window it references, and paints by handing a QPainter to Window::paint.
 * QtSurface owns one WindowWidget and implements WindowSurface on it, turning WindowOptions into
 * Qt window flags and converting between device-pixel rectangles and Qt's logical geometry through
 * each screen's device pixel ratio. Key, button and wheel events record the X server time in one
 * shared variable, and activation requests pass that time on. The backing-store helpers shrink the
 * store to one pixel, or fill, fault in and flush it ahead of a show.
 */
#include "framework/window_widget.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include "base/big_buffer.h"
#include "framework/app.h"
#include "framework/window.h"
#include "framework/window_impl.h"
#include "framework/window_surface.h"
#include "platform/native_window.h"

namespace ui {

namespace {

// Fills Modifiers positionally as control, alt, shift, meta, so it depends on that member order.
Modifiers modifiers_of(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier), m.testFlag(Qt::ShiftModifier),
            m.testFlag(Qt::MetaModifier)};
}

// Any button other than right or middle, including extra buttons and NoButton, is reported as
// Left.
MouseButton button_of(Qt::MouseButton b) {
    if (b == Qt::RightButton) return MouseButton::Right;
    if (b == Qt::MiddleButton) return MouseButton::Middle;
    return MouseButton::Left;
}

Point point_of(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// Maps a Qt key code to the lowercase name passed to Window::key_down, or to nullopt, which
// keyPressEvent hands back to QWidget. Example: Qt::Key_F5 gives "f" + (F5 - F1 + 1) = "f5", and
// Qt::Key_C gives "c".
std::optional<std::string> key_name(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Return:
        // Return and keypad Enter share one name, as do Tab and Backtab.
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Escape:
            return "escape";
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return "tab";
        case Qt::Key_Backspace:
            return "backspace";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Insert:
            return "insert";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        case Qt::Key_Menu:
            return "menu";
        default:
            break;
    }
    // Other printable ASCII codes become their lowercase character; for example Qt::Key_Plus,
    // 0x2b, gives "+". Space, 0x20, is named above, so the range starts past it.
    if (key > 0x20 && key < 0x7f) return std::string(1, static_cast<char>(std::tolower(key)));
    return std::nullopt;
}

// QString::toStdString encodes as UTF-8.
std::string utf8(const QString& s) { return s.toStdString(); }

// Server time of the program's last key, button or wheel input, for window
// activation requests. All windows share one X server, so one value serves them all.
std::uint32_t user_time = 0;
// A zero timestamp leaves the last time in place. Qt's 64-bit time is cut to the 32-bit X server
// time.
void note_user_input(const QInputEvent* e) {
    if (e->timestamp()) user_time = static_cast<std::uint32_t>(e->timestamp());
}
std::uint32_t last_user_time() { return user_time; }

}  // namespace

// Mouse tracking calls mouse_move on hover as well as during drags. The opaque-paint and
// no-background attributes let paintEvent own every pixel, so Qt clears nothing first. A window
// flagged WindowDoesNotAcceptFocus takes no keyboard focus.
WindowWidget::WindowWidget(Window& window, Qt::WindowFlags flags) : QWidget(nullptr, flags), window_(window) {
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(flags.testFlag(Qt::WindowDoesNotAcceptFocus) ? Qt::NoFocus : Qt::StrongFocus);
}

// Applies the mask at once, and resizeEvent rebuilds it on each later resize. nullopt removes the
// mask.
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

// Runs one full paint and flush ahead of a show. The store then exists at window size, its memory
// is faulted in, and the server has read it once. The fill is plain black. Nothing happens before
// the native window exists or at an empty size.
void WindowWidget::prepare_backing_store() {
    QBackingStore* store = backingStore();
    QWindow* window = windowHandle();
    if (!store || !window) return;
    // The size the first paint after a show asks for, in device pixels as the store keeps it.
    QSize size = this->size();
    if (size.isEmpty()) return;
    if (store->size() != size) store->resize(size);
    QRegion all(QRect(QPoint(0, 0), size));
    // beginPaint over the whole store makes paintDevice available, and endPaint must pair with it
    // even when no device comes back.
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        // Faults in the fresh memory before the fill touches it, and records the store so the
        // first real paintEvent skips this work.
        populate_backing_store();
        QPainter painter(device);
        // Source mode writes opaque black straight over each pixel instead of blending with what
        // the new memory holds.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    }
    store->endPaint();
    // The X server maps the store's shared memory afresh too, and pays a page
    // fault per few pages at its first read: about 50 ms for a 4K overlay on a
    // virtual machine, at the first show.
    platform::draw_hidden_window_once(static_cast<std::uint64_t>(winId()), [&] {
        store->flush(all);
        platform::sync_toolkit_connection();
    });
}

void WindowWidget::populate_backing_store() {
    // A fresh backing store is shared memory the paint below writes from end
    // to end: for a 4K overlay, 8 100 pages faulted in one at a time, about
    // 300 ms on a virtual machine at the first press. Mapped in one call first,
    // once per store.
    QBackingStore* store = backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    // Only an image-backed store has raw bits to map. Other paint devices are left alone.
    if (!device || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    const uchar* bits = image->constBits();
    auto size = static_cast<std::size_t>(image->sizeInBytes());
    // The same address and byte count mean this store was mapped already. A resized store differs
    // in its byte count and is mapped again.
    if (bits == populated_bits_ && size == populated_size_) return;
    populated_bits_ = bits;
    populated_size_ = size;
    base::populate(const_cast<uchar*>(bits), size);
}

// Without a radius the mask is cleared. Otherwise the rounded rectangle over the current rect is
// flattened to a polygon with integer points, so the mask's corners are stepped, not antialiased.
void WindowWidget::apply_shape() {
    if (!shape_radius_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), *shape_radius_, *shape_radius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// The mask is built from the widget's current size, so each resize must rebuild it.
void WindowWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (shape_radius_) apply_shape();
}

// Maps the store in before the painter first writes to it, then lets the Window draw.
void WindowWidget::paintEvent(QPaintEvent*) {
    populate_backing_store();
    QPainter painter(this);
    window_.paint(painter);
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
    // A release the widget never saw (another grab took the pointer) ends the press here.
    if (e->buttons() == Qt::NoButton && window_.held_button())
        window_.mouse_up(point_of(e->position()), *window_.held_button(), modifiers_of(e->modifiers()));
    // The synthetic release goes out first, so the Window sees this move with no button held.
    window_.mouse_move(point_of(e->position()), modifiers_of(e->modifiers()));
}

// The click count comes from clicks_, not from Qt. It gets the position, button, event time and
// the platform's double-click interval and distance, and mouse_down receives its result.
void WindowWidget::mousePressEvent(QMouseEvent* e) {
    note_user_input(e);
    MouseButton b = button_of(e->button());
    Point p = point_of(e->position());
    const QStyleHints* hints = QGuiApplication::styleHints();
    int count =
        clicks_.press(p, b, e->timestamp(), static_cast<std::uint64_t>(hints->mouseDoubleClickInterval()),
                      static_cast<float>(hints->mouseDoubleClickDistance()));
    window_.mouse_down(p, b, modifiers_of(e->modifiers()), count);
}

// Qt sends this in place of the second press of a double click.
void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// Releases map through button_of like presses, so an extra button is also released as Left.
void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
    note_user_input(e);
    window_.mouse_up(point_of(e->position()), button_of(e->button()), modifiers_of(e->modifiers()));
}

// The pointer leaving the widget is reported to Window::mouse_leave without a position.
void WindowWidget::leaveEvent(QEvent*) { window_.mouse_leave(); }

// Both deltas are passed on. pixelDelta is zero for wheels that report only angles, and angleDelta
// is in eighths of a degree, 120 for a usual notch.
void WindowWidget::wheelEvent(QWheelEvent* e) {
    note_user_input(e);
    window_.scroll_wheel(wheel_event(point_of(e->position()), point_of(e->pixelDelta()),
                                     point_of(e->angleDelta()), modifiers_of(e->modifiers())));
}

// Keys that key_name cannot name go straight to QWidget. Named keys go to Window::key_down with
// the typed text, and reach QWidget only when key_down returns false.
void WindowWidget::keyPressEvent(QKeyEvent* e) {
    note_user_input(e);
    auto name = key_name(e->key());
    if (!name) {
        QWidget::keyPressEvent(e);
        return;
    }
    Keystroke k{modifiers_of(e->modifiers()), *name};
    // Shifted punctuation arrives as its own character ("+" rather than shift-=).
    if (name->size() == 1 && !std::isalnum(static_cast<unsigned char>((*name)[0]))) k.modifiers.shift = false;
    // Example: shift with = arrives as Key_Plus, so the keystroke is "+" without shift. Shift with
    // A stays shift plus "a", because letters keep their modifier.
    if (!window_.key_down(k, utf8(e->text()))) QWidget::keyPressEvent(e);
}

bool WindowWidget::event(QEvent* e) {
    // Tab would otherwise move Qt's own focus chain and never reach the bindings.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            // Handled here and reported as consumed, so QWidget::event's own Tab handling never
            // runs. A Tab that key_down declines still reaches QWidget::keyPressEvent.
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

// Applies an input-method event to the Window's text receiver. The commit string is applied first,
// then the preedit becomes the composition. With no receiver the event is ignored and left for Qt
// to pass on.
void WindowWidget::inputMethodEvent(QInputMethodEvent* e) {
    TextInputReceiver* r = window_.text_input_receiver();
    if (!r) {
        e->ignore();
        return;
    }
    auto keep = window_.impl().focused_input();
    App& app = window_.app();
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        std::optional<Utf16Range> range;
        // A range is built only when Qt asks for a replacement or an offset. A plain commit passes
        // nullopt.
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            // Relative to the marked text when there is one, else to the caret.
            auto marked = r->utf16_composition_range(app);
            Utf16Selection sel = r->utf16_selection(app);
            // Example: marked text starting at 10, replacementStart -2 and length 3 give base 8
            // and range [8, 11). A base below 0 is clamped to 0.
            auto base =
                static_cast<long long>(marked ? marked->start : sel.range.start) + e->replacementStart();
            auto start = static_cast<std::size_t>(std::max(0ll, base));
            range = Utf16Range{start, start + static_cast<std::size_t>(std::max(0, e->replacementLength()))};
        }
        r->replace_utf16_range(range, utf8(e->commitString()), app);
    }
    if (!e->preeditString().isEmpty()) {
        std::optional<Utf16Range> selection;
        // Only Cursor attributes count, and the last one wins. Its start becomes an empty
        // selection at that point, and formatting attributes are dropped.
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
    // Runs the app's pending effects once, after all of this event's receiver calls.
    app.flush_effects();
    e->accept();
}

// Answers Qt's input-method queries from the receiver's UTF-16 selection, and ImEnabled is true
// exactly when a receiver exists. The caret is the end the selection moved toward: for a backward
// [3, 7) the caret is 3 and the anchor is 7.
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
            // The caret rectangle is that of an empty range at the caret. Without one from the
            // receiver, a zero-width box at the input bounds' left edge is used, and the width is
            // raised to at least 1.
            auto rect = r->utf16_range_bounds({caret, caret}, b, app);
            Rect c = rect.value_or(Rect{b.x, b.y, 0, b.height});
            return QRectF(c.x, c.y, std::max(1.0f, c.width), c.height);
        }
        case Qt::ImSurroundingText: {
            Utf16Range adjusted;
            return QString::fromStdString(
                r->text_in_utf16_range({0, static_cast<std::size_t>(1) << 30}, adjusted, app));
        }
        case Qt::ImCursorPosition:
            return static_cast<int>(caret);
        case Qt::ImAnchorPosition:
            return static_cast<int>(anchor);
        case Qt::ImCurrentSelection: {
            Utf16Range adjusted;
            return QString::fromStdString(r->text_in_utf16_range(sel.range, adjusted, app));
        }
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhNone);
        default:
            return QWidget::inputMethodQuery(query);
    }
}

// The event is ignored so that Qt does not close the widget itself. Window::close_requested
// decides what happens.
void WindowWidget::closeEvent(QCloseEvent* e) {
    e->ignore();
    window_.close_requested();
}

void WindowWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Runs after Qt's own handling, so isActiveWindow already holds the new state.
    if (e->type() == QEvent::ActivationChange) window_.activation_changed(isActiveWindow());
}

namespace {

// Starts from the kind's base flags, and the options then only add flags. A popup therefore stays
// frameless and unfocusable whatever frame or focus say. A Normal window without a taskbar entry
// becomes a Tool window.
Qt::WindowFlags flags_for(const WindowOptions& o) {
    Qt::WindowFlags f;
    switch (o.kind) {
        case WindowKind::Normal:
            f = o.taskbar ? Qt::Window : Qt::Tool;
            break;
        case WindowKind::Popup:
            // Past the window manager: it would clamp the window into the work
            // area and move it off the place the program computed.
            f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                Qt::X11BypassWindowManagerHint;
            break;
        case WindowKind::Overlay:
            f = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                Qt::WindowStaysOnTopHint;
            break;
    }
    if (!o.frame) f |= Qt::FramelessWindowHint;
    if (o.always_on_top) f |= Qt::WindowStaysOnTopHint;
    if (!o.focus) f |= Qt::WindowDoesNotAcceptFocus;
    return f;
}

// Picks the screen whose rectangle contains r's centre, where the rectangle keeps the screen's
// logical top-left but has its size in device pixels. With no match it picks the primary screen.
// Example: 1920x1080 at 0,0 with ratio 2 spans 3840x2160, so a centre at 3000,1500 lands on it.
QScreen* screen_for(IRect r) {
    for (QScreen* s : QGuiApplication::screens()) {
        QRect g = s->geometry();
        double dpr = s->devicePixelRatio();
        QRect native(g.topLeft(), g.size() * dpr);
        if (native.contains(r.x + r.width / 2, r.y + r.height / 2)) return s;
    }
    return QGuiApplication::primaryScreen();
}

// Edges take precedence over the cursor: two adjacent edges give a diagonal shape and one edge a
// straight one. Any other combination falls back to the cursor kind.
Qt::CursorShape shape_of(Cursor c, unsigned edges) {
    if (edges == (EdgeTop | EdgeLeft) || edges == (EdgeBottom | EdgeRight)) return Qt::SizeFDiagCursor;
    if (edges == (EdgeTop | EdgeRight) || edges == (EdgeBottom | EdgeLeft)) return Qt::SizeBDiagCursor;
    if (edges == EdgeLeft || edges == EdgeRight) return Qt::SizeHorCursor;
    if (edges == EdgeTop || edges == EdgeBottom) return Qt::SizeVerCursor;
    switch (c) {
        case Cursor::Default:
            return Qt::ArrowCursor;
        case Cursor::Pointer:
            return Qt::PointingHandCursor;
        case Cursor::Text:
            return Qt::IBeamCursor;
        case Cursor::Move:
            return Qt::SizeAllCursor;
        case Cursor::Crosshair:
            return Qt::CrossCursor;
        case Cursor::ResizeHorizontal:
            return Qt::SizeHorCursor;
        case Cursor::ResizeVertical:
            return Qt::SizeVerCursor;
        case Cursor::NotAllowed:
            return Qt::ForbiddenCursor;
        case Cursor::Grab:
            return Qt::OpenHandCursor;
    }
    return Qt::ArrowCursor;
}

// A top-level Qt widget.
class QtSurface final : public WindowSurface {
public:
    // Configures the widget before it is ever shown. Without bounds it gets the logical size and
    // is centred in the primary screen's available area.
    QtSurface(Window& window, const WindowOptions& o) : widget_(new WindowWidget(window, flags_for(o))) {
        if (o.transparent) widget_->setAttribute(Qt::WA_TranslucentBackground);
        if (!o.title.empty()) widget_->setWindowTitle(QString::fromStdString(o.title));
        if (o.kind == WindowKind::Popup || !o.focus) widget_->setAttribute(Qt::WA_ShowWithoutActivating);
        if (o.min_size)
            widget_->setMinimumSize(saturate_round(o.min_size->width), saturate_round(o.min_size->height));
        if (o.bounds) {
            move_to(*o.bounds);
        } else {
            widget_->resize(saturate_round(o.logical_size.width), saturate_round(o.logical_size.height));
            if (QScreen* s = QGuiApplication::primaryScreen()) {
                QRect area = s->availableGeometry();
                widget_->move(area.center() - widget_->rect().center());
            }
        }
        // Every window except a Normal one with a taskbar entry is kept off the taskbar. winId
        // creates the native window here if it does not exist yet.
        if (!o.taskbar || o.kind != WindowKind::Normal)
            platform::skip_taskbar(static_cast<std::uint64_t>(widget_->winId()));
        // Set before the window is mapped, so it shows from the first moment.
        if (o.cursor != Cursor::Default) set_cursor(o.cursor, EdgeNone);
    }
    // The surface owns the widget it created.
    ~QtSurface() override { delete widget_; }

    unsigned long native_id() override { return static_cast<unsigned long>(widget_->winId()); }
    QWidget* widget() override { return widget_; }

    void show(bool activate) override {
        widget_->show();
        if (activate) this->activate();
    }
    void hide() override { widget_->hide(); }
    bool visible() const override { return widget_->isVisible(); }
    // Converts r from device pixels to logical coordinates on r's screen: offsets from the screen
    // origin and the size are divided by its ratio. Example: origin 1920,0, ratio 2, r at 2920,100
    // sized 800x600 gives 2420,50 and 400x300. Width and height stay at least 1.
    void move_to(IRect r) override {
        QScreen* s = screen_for(r);
        double dpr = s ? s->devicePixelRatio() : 1.0;
        QPoint origin = s ? s->geometry().topLeft() : QPoint();
        int x = origin.x() + saturate_round((r.x - origin.x()) / dpr);
        int y = origin.y() + saturate_round((r.y - origin.y()) / dpr);
        widget_->setGeometry(x, y, std::max(1, saturate_round(r.width / dpr)),
                             std::max(1, saturate_round(r.height / dpr)));
    }
    // Reverses move_to with the widget's current screen and ratio: offsets and size are multiplied
    // back into device pixels.
    IRect bounds() const override {
        QRect g = widget_->geometry();
        double dpr = widget_->devicePixelRatioF();
        QScreen* s = widget_->screen();
        QPoint origin = s ? s->geometry().topLeft() : QPoint();
        return {origin.x() + saturate_round((g.x() - origin.x()) * dpr),
                origin.y() + saturate_round((g.y() - origin.y()) * dpr), saturate_round(g.width() * dpr),
                saturate_round(g.height() * dpr)};
    }
    // Logical size, unlike bounds, which is in device pixels.
    Size size() const override {
        return {static_cast<float>(widget_->width()), static_cast<float>(widget_->height())};
    }
    void resize(Size logical) override {
        widget_->resize(std::max(1, saturate_round(logical.width)),
                        std::max(1, saturate_round(logical.height)));
    }
    void raise() override { widget_->raise(); }
    void activate() override {
        if (widget_->isMinimized()) widget_->showNormal();
        widget_->raise();
        widget_->activateWindow();
        // Qt stamps its request with the newest server time it saw, which a
        // focus-stealing check may refuse; the time of the user's last input passes it.
        platform::activate_native_window(static_cast<std::uint64_t>(widget_->winId()), last_user_time());
    }
    void minimize() override { widget_->showMinimized(); }
    void toggle_maximize() override {
        if (widget_->isMaximized())
            widget_->showNormal();
        else
            widget_->showMaximized();
    }
    bool is_maximized() const override { return widget_->isMaximized(); }
    bool is_minimized() const override { return widget_->isMinimized(); }
    bool is_active() const override { return widget_->isActiveWindow(); }
    void set_title(const std::string& title) override {
        widget_->setWindowTitle(QString::fromStdString(title));
    }
    float scale_factor() const override { return static_cast<float>(widget_->devicePixelRatioF()); }
    void set_shape(std::optional<float> corner_radius) override { widget_->set_shape_radius(corner_radius); }

    void request_update() override { widget_->update(); }
    void set_cursor(Cursor cursor, unsigned edges) override { widget_->setCursor(shape_of(cursor, edges)); }
    void drop_backing_store() override { widget_->drop_backing_store(); }
    void prepare_backing_store() override { widget_->prepare_backing_store(); }
    bool shows_tooltips() const override { return true; }
    void show_tooltip(Point at, const std::string& text) override {
        QPoint local(saturate_round(at.x), saturate_round(at.y));
        QToolTip::showText(widget_->mapToGlobal(local), QString::fromStdString(text), widget_);
    }
    void hide_tooltip() override { QToolTip::hideText(); }
    // Only a focused widget asks the input method to re-query. Each listed query is answered by
    // inputMethodQuery.
    void text_input_changed() override {
        if (widget_->hasFocus())
            QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle |
                                                   Qt::ImSurroundingText | Qt::ImCursorPosition |
                                                   Qt::ImAnchorPosition);
    }
    // Returns false when the native window does not exist yet or the platform refuses the move.
    bool start_system_move() override {
        return widget_->windowHandle() && widget_->windowHandle()->startSystemMove();
    }
    bool start_system_resize(unsigned edges) override {
        // Maps the edge bits one by one onto Qt::Edges, so two bits give a corner.
        Qt::Edges e;
        if (edges & EdgeTop) e |= Qt::TopEdge;
        if (edges & EdgeBottom) e |= Qt::BottomEdge;
        if (edges & EdgeLeft) e |= Qt::LeftEdge;
        if (edges & EdgeRight) e |= Qt::RightEdge;
        return widget_->windowHandle() && widget_->windowHandle()->startSystemResize(e);
    }

private:
    WindowWidget* widget_;
};

}  // namespace

// Creates the Qt backend of WindowSurface for a Window.
std::unique_ptr<WindowSurface> make_qt_surface(Window& window, const WindowOptions& options) {
    return std::make_unique<QtSurface>(window, options);
}

}  // namespace ui

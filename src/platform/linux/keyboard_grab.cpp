#include "platform/keyboard_grab.h"

// Qt before Xlib: Xlib defines Bool and Status as macros.
// clang-format off
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on
#include <fmt/format.h>

#include "platform/linux/x_error_trap.h"
#include "platform/linux/x_keys.h"

namespace platform {

struct KeyboardGrab::Impl {
    Display* display = nullptr;
    unsigned long window = 0;
    KeyHandler on_key;
    std::function<void()> on_lost;
    std::unique_ptr<QSocketNotifier> notifier;
    bool grabbed = false;
    bool lost = false;
    // Cleared when the grab goes away, so a handler that ends the grab from
    // inside a callback stops the event loop below from touching freed state.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl() {
        *alive = false;
        // This may run inside the notifier's own signal: let Qt delete it later.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (display) {
            if (grabbed) XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            XCloseDisplay(display);
        }
    }

    void read_events() {
        auto token = alive;
        while (*token && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
                case KeyPress:
                case KeyRelease:
                    if (!lost && on_key) {
                        // A copy: the handler may end the grab and free this object.
                        KeyHandler handler = on_key;
                        handler(event.xkey.keycode & 0xFF, event.type == KeyPress);
                    }
                    break;
                case UnmapNotify:
                case DestroyNotify:
                    // The server has already ended the grab with the window.
                    if (event.xany.window == window && !lost) {
                        lost = true;
                        grabbed = false;
                        if (auto handler = on_lost) handler();
                    }
                    break;
                default:
                    break;
            }
        }
    }
};

namespace {

ModifierKey modifier_of(KeySym sym) {
    switch (sym) {
        case XK_Control_L:
        case XK_Control_R:
            return ModifierKey::Ctrl;
        case XK_Shift_L:
        case XK_Shift_R:
            return ModifierKey::Shift;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
        case XK_ISO_Level3_Shift:  // AltGr, which Windows reports as right Alt
            return ModifierKey::Alt;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
            return ModifierKey::Super;
        default:
            return ModifierKey::Other;
    }
}

std::string grab_status_text(int status) {
    switch (status) {
        case AlreadyGrabbed:
            return "another program holds the keyboard";
        case GrabNotViewable:
            return "the window is not visible";
        case GrabFrozen:
            return "the keyboard is frozen by another grab";
        case GrabInvalidTime:
            return "the grab time is invalid";
        default:
            return fmt::format("grab status {}", status);
    }
}

}  // namespace

KeyboardGrab::KeyboardGrab(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyboardGrab::~KeyboardGrab() = default;

Result<std::unique_ptr<KeyboardGrab>> KeyboardGrab::start(unsigned long window, KeyHandler on_key,
                                                          std::function<void()> on_lost) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) return base::fail("could not open the display");
    Display* display = impl->display;
    impl->window = window;
    impl->on_key = std::move(on_key);
    impl->on_lost = std::move(on_lost);

    std::unique_ptr<KeyboardGrab> grab(new KeyboardGrab(std::move(impl)));
    for (unsigned code = 8; code < 256; ++code) {
        grab->keys_.names[code] = key_code_name_for(display, code);
        grab->keys_.modifiers[code] =
            modifier_of(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
    }
    // Without this a held key sends release + press pairs while it repeats,
    // and every repeat would look like a new chord.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);

    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    for (unsigned code = 0; code < 256; ++code)
        grab->held_at_start_[code] = (keymap[code / 8] >> (code % 8)) & 1;

    {
        XErrorTrap trap(display);
        // Structure events tell us when the window closes, which ends the grab.
        XSelectInput(display, window, StructureNotifyMask);
        int status = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XSync(display, False);
        if (trap.code() != 0) return base::fail(fmt::format("X error {} on the window", trap.code()));
        if (status != GrabSuccess) return base::fail(grab_status_text(status));
    }
    Impl* state = grab->impl_.get();
    state->grabbed = true;
    state->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    auto read = [state, token = state->alive] {
        if (*token) state->read_events();
    };
    QObject::connect(state->notifier.get(), &QSocketNotifier::activated, read);
    // XSync may already have queued events the socket will not signal again.
    QMetaObject::invokeMethod(state->notifier.get(), read, Qt::QueuedConnection);
    return grab;
}

}  // namespace platform

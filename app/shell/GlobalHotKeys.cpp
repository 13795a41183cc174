/*
 * Calls a handler when one of the registered keys is pressed. On X11 the key is grabbed on the
 * root window, so it arrives whichever program has the focus, and nativeEventFilter picks it out
 * of Qt's event stream. Where that is not possible, Register makes a QShortcut instead. Both kinds
 * sit in m_keys, where a null shortcut marks a grabbed key; matching and release depend on that.
 */
#include "app/shell/GlobalHotKeys.h"

#include "basekit/Trace.h"

#include <QGuiApplication>
#include <QShortcut>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

xcb_connection_t* X11Connection()
{
    // Null on other platforms, such as Wayland; the constructor decides by this whether grabs are
    // used at all.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection)
{
    // Takes the first screen of the connection.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : XCB_NONE;
}

// X key symbols of the function keys.
unsigned KeySymOf(Qt::Key key)
{
    // The symbols of the function keys are consecutive: F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + unsigned(key - Qt::Key_F1);
    return 0;
}

// The first key code that gives the symbol, 0 when none does.
xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, unsigned keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Both ends count: key codes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                                       nullptr),
        &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int per = reply->keysyms_per_keycode;
    // The reply is one flat array with per symbols for each key code, so entry i * per + j belongs
    // to key code min_keycode + i.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym)
                return xcb_keycode_t(setup->min_keycode + i);
    return 0;
}

// Alt and Meta are taken as Mod1 and Mod4, their usual places in an X keyboard layout.
unsigned X11Modifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Caps Lock and Num Lock must not keep a key from arriving.
constexpr unsigned kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Lock, Mod2 and mouse button bits are dropped from an event's state before it is compared: Ctrl
// with Num Lock on arrives as 0x14 and leaves 0x04.
constexpr unsigned kRelevantMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

CGlobalHotKeys::CGlobalHotKeys(QWidget* window, HANDLER handler)
    : QObject(window), m_pWindow(window), m_handler(std::move(handler))
{
    m_bGlobal = X11Connection() != nullptr;
    if (m_bGlobal)
        qGuiApp->installNativeEventFilter(this);
}

CGlobalHotKeys::~CGlobalHotKeys()
{
    // The grabs are released while the object is whole. The application object may already be gone
    // at this point, hence the test before the filter is removed.
    UnregisterAll();
    if (m_bGlobal && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

// Returns true in either case, as the shortcut stands in for a failed grab. The atom is kept as a
// pointer by the shortcut's lambda, so its text must outlive the registration.
bool CGlobalHotKeys::Register(const char* atom, Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    KEY entry{atom};
    if (m_bGlobal) {
        xcb_connection_t* connection = X11Connection();
        entry.keycode = KeyCodeOf(connection, KeySymOf(key));
        entry.modifiers = X11Modifiers(modifiers);
        if (entry.keycode && Grab(entry, true)) {
            m_keys.push_back(entry);
            return true;
        }
        AfxTraceTime("hot key %s: no global grab, a shortcut of the window instead", atom);
    }
    entry.keycode = 0;
    entry.shortcut = new QShortcut(QKeySequence(int(modifiers) | int(key)), m_pWindow);
    // Works in every window of the program, but not while another program has the focus.
    entry.shortcut->setContext(Qt::ApplicationShortcut);
    entry.shortcut->setObjectName(atom);
    connect(entry.shortcut, &QShortcut::activated, this, [this, atom] { m_handler(atom); });
    m_keys.push_back(entry);
    return true;
}

// X compares the modifiers of a grab exactly, so each key is grabbed once for every lock state:
// Ctrl needs 0x04, 0x06, 0x14 and 0x16.
bool CGlobalHotKeys::Grab(KEY& key, bool grab)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    const xcb_window_t root = RootWindow(connection);
    bool ok = true;
    for (unsigned lock : kLockMasks) {
        const uint16_t mods = uint16_t(key.modifiers | lock);
        xcb_void_cookie_t cookie =
            grab ? xcb_grab_key_checked(connection, 1, root, mods, key.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                 : xcb_ungrab_key_checked(connection, key.keycode, root, mods);
        // Another program holding the key makes the grab fail.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            ok = false;
        }
    }
    xcb_flush(connection);
    // Some of the four may have succeeded; they are released so that a failed grab keeps none. The
    // inner call has grab false and so goes no deeper.
    if (!ok && grab)
        Grab(key, false);
    return ok;
}

void CGlobalHotKeys::UnregisterAll()
{
    for (KEY& key : m_keys) {
        if (key.shortcut)
            delete key.shortcut;
        else
            Grab(key, false);
    }
    m_keys.clear();
}

bool CGlobalHotKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client; without it the type compares
    // normally.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    for (const KEY& key : m_keys)
        if (!key.shortcut && press->detail == key.keycode && (press->state & kRelevantMask) == key.modifiers) {
            // The handler may hide the window or open a file: after this event.
            const char* atom = key.atom;
            // Queued on this object, so the call is dropped if the object is destroyed first. The
            // atom is copied out because m_keys may have changed by then.
            QMetaObject::invokeMethod(this, [this, atom] { m_handler(atom); }, Qt::QueuedConnection);
            // True ends Qt's own handling of the key press.
            return true;
        }
    return false;
}

#pragma once
// The frame's three hot keys. Under X11 they are grabbed on the root window,
// so they arrive while another program has the focus and while the main
// window is hidden; elsewhere they are application shortcuts of the window,
// which reach nothing once it is hidden (IsGlobal says which).

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>

#include <functional>
#include <vector>

class QShortcut;
class QWidget;

class CGlobalHotKeys : public QObject, public QAbstractNativeEventFilter {
public:
    using HANDLER = std::function<void(const char* atom)>;

    CGlobalHotKeys(QWidget* window, HANDLER handler);
    ~CGlobalHotKeys() override;

    // The key (one modifier set and one function key) under its atom name;
    // false when it could be had neither globally nor as a shortcut.
    bool Register(const char* atom, Qt::KeyboardModifiers modifiers, Qt::Key key);
    // Gives every key back.
    void UnregisterAll();
    bool IsGlobal() const { return m_bGlobal; }
    int GetCount() const { return int(m_keys.size()); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    struct KEY {
        const char* atom;
        unsigned keycode = 0;
        unsigned modifiers = 0;
        QShortcut* shortcut = nullptr;
    };
    bool Grab(KEY& key, bool grab);

    QWidget* m_pWindow;
    HANDLER m_handler;
    std::vector<KEY> m_keys;
    bool m_bGlobal = false;
};

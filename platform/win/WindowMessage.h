#pragma once
// Private window messages (WM_USER + n) that are a contract between windows
// of different libraries: one event type carrying the message number and its
// two parameters. PostMessage queues it to the receiver's thread; the
// receiver takes it in event() (or customEvent()) and reads the three values.

#include "win/Types.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

class CWindowMessageEvent : public QEvent {
public:
    static constexpr QEvent::Type TYPE = QEvent::Type(QEvent::User + 0x400);

    CWindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(TYPE), m_message(message), m_wParam(wParam), m_lParam(lParam)
    {
    }

    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// The message when the event is one, else null.
inline const CWindowMessageEvent* AsWindowMessage(const QEvent* event)
{
    return event && event->type() == CWindowMessageEvent::TYPE ? static_cast<const CWindowMessageEvent*>(event)
                                                               : nullptr;
}

// Queues the message to the receiver; FALSE when there is no receiver.
inline BOOL PostMessage(QObject* receiver, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!receiver)
        return FALSE;
    QCoreApplication::postEvent(receiver, new CWindowMessageEvent(message, wParam, lParam));
    return TRUE;
}

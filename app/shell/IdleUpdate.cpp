/*
 * Filters the application's events and turns input and window messages into a delayed call of the
 * update function. The first such event starts a single-shot timer, whose timeout counts the run
 * and makes the call.
 */
#include "app/shell/IdleUpdate.h"

#include "win/WindowMessage.h"

#include <QCoreApplication>
#include <QEvent>

CIdleUpdate::CIdleUpdate(QObject* parent, std::function<void()> update) : QObject(parent), m_update(std::move(update))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_nRuns;
        m_update();
    });
    QCoreApplication::instance()->installEventFilter(this);
}

CIdleUpdate::~CIdleUpdate()
{
    Stop();
}

void CIdleUpdate::Stop()
{
    // The application object may already be gone when the destructor gets here.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    m_timer.stop();
}

bool CIdleUpdate::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == CWindowMessageEvent::TYPE) {
        // A running timer is not started again, so a steady stream of events cannot put the update
        // off.
        if (!m_timer.isActive())
            m_timer.start(DELAY_MS);
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::Drop:
        if (!m_timer.isActive())
            m_timer.start(DELAY_MS);
        break;
    default:
        break;
    }
    return false;
}

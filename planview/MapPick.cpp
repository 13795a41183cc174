/*
 * Runs a pick on the 2D map for a dialog: Begin hides it and installs it as the application's
 * event filter, End undoes the filter and cursor, and RunModal executes the dialog again
 * afterwards.
 */
#include "planview/MapPick.h"

#include "planview/ChildView.h"

#include <QApplication>
#include <QDialog>

bool CMapPick::Begin(const QCursor& cursor)
{
    if (!theActiveView || theActiveView != the2dMap || !the2dMap->GetWnd())
        return false;
    m_bPicking = true;
    // Must be read before hide, which makes the dialog invisible.
    m_bResume = m_dialog->isModal() && m_dialog->isVisible();
    m_pickWnd = the2dMap->GetWnd();
    m_dialog->hide();
    QWidget* main = m_pickWnd->window();
    main->raise();
    main->activateWindow();
    QApplication::setOverrideCursor(cursor);
    qApp->installEventFilter(m_dialog);
    return true;
}

void CMapPick::End()
{
    if (!m_bPicking)
        return;
    qApp->removeEventFilter(m_dialog);
    QApplication::restoreOverrideCursor();
    m_bPicking = false;
    m_pickWnd = nullptr;
}

int CMapPick::RunModal()
{
    int result;
    do {
        m_bResume = false;
        result = m_dialog->exec();
        // Hiding ended exec, so events are pumped here until End clears the flag.
        while (m_bPicking)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (m_bResume);
    return result;
}

void CMapPick::Done()
{
    End();
    m_bResume = false;
}

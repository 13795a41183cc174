#pragma once
// CMapPick: a dialog that asks for a point or a rectangle on the 2D map hides
// itself, lets the map window be clicked and shows again. The dialog's event
// filter takes the mouse meanwhile; this keeps the state they share.

#include <QCursor>

class QDialog;
class QWidget;

class CMapPick {
public:
    explicit CMapPick(QDialog* dialog) : m_dialog(dialog) {}
    CMapPick(const CMapPick&) = delete;
    CMapPick& operator=(const CMapPick&) = delete;

    // Hides the dialog, raises the 2D map's window and sends the
    // application's events through the dialog's filter; false without a 2D
    // map in front.
    bool Begin(const QCursor& cursor);
    // Ends a pick (the dialog shows again through its modal run or its
    // caller).
    void End();
    // The dialog's modal run: a pick hides the dialog, which ends its modal
    // loop; the run goes on once the pick is over.
    int RunModal();
    // The dialog ended: a pick it was in leaves no modal run to go on with.
    void Done();

    bool IsPicking() const { return m_bPicking; }
    // Whether the dialog was modal and shown when the pick began.
    bool Resume() const { return m_bResume; }
    // The 2D map's window while picking.
    QWidget* Wnd() const { return m_pickWnd; }

private:
    QDialog* m_dialog;
    bool m_bPicking = false;
    bool m_bResume = false;
    QWidget* m_pickWnd = nullptr;
};

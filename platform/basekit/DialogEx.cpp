/*
 * Sends the ways of closing a dialog through OnOK and OnCancel, whose base versions end it with
 * done, and that result is what exec returns to DoModal. Posted commands reach OnCommand through
 * the event queue.
 */
#include "basekit/DialogEx.h"

#include <QMetaObject>
#include <QPointer>

CDialogEx::CDialogEx(UINT templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId)
{
    if (templateId)
        setObjectName(ControlName(templateId));
}

CDialogEx::~CDialogEx() = default;

int CDialogEx::DoModal()
{
    return exec();
}

void CDialogEx::EndDialog(int result)
{
    // Not accept or reject: those are overridden to call OnOK and OnCancel, which would come back
    // here without end.
    done(result);
}

void CDialogEx::showEvent(QShowEvent* event)
{
    if (!m_initDone) {
        // Set before the call, so that a show event during OnInitDialog, or a later reopening,
        // does not run it again.
        m_initDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CDialogEx::PostCommand(UINT id)
{
    // A queued call tied to the dialog's life: dropped if it is gone by then.
    QMetaObject::invokeMethod(this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

BOOL CDialogEx::OnCommand(UINT id)
{
    if (id == UINT(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (id == UINT(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

QString ControlName(UINT id)
{
    return QString::number(id);
}

CDialogEx* FindParentDialog(QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* d = qobject_cast<CDialogEx*>(w))
            return d;
    return nullptr;
}

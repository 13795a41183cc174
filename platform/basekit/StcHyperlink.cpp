/*
 * Makes a label behave as a link: a left release inside it runs Click, which opens the address,
 * recolours the text as visited, emits the signal and passes the id to the parent dialog, in that
 * order. The address and the id are optional, and the step of one that is unset is skipped.
 */
#include "basekit/StcHyperlink.h"

#include "basekit/DialogEx.h"

#include "basekit/ShellOpen.h"

#include <QMouseEvent>
#include <QUrl>

CStcHyperlink::CStcHyperlink(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    Restyle();
}

CStcHyperlink::CStcHyperlink(const char* text, QWidget* parent) : CStcHyperlink(parent)
{
    SetWindowText(text);
}

void CStcHyperlink::SetURL(const char* url)
{
    m_strURL = url ? url : "";
    setToolTip(QString::fromUtf8(m_strURL.GetString()));
}

void CStcHyperlink::SetDlgCtrlID(UINT id)
{
    m_nID = id;
    setObjectName(ControlName(id));
}

void CStcHyperlink::SetWindowText(const char* text)
{
    setText(QString::fromUtf8(text ? text : ""));
}

void CStcHyperlink::Restyle()
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_bVisited ? QColor(128, 0, 128) : QColor(0, 0, 255));
    setPalette(p);
}

void CStcHyperlink::Click()
{
    if (!m_strURL.IsEmpty())
        ShellOpenUrl(QUrl(QString::fromUtf8(m_strURL.GetString())));
    // Set on every click, with or without an address and whatever the opening returned; it has to
    // be set before Restyle, which picks the colour from it.
    m_bVisited = TRUE;
    Restyle();
    emit clicked();
    if (m_nID)
        if (CDialogEx* dialog = FindParentDialog(this))
            dialog->OnCommand(m_nID);
}

void CStcHyperlink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
    QLabel::mouseReleaseEvent(event);
}

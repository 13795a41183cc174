/*
 * Turns the state of the globe program's bridge into a few lines of text for a label. The text is
 * a snapshot, taken at construction, at each show event and whenever OnUpdateStatus is called;
 * nothing here polls in between.
 */
#include "sidepane/DlgSidepaneGE.h"

#include "globelink/GEAppCom.h"

#include <QLabel>
#include <QVBoxLayout>

CDlgSidepaneGE::CDlgSidepaneGE(QWidget* parent) : QWidget(parent), m_status(new QLabel(this))
{
    m_status->setObjectName(QString::number(IDC_STATUS));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addStretch(1);
    OnUpdateStatus();
}

CString CDlgSidepaneGE::StatusText(CGEAppCom* com)
{
    // A missing bridge and an unconnected one share this branch, so the code below it can use com
    // freely.
    if (!com || !com->IsConnected()) {
        // The reason of the last failure to connect; the system's own when
        // no view has tried yet.
        CGEComError why = com ? com->GetLastComError() : CGEComError();
        if (why.description.IsEmpty())
            why = CGE::ApplicationMissing();
        CString text;
        text.Format("Google Earth: 没有安装\n%s", why.description.GetString());
        return text;
    }
    CString text = "Google Earth: 已连接";
    const CString title = com->GetApplicationTitle();
    if (!title.IsEmpty())
        text += "\n" + title;
    const int percent = com->GetStreamingPercent();
    // A negative percentage leaves the line out, while 0 is still shown; 40 adds a line ending in
    // "40%".
    if (percent >= 0) {
        CString line;
        line.Format("\n数据载入: %d%%", percent);
        text += line;
    }
    return text;
}

void CDlgSidepaneGE::OnUpdateStatus()
{
    m_status->setText(QString::fromUtf8(StatusText(theGeCom).GetString()));
}

void CDlgSidepaneGE::showEvent(QShowEvent* event)
{
    OnUpdateStatus();
    QWidget::showEvent(event);
}

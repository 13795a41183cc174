#include "jobdesk/DlgWorkDemDown.h"

CDlgWorkDemDown::CDlgWorkDemDown(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("高程下载"));
}

// The job ends before the window's fields go.
CDlgWorkDemDown::~CDlgWorkDemDown()
{
    m_work.Close();
}

#include "jobdesk/DlgWorkAddrDown.h"

CDlgWorkAddrDown::CDlgWorkAddrDown(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("地址下载"));
}

// The job ends before the window's fields go.
CDlgWorkAddrDown::~CDlgWorkAddrDown()
{
    m_work.Close();
}

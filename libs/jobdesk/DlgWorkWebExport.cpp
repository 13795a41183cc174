#include "jobdesk/DlgWorkWebExport.h"

CDlgWorkWebExport::CDlgWorkWebExport(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("离线网站导出"));
}

// The job ends before the window's fields go.
CDlgWorkWebExport::~CDlgWorkWebExport()
{
    m_work.Close();
}

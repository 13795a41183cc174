#include "jobdesk/DlgWorkTileExport.h"

CDlgWorkTileExport::CDlgWorkTileExport(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("拼图导出"));
}

// The job ends before the window's fields go.
CDlgWorkTileExport::~CDlgWorkTileExport()
{
    m_work.Close();
}

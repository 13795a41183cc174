#include "jobdesk/DlgWorkTileDown.h"

CDlgWorkTileDown::CDlgWorkTileDown(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("瓦片下载"));
}

// The job ends before the window's fields go.
CDlgWorkTileDown::~CDlgWorkTileDown()
{
    m_work.Close();
}

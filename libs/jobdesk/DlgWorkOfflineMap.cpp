#include "jobdesk/DlgWorkOfflineMap.h"

CDlgWorkOfflineMap::CDlgWorkOfflineMap(QWidget* parent) : CDlgWork(parent)
{
    setWindowTitle(QString::fromUtf8("离线地图"));
}

// The job ends before the window's fields go.
CDlgWorkOfflineMap::~CDlgWorkOfflineMap()
{
    m_work.Close();
}

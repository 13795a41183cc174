#pragma once
// The work window of the offline map (kind 6).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkOfflineMap.h"

class CDlgWorkOfflineMap : public CDlgWork {
public:
    explicit CDlgWorkOfflineMap(QWidget* parent = nullptr);
    ~CDlgWorkOfflineMap() override;

    CStcWorkOfflineMap* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_OFFLINE_MAP; }

private:
    CStcWorkOfflineMap m_work;
};

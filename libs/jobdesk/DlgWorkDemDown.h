#pragma once
// The work window of the elevation download (kind 0).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkDemDown.h"

class CDlgWorkDemDown : public CDlgWork {
public:
    explicit CDlgWorkDemDown(QWidget* parent = nullptr);
    ~CDlgWorkDemDown() override;

    CStcWorkDemDown* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_DEM_DOWN; }

private:
    CStcWorkDemDown m_work;
};

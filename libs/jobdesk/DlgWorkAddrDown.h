#pragma once
// The work window of the address download (kind 4).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkAddrDown.h"

class CDlgWorkAddrDown : public CDlgWork {
public:
    explicit CDlgWorkAddrDown(QWidget* parent = nullptr);
    ~CDlgWorkAddrDown() override;

    CStcWorkAddrDown* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_ADDR_DOWN; }

private:
    CStcWorkAddrDown m_work;
};

#pragma once
// The work window of the web export (kind 3).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkWebExport.h"

class CDlgWorkWebExport : public CDlgWork {
public:
    explicit CDlgWorkWebExport(QWidget* parent = nullptr);
    ~CDlgWorkWebExport() override;

    CStcWorkWebExport* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_WEB_EXPORT; }

private:
    CStcWorkWebExport m_work;
};

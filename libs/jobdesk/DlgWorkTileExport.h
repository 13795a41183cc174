#pragma once
// The work window of the mosaic export (kind 1).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkTileExport.h"

class CDlgWorkTileExport : public CDlgWork {
public:
    explicit CDlgWorkTileExport(QWidget* parent = nullptr);
    ~CDlgWorkTileExport() override;

    CStcWorkTileExport* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_TILE_EXPORT; }

private:
    CStcWorkTileExport m_work;
};

#pragma once
// The work window of the tile download (kind 2).

#include "jobdesk/DlgWork.h"
#include "jobdesk/StcWorkTileDown.h"

class CDlgWorkTileDown : public CDlgWork {
public:
    explicit CDlgWorkTileDown(QWidget* parent = nullptr);
    ~CDlgWorkTileDown() override;

    CStcWorkTileDown* GetStcWork() override { return &m_work; }
    DW_TYPE Type() const override { return DW_TILE_DOWN; }

private:
    CStcWorkTileDown m_work;
};

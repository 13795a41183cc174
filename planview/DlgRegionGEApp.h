#pragma once
// CDlgRegionGEApp: a region with the viewing height and grid of a Google
// Earth capture.

#include "planview/DlgBound.h"

class CDlgRegionGEApp : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 251;
    CDlgRegionGEApp(CChildView* view, QWidget* parent);

    float m_fViewHeight = 1000.0f;
    int m_bGrid = 1;
    long m_nGridCols = 360;
    long m_nGridRows = 180;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};

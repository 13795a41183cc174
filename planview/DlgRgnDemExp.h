#pragma once
// CDlgRgnDemExp: a region and the sampling interval of an elevation export,
// optionally snapped onto the 256-metre tile grid.

#include "planview/DlgBound.h"

class QCheckBox;
class QSpinBox;

class CDlgRgnDemExp : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 323;
    static constexpr UINT IDC_SAMPLE_STEP = 1315;
    static constexpr UINT IDC_NORMALIZE = 1110;
    static constexpr int GRID_METRES = 256;

    CDlgRgnDemExp(CChildView* view, QWidget* parent);
    CDlgRgnDemExp(UINT id, CChildView* view, QWidget* parent);

    void OnCoordNormalize();
    BOOL OnCommand(UINT id) override;

    UINT m_nSampleStep;
    int m_bTileNormalize = 0;
    CVec2Temp<double> m_ltOut;
    CVec2Temp<double> m_brOut;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    // The derived dialogs' own fields; false stops the exchange.
    virtual bool TakeFields(bool report);

    QSpinBox* m_step;
    QCheckBox* m_normalize;

private:
    void OnTileCoordinateNormalize();
};

// One corner coordinate snapped toward zero onto the 256-metre grid.
double SnapLongitude(double lon);
double SnapLatitude(double lat);

#pragma once
// CDlgRegion: a region with a range of zoom levels (tile jobs).

#include "planview/DlgBound.h"

class QComboBox;

class CDlgRegion : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 249;
    static constexpr UINT IDC_ZOOM_FROM = 1220;
    static constexpr UINT IDC_ZOOM_TO = 1221;
    static constexpr UINT IDC_ARROW = 1504;
    static constexpr UINT IDC_ZOOM_LABEL = 1532;
    // The 3D-city raster has its own levels and no rectangle on the map.
    static constexpr int SCHEME_CITY3D = 11;

    CDlgRegion(int showZoom, CChildView* view, QWidget* parent);

    void OnSelchangeZoom0();

    int m_nZoomMin;
    int m_nZoomMax;
    int m_nZoomFrom = 16;
    int m_nZoomTo = 1;
    int m_bShowZoom;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_from;
    QComboBox* m_to;
};

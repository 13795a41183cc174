#pragma once
// CDlgFileWebExport: the settings of a web export (offline tiles): the
// region's rectangle, the output folder and the ten fields that
// CStcWorkWebExport::SetExport reads. The settings are remembered for the
// next time. With a free region on the map ("no region" 0) the rectangle is
// the region's box, shown but not drawn over the map.

#include "planview/DlgBound.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CDlgFileWebExport : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 1700;
    static constexpr UINT IDC_OUTPUT = 1701, IDC_BROWSE = 1702, IDC_FROM = 1703, IDC_TO = 1704, IDC_LAYER = 1705,
                          IDC_FORMAT = 1706, IDC_QUALITY = 1707, IDC_TITLE = 1708, IDC_START = 1709,
                          IDC_IN_REGION = 1710, IDC_OVERWRITE = 1711, IDC_PAGE = 1712;

    CDlgFileWebExport(CChildView* map, QWidget* parent);

    // Given before DoModal: the map's whole zoom and whether there is no free region.
    int m_nZoom = 10;
    int m_bNoRegion = 1;

    CString m_strOutput;
    // The ten fields, in the order of the record.
    int m_nFrom = 10, m_nTo = 13, m_nLayer = 0, m_nFormat = 0, m_nQuality = 90;
    CString m_strTitle{"离线地图"};
    int m_nStart = 10, m_bInRegion = 1, m_bOverwrite = 0, m_bPage = 1;

    // The record of twelve pointers for CStcWorkWebExport::SetExport: these
    // fields and the points; valid while the dialog and the points live.
    void FillRecord(void** record, std::vector<CVec2Temp<double>>* points);

    BOOL OnCommand(UINT id) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void Load();
    void Store() const;

    QLineEdit* m_output;
    QComboBox* m_from;
    QComboBox* m_to;
    QComboBox* m_layer;
    QComboBox* m_format;
    QSpinBox* m_quality;
    QLineEdit* m_title;
    QComboBox* m_start;
    QCheckBox* m_inRegion;
    QCheckBox* m_overwrite;
    QCheckBox* m_page;
};

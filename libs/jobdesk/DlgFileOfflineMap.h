#pragma once
// CDlgFileOfflineMap: the settings of an offline map (an OruxMaps package):
// the area (1: the rectangle, 2: the free region the caller holds), the
// folder and name of the package, its levels, the JPEG quality and whether
// the tile database is written. Remembered for the next time.

#include "planview/DlgBound.h"
#include "win/Rect.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class CDlgFileOfflineMap : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 1720;
    static constexpr UINT IDC_FOLDER = 1721, IDC_BROWSE = 1722, IDC_NAME = 1723, IDC_FROM = 1724, IDC_TO = 1725,
                          IDC_QUALITY = 1726, IDC_DATABASE = 1727, IDC_AREA = 1728;

    CDlgFileOfflineMap(CChildView* map, QWidget* parent);

    // Given before DoModal: 1 the rectangle, 2 the free region.
    int m_nArea = 1;

    // The choices: the flags of CStcWorkOfflineMap (OM_DATABASE), the
    // package's folder with its name, the levels (from, to), the quality.
    int m_nValues = 0;
    CString m_strName;
    CPoint m_ptLevels{10, 13};
    int m_nQuality = 90;

    BOOL OnCommand(UINT id) override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* m_folder;
    QLineEdit* m_name;
    QComboBox* m_from;
    QComboBox* m_to;
    QSpinBox* m_quality;
    QCheckBox* m_database;
    QLabel* m_area;
    CString m_strFolder, m_strMapName;
};

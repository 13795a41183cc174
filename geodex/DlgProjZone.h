#pragma once
// The zone settings dialog "坐标系设置" of a combo box's UTM row: the zone
// kept under "utm84_%d" of the box's key slot, and a compute from a longitude.

#include "basekit/DialogEx.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgProjZone : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 292;
    static constexpr UINT IDC_ZONE = 1323;
    static constexpr UINT IDC_PLUS_500KM = 1336;
    static constexpr UINT IDC_CENTRAL_MERIDIAN = 1324;
    static constexpr UINT IDC_ZONE_WIDTH = 1368;
    static constexpr UINT IDC_LONGITUDE = 1331;
    static constexpr UINT IDC_PLUS_ZONE = 1436;
    static constexpr UINT ID_COMPUTE = 3;
    static constexpr int DEFAULT_ZONE = 51;
    static constexpr int FIRST_UTM_ZONE = 1;
    static constexpr int LAST_UTM_ZONE = 60;

    // index: the system's row; slot: the key slot of the combo box.
    CDlgProjZone(int index, int slot, QWidget* parent = nullptr);
    ~CDlgProjZone() override;

    BOOL OnCommand(UINT id) override;

    // The compute of "计算": the UTM zone (held to 1..60) and the central
    // meridian of the six-degree zone of the longitude.
    static void ComputeZone(float longitude, int& zone, float& centralMeridian);

    int m_nZone = DEFAULT_ZONE;
    BOOL m_bPlus500km = FALSE;
    float m_fCentralMeridian = 0;
    int m_nZoneWidth = 0; // 0 "3度带", 1 "6度带"
    float m_fLongitude = 120;
    BOOL m_bPlusZone = FALSE;
    int m_nIndex;
    int m_nSlot;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool DoDataExchange(bool save);
    void OnCompute();

private:
    QLineEdit* m_pZone;
    QCheckBox* m_pPlus500km;
    QLineEdit* m_pCentralMeridian;
    QComboBox* m_pZoneWidth;
    QLineEdit* m_pLongitude;
    QCheckBox* m_pPlusZone;
};

#pragma once
// CDlgGEPickCoordDem (template 330): the points clicked in the plug-in with
// their heights. With its flag set only clicks on the ground count.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"

#include <vector>

class QCheckBox;
class QListWidget;

class CDlgGEPickCoordDem : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 330;
    static constexpr UINT IDC_LIST = 1001;
    static constexpr UINT IDC_GROUND_ONLY = 1002;

    explicit CDlgGEPickCoordDem(QWidget* parent = nullptr);

    // Adds the row "longitude,latitude,altitude".
    void AddCoord(CVec3Temp<double> coord);
    const std::vector<CVec3Temp<double>>& GetCoords() const { return m_coords; }
    // Only clicks on the ground count (the check box).
    BOOL IsGroundOnly() const;
    void SetGroundOnly(BOOL on);

private:
    QListWidget* m_list;
    QCheckBox* m_groundOnly;
    std::vector<CVec3Temp<double>> m_coords;
};

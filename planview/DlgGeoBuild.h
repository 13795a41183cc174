#pragma once
// CDlgGeoBuild: "几何构建", replaces the vertices of a line or area item by a
// circle of a given radius and number of slices around a centre typed in or
// picked on the 2D map.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"
#include "planview/MapPick.h"

class CDILines;
class QComboBox;
class QLineEdit;

class CDlgGeoBuild : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 310;
    static constexpr UINT IDC_PICK = 1043;

    CDlgGeoBuild(CDILines* item, QWidget* parent);
    ~CDlgGeoBuild() override;

    void OnBound();
    bool IsPicking() const { return m_pick.IsPicking(); }
    int DoModal() override;
    BOOL OnCommand(UINT id) override;
    void done(int result) override;

    int m_nType = 0;
    float m_fRadius = 1.0f;
    UINT m_nSlices = 360;
    CVec2Temp<double> m_vCenter;
    CDILines* m_pItem;

protected:
    BOOL OnInitDialog() override;
    // "生成": the ring; the dialog stays open.
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool TakeFields();
    void ShowFields();

    QComboBox* m_type;
    QLineEdit* m_radius;
    QLineEdit* m_slices;
    QLineEdit* m_lon;
    QLineEdit* m_lat;
    CMapPick m_pick{this};
};

#pragma once
// CDlgBoundDetail (dialog 245, "边界详细设置"): one kept boundary polygon's
// name, edge, fill and vertices, changed on the map as they are edited. OK
// keeps the changes; Cancel gives the polygon back as it was when the dialog
// opened. Either way the polygon's bound follows its vertices afterwards.

#include "basekit/DialogEx.h"
#include "planview/DIPolygon.h"

class CListLinePoints;
class CStcColor;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CDlgBoundDetail : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 245;
    static constexpr UINT IDC_NAME = 1339;
    static constexpr UINT IDC_LINE_COLOR = 1521;
    static constexpr UINT IDC_LINE_WIDTH = 1210;
    static constexpr UINT IDC_FILL = 1118;
    static constexpr UINT IDC_FILL_COLOR = 1514;
    static constexpr UINT IDC_SHOW_POINT = 1136;
    static constexpr UINT IDC_POINTS = 1411;
    static constexpr int MAX_LINE_WIDTH = 10;

    explicit CDlgBoundDetail(QWidget* parent = nullptr);
    ~CDlgBoundDetail() override;

    void UpdateData(BOOL save);
    void OnNameChanged();
    void OnShowPoint();
    void OnStyleChanged();
    // A picker's confirmed colour (WM_USER+4 with its id).
    LRESULT OnPickerChanged(WPARAM id, LPARAM);

    CListLinePoints* m_lstPoints;
    CStcColor* m_stcFill;
    CStcColor* m_stcLine;
    int m_bShowPoint = 0;
    CDIPolygon* m_pPolygon = nullptr;

    QLineEdit* m_edtName;
    QComboBox* m_cmbWidth;
    QCheckBox* m_chkFill;
    QCheckBox* m_chkShowPoint;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool event(QEvent* e) override;

private:
    void RedrawMap();
    void Finish();

    CDIPolygon m_original;
    bool m_bOriginal = false;
    bool m_bLoading = false;
};

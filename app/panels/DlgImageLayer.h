#pragma once
// CDlgImageLayer: the user's image layer (theImageLayer): its pictures, each
// placed by a rectangle whose corners are typed or nudged step by step while
// the 2D map follows, saved as an image-layer file (*.iml). Made once by the
// application (command 32732) and kept until exit.
//
// The entry being edited is held by its position and its corners are read
// and written through the layer, under its lock; every change of the
// layer's entries ends the editing.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"

#include <vector>

class CListCtrlEx;
class QLineEdit;
class QPushButton;

class CDlgImageLayer : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 228;
    static constexpr UINT IDC_LIST = 1407;
    static constexpr UINT IDC_STEP_X = 1309, IDC_STEP_Y = 1310;
    static constexpr UINT IDC_LT_X = 1337, IDC_LT_Y = 1338, IDC_BR_X = 1307, IDC_BR_Y = 1308;
    static constexpr UINT ID_ADD = 32730, ID_DELETE = 32731, ID_EDIT = 32750, ID_CENTER = 32744;
    static constexpr UINT ID_SAVE = 1037, ID_OPEN = 1032, ID_CLEAR = 1031;
    static constexpr double DEFAULT_STEP = 0.01;
    static constexpr const char* FILTER = "Orvanta 图层文件(*.iml)|*.iml||";
    static constexpr const char* IMAGE_FILTER =
        "图像文件 (*.bmp,*.gif,*.jpg,*.png,*.tif)|*.bmp;*.gif;*.jpg;*.png;*.tif||";
    static constexpr const char* PROFILE_KEY = "recent/image_layer";
    static constexpr const char* CANNOT_OPEN = "无法打开图像层文件:\n%s";
    static constexpr const char* CANNOT_SAVE = "无法保存图像层文件:\n%s";
    static constexpr const char* CANNOT_ADD = "无法读取图片:\n%s";

    // One nudge button: the corners it moves and by which step.
    struct NUDGE {
        UINT id;
        int ltx, lty, brx, bry; // -1, 0 or +1 steps
    };
    static const std::vector<NUDGE>& GetNudges();

    explicit CDlgImageLayer(QWidget* parent = nullptr);
    ~CDlgImageLayer() override;

    // One row an entry of the layer; the editing ends.
    void FillList();
    // The sixteen corner and nudge controls.
    void EnableEditControls(BOOL enable);
    // The entry being edited (its row), -1 for none.
    int GetEditEntry() const { return m_nEdit; }

    // The dialog's fields into the steps and the corners; FALSE (nothing
    // taken) when one does not parse.
    BOOL TakeValues();
    void ShowValues();

    void OnNudge(UINT id);
    void OnCornerEdited();
    void OnAddImage();
    void OnEditEntry();
    void OnCenterEntry();
    void OnDeleteEntry();
    void OnSaveLayer();
    void OnOpenLayer();
    void OnClearLayer();
    // The list's menu at a point of it (item rows add the entry's commands).
    void OnRclick(const QPoint& point);

    BOOL OnCommand(UINT id) override;

    CListCtrlEx* m_list;
    QLineEdit* m_edtStepX;
    QLineEdit* m_edtStepY;
    QLineEdit* m_edtCorner[4]; // top-left x, y, bottom-right x, y
    double m_fStepX = DEFAULT_STEP, m_fStepY = DEFAULT_STEP;
    CVec2Temp<double> m_lt{0, 0}, m_br{0, 0};

protected:
    BOOL OnInitDialog() override;

private:
    void EndEditing();
    void Relayout();
    int SelectedEntry() const;
    QPushButton* AddButton(UINT id, const char* text);

    int m_nEdit = -1;
    std::vector<QWidget*> m_editControls;
};

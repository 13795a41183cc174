#pragma once
// The picture item property dialog: the picture, its place and size (or
// fixed pixel size), pivot, opacity and effects.

#include "planview/DlgDIBase.h"

class CStcDIPictue;
class QSpinBox;
class QPushButton;

class CDlgDIPicture : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 243;
    static constexpr UINT IDC_SIZE = 1354;
    static constexpr UINT IDC_CENTER = 1355;
    static constexpr UINT IDC_FIXED = 1357;
    static constexpr UINT IDC_REGION = 4;
    CDlgDIPicture(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;
    void OnFieldChanged(UINT id) override;
    BOOL OnCommand(UINT id) override;
    void OnSize();
    void OnCenter();
    void OnRegion();

    CStcDIPictue* m_stcPicture;
    QSpinBox* m_opacity;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;

private:
    void ShowGeometry();
    void AfterGeometry();
};

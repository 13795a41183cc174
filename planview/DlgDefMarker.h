#pragma once
// The default name, icon and pop-up of new markers.

#include "planview/DlgDefLines.h"

class CCmbThumbpinImages;
class QCheckBox;

class CDlgDefMarker : public CDlgDefBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 296;
    static constexpr UINT IDC_POPUP_EDIT = 1293;
    explicit CDlgDefMarker(QWidget* parent = nullptr);

    // 1293 "弹窗内容设置": the pop-up text in the HTML window, editing.
    void OnEditPopup();
    BOOL OnCommand(UINT id) override;

    CString m_strName;
    int m_nThumb;
    int m_bPopup;
    CString m_strInfo;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields() override;
    void WriteKeys() override;

private:
    QLineEdit* m_name;
    CCmbThumbpinImages* m_thumb;
    QCheckBox* m_popup;
};

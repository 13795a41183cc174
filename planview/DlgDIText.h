/*
 * Declares the label dialog, which handles font changes apart from the other fields.
 */
#pragma once
// The text label property dialog.

#include "planview/DlgDIBase.h"

class CStcFont;
class CCmbThumbpinImages;

class CDlgDIText : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 257;
    CDlgDIText(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;
    void OnFieldChanged(UINT id) override;
    BOOL OnCommand(UINT id) override;

    // Also a CGdiFont: it holds the font being edited, which OnPickerChanged copies to the item.
    CStcFont* m_stcFont;
    CCmbThumbpinImages* m_cmbThumb;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

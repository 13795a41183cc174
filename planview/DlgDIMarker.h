/*
 * Adds icon, popup, annotation, font and position editing to the base dialog; field changes and
 * button commands are overridden because some need more than storing a value and repainting.
 */
#pragma once
// The marker property dialog.

#include "planview/DlgDIBase.h"

class CStcFont;
class CCmbThumbpinImages;

class CDlgDIMarker : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 285;
    static constexpr UINT IDC_POPUP_EDIT = 1293;
    CDlgDIMarker(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;
    void OnFieldChanged(UINT id) override;
    BOOL OnCommand(UINT id) override;
    void OnEditPopup();

    CStcFont* m_stcFont;
    CCmbThumbpinImages* m_cmbThumb;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

/*
 * Declares the hooks that move fill, line width and two colours between the base dialog's controls
 * and an ellipse item.
 */
#pragma once
// The ellipse and rectangle property dialog.

#include "planview/DlgDIBase.h"

class CDlgDIEllipse : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 212;
    CDlgDIEllipse(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

/*
 * Edits the item in place; the base class puts its old state back unless OK closes the dialog.
 */
#pragma once
// The arrow property dialog.

#include "planview/DlgDIBase.h"

class CDlgDIArrow : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 269;
    CDlgDIArrow(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

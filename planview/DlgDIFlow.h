/*
 * Extends the base dialog with line, speed and arrow settings, overriding just the hooks that
 * show, take and pick them.
 */
#pragma once
// The flowing line property dialog.

#include "planview/DlgDIBase.h"

class CDlgDIFlow : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 219;
    CDlgDIFlow(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

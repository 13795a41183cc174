#pragma once
// The bus route property dialog with its station list.

#include "planview/DlgDIBase.h"

class CListCtrlEx;
class CStcFont;

class CDlgDILineNames : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 235;
    CDlgDILineNames(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;

    CListCtrlEx* m_list;
    CStcFont* m_stcFont;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

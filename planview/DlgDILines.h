#pragma once
// The polyline property dialog with its vertex list.

#include "planview/DlgDIBase.h"

class CListLinePoints;

class CDlgDILines : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 234;
    static constexpr UINT IDC_SELECTED_LENGTH = 2000;
    CDlgDILines(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;
    void OnFieldChanged(UINT id) override;
    BOOL OnCommand(UINT id) override;
    // Kilometres along the line between the first and the last selected
    // vertex of the list; 0 with fewer than two selected.
    double SelectedLength() const;

    CListLinePoints* m_list;
    float m_fLength = 0;
    float m_fSelLength = 0;

protected:
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;
};

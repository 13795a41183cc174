/*
 * Declares the polygon dialog, whose two extra commands fold the vertex list and open the
 * construction dialog.
 */
#pragma once
// The polygon property dialog: vertex list (collapsible) and the geometric
// construction.

#include "planview/DlgDIBase.h"

class CListLinePoints;

class CDlgDIPolygon : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 246;
    static constexpr UINT IDC_COLLAPSE = 1019;
    static constexpr UINT IDC_GEOMETRY = 1020;
    CDlgDIPolygon(CDI_Base* item, QWidget* parent);
    LRESULT OnPickerChanged(WPARAM id, LPARAM) override;
    BOOL OnCommand(UINT id) override;
    void OnCollapse();
    bool IsCollapsed() const;

    CListLinePoints* m_list;

protected:
    BOOL OnInitDialog() override;
    void done(int result) override;
    bool TakeFields(geodex::CDataExchange&) override;
    void ShowFields() override;

private:
    // Dialog width with the list showing, recorded in OnInitDialog. Expanding uses it unless the
    // layout's minimum is wider.
    int m_nFullWidth = 0;
};

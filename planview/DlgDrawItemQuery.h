#pragma once
// CDlgDrawItemQuery: "图元库查询", the modeless query of the item library by
// kind, zoom range and rectangle into a result list.

#include "planview/DlgBound.h"

#include <vector>

class CAdoValue;
class CListCtrlEx;
class QComboBox;

class CDlgDrawItemQuery : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 210;
    static constexpr UINT IDC_ALL = 1001;
    // Kind index i > 0 selects this + i.
    static constexpr int KIND_BASE = 40019;

    // Made at once as a modeless window whose parent is the result list.
    explicit CDlgDrawItemQuery(CListCtrlEx* resultList);

    void OnAll();
    BOOL OnCommand(UINT id) override;
    // The statement and its values of the query as the fields stand.
    void BuildQuery(CString& sql, std::vector<CAdoValue>& params) const;

    float m_fZoomFrom = 1.0f;
    float m_fZoomTo = 26.0f;
    int m_nKind = 0;
    CListCtrlEx* m_pResultList;

protected:
    BOOL OnInitDialog() override;
    // "查询": the dialog stays open.
    void OnOK() override;

private:
    void TakeFields();
    QComboBox* m_kind;
};

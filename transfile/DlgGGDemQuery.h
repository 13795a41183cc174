#pragma once
// CDlgGGDemQuery: "本地高程检索", the points of the web elevation store
// inside a box, or all of them, listed for export and deletion.

#include "planview/DlgBound.h"

#include <vector>

class CListCoords;
class QMenu;

class CDlgGGDemQuery : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 308;
    static constexpr UINT IDC_COORDS = 1262;
    static constexpr UINT IDC_QUERY = 1035;
    static constexpr UINT IDC_ALL = 1037;
    static constexpr UINT ID_EXPORT = 57603;
    static constexpr UINT ID_DELETE = 57632;

    CDlgGGDemQuery(CChildView* view, QWidget* parent);
    ~CDlgGGDemQuery() override;

    void OnQuery();
    void OnAll();
    void OnExport();
    void OnDelete();
    // The list's menu as it would pop up (the caller owns it); null without
    // a selected row.
    QMenu* BuildListMenu();
    BOOL OnCommand(UINT id) override;

    CListCoords* GetList() const { return m_list; }
    const std::vector<CVec3Temp<double>>& GetResults() const { return m_vResults; }

protected:
    BOOL OnInitDialog() override;

private:
    void OnRclickCoords(const QPoint& pos);

    CListCoords* m_list;
    std::vector<CVec3Temp<double>> m_vResults;
};

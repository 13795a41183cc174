/*
 * Searches the item library by zoom range, rectangle and kind, and has the database fill a result
 * list. OnOK takes the fields, BuildQuery turns them into a statement with bound values, and
 * theDrawItemsDB runs it. The "全部" button bypasses the fields and lists everything. Without a
 * database both buttons leave the list as it is.
 */
#include "planview/DlgDrawItemQuery.h"

#include "basekit/Ado.h"
#include "basekit/ListCtrlEx.h"
#include "geodex/DataExchange.h"
#include "planview/ChildView.h"
#include "planview/DialogControls.h"
#include "planview/DrawItemDB.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cfloat>

using namespace planview_dlg;

CDlgDrawItemQuery::CDlgDrawItemQuery(CListCtrlEx* resultList)
    : CDlgBound(IDD, nullptr, resultList), m_pResultList(resultList)
{
    setWindowTitle(Q("图元库查询"));
    // Having a parent would otherwise embed the dialog in the result list; this flag makes it a
    // window of its own.
    setWindowFlag(Qt::Window);
    setModal(false);
    auto* form = new QFormLayout;
    form->addRow(Q("层级从"), MakeEdit(this, 1362));
    form->addRow(Q("到"), MakeEdit(this, 1363));
    m_kind = MakeCombo(this, 1216);
    // The order matters: the index is added to KIND_BASE to get the type. Index 1 gives 40020 and
    // index 7 gives 40026, while index 0 sets no limit.
    for (const char* kind : {"不限", "圆", "折线", "不规则图形", "矩形", "线路", "文本", "图片"})
        m_kind->addItem(Q(kind));
    form->addRow(Q("图元类型"), m_kind);
    m_body->addLayout(form);
    m_buttons->button(QDialogButtonBox::Ok)->setText(Q("查询"));
    m_buttons->addButton(MakeButton(this, this, IDC_ALL, "全部"), QDialogButtonBox::ActionRole);
}

BOOL CDlgDrawItemQuery::OnInitDialog()
{
    CDlgBound::OnInitDialog();
    ShowFloat(findChild<QLineEdit*>("1362"), m_fZoomFrom);
    ShowFloat(findChild<QLineEdit*>("1363"), m_fZoomTo);
    m_kind->setCurrentIndex(m_nKind);
    return TRUE;
}

BOOL CDlgDrawItemQuery::OnCommand(UINT id)
{
    if (id == IDC_ALL) {
        OnAll();
        return TRUE;
    }
    return CDlgBound::OnCommand(id);
}

void CDlgDrawItemQuery::TakeFields()
{
    // A field that does not parse keeps its previous value; the query runs.
    TakeCorners(true);
    geodex::CDataExchange dx(false);
    float from = 0, to = 0;
    if (dx.Float(findChild<QLineEdit*>("1362"), from, -FLT_MAX, FLT_MAX))
        m_fZoomFrom = from;
    // A second exchange, so a failed first field leaves no state behind for this one.
    geodex::CDataExchange dx2(false);
    if (dx2.Float(findChild<QLineEdit*>("1363"), to, -FLT_MAX, FLT_MAX))
        m_fZoomTo = to;
    m_nKind = m_kind->currentIndex();
}

void CDlgDrawItemQuery::BuildQuery(CString& sql, std::vector<CAdoValue>& params) const
{
    // The corners are ordered on copies; the members keep what was entered.
    CVec2Temp<double> lt = m_lt, br = m_br;
    OrderBound(lt, br);
    params.clear();
    if (m_nKind <= 0) {
        // Selects overlap by excluding items wholly outside on some side. Touching counts as
        // outside: for zooms 1 to 26, an item with zmin 20 and zmax 30 is found, but one with zmin
        // 26 is not.
        sql = "SELECT * FROM data WHERE NOT (zmin >= ? OR zmax <= ?  OR ltx >= ? OR brx <= ? OR bry >= ? OR lty <= ?)";
    } else {
        sql = "SELECT * FROM data WHERE type = ? AND NOT (zmin >= ? OR zmax <= ?  OR ltx >= ? OR brx <= ? OR bry >= "
              "? OR lty <= ?)";
        params.emplace_back(KIND_BASE + m_nKind);
    }
    // The values must follow the order of the placeholders: each item edge is compared with the
    // opposite edge of the query, so the upper zoom goes with zmin and the lower with zmax.
    params.emplace_back(double(m_fZoomTo));
    params.emplace_back(double(m_fZoomFrom));
    params.emplace_back(br.x);
    params.emplace_back(lt.x);
    params.emplace_back(lt.y);
    params.emplace_back(br.y);
}

void CDlgDrawItemQuery::OnOK()
{
    TakeFields();
    CString sql;
    std::vector<CAdoValue> params;
    BuildQuery(sql, params);
    if (theDrawItemsDB)
        theDrawItemsDB->Query(sql, params, m_pResultList);
}

void CDlgDrawItemQuery::OnAll()
{
    if (theDrawItemsDB)
        theDrawItemsDB->Query("SELECT * from data", m_pResultList);
}

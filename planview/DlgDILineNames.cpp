/*
 * Shows a bus route's stations in a list beside a form for its font, colours and widths. The list
 * items carry just row numbers, and the text of a cell is looked up in the route, so list and item
 * share one station vector. Widths return through TakeFields; the font and colours return through
 * OnPickerChanged. Stations are displayed here, not edited.
 */
#include "planview/DlgDILineNames.h"

#include "basekit/ListCtrlEx.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "planview/DILineNames.h"
#include "planview/DialogControls.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

using namespace planview_dlg;

namespace {

// A callback list over a route it does not own: the route must outlive it, and a null route gives
// empty cells.
class CStationList : public CListCtrlEx {
public:
    CStationList(CDILineNames* route, QWidget* parent) : CListCtrlEx(parent), m_route(route)
    {
        setObjectName(QStringLiteral("1411"));
        InsertColumn(0, "序号", 30);
        InsertColumn(1, "名称", 50);
        InsertColumn(2, "经度", 50);
        InsertColumn(3, "纬度", 50);
        setRootIsDecorated(false);
    }
    CString OnGetItemText(LPARAM data, int column) override
    {
        CString text;
        const size_t row = size_t(data);
        // The item data is an index, not a pointer. With three stations, 0 to 2 are valid and 3
        // gives empty text, as does a negative value, which becomes a huge size_t.
        if (!m_route || row >= m_route->m_vStations.size())
            return text;
        const STATION& s = m_route->m_vStations[row];
        switch (column) {
        case 0: text.Format("%d", int(row)); break;
        case 1: text = s.m_strName; break;
        case 2: text.Format("%f", s.m_vPos.x); break;
        case 3: text.Format("%f", s.m_vPos.y); break;
        default: break;
        }
        return text;
    }

private:
    CDILineNames* m_route;
};

} // namespace

CDlgDILineNames::CDlgDILineNames(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "dilineNames";
    setWindowTitle(Q("线路属性设置"));
    auto* route = dynamic_cast<CDILineNames*>(item);
    AddColor(1529, "点色", route ? route->m_clrPoint : Gdiplus::Color());
    AddColor(1521, "线色", route ? route->m_clrLine : Gdiplus::Color());
    m_stcFont = new CStcFont(this, 1515);
    m_stcFont->setObjectName(ControlName(1515));
    m_stcFont->setMinimumSize(100, 24);
    m_form->addRow(Q("字体"), m_stcFont);
    QLineEdit* length = MakeEdit(this, 1336);
    length->setReadOnly(true);
    m_form->addRow(Q("长度(km)"), length);
    AddWidthCombo(1210, "线宽");
    AddWidthCombo(1214, "点宽");
    AddButtons();
    m_list = new CStationList(route, this);
    m_top->addWidget(m_list, 1);
}

void CDlgDILineNames::ShowFields()
{
    auto* route = dynamic_cast<CDILineNames*>(m_pItem);
    if (!route)
        return;
    // The cast limits the assignment to the font part of the control and leaves the widget itself
    // alone.
    static_cast<CGdiFont&>(*m_stcFont) = route->m_font;
    m_stcFont->CreateFontA();
    ShowFloat(Edit(1336), 0);
    Combo(1210)->setCurrentIndex(route->m_nLineWidth);
    Combo(1214)->setCurrentIndex(route->m_nPointWidth);
    // Row and item data are both the station index, which OnGetItemText uses to find the station
    // again.
    for (size_t i = 0; i < route->m_vStations.size(); ++i)
        m_list->InsertCallbackItem(int(i), LPARAM(i));
}

bool CDlgDILineNames::TakeFields(geodex::CDataExchange&)
{
    auto* route = dynamic_cast<CDILineNames*>(m_pItem);
    if (!route)
        return true;
    route->m_nLineWidth = Combo(1210)->currentIndex();
    route->m_nPointWidth = Combo(1214)->currentIndex();
    return true;
}

LRESULT CDlgDILineNames::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* route = dynamic_cast<CDILineNames*>(m_pItem);
    if (!route)
        return 1;
    if (id == 1515) {
        // The reverse of the copy in ShowFields; CreateFontA is called again, this time on the
        // item's own font.
        route->m_font = *m_stcFont;
        route->m_font.CreateFontA();
    } else if (id == 1521) {
        route->m_clrLine = findChild<CStcColor*>("1521")->m_color;
    } else if (id == 1529) {
        route->m_clrPoint = findChild<CStcColor*>("1529")->m_color;
    }
    Refresh();
    return 1;
}

/*
 * Replaces the points of a line or polygon item with a generated circle. Radius, slice count and
 * centre come from the fields, and the centre can also be picked with a click on the map. Picking
 * is run by m_pick together with eventFilter, which turns the click into coordinates. Building
 * leaves the dialog open and tells the parent by message, so several tries can be made in a row.
 */
#include "planview/DlgGeoBuild.h"

#include "assetlib/ResMgr.h"
#include "geodex/Coordinate.h"
#include "geodex/DataExchange.h"
#include "geodex/Math.h"
#include "paintkit/StcColor.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DialogControls.h"
#include "planview/DrawItemsLock.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cfloat>

using namespace planview_dlg;

CDlgGeoBuild::CDlgGeoBuild(CDILines* item, QWidget* parent) : CDialogEx(IDD, parent), m_pItem(item)
{
    setWindowTitle(Q("几何构建"));
    // The item's present middle is the starting centre, so a circle built without picking stays in
    // place.
    if (item)
        item->GetBoundCenter(m_vCenter);
    auto* form = new QFormLayout(this);
    m_type = MakeCombo(this, 1216);
    m_type->addItem(Q("圆"));
    form->addRow(Q("类型"), m_type);
    m_radius = MakeEdit(this, 1347);
    form->addRow(Q("半径(km)"), m_radius);
    m_slices = MakeEdit(this, 1309);
    form->addRow(Q("切片数"), m_slices);
    auto* centre = new QHBoxLayout;
    m_lon = MakeEdit(this, 1349);
    m_lat = MakeEdit(this, 1350);
    centre->addWidget(m_lon);
    centre->addWidget(m_lat);
    centre->addWidget(MakeButton(this, this, IDC_PICK, "拾取"));
    form->addRow(Q("中心"), centre);
    QPushButton* build = MakeButton(this, this, IDOK, "生成");
    form->addRow(build);
}

CDlgGeoBuild::~CDlgGeoBuild()
{
    // Ends any picking still in progress, so it does not outlive the dialog.
    m_pick.End();
}

void CDlgGeoBuild::ShowFields()
{
    m_type->setCurrentIndex(m_nType);
    ShowFloat(m_radius, m_fRadius);
    ShowInt(m_slices, long(m_nSlices));
    ShowDouble(m_lon, m_vCenter.x);
    ShowDouble(m_lat, m_vCenter.y);
}

bool CDlgGeoBuild::TakeFields()
{
    geodex::CDataExchange dx(true);
    m_nType = m_type->currentIndex();
    float radius = 0;
    UINT slices = 0;
    double lon = 0, lat = 0;
    if (dx.Float(m_radius, radius, -FLT_MAX, FLT_MAX))
        m_fRadius = radius;
    if (dx.UInt(m_slices, slices, 0, UINT_MAX))
        m_nSlices = slices;
    if (dx.Double(m_lon, lon, -DBL_MAX, DBL_MAX))
        m_vCenter.x = lon;
    if (dx.Double(m_lat, lat, -DBL_MAX, DBL_MAX))
        m_vCenter.y = lat;
    return !dx.Failed();
}

BOOL CDlgGeoBuild::OnInitDialog()
{
    ShowFields();
    return TRUE;
}

BOOL CDlgGeoBuild::OnCommand(UINT id)
{
    if (id == IDC_PICK) {
        OnBound();
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}

void CDlgGeoBuild::OnOK()
{
    // A field that does not parse keeps the previous value of it.
    TakeFields();
    // Needs the circle type, an item and at least one slice; otherwise the points stay as they
    // are.
    if (m_nType == 0 && m_pItem && m_nSlices > 0) {
        std::vector<CVec2Temp<double>> ring;
        // The count is unsigned but is passed as an int, so it is capped first: 3000000000 becomes
        // 2147483647 and not a negative number.
        CMath::GetCoverage(ring, m_vCenter, m_fRadius, int(std::min<UINT>(m_nSlices, INT_MAX)));
        {
            // Points and bound change under one guard, so code that takes the same lock does not
            // meet new points with the old bound. The scope ends before the layout is run.
            CDrawItemsGuard guard;
            m_pItem->SetCoords(ring);
            m_pItem->CalcBound();
        }
        if (the2dMap)
            the2dMap->CalcLayout(1);
    }
    // Sent even when nothing was built. The polygon dialog answers id 0 by reloading its vertex
    // list.
    PostMessage(parentWidget(), WM_PICKER_CHANGED, 0, 0);
}

void CDlgGeoBuild::done(int result)
{
    m_pick.Done();
    CDialogEx::done(result);
}

int CDlgGeoBuild::DoModal()
{
    return m_pick.RunModal();
}

void CDlgGeoBuild::OnBound()
{
    m_pick.Begin(theRes ? QCursor(theRes->m_hCursorHand) : QCursor(Qt::PointingHandCursor));
}

bool CDlgGeoBuild::eventFilter(QObject* watched, QEvent* event)
{
    // While picking, the first mouse press ends it wherever it lands, but only a press on the map
    // window changes the centre.
    if (!m_pick.IsPicking() || event->type() != QEvent::MouseButtonPress)
        return CDialogEx::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    QWidget* under = QApplication::widgetAt(global);
    // widgetAt can find nothing at that point; the widget receiving the event then stands in for
    // it.
    if (!under && watched->isWidgetType())
        under = static_cast<QWidget*>(watched);
    if (under && under == m_pick.Wnd() && the2dMap) {
        const QPoint local = m_pick.Wnd()->mapFromGlobal(global);
        CPoint point(local.x(), local.y());
        CVec3Temp<double> centre = the2dMap->m_vCenter;
        CSize size = the2dMap->m_szClient;
        GetCroodinateByPosition(m_vCenter, point, centre, size, the2dMap->m_nCoordMap);
        // The edits must be updated along with m_vCenter, because OnOK reads them again and would
        // otherwise put the old centre back.
        ShowDouble(m_lon, m_vCenter.x);
        ShowDouble(m_lat, m_vCenter.y);
    }
    // Asked before End finishes the picking; the dialog is shown from here only if Resume reports
    // false.
    const bool resume = m_pick.Resume();
    m_pick.End();
    if (!resume)
        show();
    // The press is consumed, so the map does not also treat it as an ordinary click.
    return true;
}

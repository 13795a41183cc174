/*
 * Defines the shared view pointers, null at the start, and the default behaviour of a view. The
 * defaults do nothing or return a fixed value, so a view class overrides just the operations it
 * supports. CViewMgr finds a registered view by its kind.
 */
#include "planview/ChildView.h"

CChildView* the2dMap = nullptr;
CChildView* theActiveView = nullptr;
CViewMgr* theViewMgr = nullptr;
CDrawItemDB* theDrawItemsDB = nullptr;
CDlgBarDesign* theDesignBar = nullptr;

Gdiplus::PointF CChildView::GetZoomRange() const
{
    // A centre zoom of 10 gives (9, 11). Nothing is clamped, so zoom 0 gives -1 as the lower end.
    return Gdiplus::PointF(float(m_vCenter.z - 1), float(m_vCenter.z + 1));
}

CChildView::~CChildView() = default;
int CChildView::Used(std::int64_t) { return 0; }
void CChildView::SelectDrawItem(CDI_Base*) {}
void CChildView::Reload(int) {}
void CChildView::CalcLayout(int) {}
void CChildView::SetViewPoint(CVec2Temp<double>) {}
void CChildView::GetNewDrawItems(DI_TYPE, std::vector<CDI_Base*>&) {}
void CChildView::AddDrawItem(CDI_Base*, int, int) {}
void CChildView::AddDrawItem(CDI_Base*, CPoint&) {}
void CChildView::GetViewBound(CVec2Temp<double>&, CVec2Temp<double>&) {}
void CChildView::GetPosByCrood(std::vector<CVec2Temp<double>>&, std::vector<Gdiplus::PointF>&) {}
// The output keeps the value the caller passed in, so give it a start value.
void CChildView::GetPosByCrood(CVec2Temp<double>&, Gdiplus::PointF&) {}
void CChildView::GetCroodByPos(CVec2Temp<double>&, CPoint&) {}
void CChildView::RecalcPostion(CDI_Base*) {}
void CChildView::ChangeDIShape(int, int, int, int) {}
void CChildView::ZoomInt(int) {}
void CChildView::UpdateView(CChildView*) {}
// A fixed place, independent of m_vCenter, which GetZoomRange reads.
CVec3Temp<double> CChildView::GetViewCenter() { return CVec3Temp<double>(120, 36, 10); }
void CChildView::Locate(CVec3Temp<double>, int) {}
int CChildView::LocateCanCanceled() { return 1; }
void CChildView::SetRegionBound(CVec2Temp<double>, CVec2Temp<double>) {}
void CChildView::SetGpsData() {}
void CChildView::OnClearAllDrawitems() {}
void CChildView::OnUpdateClearAllDrawitems(QAction*) {}
void CChildView::AddOrbit(CTLE*, int) {}
void CChildView::ImportKmz(const char*) {}
int CChildView::AddMultiDrawItems(std::vector<CDI_Base*>&, int, int) { return 0; }

CViewMgr::~CViewMgr() = default;

CChildView* CViewMgr::GetChildView(VIEW_TYPE type)
{
    // Null entries are skipped, so a slot may be empty.
    for (CChildView* view : m_views)
        if (view && view->GetViewType() == type)
            return view;
    return nullptr;
}

/*
 * A view for tests that keeps the items it is given, counts locate requests and converts between
 * degrees and pixels. Both directions use the scheme chosen by m_nCoordMap and the level in
 * m_vCenter.z, cut to a whole number, so they have to change together.
 */
#include "planview/tests/TestView.h"

#include "planview/DI_Base.h"

#include "geodex/Coordinate.h"
#include "geodex/Schemes.h"
#include "gdiplus/GdiplusTypes.h"

#include <cfloat>

CTestView::CTestView(VIEW_TYPE type) : m_type(type)
{
    m_vCenter = CVec3Temp<double>(116.4, 39.9, 10);
    m_szClient = CSize(800, 600);
    m_nCoordMap = 1;
}

CTestView::~CTestView() = default;

void CTestView::AddDrawItem(CDI_Base* item, int locate, int checkSame)
{
    // Logged before the null and duplicate checks, so an entry may point to an item deleted just
    // below.
    m_added.push_back({item, locate, checkSame});
    if (!item)
        return;
    if (checkSame) {
        for (auto& shown : m_items) {
            if (*shown == item) {
                delete item; // the view owns what it is given
                return;
            }
        }
    }
    m_items.emplace_back(item);
    if (locate)
        ++m_nLocates;
}

int CTestView::AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame)
{
    ++m_nMultiCalls;
    const size_t before = m_items.size();
    // Passes 0 for locate so that a whole batch counts as one locate, added afterwards.
    for (CDI_Base* item : items)
        AddDrawItem(item, 0, checkSame);
    if (locate)
        ++m_nLocates;
    return m_items.size() > before;
}

void CTestView::GetPosByCrood(std::vector<CVec2Temp<double>>& in, std::vector<Gdiplus::PointF>& out)
{
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        GetPosByCrood(in[i], out[i]);
}

void CTestView::GetPosByCrood(CVec2Temp<double>& in, Gdiplus::PointF& out)
{
    const SchemeFunctions& scheme = geodex::PixelScheme(m_nCoordMap);
    const int level = int(m_vCenter.z);
    // The centre maps to the middle of the client area, (400, 300) at 800 by 600. Subtraction
    // happens in double; narrowing the large world pixel values to float first would lose
    // precision.
    out.X = float(scheme.lonToPixel(in.x, level) - scheme.lonToPixel(m_vCenter.x, level) + m_szClient.cx / 2.0);
    out.Y = float(scheme.latToPixel(in.y, level) - scheme.latToPixel(m_vCenter.y, level) + m_szClient.cy / 2.0);
}

void CTestView::GetCroodByPos(CVec2Temp<double>& out, CPoint& in)
{
    const SchemeFunctions& scheme = geodex::PixelScheme(m_nCoordMap);
    const int level = int(m_vCenter.z);
    out.x = scheme.pixelToLon(scheme.lonToPixel(m_vCenter.x, level) + in.x - m_szClient.cx / 2.0, level);
    out.y = scheme.pixelToLat(scheme.latToPixel(m_vCenter.y, level) + in.y - m_szClient.cy / 2.0, level);
}

void CTestView::GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    CPoint topLeft(0, 0), bottomRight(m_szClient.cx, m_szClient.cy);
    GetCroodByPos(lt, topLeft);
    GetCroodByPos(br, bottomRight);
}

void CTestView::Locate(CVec3Temp<double> centre, int)
{
    m_vCenter = centre;
    ++m_nLocates;
}

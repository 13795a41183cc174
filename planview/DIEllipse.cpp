/*
 * Keeps an ellipse as two geographic corners and shows it through a screen rectangle made from
 * them. UpdatePoints and UpdatePDViewPoints both project the corners and end in ScreenRect;
 * drawing, picking and the tracker read only m_rcScreen. After SetCoord, SetBound or loading, one
 * of the two projections must run before the shape appears at its new place.
 */
#include "planview/DIEllipse.h"

#include "planview/ChildView.h"
#include "planview/ItemZoom.h"

#include "geodex/Coordinate.h"
#include "gdiplus/Graphics.h"
#include "paintkit/GdiArchive.h"
#include "win/Archive.h"

#include <cmath>
#include <cstdio>

DI_REGISTER_KIND(DI_ELLIPSE, CDIEllipse);

CDIEllipse::CDIEllipse()
{
    lt = CVec2Temp<double>(0, 0);
    br = CVec2Temp<double>(0, 0);
    m_strName = "圆";
}

CDIEllipse::~CDIEllipse() = default;

void CDIEllipse::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    // lt and br are the shape itself, not a bound derived from other fields, so they belong in the
    // record.
    if (ar.IsStoring())
        ar << m_bFill << m_clrFill << m_clrLine << m_nLineWidth << lt << br;
    else
        ar >> m_bFill >> m_clrFill >> m_clrLine >> m_nLineWidth >> lt >> br;
}

int CDIEllipse::operator==(CDI_Base* other)
{
    auto* shape = dynamic_cast<CDIEllipse*>(other);
    // Comparing with Type() instead of a fixed kind lets a derived shape that overrides it match
    // its own kind.
    if (!shape || shape->Type() != Type())
        return 0;
    return m_strName == shape->m_strName && lt == shape->lt && br == shape->br;
}

void CDIEllipse::GetDetailInfo(char* out)
{
    std::sprintf(out, "%f×%f", std::fabs(lt.x - br.x), std::fabs(lt.y - br.y));
}

void CDIEllipse::SetCoord(CVec2Temp<double>& point)
{
    const double d = DegreesPerPixel(MiddleZoom(*this));
    lt = point;
    // At 0.01 degrees per pixel the shape spans 1 degree east and 0.5 degrees south.
    br = point + CVec2Temp<double>(100 * d, -50 * d);
}

void CDIEllipse::SetBound(CVec2Temp<double>& newLt, CVec2Temp<double>& newBr, CSize&)
{
    lt = newLt;
    br = newBr;
}

void CDIEllipse::ScreenRect(const Gdiplus::PointF& p, const Gdiplus::PointF& q)
{
    // The casts cut off fractions: x from 10.6 to 20.4 gives X 10 and Width 9. Swapped corners
    // give a negative size.
    m_rcScreen = Gdiplus::Rect(int(p.X), int(p.Y), int(q.X - p.X), int(q.Y - p.Y));
}

void CDIEllipse::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    CVec2Temp<double> corners[2] = {lt, br};
    Gdiplus::PointF points[2];
    GetPositionByCroodinate(corners, points, 2, centre, size, pair);
    ScreenRect(points[0], points[1]);
}

void CDIEllipse::UpdatePDViewPoints()
{
    if (!the2dMap)
        return;
    Gdiplus::PointF p, q;
    the2dMap->GetPosByCrood(lt, p);
    the2dMap->GetPosByCrood(br, q);
    ScreenRect(p, q);
}

int CDIEllipse::IsPicked(CPoint& point)
{
    const Gdiplus::Rect& r = m_rcScreen;
    // The right and bottom edges are outside: X 10 and Width 9 hit 10 to 18. A zero or negative
    // size is never hit.
    return point.x >= r.X && point.x < r.X + r.Width && point.y >= r.Y && point.y < r.Y + r.Height ? 1 : 0;
}

CDI_Base* CDIEllipse::Clone()
{
    // MakeSame is virtual, so a derived class can supply its own kind. Only the style is copied;
    // name and corners keep their construction values.
    CDIEllipse* copy = MakeSame();
    copy->m_bFill = m_bFill;
    copy->m_clrFill = m_clrFill;
    copy->m_nLineWidth = m_nLineWidth;
    copy->m_clrLine = m_clrLine;
    return copy;
}

void CDIEllipse::Draw(Gdiplus::Graphics* g)
{
    // A width of 0 still draws a hairline.
    Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
    g->DrawEllipse(&pen, m_rcScreen);
    // Painted after the outline, the fill lies over the inner part of a thick line.
    if (m_bFill) {
        Gdiplus::SolidBrush brush(m_clrFill);
        g->FillEllipse(&brush, m_rcScreen);
    }
}

void CDIEllipse::GetTrackerRect(CRect& out)
{
    out = CRect(m_rcScreen.X, m_rcScreen.Y, m_rcScreen.X + m_rcScreen.Width, m_rcScreen.Y + m_rcScreen.Height);
}

void CDIEllipse::Move(int dx, int dy)
{
    // The bound moves with the shape, so the next projection keeps it there.
    if (!the2dMap)
        return;
    Gdiplus::PointF p, q;
    the2dMap->GetPosByCrood(lt, p);
    the2dMap->GetPosByCrood(br, q);
    // GetCroodByPos takes whole pixels, so the shifted corners are rounded: 10.4 moved by 3
    // becomes 13.
    CPoint newLt(int(std::lround(p.X + dx)), int(std::lround(p.Y + dy)));
    CPoint newBr(int(std::lround(q.X + dx)), int(std::lround(q.Y + dy)));
    the2dMap->GetCroodByPos(lt, newLt);
    the2dMap->GetCroodByPos(br, newBr);
    // Shifting the screen rectangle as well keeps drawing and picking in step before the next
    // projection.
    m_rcScreen.X += dx;
    m_rcScreen.Y += dy;
    m_bModified = 1;
}

/*
 * Draws an arrow whose size is fixed in pixels, so only its anchor is projected. UpdatePoints
 * turns m_vCoord into m_ptScreen, and Draw builds the shaft and head around that point; after a
 * view change the projection must therefore run before Draw.
 */
#include "planview/DIArrow.h"

#include "planview/ItemZoom.h"

#include "geodex/Coordinate.h"
#include "gdiplus/Graphics.h"
#include "paintkit/GdiArchive.h"
#include "win/Archive.h"

#include <cmath>
#include <cstdio>

DI_REGISTER_KIND(DI_ARROW, CDIArrow);

namespace {
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
}

CDIArrow::CDIArrow()
{
    m_strName = "arrow";
}

CDIArrow::~CDIArrow() = default;

void CDIArrow::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    // Both branches must list the same fields in the same order, after the base part.
    if (ar.IsStoring())
        ar << m_fHeadAngle << m_fHeadLength << m_fLength << m_clrColor << m_vCoord << m_fDirection << m_nWidth;
    else
        ar >> m_fHeadAngle >> m_fHeadLength >> m_fLength >> m_clrColor >> m_vCoord >> m_fDirection >> m_nWidth;
}

int CDIArrow::operator==(CDI_Base* other)
{
    auto* arrow = dynamic_cast<CDIArrow*>(other);
    if (!arrow || arrow->Type() != DI_ARROW)
        return 0;
    // Size, colour and width do not count for equality.
    return m_strName == arrow->m_strName && m_vCoord == arrow->m_vCoord && m_fDirection == arrow->m_fDirection;
}

void CDIArrow::GetDetailInfo(char* out)
{
    std::sprintf(out, "%f,%f ↑:%f)", m_vCoord.x, m_vCoord.y, double(m_fDirection));
}

void CDIArrow::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    GetPositionByCroodinate(&m_vCoord, &m_ptScreen, 1, centre, size, pair);
}

void CDIArrow::Draw(Gdiplus::Graphics* g)
{
    // The anchor is the middle of the shaft. Screen y grows downwards, so with direction 90 and
    // length 15 the tip lies 7.5 pixels below the anchor and the tail 7.5 above.
    const double a = m_fDirection * RADIANS_PER_DEGREE;
    const double h = m_fLength / 2.0;
    const double head = m_fHeadAngle * RADIANS_PER_DEGREE;
    const double L = m_fHeadLength;
    const Gdiplus::PointF& p = m_ptScreen;
    const Gdiplus::PointF tail(Gdiplus::REAL(p.X - h * std::cos(a)), Gdiplus::REAL(p.Y - h * std::sin(a)));
    const Gdiplus::PointF tip(Gdiplus::REAL(p.X + h * std::cos(a)), Gdiplus::REAL(p.Y + h * std::sin(a)));
    // The head lines run back from the tip. For direction 0, angle 20 and length 5 they end about
    // 4.7 pixels left of it and 1.7 below or above.
    const Gdiplus::PointF head1(Gdiplus::REAL(tip.X - L * std::cos(a - head)), Gdiplus::REAL(tip.Y - L * std::sin(a - head)));
    const Gdiplus::PointF head2(Gdiplus::REAL(tip.X - L * std::cos(a + head)), Gdiplus::REAL(tip.Y - L * std::sin(a + head)));
    Gdiplus::Pen pen(m_clrColor, Gdiplus::REAL(m_nWidth));
    g->DrawLine(&pen, tail, tip);
    g->DrawLine(&pen, head1, tip);
    g->DrawLine(&pen, head2, tip);
}

void CDIArrow::CalcBound()
{
    const double d = DegreesPerPixel(MiddleZoom(*this));
    lt = m_vCoord;
    br = CVec2Temp<double>(m_vCoord.x + d * m_fLength, m_vCoord.y - d * m_fLength);
}

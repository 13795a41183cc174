/*
 * Draws a polygon-style item as its screen rectangle, the outline first and the fill over it, so
 * the fill also covers the outline's inner half.
 */
#include "planview/DIRect.h"

#include "gdiplus/Graphics.h"

DI_REGISTER_KIND(DI_RECT, CDIRect);

CDIRect::CDIRect()
{
    m_strName = "矩形";
}

CDIRect::~CDIRect() = default;

void CDIRect::Draw(Gdiplus::Graphics* g)
{
    if (m_nLineWidth > 0) {
        Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
        g->DrawRectangle(&pen, m_rcScreen);
    }
    if (m_bFill) {
        Gdiplus::SolidBrush brush(m_clrFill);
        g->FillRectangle(&brush, m_rcScreen);
    }
}

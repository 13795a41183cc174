/*
 * Keeps the stroke settings as GDI+ values, so the getters answer from the stored fields, and
 * ToQPen gives the Qt form of them. A status is held beside the settings and is cleared by reading
 * it.
 */
#pragma once
// GDI+ pen over QPen. Widths are in the drawing surface's world units; a
// width of 0 draws one pixel wide, as GDI+ does.

#include "gdiplus/Brush.h"

#include <QPen>
#include <memory>
#include <vector>

namespace Gdiplus {

class Pen {
public:
    Pen(const Color& color, REAL width = 1.0f, Unit unit = UnitWorld);
    Pen(const Brush* brush, REAL width = 1.0f, Unit unit = UnitWorld);
    // The unique_ptr member rules out a default copy, so copying is written by hand: a field added
    // to the class must be added to it as well.
    Pen(const Pen& other);
    Pen& operator=(const Pen& other);
    ~Pen();

    // The caller owns the new pen and has to delete it.
    Pen* Clone() const { return new Pen(*this); }

    Status SetColor(const Color& color);
    Status GetColor(Color* color) const;
    Status SetBrush(const Brush* brush);
    Status SetWidth(REAL width);
    REAL GetWidth() const { return m_width; }
    Unit GetUnit() const { return m_unit; }
    Status SetDashStyle(DashStyle style);
    DashStyle GetDashStyle() const { return m_dashStyle; }
    Status SetDashPattern(const REAL* pattern, INT count);
    Status SetDashOffset(REAL offset);
    Status SetDashCap(DashCap cap);
    Status SetStartCap(LineCap cap);
    Status SetEndCap(LineCap cap);
    Status SetLineCap(LineCap start, LineCap end, DashCap dash);
    Status SetLineJoin(LineJoin join);
    LineJoin GetLineJoin() const { return m_join; }
    Status SetMiterLimit(REAL limit);
    Status SetAlignment(PenAlignment alignment);
    // Reading clears the status: a second call in a row returns Ok, so keep the first result if it
    // is needed twice.
    Status GetLastStatus() const
    {
        Status s = m_lastStatus;
        m_lastStatus = Ok;
        return s;
    }

    QPen ToQPen() const;

private:
    Color m_color;
    std::unique_ptr<Brush> m_brush; // set when the pen paints with a brush
    REAL m_width;
    Unit m_unit;
    DashStyle m_dashStyle = DashStyleSolid;
    std::vector<REAL> m_dashPattern;
    REAL m_dashOffset = 0;
    LineCap m_startCap = LineCapFlat;
    LineCap m_endCap = LineCapFlat;
    LineJoin m_join = LineJoinMiter;
    REAL m_miterLimit = 10.0f;
    // Mutable because the const GetLastStatus resets it.
    mutable Status m_lastStatus = Ok;
};

} // namespace Gdiplus

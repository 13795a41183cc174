#include "paintkit/Gdiplus.h"

#include <cmath>

CGdiplus* theGdiplus = nullptr;

Gdiplus::Pen* CGdiplus::GetPen(Gdiplus::Color color) { return new Gdiplus::Pen(color, 1.0f, Gdiplus::UnitWorld); }

Gdiplus::Font* CGdiplus::GetFont(const wchar_t* face, float size, int style, Gdiplus::Unit unit,
                                 Gdiplus::FontCollection* fonts)
{
    return new Gdiplus::Font(face, size, style, unit, fonts);
}

Gdiplus::Brush* CGdiplus::GetSolidBrush(Gdiplus::Color color) { return new Gdiplus::SolidBrush(color); }

Gdiplus::PointF operator*(Gdiplus::PointF p, float factor) { return Gdiplus::PointF(p.X * factor, p.Y * factor); }

float PointFLength(const Gdiplus::PointF& a, const Gdiplus::PointF& b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

float PointFAngle(const Gdiplus::PointF& a, const Gdiplus::PointF& b) { return std::atan2(b.Y - a.Y, b.X - a.X); }

CRect RectCvt(const Gdiplus::Rect& r) { return CRect(r.X, r.Y, r.X + r.Width, r.Y + r.Height); }

#pragma once
// CDIArrow: a fixed-size arrow symbol at the anchor, pointing in a direction
// measured on the screen clockwise from east. Not picked, no KML form.
//
// Record: base, head angle, head length, shaft length, colour, anchor,
// direction, line width.

#include "planview/DI_Base.h"

#include "gdiplus/GdiplusTypes.h"

class CDIArrow : public CDI_Base {
public:
    CDIArrow();
    CDIArrow(const CDIArrow&) = default;
    CDIArrow& operator=(const CDIArrow&) = default;
    ~CDIArrow() override;

    int Type() const override { return DI_ARROW; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    void GetDetailInfo(char* out) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    void Draw(Gdiplus::Graphics* g) override;
    // A square of the shaft length east and south of the anchor.
    void CalcBound() override;
    void GetTrackerRect(CRect&) override {}

    float m_fDirection = 0;  // degrees, 0 east, 90 south
    float m_fHeadAngle = 20; // degrees between shaft and each head line
    Gdiplus::Color m_clrColor{0xffff0000};
    float m_fLength = 15;    // shaft, pixels
    float m_fHeadLength = 5; // each head line, pixels
    int m_nWidth = 2;
    Gdiplus::PointF m_ptScreen{0, 0};
};

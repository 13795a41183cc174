#pragma once
// CDIEllipse: an ellipse inscribed in the item's bound (lt west-north, br
// east-south), outlined and optionally filled. No KML form.
//
// Record: base, fill flag, fill colour, line colour, line width, lt, br.

#include "planview/DI_Base.h"

#include "gdiplus/GdiplusTypes.h"
#include "win/Rect.h"

class CDIEllipse : public CDI_Base {
public:
    CDIEllipse();
    CDIEllipse(const CDIEllipse&) = default;
    CDIEllipse& operator=(const CDIEllipse&) = default;
    ~CDIEllipse() override;

    int Type() const override { return DI_ELLIPSE; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    void GetDetailInfo(char* out) override;
    // A shape 100 x 50 pixels at the middle of the zoom range, east and south of the point.
    void SetCoord(CVec2Temp<double>& point) override;
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    // The whole box hits, also for the ellipse.
    int IsPicked(CPoint& point) override;
    CDI_Base* Clone() override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override {}
    void GetTrackerRect(CRect& out) override;
    void UpdatePDViewPoints() override;

    // Moves the shape by window pixels through the 2D map (bound and screen
    // rectangle); without a 2D map nothing moves.
    void Move(int dx, int dy);

    int m_bFill = 0;
    Gdiplus::Color m_clrFill{0x6400ff7d};
    int m_nLineWidth = 1;
    Gdiplus::Color m_clrLine{0xff00ff00};
    Gdiplus::Rect m_rcScreen{0, 0, 0, 0};

protected:
    // A new item of this kind with its construction values.
    virtual CDIEllipse* MakeSame() const { return new CDIEllipse(); }
    void ScreenRect(const Gdiplus::PointF& p, const Gdiplus::PointF& q);
};

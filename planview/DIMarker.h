#pragma once
// CDIMarker: a pin from the marker icon library with its tip on a position,
// an annotation under it and an HTML pop-up content (kind 40030). It keeps
// its position in its own member, not in the base's anchor.
//
// Record after the base record: annotation font, position, pop-up content
// (CString), pop-up flag, pin type, annotation flag (int32 each), annotation
// text (CString).

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiFont.h"

class CDIMarker : public CDI_Base {
public:
    static constexpr int kSmallPinTypes = 6; // below: 32 x 32 pins, from it on 64 x 64
    static constexpr ARGB kMissingPinColor = 0xffff0000;
    // The pop-up text of a new marker when the item profile has none.
    static const char* const DEFAULT_POPUP;

    CDIMarker();
    CDIMarker(const CDIMarker& other);
    CDIMarker& operator=(const CDIMarker& other);
    ~CDIMarker() override;

    int Type() const override { return DI_MARKER; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    int IsTipEnable() override { return 1; }
    void SetCoord(CVec2Temp<double>& point) override;
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int IsPicked(CPoint& point) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;

    // Forgets the pin picture and sets the pin box by the pin type.
    void ChangeMarker();

    int m_nThumbType = 1;
    int m_bPopup = 0;
    CString m_strPopup;
    int m_bAnnotation = 0;
    CString m_strAnnotation;
    CGdiFont m_font;
    CVec2Temp<double> m_vPos{0, 0};
    Gdiplus::PointF m_ptScreen;
    Gdiplus::Image* m_pImage = nullptr; // lent by the icon library
    int m_nBox[4] = {0, 0, 0, 0};      // width, height, tip x, tip y
};

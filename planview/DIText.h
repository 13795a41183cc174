#pragma once
// CDIText: a text label at one map position, optionally over a pin from the
// marker icon library, turned by an angle, in a font of its own (kind 40025).
//
// Record after the base record: font, text (_bstr_t), anchor, text size
// (SizeF), rotation (float32), pin size (int32), pin type (int32).

#include "planview/DI_Base.h"

#include "gdiplus/Bstr.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiFont.h"

#include <cmath>
#include <limits>

struct D3DXVECTOR3;

class CDIText : public CDI_Base {
public:
    // Pin boxes: types below 6 are 32 x 32 with the tip at (16, 32), types
    // 6 to 13 are 64 x 64 with the tip at (18, 64), types from 14 on are at
    // their picture's own size with the tip in the middle.
    static constexpr int kSmallPinTypes = 6;
    static constexpr int kFixedPinTypes = 14;

    // A label's text is measured when first needed: when projected, drawn,
    // hit-tested, stored, asked for its size (TextSize) or bound (CalcBound,
    // SettleBound). Readers make many labels that are never drawn, and
    // measuring is most of what a label costs to make.
    CDIText();
    // The bound covers the text: until SettleBound or CalcBound it is the
    // anchor alone.
    CDIText(CVec2Temp<double> position, const char* text, const char* name);
    CDIText(const D3DXVECTOR3& point, const char* text, const char* name);
    CDIText(const CDIText& other);
    CDIText& operator=(const CDIText& other);
    ~CDIText() override;

    int Type() const override { return DI_TEXT; }
    const char* TypeName() const override { return "Text"; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    void SetKmlStyle(_kml_style_id* style) override;
    void SetCoord(CVec2Temp<double>& point) override;
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int IsPicked(CPoint& point) override;
    CDI_Base* Clone() override;
    void ExportKml(FILE* file) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;
    void UpdatePDViewPoints() override {}
    void SettleBound() override;

    void LoadDefault();
    // Forgets the pin picture: the next draw fetches it for the pin type.
    void ChangeThumbpin();
    void GetCoordCenter(CVec3Temp<double>& out);

    // A new text or font is measured again, so the text box, hit box,
    // tracker and bound follow it. The font's GDI+ objects are rebuilt.
    void SetText(const char* text);
    void SetFont(const CGdiFont& font);
    void MeasureText();
    // m_szText, measured first when it is still to be.
    const Gdiplus::SizeF& TextSize();

    _bstr_t m_bstrText;
    CGdiFont m_font;
    float m_fRotation = 0;
    float m_fAltitude = 0;
    Gdiplus::PointF m_ptScreen;
    Gdiplus::SizeF m_szText; // read through TextSize: it may be still to be measured
    int m_nThumbType = 0;
    int m_nThumbSize = 0;               // pin scale x 10; 0 = no pin
    Gdiplus::Image* m_pThumbImage = nullptr; // lent by the icon library
    Gdiplus::RectF m_rcText;
    int m_nThumbBox[4] = {0, 0, 0, 0}; // width, height, tip x, tip y

private:
    void Init();
    void PlaceTextRect();
    // A size still to be measured is not a number (no text measures so), so
    // that a size given by writing m_szText is kept as given.
    static constexpr Gdiplus::REAL kUnmeasured = std::numeric_limits<Gdiplus::REAL>::quiet_NaN();
    bool SizePending() const { return std::isnan(m_szText.Width); }
    void MeasureIfPending()
    {
        if (SizePending())
            MeasureText();
    }

    bool m_bBoundPending = false; // lt and br still the anchor alone
};

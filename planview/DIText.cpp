/*
 * Keeps a map label's text, font and optional pin, and turns them into a screen box, a map bound,
 * a stored record and KML. A new label marks its text size as unmeasured, and the operations that
 * need the size trigger MeasureText. UpdatePoints then projects the map anchor to a screen point
 * and lays the text box against it; Draw, IsPicked and GetTrackerRect read that box, so they
 * follow the last projection. CalcBound works from the same size but in degrees, so a change of
 * text or font has to refresh both the box and the bound.
 */
#include "planview/DIText.h"

#include "planview/ItemZoom.h"
#include "planview/kml_style_id.h"

#include "basekit/FileUtil.h"
#include "d3d/D3DXMath.h"
#include "opt/RegFile.h"
#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"
#include "webfetch/ThumbpinImages.h"

// Runs during static initialisation, so the factory can make labels for kind 40025 without a call
// into this source.
DI_REGISTER_KIND(DI_TEXT, CDIText);

namespace {

const Gdiplus::Color kDefaultColor(0xffc80000);

} // namespace

void CDIText::Init()
{
    static const CGdiFont defaultFont("黑体", 12, kDefaultColor);
    // The font has to be set before LoadDefault, which replaces it only when there is a settings
    // file. The NaN width set below marks the text as unmeasured, so making a label costs no
    // measuring.
    m_font = defaultFont;
    m_ptScreen = Gdiplus::PointF();
    m_szText = Gdiplus::SizeF(kUnmeasured, 0);
    m_rcText = Gdiplus::RectF();
    LoadDefault();
}

CDIText::CDIText()
{
    Init();
}

CDIText::CDIText(CVec2Temp<double> position, const char* text, const char* name)
{
    Init();
    const int zoom = ItemZoom(*this);
    // The label shows one zoom level either side of the item's zoom: zoom 12 gives a range of 11
    // to 13.
    zmin = float(zoom - 1);
    zmax = float(zoom + 1);
    m_vCoord = position;
    lt = br = position;
    m_bBoundPending = true;
    // A null text or name keeps the default that LoadDefault has just set.
    if (text)
        m_bstrText = text;
    if (name)
        m_strName = name;
}

CDIText::CDIText(const D3DXVECTOR3& point, const char* text, const char* name)
    : CDIText(CVec2Temp<double>(point.x, point.y), nullptr, nullptr)
{
    m_fAltitude = point.z;
    CString altitude;
    altitude.Format("%g", double(point.z));
    // The text can be written straight to the member because the size is still unmeasured at this
    // point. With no text the altitude becomes the label: 123.5 gives the text "123.5" and, with
    // no name either, the name "123.5-h".
    m_bstrText = text ? text : altitude.GetString();
    if (name) {
        m_strName = name;
    } else {
        m_strName.Format("%s-h", static_cast<const char*>(m_bstrText));
    }
}

CDIText::CDIText(const CDIText& other) : CDI_Base(other)
{
    *this = other;
}

// The font's GDI+ objects are rebuilt for this label after the font is assigned. The pin picture
// is copied as a bare pointer, which works because the icon library owns it and the label does not
// delete it.
CDIText& CDIText::operator=(const CDIText& other)
{
    if (this == &other)
        return *this;
    CDI_Base::operator=(other);
    m_bstrText = other.m_bstrText;
    m_font = other.m_font;
    m_font.CreateFontA();
    m_fRotation = other.m_fRotation;
    m_fAltitude = other.m_fAltitude;
    m_ptScreen = other.m_ptScreen;
    m_szText = other.m_szText;
    m_nThumbType = other.m_nThumbType;
    m_nThumbSize = other.m_nThumbSize;
    m_pThumbImage = other.m_pThumbImage;
    m_rcText = other.m_rcText;
    m_bBoundPending = other.m_bBoundPending;
    std::copy(std::begin(other.m_nThumbBox), std::end(other.m_nThumbBox), m_nThumbBox);
    return *this;
}

CDIText::~CDIText() = default;

// Resets text, name, pin, rotation and altitude, but not the text size. Calling it on a label that
// is already measured leaves the old size in place until MeasureText runs.
void CDIText::LoadDefault()
{
    static const _bstr_t defaultText("计算机abc123ABC"); // shared by the labels that keep it
    m_bstrText = defaultText;
    m_strName = "文本";
    if (CRegFile* reg = theRegFilePlanview) {
        m_bstrText = reg->GetString("TextText", "计算机abc123ABC").GetString();
        m_strName = reg->GetString("TextName", "文本");
        m_nThumbSize = int(reg->GetLong("TextThumbSize", 0));
        m_nThumbType = int(reg->GetLong("TextThumbType", 0));
        m_fRotation = reg->GetFloat("TextRot", 0);
        m_font = reg->GetFont("TextFont", CGdiFont("黑体", 12, kDefaultColor));
    } else {
        m_nThumbSize = 0;
        m_nThumbType = 0;
        m_fRotation = 0;
    }
    m_fAltitude = 0;
    m_pThumbImage = nullptr;
}

// The font objects are built first so that the size belongs to the current font, and the box is
// placed last because it depends on that size.
void CDIText::MeasureText()
{
    m_font.CreateFontA();
    m_szText = m_font.GetTextSize(m_bstrText);
    PlaceTextRect();
}

const Gdiplus::SizeF& CDIText::TextSize()
{
    MeasureIfPending();
    return m_szText;
}

void CDIText::SettleBound()
{
    if (m_bBoundPending)
        CalcBound();
}

void CDIText::SetText(const char* text)
{
    m_bstrText = text ? text : "";
    // Measured outright, since MeasureIfPending would keep the size of the old text. CalcBound
    // comes second because it reads the new size.
    MeasureText();
    CalcBound();
}

void CDIText::SetFont(const CGdiFont& font)
{
    m_font = font;
    MeasureText();
    CalcBound();
}

void CDIText::ChangeThumbpin()
{
    m_pThumbImage = nullptr;
}

void CDIText::SetCoord(CVec2Temp<double>& point)
{
    m_vCoord = point;
    CalcBound();
}

void CDIText::GetCoordCenter(CVec3Temp<double>& out)
{
    // The third value is the middle of the zoom range, not the altitude: a range of 11 to 13 gives
    // 12.
    out = CVec3Temp<double>(m_vCoord.x, m_vCoord.y, (zmin + zmax) / 2.0);
}

void CDIText::PlaceTextRect()
{
    if (SizePending())
        return;
    // The anchor is the left end, middle or right end of the text's top edge. With the anchor at x
    // 200 and a width of 80, the box starts at 200, 160 or 120. Another alignment value leaves the
    // box as it was.
    switch (m_font.m_nAlignment) {
    case 0: m_rcText.X = m_ptScreen.X; break;
    case 1: m_rcText.X = m_ptScreen.X - m_szText.Width / 2; break;
    case 2: m_rcText.X = m_ptScreen.X - m_szText.Width; break;
    default: return;
    }
    m_rcText.Y = m_ptScreen.Y;
    m_rcText.Width = m_szText.Width;
    m_rcText.Height = m_szText.Height;
}

void CDIText::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    MeasureIfPending();
    ProjectPoint(m_vCoord, m_ptScreen, centre, size, pair);
    PlaceTextRect();
}

void CDIText::CalcBound()
{
    MeasureIfPending();
    m_bBoundPending = false;
    // Pixels become degrees at the item's own zoom, not the view's. With 0.01 degrees per pixel, a
    // 100 by 20 text centred on (10, 50) gets lt (9.5, 50) and br (10.5, 49.8); latitude falls
    // down the screen, hence the minus.
    const double d = DegreesPerPixel(ItemZoom(*this));
    const double dw = float(d * m_szText.Width);
    const double dh = float(d * m_szText.Height);
    switch (m_font.m_nAlignment) {
    case 0:
        lt = m_vCoord;
        br = CVec2Temp<double>(m_vCoord.x + dw, m_vCoord.y - dh);
        break;
    case 1:
        lt = CVec2Temp<double>(m_vCoord.x - dw / 2, m_vCoord.y);
        br = CVec2Temp<double>(m_vCoord.x + dw / 2, m_vCoord.y - dh);
        break;
    case 2:
        lt = CVec2Temp<double>(m_vCoord.x - dw, m_vCoord.y);
        br = CVec2Temp<double>(m_vCoord.x, m_vCoord.y - dh);
        break;
    default: break;
    }
}

void CDIText::SetBound(CVec2Temp<double>& plt, CVec2Temp<double>& pbr, CSize& size)
{
    // The bound stays the one the label had: worked out now if still to be.
    SettleBound();
    switch (m_font.m_nAlignment) {
    case 0:
    case 2: m_vCoord.x = plt.x; break;
    case 1: m_vCoord.x = (plt.x + pbr.x) / 2; break;
    default:
        // The size is taken as given. Its width is now a number, so MeasureIfPending leaves it
        // alone until a new text, font or KML style asks for measuring.
        m_szText = Gdiplus::SizeF(Gdiplus::REAL(size.cx), Gdiplus::REAL(size.cy));
        return;
    }
    m_vCoord.y = plt.y;
    m_szText = Gdiplus::SizeF(Gdiplus::REAL(size.cx), Gdiplus::REAL(size.cy));
}

void CDIText::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    MeasureIfPending();
    if (!m_font.GetFont())
        m_font.CreateFontA(); // a size given before the first measure
    if (m_nThumbSize != 0) {
        // The picture is fetched on the first draw that needs it and kept until ChangeThumbpin or
        // a reload clears it. If the library has none, the pointer stays null, the text is still
        // drawn and the next draw asks again.
        if (!m_pThumbImage && theThumbpinImages) {
            m_pThumbImage = theThumbpinImages->GetImage(m_nThumbType);
            if (m_pThumbImage) {
                if (m_nThumbType < kSmallPinTypes) {
                    m_nThumbBox[0] = 32, m_nThumbBox[1] = 32, m_nThumbBox[2] = 16, m_nThumbBox[3] = 32;
                } else if (m_nThumbType < kFixedPinTypes) {
                    m_nThumbBox[0] = 64, m_nThumbBox[1] = 64, m_nThumbBox[2] = 18, m_nThumbBox[3] = 64;
                } else {
                    const int w = int(m_pThumbImage->GetWidth()), h = int(m_pThumbImage->GetHeight());
                    m_nThumbBox[0] = w, m_nThumbBox[1] = h, m_nThumbBox[2] = w / 2, m_nThumbBox[3] = h / 2;
                }
            }
        }
        if (m_pThumbImage) {
            // Sizes are tenths, multiplied before the integer division so small pins don't round
            // to nothing. Type 0 at size 5 with the anchor at (100, 200) is drawn 16 by 16 from
            // (92, 184), which puts its tip (8, 16) on the anchor.
            const int left = int(m_ptScreen.X - float(m_nThumbSize * m_nThumbBox[2] / 10));
            const int top = int(m_ptScreen.Y - float(m_nThumbSize * m_nThumbBox[3] / 10));
            const Gdiplus::Rect dest(left, top, m_nThumbSize * m_nThumbBox[0] / 10, m_nThumbSize * m_nThumbBox[1] / 10);
            g->DrawImage(m_pThumbImage, dest, 0, 0, int(m_pThumbImage->GetWidth()), int(m_pThumbImage->GetHeight()),
                         Gdiplus::UnitPixel);
        }
    }
    const wchar_t* text = m_bstrText;
    // Checked after the pin, so a label with a pin and no text still shows the pin.
    if (!text || !*text)
        return;
    if (m_fRotation != 0) {
        // Moving the origin to the anchor makes the text turn about it, and the empty layout
        // rectangle sets no wrapping width. ResetTransform goes back to the identity, so the
        // caller must not rely on a transform of its own surviving this call.
        g->TranslateTransform(m_ptScreen.X, m_ptScreen.Y);
        g->RotateTransform(-m_fRotation);
        g->DrawString(text, -1, m_font.GetFont(), Gdiplus::RectF(0, 0, 0, 0), m_font.GetFormat(), m_font.GetBrush());
        g->ResetTransform();
        return;
    }
    g->DrawString(text, -1, m_font.GetFont(), m_rcText, m_font.GetFormat(), m_font.GetBrush());
    if ((m_nFlags & 2) && theGdiplus)
        g->DrawRectangle(theGdiplus->GetSelectedPen(), m_rcText);
}

int CDIText::IsPicked(CPoint& pt)
{
    MeasureIfPending();
    // The right and bottom edges are outside: a box at x 10 with width 20 is hit from 10 to 29. An
    // empty box is not hit at all.
    return m_rcText.X <= pt.x && pt.x < m_rcText.X + m_rcText.Width && m_rcText.Y <= pt.y &&
           pt.y < m_rcText.Y + m_rcText.Height;
}

void CDIText::GetTrackerRect(CRect& out)
{
    MeasureIfPending();
    out.left = int(m_rcText.X);
    out.top = int(m_rcText.Y);
    out.right = int(m_rcText.X + m_rcText.Width);
    out.bottom = int(m_rcText.Y + m_rcText.Height);
}

int CDIText::operator==(CDI_Base* other)
{
    // A null other gives a null cast and returns 0 before Type is called. Font, pin, rotation and
    // altitude don't count towards equality.
    auto* o = dynamic_cast<CDIText*>(other);
    if (!o || other->Type() != DI_TEXT)
        return 0;
    return m_strName == o->m_strName && m_vCoord.x == o->m_vCoord.x && m_vCoord.y == o->m_vCoord.y &&
           m_bstrText.Wide() == o->m_bstrText.Wide();
}

void CDIText::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    m_font.Serialize(ar);
    if (ar.IsStoring()) {
        // Measuring before storing keeps the NaN marker out of the record. The order of the fields
        // must match the reading line below.
        MeasureIfPending();
        ar << m_bstrText << m_vCoord << m_szText << m_fRotation << m_nThumbSize << m_nThumbType;
        return;
    }
    ar >> m_bstrText >> m_vCoord >> m_szText >> m_fRotation >> m_nThumbSize >> m_nThumbType;
    // A stored size counts as measured, so MeasureText will not run for it and the font objects
    // have to be built here.
    m_font.CreateFontA();
    m_pThumbImage = nullptr;
    PlaceTextRect();
}

void CDIText::ExportKml(FILE* file)
{
    if (!file)
        return;
    std::fprintf(file, "<Placemark>\n");
    std::fprintf(file, "<name>%s</name>\n", KmlText(m_bstrText).GetString());
    std::fprintf(file, "<Style>\n");
    if (m_nThumbSize <= 0) {
        std::fprintf(file, "<IconStyle><Icon></Icon></IconStyle>\n");
    } else {
        std::fprintf(file, "<IconStyle>\n");
        // Undoes the tenths: pin size 15 is written as scale 1.5. The label scale below is
        // relative to a 12-unit font, so size 18 also gives 1.5.
        std::fprintf(file, "<scale>%s</scale>", FloatToString(m_nThumbSize * 0.1).GetString());
        const CString url = theThumbpinImages ? theThumbpinImages->GetImageURL(m_nThumbType) : CString();
        std::fprintf(file, "<Icon>\n<href>%s</href>\n</Icon>\n", KmlText(url).GetString());
        std::fprintf(file, "</IconStyle>\n");
    }
    std::fprintf(file, "<LabelStyle> <color>%08x</color> <scale>%s</scale> </LabelStyle>\n",
                 KmlColor(m_font.m_color.GetValue()), FloatToString(m_font.m_nSize / 12.0).GetString());
    std::fprintf(file, "</Style>\n");
    std::fprintf(file, "<Point>\n");
    std::fprintf(file, "<coordinates>%f,%f,%f</coordinates>\n", m_vCoord.x, m_vCoord.y, double(m_fAltitude));
    std::fprintf(file, "</Point>\n");
    std::fprintf(file, "</Placemark>\n");
}

void CDIText::SetKmlStyle(_kml_style_id* style)
{
    if (!style)
        return;
    m_font.m_color = Gdiplus::Color(KmlColor(style->labelColor));
    // The scale multiplies the current font size: 12 at scale 1.5 becomes 18. A result that
    // truncates to 0, such as 12 at 0.05, falls back to 12.
    m_font.m_nSize = int(float(m_font.m_nSize) * style->scale);
    if (m_font.m_nSize == 0)
        m_font.m_nSize = 12;
    m_nThumbSize = int(style->scale * 10);
    if (!style->href.IsEmpty() && theThumbpinImages) {
        m_nThumbType = theThumbpinImages->GetImageIdx(style->href);
    } else {
        m_nThumbType = 0;
        m_nThumbSize = 0;
    }
    // Comes after the href so that a local icon wins over it, at size 10, which is scale 1.
    if (!style->localIcon.IsEmpty() && theThumbpinImages) {
        m_nThumbType = theThumbpinImages->GetLocalImage(style->localIcon);
        m_nThumbSize = 10;
    }
    m_pThumbImage = nullptr;
    // Measured again in the new font when first needed.
    m_szText = Gdiplus::SizeF(kUnmeasured, 0);
    // The new style may change the text's extent, so the bound is worked out again at the next
    // SettleBound or CalcBound.
    m_bBoundPending = true;
}

CDI_Base* CDIText::Clone()
{
    auto* clone = new CDIText();
    clone->m_strName = m_strName + "_clone";
    clone->m_fAltitude = m_fAltitude;
    clone->m_vCoord = m_vCoord;
    clone->m_font = m_font;
    clone->m_fRotation = m_fRotation;
    // An unmeasured size is copied as such, and the clone then measures itself. The screen point
    // and text box are not copied; UpdatePoints fills them.
    clone->m_szText = m_szText;
    clone->m_bstrText = m_bstrText;
    clone->m_nThumbSize = m_nThumbSize;
    clone->m_nThumbType = m_nThumbType;
    clone->m_font.CreateFontA();
    return clone;
}

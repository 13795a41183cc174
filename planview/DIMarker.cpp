/*
 * Keeps a pin's tip on a geographic position and derives from it a picture, a hit area and a bound
 * in degrees. ChangeMarker sets the pixel box from the pin type, and UpdatePoints projects the
 * position to a screen point. Drawing, picking and the tracker rectangle share that box and point,
 * so they follow the map only after a new projection.
 */
#include "planview/DIMarker.h"

#include "planview/ItemZoom.h"

#include "opt/RegFile.h"
#include "win/Codepage.h"
#include "webfetch/ThumbpinImages.h"

#include <algorithm>

DI_REGISTER_KIND(DI_MARKER, CDIMarker);

namespace {

const char kDefaultPopup[] = "<p align='center'><img src='$$ROOT_DATA$$images/logo.png' width=150/></p><br><hr> "
                             "<h2 align=center>Orvanta</h2>";

} // namespace

const char* const CDIMarker::DEFAULT_POPUP = kDefaultPopup;

CDIMarker::CDIMarker() : m_font("黑体", 12, Gdiplus::Color(0xffc80000))
{
    m_font.CreateFontA();
    m_strName = "标注";
    m_nThumbType = 1;
    m_strPopup = kDefaultPopup;
    m_bPopup = 1;
    // The defaults above hold when there is no profile. ChangeMarker has to come after this block
    // because the box depends on the pin type read here.
    if (CRegFile* reg = theRegFilePlanview) {
        m_strName = reg->GetString("MkNme", "标注");
        m_nThumbType = int(reg->GetLong("MkThm", 1));
        m_strPopup = reg->GetString("MkInfo", kDefaultPopup);
        m_bPopup = reg->GetBool("MkIfEn", 1);
    }
    ChangeMarker();
}

CDIMarker::CDIMarker(const CDIMarker& other) : CDI_Base(other)
{
    *this = other;
}

CDIMarker& CDIMarker::operator=(const CDIMarker& other)
{
    if (this == &other)
        return *this;
    CDI_Base::operator=(other);
    m_nThumbType = other.m_nThumbType;
    m_bPopup = other.m_bPopup;
    m_strPopup = other.m_strPopup;
    m_bAnnotation = other.m_bAnnotation;
    m_strAnnotation = other.m_strAnnotation;
    m_font = other.m_font;
    m_font.CreateFontA();
    m_vPos = other.m_vPos;
    m_ptScreen = other.m_ptScreen;
    // The icon library owns the picture, so copies share the pointer and neither deletes it.
    m_pImage = other.m_pImage;
    std::copy(std::begin(other.m_nBox), std::end(other.m_nBox), m_nBox);
    return *this;
}

CDIMarker::~CDIMarker() = default;

void CDIMarker::ChangeMarker()
{
    // With no picture held, the next Draw asks the library for the one of the current type.
    m_pImage = nullptr;
    if (m_nThumbType < kSmallPinTypes) {
        m_nBox[0] = 32, m_nBox[1] = 32, m_nBox[2] = 16, m_nBox[3] = 32;
    } else {
        m_nBox[0] = 64, m_nBox[1] = 64, m_nBox[2] = 18, m_nBox[3] = 64;
    }
}

void CDIMarker::SetCoord(CVec2Temp<double>& point)
{
    m_vPos = point;
    CalcBound();
}

void CDIMarker::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    ProjectPoint(m_vPos, m_ptScreen, centre, size, pair);
}

void CDIMarker::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    if (!m_pImage && theThumbpinImages)
        m_pImage = theThumbpinImages->GetImage(m_nThumbType);
    // A 32 x 32 pin with its tip at (100, 200) spans 84 to 116 across and 168 to 200 down.
    const Gdiplus::RectF box(m_ptScreen.X - float(m_nBox[2]), m_ptScreen.Y - float(m_nBox[3]), float(m_nBox[0]),
                             float(m_nBox[1]));
    if (m_pImage) {
        g->DrawImage(m_pImage, box);
    } else {
        const Gdiplus::Pen red(Gdiplus::Color(kMissingPinColor), 1);
        g->DrawRectangle(&red, box);
    }
    if (m_bAnnotation && !m_strAnnotation.IsEmpty()) {
        const std::wstring text = win::Utf8ToWide(m_strAnnotation.GetString());
        Gdiplus::RectF measured;
        // A layout rectangle of zero size sets no limit, so the full text width comes back. A
        // width of 60 at X 100 starts the text at 70, centred under the tip.
        g->MeasureString(text.c_str(), -1, m_font.GetFont(), Gdiplus::RectF(m_ptScreen.X, m_ptScreen.Y, 0, 0), nullptr,
                         &measured);
        g->DrawString(text.c_str(), -1, m_font.GetFont(),
                      Gdiplus::PointF(m_ptScreen.X - measured.Width / 2, m_ptScreen.Y), m_font.GetBrush());
    }
}

void CDIMarker::CalcBound()
{
    // At 0.01 degrees per pixel a 32 pixel box reaches 0.16 degrees to each side. Latitude grows
    // upwards, so lt gets the larger y.
    const double d = DegreesPerPixel(ItemZoom(*this));
    const double hw = float(d * m_nBox[0] / 2);
    const double hh = float(d * m_nBox[1] / 2);
    lt = CVec2Temp<double>(m_vPos.x - hw, m_vPos.y + hh);
    br = CVec2Temp<double>(m_vPos.x + hw, m_vPos.y - hh);
}

void CDIMarker::SetBound(CVec2Temp<double>& plt, CVec2Temp<double>& pbr, CSize&)
{
    // The tip goes to the middle of the bottom edge: longitudes 10 and 20 over latitude 30 give
    // (15, 30).
    m_vPos.x = (plt.x + pbr.x) / 2;
    m_vPos.y = pbr.y;
}

int CDIMarker::IsPicked(CPoint& pt)
{
    const float left = m_ptScreen.X - float(m_nBox[2]);
    const float top = m_ptScreen.Y - float(m_nBox[3]);
    // The right and bottom edges are outside, so neighbouring boxes do not both claim a pixel.
    return left <= pt.x && pt.x < left + m_nBox[0] && top <= pt.y && pt.y < top + m_nBox[1];
}

void CDIMarker::GetTrackerRect(CRect& out)
{
    out.left = int(m_ptScreen.X - float(m_nBox[2]));
    out.top = int(m_ptScreen.Y - float(m_nBox[3]));
    out.right = out.left + m_nBox[0];
    out.bottom = out.top + m_nBox[1];
}

int CDIMarker::operator==(CDI_Base* other)
{
    auto* o = dynamic_cast<CDIMarker*>(other);
    if (!o || other->Type() != DI_MARKER)
        return 0;
    // Positions must match exactly. Pin type and annotation do not count, so markers that differ
    // only there are equal.
    return m_strName == o->m_strName && m_vPos.x == o->m_vPos.x && m_vPos.y == o->m_vPos.y &&
           m_strPopup == o->m_strPopup && m_bPopup == o->m_bPopup;
}

void CDIMarker::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    m_font.Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_vPos << m_strPopup << m_bPopup << m_nThumbType << m_bAnnotation << m_strAnnotation;
        return;
    }
    ar >> m_vPos >> m_strPopup >> m_bPopup >> m_nThumbType >> m_bAnnotation >> m_strAnnotation;
    // The record holds the pin type but not the box, which is therefore worked out again after
    // loading.
    ChangeMarker();
    m_font.CreateFontA();
}

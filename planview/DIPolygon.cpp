/*
 * Gives the line item an area: a fill, a hit test for the inside, an area label and a KML polygon.
 * The vertices in m_vCoords are the data; the bound, the screen points and the breaks are derived
 * from them and must be renewed whenever the list changes, as Serialize and Clone do. Drawing and
 * picking work on the screen points, the label's number and the export on the vertices. The ring
 * is closed by the code that uses it, not by a repeated vertex.
 */
#include "planview/DIPolygon.h"

#include "planview/kml_style_id.h"

#include "basekit/FileUtil.h"
#include "geodex/Math.h"
#include "gdiplus/Graphics.h"
#include "opt/RegFile.h"
#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"
#include "win/Archive.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

DI_REGISTER_KIND(DI_POLYGON, CDIPolygon);

namespace {

// Alpha and green stay in place: 0xff112233 becomes 0xff332211. KML puts blue above red, the
// reverse of the ARGB colours here.
unsigned int SwapRedBlue(unsigned int c)
{
    return (c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu);
}

// Winding rule on the points truncated to integers, as a GDI region has them.
bool InsideWinding(const std::vector<Gdiplus::PointF>& ring, double px, double py)
{
    int winding = 0;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        // The index wraps, so the last point is joined to the first. An edge counts with its lower
        // y included and its upper y excluded, so a corner shared by two edges is not counted
        // twice. For the square (0,0), (10,0), (10,10), (0,10) and the point (5,5), the edge at x
        // = 10 has side 50 and adds 1, the edge at x = 0 adds nothing, and the result is inside.
        const double ax = int(ring[i].X), ay = int(ring[i].Y);
        const double bx = int(ring[(i + 1) % n].X), by = int(ring[(i + 1) % n].Y);
        const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        if (ay <= py) {
            if (by > py && side > 0)
                ++winding;
        } else if (by <= py && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

} // namespace

CDIPolygon::CDIPolygon()
{
    LoadPolygonDefaults();
}

CDIPolygon::CDIPolygon(std::vector<CVec2Temp<double>>& vertices, std::vector<float>* altitudes, const char* name)
    : CDILines(vertices, altitudes, name)
{
    // Overwrites the name as well, so a given name has to be set after it.
    LoadPolygonDefaults();
    if (name)
        m_strName = name;
}

CDIPolygon::CDIPolygon(std::vector<CVec3Temp<double>>& points, const char* name) : CDILines(points, name)
{
    LoadPolygonDefaults();
    if (name)
        m_strName = name;
}

// Loads no defaults: a null source leaves the members' initial values. Altitudes and vertex style
// are not taken over, and the bound is copied rather than worked out.
CDIPolygon::CDIPolygon(CDIPolygon* other)
{
    if (!other)
        return;
    m_clrLine = other->m_clrLine;
    m_nLineWidth = other->m_nLineWidth;
    m_vCoords = other->m_vCoords;
    m_clrFill = other->m_clrFill;
    m_bFill = other->m_bFill;
    m_strName = other->m_strName;
    lt = other->lt;
    br = other->br;
    m_vPoints.resize(m_vCoords.size());
    CalcBreaks();
}

CDIPolygon::~CDIPolygon() = default;

// The built-in values are set first because they are also the fallback for each setting that is
// read.
void CDIPolygon::LoadPolygonDefaults()
{
    m_clrFill = Gdiplus::Color(0xff000000);
    m_clrLine = Gdiplus::Color(0xff00ff00);
    m_nLineWidth = 1;
    m_clrFill = Gdiplus::Color(0x7800c800);
    m_bFill = 1;
    m_strName = "区域";
    if (!theRegFilePlanview)
        return;
    m_clrLine = theRegFilePlanview->GetColor("PLClr", m_clrLine);
    m_nLineWidth = int(theRegFilePlanview->GetLong("PLWid", m_nLineWidth));
    m_clrFill = theRegFilePlanview->GetColor("PFClr", m_clrFill);
    m_bFill = theRegFilePlanview->GetBool("PLFil", m_bFill);
    m_strName = theRegFilePlanview->GetString("PLNme", "区域");
}

void CDIPolygon::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_bFill << m_clrFill << m_nLineWidth << m_clrLine;
        SerializeVector(ar, m_vCoords);
        return;
    }
    ar >> m_bFill >> m_clrFill >> m_nLineWidth >> m_clrLine;
    // Stored vertices are appended to those already present, so an empty item ends up with just
    // the stored ones. The bound and screen points are not in the record and are made afresh
    // below.
    std::vector<CVec2Temp<double>> read;
    SerializeVector(ar, read);
    m_vCoords.insert(m_vCoords.end(), read.begin(), read.end());
    CalcBound();
    m_vPoints.resize(m_vCoords.size());
    CalcBreaks();
}

void CDIPolygon::SetKmlStyle(_kml_style_id* style)
{
    if (!style)
        return;
    m_nLineWidth = style->width;
    m_clrLine = Gdiplus::Color(SwapRedBlue(style->lineColor));
    m_clrFill = Gdiplus::Color(SwapRedBlue(style->polyColor));
    m_bFill = style->fill;
}

// The outline is tried first, then the inside, which counts even when m_bFill is 0. A line width
// of 4 gives a hit distance of 12; widths 0 and 1 both give 3.
int CDIPolygon::IsPicked(CPoint& point)
{
    // The outline of the whole ring with a polyline's hit distance; a ring
    // drawn by its fill alone keeps the distance of a one-pixel outline, so
    // its vertices can still be taken.
    if (PickSegments(point, 3.0f * float(std::max(m_nLineWidth, 1)), true))
        return 1;
    if (m_vPoints.size() < 3)
        return 0;
    return InsideWinding(m_vPoints, point.x, point.y) ? 1 : 0;
}

// The screen points only get their number here; they are zero until the copy is projected.
CDI_Base* CDIPolygon::Clone()
{
    auto* copy = new CDIPolygon();
    copy->m_strName = m_strName + "_clone";
    copy->m_clrLine = m_clrLine;
    copy->m_vCoords = m_vCoords;
    copy->m_nLineWidth = m_nLineWidth;
    copy->m_clrPoint = m_clrPoint;
    copy->m_nPointWidth = m_nPointWidth;
    copy->m_vAltitudes = m_vAltitudes;
    copy->m_clrFill = m_clrFill;
    copy->m_bFill = m_bFill;
    copy->m_vPoints.resize(copy->m_vCoords.size());
    copy->CalcBound();
    copy->CalcBreaks();
    return copy;
}

void CDIPolygon::ExportKml(FILE* file)
{
    if (!file || (m_nLineWidth <= 0 && !m_bFill))
        return;
    std::fprintf(file, "<Placemark>\n<name>%s</name>\n<Style>\n", KmlText(m_strName).GetString());
    if (m_nLineWidth > 0)
        std::fprintf(file, "<LineStyle>\n<color>%08x</color>\n<width>%d</width>\n</LineStyle>\n",
                     KmlColor(m_clrLine.GetValue()), m_nLineWidth);
    // Written even without a fill, because leaving the style out would not turn the fill off; the
    // explicit 0 does.
    std::fprintf(file, "<PolyStyle>\n<color>%08x</color>\n", KmlColor(m_clrFill.GetValue()));
    if (!m_bFill)
        std::fputs("<fill>0</fill>\n", file);
    std::fputs("</PolyStyle>\n</Style>\n<Polygon>\n<outerBoundaryIs>\n<LinearRing>\n<coordinates>\n", file);
    auto vertex = [&](const CVec2Temp<double>& v) {
        std::fprintf(file, "%s,%s,0 ", FloatToString(v.x).GetString(), FloatToString(v.y).GetString());
    };
    for (const CVec2Temp<double>& v : m_vCoords)
        vertex(v);
    // A LinearRing ends on its first vertex; a list that already does (a
    // closed region) is not closed twice.
    if (!m_vCoords.empty() && (m_vCoords.size() == 1 || !(m_vCoords.back() == m_vCoords.front())))
        vertex(m_vCoords[0]);
    std::fputs("</coordinates>\n</LinearRing>\n</outerBoundaryIs>\n</Polygon>\n</Placemark>\n", file);
}

// The fill goes first so that the outline lies on top. An item marked m_bOnePixel skips its shape
// but still reaches the label.
void CDIPolygon::Draw(Gdiplus::Graphics* g)
{
    const int count = int(m_vPoints.size());
    if (!m_bOnePixel && count > 0) {
        if (m_bFill) {
            Gdiplus::SolidBrush brush(m_clrFill);
            g->FillPolygon(&brush, m_vPoints.data(), count, Gdiplus::FillModeAlternate);
        }
        if (m_nLineWidth > 0) {
            Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
            g->DrawPolygon(&pen, m_vPoints.data(), count);
        }
    }
    DrawAreaLabel(g);
}

void CDIPolygon::DrawAreaLabel(Gdiplus::Graphics* g)
{
    if (m_nSelected == -1 || m_vPoints.empty() || !theGdiplus)
        return;
    // Starting from the opposite extremes lets the first point set all four sides. The box is in
    // pixels and only places the text; the area comes from the map vertices.
    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    for (const Gdiplus::PointF& p : m_vPoints) {
        left = std::min(left, p.X), top = std::min(top, p.Y);
        right = std::max(right, p.X), bottom = std::max(bottom, p.Y);
    }
    const double area = CMath::CalculateAcreagePolygon(m_vCoords);
    theGdiplus->DrawTextW(g, int((left + right) / 2), int((top + bottom) / 2), L"%gKm", area);
}

/*
 * Draws, stores and exports a bus line as a polyline with a filled box and a name for each
 * station. Geographic data (the vertices and the stations) is the source; screen points, boxes and
 * labels are derived from it. UpdateDrawTemp() sizes the derived lists, then one of the two
 * projection methods fills them, from a view passed in or from the2dMap, and Draw() reads only the
 * results. After the stations change, a projection has to run before the next Draw().
 */
#include "planview/DILineNames.h"

#include "planview/ChildView.h"

#include "geodex/Coordinate.h"
#include "paintkit/GdiArchive.h"

DI_REGISTER_KIND(DI_LINENAMES, CDILineNames);

// m_font needs CreateFontA() after its settings arrive, so the call is repeated wherever the font
// is copied or loaded.
CDILineNames::CDILineNames() : m_font("黑体", 12, Gdiplus::Color(0xffc80000))
{
    m_font.CreateFontA();
}

// A null line gives an item without vertices or stations, but with this box colour and size.
CDILineNames::CDILineNames(BUSLINE* line) : CDILineNames()
{
    m_clrBox = Gdiplus::Color(0xff7d7d00);
    m_nBoxHalf = 5;
    if (line) {
        for (int i = 0; i < line->m_route.GetSize(); ++i)
            m_vCoords.push_back(line->m_route[i] + line->m_vOffset);
        for (int i = 0; i < line->m_stations.GetSize(); ++i) {
            // Works on a copy, so adding the offset leaves the station inside the BUSLINE
            // unchanged.
            STATION station = line->m_stations[i];
            station.m_vPos += line->m_vOffset;
            m_vStations.push_back(station);
        }
    }
    UpdateDrawTemp();
}

CDILineNames::CDILineNames(const CDILineNames& other) : CDILines(other), m_font(other.m_font)
{
    *this = other;
}

CDILineNames& CDILineNames::operator=(const CDILineNames& other)
{
    if (this == &other)
        return *this;
    CDILines::operator=(other);
    m_vStations = other.m_vStations;
    m_clrBox = other.m_clrBox;
    m_nBoxHalf = other.m_nBoxHalf;
    m_font = other.m_font;
    m_font.CreateFontA();
    m_vBoxes = other.m_vBoxes;
    m_vLabels = other.m_vLabels;
    return *this;
}

CDILineNames::~CDILineNames() = default;

// Has to run before PlaceStation(), which indexes boxes and labels without a range check. It also
// fetches the names again, so a renamed station shows its new name after the next projection.
void CDILineNames::UpdateDrawTemp()
{
    m_vPoints.resize(m_vCoords.size());
    m_vBoxes.resize(m_vStations.size());
    m_vLabels.resize(m_vStations.size());
    for (size_t i = 0; i < m_vStations.size(); ++i)
        m_vLabels[i].text = m_vStations[i].m_strName;
}

// The box is centred on the point and the label starts at it. With m_nBoxHalf 5 and p at (100,
// 60), the box runs from (95, 55) and is 10 by 10 pixels.
void CDILineNames::PlaceStation(size_t i, const Gdiplus::PointF& p)
{
    const float h = float(m_nBoxHalf);
    m_vLabels[i].x = p.X;
    m_vLabels[i].y = p.Y;
    m_vBoxes[i] = Gdiplus::RectF(p.X - h, p.Y - h, 2 * h, 2 * h);
}

void CDILineNames::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    UpdateDrawTemp();
    if (!m_vCoords.empty())
        GetPositionByCroodinate(m_vCoords.data(), m_vPoints.data(), int(m_vCoords.size()), centre, size, pair);
    for (size_t i = 0; i < m_vStations.size(); ++i) {
        Gdiplus::PointF p;
        GetPositionByCroodinate(&m_vStations[i].m_vPos, &p, 1, centre, size, pair);
        PlaceStation(i, p);
    }
    RUN_ITEM& run = m_runItem.Edit();
    GetPositionByCroodinate(&run.m_vPos, &run.m_ptPos, 1, centre, size, pair);
}

// Without a map it returns before touching the lists, so the previous screen positions stay in
// use.
void CDILineNames::UpdatePDViewPoints()
{
    if (!the2dMap)
        return;
    UpdateDrawTemp();
    the2dMap->GetPosByCrood(m_vCoords, m_vPoints);
    for (size_t i = 0; i < m_vStations.size(); ++i) {
        Gdiplus::PointF p;
        the2dMap->GetPosByCrood(m_vStations[i].m_vPos, p);
        PlaceStation(i, p);
    }
}

void CDILineNames::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    if (m_nLineWidth > 0 && m_vPoints.size() > 1) {
        const Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
        g->DrawLines(&pen, m_vPoints.data(), int(m_vPoints.size()));
    }
    const Gdiplus::SolidBrush box(m_clrBox);
    for (const Gdiplus::RectF& r : m_vBoxes)
        g->FillRectangle(&box, r);
    for (const LABEL& label : m_vLabels) {
        // Length -1 means the text ends at its null character. A layout rectangle of zero width
        // and height gives GDI+ only a starting point, so the name is neither wrapped nor clipped.
        const wchar_t* text = label.text;
        g->DrawString(text, -1, m_font.GetFont(), Gdiplus::RectF(label.x, label.y, 0, 0), m_font.GetFormat(),
                      m_font.GetBrush());
    }
    if (m_runItem->m_bEnable)
        m_runItem.Edit().Draw(g);
}

// Only moves the item: the second corner and the size are ignored. With lt at (116, 40) and a new
// corner at (117, 39), vertices and stations all shift by (+1, -1).
void CDILineNames::SetBound(CVec2Temp<double>& plt, CVec2Temp<double>&, CSize&)
{
    const CVec2Temp<double> shift = plt - lt;
    for (CVec2Temp<double>& v : m_vCoords)
        v += shift;
    for (STATION& s : m_vStations)
        s.m_vPos += shift;
}

// The copy starts from a fresh item, so the run state and the selection are not carried over. The
// caller owns the returned object.
CDI_Base* CDILineNames::Clone()
{
    auto* copy = new CDILineNames();
    copy->m_strName = m_strName + "_clone";
    copy->m_clrLine = m_clrLine;
    copy->m_vCoords = m_vCoords;
    copy->m_nLineWidth = m_nLineWidth;
    copy->m_clrPoint = m_clrPoint;
    copy->m_nPointWidth = m_nPointWidth;
    copy->m_vAltitudes = m_vAltitudes;
    copy->CalcBound();
    copy->CalcBreaks();
    copy->m_vStations = m_vStations;
    copy->m_clrBox = m_clrBox;
    copy->m_nBoxHalf = m_nBoxHalf;
    copy->m_font = m_font;
    copy->m_font.CreateFontA();
    copy->UpdateDrawTemp();
    return copy;
}

void CDILineNames::ExportKml(FILE* file)
{
    if (!file)
        return;
    const CString name = KmlText(m_strName);
    ExportKmlLine(file, name);
    if (m_nBoxHalf > 0) {
        std::fprintf(file, "<Folder>\n<name>%s</name>\n", name.GetString());
        for (const STATION& s : m_vStations) {
            std::fprintf(file, "<Placemark>\n<name>%s</name>\n", KmlText(s.m_strName).GetString());
            std::fprintf(file, "<Point>\n<coordinates>\n%f,%f,0</coordinates>\n</Point>\n</Placemark>", s.m_vPos.x,
                         s.m_vPos.y);
        }
        std::fputs("</Folder>\n", file);
    }
}

void CDILineNames::Serialize(CArchive& ar)
{
    CDILines::Serialize(ar);
    m_font.Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_nBoxHalf << m_clrBox << int(m_vStations.size());
        for (STATION& s : m_vStations)
            s.Serialize(ar);
        return;
    }
    ar >> m_nBoxHalf >> m_clrBox;
    // The count is checked against the bytes left before the vector is sized, so a damaged record
    // cannot ask for a huge allocation.
    const int count = ReadBoundedCount(ar, STATION::kMinRecordBytes);
    m_vStations.assign(size_t(count), STATION());
    for (STATION& s : m_vStations)
        s.Serialize(ar);
    m_font.CreateFontA();
    UpdateDrawTemp();
    m_runItem.Edit().SetLines(m_vCoords);
    Run();
}

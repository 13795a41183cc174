/*
 * Stores, copies, draws and measures a bus line. Serialize keeps one fixed field order for both
 * directions, and on loading each count passes ReadBoundedCount before an array is sized. Draw
 * adds m_vOffset to the route and the stations on the way to the screen, while the stored
 * coordinates stay unshifted; GetStationLongness measures those stored positions. Draw also needs
 * m_pOption, which copying, Reset and loading leave alone.
 */
#include "planview/BUSLINE.h"

#include "planview/ChildView.h"
#include "planview/OptionBusline.h"

#include "geodex/Math.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiArchive.h"
#include "win/Codepage.h"
#include "win/Exception.h"

#include <vector>

int ReadBoundedCount(CArchive& ar, ULONGLONG minBytes)
{
    int count = 0;
    ar >> count;
    // The negative test comes first, since the cast would turn -1 into a huge value. The product
    // is formed in 64 bits, so a large count is not cut off: with 34 bytes left and minBytes 17, a
    // count of 2 passes and 3 (51 bytes) throws.
    if (count < 0 || ULONGLONG(count) * minBytes > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    return count;
}

void STATION::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_strName << m_vPos;
    else
        ar >> m_strName >> m_vPos;
}

BUSLINE& BUSLINE::operator=(const BUSLINE& other)
{
    if (this == &other)
        return *this;
    m_strName = other.m_strName;
    m_vOffset = other.m_vOffset;
    m_stations.Copy(other.m_stations);
    m_route.Copy(other.m_route);
    // m_pOption is not copied. The copy constructor runs through here too, so a new copy starts
    // with a null pointer and draws nothing until its owner sets one.
    return *this;
}

void BUSLINE::Reset()
{
    m_strName = "";
    m_vOffset = CVec2Temp<double>(0, 0);
    m_stations.RemoveAll();
    m_route.RemoveAll();
}

void BUSLINE::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strName << m_vOffset.x << m_vOffset.y << m_stations.GetSize();
        for (int i = 0; i < m_stations.GetSize(); ++i)
            m_stations[i].Serialize(ar);
        ar << m_route.GetSize();
        for (int i = 0; i < m_route.GetSize(); ++i)
            ar << m_route[i];
        return;
    }
    ar >> m_strName >> m_vOffset.x >> m_vOffset.y;
    const int stations = ReadBoundedCount(ar, STATION::kMinRecordBytes);
    m_stations.SetSize(stations);
    for (int i = 0; i < stations; ++i)
        m_stations[i].Serialize(ar);
    // A route point is two float64 values, 16 bytes.
    const int points = ReadBoundedCount(ar, 16);
    m_route.SetSize(points);
    for (int i = 0; i < points; ++i)
        ar >> m_route[i];
}

void BUSLINE::Draw(Gdiplus::Graphics* g)
{
    if (!g || !m_pOption || !the2dMap)
        return;
    const COptionBusline& option = *m_pOption;
    if (m_route.GetSize() > 0 && option.m_nLineWidth > 0) {
        std::vector<Gdiplus::PointF> points(size_t(m_route.GetSize()));
        for (int i = 0; i < m_route.GetSize(); ++i) {
            CVec2Temp<double> p = m_route[i] + m_vOffset;
            the2dMap->GetPosByCrood(p, points[size_t(i)]);
        }
        const Gdiplus::Pen pen(option.m_clrLine, Gdiplus::REAL(option.m_nLineWidth));
        // A line needs two points; a route of one point draws nothing.
        if (points.size() > 1)
            g->DrawLines(&pen, points.data(), int(points.size()));
    }
    // The option's size only switches stations on or off, names included, because the names are
    // drawn inside this loop.
    if (m_stations.GetSize() > 0 && option.m_nStationSize > 0) {
        const Gdiplus::SolidBrush dot(option.m_clrStation);
        const float r = kStationDiameter / 2;
        for (int i = 0; i < m_stations.GetSize(); ++i) {
            CVec2Temp<double> position = m_stations[i].m_vPos + m_vOffset;
            Gdiplus::PointF p;
            the2dMap->GetPosByCrood(position, p);
            g->FillEllipse(&dot, p.X - r, p.Y - r, kStationDiameter, kStationDiameter);
            if (option.m_bShowNames) {
                const std::wstring name = win::Utf8ToWide(m_stations[i].m_strName.GetString());
                CGdiFont& font = m_pOption->m_font;
                g->DrawString(name.c_str(), -1, font.GetFont(), Gdiplus::RectF(p.X, p.Y, 0, 0), font.GetFormat(),
                              font.GetBrush());
            }
        }
    }
}

double BUSLINE::GetStationLongness(int first, int last)
{
    // last is itself used as an index (i + 1 below), so it must be a valid station. For stations 0
    // to 2, the range 0 to 2 adds the legs 0-1 and 1-2.
    if (first < 0 || last >= m_stations.GetSize() || first >= last)
        return 0.0;
    double km = 0;
    for (int i = first; i < last; ++i) {
        const CVec2Temp<double>& a = m_stations[i].m_vPos;
        const CVec2Temp<double>& b = m_stations[i + 1].m_vPos;
        km += CMath::CalculateDistance(a.x, a.y, b.x, b.y);
    }
    return km;
}

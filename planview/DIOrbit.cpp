/*
 * Computes a satellite's current position and one revolution of its ground track from its orbital
 * elements, then draws both on the map. LoadLines needs m_tle filled in; it computes the points,
 * finds the date line jumps and loads the picture. UpdatePoints then projects track and position
 * for Draw and IsPicked. Time comes from one replaceable clock shared by the whole program.
 */
#include "planview/DIOrbit.h"

#include "planview/ItemZoom.h"

#include "geodex/Coordinate.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "win/Codepage.h"

#include <atomic>
#include <cmath>

namespace {

std::time_t SystemUtc()
{
    return std::time(nullptr);
}

// Atomic, so the clock can be replaced on one thread while another reads it.
std::atomic<CDIOrbit::UtcClock> s_clock{SystemUtc};

std::unique_ptr<Gdiplus::Image> LoadPicture(const CString& path)
{
    if (path.IsEmpty())
        return nullptr;
    std::unique_ptr<Gdiplus::Image> image(new Gdiplus::Image(win::Utf8ToWide(path.GetString()).c_str(), FALSE));
    // A failed load gives null like an empty path does, and Draw then falls back to a circle.
    if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0)
        return nullptr;
    return image;
}

} // namespace

CDIOrbit::UtcClock CDIOrbit::SetUtcClock(UtcClock clock)
{
    // Null brings the system clock back. The previous clock is returned so that a caller can
    // restore it.
    return s_clock.exchange(clock ? clock : SystemUtc);
}

std::time_t CDIOrbit::UtcNow()
{
    return s_clock.load()();
}

CDIOrbit::CDIOrbit() = default;

CDIOrbit::CDIOrbit(const CDIOrbit& other) : CDI_Base(other)
{
    *this = other;
}

CDIOrbit& CDIOrbit::operator=(const CDIOrbit& other)
{
    if (this == &other)
        return *this;
    CDI_Base::operator=(other);
    m_tle = other.m_tle;
    m_track = other.m_track;
    m_vPos = other.m_vPos;
    m_fAltitude = other.m_fAltitude;
    m_nTimeOfDay = other.m_nTimeOfDay;
    m_ptScreen = other.m_ptScreen;
    m_pImage.reset(other.m_pImage ? other.m_pImage->Clone() : nullptr);
    m_trackScreen = other.m_trackScreen;
    m_splits = other.m_splits;
    return *this;
}

CDIOrbit::~CDIOrbit() = default;

void CDIOrbit::LoadLines()
{
    // The arrays are sized together because UpdatePoints writes one screen point for each track
    // point. On later runs a step that cannot be calculated keeps its earlier value.
    if (m_track.empty()) {
        m_track.assign(kTrackPoints, CVec2Temp<double>(0, 0));
        m_trackScreen.assign(kTrackPoints, Gdiplus::PointF());
    }
    CSGP sgp;
    sgp.CloneTLE(&m_tle);
    const std::time_t now = s_clock.load()();
    std::tm utc{};
    gmtime_r(&now, &utc);
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    const double epoch = CSGP_Time::TimeNORAD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                              utc.tm_min, utc.tm_sec);
    const double jd = CSGP_Time::Julian_Date_of_Epoch(epoch);
    if (sgp.Calculate_Pos(jd)) {
        m_vPos = CVec2Temp<double>(sgp.m_dSubLongitude, sgp.m_dSubLatitude);
        m_fAltitude = float(sgp.m_dSubAltitude);
        m_nTimeOfDay = uint32_t(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
    }
    if (m_tle.m_dMeanMotion > 0) {
        // The mean motion is in radians per minute, so this is the period in days divided by the
        // points. At 0.0628 the period is about 100 minutes and a step about 17 seconds.
        const double step = (2 * M_PI / m_tle.m_dMeanMotion) / 1440.0 / kTrackPoints;
        // Point 120 falls on the current time; the last, 359, lies 239 steps after it.
        const double start = jd - kStepsBefore * step;
        for (int i = 0; i < kTrackPoints; ++i) {
            if (sgp.Calculate_Pos(start + i * step))
                m_track[size_t(i)] = CVec2Temp<double>(sgp.m_dSubLongitude, sgp.m_dSubLatitude);
        }
    }
    CalcSplits();
    m_pImage = LoadPicture(m_tle.m_strIconPath);
}

void CDIOrbit::CalcSplits()
{
    m_splits.clear();
    for (size_t i = 1; i < m_track.size(); ++i) {
        // Going from 179 to -179 is a change of 358 degrees, so the index of the second point
        // starts a new piece.
        if (std::fabs(m_track[i].x - m_track[i - 1].x) > kSplitDegrees)
            m_splits.push_back(int(i));
    }
}

void CDIOrbit::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    if (!m_track.empty())
        GetPositionByCroodinate(m_track.data(), m_trackScreen.data(), int(m_track.size()), centre, size, pair);
    ProjectPoint(m_vPos, m_ptScreen, centre, size, pair);
}

int CDIOrbit::IsPicked(CPoint& pt)
{
    if (!(m_nFlags & 1))
        return 0;
    // The hit square matches what Draw shows: 16 pixels each way with a picture, 5 with the
    // circle.
    const float half = float(m_pImage ? kImageSide : kNoImageSide) / 2;
    return m_ptScreen.X - half <= pt.x && pt.x < m_ptScreen.X + half && m_ptScreen.Y - half <= pt.y &&
           pt.y < m_ptScreen.Y + half;
}

void CDIOrbit::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    if (m_tle.m_nWidth > 0 && !m_trackScreen.empty()) {
        const Gdiplus::Pen pen(Gdiplus::Color(ARGB(m_tle.m_nColor)), Gdiplus::REAL(m_tle.m_nWidth));
        int from = 0;
        std::vector<int> ends = m_splits;
        // The track's end closes the last piece. Splits 50 and 200 of 360 points give 0 to 49, 50
        // to 199 and 200 to 359.
        ends.push_back(int(m_trackScreen.size()));
        for (int end : ends) {
            // A line needs two points, so a piece of one is left out.
            if (end - from >= 2)
                g->DrawLines(&pen, m_trackScreen.data() + from, end - from);
            from = end;
        }
    }
    if (m_pImage) {
        g->DrawImage(m_pImage.get(), m_ptScreen.X - kImageSide / 2, m_ptScreen.Y - kImageSide / 2,
                     Gdiplus::REAL(kImageSide), Gdiplus::REAL(kImageSide));
    } else {
        const Gdiplus::Pen yellow(Gdiplus::Color(0xffffff00), 3);
        g->DrawEllipse(&yellow, m_ptScreen.X - kNoImageSide / 2, m_ptScreen.Y - kNoImageSide / 2,
                       Gdiplus::REAL(kNoImageSide), Gdiplus::REAL(kNoImageSide));
    }
}

CString CDIOrbit::GetTipText()
{
    CString text;
    // The time is split without leading zeros: 3725 seconds read 1:2:5. Longitude, latitude and
    // altitude in km follow the name.
    text.Format("%d:%d:%d\r\n%s\r\n%f\n%f\n%f", int(m_nTimeOfDay / 3600), int(m_nTimeOfDay / 60 % 60),
                int(m_nTimeOfDay % 60), m_tle.m_strName.GetString(), m_vPos.x, m_vPos.y, double(m_fAltitude));
    return text;
}

/*
 * Animates arrows and a dash pattern along a polyline. SetCoord or loading fills m_vCoords,
 * UpdatePoints projects them into m_vPoints, RunAt places the arrows and sets the dash for one
 * moment, and Draw paints what the last step left. After a new projection the arrows keep their
 * old places until Run is called again.
 */
#include "planview/DIFlow.h"

#include "planview/Bound.h"

#include "geodex/Coordinate.h"
#include "gdiplus/Graphics.h"
#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"
#include "win/Archive.h"

#include <chrono>
#include <cmath>
#include <cstdio>

DI_REGISTER_KIND(DI_FLOW, CDIFlow);

namespace {
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
constexpr int MIN_SPACING = 5; // pixels between kept screen points
} // namespace

std::uint32_t CDIFlow::TickCount()
{
    using namespace std::chrono;
    // A steady clock ignores changes of the system time. The 32-bit value wraps after about 49.7
    // days, which the unsigned subtraction in RunAt absorbs: start 0xFFFFFFF0 and now 0x10 give 32
    // ms.
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CDIFlow::CDIFlow()
{
    m_strName = "流向";
    m_nStartTime = TickCount();
    Run();
}

CDIFlow::~CDIFlow() = default;

void CDIFlow::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    SerializeVector(ar, m_vCoords);
    if (ar.IsStoring()) {
        ar << m_clrLine << m_nLineWidth << m_clrArrow << m_nArrowThick << m_nArrowWidth << m_nArrowLength
           << m_nArrowSpacing << m_nArrowAngle;
        return;
    }
    ar >> m_clrLine >> m_nLineWidth >> m_clrArrow >> m_nArrowThick >> m_nArrowWidth >> m_nArrowLength >>
        m_nArrowSpacing >> m_nArrowAngle;
    m_vPoints.resize(m_vCoords.size());
}

int CDIFlow::operator==(CDI_Base* other)
{
    auto* flow = dynamic_cast<CDIFlow*>(other);
    // The name alone decides; points and style are not compared.
    return flow && flow->Type() == DI_FLOW && m_strName == flow->m_strName ? 1 : 0;
}

void CDIFlow::GetDetailInfo(char* out)
{
    std::sprintf(out, "点数:%d", int(m_vCoords.size()));
}

void CDIFlow::SetCoord(CVec2Temp<double>& point)
{
    // Only a repeat of the last point is dropped, which avoids a segment of length 0; a line may
    // still return to an earlier point.
    if (m_vCoords.empty() || !(m_vCoords.back() == point))
        m_vCoords.push_back(point);
    m_vPoints.resize(m_vCoords.size());
}

void CDIFlow::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    // Points closer than MIN_SPACING can be left out, so do not use an index into m_vPoints for
    // m_vCoords.
    GetPositionByCroodinate(m_vCoords, m_vPoints, MIN_SPACING, centre, size, pair);
}

void CDIFlow::CalcBound()
{
    Get_CoordsToBound(m_vCoords, lt, br);
}

int CDIFlow::Run()
{
    return RunAt(TickCount());
}

int CDIFlow::RunAt(std::uint32_t now)
{
    // With fewer than two points the arrows and dash of the previous step stay as they are.
    if (m_vPoints.size() < 2)
        return 0;
    m_vLengths.clear();
    m_fTotal = 0;
    for (size_t i = 0; i + 1 < m_vPoints.size(); ++i) {
        m_vLengths.push_back(PointFLength(m_vPoints[i], m_vPoints[i + 1]));
        m_fTotal += m_vLengths.back();
    }
    const double pitch = double(m_nArrowSpacing) + double(m_nArrowWidth);
    const double t = double(std::uint32_t(now - m_nStartTime));
    // t is in milliseconds, so the speed is in pixels per second: 3000 ms at speed 20 gives 60
    // pixels.
    const double travelled = t * m_nSpeed * 0.001;
    m_vArrows.clear();
    // A pitch of 0 or less (from a file or the dialog) would never reach the end.
    if (pitch > 0 && m_fTotal > 0) {
        // With a total of 100, a pitch of 30 and 250 travelled, the remainders are 50 and then 20,
        // so arrows stand at 20, 50 and 80. A negative speed leaves a negative remainder, which
        // one added pitch brings back into range.
        double offset = std::fmod(std::fmod(travelled, double(m_fTotal)), pitch);
        if (offset < 0)
            offset += pitch;
        size_t segment = 0;
        double start = 0; // cumulative length at the start of the segment
        for (double d = offset; d < m_fTotal; d += pitch) {
            // d only grows, so the walk never goes back. For lengths 40 and 60, d = 50 lands 10
            // pixels into the second segment. The index test holds the walk on the last segment.
            while (segment + 1 < m_vLengths.size() && start + m_vLengths[segment] < d) {
                start += m_vLengths[segment];
                ++segment;
            }
            const float angle = PointFAngle(m_vPoints[segment], m_vPoints[segment + 1]);
            const double along = d - start;
            m_vArrows.push_back({float(m_vPoints[segment].X + along * std::cos(angle)),
                                 float(m_vPoints[segment].Y + along * std::sin(angle)), angle});
        }
    }
    const long long steps = (long long)std::floor(t * 0.001 * m_nSpeed);
    // The first dash shrinks from 16 to 1 and starts over, which moves the pattern along: 20 steps
    // give 12. The double remainder also handles negative steps (-3 gives 3). The result is never
    // 0, the value Draw takes as no step yet.
    m_fDash[0] = float(16 - (((steps % 16) + 16) % 16));
    m_fDash[1] = 6;
    m_fDash[2] = 10;
    m_fDash[3] = 6;
    return 1;
}

void CDIFlow::Draw(Gdiplus::Graphics* g)
{
    const int count = int(m_vPoints.size());
    if (m_nLineWidth > 0 && count > 1) {
        Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
        // Before the first step the pattern is all zero, which no pen takes: solid until then.
        if (m_fDash[0] > 0)
            pen.SetDashPattern(m_fDash, 4);
        g->DrawLines(&pen, m_vPoints.data(), count);
    }
    if (m_nArrowThick > 0) {
        Gdiplus::Pen pen(m_clrArrow, Gdiplus::REAL(m_nArrowThick));
        const double b = m_nArrowLength / 2.0;
        // This is the length of each head line; RunAt also adds it to the spacing between arrows.
        const double W = m_nArrowWidth;
        // The option is in degrees and needs converting, while arrow.angle goes into cos and sin
        // as it is.
        const double g0 = m_nArrowAngle * RADIANS_PER_DEGREE;
        for (const ARROW& arrow : m_vArrows) {
            const double a = arrow.angle;
            // The stored position is the middle of the arrow, with half its length on each side.
            const Gdiplus::PointF tail(Gdiplus::REAL(arrow.x - b * std::cos(a)), Gdiplus::REAL(arrow.y - b * std::sin(a)));
            const Gdiplus::PointF tip(Gdiplus::REAL(arrow.x + b * std::cos(a)), Gdiplus::REAL(arrow.y + b * std::sin(a)));
            const Gdiplus::PointF h1(Gdiplus::REAL(tip.X - W * std::cos(a - g0)), Gdiplus::REAL(tip.Y - W * std::sin(a - g0)));
            const Gdiplus::PointF h2(Gdiplus::REAL(tip.X - W * std::cos(a + g0)), Gdiplus::REAL(tip.Y - W * std::sin(a + g0)));
            g->DrawLine(&pen, tail, tip);
            g->DrawLine(&pen, h1, tip);
            g->DrawLine(&pen, h2, tip);
        }
    }
}

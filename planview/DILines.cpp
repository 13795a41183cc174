/*
 * Keeps a polyline in longitude and latitude, projects it to screen points for drawing and
 * picking, and animates a marker along it. The vertices are the source; altitudes and time steps
 * run parallel to them by index, while bound, breaks, screen points and segment lengths are
 * derived and have to follow a change. Run() turns playback time into a marker position using the
 * lengths or the time steps, then projects it for Draw(). The run state and the break list are
 * allocated on first use, so a plain line stays small.
 */
#include "planview/DILines.h"

#include "planview/ChildView.h"
#include "planview/kml_style_id.h"

#include "basekit/Timer.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "gdiplus/Graphics.h"
#include "opt/RegFile.h"
#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"
#include "terrainkit/SRTM.h"
#include "win/Archive.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

DI_REGISTER_KIND(DI_LINES, CDILines);

namespace {

// VectorAngle() results are multiplied by this because GDI+ rotates in degrees.
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
// Ten metres; DeleteSamePoints() merges neighbours at this distance or closer.
constexpr double SAME_POINT_KM = 0.01;

// Without a timer the time is 0, which leaves a uniform run at its start.
std::uint64_t PlaybackTime()
{
    return theTimer ? theTimer->m_drawItemRun.GetTime() : 0;
}

// Without terrain data the result is NO_DATA, not 0, so callers can tell a missing height from sea
// level.
float GroundHeight(CVec2Temp<double> point)
{
    float height = CSRTM::NO_DATA;
    if (theSrtm)
        theSrtm->GetAltitude(point, height, 1);
    return height;
}

// Without a map, out keeps its previous value.
void ScreenPosition(CVec2Temp<double>& coord, Gdiplus::PointF& out)
{
    if (the2dMap)
        the2dMap->GetPosByCrood(coord, out);
}

// A count read from a record, checked against the bytes that could hold it.
int ReadCount(CArchive& ar, size_t elementSize)
{
    int count = 0;
    ar >> count;
    // The sign is tested first, because a negative count would turn into a huge unsigned number.
    // The product is 64 bits wide: 5 elements of 4 bytes need 20 bytes, so 19 bytes left throws.
    if (count < 0 || ULONGLONG(count) * elementSize > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    return count;
}

} // namespace

// ---------------------------------------------------------------- RUN_ITEM

CDILines::RUN_ITEM::RUN_ITEM() = default;
CDILines::RUN_ITEM::~RUN_ITEM() = default;

CDILines::RUN_ITEM::RUN_ITEM(const RUN_ITEM& other)
{
    *this = other;
}

// Copies the whole state but loads the picture again from its path. If that file can no longer be
// loaded, the copy keeps the path, has no image, and Draw() falls back to the small circle.
CDILines::RUN_ITEM& CDILines::RUN_ITEM::operator=(const RUN_ITEM& other)
{
    if (this == &other)
        return *this;
    m_bEnable = other.m_bEnable;
    m_fSpeed = other.m_fSpeed;
    m_nRepeat = other.m_nRepeat;
    m_clrColor = other.m_clrColor;
    m_nWidth = other.m_nWidth;
    m_nMoveMode = other.m_nMoveMode;
    m_bAutoDir = other.m_bAutoDir;
    m_bShowPic = other.m_bShowPic;
    m_ptAlign = other.m_ptAlign;
    m_vTimes = other.m_vTimes;
    m_nStartTime = other.m_nStartTime;
    m_vLengths = other.m_vLengths;
    m_fTotal = other.m_fTotal;
    m_vPos = other.m_vPos;
    m_ptPos = other.m_ptPos;
    m_dAngle = other.m_dAngle;
    m_nLastTime = other.m_nLastTime;
    m_nCurrent = other.m_nCurrent;
    // Each run state owns its own picture.
    m_pImage.reset();
    // Set outside the condition, so a path whose picture failed to load is still copied.
    m_strPicture = other.m_strPicture;
    if (other.m_pImage)
        LoadPicture(other.m_strPicture);
    return *this;
}

// Stores one length per segment, n - 1 for n vertices, and their sum. CalcPos() walks these
// lengths and not the vertices, so they must be rebuilt before a uniform run on changed vertices.
// Fewer than two vertices leave a total of 0, which Run() takes as nothing to move along.
void CDILines::RUN_ITEM::SetLines(std::vector<CVec2Temp<double>>& vertices)
{
    m_vLengths.clear();
    m_fTotal = 0;
    if (vertices.size() < 2)
        return;
    for (size_t i = 0; i + 1 < vertices.size(); ++i) {
        const float length = float(CMath::CalculateDistance(vertices[i].x, vertices[i].y, vertices[i + 1].x,
                                                            vertices[i + 1].y));
        m_vLengths.push_back(length);
        m_fTotal += length;
    }
}

// Turns elapsed time into a segment and a distance into it, running to and fro: odd passes go
// backward from the last vertex. Take lengths 2 and 3 and speed 60. After 180000 ms the distance
// is 3, giving segment 1, offset 1, forward. After 420000 ms it is 7: one full pass of 5 is done
// and 2 remain, giving segment 1, offset 2, measured back from the last vertex.
void CDILines::RUN_ITEM::CalcPos(int& index, float& offset, int& backward)
{
    const double t = double(PlaybackTime());
    double d = t * m_fSpeed / 3600000.0;
    // A speed read from a file can be anything: a pass count past what an
    // integer holds plays forward.
    const double passes = m_fTotal > 0 ? std::trunc(d / m_fTotal) : 0;
    // Only the parity of the pass count matters. The limit lies just below 2^53, up to which a
    // double still holds every whole number, so odd and even can be told apart.
    backward = std::isfinite(passes) && std::fabs(passes) < 9.0e15 ? int(std::fmod(passes, 2.0)) : 0;
    if (m_fTotal > 0)
        d = std::fmod(d, double(m_fTotal));
    const int segments = int(m_vLengths.size());
    if (!backward) {
        index = 0;
        // The total and the subtractions are rounded, so the walk can pass the last segment: index
        // then equals the segment count, or -1 when going backward. Run() checks for both before
        // using it.
        while (index < segments && d >= m_vLengths[index]) {
            d -= m_vLengths[index];
            ++index;
        }
    } else {
        index = segments - 1;
        while (index >= 0 && d >= m_vLengths[index]) {
            d -= m_vLengths[index];
            --index;
        }
    }
    offset = float(d);
}

// Picks the vertex for the current playback second: the first one whose summed steps reach it.
// With steps 0, 10, 20, second 10 gives vertex 1 and second 11 gives vertex 2.
void CDILines::RUN_ITEM::MovePos()
{
    m_nLastTime = (unsigned long)PlaybackTime();
    unsigned long s = m_nLastTime / 1000;
    // During the first second m_nCurrent stays as it was.
    if (s == 0)
        return;
    // Summed in 64 bits, because unsigned long has 32 bits on Windows and a few large steps would
    // overflow it.
    unsigned long long sum = 0;
    for (unsigned long step : m_vTimes)
        sum += step;
    // Also covers an empty step list, and prevents a modulo by zero below.
    if (sum == 0) {
        m_nCurrent = 0;
        return;
    }
    // Whole repeats of the track change nothing.
    if (s > sum)
        s = (unsigned long)((s - 1) % sum + 1);
    // s now lies between 1 and sum. With a sum of 30, second 31 became 1 and second 60 became 30,
    // so the end of a repeat still shows the last vertex instead of jumping to the first.
    for (size_t i = 0; i < m_vTimes.size(); ++i) {
        if (m_vTimes[i] >= s) {
            m_nCurrent = int(i);
            return;
        }
        // Cannot wrap below zero: this step was just found to be smaller than s.
        s -= m_vTimes[i];
    }
    m_nCurrent = 0;
}

void CDILines::RUN_ITEM::Draw(Gdiplus::Graphics* g)
{
    if (m_bShowPic && m_pImage) {
        if (m_bAutoDir) {
            // The image is drawn with its align point at the origin, turned there, and only then
            // moved to the marker position. Swapping the two transforms would swing the picture
            // around the corner of the view.
            g->RotateTransform(Gdiplus::REAL(m_dAngle), Gdiplus::MatrixOrderPrepend);
            g->TranslateTransform(m_ptPos.X, m_ptPos.Y, Gdiplus::MatrixOrderAppend);
            g->DrawImage(m_pImage.get(), Gdiplus::INT(-m_ptAlign.x), Gdiplus::INT(-m_ptAlign.y));
            // Leaves g with the identity transform, so a caller that had set its own must set it
            // again afterwards.
            g->ResetTransform();
        } else {
            g->DrawImage(m_pImage.get(), m_ptPos.X - Gdiplus::REAL(m_ptAlign.x), m_ptPos.Y - Gdiplus::REAL(m_ptAlign.y));
        }
        return;
    }
    Gdiplus::Pen pen(m_clrColor, Gdiplus::REAL(m_nWidth));
    g->DrawEllipse(&pen, m_ptPos.X - 1, m_ptPos.Y - 1, 2.0f, 2.0f);
}

// Returns 1 when a usable picture is held. A null or empty path just removes the picture; an image
// with zero width or height counts as a failed load. The path is kept even when loading fails, so
// it is still written to the record.
int CDILines::RUN_ITEM::LoadPicture(const char* path)
{
    m_pImage.reset();
    m_strPicture = path ? path : "";
    if (!m_strPicture.IsEmpty()) {
        m_pImage.reset(CGdiplus::LoadImageUnlock(m_strPicture));
        if (m_pImage && (m_pImage->GetWidth() == 0 || m_pImage->GetHeight() == 0))
            m_pImage.reset();
    }
    return m_pImage ? 1 : 0;
}

// The loading half must read in exactly the order the storing half writes. Lengths, position and
// image are not in the record; the owning line rebuilds them after loading.
void CDILines::RUN_ITEM::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_bEnable << m_fSpeed << m_nRepeat << m_clrColor << m_nWidth << m_bAutoDir;
        ar << m_strPicture;
        ar << m_bShowPic << int(m_ptAlign.x) << int(m_ptAlign.y) << m_nMoveMode << int(m_nStartTime);
        ar << int(m_vTimes.size());
        for (unsigned long step : m_vTimes)
            ar << int(step);
        return;
    }
    int alignX = 0, alignY = 0, start = 0;
    ar >> m_bEnable >> m_fSpeed >> m_nRepeat >> m_clrColor >> m_nWidth >> m_bAutoDir;
    ar >> m_strPicture;
    ar >> m_bShowPic >> alignX >> alignY >> m_nMoveMode >> start;
    m_ptAlign = CPoint(alignX, alignY);
    // Passing through unsigned int avoids sign extension where unsigned long has 64 bits: a stored
    // -1 comes back as 4294967295.
    m_nStartTime = (unsigned long)(unsigned int)start;
    const int count = ReadCount(ar, sizeof(int));
    // Read into a local list and swapped in at the end, so an archive exception halfway leaves
    // m_vTimes as it was.
    std::vector<unsigned long> steps(static_cast<size_t>(count));
    for (unsigned long& step : steps) {
        int value = 0;
        ar >> value;
        step = (unsigned long)(unsigned int)value;
    }
    m_vTimes.swap(steps);
}

// --------------------------------------------------------------- RUN_STATE

CDILines::RUN_STATE::RUN_STATE(const RUN_STATE& other)
    : m_pItem(other.m_pItem ? std::make_unique<RUN_ITEM>(*other.m_pItem) : nullptr)
{
}

// Makes a deep copy, so two lines never share a run state. An existing item is overwritten in
// place, which keeps references obtained from Edit() valid; an empty source deletes it, and such
// references with it.
CDILines::RUN_STATE& CDILines::RUN_STATE::operator=(const RUN_STATE& other)
{
    if (this == &other)
        return *this;
    if (!other.m_pItem)
        m_pItem.reset();
    else if (m_pItem)
        *m_pItem = *other.m_pItem;
    else
        m_pItem = std::make_unique<RUN_ITEM>(*other.m_pItem);
    return *this;
}

CDILines::RUN_STATE::~RUN_STATE() = default;

// Creates the run state on first use. Code that only reads should test a field through -> first,
// or each line it visits gets an allocation.
CDILines::RUN_ITEM& CDILines::RUN_STATE::Edit()
{
    if (!m_pItem)
        m_pItem = std::make_unique<RUN_ITEM>();
    return *m_pItem;
}

// One default item shared by all lines, hence const: a write here would show up in each of them.
const CDILines::RUN_ITEM& CDILines::RUN_STATE::Idle()
{
    static const RUN_ITEM idle;
    return idle;
}

// ---------------------------------------------------------------- CDILines

CDILines::CDILines()
{
    LoadDefaults();
}

// The vectors are copied, and altitudes may be null. A null name keeps the default one.
CDILines::CDILines(std::vector<CVec2Temp<double>>& vertices, std::vector<float>* altitudes, const char* name)
{
    LoadDefaults();
    m_vCoords = vertices;
    if (name)
        m_strName = name;
    if (altitudes)
        m_vAltitudes = *altitudes;
    AfterVertices();
}

CDILines::CDILines(std::vector<CVec3Temp<double>>& points, const char* name)
{
    LoadDefaults();
    m_vCoords.reserve(points.size());
    m_vAltitudes.reserve(points.size());
    for (const CVec3Temp<double>& p : points) {
        m_vCoords.emplace_back(p.x, p.y);
        m_vAltitudes.push_back(float(p.z));
    }
    if (name)
        m_strName = name;
    AfterVertices();
}

// Does not call LoadDefaults(), so the stored name and colours are not applied. Each vertex gets
// the same altitude.
CDILines::CDILines(const char* name, std::vector<CVec2Temp<double>>& vertices, float altitude)
{
    if (name)
        m_strName = name;
    m_vCoords = vertices;
    m_vAltitudes.assign(vertices.size(), altitude);
    AfterVertices();
}

CDILines::~CDILines() = default;

// The name is set before the check, so it exists even when there is no settings file; colours and
// widths then keep their initial values.
void CDILines::LoadDefaults()
{
    m_strName = "折线";
    if (!theRegFilePlanview)
        return;
    m_strName = theRegFilePlanview->GetString("LNme", "折线");
    m_clrLine = theRegFilePlanview->GetColor("LLClr", Gdiplus::Color(0xff00ff00));
    m_nLineWidth = int(theRegFilePlanview->GetLong("LLWid", 1));
    m_clrPoint = theRegFilePlanview->GetColor("LPClr", Gdiplus::Color(0xffff0000));
    m_nPointWidth = int(theRegFilePlanview->GetLong("LPWid", 1));
}

void CDILines::AfterVertices()
{
    // The screen points come with the first projection: lines read by the
    // hundred thousand hold no second copy of their vertices until drawn.
    CalcBound();
    // Without a map m_vPoints stays empty, and Draw() shows no line until UpdatePoints() has run.
    UpdatePDViewPoints();
    CalcZoomFromBound();
    CalcBreaks();
}

const std::vector<int>& CDILines::BREAKS::List() const
{
    static const std::vector<int> none;
    return m_pList ? *m_pList : none;
}

// The list is allocated with the first break, so a line that never crosses ±180 holds only a null
// pointer.
void CDILines::BREAKS::push_back(int index)
{
    if (!m_pList)
        m_pList = std::make_unique<std::vector<int>>();
    m_pList->push_back(index);
}

// A break is the index of the vertex after the crossing. From 179 to -179 the difference is 358,
// so the second vertex becomes a break; a difference of exactly 180 does not. Indices are added in
// ascending order, which Draw() relies on.
void CDILines::CalcBreaks()
{
    m_vBreaks.clear();
    // Only a segment across ±180 is left out: the shorter way between two
    // longitudes more than 180 degrees apart runs over the date line.
    for (size_t i = 1; i < m_vCoords.size(); ++i) {
        if (std::fabs(m_vCoords[i].x - m_vCoords[i - 1].x) > 180)
            m_vBreaks.push_back(int(i));
    }
}

void CDILines::Serialize(CArchive& ar)
{
    CDI_Base::Serialize(ar);
    // A line without a run state writes a default one. The record layout stays the same, and
    // saving does not allocate a state in the line itself.
    if (!ar.IsStoring() || m_runItem.IsMade())
        m_runItem.Edit().Serialize(ar);
    else
        RUN_ITEM().Serialize(ar);
    SerializeVector(ar, m_vCoords);
    if (ar.IsStoring()) {
        ar << m_nLineWidth << m_clrLine << m_nPointWidth << m_clrPoint << m_vAltitudes;
        return;
    }
    ar >> m_nLineWidth >> m_clrLine >> m_nPointWidth >> m_clrPoint >> m_vAltitudes;
    m_vPoints.resize(m_vCoords.size());
    // The lengths have to exist before Run(), which does nothing in uniform mode while the total
    // is 0.
    RUN_ITEM& run = m_runItem.Edit();
    run.SetLines(m_vCoords);
    CalcBreaks();
    run.LoadPicture(run.m_strPicture);
    Run();
}

// Lines are equal when kind, name and vertices match; colours, widths, altitudes and run state are
// not compared. A null pointer or another kind gives 0.
int CDILines::operator==(CDI_Base* other)
{
    auto* line = dynamic_cast<CDILines*>(other);
    if (!line || line->Type() != Type())
        return 0;
    return m_strName == line->m_strName && m_vCoords == line->m_vCoords;
}

void CDILines::GetDetailInfo(char* out)
{
    std::sprintf(out, "点数:%d", int(m_vCoords.size()));
}

void CDILines::SetKmlStyle(_kml_style_id* style)
{
    if (!style)
        return;
    m_nLineWidth = style->width;
    const unsigned int c = style->lineColor;
    // KML orders its colour bytes alpha, blue, green, red, while GDI+ expects alpha, red, green,
    // blue, so the outer two colour bytes are swapped: 0xff112233 becomes 0xff332211.
    m_clrLine = Gdiplus::Color((c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu));
}

// A point equal to the last vertex is dropped, so repeated clicks on one spot add no segment of
// zero length. The new screen point holds no real position until the next projection.
void CDILines::SetCoord(CVec2Temp<double>& point)
{
    if (m_vCoords.empty() || !(m_vCoords.back() == point)) {
        m_vCoords.push_back(point);
        CalcBreaks();
    }
    m_vPoints.resize(m_vCoords.size());
}

// A pure shift by the top-left corner; the other corner and the size are ignored. The breaks stay
// valid because differences between neighbouring longitudes do not change.
void CDILines::SetBound(CVec2Temp<double>& newLt, CVec2Temp<double>&, CSize&)
{
    const CVec2Temp<double> shift = newLt - lt;
    for (CVec2Temp<double>& v : m_vCoords)
        v += shift;
}

void CDILines::UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int))
{
    m_bOnScreen = 0;
    m_vPoints.resize(m_vCoords.size());
    if (!m_vCoords.empty())
        GetPositionByCroodinate(m_vCoords.data(), m_vPoints.data(), int(m_vCoords.size()), centre, size, pair);
    // Starts as true and is cleared by the first point a full pixel or more away from point 0 in x
    // or y. The difference is truncated, so 10.2 and 10.9 still count as the same pixel.
    m_bOnePixel = 1;
    auto inside = [&](const Gdiplus::PointF& p) {
        return p.X > 0 && p.X < size.cx && p.Y > 0 && p.Y < size.cy;
    };
    for (const Gdiplus::PointF& p : m_vPoints) {
        if (m_bOnePixel && (int(p.X - m_vPoints[0].X) != 0 || int(p.Y - m_vPoints[0].Y) != 0))
            m_bOnePixel = 0;
        if (!m_bOnScreen && inside(p))
            m_bOnScreen = 1;
    }
    // The marker is tested as well, so it can mark the line as on screen when none of its vertices
    // is in view.
    if (m_runItem->m_bEnable) {
        RUN_ITEM& run = m_runItem.Edit();
        GetPositionByCroodinate(&run.m_vPos, &run.m_ptPos, 1, centre, size, pair);
        if (inside(run.m_ptPos))
            m_bOnScreen = 1;
    }
}

// The reach is three times the line width: 6 pixels for width 2. A line of width 0 cannot be
// picked.
int CDILines::IsPicked(CPoint& point)
{
    return PickSegments(point, 3.0f * float(m_nLineWidth), false);
}

// Returns 1 for the first segment closer than r and sets m_nSelected to the end vertex within
// reach, or leaves it at -1 when only the middle was hit. closed adds the segment from the last
// point back to the first, which needs at least three points.
int CDILines::PickSegments(const CPoint& point, float r, bool closed)
{
    m_nSelected = -1;
    if (r <= 0)
        return 0;
    const float px = float(point.x), py = float(point.y);
    const size_t n = m_vPoints.size();
    const size_t segments = n < 2 ? 0 : closed && n > 2 ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        const size_t j = (i + 1) % n;
        const Gdiplus::PointF& a = m_vPoints[i];
        const Gdiplus::PointF& b = m_vPoints[j];
        // More than a shortcut: the distance computed below is to the endless line through a and
        // b, and this box grown by r is what keeps hits near the segment itself.
        if (px < std::min(a.X, b.X) - r || px > std::max(a.X, b.X) + r || py < std::min(a.Y, b.Y) - r ||
            py > std::max(a.Y, b.Y) + r)
            continue;
        const float dx = b.X - a.X, dy = b.Y - a.Y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // The distance to the line is the cross product divided by the length. For a (0, 0), b
        // (10, 0) and a click at (4, 3) it is 30 / 10 = 3.
        const float da = std::hypot(px - a.X, py - a.Y);
        const float db = std::hypot(px - b.X, py - b.Y);
        // A segment of no length is a point.
        const float distance = length > 0 ? std::fabs(dx * (py - a.Y) - dy * (px - a.X)) / length : da;
        if (distance >= r)
            continue;
        // When both ends are within reach, the start of the segment wins.
        if (da < r)
            m_nSelected = int(i);
        else if (db < r)
            m_nSelected = int(j);
        return 1;
    }
    return 0;
}

// Returns 1 when the marker was placed, and 0 when the run is disabled, has nothing to follow or,
// in uniform mode, has not moved since the last call.
int CDILines::Run()
{
    if (!m_runItem->m_bEnable)
        return 0;
    RUN_ITEM& run = m_runItem.Edit();
    switch (run.m_nMoveMode) {
    case RUN_ITEM::MOVE_UNIFORM: {
        if (run.m_fTotal == 0)
            return 0;
        int index = 0, backward = 0;
        float offset = 0;
        run.CalcPos(index, offset, backward);
        const int count = int(m_vCoords.size());
        int left, heading;
        if (!backward) {
            // index can equal the segment count after rounding, and there is then no vertex to
            // head for.
            if (index >= count - 1)
                return 0;
            left = index, heading = index + 1;
        } else {
            if (index < 0 || index + 1 >= count)
                return 0;
            // Segment index joins vertices index and index + 1, so going backward leaves the
            // higher one. CalcPos() measured offset from that same vertex.
            left = index + 1, heading = index;
        }
        CVec2Temp<double> position;
        CMath::GetCoordBetween(position, offset, m_vCoords[left], m_vCoords[heading]);
        if (position == run.m_vPos)
            return 0;
        if (run.m_bAutoDir)
            run.m_dAngle = VectorAngle(m_vCoords[left], m_vCoords[heading]) * DEGREES_PER_RADIAN;
        run.m_vPos = position;
        break;
    }
    // The time does not move the marker in this mode; its current position is only projected
    // again.
    case RUN_ITEM::MOVE_POINTS:
        break;
    case RUN_ITEM::MOVE_TIMES:
        if (run.m_vTimes.empty() || m_vCoords.empty())
            return 0;
        // Must come first: it sets m_nCurrent, which selects the vertex below.
        run.MovePos();
        // Time steps appended past the vertices stop at the last one.
        run.m_vPos = m_vCoords[std::min<size_t>(size_t(run.m_nCurrent), m_vCoords.size() - 1)];
        break;
    default:
        return 0;
    }
    ScreenPosition(run.m_vPos, run.m_ptPos);
    return 1;
}

// Puts the marker back on the first vertex but leaves m_bEnable alone, so it is still drawn, and a
// later Run() places it by time again.
void CDILines::Stop()
{
    if (m_vCoords.empty())
        return;
    RUN_ITEM& run = m_runItem.Edit();
    run.m_nCurrent = 0;
    run.m_vPos = m_vCoords[0];
    ScreenPosition(run.m_vPos, run.m_ptPos);
}

void CDILines::RunStepMove(int steps)
{
    if (m_vCoords.empty())
        return;
    RUN_ITEM& run = m_runItem.Edit();
    // Added in 64 bits so that a large step cannot overflow before it is clamped. With 5 vertices,
    // current 3 and steps 4, the sum 7 becomes 4; negative steps go back, at most to vertex 0.
    const long long current = (long long)run.m_nCurrent + steps;
    run.m_nCurrent = int(std::clamp<long long>(current, 0, (long long)m_vCoords.size() - 1));
    run.m_vPos = m_vCoords[size_t(run.m_nCurrent)];
    ScreenPosition(run.m_vPos, run.m_ptPos);
}

// Run state and selection are not copied. The screen points are only sized, so the copy needs a
// projection before it is drawn. The caller owns the result.
CDI_Base* CDILines::Clone()
{
    auto* copy = new CDILines();
    copy->m_strName = m_strName + "_clone";
    copy->m_clrLine = m_clrLine;
    copy->m_vCoords = m_vCoords;
    copy->m_nLineWidth = m_nLineWidth;
    copy->m_clrPoint = m_clrPoint;
    copy->m_nPointWidth = m_nPointWidth;
    copy->m_vAltitudes = m_vAltitudes;
    copy->CalcBound();
    copy->m_vPoints.resize(copy->m_vCoords.size());
    copy->CalcBreaks();
    return copy;
}

// Also used by CDILineNames. Writes nothing for a width of 0 or less. Coordinates are longitude,
// latitude and a height of 0; the stored altitudes are not exported.
void CDILines::ExportKmlLine(FILE* file, const CString& name) const
{
    if (m_nLineWidth <= 0)
        return;
    std::fprintf(file, "<Placemark>\n<name>%s</name>\n", name.GetString());
    std::fprintf(file, "<Style><LineStyle> <color>%08x</color> <width>%d</width> </LineStyle></Style>\n",
                 KmlColor(m_clrLine.GetValue()), m_nLineWidth);
    std::fputs("<LineString>\n<coordinates>\n", file);
    for (const CVec2Temp<double>& v : m_vCoords)
        std::fprintf(file, "%f,%f,0 ", v.x, v.y);
    std::fputs("</coordinates>\n</LineString>\n</Placemark>\n", file);
}

void CDILines::ExportKml(FILE* file)
{
    if (!file || (m_nLineWidth <= 0 && m_nPointWidth <= 0))
        return;
    const CString name = KmlText(m_strName);
    ExportKmlLine(file, name);
    if (m_nPointWidth > 0) {
        std::fprintf(file, "<Folder>\n<name>%s</name>\n", name.GetString());
        for (const CVec2Temp<double>& v : m_vCoords)
            std::fprintf(file, "<Placemark>\n<Point>\n<coordinates>\n%f,%f,0</coordinates>\n</Point>\n</Placemark>\n",
                         v.x, v.y);
        std::fputs("</Folder>\n", file);
    }
}

void CDILines::Draw(Gdiplus::Graphics* g)
{
    const int count = int(m_vPoints.size());
    if (m_nLineWidth > 0 && count > 1) {
        Gdiplus::Pen pen(m_clrLine, Gdiplus::REAL(m_nLineWidth));
        int from = 0;
        // Draws the points from `from` up to, but not including, end, then starts the next piece
        // at end. With 5 points and a break at 3 it draws 0 to 2 and 3 to 4, leaving out the
        // segment from 2 to 3. A lone point between two breaks draws nothing.
        auto piece = [&](int end) {
            if (end - from > 1)
                g->DrawLines(&pen, m_vPoints.data() + from, end - from);
            from = end;
        };
        for (int b : m_vBreaks) {
            // The breaks belong to the vertices and the points to the last projection, so an index
            // past the points is skipped instead of reading outside the array.
            if (b > from && b < count)
                piece(b);
        }
        piece(count);
    }
    if (m_nPointWidth > 0) {
        Gdiplus::Pen pen(m_clrPoint, Gdiplus::REAL(m_nPointWidth));
        for (const Gdiplus::PointF& p : m_vPoints)
            g->DrawEllipse(&pen, p.X - 1, p.Y - 1, 3.0f, 3.0f);
    }
    if (m_runItem->m_bEnable)
        m_runItem.Edit().Draw(g);
}

void CDILines::CalcBound()
{
    Get_CoordsToBound(m_vCoords, lt, br);
}

void CDILines::GetTrackerRect(CRect& out)
{
    if (m_vPoints.empty()) {
        // An inverted rectangle: merged into another by minimum and maximum, it changes nothing.
        out = CRect(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        return;
    }
    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    for (const Gdiplus::PointF& p : m_vPoints) {
        left = std::min(left, p.X), top = std::min(top, p.Y);
        right = std::max(right, p.X), bottom = std::max(bottom, p.Y);
    }
    out = CRect(int(left), int(top), int(right), int(bottom));
}

// Inserts before the selected vertex, or at the end when none is selected. m_nSelected keeps its
// value and so then refers to the new vertex.
void CDILines::AddPoint(CVec2Temp<double> point, float altitude)
{
    // Compared before the insertion, while the sizes still tell whether each vertex has an
    // altitude. An empty line counts as having them, so its first point starts the list.
    const bool withAltitudes = m_vAltitudes.size() == m_vCoords.size();
    const bool selected = m_nSelected >= 0 && m_nSelected < int(m_vCoords.size());
    const size_t at = selected ? size_t(m_nSelected) : m_vCoords.size();
    m_vCoords.insert(m_vCoords.begin() + long(at), point);
    m_vPoints.resize(m_vCoords.size());
    // NO_DATA as the argument means the caller has no height, so the terrain is asked instead.
    if (altitude == CSRTM::NO_DATA)
        altitude = GroundHeight(point);
    if (withAltitudes)
        m_vAltitudes.insert(m_vAltitudes.begin() + long(at), altitude);
    CalcBreaks();
}

void CDILines::DeleteSelectedPoint()
{
    // Remembered because DeletePoint() resets m_nSelected. Afterwards the vertex that moved into
    // the gap is selected, or the first one when the last was deleted: of 4 vertices, deleting 1
    // selects 1 and deleting 3 selects 0.
    const int selected = m_nSelected;
    if (selected < 0 || selected >= int(m_vCoords.size()))
        return;
    DeletePoint(selected);
    if (m_vCoords.empty())
        m_nSelected = -1;
    else
        m_nSelected = selected < int(m_vCoords.size()) ? selected : 0;
}

void CDILines::DeletePoint(int index)
{
    if (index < 0 || index >= int(m_vCoords.size()))
        return;
    m_vCoords.erase(m_vCoords.begin() + index);
    m_vPoints.resize(m_vCoords.size());
    // Altitudes and time steps may be fewer than the vertices, so each list is checked separately
    // before its entry goes.
    if (index < int(m_vAltitudes.size()))
        m_vAltitudes.erase(m_vAltitudes.begin() + index);
    if (index < int(m_runItem->m_vTimes.size())) {
        std::vector<unsigned long>& times = m_runItem.Edit().m_vTimes;
        times.erase(times.begin() + index);
    }
    if (index == m_nSelected)
        m_nSelected = -1;
    CalcBreaks();
}

void CDILines::SelectPoint(int index)
{
    m_nSelected = index >= 0 && index < int(m_vCoords.size()) ? index : -1;
}

CVec2Temp<double> CDILines::GetSelectedPoint()
{
    // DBL_MAX in both coordinates stands for no selection, so callers must test for it before
    // using the point.
    if (m_nSelected < 0 || m_nSelected >= int(m_vCoords.size()))
        return CVec2Temp<double>(DBL_MAX, DBL_MAX);
    return m_vCoords[size_t(m_nSelected)];
}

int CDILines::GetPoints(std::vector<CVec2Temp<double>>& out)
{
    out = m_vCoords;
    return int(out.size());
}

void CDILines::SetSelectedCoord(CVec2Temp<double> point)
{
    if (m_nSelected >= 0 && m_nSelected < int(m_vCoords.size()))
        m_vCoords[size_t(m_nSelected)] = point;
}

void CDILines::UpdatePDViewPoints()
{
    if (the2dMap)
        the2dMap->GetPosByCrood(m_vCoords, m_vPoints);
}

void CDILines::GetCenter(CVec3Temp<double>& out)
{
    GetBoundCenter(out);
}

// The pointer refers into m_vPoints and is valid only until that vector is resized. It is null
// before the first projection of a newly built line.
Gdiplus::PointF* CDILines::GetLastDrawPoint()
{
    return m_vPoints.empty() ? nullptr : &m_vPoints.back();
}

void CDILines::SetCoords(std::vector<CVec2Temp<double>>& vertices)
{
    m_vCoords = vertices;
    m_vPoints.resize(m_vCoords.size());
}

void CDILines::ClearCoords()
{
    m_vCoords.clear();
    m_vPoints.clear();
    m_vAltitudes.clear();
    // Tested first so that clearing a plain line does not create a run state.
    if (m_runItem.IsMade())
        m_runItem.Edit().m_vTimes.clear();
    m_vBreaks.clear();
    m_nSelected = -1;
}

void CDILines::GetElvations(std::vector<CVec3Temp<double>>& out)
{
    out.clear();
    // Altitudes are used only when there is one for each vertex; otherwise all heights are 0,
    // since a partial list could not be matched reliably.
    const bool whole = m_vAltitudes.size() == m_vCoords.size();
    for (size_t i = 0; i < m_vCoords.size(); ++i)
        out.emplace_back(m_vCoords[i].x, m_vCoords[i].y, whole ? double(m_vAltitudes[i]) : 0.0);
}

void CDILines::UpdateElevation()
{
    m_vAltitudes.clear();
    for (const CVec2Temp<double>& v : m_vCoords)
        m_vAltitudes.push_back(GroundHeight(v));
}

// Appends to out without clearing it. Each vertex is written, with samples in between every step
// units, measured in straight lines between the 3D positions. A first segment of length 5 with
// step 2 gives the start, samples at 2 and 4, then the vertex.
void CDILines::GetAltitudeByLine(std::vector<D3DXVECTOR3>& out, float step)
{
    if (m_vCoords.empty())
        return;
    auto write = [&](const CVec2Temp<double>& v) {
        out.emplace_back(float(v.x), float(v.y), GroundHeight(v));
    };
    write(m_vCoords[0]);
    D3DXVECTOR3 p;
    CMath::LnglatToXyz(m_vCoords[0], p, 0);
    for (size_t i = 1; i < m_vCoords.size(); ++i) {
        D3DXVECTOR3 q;
        CMath::LnglatToXyz(m_vCoords[i], q, 0);
        // A step of 0 would never bring p closer to q, and the loop below would not end. Without a
        // positive step only the vertices are written.
        if (step > 0) {
            D3DXVECTOR3 d = q - p;
            float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            while (length >= step) {
                p = p + d * (step / length);
                CVec2Temp<double> sample;
                CMath::XyzToLnglat(p, sample);
                write(sample);
                d = q - p;
                length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            }
        }
        write(m_vCoords[i]);
    }
}

// Compares each vertex with the last one kept, since i does not advance after a removal. On a
// straight line with vertices at 0, 6, 12 and 30 metres, 6 goes because it is near 0, while 12
// stays because it is 12 metres from 0. The first vertex is never removed, and the float argument
// has no effect.
void CDILines::DeleteSamePoints(float)
{
    // Altitudes and time steps go with their vertex, so later vertices keep theirs.
    size_t i = 1;
    while (i < m_vCoords.size()) {
        const CVec2Temp<double>& a = m_vCoords[i - 1];
        const CVec2Temp<double>& b = m_vCoords[i];
        if (CMath::CalculateDistance(a.x, a.y, b.x, b.y) <= SAME_POINT_KM) {
            if (int(i) == m_nSelected)
                m_nSelected = -1;
            // a and b refer into m_vCoords and must not be used after this erase.
            m_vCoords.erase(m_vCoords.begin() + long(i));
            if (i < m_vAltitudes.size())
                m_vAltitudes.erase(m_vAltitudes.begin() + long(i));
            if (i < m_runItem->m_vTimes.size()) {
                std::vector<unsigned long>& times = m_runItem.Edit().m_vTimes;
                times.erase(times.begin() + long(i));
            }
        } else {
            ++i;
        }
    }
    if (m_nSelected >= int(m_vCoords.size()))
        m_nSelected = -1;
    m_vPoints.resize(m_vCoords.size());
    CalcBreaks();
}

// Shifts in map pixels instead of degrees, so each vertex moves by the same pixel offset and the
// line keeps its shape on the map at any latitude.
void CDILines::Move(int dx, int dy, float zoom)
{
    const int level = int(zoom);
    const double k = 1.0 + (zoom - std::floor(zoom));
    for (CVec2Temp<double>& v : m_vCoords) {
        const double x = CCoordinate::LongitudeToPixel(v.x, level) + k * dx;
        const double y = CCoordinate::LatitudeToPixel(v.y, level) + k * dy;
        v = CVec2Temp<double>(CCoordinate::PixelToLongitude(x, level), CCoordinate::PixelToLatitude(y, level));
    }
    CalcBound();
}

// Scales in the pixel space of one fixed level, so the result does not depend on the current zoom.
// With the centre at pixel 1000 and sx 0.5, a vertex at 1200 moves to 1100; the centre itself
// stays put.
void CDILines::Scale(CVec2Temp<double> centre, float sx, float sy)
{
    constexpr int LEVEL = 20;
    const double cx = CCoordinate::LongitudeToPixel(centre.x, LEVEL);
    const double cy = CCoordinate::LatitudeToPixel(centre.y, LEVEL);
    for (CVec2Temp<double>& v : m_vCoords) {
        const double x = cx + sx * (CCoordinate::LongitudeToPixel(v.x, LEVEL) - cx);
        const double y = cy + sy * (CCoordinate::LatitudeToPixel(v.y, LEVEL) - cy);
        v = CVec2Temp<double>(CCoordinate::PixelToLongitude(x, LEVEL), CCoordinate::PixelToLatitude(y, LEVEL));
    }
    CalcBound();
}

// Turns absolute times into the steps MovePos() adds up, in seconds. Times 100, 110, 130 give
// start 100 and steps 0, 10, 20. They should be ascending: the differences are unsigned, and a
// smaller later time would wrap to a huge step.
void CDILines::SetTimes(std::vector<unsigned long>& times)
{
    RUN_ITEM& run = m_runItem.Edit();
    run.m_nMoveMode = RUN_ITEM::MOVE_TIMES;
    unsigned long start = ULONG_MAX;
    for (unsigned long t : times)
        start = std::min(start, t);
    run.m_nStartTime = start;
    for (size_t i = 0; i < times.size(); ++i)
        run.m_vTimes.push_back(i == 0 ? times[0] - start : times[i] - times[i - 1]);
}

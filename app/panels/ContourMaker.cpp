#include "app/panels/ContourMaker.h"

#include <algorithm>
#include <cmath>

namespace {

double Distance(const CVec2Temp<double>& a, const CVec2Temp<double>& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

CContourMaker::CContourMaker() = default;

CContourMaker::~CContourMaker() { Release(); }

void CContourMaker::Release()
{
    m_pieces.clear();
    m_vHeights.clear();
    m_vHeights.shrink_to_fit();
    m_vPositions.clear();
    m_vPositions.shrink_to_fit();
    m_vMarkH.clear();
    m_vMarkV.clear();
    m_vBlockMin.clear();
    m_vBlockMax.clear();
    m_vMarked.clear();
    m_nCols = m_nRows = 0;
    m_fMinLevel = m_fMaxLevel = 0;
}

void CContourMaker::Allocate(int columns, int rows)
{
    Release();
    if (columns <= 0 || rows <= 0)
        return;
    m_nCols = columns;
    m_nRows = rows;
    m_vHeights.assign(size_t(columns) * size_t(rows), 0.0f);
    m_vPositions.assign(size_t(columns) * size_t(rows), CVec2Temp<double>());
}

void CContourMaker::Smooth()
{
    for (int r = 1; r < m_nRows - 1; ++r)
        for (int c = 1; c < m_nCols - 1; ++c) {
            const float sides = Height(r - 1, c) + Height(r, c - 1) + Height(r, c + 1) + Height(r + 1, c);
            const float corners = Height(r - 1, c - 1) + Height(r - 1, c + 1) + Height(r + 1, c - 1) + Height(r + 1, c + 1);
            Height(r, c) = (4.0f * Height(r, c) + 2.0f * sides + corners) * 0.0625f;
        }
}

void CContourMaker::Generate(int spacing)
{
    m_pieces.clear();
    m_nSpacing = spacing;
    if (spacing <= 0 || m_nCols < 2 || m_nRows < 2)
        return;
    m_vMarkH.assign(size_t(m_nRows) * size_t(m_nCols - 1), 0);
    m_vMarkV.assign(size_t(m_nRows - 1) * size_t(m_nCols), 0);
    m_nBlocks = (m_nCols - 1 + BLOCK - 1) / BLOCK;
    m_vBlockMin.assign(size_t(m_nRows) * size_t(m_nBlocks), 0);
    m_vBlockMax.assign(size_t(m_nRows) * size_t(m_nBlocks), 0);
    for (int r = 0; r < m_nRows; ++r)
        for (int k = 0; k < m_nBlocks; ++k) {
            // The samples of edges BLOCK k ... BLOCK (k + 1) - 1, both ends.
            const int from = k * BLOCK, to = std::min(from + BLOCK, m_nCols - 1);
            const float* row = &m_vHeights[size_t(r) * size_t(m_nCols)];
            const auto [lo, hi] = std::minmax_element(row + from, row + to + 1);
            m_vBlockMin[size_t(r) * size_t(m_nBlocks) + size_t(k)] = *lo;
            m_vBlockMax[size_t(r) * size_t(m_nBlocks) + size_t(k)] = *hi;
        }
    m_vMarked.clear();
    for (float level = m_fMinLevel; level < m_fMaxLevel; level = level + float(spacing)) {
        // Each level starts with clean marks: an edge crossed at one level
        // may carry a line of the next.
        for (uint8_t* mark : m_vMarked)
            *mark = 0;
        m_vMarked.clear();
        const float next = level + float(spacing);
        TraceLevel(level);
        if (!(next > level))
            break; // a spacing too small to move the level on
    }
    Discard();
}

bool CContourMaker::Inside(const EDGE& e) const
{
    if (e.kind == HORIZONTAL)
        return e.r >= 0 && e.r < m_nRows && e.c >= 0 && e.c < m_nCols - 1;
    return e.r >= 0 && e.r < m_nRows - 1 && e.c >= 0 && e.c < m_nCols;
}

uint8_t& CContourMaker::Mark(const EDGE& e)
{
    if (e.kind == HORIZONTAL)
        return m_vMarkH[size_t(e.r) * size_t(m_nCols - 1) + size_t(e.c)];
    return m_vMarkV[size_t(e.r) * size_t(m_nCols) + size_t(e.c)];
}

void CContourMaker::Ends(const EDGE& e, float& a, float& b) const
{
    a = Height(e.r, e.c);
    b = e.kind == HORIZONTAL ? Height(e.r, e.c + 1) : Height(e.r + 1, e.c);
}

CVec2Temp<double> CContourMaker::Crossing(const EDGE& e, float level, float a, float b)
{
    const float t = (level - a) / (b - a);
    if (e.kind == HORIZONTAL)
        return CVec2Temp<double>(double(float(e.c) + t), double(e.r));
    return CVec2Temp<double>(double(e.c), double(float(e.r) + t));
}

double CContourMaker::Probe(const EDGE& e, float level, const CVec2Temp<double>& from, CVec2Temp<double>& crossing)
{
    if (!Inside(e))
        return NONE;
    uint8_t& mark = Mark(e);
    if (mark)
        return NONE;
    float a, b;
    Ends(e, a, b);
    if (level == a || level == b)
        level = level + 1.0f;
    if (!((level - a) * (level - b) < 0))
        return NONE;
    mark = 1;
    m_vMarked.push_back(&mark);
    crossing = Crossing(e, level, a, b);
    return Distance(from, crossing);
}

void CContourMaker::StartEdge(EDGE e, float level, bool closeRing)
{
    float a, b;
    Ends(e, a, b);
    // A level through a sample is traced 1.0 lower, at this start edge only.
    if (level == a || level == b)
        level = level - 1.0f;
    uint8_t& mark = Mark(e);
    if (mark || !((level - a) * (level - b) < 0))
        return;
    mark = 1;
    m_vMarked.push_back(&mark);
    auto piece = std::make_unique<CContourPiece>();
    piece->level = level;
    piece->points.push_back(Crossing(e, level, a, b));
    EDGE current = e;
    for (;;) {
        const int r = current.r, c = current.c;
        EDGE slots[6];
        if (current.kind == HORIZONTAL) {
            slots[0] = {VERTICAL, r - 1, c};
            slots[1] = {HORIZONTAL, r - 1, c};
            slots[2] = {VERTICAL, r - 1, c + 1};
            slots[3] = {VERTICAL, r, c + 1};
            slots[4] = {HORIZONTAL, r + 1, c};
            slots[5] = {VERTICAL, r, c};
        } else {
            slots[0] = {HORIZONTAL, r, c};
            slots[1] = {VERTICAL, r, c + 1};
            slots[2] = {HORIZONTAL, r + 1, c};
            slots[3] = {HORIZONTAL, r + 1, c - 1};
            slots[4] = {VERTICAL, r, c - 1};
            slots[5] = {HORIZONTAL, r, c - 1};
        }
        const CVec2Temp<double> last = piece->points.back();
        double dist[6];
        CVec2Temp<double> at[6];
        for (int i = 0; i < 6; ++i)
            dist[i] = Probe(slots[i], piece->level, last, at[i]);
        // The sides of the two cells first; the opposite edges only when no
        // side is crossed.
        int best = -1;
        for (int i : {0, 2, 3, 5})
            if (dist[i] < NONE && (best < 0 || dist[i] < dist[best] || (dist[i] == dist[best] && i < best)))
                best = i;
        if (best < 0)
            for (int i = 0; i < 6; ++i)
                if (dist[i] < NONE && (best < 0 || dist[i] < dist[best]))
                    best = i;
        if (best < 0)
            break;
        current = slots[best];
        piece->points.push_back(at[best]);
    }
    if (closeRing && piece->points.size() > 3 &&
        Distance(piece->points.back(), piece->points.front()) < CLOSE_DISTANCE)
        piece->points.push_back(piece->points.front());
    m_pieces.push_back(std::move(piece));
}

void CContourMaker::TraceLevel(float level)
{
    const size_t first = m_pieces.size();
    // Boundary rows, boundary columns, then the interior rows (the grid has
    // at least two of each, so the two boundary rows and columns differ).
    for (int r : {0, m_nRows - 1})
        ScanRow(r, level, false);
    for (int c : {0, m_nCols - 1})
        for (int r = 0; r < m_nRows - 1; ++r)
            StartEdge({VERTICAL, r, c}, level, false);
    for (int r = 1; r < m_nRows - 1; ++r)
        ScanRow(r, level, true);
    JoinLevel(first);
}

void CContourMaker::ScanRow(int r, float level, bool closeRing)
{
    const float* lo = &m_vBlockMin[size_t(r) * size_t(m_nBlocks)];
    const float* hi = &m_vBlockMax[size_t(r) * size_t(m_nBlocks)];
    const float* row = &m_vHeights[size_t(r) * size_t(m_nCols)];
    for (int k = 0; k < m_nBlocks; ++k) {
        if (level < lo[k] || level > hi[k])
            continue;
        const int to = std::min(k * BLOCK + BLOCK, m_nCols - 1);
        for (int c = k * BLOCK; c < to; ++c) {
            // Neither crossed nor touched: nothing can start here.
            if ((level < row[c] && level < row[c + 1]) || (level > row[c] && level > row[c + 1]))
                continue;
            StartEdge({HORIZONTAL, r, c}, level, closeRing);
        }
    }
}

void CContourMaker::JoinLevel(size_t first)
{
    auto closeIfNear = [](CContourPiece& p) {
        if (!p.points.empty() && Distance(p.points.front(), p.points.back()) < CLOSE_DISTANCE)
            p.points.push_back(p.points.front());
    };
    for (size_t i = first; i + 1 < m_pieces.size(); ++i) {
        CContourPiece& a = *m_pieces[i];
        for (;;) {
            if (a.IsClosed())
                break;
            bool joined = false;
            for (size_t j = i + 1; j < m_pieces.size(); ++j) {
                CContourPiece& b = *m_pieces[j];
                if (b.IsClosed())
                    continue;
                auto& pa = a.points;
                auto& pb = b.points;
                if (Distance(pa.back(), pb.front()) < JOIN_DISTANCE)
                    pa.insert(pa.end(), pb.begin(), pb.end());
                else if (Distance(pa.back(), pb.back()) < JOIN_DISTANCE)
                    pa.insert(pa.end(), pb.rbegin(), pb.rend());
                else if (Distance(pa.front(), pb.front()) < JOIN_DISTANCE)
                    pa.insert(pa.begin(), pb.rbegin(), pb.rend());
                else if (Distance(pa.front(), pb.back()) < JOIN_DISTANCE)
                    pa.insert(pa.begin(), pb.begin(), pb.end());
                else
                    continue;
                m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(j));
                joined = true;
                break;
            }
            if (!joined)
                break;
            closeIfNear(a);
        }
        closeIfNear(a);
    }
}

void CContourMaker::Discard()
{
    for (size_t k = m_pieces.size(); k-- > 0;) {
        const CContourPiece& p = *m_pieces[k];
        bool drop = p.points.size() <= size_t(m_nMinPoints);
        if (!drop) {
            const CVec2Temp<double>& f = p.points.front();
            const CVec2Temp<double>& l = p.points.back();
            auto inside = [this](const CVec2Temp<double>& v) {
                return v.x > 0 && v.x < m_nCols - 2 && v.y > 0 && v.y < m_nRows - 2;
            };
            drop = inside(f) && inside(l) && f.x != l.x && f.y != l.y;
        }
        if (drop)
            m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(k));
    }
}

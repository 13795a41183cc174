#include "app/panels/ContourMaker.h"

#include <algorithm>
#include <array>

namespace {

// The sides of a cell, as the line leaves or enters it.
enum SIDE : int8_t { TOP, RIGHT, BOTTOM, LEFT };

// By the corners at or above the level (1 top left, 2 top right, 4 bottom
// left, 8 bottom right) and the side a line came in by: the side it leaves by,
// or -1. In a saddle the top-left to bottom-right diagonal stays joined, the
// choice GDAL's generator makes, so that both give the same rings.
constexpr std::array<std::array<int8_t, 4>, 16> MakeExits()
{
    std::array<std::array<int8_t, 4>, 16> exits{};
    for (int k = 0; k < 16; ++k) {
        const bool tl = k & 1, tr = k & 2, bl = k & 4, br = k & 8;
        const bool crossed[4] = {tl != tr, tr != br, bl != br, tl != bl};
        exits[size_t(k)] = {-1, -1, -1, -1};
        if (tl == br && tr == bl && tl != tr) {
            exits[size_t(k)] = {RIGHT, TOP, LEFT, BOTTOM};
            continue;
        }
        for (int in = 0; in < 4; ++in)
            for (int out = 0; out < 4; ++out)
                if (in != out && crossed[in] && crossed[out])
                    exits[size_t(k)][size_t(in)] = int8_t(out);
    }
    return exits;
}

constexpr std::array<std::array<int8_t, 4>, 16> EXITS = MakeExits();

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

void CContourMaker::StartEdge(EDGE e, float level)
{
    float a, b;
    Ends(e, a, b);
    // A height equal to the level counts as above it, on every edge alike.
    if ((a >= level) == (b >= level))
        return;
    uint8_t& mark = Mark(e);
    if (mark)
        return;
    mark = 1;
    m_vMarked.push_back(&mark);
    auto piece = std::make_unique<CContourPiece>();
    piece->level = level;
    piece->points.push_back(Crossing(e, level, a, b));
    // Into the cell below or right of the edge; on the last row or column,
    // the one above or left.
    int r = e.r, c = e.c, from;
    if (e.kind == HORIZONTAL) {
        from = TOP;
        if (r == m_nRows - 1) {
            --r;
            from = BOTTOM;
        }
    } else {
        from = LEFT;
        if (c == m_nCols - 1) {
            --c;
            from = RIGHT;
        }
    }
    const size_t cols = size_t(m_nCols);
    for (;;) {
        const float* top = &m_vHeights[size_t(r) * cols + size_t(c)];
        const float* bottom = top + cols;
        const int k = int(top[0] >= level) | int(top[1] >= level) << 1 | int(bottom[0] >= level) << 2 |
                      int(bottom[1] >= level) << 3;
        const int to = EXITS[size_t(k)][size_t(from)];
        if (to < 0)
            break;
        // The edge on that side; r and c move on to the cell beyond it.
        EDGE next;
        switch (to) {
        case TOP:
            next = {HORIZONTAL, r--, c};
            from = BOTTOM;
            break;
        case BOTTOM:
            next = {HORIZONTAL, ++r, c};
            from = TOP;
            break;
        case LEFT:
            next = {VERTICAL, r, c--};
            from = RIGHT;
            break;
        default:
            next = {VERTICAL, r, ++c};
            from = LEFT;
            break;
        }
        uint8_t& nextMark = Mark(next);
        if (nextMark) {
            // Only the start edge can be met again: the ring is complete.
            if (next == e)
                piece->points.push_back(piece->points.front());
            break;
        }
        nextMark = 1;
        m_vMarked.push_back(&nextMark);
        float na, nb;
        Ends(next, na, nb);
        piece->points.push_back(Crossing(next, level, na, nb));
        if (r < 0 || r > m_nRows - 2 || c < 0 || c > m_nCols - 2)
            break; // out at the grid's edge
    }
    m_pieces.push_back(std::move(piece));
}

void CContourMaker::TraceLevel(float level)
{
    // Boundary rows, boundary columns, then the interior rows (the grid has
    // at least two of each, so the two boundary rows and columns differ).
    // Every open line has both ends on the boundary and is traced whole from
    // the first; what the interior rows start are rings.
    for (int r : {0, m_nRows - 1})
        ScanRow(r, level);
    for (int c : {0, m_nCols - 1})
        for (int r = 0; r < m_nRows - 1; ++r)
            StartEdge({VERTICAL, r, c}, level);
    for (int r = 1; r < m_nRows - 1; ++r)
        ScanRow(r, level);
}

void CContourMaker::ScanRow(int r, float level)
{
    const float* lo = &m_vBlockMin[size_t(r) * size_t(m_nBlocks)];
    const float* hi = &m_vBlockMax[size_t(r) * size_t(m_nBlocks)];
    const float* row = &m_vHeights[size_t(r) * size_t(m_nCols)];
    for (int k = 0; k < m_nBlocks; ++k) {
        // All at or above the level, or all below: no edge of the run crossed.
        if (level <= lo[k] || level > hi[k])
            continue;
        const int to = std::min(k * BLOCK + BLOCK, m_nCols - 1);
        for (int c = k * BLOCK; c < to; ++c)
            if ((row[c] >= level) != (row[c + 1] >= level))
                StartEdge({HORIZONTAL, r, c}, level);
    }
}

void CContourMaker::Discard()
{
    // Only the short fragments go; every line ends at the grid's edge or is
    // closed, so none is dropped for where its ends lie.
    std::erase_if(m_pieces, [this](const std::unique_ptr<CContourPiece>& p) {
        return p->points.size() <= size_t(m_nMinPoints);
    });
}

#pragma once
// CContourMaker: contour lines at equally spaced levels through a grid of
// heights. Positions are in grid units: x the column, y the row (row 0
// first), both fractional. Each line is traced whole, cell by cell, from the
// grid's edge to the edge or round to where it started; a sample equal to a
// level counts as above it, so a line through such a sample goes on through
// it. Fragments of no more than the minimum point count are dropped.

#include "gdiplus/GdiplusTypes.h"
#include "numerix/Vec.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CContourPiece {
    float level = 0;
    std::vector<CVec2Temp<double>> points;
    // For drawing; empty when the piece is made.
    std::vector<Gdiplus::PointF> screen;

    bool IsClosed() const { return points.size() > 1 && points.front() == points.back(); }
};

class CContourMaker {
public:
    CContourMaker();
    virtual ~CContourMaker();
    CContourMaker(const CContourMaker&) = delete;
    CContourMaker& operator=(const CContourMaker&) = delete;

    // Frees the grid, the edge marks and the pieces.
    void Release();
    // A grid of columns x rows heights (all 0) and sample positions, the
    // level range empty.
    void Allocate(int columns, int rows);
    // One pass of the 3 x 3 smoothing, in place; the border stays.
    void Smooth();
    // Replaces the pieces by the lines at minimum level, + spacing, ... below
    // the maximum level. A spacing of 0 or less gives none.
    void Generate(int spacing);

    float& Height(int row, int column) { return m_vHeights[size_t(row) * size_t(m_nCols) + size_t(column)]; }
    float Height(int row, int column) const { return m_vHeights[size_t(row) * size_t(m_nCols) + size_t(column)]; }
    CVec2Temp<double>& Position(int row, int column)
    {
        return m_vPositions[size_t(row) * size_t(m_nCols) + size_t(column)];
    }
    int GetCount() const { return int(m_pieces.size()); }
    CContourPiece* GetAt(int i) const { return m_pieces[size_t(i)].get(); }

    std::vector<std::unique_ptr<CContourPiece>> m_pieces;
    int m_nCols = 0;
    int m_nRows = 0;
    int m_nMinPoints = 3;
    int m_nSpacing = 0;
    float m_fMinLevel = 0;
    float m_fMaxLevel = 0;

private:
    enum EDGE_KIND { HORIZONTAL, VERTICAL };
    struct EDGE {
        EDGE_KIND kind;
        int r, c;
        bool operator==(const EDGE&) const = default;
    };

    void TraceLevel(float level);
    void StartEdge(EDGE edge, float level);
    uint8_t& Mark(const EDGE& edge);
    void Ends(const EDGE& edge, float& a, float& b) const;
    static CVec2Temp<double> Crossing(const EDGE& edge, float level, float a, float b);
    void Discard();

    std::vector<float> m_vHeights;
    std::vector<CVec2Temp<double>> m_vPositions;
    // Horizontal edges: rows x (columns - 1); vertical: (rows - 1) x columns.
    std::vector<uint8_t> m_vMarkH;
    std::vector<uint8_t> m_vMarkV;
    // Lowest and highest height of each run of BLOCK horizontal edges of a
    // row: a level outside them starts nothing there, so the scan skips the
    // run and keeps its order.
    static constexpr int BLOCK = 32;
    int m_nBlocks = 0;
    std::vector<float> m_vBlockMin, m_vBlockMax;
    // The edges marked at the level being traced (cleared before the next).
    std::vector<uint8_t*> m_vMarked;
    void ScanRow(int r, float level);
};

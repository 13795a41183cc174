#pragma once
// CDIPolySelect ("任选区域"): the free region of the map views, drawn point by
// point or set to a rectangle, hatched, and kept in region files: *.kpy (an
// archive holding the vertex vector) and *.csv ("lon, lat[, alt]" a line).

#include "planview/DIPolygon.h"

#include "win/Rect.h"

class CDIPolySelect : public CDIPolygon {
public:
    CDIPolySelect();
    // The polygon's vertices; the region counts as closed.
    explicit CDIPolySelect(CDIPolygon* polygon);
    CDIPolySelect(const CDIPolySelect&) = default;
    CDIPolySelect& operator=(const CDIPolySelect&) = default;
    ~CDIPolySelect() override;

    void Draw(Gdiplus::Graphics* g) override;
    // A closed ring moves its twin vertex with the first or the last.
    void SetSelectedCoord(CVec2Temp<double> point) override;

    void EnableAdding() { m_bAdding = 1; }
    int IsAdding() const { return m_bAdding; }
    // Closes the ring with more than two vertices; non-zero when closed.
    int EndAdd();
    void SetRectangle(CVec2Temp<double> lt, CVec2Temp<double> br);
    // A window pixel of views that collect the region in pixels.
    void AddDrawPoint(CPoint point);
    // The screen points as a closed ring of pixels.
    void GetDrawPoints(std::vector<CVec2Temp<double>>& out);
    // Appends the vertices of a region file; a file that cannot be read
    // (or a line that is not a vertex) adds nothing.
    void Load(const char* path);
    // Non-zero when the region file was written.
    int Save(const char* path);

    int m_bAdding = 1;

private:
    void SetSelectStyle();
};

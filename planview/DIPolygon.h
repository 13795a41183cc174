#pragma once
// CDIPolygon: a closed area (the ring is not closed in the vertex list),
// filled, outlined, hit-tested as an area and labelled with its area while a
// vertex is selected. The 2D map keeps boundary polygons by value, so copy
// and assignment carry every member.
//
// Record: base, fill flag, fill colour, line width, line colour, vertices.
// Altitudes, vertex style, zoom range and run state are not stored.

#include "planview/DILines.h"

class CDIPolygon : public CDILines {
public:
    CDIPolygon();
    CDIPolygon(std::vector<CVec2Temp<double>>& vertices, std::vector<float>* altitudes, const char* name);
    CDIPolygon(std::vector<CVec3Temp<double>>& points, const char* name);
    // The other's outline and area: line style, vertices, fill, name and bound.
    explicit CDIPolygon(CDIPolygon* other);
    CDIPolygon(const CDIPolygon&) = default;
    CDIPolygon& operator=(const CDIPolygon&) = default;
    ~CDIPolygon() override;

    int Type() const override { return DI_POLYGON; }
    void Serialize(CArchive& ar) override;
    void SetKmlStyle(_kml_style_id* style) override;
    int IsPicked(CPoint& point) override;
    CDI_Base* Clone() override;
    // Writes nothing when there is nothing to show; the caller tells the user.
    void ExportKml(FILE* file) override;
    void Draw(Gdiplus::Graphics* g) override;

    Gdiplus::Color m_clrFill{0xff000000};
    int m_bFill = 0;
    int m_bVisible = 1; // not stored

protected:
    void LoadPolygonDefaults();
    // "%gKm" at the middle of the screen points while a vertex is selected.
    void DrawAreaLabel(Gdiplus::Graphics* g);
};

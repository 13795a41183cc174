#pragma once
// CStcDemPreview: a box sampled from the elevation source into a grid, shown
// as a coloured elevation picture of one pixel a sample, with the contour
// lines of its generator over it (the selected one red).

#include "app/panels/ContourMaker.h"

#include <QImage>
#include <QWidget>

class CStcDemPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_STEP = 1.0 / 1200.0;

    explicit CStcDemPreview(QWidget* parent = nullptr);
    ~CStcDemPreview() override;

    // Samples the box (west-north lt, east-south br) at about columns x rows
    // and redraws; the grid, the lines and the picture go first. An empty or
    // inverted box leaves none of them.
    void SetBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, int columnsWanted, int rowsWanted);
    // Grid units to longitude and latitude, in place.
    void GridToGeo(CVec2Temp<double>& point) const;
    void Select(int index);
    int GetSelected() const { return m_nSelected; }
    // The lines of the generator into their screen points (one pixel a sample).
    void FillScreenPoints();
    // What the control paints over a size.
    QImage Render(const QSize& size) const;

    CContourMaker m_maker;
    QImage m_picture; // null until a box is sampled
    CVec2Temp<double> m_vStep;
    CVec2Temp<double> m_vOrigin;
    // The 2D map's zoom level, for the resolution asked of the source.
    int m_nZoom = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nSelected = -1;
};

#pragma once
// CTileCoverageGlobe: the coverage picture of the tile-cache information
// dialog. The cached tiles of one level are painted red on the world image,
// shown flat or, with the 3D switch, wrapped on a globe the mouse turns.

#include "geodex/Coordinate.h"
#include "scenecore/DXWnd.h"
#include "spherend/3DEarth.h"

#include <QImage>

#include <vector>

class CTileCoverageGlobe : public DirectX::C3DXStatic {
public:
    static constexpr double PIXELS_A_DEGREE = 2.8444444444444446; // 1024 / 360
    static constexpr int OPAQUE_LEVEL = 10;                       // half transparent below
    static constexpr float GLOBE_DISTANCE = 25512.549f;

    explicit CTileCoverageGlobe(QWidget* parent = nullptr);
    ~CTileCoverageGlobe() override;

    // The world image with the tiles of the keys painted (the keys of one
    // level of a source of that scheme).
    void ShowLevel(const std::vector<unsigned __int64>& keys);
    void PreSubclassWindow() override;
    void Render() override;
    void OnMouseMove(UINT flags, CPoint point) override;

    // The side of the smallest painted square, in image pixels.
    static double MinimumSize(int controlWidth);

    DirectX::C3DEarth m_earth;
    int m_b3D = 0;           // the 3D switch
    COORD_MAP m_nScheme = 1; // of the layer whose tiles are shown
    QImage m_image;          // the coverage picture
    int m_nFailedPaints = 0; // frames that could not be rendered

protected:
    void paintGL() override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

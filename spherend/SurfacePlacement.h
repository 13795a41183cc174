#pragma once
// DirectX::CSurfacePlacement: where the coloured surfaces of a data grid lie
// on the globe. A grid of columns x rows vertices covers the middle half of a
// longitude/latitude box, from its west quarter line eastwards and its north
// quarter line southwards, lifted over the terrain.

#include "d3d/D3D9.h"
#include "d3d/D3DXMesh.h"
#include "numerix/Vec.h"

#include <cstdint>
#include <functional>

namespace DirectX {

// A vertex of the coloured surfaces (XYZ | DIFFUSE, 16 bytes).
struct COLOR_VERTEX {
    float x, y, z;
    DWORD color;
};
constexpr DWORD COLOR_VERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Milliseconds, as Win32's tick count; a clock of the objects that tests
// replace.
using TICK_CLOCK = std::function<DWORD()>;
DWORD SystemTickCount();

class CSurfacePlacement {
public:
    // Longitude and latitude of a vertex; lt = (west, north), rb = (east, south).
    static CVec2Temp<double> Point(CVec2Temp<double> lt, CVec2Temp<double> rb, int columns, int rows, int column,
                                   int row);
    // Every vertex's position, row by row (index columns · row + column), at
    // (metres · scale + offset) / 1000 km over the sphere, with metres the
    // ground's height (0 where there is none); colours are left as they are.
    static void Place(COLOR_VERTEX* vertices, int columns, int rows, CVec2Temp<double> lt, CVec2Temp<double> rb,
                      float scale, float offsetMetres);
    // The 2D map's view bound; false without the map.
    static bool MapBound(CVec2Temp<double>& lt, CVec2Temp<double>& rb);
    // Draws a surface's mesh unlit and untextured, its colours added to what
    // lies below; nothing without a device or a mesh.
    static void RenderAdditive(ID3DXMesh* mesh, const D3DXMATRIX& world);
};

} // namespace DirectX

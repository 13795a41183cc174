/*
 * Puts a data grid's vertices on the globe and draws the resulting mesh. Place takes each vertex's
 * longitude and latitude from Point, looks up the ground's height there and converts both to a
 * position in space. RenderAdditive draws the mesh later, once its owner has filled in the
 * colours.
 */
#include "spherend/SurfacePlacement.h"

#include "geodex/Math.h"
#include "planview/ChildView.h"
#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"
#include "terrainkit/SRTM.h"

#include <chrono>

namespace DirectX {

DWORD SystemTickCount()
{
    using namespace std::chrono;
    // The cast wraps after 2^32 ms, about 49.7 days; unsigned differences between two ticks stay
    // right across one wrap.
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

CVec2Temp<double> CSurfacePlacement::Point(CVec2Temp<double> lt, CVec2Temp<double> rb, int columns, int rows,
                                           int column, int row)
{
    // A box from 100 to 140 east with 20 columns has qx = 10 and stepX = 1, so column 3 lies at
    // 113.
    const double qx = (rb.x - lt.x) / 4, qy = (lt.y - rb.y) / 4;
    const double stepX = 2 * qx / columns, stepY = 2 * qy / rows;
    return CVec2Temp<double>(lt.x + qx + column * stepX, lt.y - qy - row * stepY);
}

void CSurfacePlacement::Place(COLOR_VERTEX* vertices, int columns, int rows, CVec2Temp<double> lt,
                              CVec2Temp<double> rb, float scale, float offsetMetres)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            CVec2Temp<double> point = Point(lt, rb, columns, rows, c, r);
            float metres = 0;
            if (theSrtm)
                theSrtm->GetAltitude(point, metres, 1);
            // The no-data mark would otherwise be scaled as a real depth below the sphere.
            if (metres == CSRTM::NO_DATA)
                metres = 0;
            D3DXVECTOR3 p;
            CMath::LnglatToXyz(point, p, (metres * scale + offsetMetres) * 0.001f);
            COLOR_VERTEX& v = vertices[size_t(columns) * size_t(r) + size_t(c)];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
        }
}

bool CSurfacePlacement::MapBound(CVec2Temp<double>& lt, CVec2Temp<double>& rb)
{
    if (!the2dMap)
        return false;
    the2dMap->GetViewBound(lt, rb);
    return true;
}

void CSurfacePlacement::RenderAdditive(ID3DXMesh* mesh, const D3DXMATRIX& world)
{
    IDirect3DDevice9* device = p3dDevice;
    if (!device || !mesh)
        return;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, nullptr);
    mesh->DrawSubset(0);
    // Only blending is switched back; the world transform and the lighting state stay as set here.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

} // namespace DirectX

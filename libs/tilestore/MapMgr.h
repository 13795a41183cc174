#pragma once
// The 2D map engine: the shown layers with their cell grids for the view
// centre and fractional zoom, the drawing items, and the view interface the
// 2D map window inherits. A layout lays the cells out for every pixel scheme,
// asks the tile store for the tiles, flags the items for re-projection and
// wakes the window's update worker.

#include "basekit/Event.h"
#include "planview/ChildView.h"
#include "tilestore/MapItem.h"
#include "tilestore/MapLayer.h"
#include "win/Collections.h"
#include "win/CriticalSection.h"

#include <memory>
#include <vector>

namespace Gdiplus {
class Graphics;
}
struct MAPSERVER;
class CLCMapItems;

class CMapMgr : public CChildView {
public:
    CMapMgr();
    ~CMapMgr() override;
    CMapMgr(const CMapMgr&) = delete;
    CMapMgr& operator=(const CMapMgr&) = delete;

    // CChildView
    void GetViewLayers(std::vector<int>& out) override;
    int Used(std::int64_t id) override;
    void Reload(int) override;
    void GetNewDrawItems(DI_TYPE type, std::vector<CDI_Base*>& out) override;
    void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br) override;
    void GetPosByCrood(std::vector<CVec2Temp<double>>& in, std::vector<Gdiplus::PointF>& out) override;
    void GetPosByCrood(CVec2Temp<double>& in, Gdiplus::PointF& out) override;
    void GetCroodByPos(CVec2Temp<double>& out, CPoint& in) override;
    void ZoomInt(int levels) override;

    // The list's rows become the drawing items, in the map's order.
    void GetDrawItems(CLCMapItems& list);

    // Lays the cells out for the view centre and client size, asks for the
    // tiles, flags every item for redraw and sets the update-points event.
    virtual void OnCalcLayout(int quality);

    // The top layer (the last one drawn), or null; the caller holds
    // m_lockLayers while it uses it.
    CMapLayer* GetLastLayer();
    // No layer keeps using the offset record (it is about to be freed).
    void ForgetOffset(const CImageFile::IMAGE_OFFSET* offset);

    // Pans by window pixels (the map follows the mouse by (dx, dy)).
    void Move(int dx, int dy);
    // Shows these layers, bottom first; the base scheme is the bottom one's.
    void SelectLayers(CUIntArray& ids);
    void SelectLayers(const std::vector<int>& ids);
    // Appends a copy of every shown layer (its source, cache file and
    // display record), bottom first; the caller owns the copies.
    void GetLayers(std::vector<CMapLayer*>& out);
    // Appends " - " and the shown layers' names to a window title.
    void GetLayersCaption(CString& title);
    // Steps the 3D-city camera's level (outwards non-zero: one level out).
    void Zoom3dCity(int outwards);
    // Draws a cell's tile into the layer image; non-zero when it was drawn.
    int DrawImage(Gdiplus::Graphics& g, CMapItem* item, CMapLayer* layer);

    // The view centre used for conversions: the current 3D-city camera under
    // scheme 11, else the view centre.
    CVec3Temp<double> GetWorkCenter();
    // The view centre and the client size, taken together (for workers).
    void GetViewPlace(CVec3Temp<double>& centre, CSize& size);
    // The current 3D-city camera and its table row, taken together.
    void GetCity3dCamera(CVec3Temp<double>& camera, int& row);
    // Moves the current 3D-city camera (its row stays).
    void SetCity3dCenter(const CVec3Temp<double>& camera);
    // The map-server id of the bottom shown layer; -1 when none is shown.
    int GetFirstLayerServerId();
    // What items need to re-project themselves (the work centre, the client
    // size and the pixel functions), taken together (for workers).
    void GetProjection(CVec3Temp<double>& centre, CSize& size, double (*pair[2])(double, int));

    std::vector<CMapLayer*> m_layers; // bottom first
    ARGB m_ground = 0;                // the window's colour under the layers (0: none kept in a layer)
    CCriticalSection m_lockLayers;
    std::vector<CMapItem*> m_cells;
    std::vector<CDI_Base*> m_items;   // the window's drawing items
    CCriticalSection m_lockItems;
    CVec3Temp<double> m_vCameraA{0, 0, 5}, m_vCameraB{0, 0, 5}; // 3D-city cameras (raster units, level)
    int m_nCameraRowA = 1, m_nCameraRowB = 1;                   // their 3D-city table rows
    CVec3Temp<double>* m_pCamera = &m_vCameraA;                 // the current one
    double (*m_pfnPixel[2])(double, int);                       // {lng->px, lat->px} of the scheme
    CEvent m_evUpdatePoints{FALSE, FALSE};                      // auto-reset
    int m_bMapReady = 0;

    // Tile cells bigger than this grid are not laid out (a window wider than
    // any screen).
    static constexpr int MAX_CELLS = 4096;

protected:
    // The window thread changes the centre, the client size and the cameras
    // only through these, so workers reading them under the view lock never
    // see half a position.
    void SetViewCenter(const CVec3Temp<double>& centre);
    void SetViewSize(const CSize& size);
    void SetCamera(CVec3Temp<double>& camera, const CVec3Temp<double>& value);
    // A 3D-city camera (m_vCameraA or m_vCameraB) with its table row.
    void SetCamera(CVec3Temp<double>& camera, const CVec3Temp<double>& value, int row);

private:
    void LayoutLayer(CMapLayer& layer, const CVec3Temp<double>& centre, std::vector<CMapItem*>& cells);
    std::mutex m_viewLock; // centre and size copies for the playback worker
};

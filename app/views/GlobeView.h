#pragma once
// C3DGlobeView: the globe view (view type 1). It follows the 2D map: the
// terrain surface of the area the map shows (the whole earth below level 4)
// and 3D copies of the map's polylines, which it owns.

#include "app/views/ViewTerrain.h"
#include "basekit/LatestJob.h"
#include "basekit/ThreadEx.h"
#include "spherend/3DXWnd.h"
#include "win/CriticalSection.h"

#include <QImage>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QMenu;

class C3DGlobeView : public DirectX::C3DXWnd {
public:
    static constexpr UINT ID_EXPORT_X = 32716;
    // The water-depth settings: the frame's command of its own, since 32926
    // is the wireframe fill mode of every 3D view.
    static constexpr UINT ID_WATER_DEPTH = 32992;
    static constexpr const char* WATER_FILE = "Water.sph"; // in the cache folder

    C3DGlobeView();
    ~C3DGlobeView() override;

    VIEW_TYPE GetViewType() override { return VIEW_3D; }
    const char* GetViewName() override { return "3DView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    void GetViewLayers(std::vector<int>& out) override;
    void UpdateView(CChildView* previous) override;
    CVec3Temp<double> GetViewCenter() override;
    // The position is not used: the globe always shows the 2D map's area.
    void Locate(CVec3Temp<double> centre, int record) override;
    // Shows (add non-zero) or removes a satellite's orbit; a satellite shown
    // already takes the new elements instead of a second orbit.
    void AddOrbit(CTLE* tle, int add) override;

    void Render() override;
    // Each shown satellite at its position: its icon (a ring without one)
    // and its name. Those behind the earth are left out.
    void DrawSatellites();
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;

    // The camera back onto the surface.
    void ResetCamera();
    // Rebuilds the terrain from the 2D map. The map picture of the texture
    // and the heights are made on m_terrainJob's worker while the old frame
    // stays with "正在加载" over it; the surface and the camera follow once
    // they are in. A newer request supersedes one still reading.
    void RebuildTerrain(bool force = false);
    bool IsTerrainLoading() const { return m_terrainJob.IsBusy(); }
    // Called on the terrain worker before it makes the picture and reads the
    // heights (tests hold it there).
    std::function<void()> m_onTerrainSampling;
    // The terrain settings, then a repaint when they were taken.
    void OnTerrainSettings();
    // Asks for a file and exports the surface there.
    void OnExportX();
    // Exports to the path on a worker behind the progress dialog (its cancel
    // writes nothing) and tells the user how it went.
    void ExportTo(const char* path);
    // Called on the export's worker with each fraction done, after the
    // dialog got it (tests hold the worker there).
    std::function<void(float)> m_onExportProgress;
    // Switches the orbits' movement in real time, stores the switch and
    // starts or stops the worker at once.
    void OnOrbitCalc();
    // The worker runs exactly while the options ask for it.
    void SyncOrbitWorker();
    // The water-depth surface of "Water.sph" over the 2D map's bound, when
    // automatic loading is on and the list holds none yet. True when made.
    bool AddWaterDepth();
    // The orbits of the satellites ticked on the page "卫星库": shown ones
    // take the page's elements, new ones are added; others stay.
    void SyncOrbits();
    // The items of the context menu: the water-depth settings and the
    // real-time orbit switch.
    void FillContextMenu(QMenu& menu);

    CThreadEx m_thread; // "OrbitCalcThread": moves the objects, then repaints

    CViewTerrain m_terrain;
    CLatestJob m_terrainJob{"TerrainThread"}; // makes the picture and reads the heights of one request
    CCriticalSection m_lockObjects; // the object list and its objects
    std::vector<DirectX::C3DObject*> m_objects;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void DeleteObjects();
    std::map<std::string, QImage> m_icons; // the satellites' icons by path
    UINT OrbitCalcThread();
};

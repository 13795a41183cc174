#pragma once
// C3DTileView: the 3D tile view (view type 2, "仿真地球"). The tiles of the 2D
// map's first layer that the camera sees are draped over the elevation of
// the globe around the view's own centre; a worker builds their vertices and
// textures one at a time. Below level 4 the whole globe shows instead.

#include "basekit/Event.h"
#include "basekit/LatestJob.h"
#include "basekit/ThreadEx.h"
#include "scenecore/2dImage.h"
#include "scenecore/Frustum.h"
#include "spherend/3DEarth.h"
#include "spherend/3DTileMesh.h"
#include "spherend/3DXWnd.h"
#include "win/CriticalSection.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

class CMapLayer;
class CMapImage;
struct MAPSERVER;

class C3DTileView : public DirectX::C3DXWnd {
public:
    static constexpr UINT ID_RELOAD = 32765;
    static constexpr UINT ID_EXPORT = 32716;
    static constexpr double RANGE_FACTOR = 0.9587628865979382;
    static constexpr float ARCBALL_DISTANCE = 25512.549f;
    static constexpr int TILES_X = 8, TILES_Y = 4; // columns and rows each side of the centre tile
    static constexpr int GLOBE_LEVEL = 4;           // below it the whole globe shows
    static constexpr int EARTH_COLUMNS = 240, EARTH_ROWS = 120; // the globe's cells
    static constexpr UINT HELP_ID = 10014;

    C3DTileView();
    ~C3DTileView() override;

    VIEW_TYPE GetViewType() override { return VIEW_3DTILE; }
    const char* GetViewName() override { return "3DTileView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    void GetViewLayers(std::vector<int>& out) override;
    void UpdateView(CChildView* previous) override;
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    void Locate(CVec3Temp<double> centre, int record) override;
    void OnClearAllDrawitems() override;
    void OnUpdateClearAllDrawitems(QAction* cmdUI) override;
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame) override;

    void Perspective() override;
    void Render() override;
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;

    // The new level of a wheel turn.
    static double WheelLevel(double level, bool forward);
    // Centre, yaw and pitch after an arrow key with Ctrl or Shift.
    void OnArrowKey(int key, bool ctrl, bool shift);
    // Normalises the centre, shows it, and sets the camera and frustum.
    void UpdateCamera();
    // The keys of the tiles the camera sees, in selection order.
    std::vector<URLID> VisibleKeys();
    // Chooses the visible tiles, recycling the cache, and asks the tile store
    // for them.
    void ChooseTiles();
    // One loading step: one tile's vertices or one tile's texture. Whether
    // something was loaded.
    bool LoadStep();
    // Command 32765: every visible tile loads again.
    void OnReload();
    // Command 32716: asks for a file, then exports.
    void OnExport();
    // The visible tiles as one OBJ (with its .mtl and pictures) or one .x a
    // tile, by the extension. FALSE (why) when nothing could be written.
    BOOL ExportTo(const char* path, CString* why = nullptr);
    // Picks the globe under a window point; false on a miss.
    bool PickPoint(CPoint point, CVec2Temp<double>& out);
    void OnTerrainSettings();
    // Copies the 2D map's layers and takes the first one's scheme.
    void CopyLayers();
    // Builds the globe: its heights, meshes and picture are made on
    // m_earthJob's worker while the window shows what it has with "正在加载"
    // over it; the globe follows once they are in. A newer build supersedes
    // one still running.
    void BuildEarth();
    bool IsEarthLoading() const { return m_earthJob.IsBusy(); }
    // Called on the globe's worker before it builds (tests hold it there).
    std::function<void()> m_onEarthBuilding;

    DirectX::CFrustum m_frustum;
    std::vector<DirectX::C3DTileMesh*> m_vecVisible;
    // The visible tiles and, up to m_nKeptTiles in all, tiles that left the
    // view with their textures: a tile shown again needs no tile store.
    std::vector<std::unique_ptr<DirectX::C3DTileMesh>> m_cache;
    size_t m_nKeptTiles = 512; // the tile store's decoded tiles in memory, by default
    unsigned long long m_nChoice = 0; // counts the choices of tiles (the tiles' clock)
    DirectX::C3DEarth m_earth;
    std::vector<std::unique_ptr<DirectX::C3DObject>> m_lines;
    std::vector<std::unique_ptr<CMapLayer>> m_layers;
    COORD_MAP m_nScheme = 1;
    CCriticalSection m_lock; // the visible list
    CThreadEx m_loader;      // "LoadTiles"
    CLatestJob m_earthJob{"EarthThread"};
    std::vector<std::unique_ptr<DirectX::C2dImage>> m_overlays;
    float m_fYaw = 0, m_fPitch = 0;
    double m_dRange = 0;
    // The tile store's items of the visible tiles, kept while they show.
    std::vector<std::shared_ptr<CMapImage>> m_requests;
    // Tests answer the export's file dialog (empty: cancelled).
    std::function<CString()> m_askExportFile;

protected:
    void resizeGL(int w, int h) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UINT LoadTiles();
    // From the loader: the window shows what was loaded, at most once a
    // display frame while tiles come in, at once when the last one is in.
    void PostRepaint(bool settled);
    void Repaint();
    void ReleaseAll();
    BOOL ExportObj(const char* path, CString* why);
    BOOL ExportXFiles(const char* path, CString* why);

    QTimer m_timer; // the loading step on the GUI thread (timer 1)
    bool m_bCreated = false;
    // Set when a tile of the store changes or the choice of tiles changes:
    // the loader sleeps on it while nothing is left to load.
    std::shared_ptr<CEvent> m_tileChanged = std::make_shared<CEvent>();
    std::atomic<bool> m_repaintPosted{false};
    QTimer m_repaintTimer;       // the rest of a frame before the next repaint
    QElapsedTimer m_sinceRepaint; // since the loader's last repaint
};

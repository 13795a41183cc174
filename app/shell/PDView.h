#pragma once
// CPDView: the 2D map window, the view of type 0. A child window of the main
// frame over the tile engine's CMapMgr: it keeps its position in
// "center.dat", paints the layers and its overlays into a back buffer, keeps
// the layer images current with its workers, and is moved by the mouse
// (drag, wheel, double clicks, the zoom slider).

#include "app/shell/CmdTarget.h"

#include "basekit/ThreadEx.h"
#include "gdiplus/GdiplusTypes.h"
#include "tilestore/MapMgr.h"
#include "tilestore/RgnZoom.h"

#include <QWidget>

#include <atomic>
#include <cfloat>
#include <memory>

namespace Gdiplus {
class Bitmap;
class Graphics;
class Pen;
} // namespace Gdiplus
class CTracker;
class QPainter;
namespace DirectX {
class C3DObject;
}

class CPDView : public QWidget, public CMapMgr, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr UINT ID_HOME = 32728;
    static constexpr UINT ID_SET_HOME = 32729;
    static constexpr UINT ID_TOOL_MOVE = 32749;
    static constexpr ARGB BACK_COLOR = 0xFF646464;
    static constexpr const char* NO_LAYER_TEXT = "没有选择图层，请选择。";
    // The workers' procedures keep their passes short; a close waits this long.
    static constexpr DWORD CLOSE_TIMEOUT_MS = 3000;
    static constexpr UINT TIMER_SLIDER = 10;

    CPDView();
    ~CPDView() override;

    // CChildView
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void CalcLayout(int quality) override;
    void SetViewPoint(CVec2Temp<double> point) override;
    void UpdateView(CChildView* previous) override;
    CVec3Temp<double> GetViewCenter() override;
    void Locate(CVec3Temp<double> centre, int record) override;
    int LocateCanCanceled() override;

    // Fits the box into the window (Web Mercator levels up to 22).
    void LocateBound(CVec2Temp<double> lt, CVec2Temp<double> br, int record);
    void OnHome();
    void OnSetHome();
    // WM_USER+7: the current 3D-city camera to a row of the 3D-city table;
    // "暂无数据" when that city has no map of the camera's source.
    BOOL OnCity3d(int row);
    void SetToolMode(int mode);
    int GetToolMode() const { return m_nToolMode & 0x1F; }

    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;

    static constexpr UINT ID_LATEST_UPDATE = 32976;
    // Command 32976: the imagery updates' regions as polygons.
    void OnLatestUpdate();
    // The GPS receiver's position becomes the centre (the level stays);
    // nothing without one, and (0, 0, 0) counts as none.
    void SetGpsData() override;
    // The GPS receiver's item of its state (painting).
    void DrawGps(Gdiplus::Graphics* g);

    // Paints the frame: everything into the back buffer, then the buffer onto dc.
    void DrawMap(QPainter* dc);
    // The graticule over a W x H window.
    void DrawGrid(Gdiplus::Graphics* g, int width, int height);

    // One pass of the tile worker: brings at most one cell up to date; TRUE
    // when something changed. k is the worker's layer counter.
    BOOL LoadMapImagePass(int& k);

    // Threads of the workers (tests check they are gone).
    BOOL IsWorkerRunning() const;

    // Wakes the tile worker (auto-reset): set by a layout, by the image
    // manager when a tile changes its status, and by a new picture of the
    // image layer.
    CEvent m_evMapImage{FALSE, FALSE};
    // How often the tile worker woke, and whether it sleeps now (for tests).
    std::atomic<int> m_nMapImageWakeUps{0};
    std::atomic<bool> m_bMapImageWaiting{false};
    // Appends a new 3D line (the caller's) for every polyline of the item
    // list. Made under the item lock: a line fits the item's altitude list
    // to its vertices, and the workers walk the same items.
    void GetLines3D(std::vector<DirectX::C3DObject*>& out);

    CVec2Temp<double> m_ptMarked{DBL_MAX, DBL_MAX};
    Gdiplus::PointF m_ptfMarked;
    int m_nOffsetType = 0;
    CPoint m_ptLast;
    CPoint m_ptPress;
    std::unique_ptr<CTracker> m_pTracker;
    int m_nToolMode = 1;
    int m_nNewItemType = 40030;
    std::atomic<DWORD> m_dwLastInput{0};
    int m_bDebugInfo = 0;
    CRgnZoom m_zoomBar;
    Gdiplus::Bitmap* m_pThumb = nullptr;
    float m_fRulerMetres = 0;
    float m_fRulerPixels = 100;
    QWidget* m_pItemPanel = nullptr;
    std::atomic<DWORD> m_dwLayoutTick{0};
    std::unique_ptr<Gdiplus::Bitmap> m_pBackBuffer;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    BOOL OnCreate();
    void OnDestroy();
    void ReadCenterFile();
    void WriteCenterFile();
    void StartLayerImageWorker();
    void UpdateCursor();
    void Repaint(); // from any thread
    UINT LoadMapImageProc();
    UINT LoadLayerImageProc();
    int LayerCount();
    CVec2Temp<double> CoordAt(const CPoint& point);

    struct GRID_PEN;
    std::unique_ptr<GRID_PEN> m_pGridPen;
    struct SCALE_TEXT;
    std::unique_ptr<SCALE_TEXT> m_pScaleText;
    bool m_bCaptured = false;
    int m_nSliderTimer = 0;
    bool m_bCreated = false;
    bool m_bDestroyed = false;

public:
    // Last, so that a worker that overran its close is waited for before any
    // other member goes.
    CThreadEx m_thrLoadMapImage;
    CThreadEx m_thrLoadLayerImage;
};

#pragma once
// CPDView: the 2D map window, the view of type 0. A child window of the main
// frame over the tile engine's CMapMgr: it keeps its position in
// "center.dat", paints the layers and its overlays into a back buffer, keeps
// the layer images current with its workers, and is moved by the mouse
// (drag, wheel, double clicks, the zoom slider). Its mouse tools draw,
// select, edit and measure items; it keeps the drawing items (the tile
// engine's list), the kept boundary polygons, the shown bus line, orbits,
// flights and Ctrl markers, and its item workers keep them current.
//
// The item lock guards the item list and every edit of a listed item (the
// workers walk the same vertices); the orbit and flight locks their lists.
// The window never holds two of these at once.

#include "app/shell/CmdTarget.h"

#include "basekit/ThreadEx.h"
#include "gdiplus/GdiplusTypes.h"
#include "jobdesk/DlgWork.h"
#include "paintkit/Gdiplus.h"
#include "planview/DIFlight.h"
#include "planview/DIPolygon.h"
#include "tilestore/MapMgr.h"
#include "tilestore/RgnZoom.h"

#include <QWidget>

#include <atomic>
#include <cfloat>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
class Graphics;
class Pen;
} // namespace Gdiplus
class CTracker;
class QLabel;
class QMenu;
class QPainter;
class CDIPolySelect;
class CDIOrbit;
class BUSLINE;
class CTLE;
class CSQLiteGoogleDEM;
namespace DirectX {
class C3DObject;
}

class CPDView;

// The 2D map's selected item: a plain pointer to use, whose every change the
// attribute panel hears of.
class CSelectedItem {
public:
    explicit CSelectedItem(CPDView* view) : m_pView(view) {}
    CSelectedItem(const CSelectedItem&) = delete;
    CSelectedItem& operator=(const CSelectedItem&) = delete;
    CSelectedItem& operator=(CDI_Base* item);
    operator CDI_Base*() const { return m_pItem; }
    CDI_Base* operator->() const { return m_pItem; }
    CDI_Base* get() const { return m_pItem; }

private:
    CPDView* m_pView;
    CDI_Base* m_pItem = nullptr;
};

class CPDView : public QWidget, public CMapMgr, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr UINT ID_HOME = 32728;
    static constexpr UINT ID_SET_HOME = 32729;
    static constexpr UINT ID_TOOL_MOVE = 32749;
    static constexpr UINT ID_BOX_ZOOM = 32780;
    static constexpr UINT ID_FREE_REGION = 32779;
    static constexpr UINT ID_BOX_DOWNLOAD = 32714;
    static constexpr UINT ID_BOX_WEB_EXPORT = 32791;
    static constexpr UINT ID_BOX_OFFLINE_MAP = 32915;
    static constexpr UINT ID_WEB_EXPORT = 32771;
    static constexpr UINT ID_OFFLINE_MAP = 32954;
    static constexpr UINT ID_NEW_ITEM = 32756;
    static constexpr UINT ID_MODIFY = 32754;
    static constexpr UINT ID_SELECT = 32757;
    static constexpr UINT ID_ADD_VERTEX = 32752;
    static constexpr UINT ID_LAYER_OFFSET = 32977;
    static constexpr UINT ID_OFFSET_TICK = 32759;
    static constexpr UINT ID_MEASURE_LENGTH = 32748;
    static constexpr UINT ID_MEASURE_AREA = 32747;
    static constexpr UINT ID_MEASURE = 32746;
    static constexpr UINT ID_DELETE_ITEM = 32753;
    static constexpr UINT ID_DELETE_VERTEX = 32755;
    static constexpr UINT ID_TAKE_BACK = 32944;
    // The Delete key: the selected vertex, else the selected item.
    static constexpr UINT ID_DELETE = 32945;
    static constexpr UINT ID_CLEAR_ALL = 32710;
    static constexpr UINT ID_UPDATE_TILES = 32766;
    static constexpr UINT ID_HEIGHT_INFO = 32880;
    static constexpr UINT ID_NEW_FIRST = 40020;
    static constexpr UINT ID_NEW_LAST = 40033;
    static constexpr ARGB BACK_COLOR = 0xFF646464;
    static constexpr const char* NO_LAYER_TEXT = "没有选择图层，请选择。";
    // The workers' procedures keep their passes short; a close waits this long.
    static constexpr DWORD CLOSE_TIMEOUT_MS = 3000;
    static constexpr UINT TIMER_SLIDER = 10;
    static constexpr int TIP_MAX_WIDTH = 200;
    // A band of this many pixels or less in either direction is a click.
    static constexpr int BAND_MIN = 10;

    CPDView();
    ~CPDView() override;

    // CChildView
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void SelectDrawItem(CDI_Base* item) override;
    void CalcLayout(int quality) override;
    void SetViewPoint(CVec2Temp<double> point) override;
    void AddDrawItem(CDI_Base* item, int locate, int checkSame) override;
    void AddDrawItem(CDI_Base* item, CPoint& point) override;
    void RecalcPostion(CDI_Base* item) override;
    // Operation 0 scales by (1 + 0.1 a, 1 + 0.1 b), 1 turns by a degrees,
    // 2 moves by (a, b) pixels; always from the copy taken at selection.
    void ChangeDIShape(int operation, int a, int b, int c) override;
    void UpdateView(CChildView* previous) override;
    CVec3Temp<double> GetViewCenter() override;
    void Locate(CVec3Temp<double> centre, int record) override;
    int LocateCanCanceled() override;
    void OnClearAllDrawitems() override;
    void OnUpdateClearAllDrawitems(QAction* cmdUI) override;
    void AddOrbit(CTLE* tle, int add) override;
    void ImportKmz(const char* path) override;
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame) override;

    // Fits the box into the window (Web Mercator levels up to 22).
    void LocateBound(CVec2Temp<double> lt, CVec2Temp<double> br, int record);
    void OnHome();
    void OnSetHome();
    // WM_USER+7: the current 3D-city camera to a row of the 3D-city table;
    // "暂无数据" when that city has no map of the camera's source.
    BOOL OnCity3d(int row);
    // The kept work window of the kind, made (not shown) on first use; null
    // for a kind not built.
    CDlgWork* GetWorkDialog(DW_TYPE kind);
    void StartTileDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels);
    // The tile download of a box (mode 7): its job's window when one runs or
    // a saved one goes on, else the region dialog and, on OK, the download.
    void BoxTileDownload(CVec2Temp<double> lt, CVec2Temp<double> br);
    // The level range a download presets: the whole zoom to three more.
    CPoint DownloadLevels() const;

    // Region jobs (PDViewJobs.cpp).
    static constexpr UINT ID_BOX_MOSAIC = 32716;
    static constexpr UINT ID_DOWNLOAD = 32769;
    static constexpr UINT ID_MOSAIC = 32770;
    static constexpr UINT ID_REGION_DELETE = 32949;
    static constexpr UINT ID_REGION_OPEN = 32950;
    static constexpr UINT ID_REGION_SAVE = 32951;
    // The level range of the mosaic's file dialog: the whole zoom to 22.
    CPoint ExportLevels();
    // The common rule: TRUE when a job of the kind is there, its window then shown.
    BOOL ShowRunningJob(DW_TYPE kind);
    void StartTileExport(const char* path, const std::vector<CVec2Temp<double>>& points, int level,
                         const CSize& pages, int probe, int single, int geographic, int hollow);
    void StartMosaicExport(const std::vector<CVec2Temp<double>>& points);
    void ExportProjectMosaic(const char* name, int level, const CSize& pages, int a, int b, int c,
                             const std::vector<CVec2Temp<double>>& points);
    // The mosaic program for the box at the level; FALSE when it cannot
    // start (said to the user). Its failure later runs onFailure.
    BOOL RunMosaicProcess(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br, int level,
                          std::function<void()> onFailure = {});
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override;
    void SetRegionFromPolygon(CDIPolygon* polygon);
    void OnDownload();
    void OnMosaic();
    void OnRegionDelete();
    void OnRegionOpen();
    void OnRegionSave();
    // The mosaic of a box (mode 8).
    void BoxMosaic(CVec2Temp<double> lt, CVec2Temp<double> br);
    // The export file dialog for a rectangle (fast option offered) and the
    // export or the mosaic program; then the move tool. TRUE on OK.
    BOOL ExportRegionMosaic(CVec2Temp<double> lt, CVec2Temp<double> br);
    // WM_USER+8: 1 when the mosaic of the downloaded region follows.
    LRESULT OnDownloadDone(const std::vector<CVec2Temp<double>>& points);
    // Shows again the hidden work windows whose job runs (the focus came back).
    void ShowRunningJobWindows();
    // The application's export projects reach ExportProjectMosaic while
    // this window lives.
    void ConnectExportProjects(bool connect);
    // Commands of the region jobs; FALSE for any other id.
    BOOL OnJobCmdMsg(UINT id, CCmdUI* ui);
    // The mosaic program (default: "Quiltor" beside the program).
    CString m_strMosaicProgram;
    struct MosaicProcessDeleter {
        void operator()(class CMosaicProcess* process) const;
    };
    std::unique_ptr<class CMosaicProcess, MosaicProcessDeleter> m_pMosaicProcess;

    // Web export (offline tiles, kind 3) and offline map (kind 6): the
    // record of twelve pointers of CDlgFileWebExport, and the offline map's
    // values, package, points, levels, quality and band width.
    void StartWebExport(void** settings);
    void StartOfflineMap(int values, const char* name, std::vector<CVec2Temp<double>>& points, CPoint& levels,
                         int quality, float width);
    // Commands 32771 and 32954; the boxes of modes 11 and 12.
    void OnWebExport();
    void OnOfflineMap();
    void BoxWebExport(CVec2Temp<double> lt, CVec2Temp<double> br);
    void BoxOfflineMap(CVec2Temp<double> lt, CVec2Temp<double> br);
    // Commands 32791 and 32915 and their states.
    BOOL OnBoxJobCommand(UINT id, CCmdUI* ui);
    // The elevation and address jobs. askFile: ask for the CSV file first.
    void StartDemDownload(const std::vector<CVec2Temp<double>>& points, int askFile);
    void StartAddrDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels);
    // Commands 32767, 32768, 32921, 32782, 32727 and 32916; FALSE
    // for another command.
    BOOL OnDemJobsCmdMsg(UINT id, CCmdUI* ui);
    // The box tools of modes 9, 10 and 13 on their band's corners.
    void BoxDemExport(CVec2Temp<double> lt, CVec2Temp<double> br);
    void BoxDemDownload(CVec2Temp<double> lt, CVec2Temp<double> br);
    void BoxAddrDownload(CVec2Temp<double> lt, CVec2Temp<double> br);
    // Command 32948: the query of the web elevation store over the view.
    static constexpr UINT ID_DEM_QUERY = 32948;
    BOOL OnDemQueryCmdMsg(UINT id, CCmdUI* ui);
    // Commands 32711 (the contour extraction window, made once) and 32762
    // (the web elevation fetch over a segment through the centre).
    static constexpr UINT ID_CONTOUR = 32711;
    static constexpr UINT ID_DEM_FETCH = 32762;
    BOOL OnContourCmdMsg(UINT id, CCmdUI* ui);
    std::unique_ptr<QWidget> m_pContourDlg;
    // The web elevation store of the map's heights, made with theSrtm.
    static CSQLiteGoogleDEM* MakeWebDem();
    void SetToolMode(int mode);
    int GetToolMode() const { return m_nToolMode & 0x1F; }
    // Commands 40020 to 40033: the kind of new items, and the new-item tool.
    void OnNewItemType(UINT id);
    // Command 32756: the new-item tool on, or off again.
    void OnNewItem();
    // The press of the new-item tool at point.
    void AddNewItemPoint(CPoint* point);
    // Command 32753, 32755 and 32944.
    void OnDeleteItem();
    void OnDeleteVertex();
    void OnTakeBack();
    // The enabled state of OnClearAllDrawitems: an item, a bus line, a kept
    // polygon or a Ctrl marker.
    BOOL CanClearAll();
    // Keys before the frame's accelerators: Esc ends a band or the free
    // region. TRUE when the key was taken.
    bool PreTranslateKey(int key);

    // The side-bar panels' operations.
    // Takes the item out of the item list and deletes it; a kept polygon
    // goes as by RemoveBoundaryPolygon and the free region through its own
    // pointer; anything else is left alone.
    void RemoveDrawItem(CDI_Base* item, int notify);
    void AddBusLineItem(const char* name);
    void AddLinesItem(const char* name, std::vector<CVec2Temp<double>>& points, std::vector<float>* heights);
    // line stays the caller's; null hides the shown one.
    void ShowBusLine(BUSLINE* line, int fit);
    void SetBoundaryPolygons(std::vector<CDIPolygon>& polygons, int replace, int fit);
    void RemoveBoundaryPolygon(CDIPolygon* polygon);
    void ConvertBoundaryToItem(CDIPolygon* polygon);
    // Every kept polygon goes (PDViewBoundaries.cpp).
    void ClearBoundaryPolygons();
    // WM_USER+4 to the page "边界查询" at once: its list names the kept
    // polygons by their place, so it follows every change of them.
    void NotifyBoundaryPage();
    void RemoveItemsByTag(int id);
    // The orbits of the satellites chosen on the page "卫星库".
    void LoadOrbits();

    // The page "图元库" (PDViewItemPanel.cpp): it selects the rows of the
    // items; it lets go of the items the map is about to delete.
    class CDlgSidepaneDrawItems* ItemPanel() const;
    void SelectPanelItems(std::vector<CDI_Base*>& items);
    // The item about to go (null: any of the listed ones).
    void ItemsGoing(const CDI_Base* item = nullptr);
    // Command 32972: the display options; on OK saved and redrawn.
    static constexpr UINT ID_DISPLAY_OPTIONS = 32972;
    BOOL OnItemPanelCmdMsg(UINT id, CCmdUI* ui);
    // The attribute panel shows the selection, or the centre, again: once,
    // from the window's event queue, whatever thread asks and how often.
    void NoticeAttrPanel();

    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    // The Edit menu on the drawing items and the imagery dates (PDViewEdit.cpp).
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_CUT = 57635;
    static constexpr UINT ID_EDIT_PASTE = 57637;
    static constexpr UINT ID_IMAGE_DATE = 32983;
    // A paste that would lie on equal items steps this many pixels right
    // and down, at most this many times.
    static constexpr int PASTE_STEP = 16;
    static constexpr int PASTE_STEPS_MAX = 64;
    BOOL OnEditCmdMsg(UINT id, CCmdUI* ui);
    // Undo and redo of the item edits (PDViewUndo.cpp); the stack is made
    // on first use.
    static constexpr UINT ID_EDIT_UNDO = 57643;
    static constexpr UINT ID_EDIT_REDO = 57644;
    BOOL OnUndoCmdMsg(UINT id, CCmdUI* ui);
    class CItemUndoStack* ItemUndo();
    struct ItemUndoDeleter {
        void operator()(class CItemUndoStack* stack) const;
    };
    std::unique_ptr<class CItemUndoStack, ItemUndoDeleter> m_pItemUndo;
    // The item picked, else the items a box or the last paste chose.
    std::vector<CDI_Base*> GetSelectedItems();
    // Those of them whose kind the clipboard keeps.
    std::vector<CDI_Base*> GetCopyableItems();
    // The number of items put on the clipboard, cut, or pasted.
    int OnEditCopy();
    int OnEditCut();
    int OnEditPaste();
    // Command 32983: the imagery dates of the bottom shown layer at the centre.
    void OnImageDate();
    // Command 32759: the layer offset dialog (one, modeless), ticked while
    // the offset drag tool runs; FALSE for another command.
    BOOL OnLayerOffsetCmdMsg(UINT id, CCmdUI* ui);
    struct LayerOffsetDeleter {
        void operator()(class CDlgLayerOffset* dialog) const;
    };
    // Goes before the window's layers: it saves its records at its end.
    std::unique_ptr<class CDlgLayerOffset, LayerOffsetDeleter> m_pDlgLayerOffset;

    // The window's own commands besides its tools, items and region jobs
    // (tiles, positions, the centre snapshot, playback steps); TRUE when
    // the id is one of them.
    BOOL OnMapCommand(UINT id, CCmdUI* ui);
    static constexpr int SNAP_SIZE = 32;
    static constexpr BYTE SNAP_ALPHA = 136;
    static constexpr int PAN_STEP = 16;
    static constexpr const char* TILE_STATUS_FILE = "tilestatus.txt";
    // The cell of that layer under a window point, or null. Under the layer lock.
    CMapItem* GetCellAt(const CMapLayer* layer, const CPoint& point);
    // The key of the bottom layer's tile under a window point; 0 when no
    // cell covers it.
    unsigned __int64 GetTileKeyAt(const CPoint& point);
    // The key of tile (x, y) at level z of a source: scheme 11 through the
    // 3D-city camera's level and row (base of camera A or B), scheme 8 with
    // rows counted from the bottom.
    static unsigned __int64 GetTileKey(const MAPSERVER& server, long x, long y, int z, int cameraLevel, int cameraRow,
                                       bool cameraB);
    // The elevation tile numbers of a point: SRTM (0 outside -55..60
    // degrees of latitude) and ASTER (whole degrees, 16 bits each).
    static int GetSrtmNumber(double lon, double lat);
    static int GetAsterNumber(double lon, double lat);
    // The text of the tile status dump.
    CString GetTileStatusText();
    // Writes the dump into the folder; its path, empty when it could not be
    // written (the user was told).
    CString WriteTileStatus(const char* folder);
    // Command 32707: the snapshot of the centre on or off.
    void OnCenterSnapshot();
    // The free region goes (a layer shown by the layer commands).
    void RemoveFreeRegion()
    {
        DeleteFreeRegion();
        update();
    }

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
    // One pass of "DrawItemUpdatePoints": re-projects up to
    // m_nUpdateLimit + 1 flagged items and, with a flight list, the flights.
    // TRUE when it did some work.
    BOOL UpdatePointsPass();
    // One query of "LoadDrawItem" for the current view; the merge reaches
    // the window through its event queue.
    void LoadDrawItemQuery();
    // The area "LoadDrawItem" asks the database for.
    void GetQueryArea(CVec2Temp<double>& lt, CVec2Temp<double>& br);
    // One step of "ThreadDrawItemRun": TRUE when an item moved.
    BOOL DrawItemRunPass();
    // One step of "OrbitCalcThread" at that UTC time.
    void OrbitCalcPass(std::time_t utc);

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

    std::unique_ptr<CDIPolySelect> m_pFreeRegion;
    std::vector<CDIPolygon> m_vecBoundaries;
    BUSLINE* m_pBusLine = nullptr;
    CVec2Temp<double> m_ptMarked{DBL_MAX, DBL_MAX};
    Gdiplus::PointF m_ptfMarked;
    int m_nOffsetType = 0;
    std::unique_ptr<CDI_Base> m_pTempItem;
    CString m_strTempText;
    CPoint m_ptLast;
    CPoint m_ptPress;
    std::unique_ptr<CTracker> m_pTracker;
    int m_nToolMode = 1;
    int m_nNewItemType = 40030;
    std::atomic<DWORD> m_dwLastInput{0};
    int m_bDebugInfo = 0;
    CRgnZoom m_zoomBar;
    std::unique_ptr<Gdiplus::Bitmap> m_pThumb; // the centre snapshot (32707)
    CSelectedItem m_pSelected{this};
    std::unique_ptr<CDI_Base> m_pSelectedCopy;
    CCriticalSection m_lockOrbits;
    std::vector<std::unique_ptr<CDIOrbit>> m_vecOrbits;
    CCriticalSection m_lockFlights;
    std::vector<CDIFlight> m_vecFlights;
    std::unique_ptr<QLabel> m_tip;
    CDI_Base* m_pTipItem = nullptr;
    float m_fRulerMetres = 0;
    float m_fRulerPixels = 100;
    QWidget* m_pItemPanel = nullptr;
    std::atomic<DWORD> m_dwLayoutTick{0};
    std::vector<std::unique_ptr<CDI_Base>> m_vecMarkers;

    // The last band of the region tools (modes 7 to 13) in longitude and
    // latitude, and the mode that drew it (0: none yet).
    int m_nBoxMode = 0;
    CVec2Temp<double> m_vBoxLt{0, 0}, m_vBoxBr{0, 0};
    // The UTC clock of the orbit worker (tests give their own).
    std::function<std::time_t()> m_fnUtcClock;
    // The left button is down on the window (the playback worker waits).
    std::atomic<bool> m_bLeftDown{false};
    // How often "LoadDrawItem" merged an answer (tests wait for it).
    std::atomic<int> m_nItemQueries{0};
    // Set once "StoreDrawItem" has opened the item database (or failed to)
    // and, without the loading worker, given back what it holds.
    CEvent m_evItemsOpened{FALSE, TRUE};
    // Wakes "StoreDrawItem" when an item was made or changed; the worker
    // also looks for changed items this often on its own.
    void ItemsChanged();
    static constexpr DWORD STORE_CHECK_MS = 2000;
    // The listed items the database gave (under the item lock): only they
    // leave the list when the database's answer for the view lacks them;
    // what the user made this session stays listed, stored or not.
    std::set<const CDI_Base*> m_setFromDatabase;
    // Rows of items the user removed, for "StoreDrawItem" to delete.
    CCriticalSection m_lockGoneIds;
    std::vector<long> m_vecGoneIds;
    std::set<long> m_setGoneIds; // never taken back from an answer under way
    void DeleteGoneRows();
    // A notice to the attribute panel is on its way.
    std::atomic<bool> m_bAttrNotice{false};
    // A save of the items to the item database that failed, with the reason.
    static constexpr const char* SAVE_FAILED_MESSAGE = "图元未能保存到图元库:\n%s";
    // The item database could not be opened: no stored item is shown.
    static constexpr const char* OPEN_FAILED_MESSAGE = "图元库无法打开, 保存的图元不能显示:\n%s";

    // The weather layer (theWeather): made at creation when the option
    // asks for it, deleted with the window; command 32790 shows it.
    void CreateWeather();
    void DeleteWeather();
    // Non-zero when a weather symbol lies under the point.
    BOOL WeatherPick(const CPoint& point);
    // The help topic of a point of the window (the context-help mode):
    // the slider, a weather symbol, the scale bar, else the map.
    UINT HelpHitTest(const CPoint& point);
    // The frame's full screen on a double click, as the option asks.
    void OnDblClickFullScreen();
    static constexpr const char* DBLCLICK_FULL_SCREEN = "再次双击将退出全屏模式!";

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
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BOOL OnWeatherCommand(UINT id, CCmdUI* ui);
    void DrawWeather(Gdiplus::Graphics* graphics, int width, int height);
    // What the release of a tracked band or rectangle does.
    enum TRACK_ACTION {
        TRACK_NONE,
        TRACK_ZOOM,        // mode 2
        TRACK_FREE_REGION, // mode 3: the region's rectangle
        TRACK_NEW_ITEM,    // mode 4: the new item's bound
        TRACK_MODIFY,      // mode 5: the selected item's rectangle
        TRACK_SELECT_BOX,  // mode 6: box selection
        TRACK_REGION_BOX,  // modes 7 to 13
    };

    BOOL OnCreate();
    void OnDestroy();
    void ReadCenterFile();
    void WriteCenterFile();
    void StartLayerImageWorker();
    void StartItemWorkers();
    void UpdateCursor();
    void Repaint(); // from any thread
    UINT LoadMapImageProc();
    UINT LoadLayerImageProc();
    UINT LoadDrawItemProc();
    UINT DrawItemRunProc();
    UINT UpdatePointsProc();
    UINT OrbitCalcProc();
    int LayerCount();
    CVec2Temp<double> CoordAt(const CPoint& point);
    // Stored items about the items' bounds that the list does not hold, for
    // the duplicate test of additions.
    std::vector<std::unique_ptr<CDI_Base>> StoredItemsIn(const std::vector<CDI_Base*>& items);
    // Whether a freehand item spans more than a click (BAND_MIN pixels).
    bool IsDragged(CDI_Base* item);
    int Quality() const;

    // Items and their lists.
    void ProjectItem(CDI_Base* item);
    void AppendItem(CDI_Base* item);
    bool IsListed(CDI_Base* item);
    bool IsKeptPolygon(const CDI_Base* item) const;
    void DeleteFreeRegion();
    void ClearSelectionIf(const CDI_Base* item);
    void ForgetItem(const CDI_Base* item);
    void TellItemPanel();
    void PostToPage(const char* caption);
    void SetTrackerTo(CDI_Base* item);
    void MergeQuery(std::vector<CDI_Base*>& fetched, const std::vector<unsigned>& ids, bool whole);
    // The modified items into the database; tell: the item panel hears of it.
    void SaveAllItems(bool tell = true);
    bool AnyItemModified();
    // Every stored item into the list, once (the loading worker is off).
    void LoadAllStored();
    // The stored items of ids that the list lacks, to the window; of the
    // stored ones listed, those of kept stay.
    void FetchStored(const std::vector<unsigned>& ids, const std::vector<unsigned>& kept, bool whole,
                     CThreadEx& worker);
    UINT StoreDrawItemProc();
    // AddMultiDrawItems; keepRanges: the items keep their zoom ranges (a
    // paste), else new ones are shown at every level.
    int AddItems(std::vector<CDI_Base*>& items, int locate, int checkSame, bool keepRanges);
    // The item list greys the rows of items not shown at the view's zoom.
    void ItemPanelZoom();
    // The text (format filled with reason) in a message box by the window's
    // thread, once a session for each text.
    void TellUserOnce(const char* format, const CString& reason);
    void RenewOrbitTip();

    // The mouse tools.
    void PressTool(const CPoint& point, Qt::KeyboardModifiers modifiers);
    void PressSelect(const CPoint& point);
    void HitSelect(const CPoint& point);
    void FinishTrack(bool cancelled);
    void FinishBoxZoom(const CRect& band);
    void FinishSelectBox(const CRect& band);
    void FinishModify(const CRect& rect, bool copy);
    void FinishRegionBox(const CRect& band);
    void HoverTest(const CPoint& point);
    void HideTip();
    void AddMeasurePoint(const CPoint& point);
    void UpdateMeasureText();
    void EndLayerOffset(const CPoint& point);
    void FreeRegionTakeBack();
    void ShowContextMenu(const CPoint& point);
public:
    // The context menus (CMD_CONTEXT bits) that apply at a point.
    unsigned GetContextsAt(const CPoint& point);
    // The menu of those contexts: the command table's rows that the routing
    // handles, with their states.
    void FillContextMenu(QMenu& menu, unsigned contexts);
private:
    void SetItemBound(CDI_Base* item, const CRect& rect);
    void UpdateCursorAt(const CPoint& point);

    struct GRID_PEN;
    std::unique_ptr<GRID_PEN> m_pGridPen;
    std::unique_ptr<CGdiplus::ShadowTextPicture> m_pScaleText;
    bool m_bCaptured = false;
    int m_nSliderTimer = 0;
    bool m_bCreated = false;
    bool m_bDestroyed = false;
    std::vector<CDlgWork*> m_vecWorkDlgs; // owned; deleted in OnDestroy
    TRACK_ACTION m_nTrack = TRACK_NONE;
    bool m_bTrackCopy = false;
    // The last press of the free-region tool added a point (a double click
    // takes back only that one).
    bool m_bRegionPointAdded = false;
    CDI_Base* m_pTrackItem = nullptr;
    // The view centre the flight step of the update worker saw last.
    CVec3Temp<double> m_vFlightCentre{DBL_MAX, DBL_MAX, 0};
    // The texts TellUserOnce has shown (window thread only).
    std::set<std::string> m_toldUser;

public:
    // Last, so that a worker that overran its close is waited for before any
    // other member goes.
    CThreadEx m_thrLoadMapImage;
    CThreadEx m_thrLoadLayerImage;
    CThreadEx m_thrLoadDrawItem;
    CThreadEx m_thrDrawItemRun;
    CThreadEx m_thrUpdatePoints;
    CThreadEx m_thrOrbitCalc;
    CThreadEx m_thrStoreDrawItem;
};

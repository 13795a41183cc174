#pragma once
// CChildView: the interface every map view implements (2D tile map, the 3D
// views, the web and Earth views). The libraries reach the views only through
// the pointers below and the virtual operations, never through a view class.
//
// CViewMgr: the registry of the views created so far. It does not own them.

#include "gdiplus/GdiplusTypes.h"
#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/Types.h"

#include <cstdint>
#include <vector>

class QWidget;
class QAction;
class CDI_Base;
class CTLE;
class CDrawItemDB;
class CDlgBarDesign;
enum DI_TYPE : int; // planview/DI_Base.h

// The view kinds; there is no 7.
enum VIEW_TYPE : int {
    VIEW_PD = 0,        // 2D tile map            "PDView"
    VIEW_3D = 1,        // DirectX globe          "3DView"
    VIEW_3DTILE = 2,    // DirectX tile terrain   "3DTileView"
    VIEW_GEAPP = 3,     // Google Earth program   "GEAppView"
    VIEW_GEPLUGIN = 4,  // Google Earth plug-in   "GEPluginView"
    VIEW_VE = 5,        // virtual-earth web view "VEView"
    VIEW_OGL = 6,       // OpenGL sky             "OglView"
    VIEW_MAP = 8,       // local web map page     "MapView"
};

class CChildView {
public:
    CChildView() = default;
    CChildView(const CChildView&) = default;
    CChildView& operator=(const CChildView&) = default;

    int FirstCoordMap() const { return m_nCoordMap; }
    // (zoom - 1, zoom + 1) of the view centre: the zoom range of new items.
    Gdiplus::PointF GetZoomRange() const;

    // The slot order is part of the interface: keep it.
    virtual ~CChildView();
    virtual VIEW_TYPE GetViewType() = 0;
    virtual const char* GetViewName() = 0;
    // style and id are those of the system's window; non-zero on success.
    virtual int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) = 0;
    virtual QWidget* GetWnd() = 0;
    // Appends the view's VIEW_TYPE, then (2D map) the ids of the shown layers.
    virtual void GetViewLayers(std::vector<int>& out) = 0;
    virtual int Used(std::int64_t id);
    virtual void SelectDrawItem(CDI_Base* item);
    virtual void Reload(int);
    virtual void CalcLayout(int);
    // (DBL_MAX, DBL_MAX) removes the mark.
    virtual void SetViewPoint(CVec2Temp<double> point);
    virtual void GetNewDrawItems(DI_TYPE type, std::vector<CDI_Base*>& out);
    // The view owns the item afterwards. With checkSame an equal item already
    // shown is kept and selected and this one is deleted: callers must not
    // use their pointer after the call.
    virtual void AddDrawItem(CDI_Base* item, int locate, int checkSame);
    // point is a screen point (a drop point).
    virtual void AddDrawItem(CDI_Base* item, CPoint& point);
    virtual void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br);
    virtual void GetPosByCrood(std::vector<CVec2Temp<double>>& in, std::vector<Gdiplus::PointF>& out);
    // Also called from the playback worker of the polyline items.
    virtual void GetPosByCrood(CVec2Temp<double>& in, Gdiplus::PointF& out);
    virtual void GetCroodByPos(CVec2Temp<double>& out, CPoint& in);
    virtual void RecalcPostion(CDI_Base* item);
    virtual void ChangeDIShape(int operation, int a, int b, int c);
    virtual void ZoomInt(int levels);
    virtual void UpdateView(CChildView* previous);
    virtual CVec3Temp<double> GetViewCenter();
    virtual void Locate(CVec3Temp<double> centre, int record);
    virtual int LocateCanCanceled();
    // lt.x = DBL_MAX removes the rectangle.
    virtual void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br);
    virtual void SetGpsData();
    virtual void OnClearAllDrawitems();
    virtual void OnUpdateClearAllDrawitems(QAction* cmdUI);
    virtual void AddOrbit(CTLE* tle, int add);
    virtual void ImportKmz(const char* path);
    // Non-zero when something was added; the view owns the items afterwards.
    virtual int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame);

    CVec3Temp<double> m_vCenter{0, 0, 0}; // longitude, latitude (degrees), zoom
    CSize m_szClient;                     // client area in pixels
    int m_nCoordMap = 0;                  // COORD_MAP of the base map
};

class CViewMgr {
public:
    CViewMgr() = default;
    CViewMgr(const CViewMgr&) = default;
    CViewMgr& operator=(const CViewMgr&) = default;
    virtual ~CViewMgr();

    // Creates the view of that kind on first use, registers it and makes it
    // the active view.
    virtual void SwitchView(VIEW_TYPE type) = 0;

    // The first registered view of that kind, else null.
    CChildView* GetChildView(VIEW_TYPE type);

    std::vector<CChildView*> m_views; // creation order; not owned
};

// Null until their owners set them (the 2D map window, the view switch, the
// application, the design bar).
extern CChildView* the2dMap;
extern CChildView* theActiveView;
extern CViewMgr* theViewMgr;
extern CDrawItemDB* theDrawItemsDB;
extern CDlgBarDesign* theDesignBar;

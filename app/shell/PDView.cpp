#include "app/shell/PDView.h"
#include "app/shell/SidepanePages.h"

#include "app/shell/CenterFile.h"
#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/LatestUpdate.h"
#include "app/shell/MouseCoord.h"
#include "app/shell/MapGeometry.h"

#include "assetlib/ResMgr.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Tracker.h"
#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "geodex/CoordMgr.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerImage.h"
#include "layerhub/LayerMgr.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "paintkit/Gdiplus.h"
#include "paintkit/SplashWnd.h"
#include "planview/BUSLINE.h"
#include "planview/DILines.h"
#include "satfix/ComGPS.h"
#include "planview/DIOrbit.h"
#include "planview/DIPolySelect.h"
#include "planview/DrawItemDB.h"
#include "planview/DrawItemsLock.h"
#include "spherend/3DLine.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "terrainkit/SRTM.h"
#include "tilestore/ImageMgr.h"
#include "webfetch/NetStatusBar.h"
#include "win/MessageBox.h"
#include "win/WindowMessage.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

namespace {

constexpr int COORD_MAP_CITY3D = 11;

DWORD TickCount()
{
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::wstring Wide(const CString& text)
{
    return QString::fromUtf8(text.GetString()).toStdWString();
}

CPoint ToCPoint(const QPointF& p)
{
    return CPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

} // namespace

struct CPDView::GRID_PEN {
    std::unique_ptr<Gdiplus::Pen> pen;
    float labelWidth = 0;
    float labelHeight = 0;
};

CPDView::CPDView()
{
    the2dMap = this;
    m_ground = BACK_COLOR;
    m_dwLayoutTick = TickCount();
    m_fnUtcClock = [] { return std::time(nullptr); };
    setObjectName("PDView");
}

CPDView::~CPDView()
{
    OnDestroy();
    // The workers are gone: what is left of the lists goes with the window.
    {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            delete item;
        m_items.clear();
    }
    m_pSelected = nullptr;
    m_pTipItem = nullptr;
    if (the2dMap == this)
        the2dMap = nullptr;
}

int CPDView::CreateWnd(unsigned long, QWidget* parent, unsigned int)
{
    // The view manager gives the control ids; the window starts with its type.
    setParent(parent);
    SetDlgCtrlID(this, VIEW_PD);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    return OnCreate();
}

BOOL CPDView::OnCreate()
{
    // The ruler unit: one centimetre of the screen, or 100 pixels.
    if (theOption && theOption->m_nRulerUnit == 0) {
        const double dpi = screen() ? screen()->logicalDotsPerInchY() : 96.0;
        m_fRulerPixels = float(dpi * 0.39370078);
    } else {
        m_fRulerPixels = 100;
    }
    if (!theCoordMgr)
        theCoordMgr = new CCoordMgr;
    if (!theSrtm)
        theSrtm = new CSRTM;
    if (!theGoogleDEM)
        theGoogleDEM = MakeWebDem();
    ConnectExportProjects(true);
    if (!theDrawItemsDB)
        theDrawItemsDB = new CDrawItemDB;
    CreateWeather();
    // The item dialogs edit vertices under the map's item lock.
    CDrawItemsLock::Register(&m_lockItems);
    // Where the map was left, or the home position.
    ReadCenterFile();
    if (theOption && theOption->m_bStartAtHome)
        OnHome();
    // The layers shown last time.
    if (theLayers)
        SelectLayers(theLayers->GetEnableLayers());
    // The new item type and the coordinate offset kept from the last run.
    if (theRegFile) {
        m_nNewItemType = int(std::clamp(theRegFile->GetLong("NewObjType", 40030), 40020L, 40033L));
        m_nOffsetType = int(theRegFile->GetLong("offset_type", 0));
    }
    // The selection tracker and the zoom slider.
    m_pTracker = std::make_unique<CTracker>(CRect(), 21);
    m_zoomBar.Create(this);
    // The tip of the item under the mouse.
    m_tip = std::make_unique<QLabel>(this, Qt::ToolTip);
    m_tip->setMaximumWidth(TIP_MAX_WIDTH);
    m_tip->setWordWrap(true);
    UpdateCursor();
    // The item panel of the side bar, if it is there.
    m_pItemPanel = theLeftBar ? theLeftBar->GetView("图元库") : nullptr;
    // The tile worker, and the image-layer worker when that layer is shown.
    CSplashWnd::PutSplashInfo("初始化图像处理引擎");
    if (theImageMgr)
        theImageMgr->SetStatusEvent(&m_evMapImage);
    m_thrLoadMapImage.StartThread("LoadMapImage", [this] { return LoadMapImageProc(); }, THREAD_PRIORITY_NORMAL);
    AfxTraceTime("the2DView's load image start");
    StartLayerImageWorker();
    StartItemWorkers();
    // The satellites chosen on the side bar, and their worker.
    if (theOption && theOption->m_bOrbitCalc) {
        LoadOrbits();
        m_thrOrbitCalc.StartThread("OrbitCalcThread", [this] { return OrbitCalcProc(); }, THREAD_PRIORITY_NORMAL);
        AfxTraceTime("the orbit calc thread start");
    }
    m_bCreated = true;
    return TRUE;
}

void CPDView::OnDestroy()
{
    if (m_bDestroyed || !m_bCreated)
        return;
    m_bDestroyed = true;
    m_pDlgLayerOffset.reset();
    ConnectExportProjects(false);
    // The jobs feed the tile engine and post to this window: they end first.
    for (CDlgWork* dlg : m_vecWorkDlgs)
        delete dlg;
    m_vecWorkDlgs.clear();
    if (CDrawItemsLock::Get() == &m_lockItems)
        CDrawItemsLock::Register(nullptr);
    // A worker that overruns its time-out finishes on its own: CThreadEx's
    // destructor waits for it before the members it uses go.
    bool ended = true;
    for (CThreadEx* worker : {&m_thrLoadMapImage, &m_thrLoadLayerImage, &m_thrDrawItemRun, &m_thrLoadDrawItem,
                              &m_thrOrbitCalc, &m_thrUpdatePoints, &m_thrStoreDrawItem}) {
        if (!worker->CloseThread(CLOSE_TIMEOUT_MS)) {
            AfxTraceTime("%s did not end in time", worker->GetName().GetString());
            ended = false;
        }
    }
    if (theImageMgr)
        theImageMgr->SetStatusEvent(nullptr);
    WriteCenterFile();
    if (theRegFile) {
        theRegFile->SetLong("NewObjType", m_nNewItemType);
        theRegFile->SetLong("offset_type", m_nOffsetType);
    }
    // The tip may show an orbit or a marker: it goes first.
    m_pTipItem = nullptr;
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        m_vecOrbits.clear();
    }
    m_vecMarkers.clear();
    // The coordinate tables and the database stay while a worker that may
    // use them still runs.
    if (ended) {
        m_pTracker.reset();
        delete theCoordMgr;
        theCoordMgr = nullptr;
        DeleteWeather();
        delete theDrawItemsDB;
        theDrawItemsDB = nullptr;
        delete theSrtm;
        theSrtm = nullptr;
        delete theGoogleDEM;
        theGoogleDEM = nullptr;
    }
}

BOOL CPDView::IsWorkerRunning() const
{
    return m_thrLoadMapImage.IsRunning() || m_thrLoadLayerImage.IsRunning();
}

void CPDView::StartLayerImageWorker()
{
    if (m_thrLoadLayerImage.IsRunning())
        return;
    bool shown = false;
    {
        CSingleLock lock(&m_lockLayers, TRUE);
        for (CMapLayer* layer : m_layers)
            shown |= layer->m_pServer && layer->m_pServer->id == MAPSERVER_ID_IMAGE_LAYER;
    }
    if (!shown)
        return;
    m_thrLoadLayerImage.StartThread("LoadLayerImage", [this] { return LoadLayerImageProc(); }, THREAD_PRIORITY_LOWEST);
    AfxTraceTime("the2DView's load layer image start");
}

// ------------------------------------------------------------ the position file

void CPDView::ReadCenterFile()
{
    CENTER_FILE file = CENTER_FILE::Defaults();
    if (theOption)
        file.Read(theOption->m_strCachePath + CENTER_FILE::NAME);
    SetViewCenter(file.center);
    SetCamera(m_vCameraA, file.camera[0], file.row[0]);
    SetCamera(m_vCameraB, file.camera[1], file.row[1]);
    if (theApp)
        theApp->AddBrowsePosition(m_vCenter.x, m_vCenter.y, m_vCenter.z);
}

void CPDView::WriteCenterFile()
{
    if (!theOption)
        return;
    CENTER_FILE file;
    file.center = m_vCenter;
    file.camera[0] = m_vCameraA;
    file.row[0] = m_nCameraRowA;
    file.camera[1] = m_vCameraB;
    file.row[1] = m_nCameraRowB;
    if (!file.Write(theOption->m_strCachePath + CENTER_FILE::NAME))
        AfxTraceTime("center.dat not written");
}

// ------------------------------------------------------------ the view interface

BOOL CPDView::OnCity3d(int row)
{
    // The row comes from another window's message: only rows of the table.
    const bool first = m_pCamera == &m_vCameraA;
    if (row < 0 || row >= CCoordMgr::City3dCount() ||
        (first ? CCoordMgr::City3dItem(row).level : CCoordMgr::City3dItem(row).level2) == -1) {
        AfxMessageBox("暂无数据", MB_OK);
        return FALSE;
    }
    SetCamera(*m_pCamera, City3dCenter(row, first ? 1 : 0), row);
    if (theApp)
        theApp->UpdateTitle(nullptr);
    CalcLayout(1);
    return TRUE;
}

void CPDView::SetViewPoint(CVec2Temp<double> point)
{
    m_ptMarked = point;
    update();
}

void CPDView::UpdateView(CChildView* previous)
{
    LoadOrbits();
    if (!previous || !theOption || !theOption->m_bSyncViews)
        return;
    // A view that has no centre of its own (the outside globe program that
    // does not answer) gives a negative level.
    const CVec3Temp<double> centre = previous->GetViewCenter();
    if (centre.z >= 0)
        Locate(centre, 1);
}

CVec3Temp<double> CPDView::GetViewCenter()
{
    return m_vCenter;
}

int CPDView::LocateCanCanceled()
{
    return m_nCoordMap == COORD_MAP_CITY3D ? 0 : 1;
}

void CPDView::Locate(CVec3Temp<double> centre, int record)
{
    CVec3Temp<double> moved;
    if (!MapGeometry::LocateCentre(m_vCenter, centre, moved))
        return;
    SetViewCenter(moved);
    CalcLayout(1);
    WriteCenterFile();
    if (record && m_nCoordMap != COORD_MAP_CITY3D && theApp)
        theApp->AddBrowsePosition(m_vCenter.x, m_vCenter.y, m_vCenter.z);
}

void CPDView::LocateBound(CVec2Temp<double> lt, CVec2Temp<double> br, int record)
{
    Locate(MapGeometry::FitBound(lt, br, m_szClient), record);
}

void CPDView::OnHome()
{
    if (!theRegFile)
        return;
    if (m_nCoordMap == COORD_MAP_CITY3D) {
        const bool first = m_pCamera == &m_vCameraA;
        const CVec3Temp<double> def = CCoordMgr::City3dItem(1).GetDefaultCenter(first ? 1 : 0);
        const CVec3Temp<double> camera = theRegFile->GetVec3Double("home3d", def);
        long row = theRegFile->GetLong("home3di", 1);
        if (row < 0 || row >= CCoordMgr::City3dCount())
            row = 1; // the row indexes the 3D-city table
        SetCamera(*m_pCamera, camera, int(row));
        CalcLayout(1);
        if (theApp)
            theApp->UpdateTitle(nullptr);
        return;
    }
    Locate(theRegFile->GetVec3Double("home", CVec3Temp<double>(120.4, 36.1, 6)), 1);
}

void CPDView::OnSetHome()
{
    if (!theRegFile)
        return;
    if (m_nCoordMap == COORD_MAP_CITY3D) {
        theRegFile->SetVec3Double("home3d", *m_pCamera);
        theRegFile->SetLong("home3di", m_pCamera == &m_vCameraA ? m_nCameraRowA : m_nCameraRowB);
    } else {
        theRegFile->SetVec3Double("home", m_vCenter);
    }
    if (theLayers)
        theRegFile->SetVectorInt("HomeLays", theLayers->GetEnableLayers());
}

void CPDView::UpdateCursor()
{
    if (const HCURSOR* cursor = theRes ? theRes->GetModeCursor(GetToolMode()) : nullptr)
        setCursor(*cursor);
    else
        unsetCursor();
}

// ------------------------------------------------------------ layout and painting

void CPDView::CalcLayout(int quality)
{
    OnCalcLayout(quality);
    m_dwLayoutTick = TickCount();
    m_evMapImage.SetEvent();
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        for (auto& orbit : m_vecOrbits)
            ProjectItem(orbit.get());
    }
    if (m_pSelected && !(m_pTracker && m_pTracker->IsTracking())) {
        // The rectangle follows the item: its screen points of this view
        // first (the update worker's come later).
        {
            CSingleLock lock(&m_lockItems, TRUE);
            ProjectItem(m_pSelected);
        }
        SetTrackerTo(m_pSelected);
    }
    // Stored items appear where the user looks once the view rests.
    if (theDrawItemsDB)
        theDrawItemsDB->SetQueryEvent();
    ItemPanelZoom();
    m_fRulerMetres = float(MapGeometry::RulerMetres(m_vCenter.y, m_vCenter.z, m_fRulerPixels));
    if (theStatusBar)
        theStatusBar->SetCenterCoord(m_vCenter.x, m_vCenter.y, int(m_vCenter.z));
    // A user image layer shown since the window was made gets its worker now.
    StartLayerImageWorker();
    NoticeAttrPanel();
    Repaint();
}

void CPDView::Repaint()
{
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CPDView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    if (size.isEmpty())
        return;
    // An unchanged size does nothing.
    if (m_szClient == CSize(size.width(), size.height()))
        return;
    SetViewSize(CSize(size.width(), size.height()));
    if (m_bCreated)
        CalcLayout(1);
}

void CPDView::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    DrawMap(&dc);
    // The band or the selected item's rectangle over the frame.
    const int mode = GetToolMode();
    if (m_pTracker && !m_pTracker->m_rect.IsRectEmpty() &&
        (mode == 2 || mode == 5 || (m_pTracker->IsTracking() && m_nTrack != TRACK_NONE)))
        m_pTracker->Draw(&dc);
}

int CPDView::Quality() const
{
    return theOption ? theOption->m_bQualityFirst : 1;
}

void CPDView::DrawMap(QPainter* dc)
{
    // Straight into the window's own backing store: a frame of our own
    // would be cleared and copied once more each frame.
    const int W = int(m_szClient.cx), H = int(m_szClient.cy);
    if (W <= 0 || H <= 0)
        return;
    Gdiplus::Graphics g(dc);
    // The layers bottom first; with none, the logo and the reason.
    bool anyLayer = false;
    {
        CSingleLock lock(&m_lockLayers, TRUE);
        // The ground, under any cell without a tile, unless the bottom
        // layer's picture holds it over the whole window.
        if (m_layers.empty() || !m_layers.front()->CoversWindow(W, H))
            g.Clear(Gdiplus::Color(BACK_COLOR));
        for (CMapLayer* layer : m_layers) {
            layer->DrawLayer(&g, W, H);
            anyLayer = true;
        }
    }
    if (!anyLayer && theOption) {
        Gdiplus::Bitmap logo(Wide(theOption->m_strExePath + "images/logo.png").c_str());
        if (logo.GetWidth() > 0) {
            Gdiplus::ImageAttributes attributes;
            attributes.SetColorKey(Gdiplus::Color(0xFFFEFEFE), Gdiplus::Color(0xFFFFFFFF));
            const int w = int(logo.GetWidth()), h = int(logo.GetHeight());
            g.DrawImage(&logo, Gdiplus::Rect((W - w) / 2, (H - h) / 2, w, h), 0, 0, w, h, Gdiplus::UnitPixel, &attributes);
        }
        if (theGdiplus) {
            theGdiplus->SetDrawTextColor(Gdiplus::Color(0xFFFFFF00));
            theGdiplus->DrawTextA(&g, W / 2 - 45, 10, "%s", NO_LAYER_TEXT);
        }
    }
    // The graticule.
    if (theGdiplus)
        theGdiplus->SetDrawTextColor(Gdiplus::Color(0xFFFF0000));
    if (theOption && theOption->m_Graticule.m_bInView)
        DrawGrid(&g, W, H);
    // The shown bus line and the kept boundary polygons.
    if (m_pBusLine)
        m_pBusLine->Draw(&g);
    for (CDIPolygon& polygon : m_vecBoundaries)
        if (polygon.m_bVisible) {
            ProjectItem(&polygon);
            polygon.Draw(&g);
        }
    DrawGps(&g);
    // The items as the update worker projected them, then flights and orbits.
    {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            if (item->m_bOnScreen && (item->m_nFlags & 1))
                item->Draw(&g);
    }
    {
        CSingleLock lock(&m_lockFlights, TRUE);
        for (CDIFlight& flight : m_vecFlights)
            flight.Draw(&g);
    }
    {
        CSingleLock lock(&m_lockOrbits, TRUE);
        for (auto& orbit : m_vecOrbits)
            orbit->Draw(&g);
    }
    for (auto& marker : m_vecMarkers) {
        ProjectItem(marker.get());
        marker->Draw(&g);
    }
    // The marked point.
    if (m_ptMarked.x != DBL_MAX) {
        CVec3Temp<double> centre = GetWorkCenter();
        CSize size = m_szClient;
        GetPositionByCroodinate(&m_ptMarked, &m_ptfMarked, 1, centre, size, m_pfnPixel);
        const Gdiplus::Pen pen(Gdiplus::Color(0xFF0000FF), 3);
        g.DrawEllipse(&pen, m_ptfMarked.X - 4, m_ptfMarked.Y - 4, 8.0f, 8.0f);
    }
    // The free region.
    if (m_pFreeRegion) {
        ProjectItem(m_pFreeRegion.get());
        m_pFreeRegion->Draw(&g);
    }
    // The ruler and the logo.
    const bool scale = theOption && theOption->m_bShowScale && m_nCoordMap != COORD_MAP_CITY3D;
    if (scale) {
        // A picture drawn again only where the text changed: laying text out,
        // outlining it and stroking the outline cost more than the rest of a
        // frame's overlays, and a pan north or south changes the last digits.
        const std::wstring text = Wide(MapGeometry::ScaleText(m_fRulerMetres, theOption->m_nLengthUnit));
        const Gdiplus::PointF at(10, float(H - 20));
        if (!m_pScaleText)
            m_pScaleText = std::make_unique<CGdiplus::ShadowTextPicture>();
        m_pScaleText->Update(text, at, L"Arial", 14, Gdiplus::Color(0xFFFFFFFF), Gdiplus::Color(0xFF000000));
        g.DrawImage(m_pScaleText->Image(), m_pScaleText->X(), m_pScaleText->Y());
        // The drawing modes the text leaves, as drawing it here did.
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        const ARGB colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
        for (int i = 0; i < 3; ++i) {
            const Gdiplus::Pen pen(Gdiplus::Color(colours[i]), 3);
            const float x = 10 + i * m_fRulerPixels;
            g.DrawLine(&pen, x, float(H - 3), x + m_fRulerPixels, float(H - 3));
        }
    }
    if (theGdiplus) {
        if (Gdiplus::Bitmap* logo = theGdiplus->GetLogoImage()) {
            if (scale)
                g.DrawImage(logo, 20, H - 60);
            else
                g.DrawImage(logo, 10, H - 50, 48, 48);
        }
    }
    // The thumbnail in the middle, or the centre cross (with the debug lines).
    const int cx = W / 2, cy = H / 2;
    if (m_pThumb) {
        g.DrawImage(m_pThumb.get(), (W - 32) / 2, (H - 32) / 2, 32, 32);
    } else if (theOption && theOption->m_bShowCenterCross) {
        const Gdiplus::Pen pen(Gdiplus::Color(0xFF00FF00), 1);
        g.DrawLine(&pen, cx - 10, cy, cx + 10, cy);
        g.DrawLine(&pen, cx, cy - 10, cx, cy + 10);
        if (m_bDebugInfo) {
            CSingleLock lock(&m_lockLayers, TRUE);
            if (!m_layers.empty())
                m_layers.front()->PrintInfo(&g, cx, cy);
            g.DrawLine(&pen, 0, m_ptLast.y, W, m_ptLast.y);
            g.DrawLine(&pen, m_ptLast.x, 0, m_ptLast.x, H);
        }
    }
    // The zoom slider.
    if (theOption && theOption->m_bNavBar)
        m_zoomBar.Draw(&g);
    DrawWeather(&g, W, H);
    // The measurement with its text at its last point.
    if (auto* measure = dynamic_cast<CDILines*>(m_pTempItem.get())) {
        ProjectItem(measure);
        measure->Draw(&g);
        if (!m_strTempText.IsEmpty()) {
            if (const Gdiplus::PointF* last = measure->GetLastDrawPoint()) {
                const std::wstring text = Wide(m_strTempText);
                Gdiplus::PointF at = *last;
                CGdiplus::DrawShadowText(&g, text.c_str(), at, Gdiplus::Color(0xFFFFFFFF), Gdiplus::Color(0xFF000000),
                                         L"Arial", 14);
            }
        }
    }
}

void CPDView::DrawGrid(Gdiplus::Graphics* g, int width, int height)
{
    const COption::GRATICULE& grid = theOption->m_Graticule;
    const std::wstring face(static_cast<const wchar_t*>(grid.m_bstrFont));
    if (!m_pGridPen) {
        m_pGridPen = std::make_unique<GRID_PEN>();
        m_pGridPen->pen.reset(grid.CreatePen());
        const Gdiplus::SizeF size = CGdiplus::GetTextSize(g, theOption->GetTextLat(-88.888885f), static_cast<const char*>(grid.m_bstrFont),
                                                          grid.m_nFontSize);
        m_pGridPen->labelWidth = size.Width;
        m_pGridPen->labelHeight = size.Height;
    }
    const std::vector<int> columns = MapGeometry::GraticuleLines(width, grid.m_nColumns);
    const std::vector<int> rows = MapGeometry::GraticuleLines(height, grid.m_nRows);
    for (int x : columns)
        g->DrawLine(m_pGridPen->pen.get(), x, 0, x, height);
    for (int y : rows)
        g->DrawLine(m_pGridPen->pen.get(), 0, y, width, y);
    for (int x : columns)
        for (int y : rows) {
            CVec2Temp<double> at = CoordAt(CPoint(x, y));
            const std::wstring lng = Wide(theOption->GetTextLng(float(at.x)));
            const std::wstring lat = Wide(theOption->GetTextLat(float(at.y)));
            Gdiplus::PointF p1(float(x), 0);
            CGdiplus::DrawShadowText(g, lng.c_str(), p1, grid.m_clrFont, Gdiplus::Color(0xFF000000), face.c_str(),
                                     float(grid.m_nFontSize));
            Gdiplus::PointF p2(float(width) - m_pGridPen->labelWidth, float(y));
            CGdiplus::DrawShadowText(g, lat.c_str(), p2, grid.m_clrFont, Gdiplus::Color(0xFF000000), face.c_str(),
                                     float(grid.m_nFontSize));
        }
}

CVec2Temp<double> CPDView::CoordAt(const CPoint& point)
{
    CVec2Temp<double> out;
    CPoint p = point;
    GetCroodByPos(out, p);
    return out;
}

// ------------------------------------------------------------ the workers

BOOL CPDView::LoadMapImagePass(int& k)
{
    bool changed = false;
    CSingleLock lock(&m_lockLayers, TRUE);
    const int count = int(m_layers.size());
    if (count == 0) {
        lock.Unlock();
        if (m_dwLayoutTick != 0)
            Repaint();
        m_dwLayoutTick = 0;
        return FALSE;
    }
    k = (k + 1) % count;
    // The first layer with a picture counted from the bottom, not from where
    // this pass starts: only it shows a cell's status over the ground.
    auto isBottom = [this](int i) {
        for (int below = 0; below < i; ++below)
            if (m_layers[size_t(below)]->m_pImage)
                return false;
        return true;
    };
    for (int i = k; i < count && !changed; ++i) {
        CMapLayer* layer = m_layers[size_t(i)];
        if (layer->m_pServer && layer->m_pServer->id == MAPSERVER_ID_IMAGE_LAYER && theImageLayer &&
            theImageLayer->GetDispImage(layer->m_pImage)) {
            changed = true;
            break;
        }
        layer->UpdateImage();
        if (!layer->m_pImage)
            continue;
        for (CMapItem* cell : m_cells) {
            const int sid = layer->m_pServer ? layer->m_pServer->id : 0;
            if (!cell->IsStatusChanged(sid))
                continue;
            cell->UpdateItemStatus(sid);
            Gdiplus::Graphics g(layer->m_pImage);
            const bool drawn = DrawImage(g, cell, layer) != 0;
            if (!drawn && !isBottom(i)) {
                // An upper layer without a picture here lets the one below show.
                const Gdiplus::SolidBrush none{Gdiplus::Color(0, 0, 0, 0)};
                g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
                g.FillRectangle(&none, cell->m_nCol * layer->m_szCell.cx, cell->m_nRow * layer->m_szCell.cy,
                                layer->m_szCell.cx, layer->m_szCell.cy);
                g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
            } else if (!drawn) {
                // The bottom layer's cell shows why it has no picture.
                const Gdiplus::SolidBrush back{Gdiplus::Color(BACK_COLOR)};
                const int x = cell->m_nCol * 256, y = cell->m_nRow * 256;
                g.FillRectangle(&back, x, y, 256, 256);
                if (theGdiplus) {
                    const int status = cell->GetStatus();
                    if (const char* name = GetStatusName(status))
                        theGdiplus->DrawTextA(&g, x + 10, y + 120, "%d:%s", sid, name);
                    else
                        theGdiplus->DrawTextA(&g, x + 10, y + 120, "%d:DS_SCRAP:%d", sid, status);
                }
            }
            changed = true;
            break;
        }
    }
    lock.Unlock();
    if (changed)
        Repaint();
    return changed;
}

int CPDView::LayerCount()
{
    CSingleLock lock(&m_lockLayers, TRUE);
    return int(m_layers.size());
}

UINT CPDView::LoadMapImageProc()
{
    m_thrLoadMapImage.ReportReady();
    CEvent* quit = m_thrLoadMapImage.GetQuitEvent();
    int k = 0;
    // Asleep until a layout, a tile's new status, a new picture of the image
    // layer or the close; then passes until every layer had one in which
    // nothing changed.
    for (;;) {
        m_bMapImageWaiting = true;
        const DWORD woken = WaitForMultipleObjects({quit, &m_evMapImage}, INFINITE);
        m_bMapImageWaiting = false;
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        ++m_nMapImageWakeUps;
        for (int unchanged = 0; unchanged < std::max(1, LayerCount()) && !m_thrLoadMapImage.IsRequestQuited(0);)
            unchanged = LoadMapImagePass(k) ? 0 : unchanged + 1;
    }
    m_thrLoadMapImage.OnThreadExit();
    return 0;
}

UINT CPDView::LoadLayerImageProc()
{
    m_thrLoadLayerImage.ReportReady();
    while (!m_thrLoadLayerImage.IsRequestQuited(10)) {
        CVec3Temp<double> centre;
        CSize size;
        GetViewPlace(centre, size);
        if (theImageLayer && theImageLayer->LoadLayerImage(size, centre))
            m_evMapImage.SetEvent();
    }
    m_thrLoadLayerImage.OnThreadExit();
    return 0;
}

// ------------------------------------------------------------ messages and the mouse

bool CPDView::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_USER + 4 && message->m_wParam == 11) {
            m_evUpdatePoints.SetEvent();
            return true;
        }
        if (message->m_message == WM_USER + 4 && message->m_wParam == 10 && message->m_lParam) {
            AddMultiDrawItems(*reinterpret_cast<std::vector<CDI_Base*>*>(message->m_lParam), 1, 0);
            return true;
        }
        if (message->m_message == WM_USER + 7) {
            OnCity3d(int(message->m_wParam));
            return true;
        }
        if (message->m_message == WM_USER + 8 && message->m_wParam) {
            // The points are the message's own copy: kept before anything is asked.
            const std::vector<CVec2Temp<double>> points =
                *reinterpret_cast<const std::vector<CVec2Temp<double>>*>(message->m_wParam);
            OnDownloadDone(points);
            return true;
        }
        return true;
    }
    if (event->type() == QEvent::FocusIn)
        ShowRunningJobWindows();
    // The mouse and the keys edit the selected item: the panel shows its
    // measures once the event is handled.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        if (m_pSelected)
            NoticeAttrPanel();
        break;
    case QEvent::MouseMove:
        if (m_pSelected && static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
            NoticeAttrPanel();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void CPDView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (GetToolMode() == 17 || delta == 0)
        return;
    const int quality = theOption ? theOption->m_bQualityFirst : 1;
    if (m_nCoordMap == COORD_MAP_CITY3D) {
        Zoom3dCity(delta < 0 ? 1 : 0);
        CalcLayout(quality);
        MouseCoord::Report(CoordAt(ToCPoint(event->position())), m_vCenter.z, m_nCoordMap, GetWorkCenter());
        return;
    }
    const int action = theOption ? theOption->m_nWheelAction : 1;
    if (action != 1 && action != 2)
        return;
    const double zoom = MapGeometry::WheelZoom(m_vCenter.z, theOption ? theOption->m_nWheelStep : 10, delta > 0);
    if (action == 1) {
        CVec3Temp<double> centre(m_vCenter.x, m_vCenter.y, zoom);
        CCoordinate::Normalize(centre);
        SetViewCenter(centre);
    } else {
        // The point under the mouse stays put.
        const CPoint mouse = ToCPoint(event->position());
        const CVec2Temp<double> p0 = CoordAt(mouse);
        CVec3Temp<double> centre(p0.x, p0.y, zoom);
        CCoordinate::Normalize(centre);
        SetViewCenter(centre);
        const CVec2Temp<double> p1 = CoordAt(mouse);
        centre = CVec3Temp<double>(p0.x - (p1.x - p0.x), p0.y - (p1.y - p0.y), zoom);
        CCoordinate::Normalize(centre);
        SetViewCenter(centre);
    }
    CalcLayout(quality);
    // The mouse has not moved, but the map under it has.
    MouseCoord::Report(CoordAt(ToCPoint(event->position())), m_vCenter.z, m_nCoordMap, GetWorkCenter());
}

void CPDView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_nSliderTimer)
        return QWidget::timerEvent(event);
    // The slider repeats while held, after a second.
    if (m_zoomBar.m_bHeld && TickCount() - m_dwLastInput > 1000) {
        CPoint p = m_ptPress;
        m_zoomBar.OnLButtonDown(p);
    }
}

void CPDView::GetLines3D(std::vector<DirectX::C3DObject*>& out)
{
    CSingleLock lock(&m_lockItems, TRUE);
    for (CDI_Base* item : m_items)
        if (item && item->Type() == DI_LINES)
            out.push_back(new DirectX::C3DLine(static_cast<CDILines*>(item)));
}

// ------------------------------------------------------------ GPS and imagery updates

void CPDView::SetGpsData()
{
    if (!theGps)
        return;
    CVec3Temp<double> position;
    {
        CSingleLock lock(&theGps->m_cs, TRUE);
        if (!theGps->HasData())
            return;
        position = theGps->GetPosition();
    }
    if (position.x == 0 && position.y == 0 && position.z == 0)
        return;
    Locate(CVec3Temp<double>(position.x, position.y, 0), 0);
}

void CPDView::DrawGps(Gdiplus::Graphics* g)
{
    if (!theGps)
        return;
    CSingleLock lock(&theGps->m_cs, TRUE);
    const int state = theGps->GetState();
    if (state != CComGPS::STATE_SEARCHING && state != CComGPS::STATE_FIXED)
        return;
    if (CDI_Base* item = theGps->GetStateItem(state)) {
        CVec3Temp<double> centre = GetWorkCenter();
        CSize size = m_szClient;
        item->UpdatePoints(centre, size, m_pfnPixel);
        item->Draw(g);
    }
}

void CPDView::OnLatestUpdate()
{
    const CString host = theServices ? theServices->GetValue(CLatestUpdate::SERVICE_KEY) : CString();
    if (host.IsEmpty() || !theOption) {
        AfxMessageBox(CLatestUpdate::NO_HOST, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The regions reach the item list as the window's WM_USER+4 (10).
    CLatestUpdate update(host, theOption->m_strCachePath, [this](std::vector<CDI_Base*>& items) {
        CWindowMessageEvent message(WM_USER + 4, 10, LPARAM(&items));
        QCoreApplication::sendEvent(this, &message);
    });
    update.Run(this);
}

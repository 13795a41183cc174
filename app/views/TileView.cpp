/*
 * Shows the 2D map's first layer in 3D: the globe alone below GLOBE_LEVEL, textured tiles over it
 * from there on. Locate and the input handlers move the centre, UpdateCamera derives the matrices
 * and the frustum, and ChooseTiles turns the visible keys into cached meshes and asks the tile
 * store for missing pictures. A loader thread and a timer both call LoadStep, which fills those
 * meshes piece by piece and leads to repaints. m_lock guards m_vecVisible and the tiles in it,
 * which the loader shares with the window; m_cache owns the tiles and m_vecVisible only points to
 * them.
 */
#include "app/views/TileView.h"

#include "app/views/DlgTerrainSet.h"

#include "basekit/AppHelp.h"
#include "basekit/AppProfile.h"
#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "geodex/Math.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DI_Base.h"
#include "scenecore/DXApp.h"
#include "spherend/3DLine.h"
#include "spherend/TileScheme.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapLayer.h"
#include "tilestore/MapMgr.h"
#include "webfetch/NetStatusBar.h"
#include "win/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFileInfo>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>

using namespace DirectX;

namespace {
// The Earth's equatorial radius in kilometres, the unit of the scene's distances.
constexpr double EARTH = 6378.137;
constexpr UINT LOAD_TIMER_MS = 100;
constexpr int FRAME_MS = 16; // repaints while tiles come in: one a display frame

CString ObjHeader(const char* kind)
{
    char when[128] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    // localtime_r fills a struct of the caller, so another thread's time conversion cannot
    // overwrite it.
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%c", &local);
    CString text;
    text.Format("#\n#  %s\n#  Orvanta %s\n#  KelvarHomeEx\n#\n", kind, when);
    return text;
}
} // namespace

C3DTileView::C3DTileView()
{
    m_timer.setInterval(int(LOAD_TIMER_MS));
    // The timer does one unit of loading a tick beside the loader thread; the lock in LoadStep
    // keeps the two apart.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        if (LoadStep()) {
            m_bRefresh = TRUE;
            update();
        }
    });
    m_earth.m_onImage = [this] { update(); };
    m_repaintTimer.setSingleShot(true);
    QObject::connect(&m_repaintTimer, &QTimer::timeout, this, [this] { Repaint(); });
}

C3DTileView::~C3DTileView()
{
    ReleaseAll();
}

// May run more than once. m_bCreated lets the angles and the centre be saved once for each
// successful CreateWnd, so a view that was never created does not overwrite the saved ones with
// its defaults.
void C3DTileView::ReleaseAll()
{
    // The workers go before the tiles, the globe and the window they fill.
    m_timer.stop();
    m_repaintTimer.stop();
    m_earthJob.Close();
    m_loader.CloseThread(3000);
    if (m_bCreated) {
        WriteProfileDouble("3dtileview", "yaw", m_fYaw);
        WriteProfileDouble("3dtileview", "pitch", m_fPitch);
        if (theRegFile)
            theRegFile->SetVec3Double("3dtcnt", m_vCenter);
        m_bCreated = false;
    }
    {
        // The visible list points into m_cache, so it is emptied before the cache frees the tiles.
        std::lock_guard lock(m_lock);
        m_vecVisible.clear();
    }
    m_requests.clear();
    m_cache.clear();
    m_lines.clear();
    m_layers.clear();
    m_overlays.clear();
}

int C3DTileView::CreateWnd(unsigned long style, QWidget* parent, unsigned int id)
{
    if (!C3DXWnd::CreateWnd(style, parent, id))
        return 0;
    SetContextHelpId(this, HELP_ID);
    m_fYaw = float(GetProfileDouble("3dtileview", "yaw", 0));
    m_fPitch = float(GetProfileDouble("3dtileview", "pitch", 0));
    BuildEarth();
    CopyLayers();
    if (theImageMgr) {
        // The store signals the same event LoadTiles sleeps on, which wakes the loader when a tile
        // changes.
        theImageMgr->AddStatusListener(m_tileChanged);
        // The view keeps as many meshes as the store's memory setting says; ChooseTiles takes this
        // as its budget.
        m_nKeptTiles = theImageMgr->m_nMemoryTiles;
    }
    // The visible list is still empty here, so the loader soon sleeps until ChooseTiles sets the
    // event.
    m_loader.StartThread("LoadTiles", [this] { return LoadTiles(); });
    AfxTraceTime("the3dtileview's load tiles start");
    m_bCreated = true;
    const CVec3Temp<double> centre =
        theRegFile ? theRegFile->GetVec3Double("3dtcnt", CVec3Temp<double>(0, 0, 3.0)) : CVec3Temp<double>(0, 0, 3.0);
    // No real position equals this one, so the Locate below always sees a change and sets up the
    // camera and the tiles, even for a saved centre equal to the member's initial value.
    m_vCenter = CVec3Temp<double>(DBL_MAX, DBL_MAX, DBL_MAX);
    Locate(centre, 0);
    auto logo = std::make_unique<C2dImage>();
    if (theOption &&
        logo->Create((theOption->m_strExePath + "images/logo.png").GetString(), CRect(0, 0, 118, 50),
                     C2dImage::CORNER_RIGHTBOTTOM)) {
        // The overlay learns the size here once; resizeGL passes on later changes.
        logo->SetWindowSize(width(), height());
        m_overlays.push_back(std::move(logo));
    }
    m_timer.start();
    return TRUE;
}

// The sphere is planned here, computed in a job and taken over by m_earth in the job's second
// callback. Both callbacks hold plan and parts by shared pointer, so the data lives until the last
// of them is gone.
void C3DTileView::BuildEarth()
{
    // An earlier build is closed before a new one is planned.
    m_earthJob.Close();
    auto plan = std::make_shared<C3DEarth::EARTH_PLAN>();
    if (!m_earth.PlanEarth(EARTH_COLUMNS, EARTH_ROWS, nullptr, *plan))
        return;
    auto parts = std::make_shared<C3DEarth::EARTH_PARTS>();
    m_earthJob.Start(
        this,
        [this, plan, parts](const CLatestJob::STOP& stop) {
            if (m_onEarthBuilding)
                m_onEarthBuilding();
            return C3DEarth::BuildSphere(*plan, *parts, stop);
        },
        [this, plan, parts] {
            m_earth.TakeEarth(*plan, *parts);
            update();
        });
    update();
}

void C3DTileView::CopyLayers()
{
    m_layers.clear();
    std::vector<CMapLayer*> copies;
    // If the 2D map is null or of another class the cast gives null, the list stays empty and the
    // view shows the globe alone.
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap))
        map->GetLayers(copies);
    for (CMapLayer* layer : copies)
        m_layers.emplace_back(layer);
    // The scheme follows the first layer because VisibleKeys and ChooseTiles take their tiles from
    // that one; without a layer the former scheme stays.
    if (!m_layers.empty() && m_layers.front()->m_pServer)
        m_nScheme = m_layers.front()->m_pServer->coord;
}

void C3DTileView::GetViewLayers(std::vector<int>& out)
{
    out.push_back(VIEW_3DTILE);
}

void C3DTileView::UpdateView(CChildView* previous)
{
    CopyLayers();
    if (theOption && theOption->m_bSyncViews && previous) {
        // A view without a centre of its own gives a negative level.
        const CVec3Temp<double> centre = previous->GetViewCenter();
        if (centre.z >= 0)
            Locate(centre, 0);
        // Locate alone does nothing to the textures when the centre is unchanged, yet the layers
        // were just copied anew and the kept pictures may belong to another one.
        OnReload();
    }
}

// Steps half a level from the present tenth: 5.27 goes to 5.7 forward and to 4.7 back. The result
// stays between 2 and 23.9, so 23.6 forward gives 23.9 and not 24.1.
double C3DTileView::WheelLevel(double level, bool forward)
{
    // A float 0.1 is slightly more than a tenth, so products land just above the decimal and the
    // next trunc finds the same tenth instead of the one below.
    const float tenth = 0.1f;
    double next = (std::trunc(10 * level) + (forward ? 5 : -5)) * double(tenth);
    if (next < 2.0)
        next = 2.0;
    if (int(next) > 23)
        next = 23.9;
    return next;
}

void C3DTileView::UpdateCamera()
{
    // Normalized first, since the status bar, the arc ball and the matrices below all read the
    // centre.
    CCoordinate::Normalize(m_vCenter);
    if (theStatusBar)
        theStatusBar->SetCenterCoord(m_vCenter.x, m_vCenter.y, int(m_vCenter.z));
    if (m_vCenter.z <= 10)
        m_arcBall.ResetMatrix(D3DXVECTOR3(0, 0, 0), ARCBALL_DISTANCE,
                              D3DXVECTOR3(float(m_vCenter.x), float(m_vCenter.y), 0));
    // Before the window has a size there is no aspect to work with. Perspective has to come first,
    // as the frustum is taken from its matrices.
    if (m_szWindow.cx > 0 && m_szWindow.cy > 0) {
        Perspective();
        m_frustum.CalculateFrustum(m_matProj, m_matView);
    }
    // An empty visible list is what makes Render draw the globe alone.
    if (m_vCenter.z < GLOBE_LEVEL) {
        std::lock_guard lock(m_lock);
        m_vecVisible.clear();
    }
}

void C3DTileView::Locate(CVec3Temp<double> centre, int)
{
    // An unchanged centre costs a repaint only. For a new one the camera is updated before the
    // tiles are chosen, because VisibleKeys tests against the new frustum.
    if (centre.x != m_vCenter.x || centre.y != m_vCenter.y || centre.z != m_vCenter.z) {
        m_vCenter = centre;
        UpdateCamera();
        ChooseTiles();
    }
    update();
}

// Sets the matrices for the present centre, angles and range. Below GLOBE_LEVEL the base class
// does it; from there on the eye stands over the centre point and looks at it.
void C3DTileView::Perspective()
{
    if (m_vCenter.z < GLOBE_LEVEL) {
        C3DXWindow::Perspective();
        return;
    }
    m_fAspect = m_szWindow.cy > 0 ? float(m_szWindow.cx) / float(m_szWindow.cy) : 1.0f;
    // The near plane halves with each whole level: 6378.137 / 1024 is about 6.2 at level 10. The
    // far plane lies one Earth diameter behind it.
    const float n = float(std::ldexp(1.0, int(std::trunc(m_vCenter.z))));
    const float nearPlane = float(EARTH) / n, farPlane = nearPlane + 12756.274f;
    D3DXMatrixPerspectiveFovLH(&m_matProj, 0.7853982f, m_fAspect, nearPlane, farPlane);
    // Here the level keeps its fraction, so half a level of the wheel moves the eye too. m_dRange
    // is the extra distance from dragging with the right button.
    const double range = EARTH / std::pow(2.0, m_vCenter.z - 4) * RANGE_FACTOR + m_dRange;
    D3DXVECTOR3 target, offset;
    CMath::LnglatToXyz(CVec2Temp<double>(float(m_vCenter.x), float(m_vCenter.y)), target, 0);
    // m_fPitch shifts the longitude and m_fYaw the latitude of the direction to the eye. With both
    // 0 the eye is straight above the target.
    CMath::LnglatToXyz(CVec2Temp<double>(float(m_vCenter.x + m_fPitch), float(m_vCenter.y + m_fYaw)), offset,
                       float(range - EARTH));
    const D3DXVECTOR3 eye = target + offset, up(0, 1, 0);
    D3DXMatrixLookAtLH(&m_matView, &eye, &target, &up);
    D3DXMatrixIdentity(&m_matWorld);
    // The matrices are complete without a device as well; the frustum and PickPoint need no more
    // than those.
    if (!p3dDevice)
        return;
    p3dDevice->SetTransform(D3DTS_PROJECTION, &m_matProj);
    p3dDevice->SetTransform(D3DTS_VIEW, &m_matView);
    p3dDevice->SetTransform(D3DTS_WORLD, &m_matWorld);
}

// Walks a grid of tiles around the one under the centre, TILES_X to each side and TILES_Y up and
// down, and returns the keys of those the frustum touches, without duplicates. The result is empty
// below GLOBE_LEVEL or without a layer.
std::vector<URLID> C3DTileView::VisibleKeys()
{
    std::vector<URLID> keys;
    if (m_vCenter.z < GLOBE_LEVEL || m_layers.empty() || !m_layers.front()->m_pServer)
        return keys;
    const int L = int(std::trunc(m_vCenter.z));
    const COORD_MAP S = m_nScheme;
    const int K = m_layers.front()->m_pServer->index;
    const TILE_SCHEME& fn = GetTileScheme(S);
    // A scheme may number its keys by a level shifted against the map's, so the range of key
    // levels is tested after the shift.
    const int keyLevel = L + fn.keyShift;
    if (keyLevel < 0 || keyLevel > 22)
        return keys;
    // Scheme 5 has half as many rows as columns: 8 by 4 at key level 3. The max leaves it one row
    // at level 0.
    const long X = 1L << keyLevel, Y = S == 5 ? std::max(1L, X / 2) : X;
    // Pixels over 256 give the tile that holds the centre: pixel 1000 lies in tile 3.
    const long tx0 = long(std::trunc(fn.lonToPx(m_vCenter.x, L) / 256));
    const long ty0 = long(std::trunc(fn.latToPx(m_vCenter.y, L) / 256));
    // The size of the cube tested at each corner, about 24.9 at level 10. It works as a margin: a
    // tile with its corners just outside the view still counts.
    const float s = float(EARTH / std::ldexp(1.0, L) * 4);
    for (int i = -TILES_X; i <= TILES_X; ++i)
        for (int j = -TILES_Y; j <= TILES_Y; ++j) {
            const double left = double(tx0 + i) * 256, right = left + 256;
            const double top = double(ty0 + j) * 256, bottom = top + 256;
            const CVec2Temp<double> corners[4] = {{fn.pxToLon(left, L), fn.pxToLat(top, L)},
                                                  {fn.pxToLon(right, L), fn.pxToLat(bottom, L)},
                                                  {fn.pxToLon(right, L), fn.pxToLat(top, L)},
                                                  {fn.pxToLon(left, L), fn.pxToLat(bottom, L)}};
            bool visible = false;
            // One corner in view is enough, so the search stops at the first.
            for (const CVec2Temp<double>& corner : corners) {
                D3DXVECTOR3 p;
                CMath::LnglatToXyz(corner, p, 0);
                if (m_frustum.CubeInFrustum(p, s)) {
                    visible = true;
                    break;
                }
            }
            if (!visible)
                continue;
            long column = tx0 + i, row = ty0 + j;
            // Baidu's plane does not repeat: its tiles outside give no key.
            if (S != 4) {
                // In C++ the remainder of a negative number is negative, hence the second step:
                // column -1 of 8 becomes -1 + 8 = 7.
                column = ((column % X) + X) % X;
                row = ((row % Y) + Y) % Y;
            }
            const URLID key = KeyOfTile(column, row, L, S, K);
            // Key 0 means no tile. Where the grid is wider than the level, wrapping names a tile
            // twice: with 4 columns, -1 and 3 are both column 3.
            if (key && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
    return keys;
}

// Finds a mesh for each visible key in three rounds: tiles already on show, tiles kept in the
// cache, then reused or new ones. The new list is published under the lock, the cache is trimmed
// to its budget, and the store is asked for the pictures still missing.
void C3DTileView::ChooseTiles()
{
    if (m_vCenter.z < GLOBE_LEVEL || m_layers.empty())
        return;
    m_bRefresh = TRUE;
    std::vector<URLID> keys = VisibleKeys();
    // m_nUsed marks the tiles of this choice; a marked tile is neither reused nor thrown out
    // further down.
    for (auto& tile : m_cache)
        tile->m_nUsed = 0;
    std::vector<C3DTileMesh*> previous;
    {
        std::lock_guard lock(m_lock);
        // Works on a copy, so the loader goes on with the old list until the new one is complete.
        previous = m_vecVisible;
    }
    std::vector<C3DTileMesh*> chosen;
    std::vector<URLID> remaining;
    for (URLID key : keys) {
        // A match is blanked in the copy so that later searches pass over it, which is why the
        // lambda tests for null.
        auto found = std::find_if(previous.begin(), previous.end(),
                                  [key](C3DTileMesh* t) { return t && t->m_key == key; });
        if (found != previous.end()) {
            (*found)->m_nUsed = 1;
            chosen.push_back(*found);
            *found = nullptr;
        } else {
            remaining.push_back(key);
        }
    }
    // A tile that left the view earlier comes back with its texture, unless
    // the store holds a finished picture of it again: the store dropped its
    // copy once it was in the texture, so that one is newer.
    ++m_nChoice;
    std::vector<URLID> unknown;
    for (URLID key : remaining) {
        auto kept = std::find_if(m_cache.begin(), m_cache.end(),
                                 [key](const auto& t) { return !t->m_nUsed && t->m_key == key; });
        if (kept == m_cache.end()) {
            unknown.push_back(key);
            continue;
        }
        C3DTileMesh* tile = kept->get();
        if (theImageMgr && (tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE))
            if (std::shared_ptr<CDownloadItem> item = theImageMgr->FindDownload(key);
                item && item->GetStatus() == DS_LOADED) {
                std::lock_guard lock(m_lock);
                tile->Reset();
            }
        tile->m_nUsed = 1;
        chosen.push_back(tile);
    }
    for (URLID key : unknown) {
        // Below the budget a new tile; at it, the one shown least recently.
        C3DTileMesh* tile = nullptr;
        // Of unused tiles last shown in choices 7, 4 and 9, the one of choice 4 is taken. If each
        // cached tile is in use, none is found and the cache grows past its budget.
        if (m_cache.size() >= m_nKeptTiles)
            for (auto& cached : m_cache)
                if (!cached->m_nUsed && (!tile || cached->m_nShown < tile->m_nShown))
                    tile = cached.get();
        if (tile) {
            std::lock_guard lock(m_lock); // the loader may be filling it
            tile->SetURL(key);
        } else {
            // The cache holds its tiles by pointer, so growing it does not move them and the
            // pointers in the visible list stay good.
            m_cache.push_back(std::make_unique<C3DTileMesh>(key));
            tile = m_cache.back().get();
        }
        tile->m_nUsed = 1;
        chosen.push_back(tile);
    }
    // The stamp makes the tiles of this choice the most recent ones for the next search.
    for (C3DTileMesh* tile : chosen)
        tile->m_nShown = m_nChoice;
    {
        // Published before the cache is trimmed: from here the loader can no longer reach a tile
        // that is left out, so erasing it below takes nothing from under the loader.
        std::lock_guard lock(m_lock);
        m_vecVisible = chosen;
    }
    // Past the budget (a view grown larger) the least recent go with their textures.
    while (m_cache.size() > m_nKeptTiles) {
        auto oldest = m_cache.end();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (!(*it)->m_nUsed && (oldest == m_cache.end() || (*it)->m_nShown < (*oldest)->m_nShown))
                oldest = it;
        // Each remaining tile is in use, so the cache stays over its budget until a later choice.
        if (oldest == m_cache.end())
            break;
        m_cache.erase(oldest);
    }
    // The tile store reads, renders or fetches each chosen tile without its picture.
    std::vector<std::shared_ptr<CMapImage>> requests;
    if (theImageMgr && m_layers.front()->m_pServer)
        for (C3DTileMesh* tile : chosen)
            if (!(tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE))
                if (auto item = theImageMgr->Request(m_layers.front()->m_pServer, tile->m_key))
                    requests.push_back(std::move(item));
    // The former requests are let go when this function returns, after the new ones were made, so
    // a picture wanted both times keeps a holder throughout.
    m_requests.swap(requests);
    m_tileChanged->SetEvent(); // new tiles want their vertices
}

// Goes through the visible tiles in order, vertices before texture, and returns true after the
// first piece of work. False means that no visible tile has anything to load at the moment.
bool C3DTileView::LoadStep()
{
    std::lock_guard lock(m_lock);
    for (C3DTileMesh* tile : m_vecVisible) {
        if (tile->LoadVertex_pixel(m_nScheme))
            return true;
        if (tile->LoadTexture())
            return true;
    }
    return false;
}

UINT C3DTileView::LoadTiles()
{
    m_loader.ReportReady();
    // One unit a step, the lock given up between them. With nothing left to
    // load it sleeps until a tile of the store changes, the choice changes or
    // the quit comes: a decoded picture is taken at once, not at a next poll.
    CEvent* const events[] = {m_loader.GetQuitEvent(), m_tileChanged.get()};
    bool worked = false;
    while (!m_loader.IsRequestQuited(0)) {
        if (LoadStep()) {
            worked = true;
            PostRepaint(false);
            continue;
        }
        // After a run of work one settled repaint goes out that is not held back, so the last
        // pictures do show.
        if (worked)
            PostRepaint(true);
        worked = false;
        // The quit event stands first in the array and the wait reports the lowest signalled
        // index, so a quit wins over a tile change that comes with it.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
            break;
    }
    m_loader.OnThreadExit();
    return 0;
}

void C3DTileView::PostRepaint(bool settled)
{
    // The flag folds the loader's many calls into one queued repaint; a settled call is posted in
    // any case.
    if (!settled && m_repaintPosted.exchange(true))
        return; // one is on its way
    // Widgets may be updated on their own thread only, so the call is queued to the view's thread.
    QMetaObject::invokeMethod(
        this,
        [this, settled] {
            // Cleared before painting, so that a tile finished from now on can post the next
            // repaint.
            m_repaintPosted = false;
            // Paints at once when the last repaint is FRAME_MS or more ago, else waits out the
            // rest: 5 ms after it the timer is set to 11 ms.
            if (settled || !m_sinceRepaint.isValid() || m_sinceRepaint.elapsed() >= FRAME_MS)
                Repaint();
            else if (!m_repaintTimer.isActive())
                m_repaintTimer.start(int(FRAME_MS - m_sinceRepaint.elapsed()));
        },
        Qt::QueuedConnection);
}

void C3DTileView::Repaint()
{
    // This repaint covers the one the timer was waiting to make.
    m_repaintTimer.stop();
    m_sinceRepaint.start();
    m_bRefresh = TRUE;
    update();
}

void C3DTileView::OnReload()
{
    {
        // Kept textures go too: every tile is read again when it shows.
        std::lock_guard lock(m_lock);
        for (auto& tile : m_cache)
            tile->Reset();
    }
    ChooseTiles();
    // ChooseTiles returns early for the globe or without layers and then sets no event, so it is
    // set here as well.
    m_tileChanged->SetEvent();
    update();
}

void C3DTileView::Render()
{
    if (!p3dDevice)
        return;
    IDirect3DDevice9* d = p3dDevice;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    if (the3dApp) {
        d->SetRenderState(D3DRS_FILLMODE, DWORD(the3dApp->m_nFillMode));
        d->SetRenderState(D3DRS_CULLMODE, DWORD(the3dApp->m_nCullMode));
    }
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    {
        // Held while the tiles are drawn, so the loader cannot change a mesh or texture in the
        // middle of it.
        std::lock_guard lock(m_lock);
        if (m_vecVisible.empty()) {
            m_earth.Render();
        } else {
            // Tiles still loading leave the coarser picture of the globe
            // beneath them, not a hole; the tiles lie over it whatever the
            // depths of the two surfaces.
            m_earth.Render();
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            for (C3DTileMesh* tile : m_vecVisible)
                if (tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE)
                    tile->Render();
        }
    }
    // The lines must not be drawn with the last tile's texture.
    d->SetTexture(0, nullptr);
    for (auto& line : m_lines)
        line->Render();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    for (auto& overlay : m_overlays)
        overlay->Render();
    if (the3dApp) {
        size_t visible = 0;
        {
            std::lock_guard lock(m_lock);
            visible = m_vecVisible.size();
        }
        the3dApp->PrintText(0, 0, 0xFFFFFF00, "center: %f, %f, %f", m_vCenter.x, m_vCenter.y, m_vCenter.z);
        the3dApp->PrintText(0, 20, 0xFFFFFF00, "yaw: %f, pitch: %f", double(m_fYaw), double(m_fPitch));
        // Tiles chosen for the view, then tiles kept in the cache.
        the3dApp->PrintText(0, 40, 0xFFFFFF00, "tiles: %d, %d", int(visible), int(m_cache.size()));
        the3dApp->PrintText(m_szWindow.cx / 2, m_szWindow.cy / 2, 0xFFFFFF00, "+");
        if (IsEarthLoading())
            the3dApp->PrintText(int(m_szWindow.cx / 2 - 30), int(m_szWindow.cy / 2), 0xFFFFFFFF, "%s", "正在加载");
    }
}

void C3DTileView::resizeGL(int w, int h)
{
    CDXWnd::resizeGL(w, h);
    for (auto& overlay : m_overlays)
        overlay->SetWindowSize(w, h);
    // A new size changes the aspect and with it the frustum, so the camera is updated before the
    // tiles are chosen.
    if (m_vCenter.z != 0) {
        UpdateCamera();
        ChooseTiles();
    }
}

void C3DTileView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // A purely sideways turn of the wheel has no vertical part and does not zoom.
    if (delta == 0)
        return;
    // The extra distance of a right drag is dropped, so that the level alone sets the range again.
    m_dRange = 0;
    Locate(CVec3Temp<double>(m_vCenter.x, m_vCenter.y, WheelLevel(m_vCenter.z, delta > 0)), 0);
}

// Turns a window point into a ray, by unprojecting it at depth 0 and depth 1, and intersects that
// with the globe. On a miss it returns false and leaves out as it was.
bool C3DTileView::PickPoint(CPoint point, CVec2Temp<double>& out)
{
    if (m_szWindow.cx <= 0 || m_szWindow.cy <= 0)
        return false;
    // The angles or the range may have changed since the last paint, so the matrices are made anew
    // before they are used.
    Perspective();
    D3DVIEWPORT9 viewport{0, 0, DWORD(m_szWindow.cx), DWORD(m_szWindow.cy), 0, 1};
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const D3DXVECTOR3 nearPoint(float(point.x), float(point.y), 0), farPoint(float(point.x), float(point.y), 1);
    D3DXVECTOR3 origin, end;
    D3DXVec3Unproject(&origin, &nearPoint, &viewport, &m_matProj, &m_matView, &world);
    D3DXVec3Unproject(&end, &farPoint, &viewport, &m_matProj, &m_matView, &world);
    D3DXVECTOR3 dir = end - origin;
    D3DXVec3Normalize(&dir, &dir);
    // A globe still being built has no mesh: its pick leaves the point as it is, a miss.
    CVec2Temp<double> hit(double(FLT_MAX), 0);
    m_earth.Pick(dir, origin, hit);
    // An exact comparison works here: each float converts to double without loss, and no longitude
    // comes near this value.
    if (hit.x == double(FLT_MAX))
        return false;
    out = hit;
    return true;
}

void C3DTileView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_ptLast = CPoint(p.x(), p.y());
    if (event->button() == Qt::LeftButton) {
        // mouseMoveEvent drags only while this view holds the grab, so a button pressed elsewhere
        // does not move the map.
        grabMouse();
        if (m_vCenter.z <= 10)
            m_arcBall.OnBegin(p.x(), p.y());
    }
}

void C3DTileView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_ptLast = CPoint(p.x(), p.y());
    if (event->button() == Qt::LeftButton) {
        releaseMouse();
        m_arcBall.OnEnd();
        // The turned globe's middle is the new centre: a zoom goes on from
        // there, not from where the globe was before it turned.
        CVec2Temp<double> middle;
        if (m_vCenter.z < GLOBE_LEVEL && PickPoint(CPoint(m_szWindow.cx / 2, m_szWindow.cy / 2), middle)) {
            m_vCenter.x = middle.x;
            m_vCenter.y = middle.y;
            if (theStatusBar)
                theStatusBar->SetCenterCoord(m_vCenter.x, m_vCenter.y, int(m_vCenter.z));
        }
        // Moves with the button down update the camera only; the tiles for the new centre are
        // chosen once, when the button is let go.
        ChooseTiles();
        update();
    }
}

void C3DTileView::mouseMoveEvent(QMouseEvent* event)
{
    // Takes the focus, so that the arrow keys reach keyPressEvent once the mouse is over the view.
    if (!hasFocus())
        setFocus();
    const QPoint p = event->position().toPoint();
    const CPoint point(p.x(), p.y());
    CVec2Temp<double> here;
    const bool hit = PickPoint(point, here);
    if (hit && theStatusBar)
        theStatusBar->SetMouseCoord(here.x, here.y, 0);
    const bool moved = point != m_ptLast;
    if ((event->buttons() & Qt::LeftButton) && moved && QWidget::mouseGrabber() == this) {
        if (m_vCenter.z >= GLOBE_LEVEL) {
            CVec2Temp<double> last;
            // Both points are picked with the camera as it was before this move. From longitude
            // 10.0 to 10.2 the centre goes back by 0.2, which keeps the ground under the cursor.
            if (hit && PickPoint(m_ptLast, last)) {
                m_vCenter.x += last.x - here.x;
                m_vCenter.y += last.y - here.y;
                UpdateCamera();
                update();
            }
        } else {
            m_arcBall.OnMove(p.x(), p.y());
            update();
        }
    } else if ((event->buttons() & Qt::RightButton) && moved) {
        // Ten units a pixel: five pixels upward add 50 to the range, as y grows downward.
        m_dRange += double(m_ptLast.y - point.y) * 10;
        update();
    } else if ((event->buttons() & Qt::MiddleButton) && moved) {
        // One degree a pixel; vertical movement goes to m_fYaw, horizontal to m_fPitch.
        m_fYaw += float(m_ptLast.y - point.y);
        m_fPitch += float(m_ptLast.x - point.x);
        update();
    }
    // Updated on a missed pick too, so the next step is measured from here and does not jump.
    m_ptLast = point;
}

void C3DTileView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnTerrainSettings();
    else if (event->button() == Qt::MiddleButton) {
        m_fYaw = m_fPitch = 0;
        update();
    }
}

void C3DTileView::OnTerrainSettings()
{
    CDlgTerrainSet dialog(nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    {
        std::lock_guard lock(m_lock);
        for (auto& tile : m_cache)
            tile->SetVertexInvalid(); // kept tiles too: built again when they show
        // The visible tiles are rebuilt at once, under the same lock that made them invalid, so
        // the loader does not come in between.
        for (C3DTileMesh* tile : m_vecVisible)
            tile->LoadVertex_pixel(m_nScheme);
    }
    m_tileChanged->SetEvent();
    update();
}

// Moves the centre or the angles by one degree a key press. Ctrl takes Left and Right to the
// longitude and Up and Down to m_fYaw, Shift to the latitude and m_fPitch. With both held Ctrl
// wins; with neither nothing happens.
void C3DTileView::OnArrowKey(int key, bool ctrl, bool shift)
{
    if (ctrl) {
        switch (key) {
        case Qt::Key_Left: m_vCenter.x -= 1; break;
        case Qt::Key_Right: m_vCenter.x += 1; break;
        case Qt::Key_Up: m_fYaw -= 1; break;
        case Qt::Key_Down: m_fYaw += 1; break;
        default: break;
        }
    } else if (shift) {
        switch (key) {
        case Qt::Key_Left: m_vCenter.y -= 1; break;
        case Qt::Key_Right: m_vCenter.y += 1; break;
        case Qt::Key_Up: m_fPitch -= 1; break;
        case Qt::Key_Down: m_fPitch += 1; break;
        default: break;
        }
    }
}

void C3DTileView::keyPressEvent(QKeyEvent* event)
{
    const CVec3Temp<double> before = m_vCenter;
    OnArrowKey(event->key(), event->modifiers() & Qt::ControlModifier, event->modifiers() & Qt::ShiftModifier);
    const CVec3Temp<double> after = m_vCenter;
    // Locate compares with the centre it holds: start from the old one.
    m_vCenter = before;
    // When only an angle changed, the centre is the same and Locate just repaints.
    Locate(after, 0);
}

void C3DTileView::OnClearAllDrawitems()
{
    m_lines.clear();
    update();
}

void C3DTileView::OnUpdateClearAllDrawitems(QAction* cmdUI)
{
    if (cmdUI)
        cmdUI->setEnabled(!m_lines.empty());
}

// Takes over the items: lines are turned into 3D lines, other kinds are dropped, and each item is
// deleted and the list emptied. With locate set the view goes to the last item, provided it is a
// line, and keeps its level.
int C3DTileView::AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int)
{
    bool lastIsLine = false;
    for (CDI_Base* item : items) {
        lastIsLine = false;
        if (item && item->Type() == DI_LINES) {
            m_lines.push_back(std::make_unique<C3DLine>(static_cast<CDILines*>(item)));
            lastIsLine = true;
        }
        delete item;
    }
    items.clear();
    if (locate && lastIsLine) {
        // The last item was a line, so the newest entry of m_lines is the C3DLine made from it and
        // the cast holds.
        auto* line = static_cast<C3DLine*>(m_lines.back().get());
        CVec2Temp<double> centre;
        CMath::XyzToLnglat(line->m_vCenter, centre);
        Locate(CVec3Temp<double>(centre.x, centre.y, m_vCenter.z), 1);
    }
    update();
    return 1;
}

// With a ui the call asks for the command's state, without one it carries the command out.
BOOL C3DTileView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    switch (id) {
    case ID_RELOAD:
        if (!ui)
            OnReload();
        return TRUE;
    case ID_EXPORT:
        if (ui) {
            std::lock_guard lock(m_lock);
            ui->Enable(!m_vecVisible.empty());
        } else {
            OnExport();
        }
        return TRUE;
    default:
        return C3DXWnd::OnCmdMsg(id, ui);
    }
}

void C3DTileView::OnExport()
{
    {
        // The lock covers this test alone and is free while the dialog is open, so loading and
        // painting go on; the export takes it again.
        std::lock_guard lock(m_lock);
        if (m_vecVisible.empty())
            return;
    }
    CString path;
    if (m_askExportFile) {
        path = m_askExportFile();
    } else {
        QString chosen = QFileDialog::getSaveFileName(this, QString(), QString(),
                                                      QStringLiteral("Wavefront OBJ 文件 (*.obj);;DirectX 模型文件(*.x)"));
        // A name typed without a suffix becomes an OBJ file, since ExportTo chooses the format by
        // the suffix.
        if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
            chosen += QStringLiteral(".obj");
        path = chosen.toUtf8().constData();
    }
    if (path.IsEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CString why;
    const BOOL done = ExportTo(path.GetString(), &why);
    QApplication::restoreOverrideCursor();
    if (!done)
        AfxMessageBox(why.GetString(), MB_ICONERROR);
}

// Chooses the format by the end of the name, in either case. A null path or another ending gives
// FALSE, with the list of known formats in why.
BOOL C3DTileView::ExportTo(const char* path, CString* why)
{
    std::string name = path ? path : "";
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".obj")
        return ExportObj(path, why);
    if (name.size() >= 2 && (name.substr(name.size() - 2) == ".x" || name.substr(name.size() - 2) == ".X"))
        return ExportXFiles(path, why);
    if (why)
        *why = "Wavefront OBJ 文件 (*.obj)|*.obj|DirectX 模型文件(*.x)|*.x||";
    return FALSE;
}

// Writes three kinds of file side by side: the OBJ text, its material file and one JPEG for each
// textured tile. The path has to end in a four character suffix, which ExportTo has checked.
BOOL C3DTileView::ExportObj(const char* path, CString* why)
{
    const std::string file = path;
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    // "/maps/a.obj" gives the folder "/maps/" and the base "a", from which the other file names
    // are built.
    const std::string base = file.substr(folder.size(), file.size() - folder.size() - 4);
    std::string obj = ObjHeader("Wavefront OBJ file").GetString();
    std::string mtl = ObjHeader("Wavefront material file").GetString();
    obj += "mtllib " + base + ".mtl\n";
    // Held to the end, so the loader cannot rebuild a mesh while it is read.
    std::lock_guard lock(m_lock);
    // OBJ numbers vertices from 1 and on through the whole file: after a first tile of 4 vertices
    // the next one starts at 5.
    size_t first = 1;
    int index = 0;
    char line[256];
    for (C3DTileMesh* tile : m_vecVisible) {
        if (!tile->m_pMesh || !(tile->m_nFlags & C3DTileMesh::FLAG_VERTEX))
            continue;
        const std::string material = "tile_" + std::to_string(index);
        mtl += "\nnewmtl " + material + "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nillum 1\n";
        if (tile->m_pTexture && (tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE)) {
            const std::string picture = base + "_" + std::to_string(index) + ".jpg";
            if (FAILED(D3DXSaveTextureToFileA((folder + picture).c_str(), D3DXIFF_JPG, tile->m_pTexture, nullptr))) {
                if (why)
                    why->Format("%s%s", folder.c_str(), picture.c_str());
                // Pictures written before the failure stay on the disk, without an OBJ or material
                // file from this run.
                return FALSE;
            }
            mtl += "map_Kd " + picture + "\n";
        }
        const DWORD vertices = tile->m_pMesh->GetNumVertices(), faces = tile->m_pMesh->GetNumFaces();
        void* data = nullptr;
        if (FAILED(tile->m_pMesh->LockVertexBuffer(D3DLOCK_READONLY, &data)))
            continue;
        const auto* v = static_cast<const TILE_VERTEX*>(data);
        obj += "\ng " + material + "\nusemtl " + material + "\n";
        for (DWORD k = 0; k < vertices; ++k) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", double(v[k].x), double(v[k].y), double(v[k].z));
            obj += line;
        }
        for (DWORD k = 0; k < vertices; ++k) {
            // Direct3D counts v from the top of the picture, OBJ from the bottom: 0.25 becomes
            // 0.75.
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(v[k].u), 1.0 - double(v[k].v));
            obj += line;
        }
        tile->m_pMesh->UnlockVertexBuffer();
        for (DWORD f = 0; f < faces; ++f) {
            DWORD i[3];
            tile->m_pMesh->Face(f, i);
            // Each vertex wrote one v and one vt line in the same order, so one number serves for
            // both.
            std::snprintf(line, sizeof line, "f %zu/%zu %zu/%zu %zu/%zu\n", first + i[0], first + i[0], first + i[1],
                          first + i[1], first + i[2], first + i[2]);
            obj += line;
        }
        first += vertices;
        ++index;
    }
    CString error;
    // The material file goes first; if it fails, no OBJ is written that would refer to it.
    if (!FileBufferWriteAtomic((folder + base + ".mtl").c_str(), mtl.data(), mtl.size(), &error) ||
        !FileBufferWriteAtomic(path, obj.data(), obj.size(), &error)) {
        if (why)
            *why = error;
        return FALSE;
    }
    return TRUE;
}

// Writes one file a tile, numbered without gaps: "a.x" leads to "a_0.x", "a_1.x" and so on, and no
// file of the given name itself.
BOOL C3DTileView::ExportXFiles(const char* path, CString* why)
{
    std::string stem = path;
    // Cuts off the two characters ".x", which ExportTo has made sure of.
    stem.resize(stem.size() - 2);
    std::lock_guard lock(m_lock);
    int index = 0;
    for (C3DTileMesh* tile : m_vecVisible) {
        if (!tile->m_pMesh || !(tile->m_nFlags & C3DTileMesh::FLAG_VERTEX))
            continue;
        const std::string name = stem + "_" + std::to_string(index++) + ".x";
        // Stops at the first tile that fails and names its file; the files before it remain.
        if (!tile->ExportX(name.c_str())) {
            if (why)
                *why = name.c_str();
            return FALSE;
        }
    }
    return TRUE;
}


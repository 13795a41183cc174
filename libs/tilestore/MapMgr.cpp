/*
 * Keeps the shown layers, their tile cells and the view position in step. SelectLayers rebuilds
 * the layers; it, Reload and ZoomInt then call CalcLayout, while Move just shifts the existing
 * pictures. OnCalcLayout runs LayoutLayer on the tile layers, which reuses or requests cells, then
 * flags the drawing items and signals the update event. m_lockLayers guards layers and cells,
 * m_lockItems the items, m_viewLock the view position and pixel functions. Where the layer and
 * view locks nest, m_lockLayers comes first; m_viewLock is not recursive, so its holder must not
 * call a getter that takes it.
 */
#include "tilestore/MapMgr.h"

#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerMgr.h"
#include "planview/DI_Base.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Rounds down, not toward zero: pixel -1 with 256-pixel tiles lies in tile -1, where truncation
// would give tile 0 twice.
long FloorDiv(double v, int size)
{
    return long(std::floor(v / size));
}

// 3D-city keys carry the table row under one of two high words.
unsigned __int64 CityBase(int index)
{
    return index == 55 ? 0xFFFF800000000000ull : 0xFFFFC00000000000ull;
}

} // namespace

CMapMgr::CMapMgr()
{
    // The array has no initializer in the class, so these defaults let points be projected before
    // SelectLayers picks a scheme.
    m_pfnPixel[0] = CCoordinate::LongitudeToPixel;
    m_pfnPixel[1] = CCoordinate::LatitudeToPixel;
}

// The tiles stay with the cells' shared references; the image manager is
// gone by now and is not touched.
CMapMgr::~CMapMgr()
{
    for (CMapItem* c : m_cells)
        delete c;
    for (CMapLayer* l : m_layers)
        delete l;
}

void CMapMgr::SetViewCenter(const CVec3Temp<double>& centre)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    m_vCenter = centre;
}

void CMapMgr::SetViewSize(const CSize& size)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    m_szClient = size;
}

void CMapMgr::SetCamera(CVec3Temp<double>& camera, const CVec3Temp<double>& value)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    camera = value;
}

// The row to set is chosen by the address of camera, so pass m_vCameraA or m_vCameraB itself; any
// other object would change row A.
void CMapMgr::SetCamera(CVec3Temp<double>& camera, const CVec3Temp<double>& value, int row)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    camera = value;
    (&camera == &m_vCameraB ? m_nCameraRowB : m_nCameraRowA) = row;
}

void CMapMgr::GetViewPlace(CVec3Temp<double>& centre, CSize& size)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    centre = m_vCenter;
    size = m_szClient;
}

void CMapMgr::GetCity3dCamera(CVec3Temp<double>& camera, int& row)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    // Without a current camera, both the position and the row fall back to camera A, as in
    // SetCity3dCenter.
    camera = m_pCamera ? *m_pCamera : m_vCameraA;
    row = m_pCamera == &m_vCameraB ? m_nCameraRowB : m_nCameraRowA;
}

void CMapMgr::SetCity3dCenter(const CVec3Temp<double>& camera)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    *(m_pCamera ? m_pCamera : &m_vCameraA) = camera;
}

int CMapMgr::GetFirstLayerServerId()
{
    CSingleLock lock(&m_lockLayers, TRUE);
    return !m_layers.empty() && m_layers.front() && m_layers.front()->m_pServer ? m_layers.front()->m_pServer->id : -1;
}

void CMapMgr::GetProjection(CVec3Temp<double>& centre, CSize& size, double (*pair[2])(double, int))
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    // Repeats the choice made in GetWorkCenter, because calling that here would lock m_viewLock
    // twice on one thread.
    centre = m_nCoordMap == 11 && m_pCamera ? *m_pCamera : m_vCenter;
    size = m_szClient;
    pair[0] = m_pfnPixel[0];
    pair[1] = m_pfnPixel[1];
}

CVec3Temp<double> CMapMgr::GetWorkCenter()
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    return m_nCoordMap == 11 && m_pCamera ? *m_pCamera : m_vCenter;
}

void CMapMgr::GetViewLayers(std::vector<int>& out)
{
    // Appends without clearing out: VIEW_PD first, then the layers bottom to top, with 0 for a
    // layer that has no server.
    out.push_back(VIEW_PD);
    CSingleLock lock(&m_lockLayers, TRUE);
    for (CMapLayer* l : m_layers)
        out.push_back(l->m_pServer ? l->m_pServer->id : 0);
}

int CMapMgr::Used(std::int64_t id)
{
    CSingleLock lock(&m_lockLayers, TRUE);
    // Cells without a key hold 0, so an id of 0 matches those.
    for (CMapItem* c : m_cells)
        if (std::int64_t(c->m_key) == id)
            return 1;
    return 0;
}

void CMapMgr::Reload(int)
{
    {
        // Deleting the cells drops their tile references, so the next layout requests them again.
        // The grid itself may come out the same, in which case LayoutLayer would not ask for a
        // clear image, hence the flag set here. The lock is released before CalcLayout.
        CSingleLock lock(&m_lockLayers, TRUE);
        for (CMapItem* c : m_cells)
            delete c;
        m_cells.clear();
        for (CMapLayer* l : m_layers)
            l->m_bNewGrid = TRUE;
    }
    CalcLayout(1);
}

void CMapMgr::GetNewDrawItems(DI_TYPE type, std::vector<CDI_Base*>& out)
{
    // The pointers handed out still belong to m_items; null entries are skipped.
    CSingleLock lock(&m_lockItems, TRUE);
    for (CDI_Base* item : m_items)
        if (item && item->Type() == int(type))
            out.push_back(item);
}

void CMapMgr::GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    CPoint a(0, 0), b(m_szClient.cx, m_szClient.cy);
    GetCroodByPos(lt, a);
    GetCroodByPos(br, b);
}

void CMapMgr::GetPosByCrood(std::vector<CVec2Temp<double>>& in, std::vector<Gdiplus::PointF>& out)
{
    CVec3Temp<double> centre = GetWorkCenter();
    CSize size;
    double (*pair[2])(double, int);
    {
        std::lock_guard<std::mutex> lock(m_viewLock);
        size = m_szClient;
        pair[0] = m_pfnPixel[0];
        pair[1] = m_pfnPixel[1];
    }
    // Sized first, because GetPositionByCroodinate writes through a bare pointer into out's
    // storage.
    out.resize(in.size());
    if (!in.empty())
        GetPositionByCroodinate(in.data(), out.data(), int(in.size()), centre, size, pair);
}

void CMapMgr::GetPosByCrood(CVec2Temp<double>& in, Gdiplus::PointF& out)
{
    CVec3Temp<double> centre = GetWorkCenter();
    CSize size;
    double (*pair[2])(double, int);
    {
        std::lock_guard<std::mutex> lock(m_viewLock);
        size = m_szClient;
        pair[0] = m_pfnPixel[0];
        pair[1] = m_pfnPixel[1];
    }
    GetPositionByCroodinate(&in, &out, 1, centre, size, pair);
}

void CMapMgr::GetCroodByPos(CVec2Temp<double>& out, CPoint& in)
{
    CVec3Temp<double> centre = GetWorkCenter();
    CSize size;
    int scheme;
    {
        std::lock_guard<std::mutex> lock(m_viewLock);
        size = m_szClient;
        scheme = m_nCoordMap;
    }
    // The inverse conversion takes the scheme number, since m_pfnPixel holds just the functions
    // towards pixels.
    GetCroodinateByPosition(out, in, centre, size, scheme);
}

void CMapMgr::ZoomInt(int levels)
{
    // Under scheme 11 the sign of levels alone counts: any request moves the camera one level, and
    // 0 counts as inwards.
    if (m_nCoordMap == 11) {
        Zoom3dCity(levels < 0 ? 1 : 0);
        CalcLayout(1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_viewLock);
        // Dropping the fraction first lands on a whole level: from 12.4, +1 gives 13 and -1 gives
        // 11.
        m_vCenter.z = std::floor(m_vCenter.z) + levels;
        CCoordinate::Normalize(m_vCenter);
    }
    CalcLayout(1);
}

void CMapMgr::Move(int dx, int dy)
{
    const TILE_GRID& grid = GetTileGrid(m_nCoordMap);
    {
        std::lock_guard<std::mutex> lock(m_viewLock);
        CVec3Temp<double>& c = m_nCoordMap == 11 && m_pCamera ? *m_pCamera : m_vCenter;
        // The pixel functions work at a whole level, which the window shows enlarged by s. At z =
        // 12.5 the level is 12 and s is 1.5, so a move of 30 window pixels is 20 raster pixels.
        const int level = int(c.z);
        const double s = c.z + 1 - level;
        const double px = grid.lonToPx(c.x, level) + dx / s;
        // Where raster y grows upward, a downward window move lowers it, so dy changes sign.
        const double py = grid.latToPx(c.y, level) + (grid.yUp ? -dy : dy) / s;
        c.x = grid.pxToLon(px, level);
        c.y = grid.pxToLat(py, level);
        if (m_nCoordMap != 11 && m_nCoordMap != 4 && m_nCoordMap != 8)
            CCoordinate::Normalize(c.x, c.y);
    }
    // No layout happens here. The pictures shift against the centre's movement through m_ptDrag,
    // which the next layout sets back to zero as it works out new origins.
    CSingleLock lock(&m_lockLayers, TRUE);
    for (CMapLayer* l : m_layers) {
        l->m_ptDrag.x -= dx;
        l->m_ptDrag.y -= dy;
    }
}

void CMapMgr::SelectLayers(CUIntArray& ids)
{
    std::vector<int> list;
    for (int i = 0; i < ids.GetSize(); ++i)
        list.push_back(int(ids[i]));
    SelectLayers(list);
}

void CMapMgr::SelectLayers(const std::vector<int>& ids)
{
    {
        // Nothing is carried over from the old selection. Ids that have no server are skipped, so
        // the new list can be shorter than ids.
        CSingleLock lock(&m_lockLayers, TRUE);
        for (CMapItem* c : m_cells)
            delete c;
        m_cells.clear();
        for (CMapLayer* l : m_layers)
            delete l;
        m_layers.clear();
        for (int id : ids) {
            MAPSERVER_PTR server = theLayers ? theLayers->GetMapServerById(id) : nullptr;
            if (!server)
                continue;
            // Must come before the move of server into the layer below; after that the local
            // pointer is empty and the code reads layer->m_pServer instead.
            CImageFile* file = theImageMgr && server->id != MAPSERVER_ID_IMAGE_LAYER
                                   ? theImageMgr->GetImageFile(server.get())
                                   : nullptr;
            auto* layer = new CMapLayer(std::move(server), file);
            // Loaded before the ground is decided, because HasWindowEffects reads this state.
            if (theLayers)
                layer->m_state = theLayers->GetLayerState(theLayers->GetLayerPos(id));
            // A user picture layer keeps its own transparency.
            if (m_layers.empty() && layer->m_pServer->id != MAPSERVER_ID_IMAGE_LAYER && !layer->HasWindowEffects())
                layer->m_ground = m_ground;
            m_layers.push_back(layer);
        }
        // Taken inside m_lockLayers so that the layers and the scheme change together. An empty
        // selection keeps the previous scheme.
        std::lock_guard<std::mutex> view(m_viewLock);
        m_nCoordMap = m_layers.empty() ? m_nCoordMap : m_layers.front()->m_pServer->coord;
        const TILE_GRID& grid = GetTileGrid(m_nCoordMap);
        m_pfnPixel[0] = grid.lonToPx;
        m_pfnPixel[1] = grid.latToPx;
        // The bottom layer decides the camera: index 55 uses camera B, other indexes camera A.
        // Under other schemes the pointer stays as it was.
        if (!m_layers.empty() && m_nCoordMap == 11)
            m_pCamera = m_layers.front()->m_pServer->index == 55 ? &m_vCameraB : &m_vCameraA;
    }
    CalcLayout(1);
}

CMapLayer* CMapMgr::GetLastLayer()
{
    CSingleLock lock(&m_lockLayers, TRUE);
    return m_layers.empty() ? nullptr : m_layers.back();
}

void CMapMgr::ForgetOffset(const CImageFile::IMAGE_OFFSET* offset)
{
    // The next layout asks GetOffset again, so clearing the pointer does not turn the offset off
    // for good.
    CSingleLock lock(&m_lockLayers, TRUE);
    for (CMapLayer* layer : m_layers)
        if (layer->m_pOffset == offset)
            layer->m_pOffset = nullptr;
}

void CMapMgr::GetLayersCaption(CString& title)
{
    CSingleLock lock(&m_lockLayers, TRUE);
    // Two layers A and B add " - A, B"; with no layers the title is unchanged.
    for (size_t i = 0; i < m_layers.size(); ++i) {
        title += i == 0 ? " - " : ", ";
        title += m_layers[i]->m_pServer->name;
    }
}

void CMapMgr::Zoom3dCity(int outwards)
{
    std::lock_guard<std::mutex> lock(m_viewLock);
    if (!m_pCamera)
        return;
    // From 5.5, inwards gives 6 and outwards 4; the result stays within 0 to 10, the levels
    // LayoutLayer accepts for city keys. The caller has to start the layout, as ZoomInt does.
    m_pCamera->z = std::clamp(std::floor(m_pCamera->z) + (outwards ? -1 : 1), 0.0, 10.0);
}

// Works out which tiles cover the window, places the grid, then appends its cells row by row. The
// caller holds m_lockLayers. Cells that are reused move from m_cells to the new list and leave
// null behind; the caller deletes what remains.
void CMapMgr::LayoutLayer(CMapLayer& layer, const CVec3Temp<double>& viewCentre, std::vector<CMapItem*>& cells)
{
    const MAPSERVER& server = *layer.m_pServer;
    const TILE_GRID& grid = GetTileGrid(server.coord);
    CVec3Temp<double> centre = viewCentre;
    layer.m_pOffset = layer.m_pImageFile ? layer.m_pImageFile->GetOffset(centre) : nullptr;
    // Taking the offset from the centre shifts the layer's picture the other way, by plus the
    // offset. The pixel kind is added to the origin further down instead.
    if (layer.m_pOffset && layer.m_pOffset->bDegree) {
        centre.x -= layer.m_pOffset->dlon;
        centre.y -= layer.m_pOffset->dlat;
    }
    const int level = int(centre.z);
    const double s = centre.z + 1 - level;
    const int W = m_szClient.cx, H = m_szClient.cy;
    const int halfW = W / 2, halfH = H / 2;
    const double cx = grid.lonToPx(centre.x, level), cy = grid.latToPx(centre.y, level);
    const int tw = grid.tileW, th = grid.tileH;

    // The right side uses W - halfW so that an odd width loses no pixel. With cx = 1000, W = 900,
    // s = 1.5 and 256-pixel tiles, the view spans raster 700 to 1300, so x0 = 2, x1 = 5 and there
    // are 4 columns.
    const long x0 = FloorDiv(cx - halfW / s, tw), x1 = FloorDiv(cx + (W - halfW) / s, tw);
    long yFirst, yLast;
    if (grid.yUp) {
        yFirst = FloorDiv(cy + halfH / s, th);      // top row: the northernmost
        yLast = FloorDiv(cy - (H - halfH) / s, th);
    } else {
        yFirst = FloorDiv(cy - halfH / s, th);
        yLast = FloorDiv(cy + (H - halfH) / s, th);
    }
    const int cols = int(x1 - x0 + 1);
    const int rows = int(grid.yUp ? yFirst - yLast + 1 : yLast - yFirst + 1);
    const int tileLevel = level + grid.levelShift;

    // Window position of the first tile's left edge. In the same example this is 450 + 1.5 * (512
    // - 1000) = -282.
    double ox = halfW + s * (double(x0) * tw - cx);
    // With y upward, the top edge of a tile is the start of the next one, hence yFirst + 1. For cy
    // = 1000, H = 600, s = 1 and 256-pixel tiles, yFirst is 5, its top edge 1536 and oy = 300 -
    // 536 = -236.
    double oy = grid.yUp ? halfH - s * (double(yFirst + 1) * th - cy) : halfH + s * (double(yFirst) * th - cy);
    if (layer.m_pOffset && layer.m_pOffset->bPixel) {
        // The offset is in tile pixels, so it grows with the scale.
        ox += layer.m_pOffset->px * s;
        oy += layer.m_pOffset->py * s;
    }
    // Compared before the fields are overwritten below. A change of scale or origin within the
    // same tiles is no new grid, so the picture drawn so far is kept and just placed differently.
    const bool newGrid = layer.m_nCols != cols || layer.m_nRows != rows || layer.m_nTileLevel != tileLevel ||
                         layer.m_nFirstX != x0 || layer.m_nFirstY != yFirst || layer.m_szCell.cx != tw;
    layer.m_dOriginX = ox;
    layer.m_dOriginY = oy;
    layer.m_ptOrigin = CPoint(int(std::lround(ox)), int(std::lround(oy)));
    layer.m_ptDrag = CPoint(0, 0);
    layer.m_dScale = s;
    layer.m_szCell = CSize(tw, th);
    layer.m_bYUp = grid.yUp;
    if (newGrid) {
        layer.m_nCols = cols;
        layer.m_nRows = rows;
        layer.m_nTileLevel = tileLevel;
        layer.m_nFirstX = x0;
        layer.m_nFirstY = yFirst;
        layer.m_bNewGrid = TRUE;
    }
    // The layer then gets no cells, and its old ones stay in m_cells for the caller to delete. A
    // grid of 100 by 50 is 5000 cells, over the limit of 4096.
    if (cols <= 0 || rows <= 0 || long(cols) * rows > MAX_CELLS)
        return;

    // Cells of the same tiles keep their drawn state while the grid stays.
    std::map<std::pair<int, int>, CMapItem*> kept;
    if (!newGrid)
        for (CMapItem*& c : m_cells)
            if (c && c->m_nServerId == server.id) {
                kept[{c->m_nCol, c->m_nRow}] = c;
                // Ownership passes to kept; without the null, the caller would delete a cell that
                // is also in the new list.
                c = nullptr;
            }
    int row = 0; // 3D-city keys carry the camera's table row
    if (server.coord == 11) {
        CVec3Temp<double> camera;
        GetCity3dCamera(camera, row);
    }
    // Every repeating world is tileW << level pixels wide: 2^level tiles.
    const long tilesX = tileLevel >= 0 && tileLevel < 31 ? (1L << tileLevel) : 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto found = kept.find({c, r});
            if (found != kept.end()) {
                cells.push_back(found->second);
                kept.erase(found);
                continue;
            }
            auto cell = std::make_unique<CMapItem>();
            cell->m_nServerId = server.id;
            cell->m_nCol = c;
            cell->m_nRow = r;
            long x = x0 + c;
            // The second modulo makes negative columns positive: with 8 tiles, x = -1 becomes 7.
            // m_nCol stays unwrapped, so one tile can fill several columns when the world repeats.
            // From tile level 31 on tilesX is 0 and nothing wraps.
            if (grid.wraps && tilesX > 0)
                x = ((x % tilesX) + tilesX) % tilesX;
            cell->m_nX = x;
            // Row 0 is the top of the window, so tile y falls from row to row when the scheme
            // counts upward.
            cell->m_nY = grid.yUp ? yFirst - r : yFirst + r;
            cell->m_nLevel = tileLevel;
            cell->m_nCenterX = int(ox + s * (c + 0.5) * tw);
            cell->m_nCenterY = int(oy + s * (r + 0.5) * th);
            if (server.coord == 11) {
                // ConvertIndex takes shorts, so numbers outside 0 to 0x7FFF would be cut by the
                // casts. Such a cell keeps key 0 and gets no tile.
                if (cell->m_nX >= 0 && cell->m_nY >= 0 && cell->m_nX < 0x8000 && cell->m_nY < 0x8000 && tileLevel >= 0 &&
                    tileLevel <= 10)
                    cell->m_key = CCoordinate::ConvertIndex(short(cell->m_nX), short(cell->m_nY), tileLevel, row,
                                                            CityBase(server.index));
            } else {
                cell->m_key = server.TileKey(cell->m_nX, cell->m_nY, tileLevel);
            }
            if (cell->m_key && theImageMgr) {
                // m_item holds the reference that keeps the tile alive; m_pItem is a plain view of
                // it and must change along with it.
                cell->m_item = theImageMgr->Request(layer.m_pServer, cell->m_key);
                cell->m_pItem = cell->m_item.get();
            }
            cells.push_back(cell.release());
        }
    for (auto& k : kept)
        delete k.second;
}

void CMapMgr::OnCalcLayout(int quality)
{
    // Read once before the loop, so all layers are laid out for the same centre even if it changes
    // meanwhile.
    CVec3Temp<double> centre = GetWorkCenter();
    {
        CSingleLock lock(&m_lockLayers, TRUE);
        std::vector<CMapItem*> cells;
        for (CMapLayer* layer : m_layers) {
            layer->m_nQuality = quality;
            // This layer has no tile grid: it gets a fixed origin and scale 1, and no cells.
            if (layer->m_pServer->id == MAPSERVER_ID_IMAGE_LAYER) {
                layer->m_dOriginX = layer->m_dOriginY = 0;
                layer->m_dScale = 1;
                layer->m_ptDrag = CPoint(0, 0);
                continue; // drawn whole by the image layer
            }
            LayoutLayer(*layer, centre, cells);
        }
        // Done after the new cells have made their requests, so a tile needed by both grids stays
        // referenced throughout. Slots emptied by reuse are null, which delete ignores.
        for (CMapItem* c : m_cells)
            delete c; // cells of tiles no longer in view
        m_cells = std::move(cells);
        m_bMapReady = 1;
    }
    {
        // Taken after m_lockLayers is released, so the two locks are not nested here.
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            if (item)
                item->DrawInvalidate(1);
    }
    // Signalled last, so a thread woken by it finds the new cells and the flagged items.
    m_evUpdatePoints.SetEvent();
}

int CMapMgr::DrawImage(Gdiplus::Graphics& g, CMapItem* cell, CMapLayer* layer)
{
    // A cell whose tile is not loaded is left as it is in the layer image, and 0 tells the caller
    // so.
    if (!cell || !layer || !cell->m_pItem || cell->GetStatus() != DS_LOADED)
        return 0;
    // Held until the drawing is done, because the image belongs to the tile record; it is fetched
    // and tested for null under this lock.
    CSingleLock lock(&cell->m_pItem->m_lock, TRUE);
    Gdiplus::Bitmap* image = cell->m_pItem->GetImage();
    if (!image)
        return 0;
    // Inversion and emboss work on the tile's pixels (into the record's own
    // work bitmap: the cached tile stays as it is).
    if (layer->m_state.m_bInverse || layer->m_state.m_bRaised)
        layer->m_state.ProcessTileImage(image);
    const int w = layer->m_szCell.cx, h = layer->m_szCell.cy;
    // Copying replaces what the cell showed before. Blending would let the old picture show
    // through a tile's transparent pixels.
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    if (layer->m_ground) {
        // The tile over the ground, as the window would blend it.
        const Gdiplus::SolidBrush ground{Gdiplus::Color(layer->m_ground)};
        g.FillRectangle(&ground, cell->m_nCol * w, cell->m_nRow * h, w, h);
        g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    }
    // Cells are placed at tile size, without the zoom: column 2, row 1 of 256-pixel cells starts
    // at (512, 256). DrawLayer applies the scale later.
    g.DrawImage(image, cell->m_nCol * w, cell->m_nRow * h, w, h);
    g.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    return 1;
}

void CMapMgr::GetLayers(std::vector<CMapLayer*>& out)
{
    CSingleLock lock(&m_lockLayers, TRUE);
    // The copies have no image, grid, offset or ground colour. They share the server, while the
    // cache file stays a borrowed pointer.
    for (const CMapLayer* layer : m_layers) {
        auto* copy = new CMapLayer(layer->m_pServer, layer->m_pImageFile);
        copy->m_state = layer->m_state;
        out.push_back(copy);
    }
}

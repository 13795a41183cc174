// The 2D map window's own commands: tiles (refresh, fetch again, address,
// save, status dump, debug overlay), positions (coordinate input, pans, the
// address and the elevation tiles of a point), the centre snapshot, the
// playback steps and the contact book.

#include "app/shell/PDView.h"

#include "app/shell/FileAsk.h"
#include "app/shell/MouseCoord.h"

#include "basekit/AppHelp.h"
#include "basekit/FileUtil.h"
#include "basekit/ShellOpen.h"
#include "basekit/Timer.h"
#include "fieldcalc/SolarAngleCalc.h"
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "geodex/DlgCoordInput.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "planview/DI_Base.h"
#include "planview/DlgAddrbook.h"
#include "tilestore/ImageMgr.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QEventLoop>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// Carries out the map window's commands and holds the helpers they share. OnMapCommand is the
// entry: it either answers a menu-state query or runs the command, mostly on the point of the last
// press. That point is turned into a cell by GetCellAt and into a tile key by GetTileKeyAt, where
// 0 stands for no tile. Layers and cells are read under m_lockLayers and drawn items under
// m_lockItems. The status dump and the centre snapshot work on the same layers and cells, while
// the elevation numbers are plain arithmetic on a position.
constexpr UINT ID_REFRESH = 32765;
constexpr UINT ID_COPY_TILE_URL = 32713;
constexpr UINT ID_SAVE_TILE = 32775;
constexpr UINT ID_POINT_ADDRESS = 32774;
constexpr UINT ID_COORD_AT_PRESS = 32712;
constexpr UINT ID_COORD_LOCATE = 32744;
constexpr UINT ID_PAN_UP = 32900;
constexpr UINT ID_PAN_DOWN = 32901;
// The keys' directions (←, →): the view goes the way the arrow points, as
// with ↑ and ↓; east for ← made the two pairs disagree.
constexpr UINT ID_PAN_LEFT = 32940;
constexpr UINT ID_PAN_RIGHT = 32941;
constexpr UINT ID_CONTACTS = 32943;
constexpr UINT ID_DEBUG_INFO = 32965;
constexpr UINT ID_TILE_STATUS = 32967;
constexpr UINT ID_CENTER_SNAPSHOT = 32707;
constexpr UINT ID_STEP_FORWARD = 32909;
constexpr UINT ID_STEP_BACK = 32908;
constexpr UINT ID_PLAY_STOP = 32913;
constexpr UINT ID_SOLAR_ANGLE = 32970;
constexpr UINT ID_CONTACT_ITEM = 40030;
constexpr UINT HELP_TOPIC_ELEVATION = 10138;

constexpr const char* ADDRESS_SERVICE_KEY = "ReverseGeocodeService";
constexpr const char* NO_ADDRESS_SERVICE =
    "没有设置地址查询服务 (程序目录下 services.ini 的 ReverseGeocodeService), 无法查询地址。";
// The first %d takes the result of GetSrtmNumber, the second that of GetAsterNumber, so the order
// of the arguments must follow the text.
constexpr const char* ELEVATION_QUESTION = "此处高程点信息如下,是否去下载?\nsrtm: %d\r\nastgtm: %d";

// 3D-city keys carry the camera's table row under one of two high words.
constexpr unsigned __int64 CITY3D_BASE_A = 0xFFFFC00000000000ull;
// This differs from CITY3D_BASE_A only in bit 46, which is clear here and set there.
constexpr unsigned __int64 CITY3D_BASE_B = 0xFFFF800000000000ull;

// Shifts v by whole spans of 2 * half until it lies in [-half, half], both ends included. With
// half 180, 190 becomes -170, while 180 and -180 stay as they are.
double Wrap(double v, double half)
{
    while (v > half)
        v -= 2 * half;
    while (v < -half)
        v += 2 * half;
    return v;
}

} // namespace

// A non-null ui means the caller only asks for the state of a menu entry, so such a call must
// change nothing; a null ui runs the command. TRUE says the id belongs here, even if the command
// found nothing to do or the user cancelled; FALSE is kept for unknown ids.
BOOL CPDView::OnMapCommand(UINT id, CCmdUI* ui)
{
    switch (id) {
    case ID_REFRESH:
        if (!ui) {
            if (theImageMgr)
                theImageMgr->OnRefresh();
            CalcLayout(1);
            update();
        }
        return TRUE;
    case ID_UPDATE_TILES:
        if (!ui) {
            // The lock covers the search as well as the use of each cell, since GetCellAt returns
            // a bare pointer and takes no lock itself.
            CSingleLock lock(&m_lockLayers, TRUE);
            for (CMapLayer* layer : m_layers) {
                CMapItem* cell = GetCellAt(layer, m_ptPress);
                if (!cell || !cell->m_pItem || !layer->m_pServer)
                    continue;
                // The stored image goes first, then the item is marked DS_UNDOWN. The mark is set
                // even if there is no image file to remove from.
                if (theImageMgr)
                    if (CImageFile* file = theImageMgr->GetImageFile(layer->m_pServer.get()))
                        file->RemoveImage(cell->m_pItem->GetKey());
                cell->m_pItem->SetStatus(DS_UNDOWN);
            }
            lock.Unlock();
            update();
        }
        return TRUE;
    case ID_COPY_TILE_URL:
        if (!ui) {
            const unsigned __int64 key = GetTileKeyAt(m_ptPress);
            // The key itself carries the index of its map source, so the server is found from the
            // key alone. Key 0 means no tile under the press and leaves server null.
            MAPSERVER_PTR server = key && theLayers ? theLayers->GetMapServer(GET_INDEX_FROM_URLID(key)) : nullptr;
            CString url;
            if (!server || !server->GetURL(key, url) || url.IsEmpty())
                return TRUE;
            AfxMessageBox(url + "\n复制完毕", MB_OK);
            CopyTextToClipboard(url);
        }
        return TRUE;
    case ID_SAVE_TILE:
        if (!ui) {
            const unsigned __int64 key = GetTileKeyAt(m_ptPress);
            if (key == 0 || !theImageMgr)
                return TRUE;
            std::vector<BYTE> buffer(CImageMgr::IMAGE_BUFFER);
            std::shared_ptr<CMapImage> image = theImageMgr->FindImage(key, buffer.data());
            if (!image)
                return TRUE;
            {
                // The image lock is held just for the status check and taken again for saving, so
                // it is not held while the file dialog waits for the user.
                CSingleLock lock(&image->m_lock, TRUE);
                if (image->GetStatus() != DS_LOADED)
                    return TRUE;
            }
            FILE_ASK ask;
            ask.open = 0;
            ask.defaultExt = "jpg";
            ask.initialName = theRegFile ? theRegFile->GetString("savetile", "") : CString();
            ask.filter = "JPG 图像(*.jpg)|*.jpg||";
            const CString path = AskFileName(ask, this);
            if (path.IsEmpty())
                return TRUE;
            if (theRegFile)
                theRegFile->SetString("savetile", path);
            BOOL saved = FALSE;
            {
                CSingleLock lock(&image->m_lock, TRUE);
                saved = image->SaveImage(path, nullptr);
            }
            if (saved)
                ShellOpenPath(path);
            else
                AfxMessageBox("无法保存文件: " + path, MB_OK | MB_ICONWARNING);
        }
        return TRUE;
    case ID_POINT_ADDRESS:
    case ID_COORD_AT_PRESS:
        if (!ui) {
            const CVec2Temp<double> at = CoordAt(m_ptPress);
            // Only longitude and latitude come from the pressed point; the height is that of the
            // work centre.
            CVec3Temp<double> position(at.x, at.y, GetWorkCenter().z);
            if (CoordInput(position, 0) != 1)
                return TRUE;
            Locate(position, 1);
            // Both ids share the coordinate input and the jump to the position; only this one goes
            // on to ask for the address.
            if (id == ID_POINT_ADDRESS) {
                const CString service = theServices ? theServices->GetValue(ADDRESS_SERVICE_KEY) : CString();
                if (service.IsEmpty()) {
                    AfxMessageBox(NO_ADDRESS_SERVICE, MB_OK | MB_ICONINFORMATION);
                    return TRUE;
                }
                CImageMgr::SetAddressUrl(service);
                std::vector<char> buffer(CImageMgr::IMAGE_BUFFER);
                int length = 0;
                // The service is asked on a worker; the window keeps painting meanwhile.
                {
                    QEventLoop wait;
                    // The worker writes into buffer and length by reference, so both must outlive
                    // it and may be read only after join().
                    std::thread worker([&] {
                        CImageMgr::GoogleAddressRARP(112, position.x, position.y, 500.0, buffer.data(), int(buffer.size()),
                                                     length);
                        // Queued, so the quit is delivered inside wait.exec() even if the worker
                        // finishes before the loop has started; a direct call at that moment would
                        // be lost.
                        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
                    });
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                    // Painting and timers go on, but user input is held back, so no second command
                    // can be started from the window during the wait.
                    wait.exec(QEventLoop::ExcludeUserInputEvents);
                    QApplication::restoreOverrideCursor();
                    // The quit is posted while the thread is still running, so it has to be joined
                    // before the thread object and the loop go out of scope.
                    worker.join();
                }
                FILE_ASK ask;
                ask.open = 0;
                ask.defaultExt = "txt";
                ask.filter = "文本文件 (*.txt)|*.txt||";
                const CString path = AskFileName(ask, this);
                if (length > 0 && !path.IsEmpty() && FileBufferWrite(buffer.data(), size_t(length), path))
                    ShellOpenPath(path);
            }
        }
        return TRUE;
    case ID_COORD_LOCATE:
        if (!ui) {
            // Starts from the view centre, unlike the two commands above, which start from the
            // pressed point.
            CVec3Temp<double> position = GetViewCenter();
            if (CoordInput(position, 1) == 1)
                Locate(position, 1);
        }
        return TRUE;
    case ID_HEIGHT_INFO:
        if (!ui) {
            const CVec2Temp<double> at = CoordAt(m_ptPress);
            CString text;
            text.Format(ELEVATION_QUESTION, GetSrtmNumber(at.x, at.y), GetAsterNumber(at.x, at.y));
            if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES)
                AppWinHelp(HELP_TOPIC_ELEVATION, HELP_CONTEXT_COMMAND);
        }
        return TRUE;
    case ID_PAN_UP:
    case ID_PAN_DOWN:
    case ID_PAN_RIGHT:
    case ID_PAN_LEFT:
        if (!ui && GetToolMode() == 1) {
            // Each command moves along one axis and leaves the other at 0. Right and down are
            // positive, left and up negative, as in window coordinates.
            const int dx = id == ID_PAN_RIGHT ? PAN_STEP : id == ID_PAN_LEFT ? -PAN_STEP : 0;
            const int dy = id == ID_PAN_DOWN ? PAN_STEP : id == ID_PAN_UP ? -PAN_STEP : 0;
            Move(dx, dy);
            CalcLayout(theOption ? theOption->m_bQualityFirst : 0);
        }
        return TRUE;
    case ID_CONTACTS:
        if (ui) {
            // The entry is enabled only while tool mode 4 is placing an item of type
            // ID_CONTACT_ITEM.
            ui->Enable(GetToolMode() == 4 && m_nNewItemType == int(ID_CONTACT_ITEM));
        } else {
            AddrbookShow();
            OnCmdMsg(ID_TOOL_MOVE, nullptr);
        }
        return TRUE;
    case ID_DEBUG_INFO:
        if (!ui) {
            m_bDebugInfo = !m_bDebugInfo;
            OnCalcLayout(1);
            update();
        }
        return TRUE;
    case ID_TILE_STATUS:
        if (!ui) {
            const CString path = WriteTileStatus(theOption ? theOption->m_strTempPath : CString());
            if (!path.IsEmpty())
                ShellOpenPath(path);
        }
        return TRUE;
    case ID_CENTER_SNAPSHOT:
        if (ui)
            ui->SetCheck(m_pThumb != nullptr);
        else
            OnCenterSnapshot();
        return TRUE;
    case ID_STEP_FORWARD:
    case ID_STEP_BACK:
        if (!ui) {
            // Switch() is called only while the playback is running; otherwise the items are just
            // stepped, by 1 forward or -1 back.
            if (theTimer && theTimer->m_drawItemRun.m_nRunning)
                theTimer->m_drawItemRun.Switch();
            {
                CSingleLock lock(&m_lockItems, TRUE);
                for (CDI_Base* item : m_items)
                    item->RunStepMove(id == ID_STEP_FORWARD ? 1 : -1);
            }
            update();
        }
        return TRUE;
    case ID_PLAY_STOP:
        if (ui) {
            ui->Enable(theTimer && theTimer->m_drawItemRun.m_nRunning);
        } else {
            if (theTimer)
                theTimer->m_drawItemRun.Stop();
            {
                CSingleLock lock(&m_lockItems, TRUE);
                for (CDI_Base* item : m_items)
                    item->Stop();
            }
            update();
        }
        return TRUE;
    case ID_SOLAR_ANGLE:
        if (!ui)
            SolarAngleCalc();
        return TRUE;
    default:
        return FALSE;
    }
}

// Finds the cell of one layer under a window point, or null if there is none. The caller must hold
// m_lockLayers for the call and for as long as it uses the result. A non-null result also proves
// that layer and its m_pServer are set, which GetTileKeyAt relies on.
CMapItem* CPDView::GetCellAt(const CMapLayer* layer, const CPoint& point)
{
    if (!layer || !layer->m_pServer || layer->m_szCell.cx <= 0 || layer->m_szCell.cy <= 0 || layer->m_dScale <= 0)
        return nullptr;
    // The layer image lies at its origin (moved by a drag since the layout),
    // scaled by the fractional zoom.
    const double x = (point.x - (layer->m_dOriginX + layer->m_ptDrag.x)) / (layer->m_dScale * layer->m_szCell.cx);
    const double y = (point.y - (layer->m_dOriginY + layer->m_ptDrag.y)) / (layer->m_dScale * layer->m_szCell.cy);
    // Tested before the conversion to int, which cuts towards zero: -0.5 would otherwise count as
    // column 0.
    if (x < 0 || y < 0)
        return nullptr;
    const int col = int(x), row = int(y);
    // m_cells holds the cells of several layers together, so column and row alone are not enough
    // and the server id must match too.
    for (CMapItem* cell : m_cells)
        if (cell && cell->m_nServerId == layer->m_pServer->id && cell->m_nCol == col && cell->m_nRow == row)
            return cell;
    return nullptr;
}

// Builds the key by the source's coordinate kind. In the two cases handled here, 0 is returned for
// positions that fail the range checks; the camera arguments matter only for kind 11.
unsigned __int64 CPDView::GetTileKey(const MAPSERVER& server, long x, long y, int z, int cameraLevel, int cameraRow,
                                     bool cameraB)
{
    switch (server.coord) {
    case 11:
        // The bounds keep the casts to short below from changing the value.
        if (x < 0 || y < 0 || x > 0x7FFF || y > 0x7FFF)
            return 0;
        return CCoordinate::ConvertIndex(short(x), short(y), cameraLevel, cameraRow,
                                         cameraB ? CITY3D_BASE_B : CITY3D_BASE_A);
    case 8: {
        // Rows counted from the bottom.
        if (z < 0 || z > 22)
            return 0;
        // At z = 3 there are 8 rows, so y = 1 becomes 8 - 1 - 1 = 6, and y = 8 becomes -1 and is
        // refused.
        const long flipped = (1L << z) - y - 1;
        if (x < 0 || flipped < 0 || x >= (1L << z))
            return 0;
        // Each source gets a block of 23 levels, matching z from 0 to 22: index 2 with z = 3 gives
        // 3 + 46 = 49, which no other source index can produce.
        return CCoordinate::Convert(int(x), int(flipped), z + 23 * server.index);
    }
    default:
        // (Baidu's signed tile numbers become a key through the source's own rule.)
        return server.TileKey(x, y, z);
    }
}

unsigned __int64 CPDView::GetTileKeyAt(const CPoint& point)
{
    CVec3Temp<double> camera;
    int row = 0;
    GetCity3dCamera(camera, row);
    CSingleLock lock(&m_lockLayers, TRUE);
    if (m_layers.empty())
        return 0;
    // Only the first layer is asked, so an overlay's tile is not found here even if it covers the
    // point.
    CMapLayer* bottom = m_layers.front();
    CMapItem* cell = GetCellAt(bottom, point);
    if (!cell)
        return 0;
    return GetTileKey(*bottom->m_pServer, cell->m_nX, cell->m_nY, cell->m_nLevel, int(camera.z), row,
                      m_pCamera == &m_vCameraB);
}

// Packs a 5-degree sheet's row into the high 16 bits and its column into the low 16. Rows count
// from 60 north downwards, columns from 180 west, both from 1, so 0 is free to mean outside the
// covered latitudes.
int CPDView::GetSrtmNumber(double lon, double lat)
{
    lon = Wrap(lon, 180);
    lat = Wrap(lat, 90);
    if (lat < -55 || lat > 60)
        return 0;
    // For 116.4 east, 39.9 north: 296.4 * 0.2 + 1 = 60.28 gives column 60, and 20.1 * 0.2 + 1 =
    // 5.02 gives row 5.
    const int column = int((lon + 180) * 0.2 + 1);
    const int row = int((60 - lat) * 0.2 + 1);
    return int((unsigned(row) & 0xFFFF) << 16 | (unsigned(column) & 0xFFFF));
}

int CPDView::GetAsterNumber(double lon, double lat)
{
    lon = Wrap(lon, 180);
    lat = Wrap(lat, 90);
    // floor rather than a cast, so negative values go to the lower whole degree: -0.5 becomes -1,
    // not 0. The masks then keep a negative longitude out of the high half; latitude 39.9 with
    // longitude -0.5 gives 0x0027FFFF.
    const int high = int(std::floor(lat)), low = int(std::floor(lon));
    return int((unsigned(high) & 0xFFFF) << 16 | (unsigned(low) & 0xFFFF));
}

// Lists, layer by layer, the cells that are not both drawn and downloaded. Each line gives the
// drawn status first, then that of the item. A layer with a server gets its heading even if
// nothing follows it.
CString CPDView::GetTileStatusText()
{
    auto name = [](int status) {
        const char* text = GetStatusName(status);
        return text ? text : "DS_SCRAP";
    };
    CString text, line;
    CSingleLock lock(&m_lockLayers, TRUE);
    for (CMapLayer* layer : m_layers) {
        if (!layer->m_pServer)
            continue;
        line.Format("*** %d : %s ***\n", layer->m_pServer->id, layer->m_pServer->name.GetString());
        text += line;
        for (size_t k = 0; k < m_cells.size(); ++k) {
            CMapItem* cell = m_cells[k];
            if (!cell || cell->m_nServerId != layer->m_pServer->id)
                continue;
            // A cell without an item keeps this value and is therefore listed, whatever its drawn
            // status.
            int download = DS_UNLOAD;
            if (cell->m_pItem) {
                // Taken while m_lockLayers is held; code that needs both locks must keep this
                // order to avoid a deadlock.
                CSingleLock itemLock(&cell->m_pItem->m_lock, TRUE);
                download = cell->m_pItem->GetStatus();
            }
            if (cell->m_nDrawnStatus == DS_LOADED && download == DS_LOADED)
                continue;
            // k is the position in m_cells as a whole, so the numbers within one layer may have
            // gaps.
            line.Format("[%d]%d :  %s, ", cell->m_nServerId, int(k), name(cell->m_nDrawnStatus));
            text += line;
            line.Format("%s\n", name(download));
            text += line;
        }
    }
    return text;
}

// Returns the path of the written file, or an empty string after a warning, which the caller takes
// as nothing to open.
CString CPDView::WriteTileStatus(const char* folder)
{
    CString path = folder ? folder : "";
    if (!path.IsEmpty() && path.Right(1) != "/")
        path += "/";
    path += TILE_STATUS_FILE;
    const CString text = GetTileStatusText();
    // An empty or null folder counts as a failure; otherwise the bare file name would land in the
    // current directory.
    if (CString(folder ? folder : "").IsEmpty() || !CreatePath(path) ||
        !FileBufferWrite(text.GetString(), size_t(text.GetLength()), path)) {
        AfxMessageBox("无法写入瓦片状态文件: " + path, MB_OK | MB_ICONWARNING);
        return CString();
    }
    return path;
}

// Works as a switch: an existing snapshot is dropped, otherwise a new one is made. m_pThumb is set
// only once the picture is finished, and its being non-null is what the menu check shows.
void CPDView::OnCenterSnapshot()
{
    if (m_pThumb) {
        m_pThumb.reset();
        update();
        return;
    }
    auto thumb = std::make_unique<Gdiplus::Bitmap>(SNAP_SIZE, SNAP_SIZE, Gdiplus::PixelFormat32bppARGB);
    const int W = m_szClient.cx, H = m_szClient.cy;
    // With an empty client area the drawing is skipped, and the snapshot consists of the tinted
    // square and its frame alone.
    if (W > 0 && H > 0) {
        Gdiplus::Bitmap whole(W, H, Gdiplus::PixelFormat32bppARGB);
        {
            Gdiplus::Graphics g(&whole);
            CSingleLock lock(&m_lockLayers, TRUE);
            for (CMapLayer* layer : m_layers)
                layer->DrawLayer(&g, W, H);
        }
        Gdiplus::Graphics g(thumb.get());
        // Copies the middle of the window at its own size. If the window is smaller than
        // SNAP_SIZE, the source start turns negative, which keeps the centre in the middle.
        g.DrawImage(&whole, 0, 0, (W - SNAP_SIZE) / 2, (H - SNAP_SIZE) / 2, SNAP_SIZE, SNAP_SIZE, Gdiplus::UnitPixel);
    }
    QImage& pixels = thumb->Pixels();
    for (int y = 0; y < SNAP_SIZE; ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        // Keeps the colour and replaces the alpha byte, so places the layers left empty get the
        // same opacity as the rest.
        for (int x = 0; x < SNAP_SIZE; ++x)
            line[x] = (line[x] & 0x00FFFFFF) | (QRgb(SNAP_ALPHA) << 24);
    }
    {
        Gdiplus::Graphics g(thumb.get());
        const Gdiplus::Pen pen(Gdiplus::Color(0xFF00FF00), 1);
        // Drawn after the alpha pass, which would otherwise make the frame translucent too. The
        // size is less 1 so that the right and bottom edges fall on the last pixels.
        g.DrawRectangle(&pen, 0, 0, SNAP_SIZE - 1, SNAP_SIZE - 1);
    }
    m_pThumb = std::move(thumb);
    update();
}

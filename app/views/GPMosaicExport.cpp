/*
 * Walks a geographic box cell by cell in the globe plug-in, stores each snapshot with its bounds
 * in the temporary folder, then joins the cells into one picture, with a world file or with
 * terrain models where the settings ask for them. OnExportCommand settles whether a task is
 * resumed, reopened or new; Start collects the settings and runs Run on a worker thread behind a
 * modal progress dialog. The files gp.exp (interrupted) and gp.lst (cells complete) carry the
 * state from one run to the next. Run also sets m_nColumns, m_nRows and m_renderSize, which the
 * model building relies on.
 */
#include "app/views/GPMosaicExport.h"

#include "basekit/AppProfile.h"
#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/ShellOpen.h"
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "gdiplus/Image.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "globelink/DlgExportImages.h"
#include "globelink/DlgGeExport.h"
#include "globelink/GPWorkFiles.h"
#include "opt/Option.h"
#include "paintkit/Gdiplus.h"
#include "planview/ChildView.h"
#include "planview/DlgRegion.h"
#include "spherend/3DTileMesh.h"
#include "transfile/FileDialogExport.h"
#include "win/MessageBox.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTimer>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// The pixels of a level-20 tile grid of the scheme the plug-in shows.
constexpr int kLevel = 20;
// Outside the snapshot area: the plug-in's controls and borders.
constexpr int kBorderWidth = 88;
constexpr int kBorderHeight = 163;

CString TimeStamp()
{
    char text[32];
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The result goes between a base path and an extension: the leading space sets it off, and
    // dashes stand in the time because a colon is not allowed in file names everywhere.
    std::strftime(text, sizeof text, " %y-%m-%d %H-%M-%S", &local);
    return text;
}

// Lets a unique_ptr own the log, so that the early returns of Run close it too.
struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

// The folder is joined to file names by plain concatenation (m_strFolder + "gp.exp"), so
// tempFolder must end with a slash. The free-space check is held as a function object and can be
// replaced before Run.
CGPMosaicExport::CGPMosaicExport(CGEPluginCom& bridge, const char* tempFolder)
    : m_freeSpace([](const char* folder) { return GetDiskFreeSpaceA(folder); }), m_bridge(bridge),
      m_strFolder(tempFolder)
{
}

CString CGPMosaicExport::BaseName(const char* path)
{
    CString base(path);
    const int dot = base.ReverseFind('.');
    const int slash = base.ReverseFind('/');
    // The dot counts only in the last path component: "/a/c.jpg" gives "/a/c", while "/a.b/c"
    // stays whole because its dot lies before the slash. Without either, both are -1 and the path
    // is unchanged.
    if (dot > slash)
        base = base.Left(dot);
    return base;
}

BOOL CGPMosaicExport::EstimateCells(CVec2Temp<double> nw, CVec2Temp<double> se, double west, double north,
                                    double east, double south, int& columns, int& rows)
{
    // Cell and box are measured in the same level-20 pixel grid, since the mosaic steps evenly
    // there and not in degrees of latitude. Pixel rows grow southward, hence south minus north.
    const double cellX = CCoordinate::LongitudeToPixel(east, kLevel) - CCoordinate::LongitudeToPixel(west, kLevel);
    const double cellY = CCoordinate::LatitudeToPixel(south, kLevel) - CCoordinate::LatitudeToPixel(north, kLevel);
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // this also keeps the divisions below defined.
    if (!(cellX > 0) || !(cellY > 0))
        return FALSE;
    const double boxX = CCoordinate::LongitudeToPixel(se.x, kLevel) - CCoordinate::LongitudeToPixel(nw.x, kLevel);
    const double boxY = CCoordinate::LatitudeToPixel(se.y, kLevel) - CCoordinate::LatitudeToPixel(nw.y, kLevel);
    // A partly covered cell counts as a whole one: a box of 1000 pixels over cells of 300 gives
    // ceil(3.33) = 4 columns. The result serves the progress and the disk space check; the loop in
    // Run finds the real counts itself.
    columns = std::max(1, int(std::ceil(boxX / cellX)));
    rows = std::max(1, int(std::ceil(boxY / cellY)));
    return TRUE;
}

bool CGPMosaicExport::WaitPlugin(CThreadEx& thread)
{
    // Polls until the plug-in reports its data fully streamed. False means a quit request or a
    // plug-in that is no longer ready, and the snapshot loop then stops before taking a
    // half-loaded picture.
    while (m_bridge.GetStreamingPercent() < 100) {
        if (thread.IsRequestQuited(1))
            return false;
        // A plug-in that no longer answers is not waited for.
        if (!m_bridge.IsReady())
            return false;
    }
    return !thread.IsRequestQuited(0);
}

// The pause is spent inside the quit check, so a cancelled run need not sit out the whole delay.
bool CGPMosaicExport::WaitDelay(CThreadEx& thread, DWORD delay) { return !thread.IsRequestQuited(delay); }

bool CGPMosaicExport::WaitCamera(CThreadEx& thread)
{
    const DWORD got =
        WaitForMultipleObjects({m_bridge.GetViewChangeEndEvent(), thread.GetQuitEvent()}, CAMERA_TIMEOUT_MS);
    // WAIT_OBJECT_0 is the first handle, the end of the camera movement. The quit event and the
    // timeout give other values, so both count as failure and the caller has to ask the thread
    // which one it was.
    return got == WAIT_OBJECT_0;
}

// Runs on the worker thread and returns 1 only when the joined picture and its side files are
// written. The phases depend on their order: load the state, position the camera, check the
// limits, take the cells, restore the camera and terrain, then either save the resume point or
// build the output.
int CGPMosaicExport::Run(const GP_MOSAIC_PARAMS& params, CThreadEx& thread)
{
    GP_EXPORT_STATE s;
    s.strPath = params.strPath;
    s.nDelay = int(params.dwDelay);
    s.bGeographic = params.bGeographic;
    s.nwLng = float(params.nw.x), s.nwLat = float(params.nw.y);
    s.seLng = float(params.se.x), s.seLat = float(params.se.y);
    s.fAltitude = params.fAltitude;
    s.nextLng = s.nwLng, s.nextLat = s.nwLat;
    const CString expFile = m_strFolder + "gp.exp";
    const CString lstFile = m_strFolder + "gp.lst";
    GP_EXPORT_STATE resumed;
    const bool isResumed = resumed.Load(expFile);
    // The saved task replaces the settings taken from params; only the render size still comes
    // from the present window. The file is removed at once and written again if this run is
    // refused or interrupted.
    if (isResumed) {
        s = resumed;
        std::filesystem::remove(expFile.GetString());
    }
    m_nSnapped = 0;
    m_renderSize = params.renderSize;
    m_strOutputFolder.Empty();
    const int startColumn = s.nColumn, startRow = s.nRow;
    double curLng = s.nextLng, curLat = s.nextLat;
    // A path ending in "x" selects model output: "/a/b.x" yields models named from "/a/b" and a
    // joined picture "/a/b.jpg".
    const bool models = s.strPath.GetLength() > 0 && s.strPath[s.strPath.GetLength() - 1] == 'x';

    const CString base = BaseName(s.strPath);
    std::unique_ptr<FILE, FileCloser> log;
    if (theOption && theOption->m_bLog) {
        CString kep, bound;
        kep.Format("NAME: %s\nLAYER: GP\nDELAY: %d\nFULLSCREEN: %d\nCOORD: %d\n", GetFileName(s.strPath).GetString(),
                   s.nDelay, s.bSingle, s.bGeographic);
        bound.Format("BOUND: %f,%f;%f,%f;%f,%f,%f;%d,%d", s.nwLng, s.nwLat, s.seLng, s.seLat, curLng, curLat,
                     double(s.fAltitude), startColumn, startRow);
        kep += bound;
        FileBufferWriteAtomic(base + TimeStamp() + ".kep", kep.GetString(), size_t(kep.GetLength()));
        log.reset(std::fopen((base + TimeStamp() + ".txt").GetString(), "w+"));
        if (log)
            std::fprintf(log.get(), ";%f,%f => %f,%f; %f,%f", s.nwLng, s.nwLat, s.seLng, s.seLat, curLng, curLat);
    }

    CLSID bmpEncoder{};
    CGdiplus::GetImageCLSID("bmp", bmpEncoder);
    // Snapshots are taken with the terrain off. The former setting is remembered so that it can be
    // restored after the loop.
    const int terrainWasOn = m_bridge.IsTerrainEnabled();
    if (terrainWasOn) {
        AfxTraceTime("EnableTerrain FALSE");
        m_bridge.EnableTerrain(0);
        WaitPlugin(thread);
    }
    // Pairs with PopCamera after the loop. No return may be placed between the two, or the user's
    // view would not come back; refusals therefore quit the thread and run on.
    m_bridge.PushCamera();
    WaitPlugin(thread);
    AfxTraceTime("PushCamera");
    m_bridge.GetViewChangeEndEvent()->ResetEvent();
    // The camera has to stand at the export altitude before the bounds are read, because the size
    // of one cell, and with it the estimated cell counts, depends on it.
    if (m_bridge.SetCameraParam(curLng, curLat, s.fAltitude, 1) && WaitCamera(thread))
        WaitPlugin(thread);

    // The zeros matter: if the bridge leaves them untouched, the cell size is 0 and EstimateCells
    // refuses.
    double west = 0, north = 0, east = 0, south = 0;
    m_bridge.GetSnapshotCoordBound(west, north, east, south);
    // The usable snapshot area: a window of 1088 by 763 leaves 1000 by 600. Windows no larger than
    // the borders are refused below, before W and H are cast to unsigned for the disk space.
    const int W = params.renderSize.cx - kBorderWidth;
    const int H = params.renderSize.cy - kBorderHeight;
    int columns = 0, rows = 0;
    CString refusal;
    if (!(s.seLng > s.nwLng) || !(s.seLat < s.nwLat))
        refusal = "拼图范围是空的,无法拼图.";
    else if (W <= 0 || H <= 0)
        refusal.Format("插件窗口太小(至少需要%d×%d像素),无法拼图.", kBorderWidth + 1, kBorderHeight + 1);
    else if (models && (W / 50 == 0 || H / 50 == 0))
        refusal.Format("插件窗口太小(至少需要%d×%d像素),无法导出模型.", kBorderWidth + 50, kBorderHeight + 50);
    else if (!EstimateCells({s.nwLng, s.nwLat}, {s.seLng, s.seLat}, west, north, east, south, columns, rows))
        refusal = "Google Earth 插件没有给出截图范围,无法拼图.";
    if (!refusal.IsEmpty()) {
        // Requesting the quit makes the snapshot loop fall through while the camera and terrain
        // are still restored below.
        AfxMessageBox(refusal, MB_OK);
        thread.RequestQuit();
    } else {
        m_fTotal = float(columns) * float(rows);
        // A resumed run starts its progress where it stopped: with 4 columns, column 2 of row 1
        // gives 4 * 1 + 2 = 6 cells done.
        m_fDone = float(columns) * float(startRow) + float(startColumn);
        // Four bytes per pixel plus a reserve of 100 MiB. For 1000 by 600 pixels and 12 cells that
        // is 28,800,000 + 104,857,600 bytes, shown as 127M.
        const ULONGLONG needed = ULONGLONG(W) * ULONGLONG(H) * ULONGLONG(columns) * ULONGLONG(rows) * 4 + 104857600ull;
        AfxTraceTime("image size: %d,%d", W, H);
        AfxTraceTime("image counts: %d,%d = %g", columns, rows, double(m_fTotal));
        AfxTraceTime("Needed Diskspace: %lluM", needed >> 20);
        // Unlike the refusals above, this sets no refusal text, so the run ends as an interrupted
        // one and gp.exp is stored for a later start.
        if (m_freeSpace(m_strFolder) < needed) {
            CString text;
            text.Format("系统缓存空间不足,无法继续进行!(至少需要%lluM)", needed >> 20);
            AfxMessageBox(text, MB_OK);
            thread.RequestQuit();
        }
    }

    int column = startColumn, row = startRow;
    // The first row may begin in the middle, at the resumed column and longitude; later rows go
    // back to the western edge and column 0.
    bool firstRow = true;
    // Latitude falls as the rows go south, so the loop runs while the next top edge is still above
    // the southern limit.
    while (!thread.IsRequestQuited(0) && s.seLat < curLat) {
        if (!firstRow) {
            curLng = s.nwLng;
            column = 0;
        }
        firstRow = false;
        bool cancelled = false;
        while (curLng < s.seLng) {
            // Reset before the move, never after it: a signal left from an earlier movement would
            // end the wait too soon, and a reset after the move could lose the one waited for.
            m_bridge.GetViewChangeEndEvent()->ResetEvent();
            const int moved = m_bridge.MoveLT(curLng, curLat, log.get());
            if (thread.IsRequestQuited(0)) {
                cancelled = true;
                break;
            }
            // A cell that cannot be taken ends the run where it is, so that
            // the next start takes it again and no hole is joined.
            if (!moved || !WaitCamera(thread)) {
                // The message is for failures only; a stop the user asked for stays silent. The
                // quit request then sends the failure down the same path that stores gp.exp.
                if (!thread.IsRequestQuited(0)) {
                    CString text;
                    text.Format("第%d列第%d行的截图没有完成,任务已暂停,下次可以从这里续拼.", column + 1, row + 1);
                    AfxMessageBox(text, MB_OK);
                    thread.RequestQuit();
                }
                cancelled = true;
                break;
            }
            if (!WaitPlugin(thread) || !WaitDelay(thread, DWORD(s.nDelay))) {
                cancelled = true;
                break;
            }
            // The bounds are kept beside the picture: WriteWorldFile later reads them from the
            // first and last cells.
            GP_CELL_DATA data;
            data.lng = curLng, data.lat = curLat;
            m_bridge.GetSnapshotCoordBound(data.west, data.north, data.east, data.south);
            data.Store(GPCellFile(m_strFolder, column, row, "dat"));
            std::unique_ptr<Gdiplus::Bitmap> shot(m_bridge.SnapshotLT());
            // The ".tmp" file holds a BMP picture. QImage detects the format from the content when
            // MakeCellModel loads it.
            const Gdiplus::Status status =
                shot ? shot->Save(GPCellFile(m_strFolder, column, row, "tmp").ToWide().c_str(), &bmpEncoder)
                     : Gdiplus::GenericError;
            if (status != Gdiplus::Ok) {
                CString text;
                text.Format("error : %d", int(status));
                AfxMessageBox(text, MB_OK);
                thread.RequestQuit();
                cancelled = true;
                break;
            }
            ++m_nSnapped;
            if (log)
                std::fprintf(log.get(), "\n%lld : Snap OK %d,%d",
                             (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count(),
                             column, row);
            // The next longitude comes from the plug-in's own measure of the cell, not from the
            // estimate. It is read before the terrain is switched on for the heights.
            curLng = m_bridge.GetSnapNextRightLng();
            if (models) {
                m_bridge.EnableTerrain(1);
                if (!WaitPlugin(thread) || !WaitDelay(thread, DWORD(s.nDelay))) {
                    cancelled = true;
                    break;
                }
                GP_CELL_HEIGHTS dem;
                dem.west = float(data.west), dem.north = float(data.north), dem.east = float(data.east),
                dem.south = float(data.south);
                // One height sample about every 50 pixels, both edges included: 1000 by 600 gives
                // nx = 20 and ny = 12, so 21 * 13 = 273 samples, row by row from the north.
                // CellHeights derives the same counts from m_renderSize, so the two formulas must
                // change together.
                const int nx = W / 50, ny = H / 50;
                for (int j = 0; j <= ny; ++j)
                    for (int i = 0; i <= nx; ++i) {
                        CVec3Temp<double> c{0, 0, 0};
                        m_bridge.GetCoordByPos(CPoint(5 + i * (W / nx), 70 + j * (H / ny)), c);
                        dem.heights.push_back(c.z);
                    }
                dem.Store(GPCellFile(m_strFolder, column, row, "dem"));
                // The terrain goes off again and the scene settles before the next cell, so that
                // all pictures are taken under the same conditions.
                m_bridge.EnableTerrain(0);
                WaitPlugin(thread);
                WaitDelay(thread, DWORD(s.nDelay));
            }
            ++column;
            m_fDone += 1;
            if (m_progress && m_fTotal > 0)
                m_progress(m_fDone / m_fTotal);
        }
        if (cancelled)
            break;
        // Reached only after a full row; the next row starts at the bottom edge the plug-in gives
        // for the current snapshot.
        curLat = m_bridge.GetSnapNextBottomLat();
        ++row;
    }

    m_bridge.PopCamera();
    if (terrainWasOn) {
        AfxTraceTime("EnableTerrain TRUE");
        m_bridge.EnableTerrain(1);
        WaitPlugin(thread);
    }
    log.reset();
    // The column count is the one reached in the last row. MakeCellModel uses both numbers to tell
    // whether a neighbouring cell exists, so they must be set before the models are made.
    m_nColumns = column;
    m_nRows = row;
    if (!refusal.IsEmpty()) {
        // A run that never started changes nothing: the task it resumed
        // stays for the next start, a finished one stays to be exported.
        if (isResumed)
            resumed.Store(expFile);
        return 0;
    }
    if (thread.IsRequestQuited(0)) {
        // The cell list is dropped because the cells are no longer a complete set; the resume file
        // takes its place. Column and row are stored with the position, since they name the cell
        // files.
        std::filesystem::remove(lstFile.GetString());
        s.nextLng = float(curLng), s.nextLat = float(curLat), s.nColumn = column, s.nRow = row;
        s.Store(expFile);
        return 0;
    }
    if (models) {
        AfxTraceTime("Make models: %d,%d", column, row);
        const CString modelBase = s.strPath.Left(s.strPath.GetLength() - 2);
        m_fDone = 0;
        int made = 0;
        for (int r = 0; r < row && !thread.IsRequestQuited(0); ++r)
            for (int c = 0; c < column && !thread.IsRequestQuited(0); ++c) {
                made += MakeCellModel(modelBase, c, r) ? 1 : 0;
                m_fDone += 1;
                if (m_progress && m_fTotal > 0)
                    m_progress(m_fDone / m_fTotal);
            }
        if (made < column * row && !thread.IsRequestQuited(0)) {
            CString text;
            text.Format("%d个单元中有%d个没有生成三维模型.", column * row, column * row - made);
            AfxMessageBox(text, MB_OK);
        }
    }
    // Stored before joining, so that if the joining fails the finished cells can still be opened
    // through the images dialog of OnExportCommand.
    GP_CELL_LIST list;
    list.nColumns = column, list.nRows = row, list.bSingle = s.bSingle, list.strPath = s.strPath;
    list.fAltitude = s.fAltitude, list.nDelay = s.nDelay;
    list.Store(lstFile);

    AfxTraceTime("make single: %d,%d", column, row);
    CString output = s.strPath;
    if (models)
        output = output.Left(output.GetLength() - 1) + "jpg";
    CString error;
    if (!CDlgGeExport::MakeTmpSingle(output, m_strFolder, "gp", column, row, &thread, &error)) {
        // An empty error text ends the run without a message.
        if (!error.IsEmpty())
            AfxMessageBox(error, MB_OK);
        return 0;
    }
    if (s.bGeographic && !models) {
        // The header alone: a large picture is not loaded for its size.
        const QSize size = QImageReader(QString::fromUtf8(output.GetString())).size();
        CString why;
        if (!WriteWorldFile(output, column, row, size.width(), size.height(), why)) {
            AfxMessageBox(CString("无法保存地理参考文件: ") + why, MB_OK);
            return 0;
        }
    }
    AfxMessageBox(MSG_DONE, MB_OK);
    const int slash = output.ReverseFind('/');
    if (slash > 0)
        m_strOutputFolder = output.Left(slash);
    return 1;
}

bool CGPMosaicExport::WriteWorldFile(const CString& output, int columns, int rows, int width, int height,
                                     CString& why)
{
    // With "map.jpg" the part up to and including the dot is kept and the world extension is put
    // after it, so a path without a dot cannot be served.
    const int dot = output.ReverseFind('.');
    if (dot < 0 || width <= 0 || height <= 0 || columns <= 0 || rows <= 0) {
        why = "图片不能读取";
        return false;
    }
    const CString ext = CFileDialogExport::GetWorldExt(output.Mid(dot + 1));
    // A picture format without a world file extension is not an error: nothing is written and the
    // export still succeeds.
    if (ext.IsEmpty())
        return true;
    GP_CELL_DATA first, last;
    first.Load(GPCellFile(m_strFolder, 0, 0, "dat"));
    last.Load(GPCellFile(m_strFolder, columns - 1, rows - 1, "dat"));
    // Each axis from the mosaic's own extent in spherical Web Mercator metres:
    // the cells step through that grid, and the .prj names it.
    constexpr double R = 6378137.0, RAD = 3.14159265358979323846 / 180;
    auto mx = [&](double lon) { return lon * RAD * R; };
    auto my = [&](double lat) { return R * std::log(std::tan(45 * RAD + lat * RAD / 2)); };
    // North-west corner from cell (0, 0), south-east corner from the last cell. The extent is thus
    // what was really photographed, which can reach beyond the box asked for.
    const double x0 = mx(first.west), y0 = my(first.north), x1 = mx(last.east), y1 = my(last.south);
    GEO_TIFF geo{};
    geo.originX = x0;
    geo.originY = y0;
    // Both sizes are positive, since y0 is the northern and larger value: 1000 metres over 4000
    // pixels gives 0.25. The origin is in metres, while the corner fields below hold degrees.
    geo.pixelWidth = (x1 - x0) / width;
    geo.pixelHeight = (y0 - y1) / height;
    geo.corner1X = first.west, geo.corner1Y = first.north, geo.corner2X = last.east, geo.corner2Y = last.south;
    // The .prj file is attempted only after the world file is written; either failure leaves its
    // reason in why.
    return CCoordinate::WriteWorld(output.Left(dot + 1) + ext, geo, &why) && CCoordinate::WritePrj(output, 1, &why);
}

// ------------------------------------------------------------ cell models

BOOL CGPMosaicExport::ReadCellHeights(int column, int row, std::vector<uint32_t>& words)
{
    words.clear();
    std::FILE* file = std::fopen(GPCellFile(m_strFolder, column, row, "dem").GetString(), "rb");
    if (!file)
        return FALSE;
    // Reads whole 32-bit words, so one to three stray bytes at the end are dropped. The word
    // vector also gives the buffer the alignment of 32-bit values.
    uint32_t word = 0;
    while (std::fread(&word, sizeof word, 1, file) == 1)
        words.push_back(word);
    std::fclose(file);
    return TRUE;
}

// Succeeds only when the file holds exactly the grid that m_renderSize implies, so heights sampled
// with another grid size are rejected. On failure the output is left as it was, which keeps a
// neighbour's grid empty in MakeCellModel.
bool CGPMosaicExport::CellHeights(int column, int row, std::vector<double>& heights, float bound[4])
{
    const int nx = (m_renderSize.cx - kBorderWidth) / 50, ny = (m_renderSize.cy - kBorderHeight) / 50;
    std::vector<uint32_t> words;
    GP_CELL_HEIGHTS dem;
    if (nx <= 0 || ny <= 0 || !ReadCellHeights(column, row, words) ||
        !dem.Load(reinterpret_cast<const BYTE*>(words.data()), words.size() * sizeof(uint32_t)) ||
        dem.heights.size() != size_t(nx + 1) * size_t(ny + 1))
        return false;
    heights = std::move(dem.heights);
    bound[0] = dem.west, bound[1] = dem.north, bound[2] = dem.east, bound[3] = dem.south;
    return true;
}

BOOL CGPMosaicExport::MakeCellModel(const char* base, int column, int row)
{
    CString name;
    name.Format("%s_%d_%d.", base, column, row);
    const int nx = (m_renderSize.cx - kBorderWidth) / 50, ny = (m_renderSize.cy - kBorderHeight) / 50;
    // The grids of the cell and of the eight around it (empty where there is
    // none), by (dc + 1) + 3 (dr + 1).
    std::vector<double> grid[9];
    float bound[4] = {0, 0, 0, 0}, unused[4];
    // The cell's own grid is required, but missing neighbours are tolerated. This also guarantees
    // at least one sample for each vertex, so the mean below never divides by zero.
    if (!CellHeights(column, row, grid[4], bound))
        return FALSE;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int c = column + dc, r = row + dr;
            if ((dc || dr) && c >= 0 && r >= 0 && c < m_nColumns && r < m_nRows)
                CellHeights(c, r, grid[(dc + 1) + 3 * (dr + 1)], unused);
        }
    AfxTraceTime("----------%d,%d------------", column, row);
    // The height at vertex (i, j): the mean over every cell that has the point.
    const auto height = [&](int i, int j) {
        double sum = 0;
        int count = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const std::vector<double>& g = grid[(dc + 1) + 3 * (dr + 1)];
                // Moves the vertex into the neighbour's grid. With nx = 20, the east edge i = 20
                // becomes x = 0 in the cell to the east, and i = 0 becomes x = 20 in the one to
                // the west. Inner vertices match their own cell only, edges up to two and corners
                // up to four, so adjoining models get equal heights along their seams.
                const int x = i - dc * nx, y = j - dr * ny;
                if (g.empty() || x < 0 || x > nx || y < 0 || y > ny)
                    continue;
                sum += g[size_t(y) * size_t(nx + 1) + size_t(x)];
                ++count;
            }
        return sum / count;
    };

    DirectX::C3DTileMesh mesh;
    ID3DXMesh* grid3d = mesh.CreateTerrain(nx + 1, ny + 1);
    if (!grid3d)
        return FALSE;
    void* data = nullptr;
    if (FAILED(grid3d->LockVertexBuffer(0, &data)))
        return FALSE;
    auto* vertex = static_cast<DirectX::TILE_VERTEX*>(data);
    const double west = bound[0], north = bound[1], east = bound[2], south = bound[3];
    const double yNorth = CCoordinate::LatitudeToPixel(north, kLevel);
    const double ySouth = CCoordinate::LatitudeToPixel(south, kLevel);
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            // Longitude is divided evenly in degrees but latitude evenly in map pixels, as the
            // rows of the snapshot are. The texture coordinates i / nx and j / ny then fall on the
            // matching spot of the picture, with 0, 0 in the north-west.
            const CVec2Temp<double> point(west + i * (east - west) / nx,
                                          CCoordinate::PixelToLatitude(yNorth + j * (ySouth - yNorth) / ny, kLevel));
            D3DXVECTOR3 position;
            CMath::LnglatToXyz(point, position, float(height(i, j) * 0.001));
            *vertex++ = {position.x, position.y, position.z, float(i) / float(nx), float(j) / float(ny)};
        }
    grid3d->UnlockVertexBuffer();
    if (!mesh.ExportX(name + "x"))
        return FALSE;

    // The snapshot as the model's texture.
    const QImage picture(QString::fromUtf8(GPCellFile(m_strFolder, column, row, "tmp").GetString()));
    // Encoded in memory first, so that a failed encoding leaves no file; the atomic write then
    // puts the finished picture beside the model under the same name.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "JPG"))
        return FALSE;
    return FileBufferWriteAtomic(name + "jpg", jpeg.constData(), size_t(jpeg.size()));
}

// ------------------------------------------------------------ the start

int CGPMosaicExport::Start(QWidget* parent, CGEPluginCom& bridge, CVec2Temp<double> nw, CVec2Temp<double> se,
                           CSize renderSize, const char* tempFolder, CChildView* view)
{
    CFileDialogExport file(286, nullptr, parent);
    CVec3Temp<double> camera{0, 0, 0};
    bridge.GetCenter(camera);
    // Without a stored value the suggestion is four fifths of the current height: camera.z = 5000
    // gives 4, which the factor 1000 below turns into 4000.
    file.m_fViewAltitude = float(GetProfileDouble("region", "export_alt", camera.z * 0.0008));
    if (file.exec() != QDialog::Accepted)
        return 0;
    WriteProfileDouble("region", "export_alt", file.m_fViewAltitude);
    OpenAppProfile()->setValue("recent/export", QString::fromUtf8(file.GetPathName().GetString()));

    GP_MOSAIC_PARAMS params;
    params.strPath = file.GetPathName();
    params.bGeographic = file.m_bGeographic;
    params.dwDelay = file.m_dwDelay;
    params.nw = nw;
    params.se = se;
    params.fAltitude = file.m_fViewAltitude * 1000;
    params.renderSize = renderSize;
    if (view)
        view->SetRegionBound({FLT_MAX, FLT_MAX}, {FLT_MAX, FLT_MAX});

    CDlgProgress progress(nullptr);
    if (parent) {
        // Over the plug-in window's bottom-right corner, where it hides least;
        // placed again once shown, at its final size.
        const auto place = [&progress, parent] {
            const QPoint corner = parent->mapToGlobal(QPoint(parent->width(), parent->height()));
            const QRect frame = progress.frameGeometry();
            progress.move(corner - QPoint(frame.width(), frame.height()));
        };
        progress.adjustSize();
        place();
        QTimer::singleShot(0, &progress, place);
    }
    CGPMosaicExport worker(bridge, tempFolder);
    worker.m_progress = [&progress](float fraction) { progress.SetProgress(fraction); };
    int result = 0;
    // The thread works on this function's locals by reference, so Start must not return before the
    // thread has ended. The command posted after Run closes the modal dialog.
    const BOOL started = progress.m_thread.StartThread("ThreadExport", [&] {
        progress.m_thread.ReportReady();
        result = worker.Run(params, progress.m_thread);
        progress.PostCommand(IDOK);
        progress.m_thread.OnThreadExit();
        return UINT(0);
    });
    if (!started)
        return 0;
    progress.DoModal();
    // Waits for the thread to finish; only then may result and the worker's output folder be read
    // and the locals go out of scope.
    progress.m_thread.CloseThread(INFINITE);
    if (result && !worker.m_strOutputFolder.IsEmpty())
        ShellOpenPath(worker.m_strOutputFolder);
    return result;
}

void CGPMosaicExport::OnExportCommand(QWidget* parent, CChildView* view, CGEPluginCom& bridge, CSize renderSize,
                                      const char* tempFolder)
{
    const CString folder(tempFolder);
    // The resume file is looked at first and takes precedence over a finished cell list.
    const std::string expFile = (folder + "gp.exp").GetString();
    if (std::filesystem::exists(expFile)) {
        switch (AfxMessageBox("是否续拼前次未完任务?", MB_YESNOCANCEL)) {
        // If the resume file cannot be loaded, the empty box passed here stays in force and Run
        // refuses it.
        case IDYES:
            // The worker takes the task from the resume file.
            Start(parent, bridge, {0, 0}, {0, 0}, renderSize, tempFolder, view);
            return;
        case IDNO:
            // Needed for a new task: Run resumes from this file whenever it can load it, and would
            // override the newly chosen box and settings.
            std::filesystem::remove(expFile);
            break;
        default:
            return;
        }
    } else if (std::filesystem::exists((folder + "gp.lst").GetString())) {
        switch (AfxMessageBox("是否开始新任务?", MB_YESNOCANCEL)) {
        case IDYES:
            break;
        // Declining a new task opens the finished cells of the previous one instead.
        case IDNO: {
            CDlgExportImages images("gp", nullptr);
            images.SetFolder(tempFolder);
            images.DoModal();
            return;
        }
        default:
            return;
        }
    }
    CDlgRegion region(0, view, parent);
    region.ReadProfile("exp");
    if (region.DoModal() != IDOK)
        return;
    // The box is remembered only once it is confirmed; a cancelled dialog leaves the stored one as
    // it was.
    region.WriteProfile("exp");
    Start(parent, bridge, region.m_lt, region.m_br, renderSize, tempFolder, view);
}

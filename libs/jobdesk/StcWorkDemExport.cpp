/*
 * Samples terrain heights over a region row by row and turns the result into a georeferenced grid
 * file. Start lays out a new grid and ContinueSaved rebuilds an earlier one from the saved state;
 * both end in Begin, which starts the job. Run appends rows of floats to the heights file, then
 * reads that file back whole and passes it to WriteGrid. The row count in the state and the length
 * of the heights file must agree: rows reach the disk before the state counts them, and rows
 * beyond the count are cut off on resume.
 */
#include "jobdesk/StcWorkDemExport.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "jobdesk/StcWorkDemDown.h"
#include "terrainkit/SRTM.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The same factor serves longitude and latitude, so cells are square in degrees, not on the
// ground. A spacing of 90 metres gives a step of about 0.000808 degrees.
constexpr double METRES_PER_DEGREE = 111319.49079327358;
constexpr const char* WGS84_WKT =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
    "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]";

struct DatasetCloser {
    void operator()(void* ds) const
    {
        if (ds)
            GDALClose(static_cast<GDALDatasetH>(ds));
    }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// No null check is needed, because unique_ptr calls its deleter only for a non-null pointer.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Gives the fallback for a missing, empty, overlong or partly numeric value, so "12x" is refused
// as a whole. Eleven characters are the length of "-2147483648", the longest int in plain decimal.
int ToInt(const WORK_VALUES& v, const char* key, int fallback)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

// The whole text must be a finite number. On a parse failure out may already be overwritten, so
// callers must use it only after TRUE.
bool ToDouble(const WORK_VALUES& v, const char* key, double& out)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty())
        return false;
    char* stop = nullptr;
    out = std::strtod(it->second.c_str(), &stop);
    return !*stop && std::isfinite(out);
}

// Seventeen significant digits bring back the exact same double, so a resumed grid has the same
// cell centres as the rows already sampled.
std::string Number(double value)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

// Swaps the last extension or adds one if there is none: "a/b.tif" with "tfw" becomes "a/b.tfw".
CString WithExtension(const CString& path, const char* ext)
{
    const fs::path p(path.str());
    fs::path out = p;
    out.replace_extension(ext);
    return out.string().c_str();
}

} // namespace

CStcWorkDemExport::CStcWorkDemExport() : CStcWork(5) {}

// Close is called here because this class's Run override and members are already gone when the
// base destructor runs.
CStcWorkDemExport::~CStcWorkDemExport()
{
    Close();
}

// Any method value other than METHOD_SURFER means GeoTIFF. A null path becomes an empty one, which
// Start refuses.
void CStcWorkDemExport::SetOutput(const char* path, int method)
{
    m_strPath = path ? path : "";
    m_nMethod = method == METHOD_SURFER ? METHOD_SURFER : METHOD_GEOTIFF;
}

// The heights lie beside the state file under the same name with another extension. An empty state
// path stays empty rather than becoming a bare extension.
CString CStcWorkDemExport::HeightsPath() const
{
    const CString state = GetStatePath();
    return state.IsEmpty() ? state : WithExtension(state, "heights");
}

// Two points stand for a box: Run tests cells against a polygon only from three points up.
BOOL CStcWorkDemExport::SetExportBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, float step)
{
    return Start({lt, br}, step);
}

BOOL CStcWorkDemExport::SetExportBound(const std::vector<CVec2Temp<double>>& points, float step)
{
    return Start(points, step);
}

// All checks come before the first member is changed, so a refused region leaves the previous
// extraction and its files as they were.
BOOL CStcWorkDemExport::Start(const std::vector<CVec2Temp<double>>& points, double stepMetres)
{
    if (IsRunning()) {
        SetMessage("已有高程导出任务在运行");
        return FALSE;
    }
    if (m_strPath.IsEmpty()) {
        SetMessage("没有选择输出文件");
        return FALSE;
    }
    bool valid = points.size() >= 2;
    for (const auto& p : points)
        valid = valid && std::isfinite(p.x) && std::isfinite(p.y) && p.x >= -180 && p.x <= 180 && p.y >= -90 &&
                p.y <= 90;
    if (!valid) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    // Written as a negation so that NaN is refused along with spacings under one metre.
    if (!(stepMetres >= 1)) {
        SetMessage("采样间距不对");
        return FALSE;
    }
    double west = points[0].x, east = west, north = points[0].y, south = north;
    for (const auto& p : points) {
        west = std::min(west, p.x), east = std::max(east, p.x);
        south = std::min(south, p.y), north = std::max(north, p.y);
    }
    const double step = stepMetres / METRES_PER_DEGREE;
    // Rounding up makes the cells cover the box, possibly passing its east and south edges: 0.01
    // degrees at 90 metres is 12.37 steps, so 13 columns. The 1e-9 keeps rounding noise in an
    // exact multiple from adding a cell.
    const double cols = std::max(1.0, std::ceil((east - west) / step - 1e-9));
    const double rows = std::max(1.0, std::ceil((north - south) / step - 1e-9));
    if (east <= west || north <= south) {
        SetMessage("未识别有效区域");
        return FALSE;
    }
    // Compared as doubles before the casts below, so huge counts cannot overflow an int. At the
    // limit of 25,000,000 cells the heights take 100,000,000 bytes.
    if (cols * rows > double(MAX_CELLS)) {
        CString why;
        why.Format("采样点过多 (%.0f x %.0f, 最多 %lld 个), 请加大采样间距", cols, rows, MAX_CELLS);
        SetMessage(why);
        return FALSE;
    }
    m_points = points;
    m_fStepMetres = stepMetres;
    m_fStep = step;
    m_fWest = west;
    m_fNorth = north;
    m_nCols = int(cols);
    m_nRows = int(rows);
    // The old heights are removed before the new state is saved. An interruption between the two
    // leaves the old state without its rows, not a new grid beside foreign heights; a state with
    // next 0 needs no heights file.
    m_nNextRow = 0;
    ResetCounts(m_nCols * m_nRows);
    std::error_code ec;
    fs::remove(HeightsPath().str(), ec);
    Save();
    return Begin("提取");
}

// Shared end of Start and ContinueSaved; the grid members must be set by now. The size shown is
// that of the raw floats: 5000 x 5000 cells come to 95.4 MB.
BOOL CStcWorkDemExport::Begin(const char* verb)
{
    CString plan;
    plan.Format("%s高程: %d x %d 个采样点, 间距 %.0f 米, 约占磁盘 %.1f MB\n输出: %s", verb, m_nCols, m_nRows,
                m_fStepMetres, double(m_nCols) * m_nRows * 4.0 / 1048576.0, m_strPath.GetString());
    SetPlan(plan);
    return StartJob("DemExport");
}

BOOL CStcWorkDemExport::Continue()
{
    return IsRunning() || HasSavedState();
}

BOOL CStcWorkDemExport::LoadRecent()
{
    if (IsRunning())
        return TRUE;
    if (!HasSavedState()) {
        SetMessage("没有上次提取的高程");
        return FALSE;
    }
    return ContinueSaved();
}

// Rebuilds the job from the state file. The values are parsed into locals and checked together
// with the heights file before the grid members change, so a damaged state leaves them alone.
BOOL CStcWorkDemExport::ContinueSaved()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    double step = 0, west = 0, north = 0, metres = 0;
    // The fallbacks are values the test below refuses, so a missing key counts as damage. next
    // equal to rows is valid and means a finished extraction.
    const int cols = ToInt(v, "cols", 0), rows = ToInt(v, "rows", 0), next = ToInt(v, "next", -1);
    if (!ParseWorkPoints(v["points"], points) || points.size() < 2 || !ToDouble(v, "step", step) ||
        !ToDouble(v, "metres", metres) || !ToDouble(v, "west", west) || !ToDouble(v, "north", north) || cols < 1 ||
        rows < 1 || double(cols) * rows > double(MAX_CELLS) || next < 0 || next > rows || !(step > 0)) {
        SetMessage("上次提取的高程已损坏");
        return FALSE;
    }
    // The heights kept must be as many as the rows said done.
    std::error_code ec;
    const auto size = fs::file_size(HeightsPath().str(), ec);
    const unsigned long long need = (unsigned long long)next * (unsigned long long)cols * sizeof(float);
    // A missing heights file is acceptable only when no row is done. With 13 columns and next 4,
    // at least 208 bytes must be there; a longer file passes because Run cuts off the surplus.
    if (ec ? next > 0 : size < need) {
        SetMessage("上次提取的高程已损坏");
        return FALSE;
    }
    // An output chosen through SetOutput wins over the saved one, which lets a finished extraction
    // be written to another file or in the other format.
    if (m_strPath.IsEmpty()) {
        m_strPath = v["path"].c_str();
        m_nMethod = ToInt(v, "method", 0) == METHOD_SURFER ? METHOD_SURFER : METHOD_GEOTIFF;
    }
    if (m_strPath.IsEmpty()) {
        SetMessage("没有选择输出文件");
        return FALSE;
    }
    m_points = points;
    m_fStep = step;
    m_fStepMetres = metres;
    m_fWest = west;
    m_fNorth = north;
    m_nCols = cols;
    m_nRows = rows;
    m_nNextRow = next;
    ResetCounts(cols * rows);
    // Cells of rows kept from before count as cached, while Run adds the newly sampled ones to
    // m_nDone.
    m_nCached = next * cols;
    // Stores the output path and method that may just have changed.
    Save();
    return Begin(next >= rows ? "使用上次提取的" : "继续提取");
}

void CStcWorkDemExport::Save()
{
    WORK_VALUES v;
    v["points"] = FormatWorkPoints(m_points);
    v["metres"] = Number(m_fStepMetres);
    v["step"] = Number(m_fStep);
    v["west"] = Number(m_fWest);
    v["north"] = Number(m_fNorth);
    v["cols"] = std::to_string(m_nCols);
    v["rows"] = std::to_string(m_nRows);
    v["next"] = std::to_string(m_nNextRow);
    v["path"] = m_strPath.str();
    v["method"] = std::to_string(m_nMethod);
    SaveState(v);
}

// Samples the missing rows, if any, then writes the output from the heights file. With every row
// already there it needs no elevation source. The state and heights are not cleared at the end, so
// LoadRecent can use them again.
int CStcWorkDemExport::Run()
{
    CSRTM* srtm = m_pSrtm ? m_pSrtm : theSrtm;
    const CString heightsPath = HeightsPath();
    if (m_nNextRow < m_nRows) {
        if (!srtm) {
            SetMessage("没有高程数据源");
            return WS_FAILED;
        }
        std::error_code ec;
        fs::create_directories(fs::path(heightsPath.str()).parent_path(), ec);
        // Rows written after the last saved state are sampled again.
        if (fs::exists(heightsPath.str(), ec))
            fs::resize_file(heightsPath.str(), (unsigned long long)m_nNextRow * m_nCols * sizeof(float), ec);
        // Append mode goes on right after the rows kept by the resize above; at row 0 the file
        // starts empty.
        FilePtr file(std::fopen(heightsPath.GetString(), m_nNextRow > 0 ? "ab" : "wb"));
        if (!file) {
            SetMessage(CString("无法写入 ") + heightsPath);
            return WS_FAILED;
        }
        const bool polygon = m_points.size() >= 3;
        std::vector<float> row(static_cast<size_t>(m_nCols));
        // The state counts rows of the heights file: they are on the disk
        // before it says so, or a resume after a crash would take what the
        // disk never got.
        auto saveSynced = [&] {
            // The row loop has already called fflush, which hands the data to the system; fsync
            // then waits for the disk.
            if (::fsync(::fileno(file.get())) != 0) {
                SetMessage(CString("无法写入 ") + heightsPath + ": " + std::strerror(errno));
                return false;
            }
            Save();
            return true;
        };
        auto lastSave = std::chrono::steady_clock::now();
        while (m_nNextRow < m_nRows) {
            if (!WaitWhilePaused()) {
                if (!saveSynced())
                    return WS_FAILED;
                SetMessage("高程导出已停止");
                return WS_STOPPED;
            }
            // Rows run from north to south and are sampled at cell centres: with north 30 and a
            // step of 0.001, row 0 lies at 29.9995.
            const double lat = m_fNorth - (m_nNextRow + 0.5) * m_fStep;
            for (int c = 0; c < m_nCols; ++c) {
                CVec2Temp<double> p(m_fWest + (c + 0.5) * m_fStep, lat);
                // Preset so that a cell outside the polygon, or one for which the lookup writes
                // nothing, holds the no-data value.
                float h = NO_DATA;
                if (!polygon || CStcWorkDemDown::InRegion(m_points, p.x, p.y)) {
                    srtm->GetAltitude(p, h, int(m_fStepMetres));
                    if (!std::isfinite(h))
                        h = NO_DATA;
                }
                row[size_t(c)] = h;
            }
            // Flushing each row brings out a full disk here, before the row is counted, instead of
            // leaving the error in the stdio buffer.
            if (std::fwrite(row.data(), sizeof(float), row.size(), file.get()) != row.size() ||
                std::fflush(file.get()) != 0) {
                SetMessage(CString("无法写入 ") + heightsPath + ": " + std::strerror(errno));
                return WS_FAILED;
            }
            ++m_nNextRow;
            m_nDone += m_nCols;
            const auto now = std::chrono::steady_clock::now();
            // Syncing after every row would be slow, so the state may lag by about 200 ms of rows,
            // which a resume samples again. The last row always saves, marking the extraction
            // complete.
            if (now - lastSave > std::chrono::milliseconds(200) || m_nNextRow == m_nRows) {
                if (!saveSynced())
                    return WS_FAILED;
                lastSave = now;
            }
        }
    }
    // The whole extraction into the output file.
    std::vector<float> heights(size_t(m_nCols) * size_t(m_nRows));
    {
        FilePtr file(std::fopen(heightsPath.GetString(), "rb"));
        // Reads rows of earlier runs and of this one alike; a short file is an error, never a
        // partly filled grid.
        if (!file || std::fread(heights.data(), sizeof(float), heights.size(), file.get()) != heights.size()) {
            SetMessage("上次提取的高程已损坏");
            return WS_FAILED;
        }
    }
    CString why;
    if (!WriteGrid(m_strPath, m_nMethod, heights, m_nCols, m_nRows, m_fWest, m_fNorth, m_fStep, why)) {
        SetMessage(CString("文件无法写入: ") + m_strPath + " " + why);
        return WS_FAILED;
    }
    CString text;
    text.Format("高程导出完毕: %d x %d, 已写入 %s", m_nCols, m_nRows, m_strPath.GetString());
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    return WS_DONE;
}

// Builds the grid in memory, lets the chosen GDAL driver copy it to a temporary file, and renames
// that onto the target. For GeoTIFF the world and projection files follow, so FALSE can also mean
// that the grid is in place but a side file failed.
BOOL CStcWorkDemExport::WriteGrid(const char* path, int method, const std::vector<float>& heights, int cols,
                                  int rows, double west, double north, double step, CString& why)
{
    if (!path || !*path || cols < 1 || rows < 1 || heights.size() != size_t(cols) * size_t(rows)) {
        why = "高程网格不对";
        return FALSE;
    }
    GDALAllRegister();
    const CString final = path;
    // Written beside the file and moved onto it once whole: a failure leaves the old file.
    const CString part = final + ".part";
    // The origin is the outer corner of the north-west cell, not its centre. The negative last
    // term makes latitude fall as rows go down; the zeros mean no rotation.
    double gt[6] = {west, step, 0, north, 0, -step};
    // Keeps GDAL from printing its errors; they can still be read through CPLGetLastErrorMsg.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    bool ok = false;
    {
        GDALDriverH mem = GDALGetDriverByName("MEM");
        GDALDriverH driver = GDALGetDriverByName(method == METHOD_SURFER ? "GS7BG" : "GTiff");
        DatasetPtr grid(mem ? GDALCreate(mem, "", cols, rows, 1, GDT_Float32, nullptr) : nullptr);
        if (grid && driver) {
            GDALDatasetH ds = static_cast<GDALDatasetH>(grid.get());
            GDALSetGeoTransform(ds, gt);
            GDALSetProjection(ds, WGS84_WKT);
            GDALRasterBandH band = GDALGetRasterBand(ds, 1);
            GDALSetRasterNoDataValue(band, NO_DATA);
            // The const_cast is needed for GDAL's signature; with GF_Write the buffer is only
            // read.
            if (GDALRasterIO(band, GF_Write, 0, 0, cols, rows, const_cast<float*>(heights.data()), cols, rows,
                             GDT_Float32, 0, 0) == CE_None) {
                char** options = nullptr;
                if (method != METHOD_SURFER)
                    options = CSLSetNameValue(options, "TILED", "YES");
                // Clears earlier errors, since the check after closing looks at the last error and
                // must see only those of the copy.
                CPLErrorReset();
                DatasetPtr out(GDALCreateCopy(driver, part.GetString(), ds, FALSE, options, nullptr, nullptr));
                CSLDestroy(options);
                ok = out != nullptr;
                // Closing writes what the cache still holds: its failure counts too.
                out.reset();
                // Warnings rank below CE_Failure and do not spoil the result.
                ok = ok && CPLGetLastErrorType() < CE_Failure;
            }
        }
        if (!ok)
            why = CPLGetLastErrorMsg();
    }
    CPLPopErrorHandler();
    std::error_code ec;
    if (ok) {
        // On the disk before it takes the user's name.
        const int fd = ::open(part.GetString(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (!ok)
            why = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
    if (ok) {
        // The temporary file is in the target's own folder, so the rename replaces the old file in
        // one step.
        fs::rename(part.str(), final.str(), ec);
        ok = !ec;
        if (!ok)
            why = ec.message().c_str();
    }
    // Side files GDAL may have made for the temporary name.
    fs::remove(part.str(), ec);
    fs::remove((part + ".aux.xml").str(), ec);
    if (!ok) {
        if (why.IsEmpty())
            why = "GDAL";
        return FALSE;
    }
    if (method != METHOD_SURFER) {
        // World file values come from the same origin and step as the grid. The second corner is
        // the outer edge of the last cell: west 100, step 0.001 and 13 columns give 100.013.
        GEO_TIFF geo{};
        geo.originX = west;
        geo.originY = north;
        geo.pixelWidth = step;
        geo.pixelHeight = step;
        geo.corner1X = west;
        geo.corner1Y = north;
        geo.corner2X = west + step * cols;
        geo.corner2Y = north - step * rows;
        if (!CCoordinate::WriteWorld(WithExtension(final, "tfw"), geo, &why))
            return FALSE;
        // The .prj alone: GDAL reads the system from the GeoTIFF itself.
        const CString prj = WithExtension(final, "prj");
        if (!FileBufferWriteAtomic(prj, WGS84_WKT, std::strlen(WGS84_WKT), &why))
            return FALSE;
    }
    return TRUE;
}

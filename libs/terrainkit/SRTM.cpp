#include "terrainkit/SRTM.h"

#include "opt/Option.h"
#include "terrainkit/SQLiteGoogleDEM.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>

CSRTM* theSrtm = nullptr;

namespace fs = std::filesystem;

namespace {

constexpr size_t OPEN_TILES = 8;
constexpr double SRTM_VOID = -32768.0;

struct OpenFile {
    std::string path;
    GDALDatasetH dataset = nullptr; // null: the file could not be read
};

// Of two failed sources the one that says more: a void or a broken file
// over a missing one.
DEM_GOOGLE_STATUS Better(DEM_GOOGLE_STATUS first, DEM_GOOGLE_STATUS second)
{
    if (second == DGS_LOCAL || first == DGS_NOTILE || first == DGS_NONE)
        return second;
    return first;
}

// The web elevation store on this machine; never the network.
DEM_GOOGLE_STATUS WebStore(double lon, double lat, float& height)
{
    if (!theGoogleDEM)
        return DGS_NOTILE;
    switch (theGoogleDEM->OrginQuery(lon, lat, height, 0)) {
    case DGS_STORED:
        return DGS_LOCAL;
    case DGS_VOID:
        return DGS_VOID;
    default:
        return DGS_NOTILE;
    }
}

} // namespace

struct CSRTM::Impl {
    std::string folder; // empty: from the options at each call
    std::mutex lock;
    std::list<OpenFile> open; // most recently used first

    fs::path Folder() const
    {
        if (!folder.empty())
            return fs::path(folder);
        if (theOption)
            return fs::path(theOption->m_strCachePath.str()) / "dem";
        return fs::path();
    }

    // The dataset of the file, opened once; null when it cannot be read. Under the lock.
    GDALDatasetH Dataset(const std::string& path)
    {
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->path == path) {
                open.splice(open.begin(), open, it);
                return open.front().dataset;
            }
        }
        // A broken file is reported by the status, not on the console.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        OpenFile file{path, GDALOpen(path.c_str(), GA_ReadOnly)};
        CPLPopErrorHandler();
        if (file.dataset && GDALGetRasterCount(file.dataset) < 1) {
            GDALClose(file.dataset);
            file.dataset = nullptr;
        }
        open.push_front(file);
        while (open.size() > OPEN_TILES) {
            if (open.back().dataset)
                GDALClose(open.back().dataset);
            open.pop_back();
        }
        return open.front().dataset;
    }

    // The nearest sample of the file at the point. Under the lock.
    DEM_GOOGLE_STATUS Sample(const std::string& path, double lon, double lat, float& height)
    {
        GDALDatasetH dataset = Dataset(path);
        if (!dataset)
            return DGS_BADFILE;
        double gt[6];
        if (GDALGetGeoTransform(dataset, gt) != CE_None || gt[1] == 0 || gt[5] == 0 || gt[2] != 0 || gt[4] != 0)
            return DGS_BADFILE;
        const double px = std::floor((lon - gt[0]) / gt[1]);
        const double py = std::floor((lat - gt[3]) / gt[5]);
        const int width = GDALGetRasterXSize(dataset);
        const int rows = GDALGetRasterYSize(dataset);
        if (!(px >= 0 && py >= 0 && px < width && py < rows))
            return DGS_VOID;
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        double value = 0;
        if (GDALRasterIO(band, GF_Read, int(px), int(py), 1, 1, &value, 1, 1, GDT_Float64, 0, 0) != CE_None)
            return DGS_BADFILE;
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        if ((hasNoData && value == noData) || value == SRTM_VOID || !std::isfinite(value))
            return DGS_VOID;
        height = float(value);
        return DGS_LOCAL;
    }

    // The SRTM tile, else the ASTGTM tile of the point.
    DEM_GOOGLE_STATUS Tiles(const fs::path& dir, double lon, double lat, float& height)
    {
        const DEM_GOOGLE_STATUS status = Tile(dir / "srtm" / SrtmTileName(lon, lat).str(), lon, lat, height);
        if (status == DGS_LOCAL)
            return status;
        return Better(status, Tile(dir / "astgtm" / AstgtmTileName(lon, lat).str(), lon, lat, height));
    }

    DEM_GOOGLE_STATUS Tile(const fs::path& file, double lon, double lat, float& height)
    {
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            return DGS_NOTILE;
        return Sample(file.string(), lon, lat, height);
    }

    // The one grid file of a global source's folder (the first by name).
    DEM_GOOGLE_STATUS Global(const fs::path& dir, double lon, double lat, float& height)
    {
        std::error_code error;
        std::string first;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error) && (first.empty() || it->path().string() < first))
                first = it->path().string();
        }
        if (first.empty())
            return DGS_NOTILE;
        return Sample(first, lon, lat, height);
    }
};

CSRTM::CSRTM(const char* folder) : m_impl(std::make_unique<Impl>())
{
    m_impl->folder = folder ? folder : "";
    GDALAllRegister();
}

CSRTM::~CSRTM()
{
    for (OpenFile& file : m_impl->open) {
        if (file.dataset)
            GDALClose(file.dataset);
    }
}

namespace {

CString TileNumbers(double lon, double lat)
{
    const int y = int(std::floor(lat));
    const int x = int(std::floor(lon));
    CString text;
    text.Format("%c%02d%c%03d", y < 0 ? 'S' : 'N', std::abs(y), x < 0 ? 'W' : 'E', std::abs(x));
    return text;
}

} // namespace

CString CSRTM::SrtmTileName(double lon, double lat)
{
    return TileNumbers(lon, lat) + ".hgt";
}

CString CSRTM::AstgtmTileName(double lon, double lat)
{
    return "ASTGTM2_" + TileNumbers(lon, lat) + "_dem.tif";
}

DEM_GOOGLE_STATUS CSRTM::GetAltitude(CVec2Temp<double>& point, float& height, int)
{
    height = NO_DATA;
    const double lon = point.x, lat = point.y;
    if (!std::isfinite(lon) || !std::isfinite(lat) || lon < -180 || lon > 180 || lat < -90 || lat > 90)
        return DGS_VOID;
    const int source = theOption ? theOption->m_nDemSource : m_nSource;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    const fs::path dir = m_impl->Folder();
    if (dir.empty())
        return DGS_NONE;
    float value = NO_DATA;
    DEM_GOOGLE_STATUS status = DGS_NONE;
    switch (source) {
    case 1:
        status = m_impl->Tile(dir / "srtm" / SrtmTileName(lon, lat).str(), lon, lat, value);
        break;
    case 2:
        status = m_impl->Tile(dir / "astgtm" / AstgtmTileName(lon, lat).str(), lon, lat, value);
        break;
    case 3:
        status = WebStore(lon, lat, value);
        break;
    case 4:
        status = m_impl->Tiles(dir, lon, lat, value);
        if (status != DGS_LOCAL)
            status = Better(status, WebStore(lon, lat, value));
        break;
    case 5:
        status = WebStore(lon, lat, value);
        if (status != DGS_LOCAL)
            status = Better(status, m_impl->Tiles(dir, lon, lat, value));
        break;
    case 6:
        status = m_impl->Global(dir / "ice", lon, lat, value);
        break;
    case 7:
        status = m_impl->Global(dir / "bedrock", lon, lat, value);
        break;
    default:
        return DGS_NONE;
    }
    if (status == DGS_LOCAL)
        height = value;
    return status;
}

void CSRTM::Normalize(double& lon, double& lat, double dist)
{
    if (!(dist > 0) || !std::isfinite(lon) || !std::isfinite(lat))
        return;
    constexpr double METRES_PER_DEGREE = 111319.49079327357;
    const double step = dist / METRES_PER_DEGREE;
    lon = std::clamp(std::round(lon / step) * step, -180.0, 180.0);
    lat = std::clamp(std::round(lat / step) * step, -90.0, 90.0);
}

std::array<unsigned char, 3> CSRTM::GetGMColor(float height)
{
    struct Stop {
        float height;
        unsigned char r, g, b;
    };
    static constexpr Stop kRamp[] = {
        {-6000, 0, 20, 90},   {-200, 0, 70, 170},   {0, 70, 150, 200},    {1, 50, 140, 60},
        {500, 130, 185, 80},  {1000, 220, 210, 110}, {2000, 190, 130, 60}, {3500, 140, 90, 60},
        {5000, 250, 250, 250},
    };
    if (height == NO_DATA || std::isnan(height))
        height = 0;
    if (height <= kRamp[0].height)
        return {kRamp[0].r, kRamp[0].g, kRamp[0].b};
    for (size_t i = 1; i < std::size(kRamp); ++i) {
        const Stop& hi = kRamp[i];
        if (height > hi.height)
            continue;
        const Stop& lo = kRamp[i - 1];
        const float t = (height - lo.height) / (hi.height - lo.height);
        auto mix = [t](unsigned char a, unsigned char b) { return (unsigned char)std::lround(a + (b - a) * t); };
        return {mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b)};
    }
    const Stop& top = kRamp[std::size(kRamp) - 1];
    return {top.r, top.g, top.b};
}

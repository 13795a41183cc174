/*
 * Finds the height at a position in one-degree raster tiles, in a single global grid file or in
 * the web elevation store, without using the network. GetAltitude picks the source; Tile, Tiles
 * and Global turn it into a file path and end in Sample, while WebStore asks theGoogleDEM. Sample
 * reads through File, which keeps a few GDAL datasets open, each with its own cache of blocks.
 * GetAltitude holds the one lock throughout, so the Impl members take none and must be called
 * under it. Tile names, grid rounding and height colours are helpers that touch none of this
 * state.
 */
#include "terrainkit/SRTM.h"

#include "opt/Option.h"
#include "terrainkit/SQLiteGoogleDEM.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

CSRTM* theSrtm = nullptr;

namespace fs = std::filesystem;

namespace {

constexpr size_t OPEN_TILES = 8;
// Counts as void in every file, whether or not the file declares a no-data value.
constexpr double SRTM_VOID = -32768.0;

// An open file with what every sample needs read once: a surface build asks
// for hundreds of thousands of points, mostly in the same few blocks.
struct OpenFile {
    std::string path;
    // Closed by hand, on eviction in File or in ~CSRTM; the struct has no destructor, so an entry
    // dropped any other way would leak its dataset.
    GDALDatasetH dataset = nullptr; // null: the file could not be read
    bool georeferenced = false;     // north-up, without rotation
    // In GDAL's order: [0] and [3] are the outer corner of the first pixel, [1] and [5] the pixel
    // size, with [5] negative when rows run southwards.
    double gt[6] = {};
    // The block is the unit Sample reads and caches; File may make it larger than the file's own.
    // It starts at 1 because Sample divides by it.
    int width = 0, rows = 0, blockWidth = 1, blockRows = 1;
    int hasNoData = 0;
    double noData = 0;
    std::unordered_map<long long, std::vector<double>> blocks; // by block number; empty: unreadable
    // The bytes held in blocks; the two are cleared together.
    size_t blockBytes = 0;
};

constexpr size_t BLOCK_BYTES = size_t(16) << 20; // a file's blocks kept at most

// Of two failed sources the one that says more: a void or a broken file
// over a missing one.
DEM_GOOGLE_STATUS Better(DEM_GOOGLE_STATUS first, DEM_GOOGLE_STATUS second)
{
    // A void from the first source stays a void when the second has no tile, while a success of
    // the second always wins.
    if (second == DGS_LOCAL || first == DGS_NOTILE || first == DGS_NONE)
        return second;
    return first;
}

// The web elevation store on this machine; never the network.
DEM_GOOGLE_STATUS WebStore(double lon, double lat, float& height)
{
    if (!theGoogleDEM)
        return DGS_NOTILE;
    // A stored height is reported as DGS_LOCAL, so GetAltitude has one success code to test for
    // all sources.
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

    // The file, opened once; its dataset is null when it cannot be read.
    // Under the lock.
    OpenFile& File(const std::string& path)
    {
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->path == path) {
                // Moves the list node itself, so the dataset and its cached blocks stay as they
                // are.
                open.splice(open.begin(), open, it);
                return open.front();
            }
        }
        // GDAL's drivers at the first file, not with the program.
        static std::once_flag registered;
        std::call_once(registered, [] { GDALAllRegister(); });
        // A broken file is reported by the status, not on the console.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        OpenFile file{path, GDALOpen(path.c_str(), GA_ReadOnly)};
        CPLPopErrorHandler();
        // Without a band there is nothing to sample; the entry stays in the list with a null
        // dataset, so the file is not opened again for each point.
        if (file.dataset && GDALGetRasterCount(file.dataset) < 1) {
            GDALClose(file.dataset);
            file.dataset = nullptr;
        }
        if (file.dataset) {
            // Sample maps a position to a pixel with two divisions, which works only without
            // rotation terms and with pixel sizes other than 0.
            file.georeferenced = GDALGetGeoTransform(file.dataset, file.gt) == CE_None && file.gt[1] != 0 &&
                                 file.gt[5] != 0 && file.gt[2] == 0 && file.gt[4] == 0;
            file.width = GDALGetRasterXSize(file.dataset);
            file.rows = GDALGetRasterYSize(file.dataset);
            GDALRasterBandH band = GDALGetRasterBand(file.dataset, 1);
            GDALGetBlockSize(band, &file.blockWidth, &file.blockRows);
            file.blockWidth = std::clamp(file.blockWidth, 1, std::max(file.width, 1));
            file.blockRows = std::clamp(file.blockRows, 1, std::max(file.rows, 1));
            // Blocks of a few pixels would cost a read each: a row band at least.
            if (size_t(file.blockWidth) * size_t(file.blockRows) < 4096) {
                // Whole rows, as many as fit in 4096 pixels: a 1201-wide file with one-row blocks
                // gets 4096 / 1201 = 3 rows per block.
                file.blockWidth = std::max(file.width, 1);
                file.blockRows = std::clamp(4096 / file.blockWidth, 1, std::max(file.rows, 1));
            }
            file.noData = GDALGetRasterNoDataValue(band, &file.hasNoData);
        }
        open.push_front(std::move(file));
        // The new entry is at the front and eviction takes the back, so the reference returned is
        // never to a closed file.
        while (open.size() > OPEN_TILES) {
            if (open.back().dataset)
                GDALClose(open.back().dataset);
            open.pop_back();
        }
        return open.front();
    }

    // Whether the file is open already (then it needs no look on the disk).
    bool IsOpen(const std::string& path) const
    {
        return std::any_of(open.begin(), open.end(), [&path](const OpenFile& f) { return f.path == path; });
    }

    // The nearest sample of the file at the point. Under the lock.
    DEM_GOOGLE_STATUS Sample(const std::string& path, double lon, double lat, float& height)
    {
        OpenFile& file = File(path);
        if (!file.dataset || !file.georeferenced)
            return DGS_BADFILE;
        // Floor gives the pixel that contains the point: with a left edge of 10 and pixels of
        // 0.001, longitude 10.0025 falls in column 2. Nothing is interpolated.
        const double px = std::floor((lon - file.gt[0]) / file.gt[1]);
        const double py = std::floor((lat - file.gt[3]) / file.gt[5]);
        // Tested as doubles, since converting a value outside the range of int is undefined;
        // written as a negation so that NaN is refused too.
        if (!(px >= 0 && py >= 0 && px < file.width && py < file.rows))
            return DGS_VOID;
        const int x = int(px), y = int(py);
        const int bx = x / file.blockWidth, by = y / file.blockRows;
        // Unique per block: a width of 3601 with blocks of 256 gives 3601 / 256 + 1 = 15 numbers
        // per row, and bx is at most 14.
        const long long key = (long long)by * (file.width / file.blockWidth + 1) + bx;
        auto found = file.blocks.find(key);
        if (found == file.blocks.end()) {
            const int x0 = bx * file.blockWidth, y0 = by * file.blockRows;
            const int w = std::min(file.blockWidth, file.width - x0), h = std::min(file.blockRows, file.rows - y0);
            std::vector<double> block(size_t(w) * size_t(h));
            // A failed read is kept as an empty block, so the same bad spot is not read again for
            // each point.
            if (GDALRasterIO(GDALGetRasterBand(file.dataset, 1), GF_Read, x0, y0, w, h, block.data(), w, h,
                             GDT_Float64, 0, 0) != CE_None)
                block.clear();
            // The whole cache is dropped rather than its oldest block. The new block is kept even
            // if it alone exceeds the limit.
            if (file.blockBytes + block.size() * sizeof(double) > BLOCK_BYTES) {
                file.blocks.clear();
                file.blockBytes = 0;
            }
            file.blockBytes += block.size() * sizeof(double);
            found = file.blocks.emplace(key, std::move(block)).first;
        }
        const std::vector<double>& block = found->second;
        if (block.empty())
            return DGS_BADFILE;
        // The last block of a row can be narrower, and its samples lie packed at that width: for
        // 3601 columns in blocks of 256, block 14 starts at 3584 and is 17 wide.
        const int w = std::min(file.blockWidth, file.width - bx * file.blockWidth);
        const double value = block[size_t(y - by * file.blockRows) * size_t(w) + size_t(x - bx * file.blockWidth)];
        // A no-data value of NaN equals nothing, itself included, so isfinite catches it.
        if ((file.hasNoData && value == file.noData) || value == SRTM_VOID || !std::isfinite(value))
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
        const std::string path = file.string();
        std::error_code error;
        // A file already in the list skips the disk check, also when it proved unreadable. A
        // missing tile is not remembered, so one added later is found at the next call.
        if (!IsOpen(path) && !fs::is_regular_file(file, error))
            return DGS_NOTILE;
        return Sample(path, lon, lat, height);
    }

    // The one grid file of a global source's folder (the first by name),
    // listed again only when the folder changes. A folder changed in the
    // last seconds is listed every time: its time stamp is too coarse to tell
    // two changes of the same moment apart.
    struct Listing {
        fs::file_time_type changed;
        std::string first;
    };
    std::unordered_map<std::string, Listing> listings;

    DEM_GOOGLE_STATUS Global(const fs::path& dir, double lon, double lat, float& height)
    {
        std::error_code error;
        const fs::file_time_type changed = fs::last_write_time(dir, error);
        if (error)
            return DGS_NOTILE;
        auto known = listings.find(dir.string());
        // A time stamp in the future also counts as unsettled, so the folder is listed again on
        // each call.
        const bool settled = fs::file_time_type::clock::now() - changed > std::chrono::seconds(2);
        if (known == listings.end() || known->second.changed != changed || !settled) {
            std::string first;
            for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
                if (it->is_regular_file(error) && (first.empty() || it->path().string() < first))
                    first = it->path().string();
            }
            // An empty name is remembered as well, so an unchanged folder without files is not
            // listed again.
            known = listings.insert_or_assign(dir.string(), Listing{changed, first}).first;
        }
        if (known->second.first.empty())
            return DGS_NOTILE;
        return Sample(known->second.first, lon, lat, height);
    }
};

CSRTM::CSRTM(const char* folder) : m_impl(std::make_unique<Impl>())
{
    m_impl->folder = folder ? folder : "";
}

// Takes no lock, so no other thread may still be inside GetAltitude.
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
    // Floor, not truncation, because a tile is named by its south-west corner: latitude -0.5 and
    // longitude -0.5 give S01W001, while 39.9 and 116.4 give N39E116.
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
    // Stays NO_DATA unless the status returned is DGS_LOCAL.
    height = NO_DATA;
    const double lon = point.x, lat = point.y;
    if (!std::isfinite(lon) || !std::isfinite(lat) || lon < -180 || lon > 180 || lat < -90 || lat > 90)
        return DGS_VOID;
    // The option decides when there is one; m_nSource only counts without it.
    const int source = theOption ? theOption->m_nDemSource : m_nSource;
    // The web store takes its own lock inside this one, so code holding the store's lock must not
    // call GetAltitude.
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
        // The store is asked only when the tiles gave no height; source 5 does the same the other
        // way round.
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

// Moves a position to the nearest node of a grid with dist metres between nodes, so nearby
// requests share one position. A dist that is zero, negative or NaN changes nothing.
void CSRTM::Normalize(double& lon, double& lat, double dist)
{
    if (!(dist > 0) || !std::isfinite(lon) || !std::isfinite(lat))
        return;
    constexpr double METRES_PER_DEGREE = 111319.49079327357;
    // The same step in degrees serves both axes, so cells get narrower in metres towards the
    // poles.
    const double step = dist / METRES_PER_DEGREE;
    // Clamped after rounding, which can overshoot: with a step of 0.7, latitude 90 rounds to 129
    // steps, or 90.3.
    lon = std::clamp(std::round(lon / step) * step, -180.0, 180.0);
    lat = std::clamp(std::round(lat / step) * step, -90.0, 90.0);
}

std::array<unsigned char, 3> CSRTM::GetGMColor(float height)
{
    struct Stop {
        float height;
        unsigned char r, g, b;
    };
    // Heights must rise from stop to stop: the search takes the first stop not below the height,
    // and the blend divides by the gap between two neighbours.
    static constexpr Stop kRamp[] = {
        {-6000, 0, 20, 90},   {-200, 0, 70, 170},   {0, 70, 150, 200},    {1, 50, 140, 60},
        {500, 130, 185, 80},  {1000, 220, 210, 110}, {2000, 190, 130, 60}, {3500, 140, 90, 60},
        {5000, 250, 250, 250},
    };
    // An unknown height gets the colour of height 0.
    if (height == NO_DATA || std::isnan(height))
        height = 0;
    if (height <= kRamp[0].height)
        return {kRamp[0].r, kRamp[0].g, kRamp[0].b};
    for (size_t i = 1; i < std::size(kRamp); ++i) {
        const Stop& hi = kRamp[i];
        if (height > hi.height)
            continue;
        const Stop& lo = kRamp[i - 1];
        // Height 1500 lies halfway between the stops at 1000 and 2000, so t is 0.5 and the colour
        // is (205, 170, 85).
        const float t = (height - lo.height) / (hi.height - lo.height);
        auto mix = [t](unsigned char a, unsigned char b) { return (unsigned char)std::lround(a + (b - a) * t); };
        return {mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b)};
    }
    // Above the last stop its colour is kept.
    const Stop& top = kRamp[std::size(kRamp) - 1];
    return {top.r, top.g, top.b};
}

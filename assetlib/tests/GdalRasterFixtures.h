/*
 * Writes small GeoTIFFs from a description and reads rasters back into memory, so that tests can
 * compare samples and georeference. A test fills in a RasterFixture, passes it to MakeGeoTiff,
 * runs the code under test, and loads the outcome with ReadRaster. Samples travel as doubles in
 * both directions whatever the file's type, with GDAL converting. Owning pointers close datasets
 * and free coordinate systems on every return path.
 */
#pragma once
// Small georeferenced rasters made with GDAL for the tests, and reading them
// back. The tests link GDAL themselves; assetlib binds the same library.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace raster_fixtures {

// Closing is also what completes a new file on disk, so a raster from MakeGeoTiff can be read once
// that function has returned.
struct DatasetCloser {
    void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct SrsDestroyer {
    void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};
using Srs = std::unique_ptr<void, SrsDestroyer>;

using GeoTransform = std::array<double, 6>;

struct RasterFixture {
    int width = 4;
    int height = 4;
    int bands = 3;
    GDALDataType type = GDT_Byte;
    // Left x, pixel width, row skew, top y, column skew, pixel height. By default 4 pixels of 0.01
    // degrees span x 100.00 to 100.04 and y 40.00 down to 39.96.
    GeoTransform geoTransform{100.0, 0.01, 0.0, 40.0, 0.0, -0.01};
    std::string srs = "EPSG:4326";
    // Band counts from 1, x and y from 0. In the default size the samples run from 50 (band 1,
    // first pixel) to 150 + 21 + 39 = 210 (band 3, last pixel), so none is 0.
    std::function<double(int band, int x, int y)> value = [](int b, int x, int y) { return (b * 50 + x * 7 + y * 13) % 256; };
    std::vector<std::optional<double>> noData;  // per band; empty: none
};

inline void MakeGeoTiff(const std::string& path, const RasterFixture& raster)
{
    GDALAllRegister();
    Dataset ds(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), raster.width, raster.height, raster.bands, raster.type,
                          nullptr));
    GeoTransform gt = raster.geoTransform;
    GDALSetGeoTransform(ds.get(), gt.data());
    Srs srs(OSRNewSpatialReference(nullptr));
    OSRSetFromUserInput(srs.get(), raster.srs.c_str());
    GDALSetSpatialRef(ds.get(), srs.get());
    std::vector<double> row(size_t(raster.width));
    for (int b = 1; b <= raster.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds.get(), b);
        for (int y = 0; y < raster.height; ++y) {
            for (int x = 0; x < raster.width; ++x)
                row[size_t(x)] = raster.value(b, x, y);
            [[maybe_unused]] const CPLErr err =
                GDALRasterIO(band, GF_Write, 0, y, raster.width, 1, row.data(), raster.width, 1, GDT_Float64, 0, 0);
        }
        // GDAL bands start at 1 and the vector at 0. A vector shorter than the band count is
        // allowed; the bands beyond it are given no value.
        if (size_t(b) <= raster.noData.size() && raster.noData[size_t(b - 1)])
            GDALSetRasterNoDataValue(band, *raster.noData[size_t(b - 1)]);
    }
}

struct Raster {
    int width = 0;
    int height = 0;
    int bands = 0;
    GDALDataType type = GDT_Unknown;
    GeoTransform geoTransform{};
    std::string wkt;
    std::vector<std::vector<double>> pixels;  // per band, row by row

    // In a raster 4 wide, At(2, 1, 1) reads pixels[1][5]. Nothing checks the range, so callers
    // stay within bands, width and height.
    double At(int band, int x, int y) const { return pixels[size_t(band - 1)][size_t(y * width + x)]; }
};

// Gives nullopt when the file cannot be opened or a band cannot be read, so a result always holds
// all its bands.
inline std::optional<Raster> ReadRaster(const std::string& path)
{
    GDALAllRegister();
    Dataset ds(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds)
        return std::nullopt;
    Raster r;
    r.width = GDALGetRasterXSize(ds.get());
    r.height = GDALGetRasterYSize(ds.get());
    r.bands = GDALGetRasterCount(ds.get());
    // Taken from band 1 and used for the whole raster.
    r.type = GDALGetRasterDataType(GDALGetRasterBand(ds.get(), 1));
    GDALGetGeoTransform(ds.get(), r.geoTransform.data());
    // The returned text belongs to the dataset; the string keeps a copy that outlives it.
    r.wkt = GDALGetProjectionRef(ds.get());
    for (int b = 1; b <= r.bands; ++b) {
        std::vector<double> data(size_t(r.width) * size_t(r.height));
        if (GDALRasterIO(GDALGetRasterBand(ds.get(), b), GF_Read, 0, 0, r.width, r.height, data.data(), r.width,
                         r.height, GDT_Float64, 0, 0) != CE_None)
            return std::nullopt;
        r.pixels.push_back(std::move(data));
    }
    return r;
}

} // namespace raster_fixtures

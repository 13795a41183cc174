// The contour generator (no smoothing) on a made DEM at two intervals, beside
// GDAL's contour generator writing into its memory driver, same levels.

#include "app/panels/ContourMaker.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Processor time of this thread: the figures stay comparable on a busy machine.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Hills and valleys: a few broad bumps with ripples over them.
float Terrain(int r, int c, int n)
{
    const double x = double(c) / n, y = double(r) / n;
    double h = 400 + 300 * std::sin(6.1 * x) * std::cos(4.3 * y);
    const double hills[][3] = {{0.3, 0.3, 900}, {0.7, 0.4, 700}, {0.5, 0.8, 1100}, {0.15, 0.75, 500}};
    for (const auto& hill : hills)
        h += hill[2] * std::exp(-((x - hill[0]) * (x - hill[0]) + (y - hill[1]) * (y - hill[1])) / 0.01);
    h += 25 * std::sin(90 * x + 13 * y) * std::sin(70 * y);
    return float(h);
}

struct RUN {
    double seconds;
    long lines;
    long vertices;
};

RUN Ours(const std::vector<float>& dem, int n, float base, int interval)
{
    CContourMaker m;
    m.Allocate(n, n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m.Height(r, c) = dem[size_t(r) * size_t(n) + size_t(c)];
    m.m_fMinLevel = base;
    float top = base;
    for (float h : dem)
        top = std::max(top, h);
    m.m_fMaxLevel = top;
    const double start = CpuSeconds();
    m.Generate(interval);
    RUN run{CpuSeconds() - start, m.GetCount(), 0};
    for (int i = 0; i < m.GetCount(); ++i)
        run.vertices += long(m.GetAt(i)->points.size());
    return run;
}

RUN Gdal(GDALRasterBandH band, float base, int interval)
{
    GDALDriverH memory = GDALGetDriverByName("Memory");
    GDALDatasetH out = GDALCreate(memory, "contours", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(out, "contour", nullptr, wkbLineString, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("elev", OFTReal);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    const std::string intervalText = "LEVEL_INTERVAL=" + std::to_string(interval);
    const std::string baseText = "LEVEL_BASE=" + std::to_string(base);
    const char* options[] = {intervalText.c_str(), baseText.c_str(), "ELEV_FIELD=0", nullptr};
    const double start = CpuSeconds();
    GDALContourGenerateEx(band, layer, const_cast<char**>(options), nullptr, nullptr);
    RUN run{CpuSeconds() - start, long(OGR_L_GetFeatureCount(layer, TRUE)), 0};
    GDALClose(out);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    GDALAllRegister();
    std::vector<float> dem(size_t(n) * size_t(n));
    float low = 1e30f;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            dem[size_t(r) * size_t(n) + size_t(c)] = Terrain(r, c, n);
            low = std::min(low, dem[size_t(r) * size_t(n) + size_t(c)]);
        }
    // Levels off the samples: the base a little above the lowest height.
    const float base = std::floor(low) + 0.375f;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "dem", n, n, 1, GDT_Float32, nullptr);
    double gt[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, n, n, dem.data(), n, n, GDT_Float32, 0, 0) != CE_None) {
        std::fprintf(stderr, "cannot fill the DEM\n");
        return 1;
    }
    std::printf("DEM %d x %d, heights from %.1f\n", n, n, double(low));
    for (int interval : {100, 10}) {
        const RUN ours = Ours(dem, n, base, interval);
        const RUN gdal = Gdal(band, base, interval);
        std::printf("interval %4d: CContourMaker %.3f s CPU (%ld lines, %ld vertices), gdal_contour %.3f s CPU (%ld lines), "
                    "ratio %.2f\n",
                    interval, ours.seconds, ours.lines, ours.vertices, gdal.seconds, gdal.lines,
                    ours.seconds / gdal.seconds);
    }
    GDALClose(ds);
    return 0;
}

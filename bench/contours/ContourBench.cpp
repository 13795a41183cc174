// contour-bench [size]: the contour generator beside GDAL's contour generator
// (writing into its memory driver) on the same grids and levels: a float DEM,
// the same DEM in whole metres with whole levels, and the program's own path
// (whole metres, smoothed once, the lowest sample as the base). Each grid's
// lines are first checked against GDAL's, level by level (length within
// 0.1 %, the same rings); a ratio of times is printed only for matching work.

#include "app/panels/ContourMaker.h"
#include "app/panels/tests/GdalContours.h"

#include <gdal.h>

#include <algorithm>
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

struct GRID {
    const char* name;
    std::vector<float> heights; // as the generator gets them
    bool smooth;                // smoothed once after the levels are taken
    bool lowestBase;            // else the base lies 0.375 above a whole metre
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns false when the lines differ from GDAL's.
bool Compare(GRID& grid, int n, int interval, int runs)
{
    CContourMaker m;
    m.Allocate(n, n);
    float low = grid.heights[0], high = grid.heights[0];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float h = grid.heights[size_t(r) * size_t(n) + size_t(c)];
            m.Height(r, c) = h;
            low = std::min(low, h);
            high = std::max(high, h);
        }
    m.m_fMinLevel = grid.lowestBase ? low : std::floor(low) + 0.375f;
    m.m_fMaxLevel = high;
    if (grid.smooth) {
        m.Smooth();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                grid.heights[size_t(r) * size_t(n) + size_t(c)] = m.Height(r, c);
    }
    int onLevel = 0;
    for (float h : grid.heights)
        onLevel += h > m.m_fMinLevel && h < m.m_fMaxLevel && std::fmod(h - m.m_fMinLevel, float(interval)) == 0;

    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("MEM"), "dem", n, n, 1, GDT_Float32, nullptr);
    double gt[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, n, n, grid.heights.data(), n, n, GDT_Float32, 0, 0) != CE_None) {
        std::fprintf(stderr, "cannot fill the DEM\n");
        GDALClose(ds);
        return false;
    }

    // Alternated runs, so that a change of machine load falls on both.
    std::vector<double> ours, gdal;
    gdal_contours::SUMS ourSums, gdalSums;
    for (int run = 0; run < runs; ++run) {
        double start = CpuSeconds();
        m.Generate(interval);
        ours.push_back(CpuSeconds() - start);
        start = CpuSeconds();
        GDALDatasetH lines = gdal_contours::Run(band, m.m_fMinLevel, interval);
        gdal.push_back(CpuSeconds() - start);
        if (!lines) {
            std::fprintf(stderr, "GDAL's contour generator failed\n");
            GDALClose(ds);
            return false;
        }
        if (run == 0) {
            ourSums = gdal_contours::Sum(m);
            gdalSums = gdal_contours::Sum(lines, n, n, m.m_nMinPoints);
        }
        GDALClose(lines);
    }
    GDALClose(ds);

    // The work: level by level, as far as the generator's levels go.
    int levels = 0, ourRings = 0, gdalRings = 0, ourOpen = 0, gdalOpen = 0;
    double worst = 0, worstLevel = 0, ourLength = 0, gdalLength = 0;
    for (const auto& [level, s] : gdalSums) {
        if (level >= m.m_fMaxLevel) {
            std::printf("  GDAL's level %g at or above the highest sample (beyond the generator's range): "
                        "%d rings, %d open, length %.6f\n",
                        level, s.rings, s.open, s.length);
            continue;
        }
        ++levels;
        gdalRings += s.rings;
        gdalOpen += s.open;
        gdalLength += s.length;
        const auto it = ourSums.find(level);
        const double mine = it == ourSums.end() ? 0 : it->second.length;
        const double off = s.length > 0 ? std::abs(mine - s.length) / s.length : 0;
        if (off > worst) {
            worst = off;
            worstLevel = level;
        }
    }
    for (const auto& [level, s] : ourSums) {
        ourRings += s.rings;
        ourOpen += s.open;
        ourLength += s.length;
    }
    const auto differences = gdal_contours::Differences(ourSums, gdalSums, m.m_fMaxLevel);
    std::printf("%s, %d x %d, levels from %g every %d (%d samples exactly on a level)\n", grid.name, n, n,
                double(m.m_fMinLevel), interval, onLevel);
    std::printf("  %d levels; length %.1f against GDAL's %.1f; rings %d against %d; open lines %d against %d;\n"
                "  largest length difference of a level %.5f %% (level %g)\n",
                levels, ourLength, gdalLength, ourRings, gdalRings, ourOpen, gdalOpen, 100 * worst, worstLevel);
    for (const gdal_contours::DIFFERENCE& d : differences)
        std::printf("  DIFFERS at level %g: length %.3f against %.3f, rings %d against %d, open %d against %d\n",
                    d.level, d.ours.length, d.gdal.length, d.ours.rings, d.gdal.rings, d.ours.open, d.gdal.open);
    if (!differences.empty()) {
        std::printf("  not the same work: no time ratio\n");
        return false;
    }
    const double ourMin = *std::min_element(ours.begin(), ours.end());
    const double gdalMin = *std::min_element(gdal.begin(), gdal.end());
    std::printf("  CPU seconds of %d alternated runs: CContourMaker min %.3f median %.3f, GDAL min %.3f median %.3f;"
                " ratio min %.2f median %.2f\n",
                runs, ourMin, Median(ours), gdalMin, Median(gdal), ourMin / gdalMin, Median(ours) / Median(gdal));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int interval = 10, runs = 5;
    if (n < 2) {
        std::fprintf(stderr, "usage: contour-bench [size of at least 2]\n");
        return 2;
    }
    GDALAllRegister();
    std::vector<float> dem(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            dem[size_t(r) * size_t(n) + size_t(c)] = Terrain(r, c, n);
    std::vector<float> whole(dem);
    for (float& h : whole)
        h = std::round(h);
    GRID grids[] = {{"float DEM", dem, false, false},
                    {"whole-metre DEM, whole levels", whole, false, true},
                    {"program's path (whole metres, smoothed, lowest sample as base)", whole, true, true}};
    bool same = true;
    for (GRID& grid : grids)
        same = Compare(grid, n, interval, runs) && same;
    return same ? 0 : 1;
}

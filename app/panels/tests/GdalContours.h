#pragma once
// GDAL's contour generator beside CContourMaker: both sets of lines summed per
// level (length in grid units, rings, open lines) and the levels where they
// differ. Shared by the contour tests and bench/contours.

#include "app/panels/ContourMaker.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace gdal_contours {

using V = CVec2Temp<double>;

struct LEVEL_SUM {
    double length = 0;
    int rings = 0;
    int open = 0;
};
using SUMS = std::map<double, LEVEL_SUM>;

// The length of the segment a-b inside [0, w] x [0, h].
inline double ClippedLength(V a, V b, double w, double h)
{
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x, w - a.x, a.y, h - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return 0;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t1 > t0 ? (t1 - t0) * std::hypot(dx, dy) : 0;
}

inline double Length(const std::vector<V>& points)
{
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i)
        length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    return length;
}

inline SUMS Sum(const CContourMaker& m)
{
    SUMS sums;
    for (int i = 0; i < m.GetCount(); ++i) {
        const CContourPiece& p = *m.GetAt(i);
        LEVEL_SUM& s = sums[double(p.level)];
        s.length += Length(p.points);
        ++(p.IsClosed() ? s.rings : s.open);
    }
    return sums;
}

// GDAL's lines at base + k x interval over the band, into a memory dataset
// (closed by the caller), or null.
inline GDALDatasetH Run(GDALRasterBandH band, double base, double interval)
{
    GDALDatasetH out = GDALCreate(GDALGetDriverByName("Memory"), "contours", 0, 0, 0, GDT_Unknown, nullptr);
    if (!out)
        return nullptr;
    OGRLayerH layer = GDALDatasetCreateLayer(out, "contour", nullptr, wkbLineString, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("elev", OFTReal);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", interval);
    const std::string intervalText = std::string("LEVEL_INTERVAL=") + number;
    std::snprintf(number, sizeof number, "%.17g", base);
    const std::string baseText = std::string("LEVEL_BASE=") + number;
    const char* options[] = {intervalText.c_str(), baseText.c_str(), "ELEV_FIELD=0", nullptr};
    if (GDALContourGenerateEx(band, layer, const_cast<char**>(options), nullptr, nullptr) != CE_None) {
        GDALClose(out);
        return nullptr;
    }
    return out;
}

// GDAL's lines of Run summed like the pieces of a generator over the same
// cols x rows samples. The band's geotransform is {0, 1, 0, 0, 0, -1}, so
// the sample of column c and row r lies at (c + 0.5, -(r + 0.5)). GDAL draws
// an open line on half a pixel to the raster's edge: only the part over the
// samples is measured, and lines with no more than minPoints vertices there
// are left out, as the generator drops them. A line that leaves the
// grid where it came in, at one sample equal to its level, is closed, as the
// generator's is; GDAL has moved that height up by 1e-6, which parts its ends
// by about as much.
inline SUMS Sum(GDALDatasetH lines, int cols, int rows, int minPoints)
{
    SUMS sums;
    const double w = cols - 1, h = rows - 1, tolerance = 1e-9;
    OGRLayerH layer = GDALDatasetGetLayer(lines, 0);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        std::vector<V> points, over;
        for (int i = 0; i < OGR_G_GetPointCount(g); ++i) {
            const V v(OGR_G_GetX(g, i) - 0.5, -OGR_G_GetY(g, i) - 0.5);
            if (v.x >= -tolerance && v.x <= w + tolerance && v.y >= -tolerance && v.y <= h + tolerance)
                over.push_back(v);
            points.push_back(v);
        }
        const bool closed = (points.size() > 1 && points.front() == points.back()) ||
                            (over.size() > 1 && std::hypot(over.front().x - over.back().x,
                                                           over.front().y - over.back().y) < 1e-4);
        if (over.size() > size_t(minPoints)) {
            LEVEL_SUM& s = sums[OGR_F_GetFieldAsDouble(f, 0)];
            for (size_t i = 1; i < points.size(); ++i)
                s.length += ClippedLength(points[i - 1], points[i], w, h);
            ++(closed ? s.rings : s.open);
        }
        OGR_F_Destroy(f);
    }
    return sums;
}

struct DIFFERENCE {
    double level;
    LEVEL_SUM ours, gdal;
};

// The levels below top (the generator's levels stop below its highest
// sample) where the lengths lie more than 0.1 % apart, or 0.001 grid units
// where GDAL's is near 0 (it moves a height equal to a level up by 1e-6), or
// where the rings differ in number.
inline std::vector<DIFFERENCE> Differences(const SUMS& ours, const SUMS& gdal, double top)
{
    std::map<double, DIFFERENCE> all;
    for (const auto& [level, s] : ours)
        all[level].ours = s;
    for (const auto& [level, s] : gdal)
        all[level].gdal = s;
    std::vector<DIFFERENCE> out;
    for (auto& [level, d] : all) {
        d.level = level;
        if (level >= top)
            continue;
        const double allowed = std::max(0.001 * d.gdal.length, 0.001);
        if (std::abs(d.ours.length - d.gdal.length) > allowed || d.ours.rings != d.gdal.rings)
            out.push_back(d);
    }
    return out;
}

} // namespace gdal_contours

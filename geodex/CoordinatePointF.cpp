// The conversions that take GDI+ points: screen points of drawing items and
// point lists of the file converters.

#include "geodex/Coordinate.h"

#include "gdiplus/GdiplusTypes.h"
#include "geodex/Coordinate_baidu.h"
#include "paintkit/Gdiplus.h"

namespace {

// The view's centre pixel and scale of a projection pair.
struct ViewPixels {
    int level;
    // The fraction of the zoom becomes a linear stretch of the whole level: zoom 12.25 gives level
    // 12 and scale 1.25.
    double scale, halfX, halfY, centreX, centreY;
    // World pixels of Baidu grow northwards, screen pixels down. The scheme is recognised by the
    // address of its longitude function, so a wrapper around it in the pair would not be flipped.
    bool upward;

    ViewPixels(const CVec3Temp<double>& view, const CSize& size, double (**pair)(double, int))
        : level(int(view.z)), scale(view.z + 1 - level), halfX(size.cx / 2), halfY(size.cy / 2),
          centreX(pair[0](view.x, level)), centreY(pair[1](view.y, level)),
          upward(pair[0] == &CCoordinate_baidu::LongitudeToPixel)
    {
    }

    Gdiplus::PointF Project(const CVec2Temp<double>& p, double (**pair)(double, int)) const
    {
        // The centre is subtracted in double before narrowing, because world pixels at deep levels
        // exceed the 24 bits of a float.
        const double x = halfX + scale * (pair[0](p.x, level) - centreX);
        double d = pair[1](p.y, level) - centreY;
        if (upward)
            d = -d;
        return Gdiplus::PointF(Gdiplus::REAL(x), Gdiplus::REAL(halfY + scale * d));
    }
};

} // namespace

void GetPositionByCroodinate(CVec2Temp<double>* coords, Gdiplus::PointF* points, int count,
                             CVec3Temp<double>& view, CSize& size, double (**pair)(double, int))
{
    if (!coords || !points || count <= 0 || !pair)
        return;
    const ViewPixels v(view, size, pair);
    for (int i = 0; i < count; ++i)
        points[i] = v.Project(coords[i], pair);
}

// Measuring from the last kept point lets small steps add up: with minSpacing 3 and points at 0, 2
// and 4, the 2 is dropped and the 4 kept. Indices therefore do not match those of coords.
void GetPositionByCroodinate(std::vector<CVec2Temp<double>>& coords, std::vector<Gdiplus::PointF>& points,
                             int minSpacing, CVec3Temp<double>& view, CSize& size, double (**pair)(double, int))
{
    points.clear();
    if (!pair)
        return;
    const ViewPixels v(view, size, pair);
    for (const auto& c : coords) {
        const Gdiplus::PointF p = v.Project(c, pair);
        if (points.empty() || PointFLength(points.back(), p) > float(minSpacing))
            points.push_back(p);
    }
}

// The results are copied back even when 0 is returned for a failed point. A float near 116 degrees
// has steps of about 0.85 metres on the ground.
int CCoordinate::ConvertCoordnite(Gdiplus::PointF* points, int count, int src, int dst, int separateSlots)
{
    if (!points || count <= 0)
        return 0;
    std::vector<CVec2Temp<double>> wide(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        wide[size_t(i)] = CVec2Temp<double>(points[i].X, points[i].Y);
    const int result = ConvertCoordnite(wide.data(), count, src, dst, separateSlots);
    // Widening and narrowing back is exact: unconverted points stay as they were.
    for (int i = 0; i < count; ++i)
        points[i] = Gdiplus::PointF(Gdiplus::REAL(wide[size_t(i)].x), Gdiplus::REAL(wide[size_t(i)].y));
    return result;
}

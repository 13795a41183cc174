/*
 * Grows, tests and measures longitude/latitude rectangles, and converts between corner pairs and
 * point lists. Latitude falls from lt to br, so each y comparison runs opposite to its x
 * comparison.
 */
#include "planview/Bound.h"

#include <algorithm>
#include <cmath>

void CBound::MakeNull()
{
    // Growing this by (116, 40) takes the smaller x and larger y for lt and the reverse for br, so
    // both corners become (116, 40).
    lt = CVec2Temp<double>(NULL_VALUE, -NULL_VALUE);
    br = CVec2Temp<double>(-NULL_VALUE, NULL_VALUE);
}

int CBound::IsNull() const
{
    // One corner value still at its null setting is enough to make the whole bound null.
    return lt.x == NULL_VALUE || lt.y == -NULL_VALUE || br.x == -NULL_VALUE || br.y == NULL_VALUE;
}

int CBound::Include(const CVec2Temp<double>& point) const
{
    return lt.x < point.x && point.x < br.x && br.y < point.y && point.y < lt.y;
}

int CBound::Include(const CVec3Temp<double>& point) const
{
    return Include(point.xy());
}

int CBound::Include(const CBound& bound) const
{
    // Two opposite corners settle all four sides. The test is strict, so a bound does not include
    // itself.
    return Include(bound.lt) && Include(bound.br);
}

void CBound::ExpandBound(const CVec2Temp<double>& point)
{
    lt.x = std::min(lt.x, point.x);
    lt.y = std::max(lt.y, point.y);
    br.x = std::max(br.x, point.x);
    br.y = std::min(br.y, point.y);
}

void CBound::ExpandBound(const CBound& bound)
{
    // Its corners are ±FLT_MAX: taking them would make this bound endless.
    if (bound.IsNull())
        return;
    ExpandBound(bound.lt);
    ExpandBound(bound.br);
}

double CBound::BoundWidth() const
{
    // Test IsNull first: a null bound gives twice NULL_VALUE here, not 0.
    return std::fabs(lt.x - br.x);
}

double CBound::BoundHeight() const
{
    return std::fabs(lt.y - br.y);
}

void CBound::GetBoundCenter(CVec2Temp<double>& out) const
{
    out = CVec2Temp<double>((lt.x + br.x) / 2, (lt.y + br.y) / 2);
}

void Get_CoordsToBound(std::vector<CVec2Temp<double>>& points, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    CBound bound;
    for (const CVec2Temp<double>& point : points)
        bound.ExpandBound(point);
    lt = bound.lt;
    br = bound.br;
}

void Get_BoundToCoords(CVec2Temp<double> lt, CVec2Temp<double> br, std::vector<CVec2Temp<double>>& out)
{
    out.clear();
    out.push_back(lt);
    out.push_back(CVec2Temp<double>(br.x, lt.y));
    out.push_back(br);
    out.push_back(CVec2Temp<double>(lt.x, br.y));
    out.push_back(lt);
}

#include "tilestore/WorldMap.h"

#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <type_traits>

struct CWorldMap::Ring {
    std::vector<double> xy; // lon, lat pairs
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
};

struct CWorldMap::Shape {
    std::vector<Ring> rings; // polygons: outer and inner rings alike (even-odd fill)
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    std::wstring name;
    double labelX = 0, labelY = 0; // a point inside the largest part
};

namespace {

struct DatasetCloser {
    void operator()(void* ds) const { GDALClose(ds); }
};
struct FeatureDeleter {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
struct GeometryDeleter {
    void operator()(OGRGeometryH g) const { OGR_G_DestroyGeometry(g); }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDeleter>;
using GeometryPtr = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDeleter>;

void AddRing(OGRGeometryH ring, CWorldMap::Shape& shape)
{
    const int n = OGR_G_GetPointCount(ring);
    if (n < 2)
        return;
    CWorldMap::Ring r;
    r.xy.reserve(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        const double x = OGR_G_GetX(ring, i), y = OGR_G_GetY(ring, i);
        r.xy.push_back(x);
        r.xy.push_back(y);
        r.minX = std::min(r.minX, x);
        r.maxX = std::max(r.maxX, x);
        r.minY = std::min(r.minY, y);
        r.maxY = std::max(r.maxY, y);
    }
    shape.minX = std::min(shape.minX, r.minX);
    shape.maxX = std::max(shape.maxX, r.maxX);
    shape.minY = std::min(shape.minY, r.minY);
    shape.maxY = std::max(shape.maxY, r.maxY);
    shape.rings.push_back(std::move(r));
}

// Every ring (polygons) or line (line strings) of a geometry.
void AddGeometry(OGRGeometryH g, CWorldMap::Shape& shape)
{
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
    if (type == wkbLineString || type == wkbLinearRing) {
        AddRing(g, shape);
        return;
    }
    for (int i = 0, n = OGR_G_GetGeometryCount(g); i < n; ++i)
        AddGeometry(OGR_G_GetGeometryRef(g, i), shape);
}

// A label point inside the largest polygon part.
void SetLabelPoint(OGRGeometryH g, CWorldMap::Shape& shape)
{
    OGRGeometryH largest = g;
    if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbMultiPolygon) {
        double best = -1;
        for (int i = 0, n = OGR_G_GetGeometryCount(g); i < n; ++i) {
            OGRGeometryH part = OGR_G_GetGeometryRef(g, i);
            const double area = OGR_G_Area(part);
            if (area > best) {
                best = area;
                largest = part;
            }
        }
    }
    GeometryPtr point(OGR_G_PointOnSurface(largest));
    if (point) {
        shape.labelX = OGR_G_GetX(point.get(), 0);
        shape.labelY = OGR_G_GetY(point.get(), 0);
    } else {
        shape.labelX = (shape.minX + shape.maxX) / 2;
        shape.labelY = (shape.minY + shape.maxY) / 2;
    }
}

bool ReadLayer(GDALDatasetH ds, const char* name, std::vector<CWorldMap::Shape>& out, bool labels)
{
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, name);
    if (!layer)
        return false;
    OGR_L_ResetReading(layer);
    const int nameField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "NAME");
    for (;;) {
        FeaturePtr f(OGR_L_GetNextFeature(layer));
        if (!f)
            break;
        OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
        if (!g)
            continue;
        CWorldMap::Shape shape;
        AddGeometry(g, shape);
        if (shape.rings.empty())
            continue;
        if (labels && nameField >= 0) {
            shape.name = QString::fromUtf8(OGR_F_GetFieldAsString(f.get(), nameField)).toStdWString();
            SetLabelPoint(g, shape);
        }
        out.push_back(std::move(shape));
    }
    return true;
}

// The Web Mercator world of one tile: lon/lat to the tile's pixels.
struct TileProjection {
    double world; // 256 << level
    double ox, oy; // world pixels of the tile's corner
    double X(double lon) const { return (lon + 180.0) / 360.0 * world - ox; }
    double Y(double lat) const
    {
        lat = std::clamp(lat, -85.0511287798, 85.0511287798);
        const double s = std::sin(lat * 0.017453292519943295);
        return (1 - std::log((1 + s) / (1 - s)) * 0.15915494309189535) * world / 2 - oy;
    }
};

bool Overlaps(double minX, double minY, double maxX, double maxY, double l, double b, double r, double t)
{
    return maxX >= l && minX <= r && maxY >= b && minY <= t;
}

// Which sides of the tile (with a margin for pen widths) a pixel lies beyond.
int OutCode(const Gdiplus::PointF& pt)
{
    const float lo = -8, hi = 264;
    return (pt.X < lo ? 1 : 0) | (pt.X > hi ? 2 : 0) | (pt.Y < lo ? 4 : 0) | (pt.Y > hi ? 8 : 0);
}

// Adds the rings of a shape that reach the box to the path. A vertex is kept
// only when it is at least half a pixel from the one kept before it, and a
// vertex whose neighbours lie beyond the same side of the tile as it does is
// dropped: the chord that replaces it stays beyond that side, so neither the
// fill nor the lines inside the tile change, and the long outlines of large
// countries cost little at high levels.
void AddShape(const CWorldMap::Shape& shape, const TileProjection& p, double l, double b, double r, double t,
              Gdiplus::GraphicsPath& path, bool closed)
{
    std::vector<Gdiplus::PointF> pts;
    std::vector<int> codes;
    for (const CWorldMap::Ring& ring : shape.rings) {
        if (!Overlaps(ring.minX, ring.minY, ring.maxX, ring.maxY, l, b, r, t))
            continue;
        pts.clear();
        codes.clear();
        for (size_t i = 0; i + 1 < ring.xy.size(); i += 2) {
            const Gdiplus::PointF pt(Gdiplus::REAL(p.X(ring.xy[i])), Gdiplus::REAL(p.Y(ring.xy[i + 1])));
            const bool last = i + 2 >= ring.xy.size();
            if (!pts.empty() && !last && std::fabs(pt.X - pts.back().X) < 0.5f && std::fabs(pt.Y - pts.back().Y) < 0.5f)
                continue;
            const int code = OutCode(pt);
            const size_t n = pts.size();
            if (n >= 2 && (code & codes[n - 1] & codes[n - 2]) != 0) {
                pts.back() = pt;
                codes.back() = code;
                continue;
            }
            pts.push_back(pt);
            codes.push_back(code);
        }
        if (pts.size() < 2)
            continue;
        if (closed && pts.size() >= 3) {
            path.AddPolygon(pts.data(), Gdiplus::INT(pts.size()));
        } else {
            path.StartFigure();
            path.AddLines(pts.data(), Gdiplus::INT(pts.size()));
        }
    }
}

bool InsideRing(const CWorldMap::Ring& ring, double x, double y)
{
    bool inside = false;
    const size_t n = ring.xy.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = ring.xy[2 * i], yi = ring.xy[2 * i + 1];
        const double xj = ring.xy[2 * j], yj = ring.xy[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

} // namespace

CWorldMap::CWorldMap(const char* path) : m_strPath(path) {}

CWorldMap::~CWorldMap() = default;

BOOL CWorldMap::Load()
{
    std::call_once(m_once, [this] { m_bLoaded = ReadFile(); });
    return m_bLoaded;
}

BOOL CWorldMap::ReadFile()
{
    GDALAllRegister();
    DatasetPtr ds(GDALOpenEx(m_strPath, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds) {
        AfxTraceTime("world map: cannot open %s", m_strPath.GetString());
        return FALSE;
    }
    if (!ReadLayer(ds.get(), "countries", m_countries, true)) {
        AfxTraceTime("world map: %s has no countries layer", m_strPath.GetString());
        return FALSE;
    }
    ReadLayer(ds.get(), "states_provinces", m_provinces, false);
    ReadLayer(ds.get(), "disputed_borders", m_disputed, false);
    return TRUE;
}

CString CWorldMap::GetCountryName(int country)
{
    if (!Load() || country < 0 || size_t(country) >= m_countries.size())
        return CString();
    return CString(QString::fromStdWString(m_countries[size_t(country)].name).toUtf8().constData());
}

int CWorldMap::CountryAt(double lon, double lat)
{
    if (!Load())
        return -1;
    for (size_t i = 0; i < m_countries.size(); ++i) {
        const Shape& s = m_countries[i];
        if (!Overlaps(s.minX, s.minY, s.maxX, s.maxY, lon, lat, lon, lat))
            continue;
        bool inside = false; // even-odd over all rings, as the tiles are filled
        for (const Ring& r : s.rings)
            if (Overlaps(r.minX, r.minY, r.maxX, r.maxY, lon, lat, lon, lat) && InsideRing(r, lon, lat))
                inside = !inside;
        if (inside)
            return int(i);
    }
    return -1;
}

std::unique_ptr<Gdiplus::Bitmap> CWorldMap::RenderTile(long x, long y, int level, int names)
{
    if (level < 0 || level > 22 || x < 0 || y < 0 || x >= (1L << level) || y >= (1L << level) || !Load())
        return nullptr;
    using namespace Gdiplus;
    TileProjection p{std::ldexp(256.0, level), x * 256.0, y * 256.0};
    // The tile's box in degrees, a few pixels wider so lines at the edges join.
    const double margin = 4;
    const double l = (x * 256.0 - margin) / p.world * 360.0 - 180.0;
    const double r = ((x + 1) * 256.0 + margin) / p.world * 360.0 - 180.0;
    const double t = CCoordinate::PixelToLatitude(std::max(0.0, y * 256.0 - margin), level);
    const double bPixel = std::min(p.world - 1, (y + 1) * 256.0 + margin);
    const double b = y + 1 == (1L << level) ? -90.0 : CCoordinate::PixelToLatitude(bPixel, level);

    // Premultiplied, as the map draws it.
    auto bitmap = std::make_unique<Bitmap>(256, 256, PixelFormat32bppPARGB);
    QImage mask(256, 256, QImage::Format_Grayscale8); // land where non-zero, for the coast pass
    {
        Graphics g(bitmap.get());
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.Clear(Color(WATER));
        // Each country's outline is projected once and used three times.
        std::vector<std::unique_ptr<GraphicsPath>> countries;
        for (const Shape& s : m_countries)
            if (Overlaps(s.minX, s.minY, s.maxX, s.maxY, l, b, r, t)) {
                auto one = std::make_unique<GraphicsPath>(FillModeAlternate);
                AddShape(s, p, l, b, r, t, *one, true);
                countries.push_back(std::move(one));
            }
        SolidBrush landBrush{Color(LAND)};
        for (const auto& one : countries)
            g.FillPath(&landBrush, one.get());
        {
            Bitmap maskBitmap(256, 256, PixelFormat32bppARGB);
            Graphics mg(&maskBitmap);
            mg.Clear(Color(0xFF000000));
            SolidBrush white{Color(0xFFFFFFFF)};
            // Neighbours' outlines are thinned apart, leaving slivers between
            // them: stroked over, they are no sea that turns a border blue.
            Pen closeSlivers(Color(0xFFFFFFFF), 1.0f);
            closeSlivers.SetLineJoin(LineJoinRound);
            for (const auto& one : countries) {
                mg.FillPath(&white, one.get());
                mg.DrawPath(&closeSlivers, one.get());
            }
            mask = maskBitmap.ToQImage().convertToFormat(QImage::Format_Grayscale8);
        }
        if (level >= PROVINCE_LEVEL) {
            Pen pen(Color(PROVINCE), 1.0f);
            pen.SetDashStyle(DashStyleDash);
            pen.SetLineJoin(LineJoinRound);
            for (const Shape& s : m_provinces)
                if (Overlaps(s.minX, s.minY, s.maxX, s.maxY, l, b, r, t)) {
                    GraphicsPath one(FillModeAlternate);
                    AddShape(s, p, l, b, r, t, one, true);
                    g.DrawPath(&pen, &one);
                }
        }
        // Coast lines turn back on themselves within a pixel at low levels:
        // miter joins there stroked spikes far out into the sea.
        Pen border(Color(BORDER), 1.2f);
        border.SetLineJoin(LineJoinRound);
        for (const auto& one : countries)
            g.DrawPath(&border, one.get());
    }
    // Coasts: border pixels within two pixels of water take the coast colour; lines between
    // two countries have land on both sides and keep the border colour.
    QImage& pixels = bitmap->Pixels();
    const QRgb border = BORDER, water = WATER;
    auto nearWater = [&mask](int px, int py) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx >= 0 && qy >= 0 && qx < 256 && qy < 256 && mask.constScanLine(qy)[qx] < 128)
                    return true;
            }
        return false;
    };
    for (int py = 0; py < 256; ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(pixels.scanLine(py));
        for (int px = 0; px < 256; ++px) {
            const QRgb c = line[px];
            if (c == water || c == LAND)
                continue;
            // Anti-aliased border pixels are mixes; take the ones closer to the border colour.
            const int d = std::abs(qRed(c) - qRed(border)) + std::abs(qGreen(c) - qGreen(border)) +
                          std::abs(qBlue(c) - qBlue(border));
            if (d < 120 && nearWater(px, py))
                line[px] = COAST;
        }
    }
    {
        Graphics g(bitmap.get());
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        Pen disputed(Color(DISPUTED), 1.0f);
        disputed.SetDashStyle(DashStyleDot);
        disputed.SetLineJoin(LineJoinRound);
        for (const Shape& s : m_disputed)
            if (Overlaps(s.minX, s.minY, s.maxX, s.maxY, l, b, r, t)) {
                GraphicsPath one(FillModeAlternate);
                AddShape(s, p, l, b, r, t, one, false);
                g.DrawPath(&disputed, &one);
            }
    }
    if (names && level >= LABEL_LEVEL) {
        Graphics g(bitmap.get());
        g.SetTextRenderingHint(TextRenderingHintAntiAlias);
        Font font(L"Arial", level >= 6 ? 11.0f : 9.0f, FontStyleRegular, UnitPixel);
        SolidBrush ink{Color(LABEL)};
        for (const Shape& s : m_countries) {
            if (s.name.empty())
                continue;
            // A name is drawn when its country is wide enough on this level;
            // every tile the text reaches draws it at the same world position.
            const double width = (s.maxX - s.minX) / 360.0 * p.world;
            const double textWidth = 6.0 * double(s.name.size());
            if (width < textWidth * 1.5)
                continue;
            const double cx = p.X(s.labelX), cy = p.Y(s.labelY);
            if (cx + textWidth < 0 || cx - textWidth > 256 || cy + 16 < 0 || cy - 16 > 256)
                continue;
            RectF box;
            g.MeasureString(s.name.c_str(), INT(s.name.size()), &font, PointF(0, 0), &box);
            g.DrawString(s.name.c_str(), INT(s.name.size()), &font,
                         PointF(REAL(cx - box.Width / 2), REAL(cy - box.Height / 2)), &ink);
        }
    }
    return bitmap;
}

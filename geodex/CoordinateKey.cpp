// Tile keys, tile URLs and the 3D eye distance of CCoordinate.

#include "geodex/Coordinate.h"

#include "geodex/CoordMgr.h"
#include "geodex/Schemes.h"

#include <cstdlib>
#include <cstring>

using namespace geodex;

namespace {

using UKey = unsigned long long;

// Index and level share one number, index * 23 + level, so a level must stay within 0 to 22: level
// 23 of index 0 would read back as level 0 of index 1.
constexpr int LEVELS_PER_INDEX = 23;
constexpr UKey CITY3D_FIRST_BASE = 0xFFFFC00000000000ull;  // map index 54
constexpr UKey CITY3D_SECOND_BASE = 0xFFFF800000000000ull; // map index 55

DWORD HighWord(UKey key) { return DWORD(key >> 32); }

// x, y and level of an ordinary key: the level's digits from the coarsest.
void SplitKey(UKey key, long& x, long& y, long& level)
{
    // Bit 14 of the high word is bit 46 of the key. A stored number of 148 is 6 * 23 + 10 and
    // gives level 10.
    const DWORD z = HighWord(key) >> 14;
    level = long(z % LEVELS_PER_INDEX);
    x = y = 0;
    // Each turn doubles what has been read and appends one bit to x and y. At level 2 the low bits
    // 0110 give digit 2, then digit 1, ending at x = 2, y = 1.
    for (long i = 0; i < level; ++i) {
        x <<= 1;
        y <<= 1;
        const unsigned digit = unsigned(key & 3);
        if (digit & 1)
            y += 1;
        if (digit & 2)
            x += 1;
        key >>= 2;
    }
}

// Hosts of the built-in sources: ours to choose, no other part calls them.
constexpr const char* HOST_CITY3D_FIRST = "http://city3d-a.tiles.example";
constexpr const char* HOST_CITY3D_FIRST_SUB = "http://%s.city3d-a.tiles.example";
// No '-' here: the kind-1 URL turns every '-' into 'M' after the host is in.
constexpr const char* HOST_CITY3D_SEAMLESS = "http://seamless.city3d.tiles.example";
constexpr const char* HOST_CITY3D_BY_ID = "http://%s.city3d-c.tiles.example";
constexpr const char* HOST_CITY3D_USER = "http://city3d-user.tiles.example";
constexpr const char* HOST_CITY3D_SECOND = "http://city3d-b.tiles.example";
constexpr const char* HOST_TIANDITU = "http://tianditu.tiles.example";
constexpr const char* HOST_BING = "http://bing.tiles.example";
constexpr const char* HOST_REST = "http://rest.tiles.example";
constexpr const char* HOST_GSI = "http://gsi.tiles.example";
constexpr const char* HOST_WMS = "http://wms.tiles.example";

// Format reduces each doubled percent sign to one, which leaves the URL escapes %20 and %3A.
constexpr const char* TIANDITU_QUERY = "/DataServer?T=%s&X=%d&Y=%d&L=%d&INDATE=9999-01-01%%2000%%3A00%%3A00";

CString Tianditu(const char* layer, long x, long y, long level)
{
    CString url;
    url.Format(TIANDITU_QUERY, layer, int(x), int(y), int(level));
    return HOST_TIANDITU + url;
}

// Unpacks the fields that ConvertIndex packs: x in bits 0-15, y in 16-31, level in 32-35, row in
// 36-45. url keeps its old content when the row is past the list or, for index 54, when the kind
// is not 0 to 3.
void City3dUrl(UKey key, int index, CString& url)
{
    // The cast to short restores the sign: -3 is stored as 0xFFFD and reads back as -3.
    const int x = short(key & 0xFFFF);
    const int y = short((key >> 16) & 0xFFFF);
    const int level = int((key >> 32) & 0xF);
    const int row = int((key >> 36) & 0x3FF);
    if (row >= CCoordMgr::City3dCount())
        return;
    const CITY3D_ITEM& c = CCoordMgr::City3dItem(row);
    CString path, host;
    if (index == 55) {
        path.Format("/resource/mappic/%d/%d/lv%d/%d,%d.jpg", c.a, c.b, level, x, y);
        url = HOST_CITY3D_SECOND + path;
        return;
    }
    switch (c.kind) {
    case 0:
        path.Format("/cn/%s/zh-chs/mappic/png%d/%d,%d.png", c.id, level, x, y);
        if (c.subhost)
            host.Format(HOST_CITY3D_FIRST_SUB, c.subhost);
        else
            host = HOST_CITY3D_FIRST;
        url = host + path;
        break;
    case 1:
        path.Format("/seamless1/%s/mappic/png%d/%d,%d.jpg", c.id, level, x, y);
        url = HOST_CITY3D_SEAMLESS + path;
        // The replacement covers the whole URL, so tile number -3 is sent as M3 and a '-' in the
        // id changes too.
        url.Replace('-', 'M');
        break;
    case 2:
        path.Format("/cityresource2/cn/%s/zh-chs/mappic/png%d/%d,%d.png", c.id, level, x, y);
        host.Format(HOST_CITY3D_BY_ID, c.id);
        url = host + path;
        break;
    case 3:
        // The zoom is a power of two: level 1 gives 1 and level 4 gives 8. Level 0 needs its own
        // case because a shift by -1 is undefined.
        path.Format("/kangaroo/showmapuser/city2map.jsp?type=2&zoom=%d&x=%d&y=%d", level >= 1 ? 1 << (level - 1) : 0, x, y);
        url = HOST_CITY3D_USER + path;
        break;
    default:
        break;
    }
}

} // namespace

// Packs from the finest bit up, each turn pushing the earlier digits higher, so the coarsest ends
// in bits 0-1 where SplitKey starts. Tile (2, 1) at level 2 gives digit 1, then 1 * 4 + 2 = 6.
// Bits of x and y above the level are dropped.
unsigned __int64 CCoordinate::Convert(int x, int y, int z)
{
    UKey key = 0;
    const int level = z % LEVELS_PER_INDEX;
    for (int i = 0; i < level; ++i) {
        key <<= 2;
        key += 2 * (x & 1) + (y & 1);
        x >>= 1;
        y >>= 1;
    }
    // Digits fill at most 44 bits (level 22), so they cannot reach the number at bit 46.
    return key | (UKey(DWORD(z) << 14) << 32);
}

void CCoordinate::Convert(__int64 key, long& x, long& y)
{
    long level;
    SplitKey(UKey(key), x, y, level);
}

void CCoordinate::Convert(__int64 key, long& x, long& y, long& level, long& index)
{
    SplitKey(UKey(key), x, y, level);
    index = long((HighWord(UKey(key)) >> 14) / LEVELS_PER_INDEX);
}

void CCoordinate::Convert(__int64 key, double& lon, double& lat, double& metres)
{
    long x, y, level;
    SplitKey(UKey(key), x, y, level);
    lon = PixelToLongitude(x * 256.0, int(level));
    lat = PixelToLatitude(y * 256.0, int(level));
    // The equator's length divided by the tiles in a row: at level 10, 40075016.69 / 1024 is about
    // 39135.76 metres.
    metres = 40075016.68557849 / LevelSize(1, int(level));
}

// CalcURL keeps its text in the same m_str, so a call to either ends the use of a pointer the
// other returned.
const char* CCoordinate::Convert(__int64 key)
{
    long x, y, level;
    SplitKey(UKey(key), x, y, level);
    m_str.Format("&x=%d&y=%d&z=%d", int(x), int(y), int(level));
    return m_str;
}

// The 3D-city ranges must be tested before the division: their top 18 bits are 0x3FFFE and
// 0x3FFFF, and both would give the quotient 11397.
int GET_INDEX_FROM_URLID(unsigned __int64 key)
{
    const DWORD h = HighWord(key);
    if (h >= 0xFFFF8000u && h <= 0xFFFFBFFFu)
        return 55;
    if ((h & 0xFFFFC000u) == 0xFFFFC000u)
        return 54;
    return int((h >> 14) / LEVELS_PER_INDEX);
}

// Packs a 3D-city key for City3dUrl to read. The level must fit 4 bits and the row 10, otherwise
// they run into the row or the map index. Row 2, level 3 gives 35, from which 35 & 15 is 3 and 35
// >> 4 is 2.
unsigned __int64 CCoordinate::ConvertIndex(short x, short y, int level, int row, unsigned __int64 base)
{
    const UKey rowLevel = UKey(unsigned(row) * 16u + unsigned(level));
    // WORD strips the sign extension; without it a negative x or y would borrow from the field
    // above.
    return base + ((((rowLevel << 16) + WORD(y)) << 16) + WORD(x));
}

// Index 6 empties url outside levels 2 to 18; elsewhere a level or index without a source leaves
// the caller's text in place.
void CCoordinate::GetMapServerURL_del(unsigned __int64 key, CString& url)
{
    const int index = GET_INDEX_FROM_URLID(key);
    // These keys leave before SplitKey because their low bits are plain fields, not quadtree
    // digits.
    if (index == 54 || index == 55) {
        City3dUrl(key, index, url);
        return;
    }
    long x, y, level;
    SplitKey(key, x, y, level);
    CString path;
    switch (index) {
    case 6:
        if (level >= 2 && level <= 10)
            url = Tianditu("tdt_vip_img_2_10_120627", x, y, level);
        else if (level >= 11 && level <= 18) {
            path.Format("/tdt/DataServer?T=t_img_271224&X=%d&Y=%d&L=%d&INDATE=9999-01-01%%2000%%3A00%%3A00", int(x),
                        int(y), int(level));
            url = HOST_TIANDITU + path;
        } else
            url.Empty();
        break;
    case 11:
        if (level >= 2 && level <= 10)
            url = Tianditu("A0610_ImgAnno", x, y, level);
        else if (level >= 11 && level <= 12)
            url = Tianditu("B0530_eImgAnno", x, y, level);
        else if (level >= 13 && level <= 18)
            url = Tianditu("tdt_tran_dong_13_18_dyd", x, y, level);
        break;
    case 15: {
        CString quad;
        // One digit per level, coarsest first, with y as the high bit, the reverse of the tile
        // key's digits. Tile (2, 1) at level 2 becomes "12".
        for (long i = level - 1; i >= 0; --i)
            quad += char('0' + 2 * ((y >> i) & 1) + ((x >> i) & 1));
        if (level > 12)
            path.Format("/tiles/cmd/svhybrid?a=%s&g=993&dir=dir_n&n=z", quad.GetString());
        else
            path.Format("/comp/CompositionHandler/%s?mkt=en-us&it=A,G,L&shading=hill&n=z", quad.GetString());
        url = HOST_BING + path;
        break;
    }
    case 21:
        if (level >= 2 && level <= 10)
            url = Tianditu("A0512_EMap", x, y, level);
        else if (level >= 11 && level <= 18)
            url = Tianditu("tdt_vec_dong_11_18_dyd", x, y, level);
        break;
    case 25:
        if (level >= 2 && level <= 10)
            url = Tianditu("AB0512_Anno", x, y, level);
        else if (level <= 1 || (level >= 11 && level <= 18))
            url = Tianditu("tdt_vec_anno_dong_11_18_dyd", x, y, level);
        break;
    case 36:
        path.Format("/iserver/services/map-zy3/rest/maps/world/tileImage.jpg?scale=%g&x=%d&y=%d&width=256&height=256"
                    "&layersID=&transparent=true&t=1364347943796&origin={%%22x%%22:-180,%%22y%%22:90}",
                    LevelSize(1, int(level) - 2) * 6.760654286410621e-9, int(x), int(y));
        url = HOST_REST + path;
        break;
    case 99: {
        // The step halves as the level rises because a tile covers half the ground. The products
        // stay below 197 million, so they fit a 32-bit long.
        static const struct {
            int level;
            const char* form;
            long step, offsetX, offsetY;
        } gsi[] = {
            {15, "/data/60/new/%d/%d-%d-img.png", 6000, 124632000, 108156000},
            {16, "/data/30/new/%d/%d-%d-img.png", 3000, 124635000, 108156000},
            {17, "/data/15/new/%d/%d-%d-img.png", 1500, 124635000, 108156000},
        };
        for (const auto& g : gsi)
            if (g.level == level) {
                const long gx = g.step * x - g.offsetX, gy = g.step * y - g.offsetY;
                path.Format(g.form, int(gx), int(gx), int(gy));
                url = HOST_GSI + path;
            }
        break;
    }
    case 100: {
        const int l = int(level);
        // Web Mercator northing in metres. The factor is pi / 360, which halves lat + 90 and turns
        // it into radians; at the equator tan(45 degrees) is 1 and the result 0.
        auto northing = [](double lat) {
            return std::log(std::tan((lat + 90) * 0.008726646259971648)) * RAD_TO_DEG * METRES_PER_DEGREE;
        };
        const double west = PixelToLongitude(256.0 * x, l) * METRES_PER_DEGREE;
        const double east = PixelToLongitude(256.0 * (x + 1), l) * METRES_PER_DEGREE;
        // Tile rows count down from the north, so row y + 1 gives the southern edge. WMS 1.1.1
        // wants the box as west, south, east, north.
        const double south = northing(PixelToLatitude(256.0 * (y + 1), l));
        const double north = northing(PixelToLatitude(256.0 * y, l));
        path.Format("/cgi-bin/tilecache-2.11/tilecache.py?LAYERS=topomapper_gmerc&FORMAT=image%%2Fjpeg&SERVICE=WMS"
                    "&VERSION=1.1.1&REQUEST=GetMap&STYLES=&SRS=EPSG%%3A900913&BBOX=%f,%f,%f,%f&WIDTH=256&HEIGHT=256",
                    west, south, east, north);
        url = HOST_WMS + path;
        break;
    }
    default:
        break;
    }
}

// Finds the tile by truncating the fractional tile position, then hands its text to the other
// CalcURL, which sets m_pt and m_str. At level 3, longitude 116.4 gives 8 * 296.4 / 360 = 6.59, so
// x is 6.
const char* CCoordinate::CalcURL(int level, double lon, double lat)
{
    Normalize(lon, lat);
    const double n = LevelSize(1, level);
    const double fx = n * (lon + 180) / 360;
    const double fy = n * MercatorUnit(std::sin(lat * DEG_TO_RAD)) * 0.5;
    m_pt = CVec2Temp<double>(fx, fy);
    CString text;
    text.Format("&x=%d&y=%d&z=%d", int(fx), int(fy), level);
    CalcURL(text);
    return m_str;
}

// A key absent from the text counts as 0, since GetXYZ leaves that output as it was.
void CCoordinate::CalcURL(const char* text)
{
    long x = 0, y = 0, z = 0;
    GetXYZ(text, x, y, z);
    CalcImageCenter(x, y, int(z), m_pt);
    m_str = text;
}

// Keys may come in any order, but the first match counts even inside a longer name: "max=5&x=3"
// gives x = 5.
void CCoordinate::GetXYZ(const char* text, long& x, long& y, long& z)
{
    if (!text)
        return;
    const char* keys[] = {"x=", "y=", "z="};
    long* outs[] = {&x, &y, &z};
    for (int i = 0; i < 3; ++i)
        if (const char* p = std::strstr(text, keys[i]))
            *outs[i] = std::atol(p + 2);
}

// Calls CalcURL for the tile corner it leaves in m_pt, and so replaces m_str as well. Normalizing
// here is needed because CalcURL normalizes only its own copies, and longitude 190 would land a
// whole world width from the corner.
void CCoordinate::GetImageOffset(int level, double lon, double lat, CSize& offset)
{
    Normalize(lon, lat);
    CalcURL(level, lon, lat);
    offset.cx = int(LongitudeToPixel(lon, level) - LongitudeToPixel(m_pt.x, level));
    offset.cy = int(LatitudeToPixel(lat, level) - LatitudeToPixel(m_pt.y, level));
}

namespace {
// Eye distances of levels 2 to 21.
constexpr int LOOKAT[20] = {10123000, 7123000, 6321000, 5522000, 3436000, 539000, 305000, 180000, 133000, 69820,
                            76500,    58200,   23500,   9600,    4000,    2000,   1700,   1500,   1000,   0};
} // namespace

// Steps through the table without interpolating: level 5.9 gives entry 3, 5522000, like level 5.
// Level 1 and below give 20246000, level 22 and above give 600.
float CCoordinate::ZoomToLookat(float level)
{
    const float d = level - 2;
    if (!(d > -1)) // truncation toward zero gives a negative index
        return float(LOOKAT[0] * 2);
    if (d >= 20)
        return 600;
    return float(LOOKAT[int(d)]);
}

float CCoordinate::LookatToZoom(float distance)
{
    // This amounts to distance + 50, so a table distance passes the strict comparison with its own
    // entry: 539000 becomes 539050 and returns level 7.
    const float d = (distance * 0.01f + 0.5f) * 100;
    if (d >= LOOKAT[0])
        return 2;
    for (int i = 1; i <= 18; ++i) {
        if (LOOKAT[i] < d) {
            // Level 12 lies farther than level 11 in the table: where the next
            // entry is also passed and is the larger one, it is the closer
            // match, so every level's own distance maps back to that level.
            if (i < 18 && LOOKAT[i + 1] < d && LOOKAT[i + 1] > LOOKAT[i])
                return float(i + 3);
            return float(i + 2);
        }
    }
    // Reached when d is 1000 or less, a distance up to about 950; this covers both the 0 of level
    // 21 and the 600 of higher levels.
    return 21;
}

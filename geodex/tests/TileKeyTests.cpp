/*
 * Pins down the number formats and lookup tables behind the map tiles: the 64-bit tile key and the
 * urls made from it, the eye distance of each zoom level, the table of 3D cities, and the
 * northings read from a table. Most tests walk through a list of cases and call static functions
 * that need no setup. Only the GlobalMapper tests need a CCoordMgr object and the table hook. The
 * url tests rely on rows of the city table, so a change to its row order breaks both groups.
 */
#include "TableHook.h"

#include "geodex/CoordMgr.h"
#include "geodex/Coordinate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

// The bits from 46 up hold z, which is map index * 23 + level; below them each level takes two
// bits, x in the upper and y in the lower. The coarsest level sits in the lowest bits. For x = 3
// (011) and y = 5 (101) the digits are 1, 2, 3 from the coarsest, so the low part is 1 + 2 * 4 + 3
// * 16 = 0x39.
TEST(TileKeyTest, BuildAndSplit)
{
    struct Case {
        int x, y, z;
        unsigned long long key;
    };
    const Case cases[] = {
        {1, 0, 1, 0x0000400000000002ull},
        {0, 1, 1, 0x0000400000000001ull},
        {0, 0, 7, 7ull << 46},
        {3, 5, 23 * 2 + 3, (49ull << 46) | 0x39ull}, // digits 1, 2, 3 from the coarsest
        {(1 << 22) - 1, 0, 22, (22ull << 46) | 0x0000AAAAAAAAAAAull},
    };
    for (const auto& c : cases) {
        const unsigned long long key = CCoordinate::Convert(c.x, c.y, c.z);
        EXPECT_EQ(key, c.key) << c.x << "," << c.y << "," << c.z;
        long x = -1, y = -1, level = -1, index = -1;
        CCoordinate::Convert(key, x, y, level, index);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(level, c.z % 23);
        EXPECT_EQ(index, c.z / 23);
        EXPECT_EQ(GET_INDEX_FROM_URLID(key), c.z / 23);
        // The tile store takes the level back this way.
        EXPECT_EQ(long((key >> 46) % 23), c.z % 23);
    }
    CCoordinate c;
    // The text form drops the map index: z is 49 % 23 = 3.
    EXPECT_STREQ(c.Convert(CCoordinate::Convert(3, 5, 49)), "&x=3&y=5&z=3");
}

// The corner is the north-west one, and metres is the tile's width at the equator. Level 2 has
// four tiles across, so tile (2, 2) starts in the middle of the map at 0, 0 and is a quarter of
// the world wide.
TEST(TileKeyTest, CornerOfTheTile)
{
    double lon, lat, metres;
    CCoordinate::Convert(CCoordinate::Convert(0, 0, 0), lon, lat, metres);
    EXPECT_DOUBLE_EQ(lon, -180);
    EXPECT_NEAR(lat, 85.0511287798066, 1e-9);
    EXPECT_DOUBLE_EQ(metres, 40075016.68557849);
    CCoordinate::Convert(CCoordinate::Convert(2, 2, 2), lon, lat, metres);
    EXPECT_NEAR(lon, 0, 1e-12);
    EXPECT_NEAR(lat, 0, 1e-12);
    EXPECT_DOUBLE_EQ(metres, 40075016.68557849 / 4);
}

// The index is normally the high word >> 14, divided by 23. Two values are set apart: all 18 upper
// bits set means 54, and all but the lowest of them means 55. 0xFFFF7FFF lies just below both and
// follows the normal rule: 262141 / 23 = 11397.
TEST(TileKeyTest, MapIndexOfHighWords)
{
    struct Case {
        unsigned long long high;
        int index;
    };
    const Case cases[] = {
        {0xFFFFC000, 54}, {0xFFFFFFFF, 54}, {0xFFFF8000, 55}, {0xFFFFBFFF, 55}, {0xFFFF7FFF, 11397}, {0x00004000, 0},
        {0x00005C000 >> 0, (0x5C000 >> 14) / 23},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GET_INDEX_FROM_URLID(c.high << 32), c.index) << std::hex << c.high;
}

// City keys hold x in bits 0-15, y in bits 16-31, the level in bits 32-35 and the table row in
// bits 36-45. For row 5 and level 3 that gives the 053 in the expected key.
TEST(TileKeyTest, City3dKeys)
{
    EXPECT_EQ(CCoordinate::ConvertIndex(-1, 2, 3, 5, 0xFFFFC00000000000ull), 0xFFFFC0530002FFFFull);
    const unsigned long long second = CCoordinate::ConvertIndex(7, -3, 2, 146, 0xFFFF800000000000ull);
    EXPECT_EQ(GET_INDEX_FROM_URLID(second), 55);
    // x and y are stored as 16-bit two's complement, so they must be cast to short to get their
    // sign back.
    EXPECT_EQ(short(second & 0xFFFF), 7);
    EXPECT_EQ(short((second >> 16) & 0xFFFF), -3);
    EXPECT_EQ((second >> 32) & 0xF, 2u);
    EXPECT_EQ((second >> 36) & 0x3FF, 146u);
    // The largest level and row fill their fields completely and must not spill into the index
    // bits above.
    EXPECT_EQ(GET_INDEX_FROM_URLID(CCoordinate::ConvertIndex(0, 0, 15, 1023, 0xFFFFC00000000000ull)), 54);
}

// The row passed to ConvertIndex picks the city, and the city's kind picks the form of the url.
// Row 32, for example, is guiyang with kind 1. Ordinary keys are written as index * 23 + level.
TEST(TileKeyTest, UrlsOfTheBuiltInSources)
{
    struct Case {
        const char* what;
        unsigned long long key;
        const char* contains; // "" for an empty url, null for unchanged
    };
    const unsigned long long first = 0xFFFFC00000000000ull, second = 0xFFFF800000000000ull;
    const Case cases[] = {
        {"second source", CCoordinate::ConvertIndex(5, 7, 3, 1, second), "/resource/mappic/2/3/lv3/5,7.jpg"},
        {"kind 0", CCoordinate::ConvertIndex(5, 7, 3, 1, first), "/cn/beijing/zh-chs/mappic/png3/5,7.png"},
        {"kind 0 with a sub-host", CCoordinate::ConvertIndex(5, 7, 3, 143, first), "http://cpic3."},
        {"kind 1, '-' becomes 'M'", CCoordinate::ConvertIndex(-1, 7, 3, 32, first), "/seamless1/guiyang/mappic/png3/M1,7.jpg"},
        {"kind 2", CCoordinate::ConvertIndex(1, 2, 4, 145, first), "/cityresource2/cn/dongjing/zh-chs/mappic/png4/1,2.png"},
        {"kind 3", CCoordinate::ConvertIndex(1, 2, 3, 89, first), "city2map.jsp?type=2&zoom=4&x=1&y=2"},
        {"kind 4 leaves it", CCoordinate::ConvertIndex(1, 2, 3, 146, first), nullptr},
        {"tianditu level 1", CCoordinate::Convert(0, 0, 6 * 23 + 1), ""},
        {"tianditu level 5", CCoordinate::Convert(3, 4, 6 * 23 + 5), "T=tdt_vip_img_2_10_120627&X=3&Y=4&L=5&INDATE=9999-01-01%2000%3A00%3A00"},
        {"tianditu level 12", CCoordinate::Convert(3, 4, 6 * 23 + 12), "/tdt/DataServer?T=t_img_271224&X=3&Y=4&L=12"},
        {"labels 11", CCoordinate::Convert(3, 4, 11 * 23 + 12), "T=B0530_eImgAnno"},
        {"vector labels 1", CCoordinate::Convert(1, 1, 25 * 23 + 1), "T=tdt_vec_anno_dong_11_18_dyd"},
        {"bing quadkey", CCoordinate::Convert(3, 5, 15 * 23 + 3), "/comp/CompositionHandler/213?mkt=en-us"},
        {"gsi 16", CCoordinate::Convert(41545, 36052, 99 * 23 + 16), "/data/30/new/0/0-0-img.png"},
        {"unknown index", CCoordinate::Convert(1, 1, 40 * 23 + 3), nullptr},
    };
    for (const auto& c : cases) {
        // The starting text tells a url that was left alone from one that was emptied.
        CString url = "unchanged";
        CCoordinate::GetMapServerURL_del(c.key, url);
        // The null test has to come first, because the next branch reads the first character.
        if (!c.contains)
            EXPECT_STREQ(url, "unchanged") << c.what;
        else if (!*c.contains)
            EXPECT_TRUE(url.IsEmpty()) << c.what;
        else
            EXPECT_NE(url.Find(c.contains), -1) << c.what << ": " << url.GetString();
    }

    // Only the tile numbers' signs turn into 'M': the host stays as it is.
    CString seamless;
    CCoordinate::GetMapServerURL_del(CCoordinate::ConvertIndex(-1, -7, 3, 32, first), seamless);
    EXPECT_EQ(seamless.Find('M'), seamless.Find("M1,M7.jpg")) << seamless.GetString();
}

TEST(TileKeyTest, TileUrlTexts)
{
    CCoordinate c;
    // At level 1 the world is two by two tiles. 10 degrees east is in the right half (x = 1) and
    // 10 degrees north in the upper half (y = 0). WorkPoint then holds that tile's north-west
    // corner.
    EXPECT_STREQ(c.CalcURL(1, 10, 10), "&x=1&y=0&z=1");
    EXPECT_NEAR(c.WorkPoint().x, 0, 1e-12);
    EXPECT_NEAR(c.WorkPoint().y, 85.0511287798066, 1e-9);

    long x = -1, y = -1, z = -1;
    c.GetXYZ("z=4&x=12", x, y, z);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -1); // missing: unchanged
    EXPECT_EQ(z, 4);

    // The point's pixel inside its tile.
    CSize offset;
    c.GetImageOffset(10, 116.391, 39.907, offset);
    const double px = CCoordinate::LongitudeToPixel(116.391, 10), py = CCoordinate::LatitudeToPixel(39.907, 10);
    // Tiles are 256 pixels wide and high, so the remainder of the whole pixel number is the place
    // inside the tile.
    EXPECT_EQ(offset.cx, int(px) % 256);
    EXPECT_EQ(offset.cy, int(py) % 256);
}

// From level 2 on the fraction is cut off, so 12.9 reads level 12's distance. Between 1 and 2,
// however, 1.9 already gets level 2's. Levels 0 and 1 share one distance, and so do 22 and 30.
TEST(EyeDistanceTest, ZoomToLookat)
{
    struct Case {
        float level, distance;
    };
    const Case cases[] = {{1.9f, 10123000}, {1.0f, 20246000}, {0.0f, 20246000}, {2, 10123000}, {12, 76500},
                          {12.9f, 76500},   {21, 0},           {21.5f, 0},       {22, 600},      {30, 600}};
    for (const auto& c : cases)
        EXPECT_EQ(CCoordinate::ZoomToLookat(c.level), c.distance) << c.level;
}

// The result stays between 2 and 21 in these cases, however far or near the eye is.
TEST(EyeDistanceTest, LookatToZoom)
{
    struct Case {
        float distance, level;
    };
    // 76500 is level 12's own distance: it used to give 11.
    const Case cases[] = {{2e7f, 2}, {10123000, 2}, {76500, 12}, {69820, 11}, {70000, 11},
                          {58200, 13}, {10, 21},     {0, 21},     {1000, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(CCoordinate::LookatToZoom(c.distance), c.level) << c.distance;
    // Every whole level comes back.
    for (int level = 2; level <= 21; ++level)
        EXPECT_EQ(CCoordinate::LookatToZoom(CCoordinate::ZoomToLookat(float(level))), float(level)) << level;
}

// A row with an empty id is a group heading and has no levels. 25 of the 147 rows are headings,
// which leaves 122 cities, and their ids must differ.
TEST(City3dTableTest, RowsAndGroups)
{
    ASSERT_EQ(CCoordMgr::City3dCount(), 147);
    EXPECT_EQ(CCoordMgr::City3dData(), &CCoordMgr::City3dItem(0));
    int groups = 0;
    std::set<std::string> ids;
    for (int i = 0; i < CCoordMgr::City3dCount(); ++i) {
        const CITY3D_ITEM& c = CCoordMgr::City3dItem(i);
        if (!*c.id) {
            ++groups;
            EXPECT_EQ(c.level, -1) << c.name;
            EXPECT_EQ(c.level2, -1) << c.name;
        } else {
            EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
            EXPECT_GE(c.kind, 0);
            EXPECT_LE(c.kind, 5);
        }
    }
    EXPECT_EQ(groups, 25);
    struct Row {
        int row;
        const char *name, *id;
        int kind, x, y, level, a, b, x2, y2, level2;
    };
    const Row rows[] = {
        {1, "北京", "beijing", 0, 20, 29, 1, 2, 3, 1059, 1071, 3},
        {4, "重庆(云)", "chongqing2", 5, 218, 205, 4, 4, 3, 1018, 1054, -1},
        {6, "澳门", "aomen", 0, 26, 46, -1, 9, 3, 553, 527, 3},
        {32, "贵阳", "guiyang", 1, 2, 0, 6, 10, 3, 632, 587, 3},
        {53, "长沙", "changsha", 1, -15, 14, 2, 32, 3, 546, 525, -1},
        {87, "临沂", "linyi", 1, 7, 16, 1, 0, 0, 0, 0, -1},
        {89, "青岛-城阳", "chengyang", 3, 0, 0, 3, 0, 0, 0, 0, -1},
        {143, "临安", "linan", 0, 9, -110, 1, 23, 3, 538, 536, -1},
        {145, "东京", "dongjing", 2, 4, 3, 1, 23, 3, 538, 536, -1},
        {146, "惠灵顿", "wellington", 4, 7, 9, 4, 23, 3, 538, 536, -1},
    };
    for (const auto& r : rows) {
        const CITY3D_ITEM& c = CCoordMgr::City3dItem(r.row);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_STREQ(c.id, r.id);
        EXPECT_EQ(c.kind, r.kind) << r.id;
        EXPECT_EQ(c.x, r.x) << r.id;
        EXPECT_EQ(c.y, r.y) << r.id;
        EXPECT_EQ(c.level, r.level) << r.id;
        EXPECT_EQ(c.a, r.a) << r.id;
        EXPECT_EQ(c.b, r.b) << r.id;
        EXPECT_EQ(c.x2, r.x2) << r.id;
        EXPECT_EQ(c.y2, r.y2) << r.id;
        EXPECT_EQ(c.level2, r.level2) << r.id;
        // Of the rows listed here only 143 has a sub-host; the others must hold null there, not an
        // empty text.
        EXPECT_EQ(c.subhost != nullptr, r.row == 143) << r.id;
    }
    EXPECT_STREQ(CCoordMgr::City3dItem(143).subhost, "cpic3");
    EXPECT_STREQ(CCoordMgr::City3dItem(0).name, "直辖市");
    EXPECT_STREQ(CCoordMgr::City3dItem(144).name, "国外");
}

// A row number cut out of a key can be up to 1023, far beyond the 147 rows. The lookup must still
// return an item that can be read, with an empty id and no levels. 147 is the first row past the
// end.
TEST(City3dTableTest, RowsOutsideTheTableHaveNoMaps)
{
    for (int row : {-1, 147, 100000}) {
        const CITY3D_ITEM& c = CCoordMgr::City3dItem(row);
        EXPECT_STREQ(c.id, "") << row;
        EXPECT_EQ(c.level, -1) << row;
        EXPECT_EQ(c.level2, -1) << row;
    }
}

// Argument 1 reads x, y and level; 0 reads x2, y2 and level2. In both cases here the divisor
// equals 1024 / 2^level: 512 for level 1 and 128 for level 3.
TEST(City3dTableTest, DefaultCenters)
{
    const CITY3D_ITEM& beijing = CCoordMgr::City3dItem(1);
    const CVec3Temp<double> first = beijing.GetDefaultCenter(1);
    EXPECT_DOUBLE_EQ(first.x, 20.0 / 512);
    EXPECT_DOUBLE_EQ(first.y, 29.0 / 512);
    EXPECT_DOUBLE_EQ(first.z, 1);
    const CVec3Temp<double> other = beijing.GetDefaultCenter(0);
    EXPECT_DOUBLE_EQ(other.x, 1059.0 / 128);
    EXPECT_DOUBLE_EQ(other.y, 1071.0 / 128);
    EXPECT_DOUBLE_EQ(other.z, 3);
}

TEST(GlobalMapperTest, NorthingsFromTheTable)
{
    // The hook is declared before the manager, so it is in place first and removed last.
    ScopedTableHook hook;
    CCoordMgr mgr;
    struct Case {
        double lat;
        int result;
    };
    // Spherical Mercator: R * ln(tan(45 degrees + lat / 2)). lat * pi / 360 is half the latitude
    // in radians. For 45 degrees this gives about 5621521 m.
    auto northing = [](double lat) { return 6378137.0 * std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    for (double lat : {0.0, 12.3456, 45.0, -45.0, 85.9, 86.0, -86.0}) {
        double x = 10, y = lat;
        ASSERT_EQ(mgr.GetCoordinateGlobalMapper(x, y), 1) << lat;
        EXPECT_DOUBLE_EQ(x, 10 * 111319.49079327358);
        // The latitude is taken as a float and the table holds floats: within
        // the float spacing of the northing (2 m at 86 degrees).
        EXPECT_NEAR(y, northing(float(lat)), 2.0) << lat;
    }
    // Beyond 86 degrees the call returns 0 and must leave both values untouched.
    double x = 10, y = -86.5;
    EXPECT_EQ(mgr.GetCoordinateGlobalMapper(x, y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -86.5);
    // Eight conversions ask the loader only once, so the manager has to keep the table.
    EXPECT_EQ(hook.Requests("glcd0"), 1);
}

TEST(GlobalMapperTest, ShortTableIsNoTable)
{
    ScopedTableHook::Table shortTable;
    shortTable.values = ScopedTableHook::GeneratedTable("glcd0");
    // There are 3600 values per degree, so 86 degrees is value 309600. It is still present after
    // the cut, but value 309601, its neighbour, is not.
    shortTable.values.resize(309601); // one short of 86 degrees and its neighbour
    ScopedTableHook hook({{"glcd0", shortTable}});
    CCoordMgr mgr;
    double x = 1, y = 86;
    EXPECT_EQ(mgr.GetCoordinateGlobalMapper(x, y), 0);
    EXPECT_EQ(y, 86);
}

// The tile-coordinate dialog's sums: a point and a level to the tile's
// numbers, key and address, and a key back to the tile, for the Web
// Mercator, ArcGIS and flat (Google Earth) schemes.

#include "tilestore/DlgTileCoord.h"

#include "geodex/Coordinate.h"
#include "geodex/Coordinate_arcgis.h"
#include "geodex/Coordinate_geflat.h"
#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

// Id and index get the same number; the index is the part that matters for keys, which the tests
// expect to hold index * 23 + tile level. With maxLevel 22 the levels 0 to 22 fill exactly those
// 23 places, so the numbers of two sources cannot meet.
MAPSERVER Server(int coord, int index)
{
    MAPSERVER s;
    s.id = index;
    s.index = index;
    s.coord = coord;
    s.maxLevel = 22;
    s.url = "http://tiles.test/{z}/{x}/{y}.png";
    return s;
}

// Fills in the address pattern of Server by hand, so the address under test is compared with one
// made without the dialog's code.
CString Url(int z, long x, long y)
{
    CString url;
    url.Format("http://tiles.test/%d/%ld/%ld.png", z, x, y);
    return url;
}

} // namespace

// Takes each point to its tile, then the key back to a point. The way back yields the tile's
// north-west corner, not the point itself, so the checks are equal tile numbers, a corner no
// further east or south than the point, and the same key for a point just inside that corner.
TEST(TileCoord, PointToTileAndBack)
{
    struct Row {
        int coord;
        double lon, lat;
        int level;
        long x, y; // tile numbers
        // One less than level for coord 2; this number, not level, goes into the key and the
        // address.
        int tileLevel;
        const char* source;
    };
    // World pixels over 256, floored, give the tile number. In Web Mercator at level 10, longitude
    // 116.39 lies 843.06 tiles from the west edge, hence column 843.
    auto geodex = [](double (*lonToPx)(double, int), double (*latToPx)(double, int), double lon, double lat, int level) {
        return std::pair<long, long>(long(std::floor(lonToPx(lon, level) / 256)), long(std::floor(latToPx(lat, level) / 256)));
    };
    const auto arc = geodex(CCoordinate_arcgis::LongitudeToPixel, CCoordinate_arcgis::LatitudeToPixel, 116.39, 39.9, 10);
    const auto flat = geodex(CCoordinate_geflat::LongitudeToPixel, CCoordinate_geflat::LatitudeToPixel, 116.39, 39.9, 10);
    const auto mercator = geodex(CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel, -74.0445, 40.6892, 16);
    const Row rows[] = {
        {1, 116.39, 39.9, 10, 843, 388, 10, "the slippy-map formula"},
        {1, -74.0445, 40.6892, 16, 19288, 24645, 16, "the slippy-map formula"},
        {1, -74.0445, 40.6892, 16, mercator.first, mercator.second, 16, "geodex"},
        {2, 116.39, 39.9, 10, arc.first, arc.second, 9, "geodex (ArcGIS tiles one level lower)"},
        {3, 116.39, 39.9, 10, flat.first, flat.second, 10, "geodex"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.coord) + " " + row.source);
        const MAPSERVER server = Server(row.coord, 7);
        const TILE_COORD tile = CDlgTileCoord::PointToTile(server, row.lon, row.lat, row.level);
        EXPECT_EQ(tile.x, row.x);
        EXPECT_EQ(tile.y, row.y);
        EXPECT_EQ(tile.tileLevel, row.tileLevel);
        // Source 7 at tile level 10 gives 7 * 23 + 10 = 171; the ArcGIS row, at tile level 9,
        // gives 170.
        EXPECT_EQ(tile.key, CCoordinate::Convert(int(row.x), int(row.y), 7 * 23 + row.tileLevel));
        EXPECT_EQ(tile.url, Url(row.tileLevel, row.x, row.y));
        // Back: the same tile, whose north-west corner is just outside its neighbours.
        TILE_COORD back;
        double lon = 0, lat = 0;
        ASSERT_TRUE(CDlgTileCoord::KeyToPoint(server, tile.key, back, lon, lat));
        EXPECT_EQ(back.x, row.x);
        EXPECT_EQ(back.y, row.y);
        EXPECT_EQ(back.tileLevel, row.tileLevel);
        EXPECT_EQ(back.url, tile.url);
        EXPECT_LE(lon, row.lon);
        EXPECT_GE(lat, row.lat);
        // The corner is shared with the neighbouring tiles, and rounding could pick one of them; a
        // billionth of a degree east and south lands inside. The level passed is row.level,
        // because PointToTile itself lowers it for ArcGIS.
        const TILE_COORD inside = CDlgTileCoord::PointToTile(server, lon + 1e-9, lat - 1e-9, row.level);
        EXPECT_EQ(inside.key, tile.key);
        // A key of another source is refused.
        EXPECT_FALSE(CDlgTileCoord::KeyToPoint(Server(row.coord, 8), tile.key, back, lon, lat));
    }
}

TEST(TileCoord, DialogBothWays)
{
    const auto folder = testing_support::MakeTempFolder("tilecoord");
    const std::string path = (folder / "layers.json").string();
    std::ofstream(path) << "{\"companies\": [\"c\"], \"layers\": [{\"id\": 5, \"index\": 5, \"name\": \"A\", \"company\": 0,"
                           " \"kind\": 0, \"coord\": 1, \"shown\": 1, \"url\": \"http://tiles.test/{z}/{x}/{y}.png\"}]}";
    CLayerMgr layers;
    ASSERT_EQ(layers.LoadLayers(path.c_str()), 1);
    CLayerMgr* previous = theLayers;
    // The dialog finds its layers through this global, so it has to be set before the dialog is
    // built.
    theLayers = &layers;
    {
        CDlgTileCoord dialog;
        ASSERT_EQ(dialog.findChild<QComboBox*>(ControlName(CDlgTileCoord::IDC_LAYER))->count(), 1);
        dialog.findChild<QDoubleSpinBox*>(ControlName(CDlgTileCoord::IDC_LONGITUDE))->setValue(116.39);
        dialog.findChild<QDoubleSpinBox*>(ControlName(CDlgTileCoord::IDC_LATITUDE))->setValue(39.9);
        dialog.findChild<QSpinBox*>(ControlName(CDlgTileCoord::IDC_LEVEL))->setValue(10);
        dialog.OnCommand(CDlgTileCoord::IDC_TO_TILE);
        // The layer's index is 5, so the level part is 5 * 23 + 10 = 125.
        const unsigned __int64 key = CCoordinate::Convert(843, 388, 5 * 23 + 10);
        EXPECT_EQ(dialog.findChild<QLineEdit*>(ControlName(CDlgTileCoord::IDC_KEY))->text().toULongLong(), key);
        EXPECT_NE(dialog.GetResultText().Find("http://tiles.test/10/843/388.png"), -1) << dialog.GetResultText().GetString();
        // Overwritten so that the longitude read after the next command must come from the key.
        dialog.findChild<QDoubleSpinBox*>(ControlName(CDlgTileCoord::IDC_LONGITUDE))->setValue(0);
        dialog.OnCommand(CDlgTileCoord::IDC_TO_POINT);
        const double lon = dialog.findChild<QDoubleSpinBox*>(ControlName(CDlgTileCoord::IDC_LONGITUDE))->value();
        // The west edge of column 843 at level 10, about 116.367, not the 116.39 entered first.
        EXPECT_NEAR(lon, 843.0 / 1024 * 360 - 180, 1e-6);
        // The trailing letter makes this no number; the refusal is recognised by a piece of its
        // message.
        dialog.findChild<QLineEdit*>(ControlName(CDlgTileCoord::IDC_KEY))->setText("12x");
        dialog.OnCommand(CDlgTileCoord::IDC_TO_POINT);
        EXPECT_NE(dialog.GetResultText().Find("不是"), -1);
    }
    // Put back after the dialog's block has ended, since layers is a local of this test.
    theLayers = previous;
}

// The imagery-date dialog: a layer's tiles at the map's centre, level by
// level, with the day the cache stored each, and the layer's imagery version
// beside the newest one known.

#include "tilestore/DlgImageDate.h"

#include "basekit/DialogEx.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "testing/Testing.h"
#include "tilestore/DlgTileCoord.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The 2D map as the dialog sees it: a centre.
class CentreMap : public CMapMgr {
public:
    // No window is created for this map. The dialog takes the place and the level from m_vCenter,
    // which SetUp fills in.
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
};

// Dates are shown in local time: the tests fix the zone.
class UtcZone {
public:
    UtcZone()
    {
        // A missing TZ and an empty one mean different things, so m_had records whether the
        // variable was there at all.
        if (const char* tz = std::getenv("TZ"))
            m_saved = tz, m_had = true;
        setenv("TZ", "UTC", 1);
        // The C library keeps the zone it has read; tzset makes it read the changed variable.
        tzset();
    }
    ~UtcZone()
    {
        if (m_had)
            setenv("TZ", m_saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_saved;
    bool m_had = false;
};

// The day a tile was stored, as an older run of the program left it.
void SetStoredTime(const std::string& cacheFile, unsigned __int64 key, long long seconds)
{
    // The time is written through a connection of its own, because AddImageData takes no time as
    // an argument. The function returns void, as ASSERT macros need.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(cacheFile.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE tiles SET time = ? WHERE key = ?", -1, &st, nullptr), SQLITE_OK);
    sqlite3_bind_int64(st, 1, seconds);
    sqlite3_int64 row;
    static_assert(sizeof row == sizeof key);
    // SQLite integers are signed, so the key is copied bit for bit: a key with all 64 bits set is
    // bound as -1. The size check above keeps the copy from cutting it short.
    std::memcpy(&row, &key, sizeof row);
    sqlite3_bind_int64(st, 2, row);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so the count of changed rows is what
    // proves the tile was there.
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The dialog reads its layers, options, tiles and map centre from global pointers. The fixture
// points all four at its own members and keeps the old values for TearDown.
class ImageDate : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testing_support::MakeTempFolder("imagedate");
        const std::string path = (m_dir / "layers.json").string();
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when LoadLayers reads it. Layer 5 carries v=900 in its address and levels 3 to
        // 8; layer 6 has no version and levels 3 to 4.
        std::ofstream(path) << "{\"companies\": [\"谷歌\"], \"layers\": ["
                               "{\"id\": 5, \"index\": 5, \"name\": \"卫星\", \"company\": 0, \"kind\": 0, \"coord\": 1,"
                               " \"shown\": 1, \"minLevel\": 3, \"maxLevel\": 8,"
                               " \"url\": \"http://kh.test/kh?v=900&x={x}&y={y}&z={z}\"},"
                               "{\"id\": 6, \"index\": 6, \"name\": \"街道\", \"company\": 0, \"kind\": 0, \"coord\": 1,"
                               " \"shown\": 1, \"minLevel\": 3, \"maxLevel\": 4, \"url\": \"http://st.test/{z}/{x}/{y}.png\"}]}";
        ASSERT_EQ(m_layers.LoadLayers(path.c_str()), 2);
        m_prevLayers = theLayers;
        theLayers = &m_layers;
        m_prevOption = theOption;
        theOption = &m_option;
        // The newest known version is set above the 900 in layer 5's address, so that layer counts
        // as the older one.
        m_option.m_GoogleEarth.m_nImageryVersion = 950;
        std::filesystem::create_directories(m_dir / "cache");
        m_mgr.OnInitialize((m_dir / "cache").string().c_str(), 1);
        m_prevMgr = theImageMgr;
        theImageMgr = &m_mgr;
        m_prevMap = the2dMap;
        the2dMap = &m_map;
        // The third value is the zoom level. Its fraction shows that the dialog reduces 6.4 to
        // level 6 before it picks a row.
        m_map.m_vCenter = CVec3Temp<double>(LON, LAT, 6.4);
    }
    // The pointers go back here, while the members they point to still exist; the members are
    // destroyed only after TearDown.
    void TearDown() override
    {
        the2dMap = m_prevMap;
        theImageMgr = m_prevMgr;
        theOption = m_prevOption;
        theLayers = m_prevLayers;
    }

    // Stores a tile for the spot the map is centred on and then dates it. The order matters, as
    // SetStoredTime changes a row that must already exist. The size is 100 plus the level, so 105
    // bytes in a row can only be the tile of level 5.
    unsigned __int64 StoreTile(int id, int level, long long seconds)
    {
        const MAPSERVER_PTR server = m_layers.GetMapServerById(id);
        const TILE_COORD tile = CDlgTileCoord::PointToTile(*server, LON, LAT, level);
        CImageFile* file = m_mgr.GetImageFile(id);
        EXPECT_NE(file, nullptr);
        const std::string bytes(100 + level, 'p');
        EXPECT_TRUE(file && file->AddImageData(tile.key, bytes.data(), int(bytes.size()), 1));
        SetStoredTime(std::string(file->GetPathName().GetString()), tile.key, seconds);
        return tile.key;
    }

    // A missing table or cell gives the text (none), so the test fails on a readable comparison
    // instead of a null pointer.
    static QString Cell(CDlgImageDate& dialog, int row, int column)
    {
        auto* table = dialog.findChild<QTableWidget*>(ControlName(CDlgImageDate::IDC_DATES));
        return table && table->item(row, column) ? table->item(row, column)->text() : QString("(none)");
    }
    static QString Label(CDlgImageDate& dialog, UINT id)
    {
        auto* label = dialog.findChild<QLabel*>(ControlName(id));
        return label ? label->text() : QString("(none)");
    }

    static constexpr double LON = 116.391, LAT = 39.907;
    std::filesystem::path m_dir;
    CLayerMgr m_layers;
    CLayerMgr* m_prevLayers = nullptr;
    COption m_option;
    COption* m_prevOption = nullptr;
    CImageMgr m_mgr;
    CImageMgr* m_prevMgr = nullptr;
    CentreMap m_map;
    CChildView* m_prevMap = nullptr;
    // As a member, the zone is set before SetUp runs and put back after TearDown, so it covers the
    // whole test.
    UtcZone m_zone;
};

} // namespace

// A version counts only as a positive number that fits into an int. An empty value, a minus sign
// and 99999999999, which is above 2147483647, all give 0, as do an address without v= and a null
// pointer.
TEST(ImageDateVersion, NumberInTheAddress)
{
    struct Row {
        const char* url;
        int version;
    } const rows[] = {
        {"http://kh.test/kh?v=979&x={x}&y={y}&z={z}", 979},
        {"https://khm{s}.test/kh?v=12", 12},
        {"http://kh.test/kh?v=&x={x}", 0},
        {"http://kh.test/kh?v=-3", 0},
        {"http://kh.test/kh?v=99999999999", 0},
        {"http://tiles.test/{z}/{x}/{y}.png", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CDlgImageDate::GetUrlVersion(row.url), row.version) << (row.url ? row.url : "null");
}

TEST_F(ImageDate, RowsOfEveryLevelWithTheCachedDays)
{
    // 2026-03-01 08:30 and 2025-11-20 17:05 (UTC).
    const unsigned __int64 k5 = StoreTile(5, 5, 1772353800);
    // The finer level gets the older day, so the earliest and newest days in the summary cannot be
    // right by merely following the order of the rows.
    StoreTile(5, 7, 1763658300);
    CDlgImageDate dialog(5);
    auto* table = dialog.findChild<QTableWidget*>(ControlName(CDlgImageDate::IDC_DATES));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 6) << "levels 3 to 8";
    struct Row {
        const char* level;
        const char* date;
        const char* size;
    } const rows[] = {
        {"3", "未缓存", ""},          {"4", "未缓存", ""},          {"5", "2026-03-01 08:30", "105"},
        {"6", "未缓存", ""},          {"7", "2025-11-20 17:05", "107"}, {"8", "未缓存", ""},
    };
    // Row r shows level 3 + r. Levels without a stored tile keep their row, with the text for not
    // cached and an empty size.
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(Cell(dialog, r, CDlgImageDate::COLUMN_LEVEL), QString::fromUtf8(rows[r].level)) << r;
        EXPECT_EQ(Cell(dialog, r, CDlgImageDate::COLUMN_DATE), QString::fromUtf8(rows[r].date)) << r;
        EXPECT_EQ(Cell(dialog, r, CDlgImageDate::COLUMN_SIZE), QString::fromUtf8(rows[r].size)) << r;
    }
    // The tile column names the tile of the centre: 843, 388 at level 10 is 26, 12 at level 5.
    EXPECT_EQ(Cell(dialog, 2, CDlgImageDate::COLUMN_TILE), QString("26, 12"));
    // The level cell carries the full tile key as its user data, so a row can be traced back to
    // its tile without reading the text.
    EXPECT_EQ(table->item(2, 0)->data(Qt::UserRole).toULongLong(), k5);
    // The row of the map's level is the chosen one.
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    // The centre's level is 6 and the first row is level 3, so the chosen row is 6 - 3 = 3.
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 3) << "level 6";
    EXPECT_EQ(Label(dialog, CDlgImageDate::IDC_LAYER), QString::fromUtf8("图层: 谷歌 - 卫星"));
    EXPECT_EQ(Label(dialog, CDlgImageDate::IDC_CENTER), QString::fromUtf8("中心: 经度 116.391000, 纬度 39.907000, 级别 6"));
    // The 900 comes from the layer's address and the 950 from the options; as the first is lower,
    // the label adds that the layer's imagery is older.
    EXPECT_EQ(Label(dialog, CDlgImageDate::IDC_VERSION),
              QString::fromUtf8("图层影像版本: 900; 最新影像版本: 950 (图层的影像较旧)"));
    EXPECT_EQ(Label(dialog, CDlgImageDate::IDC_SUMMARY),
              QString::fromUtf8("缓存了 2 个级别 (共 6 个), 最早 2025-11-20 17:05, 最新 2026-03-01 08:30。"));
    // The copy holds what the dialog shows.
    const CString text = dialog.GetText();
    // The copied text puts the columns of a row in the order level, tile, day and size, with a tab
    // between them.
    EXPECT_NE(text.Find("5\t26, 12\t2026-03-01 08:30\t105"), -1) << text.GetString();
}

TEST_F(ImageDate, AnotherLayerAnotherPlaceAndNoCache)
{
    StoreTile(5, 5, 1772353800);
    // The street layer has none of the satellite layer's tiles.
    CDlgImageDate streets(6);
    // Layer 6 has levels 3 and 4 alone, so rows 0 and 1 are all it shows.
    EXPECT_EQ(Cell(streets, 0, CDlgImageDate::COLUMN_DATE), QString::fromUtf8("未缓存"));
    EXPECT_EQ(Cell(streets, 1, CDlgImageDate::COLUMN_DATE), QString::fromUtf8("未缓存"));
    EXPECT_EQ(Label(streets, CDlgImageDate::IDC_SUMMARY), QString::fromUtf8("此处没有该图层缓存的瓦片。"));
    // This layer's address has no version to compare, so the label says so and gives just the
    // newest one.
    EXPECT_EQ(Label(streets, CDlgImageDate::IDC_VERSION), QString::fromUtf8("图层地址不带影像版本; 最新谷歌影像版本: 950"));
    // Far from the cached tile the satellite layer has nothing either.
    CDlgImageDate satellite(5);
    EXPECT_EQ(Cell(satellite, 2, CDlgImageDate::COLUMN_DATE), QString::fromUtf8("2026-03-01 08:30"));
    // Fill works out the rows anew for another place in the same dialog. Row 2 is still level 5,
    // but the tile there is a different one and was never stored.
    satellite.Fill(CVec3Temp<double>(-74.04, 40.69, 5));
    EXPECT_EQ(Cell(satellite, 2, CDlgImageDate::COLUMN_DATE), QString::fromUtf8("未缓存"));
    EXPECT_EQ(Label(satellite, CDlgImageDate::IDC_SUMMARY), QString::fromUtf8("此处没有该图层缓存的瓦片。"));
    // A layer id the catalogue does not know.
    CDlgImageDate unknown(77);
    // An unknown id leaves the table present but empty, and the layer label still names the id.
    EXPECT_EQ(unknown.findChild<QTableWidget*>(ControlName(CDlgImageDate::IDC_DATES))->rowCount(), 0);
    EXPECT_NE(Label(unknown, CDlgImageDate::IDC_LAYER).indexOf("77"), -1);
}

TEST(ImageDateRows, LevelsFollowTheSchemesShiftAndTheCity3dHasNone)
{
    MAPSERVER server;
    server.id = server.index = 9;
    server.minLevel = 4;
    server.maxLevel = 6;
    server.coord = 2; // ArcGIS: tiles one level below the view level
    // The null stands for a source without a cache file: the rows are made all the same, each with
    // a stored time of 0.
    const auto rows = CDlgImageDate::GetDates(server, nullptr, 116.39, 39.9);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        // The source's limits of 4 to 6 count tile levels. In this scheme the view level is one
        // higher, so tile level 4 appears as level 5 and tile level 6 as level 7.
        EXPECT_EQ(rows[i].tileLevel, 4 + int(i));
        EXPECT_EQ(rows[i].level, 5 + int(i));
        EXPECT_EQ(rows[i].stored, 0);
    }
    // For coord 11 the list is empty although the level limits are unchanged.
    server.coord = 11;
    EXPECT_TRUE(CDlgImageDate::GetDates(server, nullptr, 116.39, 39.9).empty());
}

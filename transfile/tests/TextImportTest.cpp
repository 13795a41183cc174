// Text track and point files read as their writers meant them: CSV columns by
// their header's names, waypoint sentences, OziExplorer waypoints and timed
// tracks, and files that give nothing told with what they held.

#include "transfile/tests/TrackImport.h"

#include "planview/DILines.h"
#include "terrainkit/SRTM.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace track_test;

TEST(Csv, HeaderNamesTheColumns)
{
    const struct {
        const char* file;
        std::vector<ROW> rows;
    } cases[] = {
        // gpsbabel's unicsv: a quoted name with a comma, an empty altitude.
        {"csv/gpsbabel-unicsv.csv",
         {{"天安门, 北", "116.407400,39.904200,43.5", "2014/05/01 10:20:30"},
          {"B2", "-70.250000,-33.500000", "2014/05/01 10:20:40"}}},
        // Chinese names, any order.
        {"csv/chinese-header.csv", {{"甲", "121.5,31.25,12.5", ""}, {"乙", "122,32", ""}}},
        // No name column: the rows are numbered.
        {"csv/lon-lat-only.csv", {{"0", "1,2", ""}}},
        // No column named: the first columns are longitude, latitude, altitude.
        {"csv/header.csv",
         {{"0", "120.1,36.2,15", ""}, {"1", "121,37", ""}, {"2", "122.5,38.5", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Importer dialog;
        dialog.ImportCSV(Data(c.file).c_str());
        EXPECT_EQ(RowsOf(dialog), c.rows);
    }
}

TEST(Waypoints, NmeaAndMagellanSentencesArePoints)
{
    const struct {
        const char* file;
        bool magellan;
        std::vector<ROW> rows;
    } cases[] = {
        // A latitude past 90 degrees is no position.
        {"nmea/waypoints.nmea", false, {{"GATE", "116.407400,39.904200", ""}, {"B2", "-70.250000,-33.500000", ""}}},
        // Metres and feet.
        {"log/waypoints.log", true,
         {{"GATE", "116.407400,39.904200,44.000000", "gate"}, {"B2", "-70.250000,-33.500000,30.480000", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Importer dialog;
        if (c.magellan)
            dialog.ImportLog(Data(c.file).c_str());
        else
            dialog.ImportNmea(Data(c.file).c_str());
        EXPECT_EQ(RowsOf(dialog), c.rows);
    }
}

TEST(Ozi, WaypointFile)
{
    testing_support::ScopedMessageBoxAnswers answers;
    Importer dialog;
    dialog.ImportWpt(Data("plt/waypoints.wpt").c_str());
    // 143 ft; -777 is no altitude.
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"GATE", "116.407400,39.904200,43.586400", "gate north"},
                                                 {"B2", "-70.250000,-33.500000", "B2"}}));
    EXPECT_TRUE(answers.Asked().empty());
    dialog.ImportWpt(Data("plt/not-ozi.wpt").c_str());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), "无法打开-OziExplorer");
    EXPECT_EQ(dialog.Places().size(), 2u); // a file that is not one changes nothing
}

TEST(Ozi, TrackTimesRunTheLine)
{
    MapView map;
    Importer dialog;
    EXPECT_EQ(dialog.ImportPltTimeLine(Data("plt/timed.plt").c_str()), 0);
    // Each segment a line; the day count 41760.4309028 is 2014-05-01 10:20:30 UTC.
    ASSERT_EQ(map.m_added.size(), 2u);
    auto* first = dynamic_cast<CDILines*>(map.m_added[0].item);
    auto* second = dynamic_cast<CDILines*>(map.m_added[1].item);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_strName.str(), "Timed");
    EXPECT_EQ(second->m_strName.str(), "Timed");
    ASSERT_EQ(first->m_vCoords.size(), 2u);
    EXPECT_EQ(first->m_vCoords[1], CVec2Temp<double>(2.6, 1.6));
    EXPECT_EQ(first->m_runItem->m_nStartTime, 1398939630ul);
    EXPECT_EQ(first->m_runItem->m_vTimes, (std::vector<unsigned long>{0, 10}));
    EXPECT_EQ(first->m_runItem->m_nMoveMode, CDILines::RUN_ITEM::MOVE_TIMES);
    ASSERT_EQ(first->m_vAltitudes.size(), 2u);
    EXPECT_NEAR(first->m_vAltitudes[0], 32.8 * 0.3048, 1e-4);
    EXPECT_EQ(first->m_vAltitudes[1], CSRTM::NO_DATA);
    EXPECT_EQ(second->m_runItem->m_nStartTime, 1398939650ul);
}

TEST(EmptyImport, ToldWithTheFileAndWhatItHeld)
{
    const fs::path folder = testing_support::MakeTempFolder("empty-imports");
    const fs::path noCoords = folder / "names.csv";
    std::ofstream(noCoords) << "名称,备注\n甲,乙\n";
    const fs::path untimed = folder / "untimed.gpx";
    std::ofstream(untimed) << "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    const struct {
        fs::path path;
        int type;
        const char* found;
    } cases[] = {
        {Data("nmea/invalid.nmea"), 0, "找到 3 条 NMEA 语句，但没有有效的定位或航点。"},
        {Data("log/no-points.log"), 0, "找到 1 条语句，但没有 Magellan 轨迹点或航点。"},
        {noCoords, 0, "找到 2 行，但没有可读的经纬度。"},
        {untimed, 1, "GPX 文件中没有带时间的航点或轨迹点。"},
    };
    MapView map;
    CDlgKmz dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        testing_support::ScopedMessageBoxAnswers answers;
        dialog.ImportFile(c.path.c_str(), c.type);
        EXPECT_FALSE(dialog.isVisible());
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "文件中没有可导入的内容：" + c.path.string() + "\n" + c.found);
    }
    EXPECT_TRUE(map.m_added.empty());

    // A file that cannot be read is told once.
    testing_support::ScopedMessageBoxAnswers answers;
    const fs::path missing = folder / "missing.nmea";
    dialog.ImportFile(missing.c_str(), 0);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), "无法打开文件：" + missing.string());
}

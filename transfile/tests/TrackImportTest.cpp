// The track and point text importers on small fixtures: text in, rows or
// items out.

#include "transfile/tests/TrackImport.h"

#include "satfix/ComGPS.h"

#include "planview/DIArrow.h"
#include "planview/DILines.h"
#include "terrainkit/SRTM.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>

namespace fs = std::filesystem;
using namespace track_test;

namespace {

// Turns the steps in m_vTimes into running sums, so a test can state its expected times as seconds
// since the start: steps 0, 10, 20 come out as 0, 10, 30. The sum is updated before it is stored,
// so a first step other than 0 shows in the first entry.
std::vector<unsigned long> Offsets(const CDILines& line)
{
    std::vector<unsigned long> out;
    unsigned long sum = 0;
    for (unsigned long step : line.m_runItem->m_vTimes)
        out.push_back(sum += step);
    return out;
}

// timegm reads the fields as UTC whatever TZ says, so expected values stay the same under a
// ScopedTimeZone, where mktime would shift them. struct tm counts years from 1900 and months from
// 0: May 2014 is stored as 114 and 4.
time_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

} // namespace

// Compares the complete list after each file, so the order of the rows counts as well: a track's
// points come first, then the row that joins them into one coordinate text.
TEST(GpxRows, Fixtures)
{
    const struct {
        const char* file;
        std::vector<ROW> rows;
    } cases[] = {
        // A point without elevation keeps its position and has no height in
        // its segment; each segment is named after its track.
        {"gpx/two-segments.gpx",
         {{"2014-05-01T10:20:30Z", "116.4,39.9,50", ""},
          {"P2", "116.41,39.91", ""},
          {"P3", "116.42,39.92,52.5", "third"},
          {"轨迹", "116.4,39.9,50 116.41,39.91,-9999 116.42,39.92,52.5", "两段"},
          {"", "117,40,60", ""},
          {"轨迹", "117,40,60", "两段"}}},
        {"gpx/no-ele.gpx",
         {{"", "116.4074,39.9042", ""}, {"", "-70.6512,-33.8568", ""}, {"无高程", "116.4074,39.9042 -70.6512,-33.8568", ""}}},
        // lon before lat, a line break after the tag name, self-closing points;
        // waypoints are points, never joined into a line.
        {"gpx/attributes.gpx", {{"", "121.5,31.2", ""}, {"B", "1.5,2.5", ""}, {"", "20,10", ""}, {"", "20,10", ""}}},
        {"gpx/entities.gpx", {{"A&B 中文", "2,1", "<b>"}}},
        // The track has no name of its own: it takes none from the waypoint.
        {"gpx/unnamed-track.gpx", {{"Last waypoint", "2,1", "wd"}, {"", "4,3,5", ""}, {"", "4,3,5", ""}}},
        {"gpx/declared-gb2312.gpx", {{"北京", "116.4,39.9", ""}}},
        {"gpx/undeclared-gbk.gpx", {{"上海", "121.5,31.2", ""}}},
    };
    // One dialog serves the whole table. The rows of one file must be gone after the next import,
    // so the comparison also shows that ImportGpx replaces the list, where ImportRTK and ImportCSV
    // append to it.
    Importer dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dialog.ImportGpx(Data(c.file).c_str());
        EXPECT_EQ(RowsOf(dialog), c.rows);
    }
}

// Follows a GPX file to the map instead of the list: ImportGpxTimeLine leaves no rows, and MapView
// records one CDILines per segment in m_added, together with the flags it was added with.
TEST(GpxTimeLine, TracksBecomeTimedLines)
{
    // The zone has to be pinned before the import, because a time without a zone in the file is
    // read as local time.
    ScopedTimeZone zone("Asia/Shanghai");
    // The constructor makes this view theActiveView and the2dMap, so it must exist before the
    // import that adds items. Being declared before the dialog, it is also destroyed after it.
    MapView map;
    Importer dialog;
    // Fills the list first, with the three rows that GpxRows expects of this file. Without them
    // the check for an empty list below would pass even if nothing were cleared.
    dialog.ImportGpx(Data("gpx/no-ele.gpx").c_str());
    dialog.ImportGpxTimeLine(Data("gpx/timeline.gpx").c_str());
    EXPECT_TRUE(dialog.Places().empty()); // the list is emptied
    ASSERT_EQ(map.m_added.size(), 2u);
    for (const auto& added : map.m_added) {
        EXPECT_EQ(added.locate, 1);
        EXPECT_EQ(added.checkSame, 1);
    }
    // The map stores items by a base type. The cast gives null for another kind of item, and the
    // ASSERT after it ends the test before the pointer is used.
    auto* run = dynamic_cast<CDILines*>(map.m_added[0].item);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->m_strName.str(), "Run");
    // The point without a time is dropped; the one without elevation has no height.
    ASSERT_EQ(run->m_vCoords.size(), 3u);
    EXPECT_EQ(run->m_vCoords[2], CVec2Temp<double>(116.43, 39.93));
    // Heights run parallel to m_vCoords, so the point without elevation needs a placeholder in the
    // middle; leaving it out would move 53 to the wrong point.
    EXPECT_EQ(run->m_vAltitudes, (std::vector<float>{50, CSRTM::NO_DATA, 53}));
    // The first point's time is the start, and m_vTimes holds only the steps from there. The cast
    // avoids comparing a signed time_t with an unsigned field.
    EXPECT_EQ(run->m_runItem->m_nStartTime, static_cast<unsigned long>(Utc(2014, 5, 1, 10, 20, 30)));
    // "+08:00" is an offset: 18:21 there is 10:21 UTC.
    EXPECT_EQ(Offsets(*run), (std::vector<unsigned long>{0, 10, 30}));
    EXPECT_EQ(run->m_clrPoint.GetValue(), 0xffffff00u);
    EXPECT_EQ(run->m_nPointWidth, 0);
    EXPECT_EQ(run->m_runItem->m_bEnable, 1);
    EXPECT_EQ(run->m_runItem->m_nMoveMode, 2);
    EXPECT_EQ(run->m_runItem->m_ptAlign, CPoint(6, 32));

    // A time without a zone is local; the second segment keeps the track's name.
    auto* second = dynamic_cast<CDILines*>(map.m_added[1].item);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_strName.str(), "Run");
    ASSERT_EQ(second->m_vCoords.size(), 1u);
    // 04:00 UTC is 12:00 in Shanghai, eight hours ahead. Reading the local time as UTC would give
    // 12:00 here.
    EXPECT_EQ(second->m_runItem->m_nStartTime, static_cast<unsigned long>(Utc(2014, 5, 1, 4, 0, 0)));
}

// Guards the conversion of UTC times in a zone that changes its clocks. Two steps of 1801 seconds
// must stay 1801; going through local time would put a step across the clock change off by 3600.
TEST(GpxTimeLine, UtcTimesKeepTheirOffsetsAcrossDaylightSaving)
{
    ScopedTimeZone zone("Europe/Berlin");
    MapView map;
    Importer dialog;
    dialog.ImportGpxTimeLine(Data("gpx/timeline-dst.gpx").c_str());
    ASSERT_EQ(map.m_added.size(), 1u);
    auto* line = dynamic_cast<CDILines*>(map.m_added[0].item);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->m_strName.str(), "Berlin");
    EXPECT_EQ(Offsets(*line), (std::vector<unsigned long>{0, 1801, 3602}));
}

// Checks both outcomes of ImportPlt: a file with the expected header gives rows and no message,
// another gives one message and an empty list. A refused file also clears the rows of the case
// before it, unlike a file that cannot be opened.
TEST(Plt, Fixtures)
{
    testing_support::ScopedMessageBoxAnswers answers;
    const struct {
        const char* file;
        std::vector<ROW> rows;
        // Null means that the import must not show a message box.
        const char* message;
    } cases[] = {
        // 1000 ft, -777 (no altitude), segment code 1, an empty line ends the reading.
        {"plt/track.plt",
         {{"我的轨迹", "116.4,39.9,304.800000 116.41,39.91,0.000000", ""},
          {"我的轨迹", "116.42,39.92,3.048000 116.43,39.93,0.000000", ""}},
         nullptr},
        {"plt/short-line.plt", {{"Short", "2,1,3.048000", ""}}, nullptr},
        {"plt/not-ozi.plt", {}, "无法打开-OziExplorer"},
        {"plt/no-wgs84.plt", {}, "无法打开-WGS 84"},
        {"plt/no-feet.plt", {}, "无法打开-Feet"},
    };
    Importer dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The answers object lives through the whole table and its list keeps growing, so a case
        // is judged by the difference to the count taken here.
        const size_t asked = answers.Asked().size();
        dialog.ImportPlt(Data(c.file).c_str());
        EXPECT_EQ(RowsOf(dialog), c.rows);
        if (c.message) {
            ASSERT_EQ(answers.Asked().size(), asked + 1);
            EXPECT_EQ(answers.Asked().back().text.str(), c.message);
        } else {
            EXPECT_EQ(answers.Asked().size(), asked);
        }
    }
}

TEST(Nmea, SentencesToRows)
{
    // Row names are times of day in the local zone, so the zone must be fixed: 10:20:30 UTC reads
    // 18:20:30 in Shanghai.
    ScopedTimeZone zone("Asia/Shanghai");
    Importer dialog;
    EXPECT_EQ(dialog.ImportNmea(Data("nmea/fixes.nmea").c_str()), 1);
    // RMC and GGA of one fix make one row with GGA's altitude; no fix (GGA
    // quality 0, RMC status V) and a wrong checksum make none.
    const std::vector<ROW> rows = {
        {"18:20:30", "116.407400,39.904200,43.500000", ""},
        {"18:20:40", "-70.651200,-33.856800,520.000000", ""},
        {"18:21:10", "116.410000,39.910000,0.000000", ""},
        {"18:21:30", "121.473700,31.230400,4.000000", ""},
    };
    EXPECT_EQ(RowsOf(dialog), rows);

    const fs::path empty = testing_support::MakeTempFolder("nmea") / "none.nmea";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the import opens it. The only sentence is a GSA, which carries no position.
    std::ofstream(empty) << "$GPGSA,A,3,,,,,,,,,,,,,0.0,1.2,0.0*31\n";
    // A readable file without a fix returns 0 and clears the four rows from above. A missing file
    // returns 0 too but keeps the rows, so the return value alone does not tell what happened to
    // the list.
    EXPECT_EQ(dialog.ImportNmea(empty.c_str()), 0);
    EXPECT_TRUE(dialog.Places().empty());
}

// ParseNmea takes its time both as input and output: the date passed in completes sentences that
// carry only a time of day. The table covers checksum, hemisphere, range and status, and the part
// after it the change of day.
TEST(Nmea, ParseSentence)
{
    const struct {
        const char* sentence;
        int ok;
        // Degrees and minutes stand in one number, with the minutes in the last two digits before
        // the point: 0030.0000,S is 30 / 60 = 0.5 degrees south, so -0.5, and 00000.6000,W is 0.6
        // / 60, so -0.01.
        double lon, lat, alt;
        // 0 marks an accepted sentence without a date, which is checked against the date passed
        // in. For the dated ones, fractions of a second are dropped (235959.50 ends at 23:59:59),
        // and the two-digit years 99 and 20 mean 1999 and 2020.
        time_t time;
    } cases[] = {
        {"$GPRMC,235959.50,A,0030.0000,S,00000.6000,W,,,311299,,*00", 0, 0, 0, 0, 0}, // wrong checksum
        {"$GPRMC,235959.50,A,0030.0000,S,00000.6000,W,,,311299,,", 1, -0.01, -0.5, 0, Utc(1999, 12, 31, 23, 59, 59)},
        {"$GPRMC,000001,A,4530.0000,N,17959.9999,E,,,010120,,", 1, 179.99999833333, 45.5, 0, Utc(2020, 1, 1, 0, 0, 1)},
        {"$GPRMC,000001,A,9130.0000,N,00000.0000,E,,,010120,,", 0, 0, 0, 0, 0}, // beyond the pole
        {"$GPGGA,120000,0000.0000,N,00000.0000,E,1,04,1.0,-12.5,M,,,,", 1, 0, 0, -12.5, 0},
        {"$GPGGA,120000,,N,,E,1,04,1.0,1,M,,,,", 0, 0, 0, 0, 0},
        {"$GPGLL,1000.0000,N,02000.0000,E,120000,V", 0, 0, 0, 0, 0},
        {"$GPVTG,,T,,M,0.0,N,0.0,K", 0, 0, 0, 0, 0},
        {"GPGGA,120000,0000.0000,N,00000.0000,E,1,04,1.0,1,M", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        CTime time(Utc(2020, 6, 1, 10, 0, 0));
        // 9 is a value no case expects, so a component the parser leaves untouched fails the
        // comparison. RMC has no altitude, yet z must become 0.
        CVec3Temp<double> position(9, 9, 9);
        CString sentence(c.sentence);
        ASSERT_EQ(CComGPS::ParseNmea(sentence, time, position), c.ok);
        // After a refusal nothing is demanded of time and position; the zeros in those table rows
        // only fill the fields.
        if (!c.ok)
            continue;
        EXPECT_NEAR(position.x, c.lon, 1e-9);
        EXPECT_NEAR(position.y, c.lat, 1e-9);
        EXPECT_EQ(position.z, c.alt);
        if (c.time)
            EXPECT_EQ(time.GetTime(), c.time);
        else // no date in the sentence: the date of the time passed in
            EXPECT_EQ(time.GetTime(), Utc(2020, 6, 1, 12, 0, 0));
    }
    // Past midnight: a time of day far before the one passed in is the next day.
    CTime late(Utc(2020, 6, 1, 23, 59, 59));
    CVec3Temp<double> position;
    CString sentence("$GPGGA,000000,0000.0000,N,00000.0000,E,1,04,1.0,1,M,,,,");
    ASSERT_EQ(CComGPS::ParseNmea(sentence, late, position), 1);
    // One second after the time passed in. Keeping the date of the input would give 1 June
    // 00:00:00, almost a whole day back.
    EXPECT_EQ(late.GetTime(), Utc(2020, 6, 2, 0, 0, 0));
}

// Reads one station file in the three modes of ImportGpsVel. Type 0 fills the list with points;
// types 1 and 2 empty the list and send arrows to the map, type 1 computing the direction from two
// components and type 2 taking it from the file.
TEST(GpsVelocities, ThreeTypes)
{
    MapView map;
    // The arrows get their zoom range from the view's centre at import time, one level to either
    // side: 9 gives zmin 8 and zmax 10. It must therefore be set before the import.
    map.m_vCenter.z = 9;
    Importer dialog;
    testing_support::ScopedMessageBoxAnswers answers;

    EXPECT_EQ(dialog.ImportGpsVel(Data("vel/stations.txt").c_str(), 0), 1);
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"BJFS", "115.890000,39.610000,0.000000", ""},
                                                {"WUHN", "114.360000,30.530000,0.000000", ""}}));
    EXPECT_TRUE(map.m_added.empty());

    EXPECT_EQ(dialog.ImportGpsVel(Data("vel/stations.txt").c_str(), 1), 1);
    EXPECT_TRUE(dialog.Places().empty());
    // Both arrows arrive in a single call for several items, not in one call per station.
    ASSERT_EQ(map.m_nMultiCalls, 1);
    ASSERT_EQ(map.m_added.size(), 2u);
    EXPECT_EQ(map.m_added[0].locate, 0);
    EXPECT_EQ(map.m_added[0].checkSame, 0);
    auto* arrow = dynamic_cast<CDIArrow*>(map.m_added[0].item);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->m_strName.str(), "BJFS");
    EXPECT_EQ(arrow->m_vCoord, CVec2Temp<double>(115.89, 39.61));
    EXPECT_NEAR(arrow->m_fDirection, 36.87, 0.005); // atan2(3, 4)
    EXPECT_EQ(arrow->m_fLength, 15);
    EXPECT_EQ(arrow->zmin, 8);
    EXPECT_EQ(arrow->zmax, 10);
    // Both components are negative here, so the arrow points opposite to the first: 36.87 - 180 =
    // -143.13. A plain atan of the quotient would lose the quadrant and give 36.87 again.
    EXPECT_NEAR(dynamic_cast<CDIArrow*>(map.m_added[1].item)->m_fDirection, -143.13, 0.005);

    EXPECT_EQ(dialog.ImportGpsVel(Data("vel/stations.txt").c_str(), 2), 1);
    // m_added is not cleared between imports, so the two arrows of type 2 follow the two of type
    // 1, and index 3 is the second station.
    ASSERT_EQ(map.m_added.size(), 4u);
    auto* second = dynamic_cast<CDIArrow*>(map.m_added[3].item);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->m_strName.str(), "WUHN");
    EXPECT_EQ(second->m_fDirection, -4); // field 6
    EXPECT_EQ(second->m_fLength, 90);    // field 7
    EXPECT_TRUE(answers.Asked().empty());
}

TEST(GpsVelocities, BadFilesAddNothing)
{
    MapView map;
    Importer dialog;
    testing_support::ScopedMessageBoxAnswers answers;
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // This file is turned down without a message, in contrast to the malformed station line
        // below, which is reported.
        EXPECT_EQ(dialog.ImportGpsVel(Data("vel/second-line.txt").c_str(), type), 0);
        EXPECT_TRUE(dialog.Places().empty());
    }
    EXPECT_TRUE(answers.Asked().empty());

    // A malformed station line: nothing goes to the map, and the user is told which.
    for (int type : {1, 2}) {
        EXPECT_EQ(dialog.ImportGpsVel(Data("vel/malformed.txt").c_str(), type), 0);
        // The messages pile up in one list, so the loop value doubles as the expected count: one
        // after type 1, two after type 2.
        ASSERT_EQ(answers.Asked().size(), size_t(type));
        EXPECT_EQ(answers.Asked().back().text.str(), "第 5 行格式错误，未导入：XXXX 1 abc");
    }
    EXPECT_TRUE(map.m_added.empty());
}

// The number that heads an area becomes the row's name and its vertices one coordinate text, with
// 0 as height. Tabs, commas and blanks as separators must lead to the same text.
TEST(ArcUngenerate, Fixtures)
{
    const struct {
        const char* file;
        std::vector<ROW> rows;
    } cases[] = {
        {"arc/tab.dat", {{"1", "116.1,39.1,0 116.2,39.2,0", ""}}},
        {"arc/comma-and-blanks.dat", {{"1", "116.1,39.1,0 116.2,39.2,0", ""}, {"2", "117,40,0 117.5,40.5,0", ""}}},
    };
    Importer dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(dialog.ImportArcAreas(Data(c.file).c_str()), 1);
        EXPECT_EQ(RowsOf(dialog), c.rows);
    }
}

// South and west come out negative and heights in metres: 519.988800 is 1706 feet times 0.3048,
// while the first row's 44 needs no conversion.
TEST(Magellan, HemispheresUnitsAndShortLines)
{
    Importer dialog;
    dialog.ImportLog(Data("log/track.log").c_str());
    // The short third track line ends the import.
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"102030.00", "116.407400,39.904200,44.000000", ""},
                                                {"102040.00", "-70.651200,-33.856800,519.988800", ""}}));
}

TEST(Rtk, DegreesMinutesSecondsAppended)
{
    Importer dialog;
    dialog.ImportRTK(Data("rtk/points.rtk").c_str());
    // The second import of the same file must add its three points after the first three, giving
    // six rows.
    dialog.ImportRTK(Data("rtk/points.rtk").c_str());
    // The sign belongs to the whole sum, not to the degrees alone: P3 is -(30 + 12/60 + 30/3600).
    // P2's longitude of -0.5 has zero whole degrees, so a sign kept only in the degree number
    // would be lost.
    const struct {
        const char* name;
        double lon, lat;
    } expected[] = {
        {"P1", 120.5, 30 + 12 / 60.0 + 30 / 3600.0},
        {"P2", -0.5, 30 + 12 / 60.0 + 34.56 / 3600.0},
        {"P3", 120, -(30 + 12 / 60.0 + 30 / 3600.0)},
    };
    ASSERT_EQ(dialog.Places().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const auto& place = *dialog.Places()[i];
        const auto& e = expected[i % 3];
        SCOPED_TRACE(place.coords.str());
        EXPECT_EQ(place.name.str(), e.name);
        std::vector<CVec3Temp<double>> points;
        place.GetCoords(points);
        ASSERT_EQ(points.size(), 1u);
        // Fourteen decimals round by at most 5e-15, and doubles near 120 lie about 1.4e-14 apart,
        // so 1e-13 leaves room for both and still notices a lost digit.
        EXPECT_NEAR(points[0].x, e.lon, 1e-13);
        EXPECT_NEAR(points[0].y, e.lat, 1e-13);
        // "%.14f"
        EXPECT_EQ(place.coords.Find('.'), place.coords.Find(',') - 15);
    }
    // The point is at index 3 and the comma at 18, which is the distance of 15 checked in the
    // loop: fourteen digits and the point itself.
    EXPECT_EQ(dialog.Places()[0]->coords.str(), "120.50000000000000,30.20833333333333");
}

TEST(Csv, HeaderSkippedFieldsJoinedNumberingContinues)
{
    Importer dialog;
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    // The header is skipped again and the names go on at 3, so a name follows the rows already in
    // the list, not the line in the file. A line with two fields gives a text without a height or
    // a trailing comma.
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"0", "120.1,36.2,15", ""},
                                                {"1", "121,37", ""},
                                                {"2", "122.5,38.5", ""},
                                                {"3", "120.1,36.2,15", ""},
                                                {"4", "121,37", ""},
                                                {"5", "122.5,38.5", ""}}));
}

// The first line of this file is data. A mark left in front of 116.5 would keep the field from
// reading as a number and could cost the row.
TEST(Csv, ByteOrderMarkIsNoText)
{
    Importer dialog;
    dialog.ImportCSV(Data("csv/bom.csv").c_str());
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"0", "116.5,39.5,10", ""}, {"1", "117,40", ""}}));
}

TEST(TrackImport, UnreadableFileIsReportedAndChangesNothing)
{
    MapView map;
    Importer dialog;
    // Gives the list something to lose. The importers that replace the list must open their file
    // before they clear it, or these rows would be gone.
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    const std::vector<ROW> before = RowsOf(dialog);
    const fs::path folder = testing_support::MakeTempFolder("unreadable");
    const std::string missing = (folder / "missing.file").string();
    testing_support::ScopedMessageBoxAnswers answers;
    // The order matters at one place: the folder case has to stay last, because the check of the
    // message text picks the expected path by position.
    const std::function<void()> imports[] = {
        [&] { dialog.ImportGpx(missing.c_str()); },
        [&] { dialog.ImportGpxTimeLine(missing.c_str()); },
        [&] { dialog.ImportPlt(missing.c_str()); },
        [&] { EXPECT_EQ(dialog.ImportNmea(missing.c_str()), 0); },
        [&] { EXPECT_EQ(dialog.ImportGpsVel(missing.c_str(), 1), 0); },
        [&] { EXPECT_EQ(dialog.ImportArcAreas(missing.c_str()), 0); },
        [&] { dialog.ImportLog(missing.c_str()); },
        [&] { dialog.ImportRTK(missing.c_str()); },
        [&] { dialog.ImportCSV(missing.c_str()); },
        [&] { dialog.ImportOsm(missing.c_str()); },
        [&] { dialog.ImportKPS(missing.c_str()); },
        [&] { dialog.ImportKPSTimeLine(missing.c_str()); },
        [&] { dialog.ImportKcd(missing.c_str(), 2); },
        [&] { dialog.ImportKcd(folder.c_str(), 0); }, // a folder is no file
    };
    for (size_t i = 0; i < std::size(imports); ++i) {
        SCOPED_TRACE(i);
        imports[i]();
        EXPECT_EQ(RowsOf(dialog), before);
        // Exactly one message per import: a silent failure or a second box both break the count.
        ASSERT_EQ(answers.Asked().size(), i + 1);
        EXPECT_NE(answers.Asked().back().text.str().find(i + 1 < std::size(imports) ? missing : folder.string()),
                  std::string::npos);
    }
    EXPECT_TRUE(map.m_added.empty());
}

TEST(TrackImport, ListShowsTheStartOfLongCoordinateTexts)
{
    Importer dialog;
    const fs::path file = testing_support::MakeTempFolder("long") / "long.csv";
    {
        // The block ends the stream's life, so the text is on disk before ImportCSV reads it.
        std::ofstream out(file);
        out << "120.123456789012345678901234567890123456789012345678901234567890,"
            << "30.123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
            << "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890,"
            << "1234567890123456789012345678901234567890123456789012345678901234567890\n";
    }
    dialog.ImportCSV(file.c_str());
    ASSERT_EQ(dialog.Places().size(), 1u);
    const std::string coords = dialog.Places()[0]->coords.str();
    // Without this the comparison below could pass on a short text that was never cut. The place
    // keeps the full text; only the list's cell is limited to 259 characters.
    ASSERT_GT(coords.size(), 259u);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1).toStdString(), coords.substr(0, 259));
}

TEST(GpxRows, LargeFileReadWhole)
{
    // Past the size from which the file is read into large pages.
    const fs::path file = testing_support::MakeTempFolder("large-gpx") / "large.gpx";
    // Yields a file of roughly 9 million bytes. The size check below wants more than 8388608,
    // which is about 93 bytes per point, so shortening the line written per point may require more
    // points.
    const int points = 90000;
    {
        std::ofstream out(file);
        // The default of six significant digits would write 120.00001 as 120 and make neighbouring
        // points coincide. The longest value, 120.89999, needs eight.
        out.precision(10);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx><trk><name>长轨迹</name><trkseg>\n";
        for (int i = 0; i < points; ++i)
            out << "<trkpt lat=\"" << 30 + i * 1e-5 << "\" lon=\"" << 120 + i * 1e-5 << "\"><ele>" << i % 100
                << "</ele><time>2014-05-01T10:20:30Z</time><sat>8</sat></trkpt>\n";
        out << "</trkseg></trk></gpx>\n";
    }
    ASSERT_GT(fs::file_size(file), 8u << 20);
    Importer dialog;
    dialog.ImportGpx(file.c_str());
    // One row per point and then the segment's row, which is why the segment is the last place and
    // has the index 90000 in the list.
    ASSERT_EQ(dialog.Places().size(), size_t(points) + 1);
    const KMZ_PLACE& segment = *dialog.Places().back();
    EXPECT_EQ(segment.name.str(), "长轨迹");
    std::vector<CVec3Temp<double>> tuples;
    segment.GetCoords(tuples);
    ASSERT_EQ(tuples.size(), size_t(points));
    EXPECT_NEAR(tuples.back().x, 120 + (points - 1) * 1e-5, 1e-9);
    // The last point has i = 89999, so its height is 99 and its longitude 120.89999. A file read
    // only in part would miss it.
    EXPECT_EQ(tuples.back().z, (points - 1) % 100);
    EXPECT_EQ(dialog.List()->topLevelItem(points)->text(1).size(), 259);

    MapView map;
    dialog.ImportGpxTimeLine(file.c_str());
    ASSERT_EQ(map.m_added.size(), 1u);
    // The points share one time stamp, and none of them may be dropped for that: a step of 0 is
    // valid.
    EXPECT_EQ(dynamic_cast<CDILines*>(map.m_added[0].item)->m_vCoords.size(), size_t(points));
}

// Mobile tracks (*.kps) and coordinate archives (*.kcd), made by the test.

#include "transfile/tests/TrackImport.h"

#include "planview/DILines.h"
#include "planview/DIText.h"
#include "win/Archive.h"
#include "win/File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using namespace track_test;

namespace {

// Packs the fields as a mixed-radix number in which every month counts 31 days, so it is not the
// seconds elapsed since 2000. One month is 31 * 86400 = 2678400, and 1 January 2001 is 12 of
// these, 372 days' worth. Month and day are passed counting from 1.
uint32_t Packed(int y, int mo, int d, int h, int mi, int s)
{
    return uint32_t((((((y - 2000) * 12 + (mo - 1)) * 31 + (d - 1)) * 24 + h) * 60 + mi) * 60 + s);
}

// One 16-byte record of the file. The time is signed and counted in tenths of a second from the
// track's start, not from the record before.
struct KPS_RECORD {
    int32_t tenths;
    float lon, lat, alt;
};

// Lays out a 20-byte head that begins with the packed start time, followed by the records. The
// filler is not zero, so a reader that used those bytes would give visibly wrong results.
std::string Kps(uint32_t start, const std::vector<KPS_RECORD>& records, size_t extra = 0)
{
    std::string bytes(20, '\x5a'); // bytes 4 to 19 are not read
    std::memcpy(bytes.data(), &start, 4);
    for (const KPS_RECORD& r : records) {
        char record[16];
        // Fields are copied one by one to fixed offsets, in the machine's own byte order, so the
        // file layout does not depend on how the compiler lays out the struct.
        std::memcpy(record, &r.tenths, 4);
        std::memcpy(record + 4, &r.lon, 4);
        std::memcpy(record + 8, &r.lat, 4);
        std::memcpy(record + 12, &r.alt, 4);
        bytes.append(record, 16);
    }
    return bytes + std::string(extra, '\0');
}

// The counter gives each call a folder of its own, so tests can use the same file name again
// without meeting an earlier file.
fs::path Write(const std::string& name, const std::string& bytes)
{
    static int n = 0;
    const fs::path path = testing_support::MakeTempFolder("kps" + std::to_string(++n)) / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

fs::path Kcd(const std::string& name, std::vector<CVec3Temp<double>> points)
{
    static int n = 0;
    const fs::path path = testing_support::MakeTempFolder("kcd" + std::to_string(++n)) / name;
    CFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    CArchive ar(&file, CArchive::store);
    SerializeVector(ar, points);
    // The archive is closed before the file because it buffers: closing it flushes the rest into a
    // file that must still be open.
    ar.Close();
    file.Close();
    return path;
}

// For the starts at midnight the caller passes second -1, meant as the last second of the day
// before.
std::string LocalText(int y, int mo, int d, int h, int mi, int s)
{
    return CTime(y, mo, d, h, mi, s).Format("%c").str();
}

} // namespace

TEST(Kps, PointCountByFileLength)
{
    // The count is (length - 20) / 16 rounded down, and 0 below 20 bytes. 51 bytes leave 31 after
    // the head, so one whole record; 52 leave 32, so two.
    const struct {
        size_t length, points;
    } cases[] = {{0, 0}, {3, 0}, {19, 0}, {20, 0}, {35, 0}, {36, 1}, {51, 1}, {52, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // A new importer for each length, since imports append and the counts would otherwise add
        // up.
        Importer dialog;
        dialog.ImportKPS(Write("t.kps", std::string(c.length, '\0')).c_str());
        EXPECT_EQ(dialog.Places().size(), c.points);
    }
}

TEST(Kps, StartTimesPointTimesAndRows)
{
    // Names are local times, so the zone is fixed to make them the same on every machine.
    ScopedTimeZone zone("Asia/Shanghai");
    // The first three numbers are written out and not taken from Packed, so a mistake in that
    // helper cannot hide one in the importer.
    const struct {
        uint32_t packed;
        int y, mo, d, h, mi, s;
    } starts[] = {
        {0, 2000, 1, 1, 0, 0, 0},
        {2678400, 2000, 2, 1, 0, 0, 0},
        {12 * 2678400, 2001, 1, 1, 0, 0, 0},
        {Packed(2014, 5, 1, 10, 20, 30), 2014, 5, 1, 10, 20, 30},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.packed);
        Importer dialog;
        // -5 tenths add nothing (toward zero), 25 add 2 s, -15 take 1 s.
        const fs::path path = Write("t.kps", Kps(c.packed, {{-5, 116.5f, 39.25f, 50.5f},
                                                           {25, -70.5f, -33.75f, 0},
                                                           {-15, 1, 2, 3}}));
        dialog.ImportKPS(path.c_str());
        // The offsets are each taken from the start: the third row is at -1 s, where a running sum
        // would give +1 s. The coordinates are exact as floats, so six decimals show no rounding.
        const std::vector<ROW> rows = {
            {LocalText(c.y, c.mo, c.d, c.h, c.mi, c.s), "116.500000,39.250000,50.500000", ""},
            {LocalText(c.y, c.mo, c.d, c.h, c.mi, c.s + 2), "-70.500000,-33.750000,0.000000", ""},
            {LocalText(c.y, c.mo, c.d, c.h, c.mi, c.s - 1), "1.000000,2.000000,3.000000", ""},
        };
        EXPECT_EQ(RowsOf(dialog), rows);
    }
    // The names are what "%c" writes in the C locale.
    EXPECT_EQ(LocalText(2014, 5, 1, 10, 20, 30), "Thu May  1 10:20:30 2014");
}

TEST(Kps, SecondImportAppends)
{
    Importer dialog;
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    const fs::path path = Write("t.kps", Kps(0, {{0, 1, 2, 3}}));
    dialog.ImportKPS(path.c_str());
    dialog.ImportKPS(path.c_str());
    const auto rows = RowsOf(dialog);
    // Three places from the CSV and one from each KPS import. The same track read twice is kept
    // twice.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].name, "0");
    EXPECT_EQ(rows[3], rows[4]);
}

TEST(Kps, TimeLine)
{
    ScopedTimeZone zone("Asia/Shanghai");
    // Records in m_added what the importer hands to the map, together with the flags of the call.
    MapView map;
    Importer dialog;
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    const fs::path path = Write("track.kps", Kps(Packed(2014, 5, 1, 10, 20, 30), {{0, 116.5f, 39.25f, 50.5f},
                                                                                  {100, 116.75f, 39.5f, 60},
                                                                                  {305, 117, 40, 70}}));
    dialog.ImportKPSTimeLine(path.c_str());
    EXPECT_EQ(dialog.Places().size(), 3u); // the list stays
    ASSERT_EQ(map.m_added.size(), 1u);
    EXPECT_EQ(map.m_added[0].locate, 1);
    EXPECT_EQ(map.m_added[0].checkSame, 1);
    // The cast gives null for any other kind of item, and the next check stops the test before it
    // is used.
    auto* line = dynamic_cast<CDILines*>(map.m_added[0].item);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->m_strName.str(), path.string());
    EXPECT_EQ(line->m_vCoords, (std::vector<CVec2Temp<double>>{{116.5, 39.25}, {116.75, 39.5}, {117, 40}}));
    EXPECT_EQ(line->m_vAltitudes, (std::vector<float>{50.5f, 60, 70}));
    EXPECT_EQ(line->m_runItem->m_nStartTime, static_cast<unsigned long>(CTime(2014, 5, 1, 10, 20, 30).GetTime()));
    // Unlike the records, these are steps from the point before, in whole seconds: 0, then 100
    // tenths = 10 s, then 305 - 100 = 205 tenths = 20 s.
    EXPECT_EQ(line->m_runItem->m_vTimes, (std::vector<unsigned long>{0, 10, 20}));
    EXPECT_EQ(line->m_clrPoint.GetValue(), 0xffffff00u);
    // Compared with a new item, so the test holds whatever the default width is: the import must
    // leave it alone.
    EXPECT_EQ(line->m_nPointWidth, CDILines().m_nPointWidth);
    EXPECT_EQ(line->m_runItem->m_bEnable, 1);
    EXPECT_EQ(line->m_runItem->m_nMoveMode, 2);
    EXPECT_EQ(line->m_runItem->m_ptAlign, CPoint(6, 32));

    // A track without points gives the map nothing.
    dialog.ImportKPSTimeLine(Write("empty.kps", Kps(0, {})).c_str());
    EXPECT_EQ(map.m_added.size(), 1u);
}

TEST(Kcd, ThreeTypes)
{
    MapView map;
    Importer dialog;
    // Only the middle point has a height, which makes the label names and texts below differ
    // between points with and without one.
    const fs::path path = Kcd("points.kcd", {{116.5, 39.25, 0}, {117, 40, 12.5}, {118, 41, 0}});

    dialog.ImportKcd(path.c_str(), 0);
    EXPECT_EQ(RowsOf(dialog), (std::vector<ROW>{{"0", "116.500000,39.250000,0.000000", ""},
                                                {"1", "117.000000,40.000000,12.500000", ""},
                                                {"2", "118.000000,41.000000,0.000000", ""}}));
    EXPECT_TRUE(map.m_added.empty());

    // Type 1 empties the list that type 0 filled and hands all labels to the map in a single call.
    dialog.ImportKcd(path.c_str(), 1);
    EXPECT_TRUE(dialog.Places().empty());
    ASSERT_EQ(map.m_nMultiCalls, 1);
    EXPECT_EQ(map.m_nLocates, 1);
    ASSERT_EQ(map.m_added.size(), 3u);
    EXPECT_EQ(map.m_added[0].checkSame, 1);
    // A point with a height is named after it with "-h" added; one at height 0 is named by its
    // index. The text is the height in both cases.
    const char* names[] = {"0", "12.5-h", "2"};
    const char* texts[] = {"0", "12.5", "0"};
    for (size_t i = 0; i < 3; ++i) {
        auto* label = dynamic_cast<CDIText*>(map.m_added[i].item);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->m_strName.str(), names[i]);
        EXPECT_EQ(std::string(label->m_bstrText), texts[i]);
    }
    EXPECT_EQ(dynamic_cast<CDIText*>(map.m_added[1].item)->m_vCoord, CVec2Temp<double>(117, 40));

    dialog.ImportKcd(path.c_str(), 2);
    ASSERT_EQ(map.m_nMultiCalls, 2);
    // m_added keeps growing: the three labels from before and now one line, found at index 3.
    ASSERT_EQ(map.m_added.size(), 4u);
    auto* line = dynamic_cast<CDILines*>(map.m_added[3].item);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->m_vCoords.size(), 3u);
    EXPECT_EQ(line->m_vAltitudes, (std::vector<float>{0, 12.5f, 0}));

    // No point: no empty line on the map.
    dialog.ImportKcd(Kcd("empty.kcd", {}).c_str(), 2);
    EXPECT_EQ(map.m_added.size(), 4u);
}

TEST(Kcd, DamagedFilesAreReportedAndChangeNothing)
{
    MapView map;
    Importer dialog;
    const fs::path good = Kcd("good.kcd", {{1, 2, 3}, {4, 5, 6}});
    // Fills the list first, so that a refused import which still cleared or changed it would show.
    // Type 1 does clear it when it succeeds.
    dialog.ImportKcd(good.c_str(), 0);
    const std::vector<ROW> before = RowsOf(dialog);

    const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(good);
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    std::vector<unsigned char> more = bytes;
    more[0] = 3; // three points announced, two there
    const fs::path folder = testing_support::MakeTempFolder("damaged");
    testing_support::WriteFileBytes(folder / "cut.kcd", cut);
    testing_support::WriteFileBytes(folder / "more.kcd", more);

    testing_support::ScopedMessageBoxAnswers answers;
    for (const char* name : {"cut.kcd", "more.kcd"})
        for (int type : {0, 1, 2}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(type));
            // One answers object serves all six imports, so each is measured against the count
            // before it and must add exactly one message.
            const size_t asked = answers.Asked().size();
            dialog.ImportKcd((folder / name).c_str(), type);
            ASSERT_EQ(answers.Asked().size(), asked + 1);
            EXPECT_EQ(answers.Asked().back().text.str(), "文件不完整或已损坏，未导入：" + (folder / name).string());
            EXPECT_EQ(RowsOf(dialog), before);
        }
    EXPECT_TRUE(map.m_added.empty());
}

// The bus-line page's data without windows: the reply text, the three files
// byte for byte, files cut short, and files that cannot be written.

#include "app/panels/BusCities.h"

#include "planview/OptionBusline.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

using Bytes = std::vector<unsigned char>;

// Hand-made archive bytes.
struct Maker {
    Bytes b;
    // Low byte first: I32(2) gives 02 00 00 00. The cast to unsigned keeps the shifts plain for
    // negative values and for colours above 0x7fffffff.
    Maker& I32(int v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back((unsigned(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    // Two bytes, low byte first, as used for the number of keys of a city.
    Maker& U16(unsigned v)
    {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
        return *this;
    }
    // Copies the double as it lies in memory, which matches the file on a machine that stores the
    // low byte first.
    Maker& F64(double v)
    {
        unsigned char raw[8];
        std::memcpy(raw, &v, 8);
        b.insert(b.end(), raw, raw + 8);
        return *this;
    }
    // A short archive string of raw (GBK) bytes given in hex.
    Maker& Str(const std::string& hex)
    {
        // The length counts bytes and not hex digits: "31c2b7" gives 03 31 c2 b7. Only the
        // one-byte length is made, so strings must stay below 255 bytes.
        b.push_back((unsigned char)(hex.size() / 2));
        for (size_t i = 0; i < hex.size(); i += 2)
            b.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
        return *this;
    }
};

// The sources and the table hold UTF-8, the files hold GBK. The expected names are therefore
// spelled out as bytes, two for each Chinese character, instead of being converted by the code
// under test.
const char* kBeijingGbk = "b1b1bea9";
const char* kTiananmenGbk = "ccecb0b2c3c5";
const char* kXidanGbk = "cef7b5a5";

std::string Folder(const fs::path& path) { return path.string() + "/"; }

// Fills the table as a reply for 北京 with lines 1 and 2 would.
void FillTwoLines(CBusCities& data)
{
    // A record is the key, the name, a route count with its "lon,lat;" points and a station count
    // with its "name:lon,lat;" entries. No line break follows the last station, so key "2" comes
    // straight after its semicolon. The second line has both counts at 0.
    const std::string reply = "北京:x\n"
                              "1\n1路\nroute:2\n116.1,39.1;116.2,39.2;stations:2\n天安门:116.1,39.1;西单:116.2,39.2;"
                              "2\n2路\nroute:0\nstations:0\n";
    // Parsing also writes the city table and the lines file into the cache, so the tests that call
    // this find both files on disk.
    data.ParseReply(reply.data(), reply.size());
}

} // namespace

// One reply and the table expected after it. The index in the table and the id of the city are
// given separately, because the id is what names the lines file.
struct ReplyCase {
    const char* what;
    std::string before; // a reply read first, or empty
    std::string reply;
    int city;           // index of the reply's city
    int cityId;
    std::vector<std::string> keys;
    // The line of the last key.
    std::string name;
    size_t routePoints;
    size_t stations;
    double firstLon;    // of the first route point, when there is one
    const char* firstStation;
};

TEST(BusReplyTest, ReadsEveryRecordAsFarAsTheTextGoes)
{
    // Counts in the text are upper limits only. "r:3" followed by "1.5,2" gives one point, and
    // "r:999999999" followed by "1,2;" gives one as well. Each case stops where its text stops and
    // keeps what it has read up to there.
    const ReplyCase cases[] = {
        {"a new city into an empty table gets id 0", "", "北京:ok\n113\n113路\nr:1\n116.5,39.9;s:1\n天安门:116.4,39.9;",
         0, 0, {"113"}, "113路", 1, 1, 116.5, "天安门"},
        {"the next new city gets id 1", "北京:\n1\n1路\nr:0\ns:0\n", "上海:\n2\n2路\nr:0\ns:0\n", 1, 1, {"2"}, "2路",
         0, 0, 0, nullptr},
        {"a known key is replaced in place", "北京:\n1\n旧\nr:2\n1,1;2,2;s:1\nA:1,1;2\n二\nr:0\ns:0\n",
         "北京:\n1\n新\nr:1\n3,3;s:0\n", 0, 0, {"1", "2"}, "新", 1, 0, 3, nullptr},
        {"route count 0 and station count 0", "", "北京:\n9\n九\nr:0\ns:0\n", 0, 0, {"9"}, "九", 0, 0, 0, nullptr},
        {"missing separators end fields at the text's end", "", "北京:\n5\n五\nr:3\n1.5,2", 0, 0, {"5"}, "五", 1, 0,
         1.5, nullptr},
        {"non-numbers read as 0", "", "北京:\n7\n七\nr:x\ns:2\nA:a,b;", 0, 0, {"7"}, "七", 0, 1, 0, "A"},
        {"a count far beyond the text", "", "北京:\n8\n八\nr:999999999\n1,2;", 0, 0, {"8"}, "八", 1, 0, 1, nullptr},
        {"no record at all", "", "北京", 0, 0, {}, "", 0, 0, 0, nullptr},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path cache = MakeTempFolder("busreply");
        // Every case has its own cache folder and table, so ids start at 0 again and no file of an
        // earlier case is found.
        CBusCities data(Folder(cache).c_str());
        if (!c.before.empty())
            data.ParseReply(c.before.data(), c.before.size());
        // Gives the lines of the first reply an offset, so that the zeros checked below show that
        // a replaced line starts without its old offset.
        for (const auto& line : data.m_lines)
            line->m_vOffset = CVec2Temp<double>(0.5, 0.5);
        // The text is not terminated where it ends: nothing may be read past it.
        std::vector<char> text(c.reply.begin(), c.reply.end());
        // The copy has exactly the reply's length with no zero byte behind it, so the parser must
        // go by the size it is given.
        const CBusCities::REPLY reply = data.ParseReply(text.data(), text.size());
        ASSERT_EQ(reply.city, c.city);
        const BUSCITY& city = data.m_cities[size_t(c.city)];
        EXPECT_EQ(city.m_nId, c.cityId);
        std::vector<std::string> keys;
        for (int i = 0; i < city.m_arrLines.GetSize(); ++i)
            keys.push_back(city.m_arrLines[i].str());
        // The order counts too: a replaced key keeps its place, so "1" stays in front of "2".
        EXPECT_EQ(keys, c.keys);
        // Only the lines of the reply's city are held, one for each key. After the reply for 上海
        // that is one line, although the table has two cities.
        ASSERT_EQ(data.m_lines.size(), c.keys.size());
        if (c.keys.empty())
            continue;
        // The last key of the reply need not be the last of the city. In the replacement case it
        // is "1", found at index 0 while "2" ends the list.
        const int last = CBusCities::FindKey(city, reply.lastKey);
        const BUSLINE* line = data.LineOf(last);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->m_strName.str(), c.name);
        EXPECT_EQ(size_t(line->m_route.GetSize()), c.routePoints);
        EXPECT_EQ(size_t(line->m_stations.GetSize()), c.stations);
        EXPECT_EQ(line->m_vOffset.x, 0);
        EXPECT_EQ(line->m_vOffset.y, 0);
        if (c.routePoints)
            EXPECT_DOUBLE_EQ(line->m_route[0].x, c.firstLon);
        if (c.firstStation)
            EXPECT_EQ(line->m_stations[0].m_strName.str(), c.firstStation);
    }
}

TEST(BusReplyTest, AReplyWritesBothFilesAndAnotherRunReadsThemBack)
{
    const fs::path cache = MakeTempFolder("busround");
    {
        CBusCities data(Folder(cache).c_str());
        FillTwoLines(data);
        data.m_lines[0]->m_vOffset = CVec2Temp<double>(0.25, -0.5);
        // The offset is written straight into the line, past any code that would note the change.
        // The flag has to be set by hand, or the release below has nothing to save.
        data.m_bModified = 1;
        data.ReleaseCityLines();
    }
    // A second object on the same folder knows only what the files tell it, as a new run of the
    // program would.
    CBusCities again(Folder(cache).c_str());
    again.LoadCities();
    ASSERT_EQ(again.m_cities.size(), 1u);
    // City 0 is taken, so the next new city must get 1; the counter is read from the file.
    EXPECT_EQ(again.m_nNextId, 1);
    EXPECT_EQ(again.m_cities[0].m_strName.str(), "北京");
    again.LoadCityLines(0);
    ASSERT_EQ(again.m_lines.size(), 2u);
    EXPECT_EQ(again.m_lines[0]->m_strName.str(), "1路");
    EXPECT_EQ(again.m_lines[0]->m_vOffset.x, 0.25);
    EXPECT_EQ(again.m_lines[0]->m_stations[1].m_strName.str(), "西单");
    // A line without stations still has its record, which keeps the lines in step with the keys.
    EXPECT_EQ(again.m_lines[1]->m_stations.GetSize(), 0);
}

TEST(BusFilesTest, TheThreeFilesAreTheArchiveBytes)
{
    const fs::path cache = MakeTempFolder("busbytes");
    // Number of cities, next id, then for each city the number of keys, the keys, the name and the
    // id. The id comes last, so a file cut before it has no whole city.
    const Bytes cities = Maker()
                             .I32(1)
                             .I32(1) // next id
                             .U16(2)
                             .Str("31")
                             .Str("32") // keys "1", "2"
                             .Str(kBeijingGbk)
                             .I32(0)
                             .b;
    // Number of lines, then for each line the name, the offset, the stations and the route.
    // Stations come before the route here, the other way round from the reply text.
    const Bytes lines = Maker()
                            .I32(2)
                            .Str("31c2b7") // "1路"
                            .F64(0.25)
                            .F64(-0.5)
                            .I32(2)
                            .Str(kTiananmenGbk)
                            .F64(116.1)
                            .F64(39.1)
                            .Str(kXidanGbk)
                            .F64(116.2)
                            .F64(39.2)
                            .I32(2)
                            .F64(116.1)
                            .F64(39.1)
                            .F64(116.2)
                            .F64(39.2)
                            .Str("32c2b7") // "2路"
                            .F64(0)
                            .F64(0)
                            .I32(0)
                            .I32(0)
                            .b;
    {
        CBusCities data(Folder(cache).c_str());
        FillTwoLines(data);
        data.m_lines[0]->m_vOffset = CVec2Temp<double>(0.25, -0.5);
        // The cities file was written by the reply already. The lines file must be written once
        // more because the offset changed after that.
        ASSERT_TRUE(data.SaveCityLines());
    }
    // "-1.bls" is the city table and "0.bls" holds the lines of the city with id 0.
    EXPECT_EQ(ReadFileBytes(cache / "-1.bls"), cities);
    EXPECT_EQ(ReadFileBytes(cache / "0.bls"), lines);

    // The display options: colours as ARGB, then the font (face, alignment,
    // colour, flags, size).
    const Bytes options = Maker()
                              .I32(int(0xff0000ffu))
                              .I32(4)
                              .I32(0)
                              .I32(int(0x80112233u))
                              .I32(6)
                              .Str("cbcecce5") // 宋体
                              .I32(1)
                              .I32(int(0xff000000u))
                              .I32(0)
                              .I32(14)
                              .b;
    COptionBusline option;
    option.m_clrLine = Gdiplus::Color(0xff0000ff);
    option.m_nLineWidth = 4;
    option.m_bShowNames = 0;
    option.m_clrStation = Gdiplus::Color(0x80112233);
    option.m_nStationSize = 6;
    option.m_font = CGdiFont("宋体", 14, Gdiplus::Color(0xff000000));
    option.m_font.m_nAlignment = 1;
    CBusCities data(Folder(cache).c_str());
    ASSERT_TRUE(data.SaveOptions(option));
    EXPECT_EQ(ReadFileBytes(cache / "busline.dat"), options);
    // Read into a fresh object, so that the values compared below come from the file.
    COptionBusline read;
    ASSERT_TRUE(data.LoadOptions(read));
    EXPECT_EQ(read.m_clrStation.GetValue(), 0x80112233u);
    EXPECT_EQ(read.m_nStationSize, 6);
    EXPECT_FALSE(read.m_font != option.m_font);
}

TEST(BusFilesTest, FilesCutAtEveryByteLoadWhatWasComplete)
{
    const fs::path cache = MakeTempFolder("buscut");
    Bytes cities, lines, options;
    {
        CBusCities data(Folder(cache).c_str());
        FillTwoLines(data);
        // A second city gives the cities file a place where a cut can fall between two whole
        // cities.
        const std::string more = "上海:\n3\n3路\nr:0\ns:0\n";
        data.ParseReply(more.data(), more.size());
        cities = data.CitiesBytes();
        // The reply for 上海 left its own lines in memory, so those of 北京 are loaded back before
        // their bytes are taken.
        data.LoadCityLines(0);
        lines = data.LinesBytes();
        COptionBusline option;
        data.SaveOptions(option);
        options = ReadFileBytes(cache / "busline.dat");
    }
    // The cut stays below the full size, so every prefix is incomplete and must be refused, also
    // when a whole city was read from it.
    for (size_t cut = 0; cut < cities.size(); ++cut) {
        CBusCities data(Folder(cache).c_str());
        EXPECT_FALSE(data.ReadCities(cities.data(), cut));
        // Only whole cities: the first ends after its id.
        EXPECT_LE(data.m_cities.size(), 1u) << cut;
        // A city that was kept must have both its keys; a half-read one may not appear in the
        // table.
        for (const BUSCITY& city : data.m_cities)
            EXPECT_EQ(city.m_arrLines.GetSize(), 2) << cut;
    }
    for (size_t cut = 0; cut < lines.size(); ++cut) {
        CBusCities data(Folder(cache).c_str());
        EXPECT_FALSE(data.ReadLines(lines.data(), cut));
        // The second line ends with the file, so no prefix can hold more than the first.
        EXPECT_LE(data.m_lines.size(), 1u) << cut;
        for (const auto& line : data.m_lines)
            EXPECT_EQ(line->m_stations.GetSize(), 2) << cut;
    }
    const COptionBusline defaults;
    for (size_t cut = 0; cut < options.size(); ++cut) {
        // Options are read from the file and not from memory, so each cut is written to disk
        // first.
        WriteFileBytes(cache / "busline.dat", Bytes(options.begin(), options.begin() + long(cut)));
        CBusCities data(Folder(cache).c_str());
        COptionBusline option;
        EXPECT_FALSE(data.LoadOptions(option)) << cut;
        // A failed read must leave the option object at its defaults, even if some fields were
        // complete in the file.
        EXPECT_EQ(option.m_nLineWidth, defaults.m_nLineWidth);
        EXPECT_EQ(option.m_clrLine.GetValue(), defaults.m_clrLine.GetValue());
    }
}

TEST(BusFilesTest, MissingFilesGiveTheEmptyTableAndTheDefaults)
{
    const fs::path cache = MakeTempFolder("busmissing");
    CBusCities data(Folder(cache).c_str());
    // A value that cannot come from a missing file, so the 0 below shows that loading resets the
    // counter.
    data.m_nNextId = 5;
    data.LoadCities();
    EXPECT_TRUE(data.m_cities.empty());
    EXPECT_EQ(data.m_nNextId, 0);
    data.LoadCityLines(3);
    EXPECT_TRUE(data.m_lines.empty());
    // The path follows the requested city even when it has no file yet, so the table knows where
    // its lines belong.
    EXPECT_EQ(data.m_strLinesPath.str(), Folder(cache) + "3.bls");
    COptionBusline option;
    EXPECT_FALSE(data.LoadOptions(option));
    const COptionBusline defaults;
    EXPECT_EQ(option.m_nStationSize, defaults.m_nStationSize);
    EXPECT_EQ(option.m_bShowNames, defaults.m_bShowNames);
}

TEST(BusFilesTest, AShortLinesFileLeavesKeysWithoutLinesAndANewKeyGetsItsOwnLine)
{
    const fs::path cache = MakeTempFolder("busshort");
    {
        CBusCities data(Folder(cache).c_str());
        FillTwoLines(data);
    }
    // The lines file lost its second record.
    CBusCities one(Folder(cache).c_str());
    one.LoadCities();
    one.LoadCityLines(0);
    ASSERT_EQ(one.m_lines.size(), 2u);
    one.m_lines.pop_back();
    // This object lives to the end of the test. With the flag cleared it holds no change of its
    // own to write over the shortened file.
    one.m_bModified = 0;
    // The lines file now has one record while the cities file still lists two keys.
    WriteFileBytes(cache / "0.bls", one.LinesBytes());

    CBusCities data(Folder(cache).c_str());
    data.LoadCities();
    data.LoadCityLines(0);
    ASSERT_EQ(data.m_lines.size(), 1u);
    EXPECT_NE(data.LineOf(0), nullptr);
    // The key has no record, so the lookup gives null and the caller has to expect that.
    EXPECT_EQ(data.LineOf(1), nullptr);
    const std::string reply = "北京:\n3\n3路\nr:0\ns:1\n东单:1,1;";
    const CBusCities::REPLY r = data.ParseReply(reply.data(), reply.size());
    const BUSCITY& city = data.m_cities[size_t(r.city)];
    ASSERT_EQ(city.m_arrLines.GetSize(), 3);
    // Key "3" has index 2, and key and line are matched by index. The gap at index 1 is filled
    // with an empty line, or 3路 would end up under key "2".
    ASSERT_EQ(data.m_lines.size(), 3u);
    EXPECT_EQ(data.LineOf(2)->m_strName.str(), "3路");
    EXPECT_EQ(data.LineOf(1)->m_stations.GetSize(), 0);
}

TEST(BusFilesTest, AFileThatCannotBeWrittenIsReportedWithItsPathAndTheLinesStay)
{
    // A cache "folder" that is a file: nothing can be created inside it.
    const fs::path folder = MakeTempFolder("busreadonly");
    WriteFileBytes(folder / "file", {1});
    // The path leads through a regular file, so creating anything below it fails whatever rights
    // the test runs with.
    const std::string cache = (folder / "file").string() + "/";
    CBusCities data(cache.c_str());
    std::vector<std::string> failed;
    // Set before the reply is read, since the reply itself causes the first writes.
    data.m_onWriteError = [&](const CString& path, const CString&) { failed.push_back(path.str()); };
    FillTwoLines(data);
    // The lines are tried first and the city table second. The first failure does not stop the
    // second write, and each is reported once.
    EXPECT_EQ(failed, (std::vector<std::string>{cache + "0.bls", cache + "-1.bls"}));
    ASSERT_EQ(data.m_lines.size(), 2u);
    EXPECT_EQ(data.m_lines[0]->m_stations.GetSize(), 2);
    EXPECT_EQ(data.m_bModified, 1); // still to be written
}

// The coordinate format and coordinate system tools: their conversions as
// tables, against GeographicLib's GeoConvert and PROJ's cs2cs, their files
// and their dialogs.

#include "transfile/CoordinateTools.h"
#include "transfile/DlgGeodexFmtCvt.h"
#include "transfile/DlgGeodexSysCvt.h"

#include "ExchangeTestUtil.h"

#include "basekit/AppHelp.h"
#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "transfile/FileDialogEx.h"
#include "transfile/FileXls.h"
#include "win/Archive.h"
#include "win/Codepage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using namespace exchange_test;
using testing_support::MakeTempFolder;
using testing_support::ScopedMessageBoxAnswers;
using FMT = CDlgGeodexFmtCvt::SETTINGS;
using SYS = CDlgGeodexSysCvt::SETTINGS;

namespace {

// Puts a profile and options of its own behind the two global pointers and restores the old ones
// at the end, so a test can store settings without touching those set before. Declare it before
// the dialogs of a test: they are then destroyed while the pointers still lead to live objects.
struct ScopedProfile {
    explicit ScopedProfile(const fs::path& cache = MakeTempFolder("cache"))
        : previousReg(theRegFile), previousOption(theOption)
    {
        // The tools keep their source files under this path; the slash makes it end as a folder,
        // so a file name can follow directly.
        option.m_strCachePath = CString(cache.string() + "/");
        theRegFile = &reg;
        theOption = &option;
    }
    ~ScopedProfile()
    {
        theRegFile = previousReg;
        theOption = previousOption;
    }
    CRegFile reg;
    COption option;
    CRegFile* previousReg;
    COption* previousOption;
};

std::vector<std::string> Lines(const CString& text)
{
    // An empty text gives no lines, while a blank line gives an empty string, so a comparison with
    // the expected list also finds blank lines in a result.
    std::vector<std::string> lines;
    std::string s = text.str();
    size_t start = 0;
    while (start < s.size()) {
        const size_t end = s.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every result line ends with CR LF";
        // EXPECT_NE only records the failure and goes on. Without the break, npos + 2 would wrap
        // round to 1 and the loop would start again near the front of the text.
        if (end == std::string::npos)
            break;
        lines.push_back(s.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The two numbers of a result line "a<sep>b".
std::pair<double, double> Pair(const std::string& line, const std::string& sep)
{
    // stod stops at the first character that is not part of a number, so a line "x,y,z" works too:
    // the second number is then y.
    const size_t at = line.find(sep);
    EXPECT_NE(at, std::string::npos) << line;
    return {std::stod(line.substr(0, at)), std::stod(line.substr(at + sep.size()))};
}

} // namespace

TEST(CoordFormatTool, ConversionTable)
{
    // Each variant below is a copy of an earlier one with one field changed: blank keeps the
    // D.FFMM format of dffmm, and skip2 the decimal degrees of degrees. Changing one of those
    // changes the rows that use its copies as well.
    FMT dfm; // the defaults: degrees-minutes-seconds to degrees, ","
    FMT latFirst = dfm;
    latFirst.srcLatFirst = 1;
    FMT dffmm = dfm;
    dffmm.srcFormat = 2;
    FMT blank = dffmm;
    blank.srcSplit = " ";
    FMT degrees = dfm;
    degrees.srcFormat = 0;
    FMT skip2 = degrees;
    skip2.skip = 2;
    const struct {
        const char* name;
        const FMT* settings;
        const char* line;
        bool point;
        double lon, lat;
        double tolerance;
    } rows[] = {
        {"the default text", &dfm, "120°23′45.56″, 36°12′34.56″", true, 120.396, 36.2096, 5e-5},
        {"west and south marks", &dfm, "120°23′45.56″W, 36°12′34.56″S", true, -120.396, -36.2096, 5e-5},
        {"a mark right behind the first value", &dfm, "120°23′45.56″W,36°12′34.56″", true, -120.396, 36.2096, 5e-5},
        {"second value missing: marks ignored", &dfm, "120°23′45.56″W", true, 120.396, 0, 5e-5},
        {"negative between -1 and 0", &dfm, "-0°30′0″, -0°15′0″", true, -0.5, -0.25, 1e-7},
        {"negative degrees", &dfm, "-120°30′0″, 36°0′0″", true, -120.5, 36, 1e-7},
        {"latitude first", &latFirst, "36°12′34.56″, 120°23′45.56″", true, 120.396, 36.2096, 5e-5},
        {"D.FFMM", &dffmm, "120.3045,36.1530", true, 120.5125, 36.2583, 5e-5},
        // A hundredth of a second is 2.8e-6 degrees: the sums are exact to
        // the last bits of a double.
        {"D.FFMM 56 hundredths", &dffmm, "120.304556,0", true, 120.5125 + 0.56 / 3600, 0, 1e-12},
        {"D.FFMM 10 hundredths", &dffmm, "120.304510,0", true, 120.5125 + 0.10 / 3600, 0, 1e-12},
        {"D.FFMM 05 hundredths", &dffmm, "120.304505,0", true, 120.5125 + 0.05 / 3600, 0, 1e-12},
        {"D.FFMM negative below 1", &dffmm, "-0.3000,-0.1500", true, -0.5, -0.25, 1e-7},
        {"D.FFMM blank separator", &blank, "120.304505 36.1530", true, 120.5125 + 0.05 / 3600, 36.2583, 5e-5},
        {"D.FFMM second value unreadable", &dffmm, "120.3045,abc", true, 120.5125, 0, 5e-5},
        {"degrees", &degrees, "116.25,39.5", true, 116.25, 39.5, 0},
        {"degrees unreadable give 0", &degrees, "abc,def", true, 0, 0, 0},
        {"columns skipped", &skip2, "a,b,116.25,39.5", true, 116.25, 39.5, 0},
        {"too few columns", &skip2, "a,116.25", false, 0, 0, 0},
    };
    // Most expected values are rounded to four decimals, hence the tolerance of 5e-5:
    // 120°23′45.56″ is 120.395989 and the table says 120.396. In D.FFMM the digits after the point
    // are minutes, seconds and hundredths: 120.304556 is 120 + 30/60 + 45.56/3600. The rows with
    // 10 and 05 hundredths tell 0.10 from 0.05 of a second, so a lost leading zero shows up.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 999 is no longitude or latitude, so a ParseLine that returns true without setting a
        // value fails the comparison. Unreadable numbers have to come back as 0, not as 999.
        double lon = 999, lat = 999;
        const bool point = CDlgGeodexFmtCvt::ParseLine(*row.settings, row.line, lon, lat);
        ASSERT_EQ(point, row.point);
        // For a line that is no point the two values are not looked at.
        if (!point)
            continue;
        EXPECT_NEAR(lon, row.lon, row.tolerance);
        EXPECT_NEAR(lat, row.lat, row.tolerance);
        // For "-0°30′0″" the whole degrees are 0 and carry no sign as a number, so the minus has
        // to be taken from the text.
        if (row.lon < 0) {
            EXPECT_LT(lon, 0);
        }
    }
}

TEST(CoordFormatTool, ResultTexts)
{
    FMT s;
    // Format 0 through FloatToString, longitude first.
    // The digits the input holds, none of the sums' rounding noise
    // (120 + 23/60 + 45.56/3600 = 120.39598888...).
    EXPECT_EQ(CDlgGeodexFmtCvt::ConvertText(s, "120°23′45.56″, 36°12′34.56″\r\n").str(),
              "120.3959888889,36.2096\r\n");
    // 120.304556 is 120 + 30/60 + 45.56/3600 = 120.51265555..., written with ten decimals. The
    // input has no line end, yet the result line gets one.
    s.srcFormat = 2;
    EXPECT_EQ(CDlgGeodexFmtCvt::ConvertText(s, "120.304556,-36.1530").str(), "120.5126555556,-36.2583333333\r\n");
    // Decimal degrees come back with every digit they were written with.
    s.srcFormat = 0;
    // These have twelve decimals, more than the ten that a sum of minutes and seconds is given
    // above, so decimal degrees must not go through the same rounding.
    EXPECT_EQ(CDlgGeodexFmtCvt::ConvertText(s, "116.123456789012,-39.000000000001").str(),
              "116.123456789012,-39.000000000001\r\n");
    // Empty lines and runs of line ends give nothing; each point one line.
    s.srcFormat = 0;
    // The input mixes CR LF, LF and a single CR; all of them end a line.
    EXPECT_EQ(Lines(CDlgGeodexFmtCvt::ConvertText(s, "\r\n\r\n1,2\n\n\r3,4\r")),
              (std::vector<std::string>{"1,2", "3,4"}));
    // Only the target order changes: the source is still longitude first, so "1,2" is longitude 1,
    // latitude 2, and comes out as 2;1.
    s.dstLatFirst = 1;
    s.dstSplit = ";";
    EXPECT_EQ(Lines(CDlgGeodexFmtCvt::ConvertText(s, "1,2")), std::vector<std::string>{"2;1"});

    const FMT d;
    const struct {
        double value;
        bool latitude;
        const char* text;
    } rows[] = {
        {-120.5, false, "120°30′0″西经"}, // the magnitude: the word gives the side
        {120.5, false, "120°30′0″东经"},
        {0, false, "0°0′0″西经"},
        {0, true, "0°0′0″南纬"},
        {36.2096, true, "36°12′34.56″北纬"},
        {-0.5, true, "0°30′0″南纬"},
    };
    // The third argument picks the pair of words, east and west or north and south. Zero takes the
    // west or south word, as only values above 0 count as east or north. The 36.2096 row works out
    // as 0.2096 x 60 = 12.576 minutes and 0.576 x 60 = 34.56 seconds.
    for (const auto& row : rows)
        EXPECT_EQ(CDlgGeodexFmtCvt::FormatDfm(d, row.value, row.latitude).str(), row.text) << row.value;
}

namespace {

// Runs a program with the input as its standard input and returns what it prints. Each call writes
// over in.txt in the folder. The checks are EXPECT because gtest's ASSERT macros need a function
// that returns void; a program that fails is recorded and the caller goes on with the output there
// is.
std::string RunFilter(const char* program, const QStringList& args, const std::string& input, const fs::path& folder)
{
    WriteText(folder / "in.txt", input);
    QProcess process;
    process.setStandardInputFile(QString::fromStdString((folder / "in.txt").string()));
    process.start(QString::fromUtf8(program), args);
    // Waits up to two minutes, as the argument is in milliseconds.
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

} // namespace

TEST(CoordFormatTool, AgainstGeoConvert)
{
    // The peer program is optional: without it the test is skipped, not failed.
    if (!HasProgram("GeoConvert"))
        GTEST_SKIP() << "GeoConvert missing (geographiclib-tools)";
    const fs::path folder = MakeTempFolder("geoconvert");
    // The seed is fixed, so a failing point comes up again on the next run. Latitudes stop at 89.9
    // to stay off the poles, where a longitude loses its meaning.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-89.9, 89.9);
    std::vector<std::pair<double, double>> points; // lat, lon
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        points.emplace_back(lat(random), lon(random));
        // One text of decimal degrees, latitude first with a blank between, serves both
        // directions: GeoConvert reads it first, the tool further down.
        input += FloatToString(points.back().first).str() + " " + FloatToString(points.back().second).str() + "\n";
    }
    // GeoConvert's degrees-minutes-seconds read by the tool.
    const std::string dms = RunFilter("GeoConvert", {"-d", "-p", "3"}, input, folder);
    FMT in;
    // GeoConvert prints latitude first, with d, ' and " as the marks and a letter for the side
    // behind each value. The side marks are left at their defaults, which take W and S as the
    // conversion table shows.
    in.srcFormat = 1;
    in.srcDegree = "d";
    in.srcMinute = "'";
    in.srcSecond = "\"";
    in.srcSplit = " ";
    in.srcLatFirst = 1;
    const std::vector<std::string> read = Lines(CDlgGeodexFmtCvt::ConvertText(in, CString(dms)));
    // Has to be an ASSERT: the loop below indexes the lines by point number.
    ASSERT_EQ(read.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // The tool writes longitude first while points holds latitude first, so x is compared with
        // second and y with first. 1e-7 degrees is about a centimetre on the ground.
        const auto [x, y] = Pair(read[i], ",");
        ASSERT_NEAR(x, points[i].second, 1e-7) << read[i];
        ASSERT_NEAR(y, points[i].first, 1e-7) << read[i];
    }
    // The tool's degrees-minutes-seconds read by GeoConvert.
    FMT out;
    // The reverse way: decimal degrees in, degrees-minutes-seconds out. The side words have to be
    // replaced as well, since their defaults are Chinese and GeoConvert knows the letters.
    out.srcFormat = 0;
    out.srcSplit = " ";
    out.srcLatFirst = 1;
    out.dstFormat = 1;
    out.dstLatFirst = 1;
    out.dstSplit = " ";
    out.dstDegree = "d";
    out.dstMinute = "'";
    out.dstSecond = "\"";
    out.dstWest = "W";
    out.dstEast = "E";
    out.dstSouth = "S";
    out.dstNorth = "N";
    CString written = CDlgGeodexFmtCvt::ConvertText(out, CString(input));
    // The tool ends its lines with CR LF; the peer gets plain LF, like the input it read before.
    written.Replace("\r\n", "\n");
    std::istringstream back(RunFilter("GeoConvert", {"-g", "-p", "9"}, written.str(), folder));
    for (size_t i = 0; i < points.size(); ++i) {
        double y = 0, x = 0;
        // Also fails when the program printed fewer points than it was given.
        ASSERT_TRUE(back >> y >> x);
        ASSERT_NEAR(y, points[i].first, 1e-7);
        ASSERT_NEAR(x, points[i].second, 1e-7);
    }
}

TEST(CoordSystemTool, LineTable)
{
    // The defaults are longitude first, a comma between the values and no skipped columns; each of
    // the three copies changes one of these.
    SYS s;
    SYS latFirst = s;
    latFirst.latFirst = 1;
    SYS skip = s;
    skip.skip = 1;
    SYS doubled = s;
    doubled.split = ";;";
    const struct {
        const char* name;
        const SYS* settings;
        const char* line;
        bool point;
        double x, y, z;
    } rows[] = {
        {"x,y,z", &s, "120,36,123", true, 120, 36, 123},
        {"z optional", &s, "120,36", true, 120, 36, 0},
        {"latitude first", &latFirst, "36,120,5", true, 120, 36, 5},
        {"no separator", &s, "120 36", false, 0, 0, 0},
        {"two-character separator", &doubled, "120;;36;;5", false, 0, 0, 0},
        {"columns skipped", &skip, "p1,120,36,7", true, 120, 36, 7},
        {"a short line takes nothing of the next", &skip, "p1", false, 0, 0, 0},
        {"unreadable numbers give 0", &s, "a,b,c", true, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVec3Temp<double> p(999, 999, 999);
        // A missing z counts as 0, but a line without the separator, or with a separator of two
        // characters, is no point. The expected values are whole numbers, which a double holds
        // exactly, so they are compared without a tolerance.
        ASSERT_EQ(CDlgGeodexSysCvt::ParseLine(*row.settings, row.line, p), row.point);
        if (row.point) {
            EXPECT_EQ(p.x, row.x);
            EXPECT_EQ(p.y, row.y);
            EXPECT_EQ(p.z, row.z);
        }
    }
    // In a whole text a short line is no point and borrows nothing.
    CString result, error;
    // Mercator back to longitude and latitude. The origin maps to 0,0, so the result can be
    // compared as text; the height 1 passes through and the name p2 falls to the skipped column.
    skip.dst = 0;
    skip.src = 1;
    // A line that is no point is left out without an error: the call still returns true.
    ASSERT_TRUE(CDlgGeodexSysCvt::ConvertText(skip, "p1\r\np2,0,0,1\r\n", result, error));
    EXPECT_EQ(Lines(result), std::vector<std::string>{"0,0,1"});
}

TEST(CoordSystemTool, AgainstCs2cs)
{
    if (!HasProgram("cs2cs"))
        GTEST_SKIP() << "cs2cs missing (proj-bin)";
    ScopedProfile profile;
    // The tool takes the zone of its UTM target from the profile; it has to agree with +zone=51 in
    // the table below.
    profile.reg.SetLong("utm84_1", 51);
    const fs::path folder = MakeTempFolder("cs2cs");
    std::mt19937_64 random(5);
    // Zone 51 runs from 120 to 126 degrees east around the meridian 123, so longitudes from 114
    // also test points up to six degrees outside it. The latitudes keep within 80 degrees, as
    // Mercator grows without bound towards the poles.
    std::uniform_real_distribution<double> lon(-179, 179), lat(-80, 80), utmLon(114, 126), z(-100, 5000);
    const struct {
        const char* name;
        int dst;
        const char* proj;
        bool utm;
    } targets[] = {{"Mercator", 1, "+proj=merc +datum=WGS84", false},
                   {"UTM 51", 2, "+proj=utm +zone=51 +ellps=WGS84 +datum=WGS84", true}};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.name);
        std::string source, input;
        for (int i = 0; i < 1000; ++i) {
            const double x = target.utm ? utmLon(random) : lon(random), y = lat(random), h = z(random);
            // The same digits go to both programs, with commas and CR LF for the tool, blanks and
            // LF for cs2cs, so rounding in the text cannot make them differ.
            source += FloatToString(x).str() + "," + FloatToString(y).str() + "," + FloatToString(h).str() + "\r\n";
            input += FloatToString(x).str() + " " + FloatToString(y).str() + " " + FloatToString(h).str() + "\n";
        }
        SYS s;
        s.src = 0;
        s.dst = target.dst;
        CString result, error;
        ASSERT_TRUE(CDlgGeodexSysCvt::ConvertText(s, CString(source), result, error)) << error.str();
        const std::vector<std::string> lines = Lines(result);
        ASSERT_EQ(lines.size(), 1000u);
        std::istringstream peer(RunFilter("cs2cs", {"-f", "%.6f", "+proj=longlat +datum=WGS84 +no_defs", "+to",
                                                    QString::fromUtf8(target.proj)},
                                          input, folder));
        // Both outputs have one point per line in the order of the input, so they are read side by
        // side. Mercator and UTM are in metres: 1e-3 is a millimetre.
        for (const std::string& line : lines) {
            double px = 0, py = 0, pz = 0;
            ASSERT_TRUE(peer >> px >> py >> pz);
            double x = 0, y = 0, h = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &h), 3) << line;
            ASSERT_NEAR(x, px, 1e-3) << line;
            ASSERT_NEAR(y, py, 1e-3) << line;
            ASSERT_NEAR(h, pz, 1e-3) << line;
        }
    }
}

TEST(CoordSystemTool, PointThatCannotBeConvertedIsNamed)
{
    ScopedProfile profile;
    SYS s;
    s.src = 0;
    s.dst = 1;
    CString result, error;
    // A latitude beyond the pole has no place on the Mercator plane.
    EXPECT_FALSE(CDlgGeodexSysCvt::ConvertText(s, "120,36\r\n121,37\r\n0,91\r\n", result, error));
    // The first two lines could be converted, but one bad point fails the whole text and no
    // partial result is left.
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_NE(error.Find("第 3 行"), -1) << error.str();
}

TEST(CoordTools, SourceFileRoundTripInCodePage936)
{
    ScopedProfile profile;
    const fs::path path = MakeTempFolder("cvtin") / "cvt305.in";
    const CString text = "北京 116°23′,39°54′\r\n上海";
    ASSERT_TRUE(CDlgGeodexCvtBase::WriteSourceFile(path.c_str(), text));
    // The archive string's bytes are code page 936.
    const std::string bytes = ReadText(path);
    const std::string gbk = win::Utf8ToCp936(text.str());
    // The text is 29 bytes in code page 936, so the file has 30: one byte for the length, then the
    // characters.
    ASSERT_EQ(bytes.size(), gbk.size() + 1);
    EXPECT_EQ(uint8_t(bytes[0]), gbk.size());
    EXPECT_EQ(bytes.substr(1), gbk);
    CString back;
    ASSERT_TRUE(CDlgGeodexCvtBase::ReadSourceFile(path.c_str(), back));
    EXPECT_EQ(back.str(), text.str());

    // Both tools start from their file; a damaged one keeps the default.
    const fs::path cache(profile.option.m_strCachePath.str());
    // The files carry the dialogs' numbers, 305 for the format tool and 290 for the system tool,
    // and lie in the cache folder of the test profile.
    ASSERT_TRUE(CDlgGeodexCvtBase::WriteSourceFile((cache / "cvt305.in").c_str(), "东经 1,2"));
    ASSERT_TRUE(CDlgGeodexCvtBase::WriteSourceFile((cache / "cvt290.in").c_str(), "3,4,5"));
    {
        // The dialogs read their file when they are constructed, so new ones are made further
        // down, after the files were damaged.
        CDlgGeodexFmtCvt fmt;
        CDlgGeodexSysCvt sys;
        EXPECT_EQ(fmt.m_strSource.str(), "东经 1,2");
        EXPECT_EQ(sys.m_strSource.str(), "3,4,5");
    }
    // The literal is split because a, b and c are hex digits: written in one piece they would
    // become part of the \x escape. The 4 is the number of bytes: the length byte and three
    // characters.
    WriteText(cache / "cvt305.in", std::string("\x20" "abc", 4)); // says 32 bytes, has 3
    WriteText(cache / "cvt290.in", "");
    CDlgGeodexFmtCvt fmt;
    CDlgGeodexSysCvt sys;
    // Both damaged forms, a length beyond the end and an empty file, lead to the built-in sample
    // text.
    EXPECT_EQ(fmt.m_strSource.str(), "120°23′45.56″, 36°12′34.56″");
    EXPECT_EQ(sys.m_strSource.str(), "120,36,123\r\n121,37,234");
}

namespace {

// Answers the next file dialog (any CFileDialogEx) with a path, or cancels it.
// With vanish, the file is removed once the dialog took it: it can no
// longer be read when the caller opens it.
void AnswerFileDialog(const fs::path& path, bool vanish = false)
{
    // Stays empty unless the file is to vanish. The lambda holds a copy of the path because it
    // runs after this function has returned.
    std::function<void()> taken;
    if (vanish)
        taken = [path] { fs::remove(path); };
    // Has to be called before the command that opens the dialog, since that command does not
    // return until the dialog is answered.
    testing_support::AnswerFileDialog<CFileDialogEx>(qApp, path, {}, taken, 20, 2000);
}

// Loads a .kcd file through an archive as a vector of points, which lets a test compare the saved
// numbers instead of the raw bytes.
std::vector<CVec3Temp<double>> ReadKcd(const fs::path& path)
{
    std::vector<CVec3Temp<double>> points;
    const std::vector<unsigned char> bytes = testing_support::ReadFileBytes(path);
    testing_support::LoadArchive(std::vector<BYTE>(bytes.begin(), bytes.end()),
                                 [&](CArchive& ar) { SerializeVector(ar, points); });
    return points;
}

// Takes the place of the desktop for file URLs and notes the paths. QDesktopServices calls the
// handler as a slot by its name, hence a QObject with Q_OBJECT; since the class is in a .cpp file,
// the moc output is included at the end.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

} // namespace

TEST(CoordTools, SaveAsTxtCsvAndKcd)
{
    ScopedProfile profile;
    const fs::path folder = MakeTempFolder("saveas");
    CDlgGeodexSysCvt dialog;
    dialog.m_strResult = "1,2,3\r\n4,5,6\r\n";
    // Carries the members into the controls, so that a command that reads the controls back finds
    // the new result and not the old text.
    dialog.UpdateData(FALSE);
    AnswerFileDialog(folder / "r.kcd");
    dialog.OnCommand(CDlgGeodexCvtBase::ID_SAVE_AS);
    // The chosen path is remembered in the profile under this key.
    EXPECT_EQ(profile.reg.GetString("cvtsph", "").str(), (folder / "r.kcd").string());
    const auto points = ReadKcd(folder / "r.kcd");
    // Stops the test before points[1], the second line, is read.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, 4);
    EXPECT_EQ(points[1].z, 6);
    // SaveResult picks the format by the extension; .txt and .csv both hold the result text as it
    // stands.
    for (const char* name : {"r.txt", "r.csv"}) {
        ASSERT_TRUE(dialog.SaveResult((folder / name).c_str()));
        EXPECT_EQ(ReadText(folder / name), "1,2,3\r\n4,5,6\r\n");
    }
    // Failures are told, nothing is written.
    ScopedMessageBoxAnswers answers;
    // A path below a plain file cannot be created under any user's rights, which makes it a
    // dependable way to have the write fail.
    WriteText(folder / "file", "x");
    EXPECT_FALSE(dialog.SaveResult((folder / "file" / "r.txt").c_str()));
    EXPECT_FALSE(dialog.SaveResult((folder / "r.dat").c_str()));
    EXPECT_FALSE(fs::exists(folder / "r.dat"));
    // Blank text holds no point, so there is nothing for a .kcd file and none may be left behind.
    dialog.m_strResult = "  \r\n";
    EXPECT_FALSE(dialog.SaveResult((folder / "empty.kcd").c_str()));
    EXPECT_FALSE(fs::exists(folder / "empty.kcd"));
    // One message for each of the three failed saves, in the order of the calls; the two checks
    // below rely on that order.
    ASSERT_EQ(answers.Asked().size(), 3u);
    EXPECT_NE(answers.Asked()[0].text.Find("无法写入文件"), -1);
    EXPECT_NE(answers.Asked()[1].text.Find("不支持的文件类型"), -1);
}

TEST(CoordTools, ImportKeepsTheSourceWhenTheFileCannotBeRead)
{
    ScopedProfile profile;
    const fs::path folder = MakeTempFolder("import");
    CDlgGeodexFmtCvt dialog;
    WriteText(folder / "in.txt", "1°2′3″,4°5′6″\r\n");
    AnswerFileDialog(folder / "in.txt");
    dialog.OnCommand(CDlgGeodexCvtBase::ID_IMPORT);
    EXPECT_EQ(dialog.m_strSource.str(), "1°2′3″,4°5′6″\r\n");
    // The import keeps its path under a key of its own, apart from the one for saving.
    EXPECT_EQ(profile.reg.GetString("CvtOpen", "").str(), (folder / "in.txt").string());
    // Code page 936 text comes in as UTF-8.
    WriteText(folder / "gbk.txt", win::Utf8ToCp936("东经 1,2"));
    AnswerFileDialog(folder / "gbk.txt");
    dialog.OnCommand(CDlgGeodexCvtBase::ID_IMPORT);
    EXPECT_EQ(dialog.m_strSource.str(), "东经 1,2");
    ScopedMessageBoxAnswers answers;
    WriteText(folder / "gone.txt", "5,6");
    // The dialog accepts the path while the file exists, then the file is removed, so the failure
    // comes from the read and not from the choice.
    AnswerFileDialog(folder / "gone.txt", true);
    dialog.OnCommand(CDlgGeodexCvtBase::ID_IMPORT);
    // The text of the last good import has to survive the failed one.
    EXPECT_EQ(dialog.m_strSource.str(), "东经 1,2");
    EXPECT_EQ(answers.Asked().size(), 1u);
}

TEST(CoordTools, BatchConversionOfTextAndWorkbook)
{
    ScopedProfile profile;
    const fs::path folder = MakeTempFolder("batch");
    OpenRecorder recorder;
    // From here on file URLs go to the recorder's open slot, so the results that a batch
    // conversion opens are noted and no viewer starts.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    {
        CDlgGeodexFmtCvt dialog;
        dialog.m_set.srcFormat = 0;
        dialog.UpdateData(FALSE);
        WriteText(folder / "in.txt", "116.5,39.25\n-1.5,2\n");
        // A batch conversion asks for two files in one command: the first answer is the input, the
        // second the output.
        AnswerFileDialog(folder / "in.txt");
        AnswerFileDialog(folder / "out.txt");
        QTimer::singleShot(0, [] {}); // the second answer waits for its dialog
        dialog.OnCommand(CDlgGeodexCvtBase::IDC_FILE_CONVERT);
        // The input lines end with LF, the result lines with CR LF.
        EXPECT_EQ(ReadText(folder / "out.txt"), "116.5,39.25\r\n-1.5,2\r\n");
        EXPECT_EQ(profile.reg.GetString("CoordCvtFile", "").str(), (folder / "in.txt").string());
    }
    {
        CFileXls xls;
        ASSERT_TRUE(xls.Open(nullptr));
        xls.SetData(0, 0, 120.5);
        xls.SetData(0, 1, 30.25);
        xls.SetData(0, 2, 10);
        xls.SetData(1, 0, 121);
        xls.SetData(1, 1, 31);
        xls.SetData(1, 2, 20);
        ASSERT_TRUE(xls.Save((folder / "in.xls").c_str()));
        CDlgGeodexSysCvt dialog;
        dialog.m_set.src = 0;
        dialog.m_set.dst = 1;
        dialog.UpdateData(FALSE);
        AnswerFileDialog(folder / "in.xls");
        AnswerFileDialog(folder / "sys.txt");
        dialog.OnCommand(CDlgGeodexCvtBase::IDC_FILE_CONVERT);
        // The rows of the workbook become source lines with commas between the cells, the same
        // text a user could have typed; whole numbers come without decimals.
        EXPECT_EQ(dialog.m_strSource.str(), "120.5,30.25,10\r\n121,31,20");
        const std::vector<std::string> lines = Lines(CString(ReadText(folder / "sys.txt")));
        // The output has three columns; only the first is compared, so the height is of no matter
        // here.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NEAR(Pair(lines[0], ",").first, 13413998.64, 0.01); // 6378137 m x 120.5 degrees in radians
    }
    // Taken back before the recorder goes out of scope at the end of the test, since Qt would
    // otherwise hold a pointer to it.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{(folder / "out.txt").string(), (folder / "sys.txt").string()}));

    // An input that cannot be read: told, the source kept, nothing written or opened.
    ScopedMessageBoxAnswers answers;
    CDlgGeodexFmtCvt dialog;
    const std::string before = dialog.m_strSource.str();
    WriteText(folder / "gone.txt", "5,6");
    // Only the input dialog gets an answer: the read fails before there is a result to ask an
    // output path for.
    AnswerFileDialog(folder / "gone.txt", true);
    dialog.OnCommand(CDlgGeodexCvtBase::IDC_FILE_CONVERT);
    EXPECT_EQ(dialog.m_strSource.str(), before);
    EXPECT_EQ(answers.Asked().size(), 1u);
    // A file without a convertible line: told, no result written or opened.
    CDlgGeodexSysCvt sys;
    // The line has no comma, so it is no point and the file yields nothing to convert.
    WriteText(folder / "words.txt", "no coordinates here\n");
    AnswerFileDialog(folder / "words.txt");
    sys.OnCommand(CDlgGeodexCvtBase::IDC_FILE_CONVERT);
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_NE(answers.Asked()[1].text.Find("没有可转换的坐标"), -1);
    // A reprojection that fails: its own message only.
    WriteText(folder / "pole.txt", "0,91\n");
    // The source stays at its default, longitude and latitude, so 91 is read as a latitude beyond
    // the pole and the Mercator target cannot take it.
    sys.m_set.dst = 1;
    sys.UpdateData(FALSE);
    AnswerFileDialog(folder / "pole.txt");
    sys.OnCommand(CDlgGeodexCvtBase::IDC_FILE_CONVERT);
    ASSERT_EQ(answers.Asked().size(), 3u);
    // The answers object has collected the messages since it was declared, so this one is the
    // third.
    EXPECT_NE(answers.Asked()[2].text.Find("第 1 行"), -1);
    EXPECT_EQ(recorder.opened.size(), 2u);
}

TEST(CoordTools, ReprojectionFailureTellsTheLineAndKeepsTheSource)
{
    ScopedProfile profile;
    CDlgGeodexSysCvt dialog;
    dialog.m_strSource = "120,36\r\n0,91\r\n";
    dialog.m_set.src = 0;
    dialog.m_set.dst = 1;
    dialog.UpdateData(FALSE);
    ScopedMessageBoxAnswers answers;
    dialog.Convert();
    // The first line could be converted, but the failure on the second leaves the whole result
    // empty.
    EXPECT_TRUE(dialog.m_strResult.IsEmpty());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(answers.Asked()[0].text.Find("第 2 行"), -1);
    // Source equal to target: the result is emptied, nothing converted.
    dialog.m_strResult = "old";
    // Source and target are now both 0; the text "old" was put in to show that an earlier result
    // does not stay.
    dialog.m_set.dst = 0;
    dialog.UpdateData(FALSE);
    dialog.Convert();
    EXPECT_TRUE(dialog.m_strResult.IsEmpty());
}

TEST(CoordTools, FormatDialogControlsProfileAndConversion)
{
    ScopedProfile profile;
    // Set before the dialog exists, because the constructor loads its settings from the profile.
    profile.reg.SetString("CCFSD1", "d");
    CDlgGeodexFmtCvt dialog;
    EXPECT_EQ(dialog.objectName().toStdString(), "305");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "坐标格式转换工具");
    for (const char* id : {"1323", "1324", "1328", "1326", "1327", "1329", "1331", "1330", "1333", "1332", "1335",
                           "1334", "1337", "1336", "1322", "1325"})
        EXPECT_NE(dialog.findChild<QLineEdit*>(id), nullptr) << id;
    // One mark comes from the profile and the other, which the profile does not hold, from the
    // defaults.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1323")->text().toStdString(), "d");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1335")->text().toStdString(), "西经");
    // Compared with the system's fixed font and not with true: a machine without such a font may
    // give another one.
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1322")->font().fixedPitch(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).fixedPitch());
    for (const char* id : {"1317", "1318"})
        EXPECT_NE(dialog.findChild<CEditEx*>(id), nullptr) << id;
    for (const char* id : {"1370", "1371"})
        EXPECT_NE(dialog.findChild<QCheckBox*>(id), nullptr) << id;
    EXPECT_NE(dialog.findChild<QSpinBox*>("1379"), nullptr);
    auto* src = dialog.findChild<QComboBox*>("1313");
    auto* dst = dialog.findChild<QComboBox*>("1315");
    ASSERT_TRUE(src && dst);
    // D.FFMM can only be read, so the source list has three formats and the target list two.
    EXPECT_EQ(src->count(), 3);
    EXPECT_EQ(src->itemText(2).toStdString(), "D.FFMM");
    EXPECT_EQ(src->currentIndex(), 1);
    EXPECT_EQ(dst->count(), 2);

    // isVisible is true only while the window itself is shown, so the checks on the button need
    // this first.
    dialog.show();
    auto* insert = dialog.findChild<QPushButton*>("1533");
    ASSERT_NE(insert, nullptr);
    EXPECT_TRUE(insert->isVisible());
    // The insert button belongs to degrees-minutes-seconds, index 1, and is hidden for the other
    // two formats.
    src->setCurrentIndex(2);
    EXPECT_FALSE(insert->isVisible());
    src->setCurrentIndex(0);
    EXPECT_FALSE(insert->isVisible());
    src->setCurrentIndex(1);
    EXPECT_TRUE(insert->isVisible());
    dialog.findChild<QLineEdit*>("1322")->setText(";");
    insert->click();
    // The inserted line is a pattern made of the marks now in the controls: d from the profile,
    // the default minute and second marks, and the ; just typed. It goes in front of the text that
    // is already there.
    EXPECT_EQ(dialog.m_strSource.str(), "d′″;d′″\r\n120°23′45.56″, 36°12′34.56″");

    // The conversion stores the source text and the settings.
    dialog.findChild<QLineEdit*>("1322")->setText(",");
    dialog.findChild<QLineEdit*>("1323")->setText("°");
    // Written into the control and not into m_strSource: the click has to fetch it from there. The
    // blank after the comma does no harm to the number.
    dialog.findChild<CEditEx*>("1317")->setPlainText(QString::fromUtf8("-120.5, -0.5"));
    src->setCurrentIndex(0);
    dst->setCurrentIndex(1);
    dialog.findChild<QPushButton*>("1314")->click();
    // A Qt text edit gives its lines back with LF, although the result text itself has CR LF.
    EXPECT_EQ(dialog.findChild<CEditEx*>("1318")->toPlainText().toStdString(), "120°30′0″西经,0°30′0″南纬\n");
    // Index 1 in the target list, just chosen, and below the degree mark that replaces the d
    // stored at the start.
    EXPECT_EQ(profile.reg.GetLong("CCFD", 0), 1);
    EXPECT_EQ(profile.reg.GetString("CCFSD1", "").str(), "°");
    CString stored;
    ASSERT_TRUE(CDlgGeodexCvtBase::ReadSourceFile(CDlgGeodexCvtBase::SourceFilePath(305), stored));
    EXPECT_EQ(stored.str(), "-120.5, -0.5");

    // Help asks for the tool's topic.
    std::vector<UINT> topics;
    // SetAppHelp returns the function set before. It has to be put back, because the lambda refers
    // to topics, which ends with this test.
    const APP_HELP_FUNCTION previous = SetAppHelp([&](UINT id, UINT) { topics.push_back(id); });
    dialog.findChild<QPushButton*>("999")->click();
    SetAppHelp(previous);
    EXPECT_EQ(topics, std::vector<UINT>{10112});
    dialog.hide();
}

TEST(CoordTools, SystemDialogControlsAndProfile)
{
    ScopedProfile profile;
    // Target 2 is UTM in this list and 0, the source's default, longitude and latitude.
    profile.reg.SetLong("CoordCvtDst", 2);
    profile.reg.SetString("CoordCvtSplit", ";");
    CDlgGeodexSysCvt dialog;
    EXPECT_EQ(dialog.objectName().toStdString(), "290");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "坐标系转换工具");
    auto* src = dialog.findChild<QComboBox*>("1313");
    auto* dst = dialog.findChild<QComboBox*>("1315");
    ASSERT_TRUE(src && dst);
    // The list is filled from the coordinate table, so the test follows when a system is added.
    EXPECT_EQ(src->count(), CCoordinate::GetCoordinateCount());
    EXPECT_EQ(src->currentIndex(), 0);
    EXPECT_EQ(dst->currentIndex(), 2);
    // The two dialogs share a base, but these controls must not appear in this one; 1325 is a
    // field that the format dialog does have.
    EXPECT_EQ(dialog.findChild<QPushButton*>("1321"), nullptr);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1325"), nullptr);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1322")->text().toStdString(), ";");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("1370")->text().toStdString(), "前纬后经");
    dialog.findChild<QLineEdit*>("1322")->setText(",");
    dst->setCurrentIndex(1);
    dialog.findChild<QSpinBox*>("1379")->setValue(1);
    dialog.findChild<CEditEx*>("1317")->setPlainText("a,0,0,5");
    dialog.findChild<QPushButton*>("1314")->click();
    // The skipped column takes the a; 0,0 is the origin in Mercator as well, and the height is
    // unchanged, so the text is exact.
    EXPECT_EQ(dialog.m_strResult.str(), "0,0,5\r\n");
    EXPECT_EQ(profile.reg.GetLong("CoordCvtDst", 0), 1);
    EXPECT_EQ(profile.reg.GetLong("GeodexCvtSkip", 0), 1);
    // The conversion writes the settings back to the profile, replacing the ; that was stored
    // before the dialog opened.
    EXPECT_EQ(profile.reg.GetString("CoordCvtSplit", "").str(), ",");
}

TEST(CoordTools, ExportedFunctionsOpenTheTools)
{
    ScopedProfile profile;
    std::vector<std::string> seen;
    QTimer timer;
    // The exported functions run a modal dialog and do not return until it closes. The timer fires
    // inside the dialog's own event loop, notes its number and rejects it; a tick before a dialog
    // is up finds no modal widget and does nothing.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen.push_back(dialog->objectName().toStdString());
            dialog->reject();
        }
    });
    timer.start(5);
    CoordinateFormatConvert();
    CoordinateConvert();
    EXPECT_EQ(seen, (std::vector<std::string>{"305", "290"}));
}

#include "CoordToolsTest.moc"

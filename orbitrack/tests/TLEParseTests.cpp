// Reading two-line element texts into the record.

#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Radians per degree. The element texts give angles in degrees and the record holds radians, so an
// inclination of 72.8435 is expected as about 1.27136.
constexpr double kDeg = 0.017453292519943295;
const std::string kLine1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
const std::string kLine2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";

class TLEParse : public ::testing::Test {};

TEST_F(TLEParse, PublishedLayout)
{
    CSGP sat;
    // The blanks around the name and the CR LF ends are there to be stripped: the name must come
    // out without either.
    ASSERT_EQ(sat.SetTleData(("  TEST SAT  \r\n" + kLine1 + "\r\n" + kLine2 + "\r\n").c_str()), 1);
    EXPECT_EQ(sat.m_strName, "TEST SAT");
    EXPECT_EQ(sat.m_nCatalog, 88888);
    EXPECT_DOUBLE_EQ(sat.m_dEpoch, 80275.98708465);
    EXPECT_NEAR(sat.m_dEpochJD, 2444514.48708465, 1e-8);
    // The field 66816-4 has an implied decimal point in front and a power of ten behind:
    // 0.66816e-4.
    EXPECT_NEAR(sat.m_dBstar, 0.66816e-4, 1e-15);
    EXPECT_EQ(sat.m_nElementSet, 87);
    EXPECT_NEAR(sat.m_dInclination, 72.8435 * kDeg, 1e-15);
    EXPECT_NEAR(sat.m_dRaan, 115.9689 * kDeg, 1e-15);
    // The eccentricity column also leaves out its leading "0.", so 0086731 reads as 0.0086731.
    EXPECT_NEAR(sat.m_dEccentricity, 0.0086731, 1e-15);
    EXPECT_NEAR(sat.m_dArgPerigee, 52.6988 * kDeg, 1e-15);
    EXPECT_NEAR(sat.m_dMeanAnomaly, 110.5714 * kDeg, 1e-15);
    // Revolutions per day become radians per minute: 16.05824518 * 2 pi / 1440 is about 0.07007.
    EXPECT_NEAR(sat.m_dMeanMotion, 16.05824518 * 2.0 * 3.14159265358979323846 / 1440.0, 1e-15);
    EXPECT_EQ(sat.m_nDeepSpace, 0);
    EXPECT_EQ(sat.m_nWidth, 1);
    EXPECT_TRUE(sat.GetParseError().IsEmpty());
}

// Each text against the outcome: parsed or refused, and what the record then holds.
TEST_F(TLEParse, Table)
{
    struct Case {
        const char* what;
        std::string text;
        int result;
        int catalog;       // after the call (the record starts at catalog -1)
        double bstar;
        // Dates written as Julian_Date_of_Year plus a day number need no correction by one. That
        // function gives the moment one day before 1 January 0h, so year 2000 is 2451543.5 and day
        // 1.5 lands on 2451545.0.
        double epochJD;
    } cases[] = {
        {"LF only", "SAT\n" + kLine1 + "\n" + kLine2 + "\n", 1, 88888, 0.66816e-4, 2444514.48708465},
        {"CR LF", "SAT\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n", 1, 88888, 0.66816e-4, 2444514.48708465},
        {"blank lines before and between", "\r\n\nSAT\n\n" + kLine1 + "\r\n\r\n" + kLine2, 1, 88888, 0.66816e-4,
         2444514.48708465},
        {"negative B* and exponent",
         "MOLNIYA 1-83\n1 21897U 92011A   06176.02341244 -.00001273  00000-0 -13525-3 0  3044\n"
         "2 21897  62.1749 198.0096 7421690 253.0462  20.1561  2.01269994104880\n",
         1, 21897, -0.13525e-3, CSGP_Time::Julian_Date_of_Year(2006) + 176.02341244},
        {"zero B* with plus exponent",
         "SL-12\n1 20413U 83020D   05363.79166667  .00000000  00000-0  00000+0 0  7041\n"
         "2 20413  12.3514 187.4253 7864447 196.3027 356.5478  0.24690082  7978\n",
         1, 20413, 0.0, CSGP_Time::Julian_Date_of_Year(2005) + 363.79166667},
        {"year 57 is 1957",
         "OLD\n1 00001U 57001A   57277.50000000  .00000000  00000-0  10000-3 0  0001\n"
         "2 00001  65.1000  10.0000 0500000  50.0000 100.0000 14.00000000000010\n",
         1, 1, 1e-4, 2436116.0},
        {"year 56 is 2056",
         "NEW\n1 00002U 56001A   56001.00000000  .00000000  00000-0  10000-3 0  0001\n"
         "2 00002  65.1000  10.0000 0500000  50.0000 100.0000 14.00000000000010\n",
         1, 2, 1e-4, 2471998.5},
        {"line 2 missing (text ends after line 1)", "SAT\n" + kLine1 + "\n", 0, 88888, 0.66816e-4, -1},
        {"line 2 cut short", "SAT\n" + kLine1 + "\n" + kLine2.substr(0, 60) + "\n", 0, 88888, 0.66816e-4, -1},
        {"line 2 without its checksum column", "SAT\n" + kLine1 + "\n" + kLine2.substr(0, 68), 0, 88888,
         0.66816e-4, -1},
        {"line 1 cut short", "SAT\n" + kLine1.substr(0, 40) + "\n" + kLine2 + "\n", 0, -1, -1, -1},
        {"line 1 without a line end", "SAT\n" + kLine1, 0, -1, -1, -1},
        {"name only", "SAT\n", 0, -1, -1, -1},
        {"empty", "", 0, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSGP sat;
        sat.m_nCatalog = -1;
        sat.m_dBstar = -1;
        sat.m_dEpochJD = -1;
        EXPECT_EQ(sat.SetTleData(c.text.c_str()), c.result);
        EXPECT_EQ(sat.m_nCatalog, c.catalog);
        EXPECT_NEAR(sat.m_dBstar, c.bstar, 1e-15);
        EXPECT_NEAR(sat.m_dEpochJD, c.epochJD, 1e-8);
        // An error text goes with a refusal and with nothing else: it must be empty exactly when
        // the result is 1.
        EXPECT_EQ(sat.GetParseError().IsEmpty(), c.result == 1);
    }
}

TEST_F(TLEParse, RefusedSetKeepsNameAndElementsUntouched)
{
    CSGP sat;
    sat.m_dMeanMotion = 0.0673;
    sat.m_dInclination = 1.0;
    EXPECT_EQ(sat.SetTleData(("NEW NAME\n" + kLine1 + "\n" + kLine2.substr(0, 50)).c_str()), 0);
    EXPECT_EQ(sat.m_strName, "NEW NAME");
    EXPECT_DOUBLE_EQ(sat.m_dMeanMotion, 0.0673);
    EXPECT_DOUBLE_EQ(sat.m_dInclination, 1.0);
    EXPECT_NE(sat.GetParseError().Find("第2行"), -1);
}

// The second and third rows close in on SGP4's limit of 225 minutes from both sides: 1440 / 6.5 is
// about 221.5 and 1440 / 6.3 about 228.6.
TEST_F(TLEParse, DeepSpaceFlagFollowsThePeriod)
{
    struct Case {
        const char* revsPerDay;
        int deep;
    } cases[] = {
        {"16.05824518", 0},  // 90 minutes
        {" 6.50000000", 0},  // about 221.5 minutes
        {" 6.30000000", 1},  // about 228.6 minutes
        {" 2.00562768", 1},  // navigation satellite, 12 hours
        {" 1.00270176", 1},  // geostationary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revsPerDay);
        std::string line2 = kLine2;
        // The mean motion fills 11 characters from index 52. Each replacement is 11 long too, with
        // a leading blank where needed, so the columns behind it do not shift. The final checksum
        // digit stays as it was, and the set must still be accepted.
        line2.replace(52, 11, c.revsPerDay);
        CSGP sat;
        ASSERT_EQ(sat.SetTleData(("SAT\n" + kLine1 + "\n" + line2).c_str()), 1);
        EXPECT_EQ(sat.m_nDeepSpace, c.deep);
    }
}

TEST_F(TLEParse, RandomColourAndIconFollowTheSeed)
{
    const std::string text = "SAT\n" + kLine1 + "\n" + kLine2 + "\n";
    CSGP a, b;
    // Seeding again before the second parse replays the same rand() sequence, so both objects must
    // draw the same colour and icon.
    std::srand(20);
    ASSERT_EQ(a.SetTleData(text.c_str()), 1);
    std::srand(20);
    ASSERT_EQ(b.SetTleData(text.c_str()), 1);
    EXPECT_EQ(a.m_nColor, b.m_nColor);
    EXPECT_EQ(a.m_strIconPath, b.m_strIconPath);

    std::srand(20);
    // The draws are repeated here in the order the parser must make them: blue, green, red, then
    // icon. One more rand() call or another order there fails the test. Each channel is one of 5,
    // 30, up to 230.
    const int blue = (std::rand() % 10) * 25 + 5;
    const int green = (std::rand() % 10) * 25 + 5;
    const int red = (std::rand() % 10) * 25 + 5;
    const int icon = std::rand() % 5;
    // The colour is packed as ARGB with full alpha, so red sits in bits 16 to 23, not in the low
    // byte as in a COLORREF.
    EXPECT_EQ(unsigned(a.m_nColor), 0xFF000000u | unsigned(red) << 16 | unsigned(green) << 8 | unsigned(blue));
    CString tail;
    tail.Format("images/sat%d.png", icon);
    // Only the end of the path is compared, which leaves the folder in front of it open.
    EXPECT_EQ(a.m_strIconPath.Right(tail.GetLength()), tail);
}

TEST_F(TLEParse, LoadFromFile)
{
    const auto dir = testing_support::MakeTempFolder("tle");
    const auto path = dir / "sat.txt";
    const std::string text = "FILE SAT\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n";
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
    CSGP sat;
    EXPECT_EQ(sat.LoadTLE(path.string().c_str()), 1);
    EXPECT_EQ(sat.m_strName, "FILE SAT");
    EXPECT_EQ(sat.m_nCatalog, 88888);
    // A file that cannot be found gives the same 0 as a refused text.
    EXPECT_EQ(sat.LoadTLE((dir / "missing.txt").string().c_str()), 0);
}

TEST_F(TLEParse, CloneCopiesEveryField)
{
    CSGP parsed;
    ASSERT_EQ(parsed.SetTleData(("SAT\n" + kLine1 + "\n" + kLine2).c_str()), 1);
    // Parsing sets the width to 1, so a 7 in the copy can only have come from the source object.
    parsed.m_nWidth = 7;
    CTLE copy;
    copy.CloneTLE(&parsed);
    EXPECT_EQ(copy.m_strName, "SAT");
    EXPECT_EQ(copy.m_nCatalog, 88888);
    // Exact equality on doubles is meant: a clone copies values and computes nothing that could
    // round.
    EXPECT_EQ(copy.m_dMeanMotion, parsed.m_dMeanMotion);
    EXPECT_EQ(copy.m_dEpochJD, parsed.m_dEpochJD);
    EXPECT_EQ(copy.m_nColor, parsed.m_nColor);
    EXPECT_EQ(copy.m_nWidth, 7);
    EXPECT_EQ(copy.m_strIconPath, parsed.m_strIconPath);
    EXPECT_EQ(copy.m_nElementSet, 87);
}

// An epoch field that is no yyddd.dddddddd names no time: the year taken
// from a huge one overflowed an int.
TEST_F(TLEParse, EpochOutsideTheTwoDigitYearsIsRefused)
{
    for (const char* file : {"epoch-beyond-a-year.tle", "epoch-negative.tle"}) {
        SCOPED_TRACE(file);
        CSGP sat;
        EXPECT_EQ(sat.LoadTLE((testing_support::SourceFolder() / "tests/data/tle" / file).string().c_str()), 0);
        // The text searched for means "epoch": the refusal must come from that field, not from
        // some other defect in the file.
        EXPECT_NE(sat.GetParseError().Find("历元"), -1);
    }
}

} // namespace

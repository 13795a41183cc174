// The sun's position and day against python3-ephem (the Debian package),
// asked live for every row: within 0.1 degree and one minute.

#include "fieldcalc/SolarAngleCalc.h"
#include "fieldcalc/SolarPosition.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// One place and local moment to compare. The kind is stated by hand, so the result is checked
// against the table as well as against ephem.
struct SUN_ROW {
    const char* place;
    double lon, lat;
    int year, month, day, hour, minute;
    double zone; // hours east of UTC
    SUN_DAY_KIND kind;
};

const SUN_ROW kRows[] = {
    {"equator, equinox", 0, 0, 2024, 3, 20, 12, 0, 0, SUN_DAY_NORMAL},
    {"Beijing, summer solstice", 116.39, 39.9, 2024, 6, 21, 9, 30, 8, SUN_DAY_NORMAL},
    {"Beijing, winter solstice", 116.39, 39.9, 2024, 12, 21, 15, 0, 8, SUN_DAY_NORMAL},
    {"Tromso, polar day", 18.95, 69.65, 2024, 6, 21, 1, 0, 2, SUN_DAY_POLAR_DAY},
    {"Tromso, polar night", 18.95, 69.65, 2024, 12, 21, 12, 0, 1, SUN_DAY_POLAR_NIGHT},
    {"New York, zone west", -74.0, 40.7, 2024, 12, 21, 8, 0, -5, SUN_DAY_NORMAL},
    {"Sydney, zone east", 151.2, -33.87, 2024, 6, 21, 16, 0, 10, SUN_DAY_NORMAL},
};

// ephem's answer: elevation, azimuth, kind (0, 1 polar day, 2 polar night),
// rise, transit, set in UTC seconds.
const char* kEphemScript = R"(
import sys, ephem
lon, lat, start, moment = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
epoch = ephem.Date('1970/1/1')
def date(t): return ephem.Date(epoch + t / 86400.0)
def secs(d): return (float(d) - float(epoch)) * 86400.0
o = ephem.Observer(); o.lon = lon; o.lat = lat; o.pressure = 0; o.elevation = 0
o.date = date(moment); s = ephem.Sun(o)
out = [float(s.alt) * 57.29577951308232, float(s.az) * 57.29577951308232]
o.date = date(start); o.horizon = '-0:34'
noon = secs(o.next_transit(ephem.Sun()))
try:
    rise = secs(o.next_rising(ephem.Sun())); o.date = date(start); sett = secs(o.next_setting(ephem.Sun())); kind = 0
except ephem.AlwaysUpError:
    rise = sett = 0; kind = 1
except ephem.NeverUpError:
    rise = sett = 0; kind = 2
print(*(out + [kind, rise, noon, sett]))
)";

// Runs the script once for a row and returns its six numbers in printed order. A process that
// cannot start or takes over 20 seconds yields an empty vector, and a script that fails before
// printing does too.
std::vector<double> Ephem(const SUN_ROW& row, double start, double moment)
{
    QProcess python;
    // Longitude and latitude reach ephem as text, which it reads as degrees; a float would be
    // taken as radians. The two times are whole seconds for these rows, so printing them without
    // decimals loses nothing.
    python.start("/usr/bin/python3", {"-c", kEphemScript, QString::number(row.lon, 'f', 6), QString::number(row.lat, 'f', 6),
                                      QString::number(start, 'f', 0), QString::number(moment, 'f', 0)});
    if (!python.waitForFinished(20000))
        return {};
    std::vector<double> values;
    for (const QString& part : QString::fromUtf8(python.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts))
        values.push_back(part.toDouble());
    return values;
}

} // namespace

TEST(SolarPosition, AgreesWithEphem)
{
    for (const SUN_ROW& row : kRows) {
        // Adds the place name to any failure message in this pass of the loop.
        SCOPED_TRACE(row.place);
        // For the Beijing summer row, local midnight is 16:00 UTC on 20 June and the moment is
        // 01:30 UTC on 21 June. Both sides of the comparison receive these same values.
        const double start = CSolarPosition::DayStart(row.year, row.month, row.day, row.zone);
        const double moment = start + row.hour * 3600 + row.minute * 60;
        const std::vector<double> expected = Ephem(row, start, moment);
        // Must stop the test rather than merely record a failure, since the checks below index all
        // six values.
        ASSERT_EQ(expected.size(), 6u) << "python3-ephem did not answer";
        const SOLAR_POSITION sun = CSolarPosition::At(row.lon, row.lat, moment);
        EXPECT_NEAR(sun.elevation, expected[0], 0.1);
        // A plain difference that does not wrap: 359.95 against 0.05 would fail, so a new row
        // should keep the sun away from due north.
        EXPECT_NEAR(sun.azimuth, expected[1], 0.1);
        const SUN_DAY day = CSolarPosition::Day(row.lon, row.lat, row.year, row.month, row.day, row.zone);
        // The script's 0, 1 and 2 match the order of SUN_DAY_KIND, so reordering that enum would
        // break this check.
        EXPECT_EQ(int(day.kind), int(expected[2]));
        EXPECT_EQ(day.kind, row.kind);
        EXPECT_NEAR(day.noon, expected[4], 60);
        // On polar days both sides report 0 for rise and set, which says nothing about the
        // calculation.
        if (row.kind == SUN_DAY_NORMAL) {
            EXPECT_NEAR(day.rise, expected[3], 60);
            EXPECT_NEAR(day.set, expected[5], 60);
        }
    }
}

TEST(SolarPosition, DialogSaysPolarDayAndNight)
{
    // Place and day of the month stay the same; the month alone switches between polar day and
    // polar night.
    struct {
        int month;
        const char* said;
    } const cases[] = {{6, "极昼"}, {12, "极夜"}};
    for (const auto& c : cases) {
        // The constructor calculates at its end, so the labels can be read without showing the
        // dialog.
        CDlgSolarAngle dialog(18.95, 69.65, QDateTime(QDate(2024, c.month, 21), QTime(12, 0)), 1);
        auto* rise = dialog.findChild<QLabel*>(ControlName(CDlgSolarAngle::IDC_SUNRISE));
        auto* set = dialog.findChild<QLabel*>(ControlName(CDlgSolarAngle::IDC_SUNSET));
        ASSERT_TRUE(rise && set);
        // Compares the beginning, because the label goes on with a remark in brackets.
        EXPECT_TRUE(rise->text().startsWith(QString::fromUtf8(c.said))) << rise->text().toStdString();
        EXPECT_TRUE(set->text().startsWith(QString::fromUtf8(c.said)));
    }
    // An ordinary day shows clock times.
    CDlgSolarAngle beijing(116.39, 39.9, QDateTime(QDate(2024, 6, 21), QTime(12, 0)), 8);
    for (UINT id : {CDlgSolarAngle::IDC_SUNRISE, CDlgSolarAngle::IDC_NOON, CDlgSolarAngle::IDC_SUNSET}) {
        auto* label = beijing.findChild<QLabel*>(ControlName(id));
        ASSERT_TRUE(label);
        // Anchored at both ends, so the whole text has to be a clock time and a polar message
        // cannot match.
        EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d$").match(label->text()).hasMatch()) << label->text().toStdString();
    }
}

/*
 * Checks the receiver at three depths: single sentences through ParseNmea, raw bytes through
 * OnReceive, and the whole path through a real port. For the last, a pseudo-terminal stands in for
 * the serial device, and gpsbabel turns a made-up track into the sentences written to it. Received
 * data arrives on the receiver's own thread, so that test waits with WaitFor and reads under m_cs,
 * while the notices are counted in the test's event loop. The remaining tests cover failed opens
 * and the settings dialog, with theRegFile replaced for the dialog.
 */
#include "satfix/ComGPS.h"

#include "planview/tests/DrawCheck.h"

#include "geodex/Coordinate.h"
#include "opt/RegFile.h"
#include "win/WindowMessage.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace ts = testing_support;

// NMEA writes minutes with three or four decimals: 0.001' is 1.7e-5 degrees.
constexpr double NMEA_TOLERANCE = 0.0005 / 60 + 1e-9;

// The pair of functions handed to UpdatePoints: index 0 turns a longitude into a pixel position,
// index 1 a latitude.
double (*kWebMercator[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};

// Counts the WM_USER+5 notices the receiver posts.
class NoticeCounter : public QObject {
public:
    int count = 0;
    bool event(QEvent* event) override
    {
        if (const CWindowMessageEvent* m = AsWindowMessage(event)) {
            // The comparison adds 1 or 0, so other window messages are swallowed without being
            // counted. The event runs in the thread that pumps the event loop, here the test's, so
            // count needs no lock.
            count += m->m_message == CComGPS::WM_GPS_DATA;
            return true;
        }
        return QObject::event(event);
    }
};

// Runs the event loop until the condition holds (bounded, so a fault fails
// instead of hanging).
bool WaitFor(const std::function<bool()>& done)
{
    // A steady clock, so that setting the system time cannot shorten or stretch the 20 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Posted notices are delivered only while events are processed; a plain sleep would leave
        // the counter at zero. The 5 ms pause leaves the reading thread time to work.
        QCoreApplication::processEvents();
        usleep(5000);
    }
    // One more round, for a notice posted just as the condition came true.
    QCoreApplication::processEvents();
    return true;
}

// A pseudo-terminal: the test writes into the master, the receiver opens the slave.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // If a step fails, m_slave stays empty, which the tests assert on before they go on.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = ptsname(m_master);
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    const std::string& Slave() const { return m_slave; }
    void Write(const std::string& text) const
    {
        size_t done = 0;
        while (done < text.size()) {
            // write may take only part of the text, so the rest is offered again. An error ends
            // the loop quietly and shows up later as a WaitFor that runs out.
            const ssize_t n = ::write(m_master, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }

private:
    int m_master = -1;
    std::string m_slave;
};

struct TrackPoint {
    // Degrees and metres, as GPX has them. Points with fix false are written without the fix and
    // satellite elements.
    double lon, lat, ele;
    bool fix;
};

// The NMEA that gpsbabel writes for a GPX track of these points.
std::string GpsbabelNmea(const std::vector<TrackPoint>& points)
{
    const auto dir = ts::MakeTempFolder("gpsbabel");
    {
        // The inner block closes the stream, so the file is completely written before gpsbabel
        // opens it.
        std::ofstream gpx(dir / "track.gpx");
        gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
        char line[512];
        for (size_t i = 0; i < points.size(); ++i) {
            const TrackPoint& p = points[i];
            // The points lie one second apart, starting at 08:00:00: index 75 would be written as
            // 08:01:15. Seven decimals are finer than what NMEA keeps, so the rounding that the
            // tests allow for comes from the sentences.
            std::snprintf(line, sizeof line,
                          "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-05-01T08:%02zu:%02zuZ</time>%s</trkpt>\n",
                          p.lat, p.lon, p.ele, i / 60, i % 60, p.fix ? "<fix>3d</fix><sat>8</sat>" : "");
            gpx << line;
        }
        gpx << "</trkseg></trk></gpx>\n";
    }
    // A missing or failing gpsbabel gives an empty text, which the calling test reports as such.
    if (ts::RunProgram({"gpsbabel", "-i", "gpx", "-f", (dir / "track.gpx").string(), "-o", "nmea", "-F",
                        (dir / "track.nmea").string()}) != 0)
        return "";
    std::ifstream in(dir / "track.nmea");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Each row goes through ParseNmea by itself, with a fresh time, so no row takes its date from the
// one before. Expected degrees are worked out from the fields: 11623.472 is 116 + 23.472 / 60 =
// 116.3912, and 3352.500 with S is -(33 + 52.5 / 60) = -33.875.
TEST(ComGPSTest, ParseNmeaTable)
{
    const struct {
        const char* sentence;
        int result;
        double lon, lat, alt;
        const char* time; // UTC "hh:mm:ss", or with the date "yyyy-mm-dd hh:mm:ss"
    } rows[] = {
        {"$GPRMC,080000.000,A,3954.450,N,11623.472,E,0.00,0.00,010524,,*05", 1, 116.3912, 39.9075, 0,
         "2024-05-01 08:00:00"},
        {"$GPGGA,080000.000,3954.450,N,11623.472,E,1,08,0.0,43.500,M,0.0,M,,*52", 1, 116.3912, 39.9075, 43.5, "08:00:00"},
        {"$GPGGA,080000.000,3954.450,N,11623.472,E,1,08,0.0,43.500,M,0.0,M,,*53", 0, 0, 0, 0, nullptr}, // wrong sum
        {"$GPGGA,080000.000,3954.450,N,11623.472,E,1,08,0.0,43.500,M,0.0,M,,", 1, 116.3912, 39.9075, 43.5, "08:00:00"},
        {"$GPGGA,080000.000,3954.450,N,11623.472,E,0,00,0.0,43.500,M,0.0,M,,*5B", 0, 0, 0, 0, nullptr}, // no fix
        {"$GPRMC,080000.000,V,3954.450,N,11623.472,E,0.00,0.00,010524,,*12", 0, 0, 0, 0, nullptr},       // void
        {"$GPGLL,3352.500,S,15112.250,E,235959,A", 1, 151.2041666667, -33.875, 0, "23:59:59"},
        {"$GPGLL,3352.500,S,15112.250,E,235959,V", 0, 0, 0, 0, nullptr},
        {"$GNRMC,120000,A,5130.000,N,00007.500,W,0.0,0.0,311299,,", 1, -0.125, 51.5, 0, "1999-12-31 12:00:00"},
        {"$GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0*32", 0, 0, 0, 0, nullptr},   // not a position sentence
        {"$GPGGA,080000,3960.000,N,11623.472,E,1,08,0.0,43.5,M,,M,,", 0, 0, 0, 0, nullptr}, // 60 minutes
        {"$GPGGA,080000,3954.450,X,11623.472,E,1,08,0.0,43.5,M,,M,,", 0, 0, 0, 0, nullptr}, // no hemisphere
        {"$GPGGA,080000,3954.450,N,11623.472,E,1,08", 0, 0, 0, 0, nullptr},                 // cut short
        {"$GPRMC,080000,A,3954.450,N,11623.472,E,0,0,311324,,", 0, 0, 0, 0, nullptr},       // month 13
        {"GPGGA,080000,3954.450,N,11623.472,E,1,08,0.0,43.5,M,,M,,", 0, 0, 0, 0, nullptr},  // no '$'
        {"$GNRMC,12006666666666666666666666666666666666666666666600,A,5130.000,N,00007.500,W,0.0,0.0,311299,,", 0, 0,
         0, 0, nullptr}, // a clock past any number
        {"$GPRMC,080000,A,3954.450,N,11623.472,E,0,0,1.0e+9,,", 0, 0, 0, 0, nullptr}, // no date
        {"$GPGGA,080000,+3954.450,N,11623.472,E,1,08,0.0,43.5,M,,M,,", 0, 0, 0, 0, nullptr},
        {"$GPGGA,080000,3954.450,N,11623.472,E,1,08,0.0,-12.5,M,,M,,", 1, 116.3912, 39.9075, -12.5, "08:00:00"},
        {"garbage \x01\xff line", 0, 0, 0, 0, nullptr},
        {"", 0, 0, 0, 0, nullptr},
    };
    for (const auto& r : rows) {
        CString sentence(r.sentence);
        CTime time;
        CVec3Temp<double> position(-1, -1, -1);
        EXPECT_EQ(CComGPS::ParseNmea(sentence, time, position), r.result) << r.sentence;
        // For refused sentences only the result counts; the zeros in those rows are fillers and
        // are not compared.
        if (!r.result)
            continue;
        EXPECT_NEAR(position.x, r.lon, 1e-9) << r.sentence;
        EXPECT_NEAR(position.y, r.lat, 1e-9) << r.sentence;
        EXPECT_NEAR(position.z, r.alt, 1e-9) << r.sentence;
        std::tm t{};
        const std::time_t seconds = time.GetTime();
        gmtime_r(&seconds, &t);
        char text[32];
        // "08:00:00" has 8 characters, so a longer expectation includes the date. GGA and GLL take
        // today's date here, which a fixed table cannot hold, so for them only the time of day is
        // compared.
        if (std::strlen(r.time) > 8)
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
        else
            std::strftime(text, sizeof text, "%H:%M:%S", &t);
        EXPECT_STREQ(text, r.time) << r.sentence;
    }
}

// Drives OnReceive directly, with no port and no reading thread, which is why the getters are used
// here without taking m_cs.
TEST(ComGPSTest, ReaderTakesWholeLinesOnly)
{
    CComGPS gps;
    // A sentence split over three reads, then one too long to be a sentence.
    const std::string first = "$GPGGA,080000.000,3954.450,N,11623.472,E,1,08,0.0,43.500,M,0.0,M,,*52\r\n";
    // The first ten bytes end in the middle of the clock field. Without a line end nothing is
    // decoded, so there must be no data yet.
    gps.OnReceive(first.data(), 10);
    EXPECT_FALSE(gps.HasData());
    gps.OnReceive(first.data() + 10, 30);
    gps.OnReceive(first.data() + 40, int(first.size() - 40));
    ASSERT_TRUE(gps.HasData());
    EXPECT_EQ(gps.GetState(), CComGPS::STATE_FIXED);
    // Without a checksum and with its needed fields in order, this line would count as a fix at 10
    // degrees north if length were ignored. The 300 zeros take it past MAX_SENTENCE, so only that
    // limit keeps it out.
    std::string longLine = "$GPGGA,080001.000,1000.000,N,01000.000,E,1,08,0.0,1.0,M,0.0,M,," + std::string(300, '0');
    longLine += "\n";
    gps.OnReceive(longLine.data(), int(longLine.size()));
    EXPECT_NEAR(gps.GetPosition().y, 39.9075, 1e-9) << "the long line was dropped";
    // A second point would mean that the long line, or a leftover part of it, had been taken as a
    // sentence.
    EXPECT_EQ(gps.GetTrackSize(), 1u);
}

TEST(ComGPSTest, FollowsAGpsbabelTrackThroughAPseudoTerminal)
{
    std::vector<TrackPoint> points;
    for (int i = 0; i < 3; ++i) // searching first: no fix
        points.push_back({116.30, 39.90, 40, false});
    for (int i = 0; i < 30; ++i)
        points.push_back({116.30 + i * 0.00123457, 39.90 - i * 0.00087654 + (i % 3) * 0.0001, 40.0 + i * 0.7, true});
    const std::string nmea = GpsbabelNmea(points);
    ASSERT_FALSE(nmea.empty()) << "gpsbabel (scripts/setup) is needed for this test";
    // A wrong checksum and a garbage line in the middle must not move anything.
    std::string feed;
    std::istringstream lines(nmea);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        feed += line + "\n";
        // Put after the 20th line, so that good sentences follow and show that reading goes on.
        // Taken as a fix, the first line would move the position to 10 degrees north and add a
        // point to the track; the second has no '$'.
        if (++n == 20) {
            feed += "$GPGGA,080000.000,1000.000,N,01000.000,E,1,08,0.0,9.000,M,0.0,M,,*00\r\n";
            feed += "\x01\x02 not nmea at all ,,,,*zz\r\n";
        }
    }

    PseudoTerminal pty;
    ASSERT_FALSE(pty.Slave().empty());
    // Declared before the receiver and so destroyed after it: the reading thread has ended before
    // its notify target goes away.
    NoticeCounter frame;
    CComGPS gps;
    // Set before Open, because Open itself posts a notice and the thread it starts posts to the
    // same target.
    gps.m_pNotify = &frame;
    ASSERT_TRUE(gps.Open(pty.Slave().c_str(), 4800));
    {
        CSingleLock lock(&gps.m_cs, TRUE);
        EXPECT_EQ(gps.GetState(), CComGPS::STATE_SEARCHING);
        EXPECT_EQ(gps.GetStateItem(CComGPS::STATE_SEARCHING), nullptr) << "no position to show yet";
    }
    pty.Write(feed);
    // The three leading points have no fix and add nothing to the track, which leaves 30.
    const size_t fixes = points.size() - 3;
    ASSERT_TRUE(WaitFor([&] {
        CSingleLock lock(&gps.m_cs, TRUE);
        // The number of points alone is not enough: a sentence without altitude can add the last
        // point while the height is still the previous one. More than 40.0 + 28 * 0.7 = 59.6 is
        // reached only with the last point's 60.3.
        return gps.GetTrackSize() == fixes && gps.GetPosition().z > 40.0 + 28 * 0.7;
    })) << "track " << gps.GetTrackSize();
    {
        CSingleLock lock(&gps.m_cs, TRUE);
        EXPECT_EQ(gps.GetState(), CComGPS::STATE_FIXED);
        const TrackPoint& last = points.back();
        EXPECT_NEAR(gps.GetPosition().x, last.lon, NMEA_TOLERANCE);
        EXPECT_NEAR(gps.GetPosition().y, last.lat, NMEA_TOLERANCE);
        EXPECT_NEAR(gps.GetPosition().z, last.ele, 0.0005);
        std::vector<CVec2Temp<double>> vertices;
        ASSERT_NE(gps.GetStateItem(CComGPS::STATE_FIXED), nullptr);
        // The item is made by the request just above, so its vertices come from the stored track.
        // They must match the fixed points in order, three places further on in the input.
        gps.GetStateItem(CComGPS::STATE_FIXED)->GetPoints(vertices);
        ASSERT_EQ(vertices.size(), fixes);
        for (size_t i = 0; i < fixes; ++i) {
            EXPECT_NEAR(vertices[i].x, points[i + 3].lon, NMEA_TOLERANCE) << i;
            EXPECT_NEAR(vertices[i].y, points[i + 3].lat, NMEA_TOLERANCE) << i;
        }
    }
    // One notice comes from Open and at least one from the data. The exact number depends on which
    // sentences change something, so only a lower bound is checked.
    EXPECT_GE(frame.count, 2) << "WM_USER+5 at the open and with the data";

    // The fixed state's item: the track in red over the map.
    const CVec2Temp<double> middle(points[18].lon, points[18].lat);
    // points[18] is the fix with i = 15, halfway along the 30, so the view is centred on the
    // track.
    CVec3Temp<double> view(middle.x, middle.y, 14);
    CSize size(draw_check::W * 2, draw_check::H * 2);
    {
        CSingleLock lock(&gps.m_cs, TRUE);
        CDI_Base* track = gps.GetStateItem(CComGPS::STATE_FIXED);
        track->UpdatePoints(view, size, kWebMercator);
        const QImage picture = draw_check::Render(*track, size.cx, size.cy);
        // Pure red is TRACK_COLOR. A minimum number of pixels is asked for, not an exact picture,
        // so small differences in rendering do not matter.
        EXPECT_GT(draw_check::CountColour(picture, qRgb(255, 0, 0)), 50);
    }

    // The fix goes: searching again, the grey marker at the last position.
    pty.Write("$GPRMC,090000.000,V,,,,,0.00,0.00,010524,,\r\n");
    ASSERT_TRUE(WaitFor([&] {
        CSingleLock lock(&gps.m_cs, TRUE);
        return gps.GetState() == CComGPS::STATE_SEARCHING;
    }));
    {
        CSingleLock lock(&gps.m_cs, TRUE);
        // First successful request for the marker: the earlier one returned null for lack of data.
        // It is placed at the last position, which the lost fix has left unchanged, so a view
        // centred on the last point must show it.
        CDI_Base* marker = gps.GetStateItem(CComGPS::STATE_SEARCHING);
        ASSERT_NE(marker, nullptr);
        CVec3Temp<double> at(points.back().lon, points.back().lat, 14);
        marker->UpdatePoints(at, size, kWebMercator);
        const QImage picture = draw_check::Render(*marker, size.cx, size.cy);
        EXPECT_GT(draw_check::CountColour(picture, qRgb(128, 128, 128), QRect(), 30), 5);
    }
    gps.Close();
    CVec3Temp<double> position;
    // The state is closed, but the position and track would still be there; Close does not clear
    // them.
    EXPECT_EQ(gps.GetDeviceState(position), CComGPS::STATE_CLOSED);
}

TEST(ComGPSTest, OpenWithoutASettingOrDeviceFails)
{
    // Three ways to fail: no port setting, a device that does not exist, and a speed outside the
    // list. The state must end as closed after them, not remain at searching.
    CComGPS gps;
    EXPECT_FALSE(gps.Open()) << "no port chosen: nothing is opened";
    EXPECT_FALSE(gps.Open("/nonexistent/tty", 4800));
    EXPECT_FALSE(gps.Open("/dev/null", 1234)) << "not a speed of the list";
    CVec3Temp<double> position;
    EXPECT_EQ(gps.GetDeviceState(position), CComGPS::STATE_CLOSED);
}

TEST(ComGPSTest, OptionSetStoresThePortAndSpeedAndOpensThem)
{
    CRegFile reg;
    CRegFile* previous = theRegFile;
    // Open and OptionSet go through theRegFile, so a fresh CRegFile makes the test independent of
    // stored settings and lets it see what the dialog writes.
    theRegFile = &reg;
    PseudoTerminal pty;
    ASSERT_FALSE(pty.Slave().empty());
    CComGPS gps;
    // Fills the dialog in, then answers it.
    auto answer = [&](bool ok) {
        // OptionSet blocks in the dialog's own event loop, so the answer has to be queued before
        // the call and runs once that loop turns. ok is captured by value, because answer has
        // returned by then and its parameter is gone.
        QTimer::singleShot(0, [&, ok] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->objectName() == "CComGPS_OptionSet") {
                    dlg->findChild<QComboBox*>("port")->setCurrentText(QString::fromStdString(pty.Slave()));
                    auto* speed = dlg->findChild<QComboBox*>("speed");
                    // Looks the speed up by item data, the int stored beside the text. 9600
                    // differs from DEFAULT_SPEED, so the later checks cannot pass on the default
                    // alone.
                    speed->setCurrentIndex(speed->findData(9600));
                    ok ? dlg->accept() : dlg->reject();
                }
        });
    };
    answer(false);
    gps.OptionSet();
    // The default "none" comes back only if nothing was stored, which tells a missing entry from
    // an empty one.
    EXPECT_STREQ(reg.GetString(CComGPS::KEY_PORT, "none"), "none") << "Cancel keeps the settings";
    EXPECT_FALSE(gps.IsPortOpen());
    answer(true);
    gps.OptionSet();
    EXPECT_STREQ(reg.GetString(CComGPS::KEY_PORT, ""), pty.Slave().c_str());
    EXPECT_EQ(reg.GetLong(CComGPS::KEY_SPEED, 0), 9600);
    EXPECT_TRUE(gps.IsPortOpen());
    EXPECT_EQ(gps.GetPortSpeed(), 9600);
    // The next start opens the same.
    CComGPS next;
    // A new object has no port of its own, so the name can only have come from the stored
    // settings. The first receiver still has the slave open, which a pseudo-terminal permits.
    EXPECT_TRUE(next.Open());
    EXPECT_STREQ(next.GetPortName(), pty.Slave().c_str());
    theRegFile = previous;
}

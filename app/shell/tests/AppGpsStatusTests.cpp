// The frame's status bar and GPS receiver with the 2D map: the point under
// the mouse, the map following the receiver, the receiver's item painted,
// and the imagery-update command without a host.

#include "app/shell/tests/RealMapTest.h"
#include "app/shell/tests/QuietMap.h"

#include "app/shell/LatestUpdate.h"
#include "app/shell/MouseCoord.h"
#include "app/shell/PDView.h"

#include "opt/Option.h"
#include "opt/Services.h"
#include "satfix/ComGPS.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"
#include "webfetch/NetStatusBar.h"

#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {

namespace fs = std::filesystem;

// A three-arc-second SRTM tile of one height everywhere.
void WriteFlatTile(const fs::path& path, short height)
{
    fs::create_directories(path.parent_path());
    // A tile is 1201 by 1201 samples of two bytes, 2,884,802 bytes in all.
    std::vector<char> data(size_t(1201) * 1201 * 2);
    for (size_t i = 0; i < data.size(); i += 2) {
        // Heights are stored with the high byte first: 1234 is 0x04D2, so each sample becomes 04
        // D2.
        data[i] = char((unsigned short)height >> 8);
        data[i + 1] = char(height & 0xFF);
    }
    // The temporary stream is closed at the end of this statement, so the tile is complete on disk
    // when the function returns.
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// Longitude and latitude of the status bar's mouse text in the degrees format.
bool ReadMouseText(const CString& text, double& lon, double& lat, double& height)
{
    const std::string s = text.str();
    const std::string mouse = "鼠标:", ground = " 高程:";
    const size_t comma = s.find(','), at = s.find(ground);
    // Fails without touching the outputs if the text does not begin with the mouse label or lacks
    // the comma or the height label. Text in degrees, minutes and seconds has no height label and
    // is refused this way.
    if (s.rfind(mouse, 0) != 0 || comma == std::string::npos || at == std::string::npos)
        return false;
    lon = ParseDoubleC(s.substr(mouse.size(), comma - mouse.size()).c_str());
    lat = ParseDoubleC(s.substr(comma + 1, at - comma - 1).c_str());
    // The rest still carries the unit, as in "3.0米", so the number parser has to stop at the first
    // character that is not part of the number.
    height = ParseDoubleC(s.substr(at + ground.size()).c_str());
    return true;
}

// Runs on the real map view and sets the coordinate format that ReadMouseText can parse. Tests
// that change the format do so after they have read the numbers.
class GpsStatus : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A fatal failure in the base SetUp leaves just that function, so it has to be checked
        // here before the options are touched.
        if (HasFatalFailure())
            return;
        theOption->m_nCoordFormat = 0;
        theOption->m_nDemSource = 1;
    }
};

} // namespace

TEST(MouseCoordRules, WrapAndResolution)
{
    // Longitude moves by whole turns of 360 into -180 to 180, and both ends are kept as they are:
    // 1000.25 - 1080 = -79.75. Latitude moves by 180 in the same way, so 100 becomes -80; it is
    // not mirrored at the pole.
    const struct {
        double lon, lat, wrappedLon, wrappedLat;
    } wraps[] = {
        {116.5, 39.75, 116.5, 39.75}, {180, 90, 180, 90},      {-180, -90, -180, -90},
        {190, 0, -170, 0},            {-190, 0, 170, 0},       {540, 100, 180, -80},
        {1000.25, -95, -79.75, 85},   {-721, 270, -1, 90},
    };
    for (const auto& w : wraps) {
        const CVec2Temp<double> p = MouseCoord::Wrap(CVec2Temp<double>(w.lon, w.lat));
        EXPECT_DOUBLE_EQ(p.x, w.wrappedLon) << w.lon;
        EXPECT_DOUBLE_EQ(p.y, w.wrappedLat) << w.lat;
    }
    // 40075016.68557849 / (256 * 2^L) rounded down, at least 1.
    const struct {
        // The fraction of the zoom is dropped first: 10.9 counts as level 10, giving 152.87 and so
        // 152. Level 16 gives 2.39 and so 2, while level 18 gives 0.60, which is raised to 1.
        double zoom;
        int metres;
    } resolutions[] = {{0, 156543}, {1, 78271}, {10.9, 152}, {17, 1}, {18, 1}, {22, 1}, {16, 2}};
    for (const auto& r : resolutions)
        EXPECT_EQ(MouseCoord::Resolution(r.zoom), r.metres) << r.zoom;
}

TEST_F(GpsStatus, FrameMakesTheStatusBarAndTheReceiver)
{
    ASSERT_NE(theStatusBar, nullptr);
    EXPECT_EQ(app.GetMainWnd()->statusBar(), theStatusBar);
    ASSERT_NE(theGps, nullptr);
    EXPECT_EQ(theStatusBar->GetGps(), theGps);
    EXPECT_STREQ(theStatusBar->GetGpsText(), "GPS:未连接") << "no port chosen";
    view->Locate(P(116.5, 39.75, 9), 0);
    EXPECT_STREQ(theStatusBar->GetCenterText(), "中心:116.500000,39.750000 级别:9");
    // Leaving the application must clear both globals, or later code would use a destroyed bar or
    // receiver.
    app.ExitInstance();
    EXPECT_EQ(theGps, nullptr);
    EXPECT_EQ(theStatusBar, nullptr);
}

// Nothing polls the receiver: what it tells the frame is what the bar shows.
TEST_F(GpsStatus, TheStatusBarFollowsWhatTheReceiverTells)
{
    ASSERT_NE(theGps, nullptr);
    ASSERT_NE(theStatusBar, nullptr);
    // The fields hold degrees and minutes: 3953.400 is 39 + 53.4/60 = 39.89 and 11623.400 is 116 +
    // 23.4/60 = 116.39.
    theGps->OnSentence("$GPGGA,080000,3953.400,N,11623.400,E,1,08,0.0,43.5,M,,M,,");
    EXPECT_STREQ(theStatusBar->GetGpsText(), "GPS:未连接") << "not before the frame hears of it";
    // The receiver's news is a posted event, so the bar changes once the queue is delivered. The
    // check before this line shows that nothing is updated directly.
    QCoreApplication::sendPostedEvents();
    EXPECT_STREQ(theStatusBar->GetGpsText(), "GPS:116.390000,39.890000 43.5米");
    theGps->OnSentence("$GPRMC,090000,V,,,,,0.00,0.00,010524,,");
    QCoreApplication::sendPostedEvents();
    EXPECT_STREQ(theStatusBar->GetGpsText(), "GPS:搜索卫星...");
}

TEST_F(GpsStatus, MouseMoveShowsThePointAndTheGroundHeight)
{
    // SRTM tiles are named after their south-west corner, so this one covers 39 to 40 north and
    // 116 to 117 east and contains the point shown. It has to be in place before the mouse first
    // asks for a height.
    WriteFlatTile(fs::path(theOption->m_strCachePath.str()) / "dem" / "srtm" / "N39E116.hgt", 1234);
    view->Locate(P(116.5, 39.5, 12), 0);
    const QPoint middle(view->width() / 2, view->height() / 2);
    QTest::mouseMove(view, middle);
    QTest::mouseMove(view, middle + QPoint(1, 1));
    double lon = 0, lat = 0, height = 0;
    ASSERT_TRUE(ReadMouseText(theStatusBar->GetMouseText(), lon, lat, height)) << theStatusBar->GetMouseText().GetString();
    // One pixel at level 12 is about 0.00034 degrees.
    EXPECT_NEAR(lon, 116.5, 0.001);
    EXPECT_NEAR(lat, 39.5, 0.001);
    // The comparison can be exact because the tile is flat: any interpolation between its samples
    // gives 1234 again.
    EXPECT_EQ(height, 1234);

    // Degrees, minutes and seconds: no height.
    theOption->m_nCoordFormat = 1;
    QTest::mouseMove(view, middle);
    const CString dms = theStatusBar->GetMouseText();
    EXPECT_EQ(dms.Find("高程"), -1) << dms.GetString();
    EXPECT_EQ(dms.Find("116°30'"), int(std::strlen("鼠标:"))) << dms.GetString();
    // Any other format sends nothing.
    theOption->m_nCoordFormat = 2;
    // The map is moved far away first, so that a text sent by mistake would differ from the old
    // one.
    view->Locate(P(10, 10, 12), 0);
    QTest::mouseMove(view, middle + QPoint(3, 0));
    EXPECT_STREQ(theStatusBar->GetMouseText(), dms);
}

TEST_F(GpsStatus, WheelZoomShowsThePointNowUnderTheMouse)
{
    const struct {
        int action; // 1: about the centre, 2: about the mouse
        int delta;
    } rows[] = {{1, 120}, {1, -120}, {2, 120}};
    // A quarter of the way in, well off the centre, since a zoom about the centre would leave a
    // point at the middle where it is.
    const QPoint mouse(view->width() / 4, view->height() / 4);
    for (const auto& r : rows) {
        theOption->m_nWheelAction = r.action;
        view->Locate(P(116.5, 39.5, 10), 0);
        QTest::mouseMove(view, mouse + QPoint(1, 0));
        // Coming from the neighbouring pixel makes this a real move even when the previous row
        // left the mouse at the same place.
        QTest::mouseMove(view, mouse);
        double lon0 = 0, lat0 = 0, height = 0;
        ASSERT_TRUE(ReadMouseText(theStatusBar->GetMouseText(), lon0, lat0, height));
        QWheelEvent wheel(QPointF(mouse), view->mapToGlobal(QPointF(mouse)), QPoint(), QPoint(0, r.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
        // Fatal because without a change of level the text from before the wheel would still be
        // right, and the comparisons below would prove nothing.
        ASSERT_NE(view->GetViewCenter().z, 10) << r.action << " " << r.delta;
        CVec2Temp<double> under;
        CPoint at(mouse.x(), mouse.y());
        view->GetCroodByPos(under, at);
        double lon = 0, lat = 0;
        ASSERT_TRUE(ReadMouseText(theStatusBar->GetMouseText(), lon, lat, height));
        // Six decimals are shown.
        EXPECT_NEAR(lon, under.x, 2e-6) << r.action << " " << r.delta;
        EXPECT_NEAR(lat, under.y, 2e-6) << r.action << " " << r.delta;
        if (r.action == 1) {
            // Half the mouse's distance from the centre at zoom 10 (zooming in) or
            // all of it (out), whatever the window's width.
            const double pixel = 360.0 / (256 << 10);
            // Zooming in by one level halves the distance to the centre, a shift of 0.5, and
            // zooming out doubles it, a shift of 1. The factor 0.4 lies below both and leaves room
            // for rounding.
            EXPECT_GT(std::abs(lon - lon0), 0.4 * std::abs(mouse.x() - view->width() / 2) * pixel)
                << "a zoom about the centre moves the point under the mouse";
        } else {
            EXPECT_NEAR(lon, lon0, 0.001);
        }
    }
}

TEST_F(GpsStatus, TheThreeDCitySchemeShowsItsCamera)
{
    CNetStatusBar& bar = *theStatusBar;
    // Under this scheme the text comes from the camera position in the last argument and is not
    // wrapped; the point (1, 2) does not appear. The next call uses an ordinary scheme, where 370
    // is wrapped to 10 and the camera is ignored.
    MouseCoord::Report(CVec2Temp<double>(1, 2), 5, MouseCoord::COORD_MAP_CITY3D, P(12345.5, 678.25, 3));
    EXPECT_STREQ(bar.GetMouseText(), "鼠标:12345.500000,678.250000 高程:3.0米");
    MouseCoord::Report(CVec2Temp<double>(370, 0), 5, 1, P(0, 0, 0));
    double lon = 0, lat = 0, height = 0;
    ASSERT_TRUE(ReadMouseText(bar.GetMouseText(), lon, lat, height));
    EXPECT_DOUBLE_EQ(lon, 10);
    EXPECT_EQ(height, 0) << "no tile there: 0";
}

TEST_F(GpsStatus, SetGpsDataMovesTheMapOnlyToARealPosition)
{
    view->Locate(P(100, 20, 11), 0);
    const struct {
        const char* sentence; // null: no data
        P centre;
    } rows[] = {
        {nullptr, P(100, 20, 11)},
        {"$GPGGA,080000,0000.000,N,00000.000,E,1,08,0.0,0.0,M,,M,,", P(100, 20, 11)}, // (0, 0, 0): none
        {"$GPGGA,080001,3954.450,N,11623.472,E,1,08,0.0,43.5,M,,M,,", P(116.3912, 39.9075, 11)},
    };
    // The rows build on each other: the receiver keeps its last data, and the map stays where the
    // previous row left it. In the last row 3954.450 is 39 + 54.45/60 = 39.9075.
    for (const auto& r : rows) {
        if (r.sentence)
            theGps->OnSentence(r.sentence);
        view->SetGpsData();
        const P centre = view->GetViewCenter();
        EXPECT_NEAR(centre.x, r.centre.x, 1e-9) << (r.sentence ? r.sentence : "no data");
        EXPECT_NEAR(centre.y, r.centre.y, 1e-9);
        EXPECT_EQ(centre.z, r.centre.z) << "the level stays";
    }
}

TEST_F(GpsStatus, PaintingDrawsTheReceiversItemOfItsState)
{
    // The graticule and the centre cross are switched off so that their pixels cannot be counted
    // as part of the receiver's item.
    theOption->m_Graticule.m_bInView = 0;
    theOption->m_bShowCenterCross = 0;
    view->Locate(P(116.40, 39.90, 14), 0);
    // The tiles come in on workers: every picture below shows the same map.
    ASSERT_TRUE(app_testing::WaitForQuietMap(view));
    const int W = view->width(), H = view->height();
    auto paint = [&] {
        QImage frame(W, H, QImage::Format_ARGB32);
        QPainter painter(&frame);
        view->DrawMap(&painter);
        painter.end();
        return frame;
    };
    auto count = [&](const QImage& frame, QRgb colour) {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                n += std::abs(qRed(frame.pixel(x, y)) - qRed(colour)) < 40 &&
                     std::abs(qGreen(frame.pixel(x, y)) - qGreen(colour)) < 40 &&
                     std::abs(qBlue(frame.pixel(x, y)) - qBlue(colour)) < 40;
        return n;
    };
    // The map may contain red of its own, so the count without a fix is the baseline for both
    // later comparisons.
    const int redBefore = count(paint(), qRgb(255, 0, 0));
    // A fixed track across the middle of the view.
    theGps->OnSentence("$GPGGA,080000,3953.400,N,11623.400,E,1,08,0.0,43.5,M,,M,,");
    // A track needs two points to give a line. They are (116.39, 39.89) and (116.41, 39.91), whose
    // midpoint is the centre of the view.
    theGps->OnSentence("$GPGGA,080001,3954.600,N,11624.600,E,1,08,0.0,43.5,M,,M,,");
    {
        // The receiver's state is read under its lock. The block ends the lock before the next
        // picture is painted.
        CSingleLock lock(&theGps->m_cs, TRUE);
        ASSERT_EQ(theGps->GetState(), CComGPS::STATE_FIXED);
    }
    EXPECT_GT(count(paint(), qRgb(255, 0, 0)), redBefore + 100) << "the red track";
    // The fix goes: the grey marker instead of the track.
    theGps->OnSentence("$GPRMC,090000,V,,,,,0.00,0.00,010524,,");
    const QImage searching = paint();
    EXPECT_LE(count(searching, qRgb(255, 0, 0)), redBefore);
    int grey = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const QColor c = searching.pixelColor(x, y);
            grey += std::abs(c.red() - 128) < 12 && std::abs(c.green() - 128) < 12 && std::abs(c.blue() - 128) < 12;
        }
    EXPECT_GT(grey, 5) << "the grey marker";
}

TEST_F(GpsStatus, ImageryUpdatesWithoutAHostTellTheUser)
{
    ASSERT_NE(theServices, nullptr);
    theServices->SetValue(CLatestUpdate::SERVICE_KEY, "");
    // Has to exist before the command runs, so that the message box is answered and recorded
    // instead of waiting for a user.
    testing_support::ScopedMessageBoxAnswers answers;
    CCmdUI ui(CPDView::ID_LATEST_UPDATE);
    ASSERT_TRUE(view->OnCmdMsg(CPDView::ID_LATEST_UPDATE, &ui));
    EXPECT_TRUE(ui.m_bEnabled);
    const int scheme = view->m_nCoordMap;
    view->m_nCoordMap = MouseCoord::COORD_MAP_CITY3D;
    CCmdUI city(CPDView::ID_LATEST_UPDATE);
    view->OnCmdMsg(CPDView::ID_LATEST_UPDATE, &city);
    EXPECT_FALSE(city.m_bEnabled) << "not under the 3D-city scheme";
    // The scheme is restored before the command really runs, since the update has just been shown
    // to be disabled under the other one.
    view->m_nCoordMap = scheme;
    EXPECT_TRUE(view->OnCmdMsg(CPDView::ID_LATEST_UPDATE, nullptr));
    // Exactly one box: the two state queries above must not have asked anything, and the run with
    // a null CCmdUI asks once.
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_STREQ(answers.Asked()[0].text, CLatestUpdate::NO_HOST);
}

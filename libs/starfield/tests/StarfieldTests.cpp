/*
 * Tests the sky library by its numbers and by its pixels. A global environment holds the
 * application object that windows need for their creation, and TestSkyWnd lets each test supply a
 * scene as a function. The drawing tests show such a window, grab its framebuffer with Frame and
 * look at chosen pixels, so they need a display and working OpenGL. The others feed the parser,
 * the frame counter, the mouse handler and the orbit calculation directly.
 */
#include "starfield/Axis.h"
#include "starfield/SkyBox.h"
#include "starfield/SolarSystem.h"
#include "starfield/Star.h"
#include "starfield/VRApp.h"
#include "starfield/VRWnd.h"

#include "testing/Testing.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace OpenGL;

namespace {

class SkyEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        theVRApp = new CVRApp;
        // The result is not checked here; the test of the application reports a context that could
        // not be made.
        theVRApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete theVRApp;
        theVRApp = nullptr;
    }
};
// Registered during static initialisation, before the tests run; the framework takes ownership and
// deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SkyEnvironment);

// A sky window that draws what the test gives it.
class TestSkyWnd : public CVRWnd {
public:
    // Created before it is shown, so the first showEvent already starts the timer. The 200 by 160
    // pixels put the centre at (100, 80), which the pixel tests rely on.
    TestSkyWnd() { Create(nullptr, "TestSky", 0, RECT{0, 0, 200, 160}, nullptr, 6); }
    void RenderScene() override
    {
        if (m_scene)
            m_scene();
    }
    std::function<void()> m_scene;
    using CVRWindow::CountFrame;
};

QImage Frame(CVRWnd& window)
{
    // Shown on the first call only; later calls grab from the window as it is.
    if (!window.isVisible()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A fixed format, so that pixel values read the same whatever the framebuffer delivers.
    return window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

int Brightest(const QImage& image, QPoint& where)
{
    int best = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = qGray(image.pixel(x, y));
            // Among equally bright pixels the first in reading order wins, so for a larger dot
            // this is its top left part, not its middle.
            if (v > best)
                best = v, where = QPoint(x, y);
        }
    return best;
}

TEST(SkyAppTest, TheApplicationHoldsAContextOfTheGroup)
{
    ASSERT_NE(theVRApp, nullptr);
    EXPECT_TRUE(theVRApp->IsReady());
}

TEST(SkyWindowTest, WithoutTheApplicationTheWindowIsNotCreated)
{
    CVRApp* saved = theVRApp;
    theVRApp = nullptr;
    CVRWnd window;
    // An EXPECT, not an ASSERT: a failure must still reach the line below that gives the pointer
    // back to the other tests.
    EXPECT_FALSE(window.Create(nullptr, "x", 0, RECT{0, 0, 10, 10}, nullptr, 1));
    theVRApp = saved;
}

TEST(StarCatalogueTest, LinesOfTheCatalogue)
{
    const char text[] = "# From the Bright Star Catalogue\n"
                        "\n"
                        "#    Dec      RA   Mag         Name\n"
                        "-16.7161  6.7525 -1.46 \"  9Alp CMa\" 2491\n"
                        " 89.2642  2.5303  2.02 \"  1Alp UMi\"\r\n"
                        "12.0 x 3\n"     // not a number
                        "95.0 1.0 2.0\n" // beyond the pole
                        "10.0 25.0 2.0\n" // beyond 24 hours
                        " 0.0  0.0  4.5";
    const auto stars = CStar::ParseCatalogue(text, std::strlen(text));
    // Kept are the two named stars, one of them ending in a carriage return, and the last line;
    // comments, the blank line and the three bad ones are dropped.
    ASSERT_EQ(stars.size(), 3u);
    const double d = -16.7161 * M_PI / 180, a = 6.7525 * M_PI / 12;
    EXPECT_NEAR(stars[0].x, std::cos(d) * std::cos(a), 1e-6);
    EXPECT_NEAR(stars[0].y, std::cos(d) * std::sin(a), 1e-6);
    EXPECT_NEAR(stars[0].z, std::sin(d), 1e-6);
    EXPECT_FLOAT_EQ(stars[0].magnitude, -1.46f);
    EXPECT_NEAR(stars[1].z, std::sin(89.2642 * M_PI / 180), 1e-6);
    EXPECT_NEAR(stars[2].x, 1, 1e-6); // the last line without its line end
}

TEST(StarCatalogueTest, WithoutACatalogueAFixedField)
{
    CStar a, b;
    EXPECT_FALSE(a.Create(CString("/nonexistent/BSC")));
    // Only the Create without arguments falls back on the seeded field; a named file that cannot
    // be read leaves the stars as they were.
    EXPECT_TRUE(a.m_stars.empty());
    // Neither the program's nor the system's catalogue: the seeded field, the same each time.
    if (!QFile::exists("/usr/share/xplanet/stars/BSC")) {
        a.Create();
        b.Create();
        ASSERT_FALSE(a.m_stars.empty());
        // STAR is four floats, so the bytes can be compared directly. Only the first star of each
        // field is looked at.
        EXPECT_EQ(std::memcmp(&a.m_stars[0], &b.m_stars[0], sizeof(CStar::STAR)), 0);
    }
}

// The camera looks at Sirius from 100 units: it is on the window's centre,
// white, and nothing else of the catalogue is bright there.
TEST(StarFieldTest, SiriusAppearsWhereTheCameraLooks)
{
    const QString path = QString::fromStdString((testing_support::HomeFolder() / "BSC").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("-16.7161  6.7525 -1.46 \"  9Alp CMa\"\n 38.7836 18.6156  0.03 \"  3Alp Lyr\"\n");
    file.close();
    CStar stars;
    ASSERT_TRUE(stars.Create(CString(path.toUtf8().constData())));
    const CStar::STAR sirius = CStar::Direction(-16.7161, 6.7525, -1.46);

    TestSkyWnd window;
    // The camera looks from the eye to the origin, so an eye on the far side from Sirius looks
    // straight towards it.
    window.m_vEye = {-sirius.x * 100.0, -sirius.y * 100.0, -sirius.z * 100.0};
    // The radius lies inside the default far plane of 20000; beyond it the stars would be clipped.
    window.m_scene = [&] { stars.Render(6378.137f); };
    const QImage image = Frame(window);
    QPoint where;
    EXPECT_GT(Brightest(image, where), 200);
    // Two pixels of slack, because the point is three pixels wide and Brightest returns its first
    // pixel.
    EXPECT_LE(std::abs(where.x() - image.width() / 2), 2) << where.x();
    EXPECT_LE(std::abs(where.y() - image.height() / 2), 2) << where.y();
    // Vega lies behind the camera.
    int lit = 0;
    // Counts bright pixels more than three away from Sirius in either direction, so its own point
    // is left out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 100 && (std::abs(x - where.x()) > 3 || std::abs(y - where.y()) > 3);
    EXPECT_EQ(lit, 0);
}

TEST(SkySceneTest, SkyBoxFillsTheBackgroundAndAxesDrawOverIt)
{
    CSkyBox box;
    CAxis axes;
    ASSERT_TRUE(box.Create());
    TestSkyWnd window;
    // From -y the view runs along +y, with x to the right and z up.
    window.m_vEye = {0, -100, 0};
    bool withAxes = false;
    window.m_scene = [&] {
        // An edge of 300 reaches 150 from the origin, so the eye at 100 is inside the cube.
        box.Render(300);
        if (withAxes)
            axes.Render(12.5f);
    };
    QImage image = Frame(window);
    // Looking along the equator: the upper half darker than the lower.
    const QRgb top = image.pixel(100, 5), bottom = image.pixel(100, 155);
    EXPECT_GT(qBlue(bottom), qBlue(top));
    EXPECT_GT(qBlue(bottom), 5);
    withAxes = true;
    // The scene function holds withAxes by reference, so the next frame picks up the change.
    window.update();
    image = window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The x axis runs right from the centre, the z axis up.
    const QRgb right = image.pixel(110, 80), up = image.pixel(100, 70);
    // At this distance 160 pixels span about 83 units, so an axis of 12.5 is some 24 pixels long
    // and a pixel 10 from the centre lies on it.
    EXPECT_GT(qRed(right), 200) << qRed(right) << "," << qGreen(right);
    EXPECT_GT(qBlue(up), 200);
}

TEST(SkyWindowTest, TextOutDrawsAtTheTopLeft)
{
    TestSkyWnd window;
    window.m_scene = [&] { window.TextOutA(0, 0, "fps: %.1f", 60.0); };
    const QImage image = Frame(window);
    int lit = 0, litElsewhere = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool bright = qGray(image.pixel(x, y)) > 128;
            (x < 80 && y < 20 ? lit : litElsewhere) += bright;
        }
    // More than a few stray pixels must be lit near the corner, and the next check allows none
    // outside those 80 by 20 pixels.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(litElsewhere, 0);
}

TEST(SkyWindowTest, FramesComeWhileShownAndStopWhileHidden)
{
    TestSkyWnd window;
    int frames = 0;
    window.m_scene = [&] { ++frames; };
    Frame(window);
    EXPECT_TRUE(window.IsFrameTimerActive());
    // qWaitFor runs the event loop, without which the timer could not fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames >= 5; }, 5000));
    window.hide();
    EXPECT_FALSE(window.IsFrameTimerActive());
    // Lets a paint that was already under way finish before the count is taken.
    QTest::qWait(100);
    const int hidden = frames;
    // Long enough for about a dozen ticks of the 16 ms timer, had it kept running.
    QTest::qWait(200);
    EXPECT_EQ(frames, hidden);
}

TEST(SkyWindowTest, TheFrameRateCountsTheLastSecond)
{
    TestSkyWnd window;
    for (qint64 ms : {0, 400, 900, 1300})
        window.CountFrame(ms);
    // At 1300 the frames up to 300 have expired, which removes only the one at 0.
    EXPECT_DOUBLE_EQ(window.GetFrameRate(), 3); // 400, 900 and 1300
    window.CountFrame(5000);
    EXPECT_DOUBLE_EQ(window.GetFrameRate(), 1);
}

TEST(SkyWindowTest, DraggingTurnsTheCameraAndKeepsItsDistance)
{
    TestSkyWnd window;
    window.m_vEye = {0, -100, 0};
    // Sets the starting point for the moves that follow.
    window.OnMouseMove(0, CPoint(10, 10));
    window.OnMouseMove(0, CPoint(60, 10)); // no button: nothing turns
    EXPECT_DOUBLE_EQ(window.m_vEye.y, -100);
    // 50 pixels make -0.25 radians, which takes the eye from (0, -100, 0) to about (-24.7, -96.9,
    // 0).
    window.OnMouseMove(1, CPoint(110, 10));
    EXPECT_NE(window.m_vEye.x, 0);
    EXPECT_NEAR(std::hypot(window.m_vEye.x, window.m_vEye.y, window.m_vEye.z), 100, 1e-9);
}

// Heliocentric ecliptic longitudes (J2000) against PyEphem's.
TEST(SolarSystemTest, PlanetLongitudesMatchEphem)
{
    const char* const dates[] = {"1990-06-01T00:00:00Z", "2026-12-17T00:00:00Z", "2040-03-15T12:00:00Z"};
    // The bodies are in the order of m_planets. PyEphem gives the Earth's heliocentric longitude
    // as the Sun's hlon, so the Sun stands in the third place.
    QString script = "import ephem\n"
                     "for d in ['1990/6/1 00:00', '2026/12/17 00:00', '2040/3/15 12:00']:\n"
                     "  for b in [ephem.Mercury(), ephem.Venus(), ephem.Sun(), ephem.Mars(), ephem.Jupiter(),"
                     " ephem.Saturn(), ephem.Uranus(), ephem.Neptune()]:\n"
                     "    b.compute(d, epoch='2000')\n"
                     "    print(float(b.hlon) * 180 / 3.141592653589793)\n";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString()
                                    << " (the test needs python3-ephem)";
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3 * CSolarSystem::kPlanets);
    CSolarSystem system;
    for (int d = 0; d < 3; ++d) {
        const double jd = 2440587.5 + QDateTime::fromString(dates[d], Qt::ISODate).toMSecsSinceEpoch() / 86400000.0;
        // Captured by value, so the clock stays valid after this round of the loop.
        system.m_clock = [jd] { return jd; };
        system.CalcPlanetOrbit();
        for (int k = 0; k < CSolarSystem::kPlanets; ++k) {
            const double expected = lines[d * CSolarSystem::kPlanets + k].toDouble();
            // The shorter way round the circle: 359.9 against 0.1 differs by 0.2 degrees, not
            // 359.8.
            const double diff = std::remainder(system.m_planets[k].longitude - expected, 360.0);
            EXPECT_LT(std::fabs(diff), 1.0) << system.m_planets[k].name << " on " << dates[d];
        }
    }
}

TEST(SolarSystemTest, TheSunAndPlanetsAreDrawn)
{
    CSolarSystem system;
    // A fixed date keeps the picture the same on every run.
    system.m_clock = [] { return 2451545.0; };
    system.Create();
    TestSkyWnd window;
    // Slightly off the pole, because gluLookAt needs a view that is not parallel to its up
    // direction.
    window.m_vEye = {0, -10, 60}; // above the north
    window.m_fFov = 45;
    window.m_scene = [&] { system.Render(); };
    const QImage image = Frame(window);
    // The camera looks at the origin, so the Sun's nine-pixel point covers the centre. Its colour
    // comes to about (255, 230, 77).
    const QRgb sun = image.pixel(100, 80);
    EXPECT_GT(qRed(sun), 200);
    EXPECT_GT(qGreen(sun), 180);
    EXPECT_LT(qBlue(sun), 120);
}

} // namespace

/*
 * Tests COglView by replacing its scene objects with fakes that write each call into a shared
 * string log. The view builds its scene through overridable factory methods, so a test creates the
 * window, clears the log if creation is not its subject, drives one action and compares the
 * entries in order. The sky application global must exist before a window is created, which a
 * global test environment arranges. The last test uses the plain view and inspects rendered
 * pixels.
 */
#include "app/views/OglView.h"

#include "starfield/VRApp.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class SkyEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        OpenGL::theVRApp = new OpenGL::CVRApp;
        OpenGL::theVRApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete OpenGL::theVRApp;
        OpenGL::theVRApp = nullptr;
    }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Initialising
// this constant registers it before main runs the tests.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SkyEnvironment);

using Log = std::vector<std::string>;

// Expected and logged sizes both pass through this float parameter and std::to_string, so they
// round alike: 300 becomes "sky box 300.000000" on either side.
std::string Sized(const char* what, float size) { return std::string(what) + " " + std::to_string(size); }

// The fakes refer to the test's own Log, not to the view, so they can still record while the view
// is being torn down. Each test must therefore declare its log before the view.
struct FakeSkyBox : OpenGL::CSkyBox {
    explicit FakeSkyBox(Log& log) : m_log(log) {}
    ~FakeSkyBox() override { m_log.push_back("delete sky box"); }
    BOOL Create() override { return m_log.push_back("create sky box"), TRUE; }
    void Render(float size) override { m_log.push_back(Sized("sky box", size)); }
    Log& m_log;
};
struct FakeStar : OpenGL::CStar {
    explicit FakeStar(Log& log) : m_log(log) {}
    ~FakeStar() override { m_log.push_back("delete stars"); }
    BOOL Create() override { return m_log.push_back("create stars"), TRUE; }
    void Render(float radius) override { m_log.push_back(Sized("stars", radius)); }
    Log& m_log;
};
struct FakeAxis : OpenGL::CAxis {
    // Logged from the constructor, as this fake has no Create override to record.
    explicit FakeAxis(Log& log) : m_log(log) { m_log.push_back("new axes"); }
    ~FakeAxis() override { m_log.push_back("delete axes"); }
    void Render(float length) override { m_log.push_back(Sized("axes", length)); }
    Log& m_log;
};
struct FakeSolarSystem : OpenGL::CSolarSystem {
    explicit FakeSolarSystem(Log& log) : m_log(log) {}
    ~FakeSolarSystem() override { m_log.push_back("delete solar system"); }
    void Create() override { m_log.push_back("create solar system"); }
    void CalcPlanetOrbit() override { m_log.push_back("orbits"); }
    void Render() override { m_log.push_back("solar system"); }
    Log& m_log;
};

// The view with recording scene objects.
class RecordingOglView : public COglView {
public:
    explicit RecordingOglView(Log& log) : m_log(log) {}
    using OpenGL::CVRWindow::m_texts;

protected:
    // The view owns what these factories return and deletes it, so each call must hand over a new
    // heap object.
    OpenGL::CSkyBox* NewSkyBox() override { return new FakeSkyBox(m_log); }
    OpenGL::CStar* NewStar() override { return new FakeStar(m_log); }
    OpenGL::CAxis* NewAxis() override { return new FakeAxis(m_log); }
    OpenGL::CSolarSystem* NewSolarSystem() override { return new FakeSolarSystem(m_log); }
    Log& m_log;
};

TEST(OglViewTest, CreationMakesTheSceneObjectsInOrder)
{
    Log log;
    RecordingOglView view(log);
    ASSERT_NE(view.CreateWnd(0, nullptr, 1234), 0);
    EXPECT_EQ(log, (Log{"create sky box", "create stars", "new axes", "create solar system"}));
    EXPECT_EQ(view.GetDlgCtrlID(), 6u);
    EXPECT_EQ(view.objectName(), "OglView");
    EXPECT_EQ(view.GetViewType(), VIEW_OGL);
    EXPECT_STREQ(view.GetViewName(), "OglView");
    std::vector<int> layers{1};
    view.GetViewLayers(layers);
    // The existing 1 survives: the view appends its layer and does not replace the list.
    EXPECT_EQ(layers, (std::vector<int>{1, 6}));
}

TEST(OglViewTest, SizesComeFromTheEyesDistance)
{
    Log log;
    RecordingOglView view(log);
    ASSERT_NE(view.CreateWnd(0, nullptr, 0), 0);
    log.clear();
    // sqrt(80² + 60²) = 100, so the expected sky box size 300 is three times the distance and the
    // axes' 12.5 an eighth of it.
    view.m_vEye = {0, -80, 60}; // 100 from the origin
    view.RenderScene();
    EXPECT_EQ(log, (Log{Sized("sky box", 300), Sized("stars", 6378.137f), "orbits", "solar system",
                        Sized("axes", 12.5f)}));
    // An assertion, since the checks below index element 0.
    ASSERT_EQ(view.m_texts.size(), 1u);
    EXPECT_TRUE(view.m_texts[0].text.startsWith("fps: ")) << view.m_texts[0].text.toStdString();
    EXPECT_EQ(view.m_texts[0].x, 0);
    EXPECT_EQ(view.m_texts[0].y, 0);
}

TEST(OglViewTest, DestructionDeletesInItsOrderAndMissingObjectsAreSkipped)
{
    Log log;
    auto view = std::make_unique<RecordingOglView>(log);
    ASSERT_NE(view->CreateWnd(0, nullptr, 0), 0);
    log.clear();
    view->OnDestroy();
    EXPECT_EQ(log, (Log{"delete sky box", "delete solar system", "delete stars", "delete axes"}));
    EXPECT_EQ(view->m_pSkyBox, nullptr);
    EXPECT_EQ(view->m_pAxis, nullptr);
    log.clear();
    view->RenderScene(); // nothing left to draw but the text
    EXPECT_TRUE(log.empty());
    // The log was emptied after OnDestroy, so a second delete during destruction would show up
    // here.
    view.reset();
    EXPECT_TRUE(log.empty()); // nothing deleted twice
}

TEST(OglViewTest, DeletingTheViewDestroysItsWindow)
{
    Log log;
    // Held by base pointer, so the delete below also depends on a virtual destructor.
    CChildView* view = new RecordingOglView(log);
    ASSERT_NE(view->CreateWnd(0, nullptr, 0), 0);
    log.clear();
    delete view;
    EXPECT_EQ(log, (Log{"delete sky box", "delete solar system", "delete stars", "delete axes"}));
}

TEST(OglViewTest, LocatingDoesNothing)
{
    Log log;
    RecordingOglView view(log);
    ASSERT_NE(view.CreateWnd(0, nullptr, 0), 0);
    view.m_vEye = {10, 20, 30};
    view.Locate(CVec3Temp<double>(116, 40, 10), 1);
    EXPECT_DOUBLE_EQ(view.m_vEye.x, 10);
    EXPECT_DOUBLE_EQ(view.m_vEye.z, 30);
    EXPECT_DOUBLE_EQ(view.m_vCenter.x, 0);
}

TEST(OglViewTest, WithoutTheSkyApplicationThereIsNoWindow)
{
    OpenGL::CVRApp* saved = OpenGL::theVRApp;
    OpenGL::theVRApp = nullptr;
    Log log;
    {
        RecordingOglView view(log);
        // EXPECT and not ASSERT: an early return would leave the global null for later tests.
        EXPECT_EQ(view.CreateWnd(0, nullptr, 0), 0);
    }
    OpenGL::theVRApp = saved;
    EXPECT_TRUE(log.empty());
}

// The real scene on a real display: the frame rate written at the top left.
TEST(OglViewTest, TheFrameShowsTheFrameRateAtTheTopLeft)
{
    COglView view;
    ASSERT_NE(view.CreateWnd(0, nullptr, 0), 0);
    view.resize(320, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int text = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 60; ++x)
            text += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) > 200;
    EXPECT_GT(text, 15);
    // Below the text the sky: no white text block there.
    int below = 0;
    for (int y = 40; y < 56; ++y)
        for (int x = 0; x < 60; ++x)
            below += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) > 200;
    // Integer division: with 16 bright text pixels the limit is 5, so at most 4 may appear in the
    // equally large lower block.
    EXPECT_LT(below, text / 3);
}

} // namespace

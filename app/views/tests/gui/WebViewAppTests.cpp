// The web-page map views inside the running program on a real X display
// (xvfb-run): made by the view switch's commands, their pages read from the
// program folder the install seeded, their tiles those of the 2D map.
// Saves the virtual-earth page's picture to $KELVAR_SCREENSHOT_WEBVIEW when
// that is set.

#include "opt/RegFile.h"
#include "testing/WebEngineTesting.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/MapTileScheme.h"
#include "app/views/MapView.h"
#include "app/views/VEView.h"

#include "testing/Testing.h"
#include "tilestore/WorldMap.h"
#include "tileserve/SrvHttp.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// As the program's main does, before the application object.
const bool g_webEngineReady = [] {
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();

template <class Condition>
bool WaitFor(Condition condition, int boundMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Whether the middle of the view shows the offline map's water: the pages
// open over land (Beijing) and show no water before its tile came in.
bool ShowsWaterInTheMiddle(QWidget* view)
{
    const QImage shot = view->grab().toImage();
    if (shot.isNull())
        return false;
    const QRgb c = shot.pixel(shot.width() / 2, shot.height() / 2);
    const DWORD water = CWorldMap::WATER;
    return std::abs(qRed(c) - int((water >> 16) & 255)) + std::abs(qGreen(c) - int((water >> 8) & 255)) +
               std::abs(qBlue(c) - int(water & 255)) <=
           12;
}

} // namespace

TEST(WebViewApp, TheViewCommandsShowBothPagesWithTheMapsTiles)
{
    constexpr UINT ID_VIEW_2D = 32700, ID_VIEW_VE = 32914, ID_VIEW_MAP = 32717;
    ASSERT_TRUE(app_testing::PrepareStart());
    testing_support::ScopedMessageBoxAnswers answers;
    {
        CKelvarHomeExApp app;
        app.m_strMutexName.Format("KelvarHomeEx-web-%d", int(::getpid()));
        ASSERT_TRUE(app.InitInstance({}));

        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_VE, nullptr));
        auto* ve = dynamic_cast<CVEView*>(theActiveView);
        ASSERT_NE(ve, nullptr);
        EXPECT_TRUE(ve->isVisible());
        ASSERT_TRUE(WaitFor([&] { return ve->m_idSetCenter != 0; }));
        // The middle of the Pacific on the offline world map the 2D map shows.
        EXPECT_FALSE(ShowsWaterInTheMiddle(ve));
        EXPECT_EQ(ve->SetCenter(CVec3Temp<double>(-150, 30, 3)), 1);
        EXPECT_TRUE(WaitFor([&] { return ShowsWaterInTheMiddle(ve); })) << "the virtual-earth page";
        if (const char* path = std::getenv("KELVAR_SCREENSHOT_WEBVIEW")) {
            QTest::qWait(1000);
            ve->grab().save(QString::fromLocal8Bit(path));
        }

        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_MAP, nullptr));
        auto* map = dynamic_cast<CMapView*>(theActiveView);
        ASSERT_NE(map, nullptr);
        EXPECT_FALSE(ve->isVisible());
        ASSERT_TRUE(WaitFor([&] { return map->m_pScript != nullptr; }));
        EXPECT_FALSE(ShowsWaterInTheMiddle(map));
        EXPECT_EQ(map->CallLocate(CVec3Temp<double>(-150, 30, 3)), 1);
        EXPECT_TRUE(WaitFor([&] { return ShowsWaterInTheMiddle(map); })) << "the offline map page";

        // Made once: back and forth finds the same views.
        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_2D, nullptr));
        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_VE, nullptr));
        EXPECT_EQ(theActiveView, static_cast<CChildView*>(ve));
        app.ExitInstance();
    }
    EXPECT_TRUE(answers.Asked().empty());
}

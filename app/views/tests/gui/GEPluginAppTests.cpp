// The plug-in view inside the running program on a real X display
// (xvfb-run): made by its view command, its page read from the program folder
// the install seeded, its side-bar page found in the side bar. Saves the
// view's picture to $KELVAR_SCREENSHOT_GPVIEW when that is set.

#include "app/shell/tests/AppTestSupport.h"
#include "testing/WebEngineTesting.h"
#include "app/views/GEPluginView.h"

#include "basekit/JTabCtrlBar.h"
#include "globelink/DlgSidepaneGP.h"
#include "opt/ColorToolBar.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "tileserve/SrvHttp.h"

#include <QComboBox>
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

QString PageText(QWebEnginePage* page)
{
    return testing_support::PageAnswer(
               page, QStringLiteral("document.getElementById('status') ? document.getElementById('status').textContent : ''"))
        .value_or(QVariant())
        .toString();
}

} // namespace

TEST(GEPluginApp, TheViewCommandShowsThePageAndSwitchesBackAndForth)
{
    constexpr UINT ID_VIEW_2D = 32700, ID_VIEW_GEPLUGIN = 32726;
    ASSERT_TRUE(app_testing::PrepareStart());
    testing_support::ScopedMessageBoxAnswers answers;
    {
        CKelvarHomeExApp app;
        app.m_strMutexName.Format("KelvarHomeEx-gp-%d", int(::getpid()));
        ASSERT_TRUE(app.InitInstance({}));

        CCmdUI state(ID_VIEW_GEPLUGIN);
        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_GEPLUGIN, &state));
        EXPECT_TRUE(state.m_bEnabled);

        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_GEPLUGIN, nullptr));
        auto* view = dynamic_cast<CGEPluginView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(theGpCom, static_cast<CGEPluginCom*>(view));
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(WaitFor([&] { return PageText(view->page()).contains(QStringLiteral("不能加载谷歌地球插件")); }))
            << "the page says the plug-in is not available";
        EXPECT_FALSE(view->HasPluginObject());
        // The program's logo in the middle, its near-white background made
        // transparent: the middle of the view is not white.
        const auto shown = testing_support::PageAnswer(view->page(), QStringLiteral("(function(){var l=document.getElementById('logo');"
                                                                              "return l.src.indexOf('data:image/png')===0 && l.naturalWidth>0;})()"));
        EXPECT_TRUE(shown && shown->toBool()) << "the logo";
        ASSERT_TRUE(WaitFor([&] {
            const QImage shot = view->grab().toImage();
            const QRgb corner = shot.pixel(shot.width() / 2 - 120, shot.height() / 2 - 120);
            return qBlue(shot.pixel(shot.width() / 2, shot.height() / 2)) > qRed(shot.pixel(shot.width() / 2, shot.height() / 2)) &&
                   qRed(corner) < 40 && qGreen(corner) < 40 && qBlue(corner) < 40;
        })) << "a blue globe on black";
        if (const char* path = std::getenv("KELVAR_SCREENSHOT_GPVIEW")) {
            QTest::qWait(500);
            view->grab().save(QString::fromLocal8Bit(path));
        }

        // The side bar's page of the plug-in, disabled with no plug-in.
        ASSERT_NE(theLeftBar, nullptr);
        auto* side = dynamic_cast<CDlgSidepaneGP*>(theLeftBar->GetView("地球插件"));
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(view->m_pSidePage, side);
        EXPECT_FALSE(side->GetSelectedItem(CDlgSidepaneGP::IDC_MODE) > 0);
        for (QWidget* combo : side->findChildren<QComboBox*>())
            EXPECT_FALSE(combo->isEnabled());

        // The export bar's region and box buttons place their points through
        // the plug-in: with none they are disabled here, and usable again on
        // the 2D map.
        auto buttonsEnabled = [&] {
            app.GetMainWnd()->UpdateCommandUI();
            std::vector<bool> enabled;
            for (UINT id : {CGEPluginView::ID_TOOL_REGION, CGEPluginView::ID_TOOL_MOSAIC, CGEPluginView::ID_TOOL_DEM}) {
                QAction* button = nullptr;
                for (CColorToolBar* bar : app.GetMainWnd()->GetToolBars())
                    if (const int index = bar->CommandToIndex(id); index >= 0)
                        button = bar->GetButtonAction(index);
                EXPECT_NE(button, nullptr) << id;
                enabled.push_back(button && button->isEnabled());
            }
            return enabled;
        };
        EXPECT_EQ(buttonsEnabled(), std::vector<bool>({false, false, false}));
        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_2D, nullptr));
        EXPECT_EQ(buttonsEnabled(), std::vector<bool>({true, true, true}));
        ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_GEPLUGIN, nullptr));

        // Away and back, a few times: the same view, its page still there.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_2D, nullptr));
            EXPECT_FALSE(view->isVisible());
            QTest::qWait(100);
            ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_GEPLUGIN, nullptr));
            EXPECT_EQ(theActiveView, static_cast<CChildView*>(view));
            EXPECT_TRUE(view->isVisible());
        }
        EXPECT_TRUE(PageText(view->page()).contains(QStringLiteral("不能加载谷歌地球插件")));
        app.ExitInstance();
    }
    EXPECT_EQ(theGpCom, nullptr);
    EXPECT_TRUE(answers.Asked().empty());
}

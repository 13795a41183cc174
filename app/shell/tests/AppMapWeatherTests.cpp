// The 2D map's weather layer: made with the window, drawn over the map,
// picked by the mouse tools (details on the left button, settings on the
// right, the hand cursor), command 32790, the double click's full screen
// that a symbol keeps from happening, and its end with the window.

#include "app/shell/tests/RealMapTest.h"

#include "app/shell/PDView.h"

#include "airwatch/Pm25.h"
#include "basekit/AppHelp.h"
#include "airwatch/Weather.h"
#include "assetlib/ResMgr.h"
#include "opt/Option.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using app_testing::TestApp;

namespace {

// Puts one made-up place at the middle of a real map window, so that every test knows a pixel with
// a symbol (centre) and one without (away). SetUp writes the place straight into theWeather, the
// global layer that the view draws from and picks in, and the tests then drive the view with mouse
// events, picture grabs and commands. What comes out is read from pixels, the cursor, the frame's
// state and the recorded message boxes. theOption is shared with the view as well, so a test
// switches a feature by setting a member there.
class MapWeather : public app_testing::RealMapTest {
protected:
    void SetUp() override
    {
        RealMapTest::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failed base SetUp returns
        // here, and view must not be touched after it.
        if (HasFatalFailure())
            return;
        theOption->m_bNavBar = 0;
        view->Locate(CVec3Temp<double>(116.5, 39.5, 10), 0);
        ASSERT_NE(theWeather, nullptr) << "made with the window (the option is on by default)";
        centre = QPoint(view->width() / 2, view->height() / 2);
        CPoint p(centre.x(), centre.y());
        CVec2Temp<double> at;
        // The place gets its position from the pixel and not the other way round: the view turns
        // its own middle back into longitude and latitude, so the symbol lands on centre whatever
        // size the window has.
        view->GetCroodByPos(at, p);
        WEATHER_PLACE place;
        place.name = "北京";
        place.lon = at.x;
        place.lat = at.y;
        place.temp = 21;
        place.code = 0;
        theWeather->m_places = {place};
        // The list counts only with this flag; the drawing test clears it alone, with the place
        // still in the list, and expects the symbol to be gone.
        theWeather->m_bValid = 1;
    }
    void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view, button, Qt::NoModifier, p);
        QTest::mouseRelease(view, button, Qt::NoModifier, p);
    }

    QPoint centre;
    QPoint away = QPoint(40, 40);
};

TEST_F(MapWeather, SymbolsAreDrawnOverTheMap)
{
    const QImage shown = view->grab().toImage();
    // The mask drops the alpha byte, so only red, green and blue are compared. The 0 is the code
    // that SetUp gave the place.
    EXPECT_EQ(shown.pixel(centre) & 0xFFFFFF, CWeatherDraw::GetSymbolColor(0) & 0xFFFFFF);
    theWeather->m_bValid = 0;
    const QImage without = view->grab().toImage();
    EXPECT_NE(without.pixel(centre) & 0xFFFFFF, CWeatherDraw::GetSymbolColor(0) & 0xFFFFFF);
}

TEST_F(MapWeather, TheMouseToolsPickTheSymbols)
{
    {
        testing_support::ScopedMessageBoxAnswers answers;
        Click(centre);
        ASSERT_EQ(answers.Asked().size(), 1u) << "the left button shows the place";
        EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find("北京"), std::string::npos);
        Click(away);
        EXPECT_EQ(answers.Asked().size(), 1u) << "away from a symbol the tool works as before";
    }
    // The right button opens the layer's settings.
    bool settings = false;
    // The timer must be set before the click, because the click does not return while the modal
    // dialog is open. It fires inside the dialog's own event loop, notes the title and closes it.
    // If no dialog came, settings would stay false.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            settings = dialog->windowTitle() == QString::fromUtf8("天气设置");
            dialog->reject();
        }
    });
    Click(centre, Qt::RightButton);
    EXPECT_TRUE(settings);
    // The hand over a symbol, the tool's cursor elsewhere.
    QTest::mouseMove(view, centre);
    EXPECT_EQ(view->cursor().shape(), theRes->m_hCursorHand.shape());
    QTest::mouseMove(view, away);
    EXPECT_EQ(view->cursor().shape(), theRes->GetModeCursor(view->GetToolMode())->shape());
}

TEST_F(MapWeather, CommandShowsTheLayerAndFollowsTheOption)
{
    // With a CCmdUI the call only asks for the command's state; the command itself runs further
    // down through the main window.
    CCmdUI ui(32790);
    ASSERT_TRUE(view->OnCmdMsg(32790, &ui));
    EXPECT_TRUE(ui.m_bEnabled);
    testing_support::ScopedMessageBoxAnswers answers;
    ASSERT_TRUE(app.GetMainWnd()->OnCommand(32790));
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The line is built from the place of SetUp: its name, code 0 as the word for the weather, and
    // 21 degrees written with one decimal as 21.0.
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find("北京: 晴 21.0 °C"), std::string::npos)
        << answers.Asked()[0].text.GetString();
    // Only the option changes here. The layer and its valid place stay, so the disabled state can
    // come from nothing else.
    theOption->m_bWeather = 0;
    CCmdUI off(32790);
    view->OnCmdMsg(32790, &off);
    EXPECT_FALSE(off.m_bEnabled);
}

TEST_F(MapWeather, TheDoubleClickGoesFullScreenUnlessASymbolIsThere)
{
    theOption->m_bDblClickFullScreen = 1;
    view->SetToolMode(6);
    CMainFrame* frame = app.GetMainWnd();
    testing_support::ScopedMessageBoxAnswers answers;
    // The double clicks build on each other: away goes in, away again comes out, and only then is
    // the symbol tried, so that a wrong switch would show as full screen. The last one repeats the
    // first place with the option off.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_TRUE(frame->IsFullScreen());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CPDView::DBLCLICK_FULL_SCREEN);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_EQ(answers.Asked().size(), 1u) << "said only on the way in";
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_FALSE(frame->IsFullScreen()) << "the symbol takes the click";
    theOption->m_bDblClickFullScreen = 0;
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_FALSE(frame->IsFullScreen());
}

TEST_F(MapWeather, ContextHelpNamesThePartOfTheMapClicked)
{
    std::vector<UINT> topics;
    // The recorder takes the place of the help handler and writes to the local topics, so the
    // earlier handler, which SetAppHelp returned, goes back in at the end.
    const APP_HELP_FUNCTION previous = SetAppHelp([&](UINT id, UINT) { topics.push_back(id); });
    // The second point lies 12 pixels from the left and 10 from the bottom, where the scale must
    // be shown for its topic to be found.
    theOption->m_bShowScale = 1;
    const int h = view->height();
    for (const auto& [point, topic] : {std::pair{centre, 10012u}, std::pair{QPoint(12, h - 10), 10011u},
                                       std::pair{away, 10009u}}) {
        // Each round needs the help command first and then one click. Three rounds give exactly
        // three topics, so no click reports twice.
        ASSERT_TRUE(app.GetMainWnd()->OnCommand(57669));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, point);
        ASSERT_FALSE(topics.empty());
        EXPECT_EQ(topics.back(), topic);
    }
    EXPECT_EQ(topics.size(), 3u);
    SetAppHelp(previous);
}

TEST_F(MapWeather, TheLayerGoesWithTheWindowAndTheReadingsWithTheFrame)
{
    EXPECT_NE(thePm25, nullptr) << "made by the weather layer";
    // Leaving the application must also set both globals to null, since the checks after it read
    // the pointers themselves.
    app.ExitInstance();
    EXPECT_EQ(theWeather, nullptr);
    EXPECT_EQ(thePm25, nullptr);
}

} // namespace

// The main window on a real X display (xvfb-run): grabbed as a picture.
// Saves the picture to $KELVAR_SCREENSHOT when that is set.

#include "app/shell/tests/AppTestSupport.h"

#include "opt/ColorToolBar.h"
#include "opt/HtmlWnd.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "tileserve/SrvHttp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using app_testing::TestApp;

namespace {

// The number of pixels in the rectangle that differ clearly from its
// top-left pixel (the background).
int InkPixels(const QImage& image, QRect rect)
{
    rect &= image.rect();
    const QColor ground = image.pixelColor(rect.topLeft());
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) > 120)
                ++ink;
        }
    return ink;
}

} // namespace

TEST(AppWindow, ChineseCaptionsAreDrawnWithACjkFont)
{
    TestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.GetMainWnd();
    frame->resize(1200, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    QTest::qWait(300);

    // The menu captions' font has the glyphs of the Chinese texts.
    QMenuBar* bar = frame->menuBar();
    const QFontMetrics metrics(bar->font());
    for (char32_t c : {U'文', U'件', U'查', U'看', U'帮', U'助'})
        EXPECT_TRUE(metrics.inFontUcs4(c)) << "U+" << std::hex << unsigned(c) << " in " << QFontInfo(bar->font()).family().toStdString();

    // And they are drawn: the caption "文件(&F)" leaves ink in its place.
    QImage shot = frame->grab().toImage();
    QAction* file = bar->actions().value(0);
    ASSERT_NE(file, nullptr);
    const QRect caption = bar->actionGeometry(file).translated(bar->mapTo(frame, QPoint(0, 0)));
    EXPECT_GT(InkPixels(shot, caption.adjusted(2, 2, -2, -2)), 40) << "no glyphs in the menu caption";

    // The tool bars draw their button pictures.
    const CColorToolBar* display = frame->GetToolBars().front();
    const QRect buttons = display->geometry();
    EXPECT_GT(InkPixels(shot, buttons), 200);

    if (const char* path = std::getenv("KELVAR_SCREENSHOT")) {
        QScreen* screen = frame->screen();
        const QPixmap window = screen ? screen->grabWindow(0) : QPixmap();
        (window.isNull() ? QPixmap::fromImage(shot) : window).save(QString::fromLocal8Bit(path));
    }
    app.ExitInstance();
}

TEST(AppWindow, TheProgramStartsWithItsOwnStepsAndExits)
{
    ASSERT_TRUE(app_testing::PrepareStart());
    testing_support::ScopedMessageBoxAnswers answers;
    {
        CKelvarHomeExApp app;
        app.m_strMutexName.Format("KelvarHomeEx-gui-%d", int(::getpid()));
        ASSERT_TRUE(app.InitInstance({}));
        CMainFrame* frame = app.GetMainWnd();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isMaximized() || frame->isVisible());
        EXPECT_EQ(theBaiduWeb, nullptr) << "the hidden script window waits until it is needed";
        EXPECT_NE(frame->GetScriptWindow(), nullptr);
        // The 2D map at its default place (Beijing, level 6) shows the offline
        // world map: land and the Bohai sea, once the tiles came in.
        QWidget* map = theActiveView ? theActiveView->GetWnd() : nullptr;
        ASSERT_NE(map, nullptr);
        int land = 0, water = 0;
        // Bounded by time, not tries: under load the tiles take their while.
        for (const QDeadlineTimer until(60000); !until.hasExpired() && (land < 2000 || water < 2000);) {
            QTest::qWait(100);
            // The widget's own picture: the test programs share one display,
            // and another's window may lie over this one.
            const QImage picture = map->grab().toImage();
            land = water = 0;
            for (int y = 0; y < picture.height(); y += 2)
                for (int x = 0; x < picture.width(); x += 2) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.blue() > 180 && c.blue() > c.red() + 30)
                        ++water;
                    else if (c.red() > 200 && c.green() > 200 && c.blue() > 190 && std::abs(c.red() - c.blue()) < 30)
                        ++land;
                }
        }
        EXPECT_GT(land, 2000) << "land pixels";
        EXPECT_GT(water, 2000) << "water pixels";
        if (const char* path = std::getenv("KELVAR_SCREENSHOT_PROGRAM")) {
            QTest::qWait(3000);
            frame->screen()->grabWindow(0).save(QString::fromLocal8Bit(path));
        }
        app.ExitInstance();
        EXPECT_EQ(theBaiduWeb, nullptr);
        EXPECT_EQ(theOption, nullptr);
    }
    EXPECT_TRUE(answers.Asked().empty());
}

namespace {

// The program with the tool bars' buttons as chosen in the options.
class ButtonStyleApp : public TestApp {
public:
    explicit ButtonStyleApp(int text) : m_text(text) {}

protected:
    int LoadOptions() override
    {
        const int loaded = TestApp::LoadOptions();
        theOption->m_bTextButtons = m_text;
        return loaded;
    }
    int m_text;
};

} // namespace

// On a 1366-pixel screen every tool bar stays inside the window; buttons that
// do not fit are reached through the bar's extension button.
TEST(FrameToolBars, FitA1366PixelScreenWithTheRestBehindTheExtensionButton)
{
    const struct {
        int text;       // captions under the pictures
        int mapService; // the map service's buttons too
        bool wideFirst; // the layout was last saved on a 1920-pixel screen
        bool with3d;    // a 3D view's bar is shown too
    } rows[] = {{0, 0, false, false}, {1, 0, false, false}, {1, 1, false, false}, {1, 1, true, false},
                {1, 1, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "text " << row.text << ", map service " << row.mapService << ", wide first "
                                        << row.wideFirst << ", 3D bar " << row.with3d);
        if (row.wideFirst) {
            ButtonStyleApp wide(row.text);
            wide.m_mapService = row.mapService;
            ASSERT_TRUE(wide.InitInstance({}));
            wide.GetMainWnd()->setGeometry(0, 0, 1920, 1000);
            wide.GetMainWnd()->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(wide.GetMainWnd()));
            wide.ExitInstance(); // saves the layout
        }
        ButtonStyleApp app(row.text);
        app.m_mapService = row.mapService;
        ASSERT_TRUE(app.InitInstance({}));
        CMainFrame* frame = app.GetMainWnd();
        frame->setGeometry(0, 0, 1366, 768);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        QCoreApplication::processEvents();
        std::vector<CColorToolBar*> bars = frame->GetToolBars();
        if (row.with3d) {
            frame->Get3dToolBar()->show();
            bars.push_back(frame->Get3dToolBar());
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(frame->width(), 1366);
        int overflowing = 0;
        for (CColorToolBar* bar : bars) {
            SCOPED_TRACE(bar->windowTitle().toStdString());
            ASSERT_TRUE(bar->isVisible());
            EXPECT_LE(bar->geometry().right(), frame->width() - 1) << "the bar's right edge is inside the window";
            std::vector<QWidget*> hidden;
            for (QAction* action : bar->actions()) {
                QWidget* w = bar->widgetForAction(action);
                if (!w || !action->isVisible() || action->isSeparator())
                    continue;
                if (!w->isVisible())
                    hidden.push_back(w);
                else
                    EXPECT_LE(w->mapTo(frame, QPoint(w->width() - 1, 0)).x(), frame->width() - 1);
            }
            auto* extension = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            ASSERT_NE(extension, nullptr);
            EXPECT_EQ(extension->isVisible(), !hidden.empty());
            if (hidden.empty())
                continue;
            ++overflowing;
            QTest::mouseClick(extension, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return std::all_of(hidden.begin(), hidden.end(), [](QWidget* w) { return w->isVisible(); });
            })) << "reached through the extension button";
            QTest::mouseClick(extension, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !hidden.front()->isVisible(); }));
        }
        // With captions the bars need more than the screen: some overflow.
        if (row.text)
            EXPECT_GT(overflowing, 0);
        app.ExitInstance();
    }
}

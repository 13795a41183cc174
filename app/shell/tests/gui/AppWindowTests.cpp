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
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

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
    app_testing::UseTestSettings();
    // An options file as a first run leaves it, so that no question is asked.
    {
        COption options;
        options.m_strCachePath = options.m_strExePath + "cache/";
        ASSERT_TRUE(options.SaveOption());
    }
    // Without the about box at start: a modal box nobody closes.
    {
        CRegFile profile;
        profile.Open("Kelvar%d.krg", 0);
        profile.SetLong("startabout", 0);
        // The map service on a free port: 8765 may be taken on a test machine.
        profile.SetLong(CSrvHttp::KEY_PORT, 0);
    }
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
        for (int tries = 0; tries < 100 && (land < 2000 || water < 2000); ++tries) {
            QTest::qWait(100);
            const QImage picture = frame->screen()->grabWindow(map->winId()).toImage();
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

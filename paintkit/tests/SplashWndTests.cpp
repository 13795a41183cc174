/*
 * Tests the splash window through its static interface: showing, replacing and hiding it, its
 * picture and status text, and calls from other threads. The tests share one piece of state,
 * CSplashWnd::c_pSplashWnd, which is null while no splash exists; TearDown hides the window so
 * that the next test starts from null. Tests that use a second thread keep processing events on
 * the GUI thread while they wait for the window to change or go.
 */
#include "paintkit/SplashWnd.h"

#include "paintkit/Gdiplus.h"
#include "testing/Testing.h"
#include "win/Codepage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Fills the picture with the right colour, then paints columns 0 to width / 2 - 1 with the left
// one; equal colours give a plain picture. The extension of the name decides the file format.
std::string PutPicture(const char* name, QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(right);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixelColor(x, y, left);
    const auto path = testing_support::MakeTempFolder("splash") / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path.string();
}

// The position expected of a centred window: on a 1920 by 1080 screen at the origin, 300 by 330
// gives (810, 375).
QPoint Centred(QSize size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2};
}

class SplashWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created by the first test that needs it and then kept, as the later tests share the same
        // global.
        if (!theGdiplus) {
            theGdiplus = new CGdiplus;
            theGdiplus->InitGdiplus();
        }
    }
    void TearDown() override { CSplashWnd::HideSplashScreen(); }
};

} // namespace

TEST_F(SplashWnd, StaticCallsWithoutInstanceDoNothing)
{
    ASSERT_EQ(CSplashWnd::c_pSplashWnd, nullptr);
    CSplashWnd::PutSplashInfo("启动");
    CSplashWnd::LoadImageA(PutPicture("a.png", QSize(40, 30), Qt::white, Qt::white).c_str());
    CSplashWnd::HideSplashScreen();
    EXPECT_EQ(CSplashWnd::c_pSplashWnd, nullptr);
    EXPECT_EQ(CSplashWnd::TimerThread(nullptr), 1u);
}

TEST_F(SplashWnd, DotRule)
{
    // CString(char, n) repeats a single byte, which cannot build a run of Chinese characters.
    const auto Repeated = [](const char* part, int times) {
        CString s;
        for (int i = 0; i < times; ++i)
            s += part;
        return s;
    };
    // A dot is added only while the text is neither empty nor at 100 already: 99 still gets one
    // and becomes 100.
    struct Case {
        CString text;
        bool dot;
    } cases[] = {
        {"", false},
        {CString('x', 1), true},
        {CString('x', 99), true},
        {CString('x', 100), false},
        {CString('x', 150), false},
        // Chinese characters count two each: 48 of them and 3 dots make 99.
        {Repeated("启动", 24) + "...", true},
        {Repeated("启动", 25), false},
    };
    for (auto& c : cases) {
        // AddDot changes its argument, so it works on a copy and the original stays available for
        // the comparison.
        CString text = c.text;
        EXPECT_EQ(CSplashWnd::AddDot(text), c.dot) << c.text.GetLength();
        EXPECT_EQ(text, c.dot ? c.text + "." : c.text);
    }
}

TEST_F(SplashWnd, PictureSizesAndCentresTheWindow)
{
    CSplashWnd::SplashScreenShow(nullptr);
    CSplashWnd* wnd = CSplashWnd::c_pSplashWnd;
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->size(), QSize(300, 330));
    EXPECT_EQ(wnd->pos(), Centred(QSize(300, 330)));
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(wnd->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(wnd->windowFlags() & Qt::FramelessWindowHint);

    // Set before the picture is loaded, to show below that LoadImageA leaves the status alone.
    CSplashWnd::PutSplashInfo("启动");
    CSplashWnd::LoadImageA(PutPicture("logo.png", QSize(400, 300), Qt::black, Qt::white).c_str());
    EXPECT_EQ(wnd->size(), QSize(400, 300));
    EXPECT_EQ(wnd->pos(), Centred(QSize(400, 300)));
    // Left counts bytes, and the two characters take three each in UTF-8. Comparing just these 6
    // bytes ignores dots that may have been added since.
    EXPECT_EQ(wnd->GetSplashInfo().Left(6), "启动") << "the status survives the picture";

    // A picture that does not load leaves the window without one.
    CSplashWnd::LoadImageA("/nonexistent/logo.png");
    EXPECT_FALSE(wnd->HasPicture());

    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the old window.
    QPointer<CSplashWnd> alive(wnd);
    CSplashWnd::HideSplashScreen();
    EXPECT_EQ(CSplashWnd::c_pSplashWnd, nullptr);
    EXPECT_TRUE(alive.isNull()) << "hiding deletes the instance";
}

TEST_F(SplashWnd, BlackIsKeyedOutAndStatusIsRed)
{
    CSplashWnd::SplashScreenShow(PutPicture("half.png", QSize(200, 100), Qt::black, Qt::white).c_str());
    CSplashWnd* wnd = CSplashWnd::c_pSplashWnd;
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->size(), QSize(200, 100));
    // "%s%n" would misformat or crash if the text were taken as a format.
    CSplashWnd::PutSplashInfo("加载图层 %s%n 100%");
    EXPECT_EQ(wnd->GetSplashInfo(), "加载图层 %s%n 100%");

    QImage shown(wnd->size(), QImage::Format_ARGB32);
    // Starts from transparent, so pixels the window does not paint keep alpha 0.
    shown.fill(Qt::transparent);
    wnd->render(&shown);
    EXPECT_EQ(qAlpha(shown.pixel(5, 90)), 0) << "black is transparent";
    EXPECT_EQ(shown.pixel(150, 90), qRgba(255, 255, 255, 255));
    int red = 0;
    // Searches the white half only, columns 100 to 199, where red text stands out; the pixels
    // checked above lie lower, in row 90.
    for (int y = 10; y < 40; ++y)
        for (int x = 100; x < 200; ++x) {
            const QRgb p = shown.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    EXPECT_GT(red, 10) << "the status text is written in red over the white half";
}

TEST_F(SplashWnd, SecondShowReplacesTheFirst)
{
    CSplashWnd::SplashScreenShow(nullptr);
    QPointer<CSplashWnd> first(CSplashWnd::c_pSplashWnd);
    CSplashWnd::SplashScreenShow(nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(CSplashWnd::c_pSplashWnd, nullptr);
}

TEST_F(SplashWnd, StatusFromAnotherThread)
{
    CSplashWnd::SplashScreenShow(nullptr);
    std::thread writer([] {
        for (int i = 0; i < 50; ++i)
            CSplashWnd::PutSplashInfo("加载...");
    });
    writer.join();
    // Read right after the join, before any events are processed, so the text has to be stored by
    // the call itself and not later by the GUI thread. The 9 bytes are two characters of three
    // bytes and three dots.
    EXPECT_EQ(CSplashWnd::c_pSplashWnd->GetSplashInfo().Left(9), "加载...");
    QCoreApplication::processEvents();

    // Hiding from another thread is carried out on the GUI thread.
    std::thread hider([] { CSplashWnd::HideSplashScreen(); });
    // The hide needs this thread's event loop, so events run until the pointer clears, and the
    // join comes after.
    while (CSplashWnd::c_pSplashWnd)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    hider.join();
    EXPECT_EQ(CSplashWnd::c_pSplashWnd, nullptr);
}

TEST_F(SplashWnd, BitmapAndIconSources)
{
    const std::string bitmap = PutPicture("splash.bmp", QSize(120, 80), Qt::red, Qt::blue);
    CSplashWnd::ShowSplashScreen(bitmap.c_str(), "标题", nullptr);
    ASSERT_NE(CSplashWnd::c_pSplashWnd, nullptr);
    EXPECT_EQ(CSplashWnd::c_pSplashWnd->size(), QSize(120, 80));
    EXPECT_EQ(CSplashWnd::c_pSplashWnd->windowTitle(), QString::fromUtf8("标题"));
    EXPECT_EQ(CSplashWnd::c_pSplashWnd->GetImageList().GetImageCount(), 1);

    // A file that cannot be read still gives a window, in the default size, whereas the missing
    // resource below gives none.
    CSplashWnd::ShowSplashScreen("/nonexistent.bmp", "标题", nullptr);
    ASSERT_NE(CSplashWnd::c_pSplashWnd, nullptr);
    EXPECT_EQ(CSplashWnd::c_pSplashWnd->size(), QSize(300, 330));

    // A bitmap resource that no module holds: no splash window.
    CSplashWnd::ShowSplashScreen(UINT(65000), "标题", nullptr);
    EXPECT_EQ(CSplashWnd::c_pSplashWnd, nullptr);
}

TEST_F(SplashWnd, TimerThreadAddsDotsUntilTheWindowGoes)
{
    CSplashWnd::SplashScreenShow(nullptr);
    CSplashWnd* wnd = CSplashWnd::c_pSplashWnd;
    CSplashWnd::PutSplashInfo("启动");
    unsigned result = 0;
    std::thread dots([wnd, &result] { result = CSplashWnd::TimerThread(wnd); });
    // The dots stop at 100 characters, whoever adds them.
    while (win::Utf8ToCp936(wnd->GetSplashInfo().str()).size() < size_t(CSplashWnd::MAX_INFO_LENGTH))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The two characters count 4 in code page 936, which leaves room for 96 dots.
    EXPECT_EQ(wnd->GetSplashInfo(), CString("启动") + CString('.', 100 - 4));
    // Comes before the join because the thread runs until the window goes; result is read only
    // once the thread has ended.
    CSplashWnd::HideSplashScreen();
    dots.join();
    EXPECT_EQ(result, 1u);
}

/*
 * Compares the texts of the status bar with fixed strings for coordinates, a GPS device and
 * download progress, and checks who owns the bar. Values set on the test's own thread can be read
 * back at once; posted messages and calls from another thread show only after the event queue has
 * run. The coordinate format is read through the global theOption, which a scope object redirects
 * for the length of a test.
 */
#include "webfetch/ComPort.h"
#include "webfetch/NetStatusBar.h"

#include "opt/Option.h"
#include "win/WindowMessage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>

#include <thread>

namespace {

// theOption points into this object while it lives, so it has to outlast the bar that reads it.
// The tests declare it before the bar, which is therefore destroyed first.
class ScopedOption {
public:
    explicit ScopedOption(int format) : m_previous(theOption)
    {
        m_option.m_nCoordFormat = format;
        theOption = &m_option;
    }
    ~ScopedOption() { theOption = m_previous; }

private:
    COption m_option;
    COption* m_previous;
};

// A device whose state the test sets.
class FakeDevice : public CComPort {
public:
    int state = 0;
    CVec3Temp<double> position{0, 0, 0};
    int GetDeviceState(CVec3Temp<double>& out) override
    {
        out = position;
        return state;
    }
};

} // namespace

TEST(NetStatusBarTest, CoordinatesInBothFormats)
{
    // Degrees, minutes and seconds by example: 0.391234 * 60 = 23.47404 gives 23 minutes, and
    // 0.47404 * 60 gives 28.44 seconds. The longitude -0.5 has 0 whole degrees, so its minus sign
    // cannot come from the degree number and must be written separately.
    const struct {
        int format;
        double lon, lat;
        float metres;
        const char* mouse;
        const char* center;
    } rows[] = {
        {0, 116.391234, 39.9075, 43.46f, "鼠标:116.391234,39.907500 高程:43.5米", "中心:116.391234,39.907500 级别:12"},
        {1, 116.391234, 39.9075, 0, "鼠标:116°23'28.44\",39°54'27.00\"", "中心:116°23'28.44\",39°54'27.00\" 级别:12"},
        {0, -0.5, -33.875, -12, "鼠标:-0.500000,-33.875000 高程:-12.0米", "中心:-0.500000,-33.875000 级别:12"},
        {1, -0.5, -33.875, 0, "鼠标:-0°30'00.00\",-33°52'30.00\"", "中心:-0°30'00.00\",-33°52'30.00\" 级别:12"},
    };
    for (const auto& r : rows) {
        ScopedOption option(r.format);
        CNetStatusBar bar;
        bar.SetMouseCoord(r.lon, r.lat, r.metres);
        bar.SetCenterCoord(r.lon, r.lat, 12);
        EXPECT_STREQ(bar.GetMouseText(), r.mouse);
        EXPECT_STREQ(bar.GetCenterText(), r.center);
    }
}

TEST(NetStatusBarTest, ShowsTheGpsDeviceState)
{
    ScopedOption option(0);
    CNetStatusBar bar;
    EXPECT_STREQ(bar.GetGpsText(), "");
    FakeDevice gps;
    bar.SetGps(&gps);
    EXPECT_STREQ(bar.GetGpsText(), "GPS:未连接");
    // A change in the device does not reach the text by itself: SetGps reads the state once, and
    // later changes need RefreshGps.
    gps.state = 1;
    bar.RefreshGps();
    EXPECT_STREQ(bar.GetGpsText(), "GPS:搜索卫星...");
    gps.state = 2;
    gps.position = CVec3Temp<double>(116.5, 39.75, 50);
    bar.RefreshGps();
    EXPECT_STREQ(bar.GetGpsText(), "GPS:116.500000,39.750000 50.0米");
    bar.SetGps(nullptr);
    EXPECT_STREQ(bar.GetGpsText(), "");
}

TEST(NetStatusBarTest, DownloadBlocksAddUpUntilAnError)
{
    CNetStatusBar bar;
    PostMessage(&bar, CNetStatusBar::WM_DOWNLOAD, 102400, 0);
    PostMessage(&bar, CNetStatusBar::WM_DOWNLOAD, 51200, 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载:150.0KB");
    // The count goes on from the 153600 bytes before: 153600 + 2097152 = 2250752, and divided by
    // 1048576 that is 2.1 MB.
    PostMessage(&bar, CNetStatusBar::WM_DOWNLOAD, 2 * 1024 * 1024, 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载:2.1MB");
    PostMessage(&bar, CNetStatusBar::WM_DOWNLOAD, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载出错");
    PostMessage(&bar, CNetStatusBar::WM_DOWNLOAD, 1024, 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载:1.0KB") << "a new count after the error";
}

TEST(NetStatusBarTest, BecomesTheFramesBarAndLeavesWithIt)
{
    auto* frame = new QMainWindow;
    // Create hands the bar to the frame, which deletes it as its child. It must therefore come
    // from new and not be deleted here.
    theStatusBar = new CNetStatusBar;
    ASSERT_TRUE(theStatusBar->Create(frame));
    EXPECT_EQ(frame->statusBar(), theStatusBar);
    EXPECT_EQ(theStatusBar->findChild<QLabel*>("mouse")->parentWidget(), theStatusBar);
    delete frame;
    EXPECT_EQ(theStatusBar, nullptr) << "no pointer left to the bar that went with its frame";
}

TEST(NetStatusBarTest, CoordinatesFromAnotherThreadArriveQueued)
{
    ScopedOption option(0);
    CNetStatusBar bar;
    std::thread worker([&] { bar.SetCenterCoord(1.5, 2.5, 3); });
    // The worker has ended before the text changes: its update waits in the queue of the bar's
    // thread until processEvents delivers it.
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetCenterText(), "中心:1.500000,2.500000 级别:3");
}

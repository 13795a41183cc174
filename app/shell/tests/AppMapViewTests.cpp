// The 2D map window on the offscreen platform: position file, locate,
// painting, drag and wheel, and a clean exit of its workers.

#include "app/shell/tests/AppTestSupport.h"
#include "app/shell/tests/QuietMap.h"

#include "app/shell/CenterFile.h"
#include "app/shell/MapGeometry.h"
#include "app/shell/PDView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "spherend/3DLine.h"

#include "gdiplus/Gdiplus.h"
#include "geodex/CoordMgr.h"
#include "assetlib/ResMgr.h"
#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTest>
#include "terrainkit/SRTM.h"

#include <QTimerEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <thread>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {

// The names of this process's threads.
std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    // Linux lists one folder per thread of the calling process here, and the comm file in it holds
    // the thread's name on one line. A thread that ends between the listing and the read adds an
    // empty string, so the result is a snapshot and not an exact count of live threads.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The name must match whole. Linux keeps 15 characters of a thread's name, so a longer one passed
// here would not be found even while its thread runs.
bool HasThread(const char* name)
{
    const auto names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

using app_testing::WaitForQuietMap;

// Starts a whole application with the real map window for each test, since the test framework
// builds a new fixture object every time. The tests then send mouse, wheel and timer events to the
// view or call its commands, and read the view's own fields for the outcome.
class MapView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, because the start-up has to make the real map window for the
        // cast below to succeed.
        app.m_bRealMap = true;
        // A failed assertion here skips the test's body, but TearDown still runs and calls
        // ExitInstance.
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        // Delivers the pending show and resize events, so that the view has its final size before
        // W and H are read. The checks below confirm that the view's own m_szClient has followed.
        QCoreApplication::processEvents();
        W = view->width();
        H = view->height();
        ASSERT_EQ(view->m_szClient.cx, W);
        ASSERT_EQ(view->m_szClient.cy, H);
        ASSERT_GT(W, 400);
        ASSERT_GT(H, 300);
        // Options the tests rely on, whatever the defaults are.
        theOption->m_bQualityFirst = 0;
        // The step counts in tenths of a zoom level: 10 moves the map by one level for a wheel
        // notch, 5 by half a level.
        theOption->m_nWheelStep = 10;
        // 1 zooms about the map's centre, 2 about the mouse, and 0 turns the wheel's zoom off. The
        // wheel tests set the other values themselves.
        theOption->m_nWheelAction = 1;
        theOption->m_bNavBar = 1;
    }
    void TearDown() override { app.ExitInstance(); }

    TestApp app;
    CPDView* view = nullptr;
    int W = 0, H = 0; // the map's client size in the frame
};

} // namespace

TEST_F(MapView, IsTheActiveViewWithTheSystemsIds)
{
    // The cast brings the view to the base class that the2dMap points to, so that both sides are
    // compared as the same kind of pointer.
    EXPECT_EQ(the2dMap, static_cast<CChildView*>(view));
    EXPECT_EQ(GetDlgCtrlID(view), AFX_IDW_PANE_FIRST);
    EXPECT_STREQ(view->GetViewName(), "PDView");
    EXPECT_EQ(view->GetToolMode(), 1);
    EXPECT_TRUE(HasThread("LoadMapImage"));
    std::vector<int> layers;
    view->GetViewLayers(layers);
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers[0], 0);
}

TEST_F(MapView, LocateMovesWritesAndRecordsOnlyARealMove)
{
    // The view writes its position to this file. It is removed first, so that finding it later
    // proves a write made by this test.
    const CString path = theOption->m_strCachePath + CENTER_FILE::NAME;
    QFile::remove(QString::fromUtf8(path.GetString()));
    const int before = app.m_history.GetCount();
    // The second argument 1 asks for a history record, yet a move to the present centre must leave
    // both the history and the file alone.
    view->Locate(view->GetViewCenter(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(path.GetString()))) << "the same position writes nothing";
    EXPECT_EQ(app.m_history.GetCount(), before);

    // Locate cuts a fractional zoom down to the whole level: 9.6 becomes 9, not 10.
    view->Locate(P(121.5, 31.25, 9.6), 1);
    EXPECT_EQ(view->GetViewCenter(), P(121.5, 31.25, 9));
    EXPECT_EQ(app.m_history.GetCount(), before + 1);
    // Reading into the defaults and comparing with the new centre shows that the file itself holds
    // the move, with the zoom already cut to 9.
    CENTER_FILE file = CENTER_FILE::Defaults();
    ASSERT_TRUE(file.Read(path));
    EXPECT_EQ(file.center, P(121.5, 31.25, 9));

    view->Locate(P(10, 20, 0), 0); // zoom 0 keeps the zoom; no record
    EXPECT_EQ(view->GetViewCenter(), P(10, 20, 9));
    EXPECT_EQ(app.m_history.GetCount(), before + 1);
    // A negative zoom makes Locate refuse the whole call. The valid longitude and latitude are
    // ignored too, so the centre stays at 10, 20.
    view->Locate(P(30, 30, -1), 1);
    EXPECT_EQ(view->GetViewCenter(), P(10, 20, 9));

    // The corners are the north-west and the south-east one. The centre goes to the middle, (116 +
    // 117) / 2 = 116.5 degrees east, and the last argument 0 keeps the zoom at 9.
    view->LocateBound({116, 40.5}, {117, 39.5}, 0);
    EXPECT_EQ(view->GetViewCenter().z, 9);
    EXPECT_NEAR(view->GetViewCenter().x, 116.5, 0.01);
}

TEST_F(MapView, HomeAndSetHome)
{
    view->Locate(P(100, 20, 8), 0);
    // Stores the centre as it is at this moment, so it has to stand between the two moves: the
    // first gives the home, the second leaves it.
    view->OnSetHome();
    view->Locate(P(10, 10, 5), 0);
    view->OnHome();
    EXPECT_EQ(view->GetViewCenter(), P(100, 20, 8));
    EXPECT_EQ(theRegFile->GetVec3Double("home", P()), P(100, 20, 8));
}

TEST_F(MapView, DragMovesTheCentreByTheDraggedPixels)
{
    view->Locate(P(116, 40, 8), 0);
    const P before = view->GetViewCenter();
    // Drag 100 pixels right and 50 down: the map follows the mouse, so the
    // centre moves 100 pixels west and 50 north.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(450, 320));
    // Two steps of 50 by 25 pixels, so that the result depends on the whole path being added up
    // and not just on the last move. The release at the same point adds nothing.
    QTest::mouseMove(view, QPoint(500, 345));
    QTest::mouseMove(view, QPoint(550, 370));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(550, 370));
    const P after = view->GetViewCenter();
    const int level = 8;
    // The offset is applied in pixels of level 8 and turned back into degrees, since the map
    // shifts by pixels. The world is 256 << 8 = 65536 pixels wide there, so 100 pixels are about
    // 0.549 degrees of longitude. Pixel rows grow southwards, which is why going north subtracts.
    const double expectedLon = CCoordinate::PixelToLongitude(CCoordinate::LongitudeToPixel(before.x, level) - 100, level);
    const double expectedLat = CCoordinate::PixelToLatitude(CCoordinate::LatitudeToPixel(before.y, level) - 50, level);
    EXPECT_NEAR(after.x, expectedLon, 1e-6);
    EXPECT_NEAR(after.y, expectedLat, 1e-6);
    EXPECT_EQ(after.z, before.z);
}

TEST_F(MapView, WheelZoomsByTheStepAboutTheCentre)
{
    view->Locate(P(116, 40, 8), 0);
    // One notch of the wheel is an angle delta of 120. The mouse is away from the middle of the
    // view, so an unchanged longitude and latitude prove that the zoom was about the centre.
    QWheelEvent up(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &up);
    EXPECT_EQ(view->GetViewCenter(), P(116, 40, 9));
    theOption->m_nWheelStep = 5;
    QWheelEvent down(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &down);
    // Half a level down from 9. Unlike Locate, the wheel leaves a fractional zoom in place.
    EXPECT_NEAR(view->GetViewCenter().z, 8.5, 1e-9);
    EXPECT_NEAR(view->GetViewCenter().x, 116, 1e-9);
}

TEST_F(MapView, WheelActionNoneAndMiddleDoubleClick)
{
    view->Locate(P(116, 40, 8), 0);
    theOption->m_nWheelAction = 0;
    QWheelEvent up(QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &up);
    EXPECT_EQ(view->GetViewCenter(), P(116, 40, 8)) << "no zoom";
    CPoint point(W / 4, H / 4);
    CVec2Temp<double> at;
    // The coordinate under the point is taken before the double click, because the click changes
    // both the centre and the zoom that the conversion depends on.
    view->GetCroodByPos(at, point);
    QTest::mouseDClick(view, Qt::MiddleButton, Qt::NoModifier, QPoint(W / 4, H / 4));
    // The middle button's double click goes two levels out, from 8 to 6, and centres the map on
    // the point. The left button's goes two levels in.
    EXPECT_EQ(view->GetViewCenter().z, 6);
    EXPECT_NEAR(view->GetViewCenter().x, at.x, 1e-9);
}

TEST_F(MapView, WheelAboutTheMouseKeepsThePointUnderIt)
{
    view->Locate(P(116, 40, 8), 0);
    theOption->m_nWheelAction = 2;
    // Well off the middle of the view: a zoom about the centre would put another coordinate under
    // this point and fail the checks below.
    CPoint mouse(700, 200);
    CVec2Temp<double> before;
    view->GetCroodByPos(before, mouse);
    QWheelEvent up(QPointF(700, 200), view->mapToGlobal(QPointF(700, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &up);
    EXPECT_EQ(view->GetViewCenter().z, 9);
    CVec2Temp<double> after;
    view->GetCroodByPos(after, mouse);
    // The tolerance is two pixels of longitude at level 9. The world is 256 << 9 = 131072 pixels
    // wide there, so a pixel is about 0.00275 degrees and the limit about 0.0055.
    EXPECT_NEAR(after.x, before.x, 360.0 / (256 << 9) * 2);
    EXPECT_NEAR(after.y, before.y, 360.0 / (256 << 9) * 2);
}

TEST_F(MapView, DoubleClickZoomsInTwoLevelsOnThePoint)
{
    view->Locate(P(116, 40, 8), 0);
    CPoint point(600, 300);
    CVec2Temp<double> at;
    // Read at level 8, before the click moves this very coordinate to the centre of the view.
    view->GetCroodByPos(at, point);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    EXPECT_EQ(view->GetViewCenter().z, 10);
    EXPECT_NEAR(view->GetViewCenter().x, at.x, 1e-9);
    EXPECT_NEAR(view->GetViewCenter().y, at.y, 1e-9);
}

TEST_F(MapView, SliderPlusZoomsIn)
{
    view->Locate(P(116, 40, 8), 0);
    // The rectangle is in the view's own client coordinates, so its centre can be used as a mouse
    // position without conversion.
    const CRect plus = view->m_zoomBar.GetPlusRect();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(plus.CenterPoint().x, plus.CenterPoint().y));
    EXPECT_EQ(view->GetViewCenter().z, 9);
}

TEST_F(MapView, MovingOffTheSliderPressEndsItsRepeat)
{
    // Drag the slider's thumb from level 12 to level 6 and hold still: the
    // repeat must not take the map back to the level first pressed.
    view->Locate(P(116, 40, 8), 0);
    const int x = view->m_zoomBar.GetBarRect().CenterPoint().x;
    // PositionOf gives a height on the bar in pixels and LevelAt turns it back. The two assertions
    // make sure that pixel rounding does not shift the levels, as every zoom expected below rests
    // on them.
    const int from = view->m_zoomBar.PositionOf(12), to = view->m_zoomBar.PositionOf(6);
    ASSERT_EQ(view->m_zoomBar.LevelAt(from), 12);
    ASSERT_EQ(view->m_zoomBar.LevelAt(to), 6);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, from));
    EXPECT_EQ(view->GetViewCenter().z, 12);
    // A copy of the timer list, taken while the button is held. It must name exactly one timer, so
    // that its first entry is surely the repeat, and it keeps the timer's id for use after the
    // timer has ended.
    const auto timers = dispatcher->registeredTimers(view);
    ASSERT_EQ(timers.size(), 1) << "the repeat timer of the held slider";
    // A move has no button of its own, so the held left button goes into the buttons argument.
    // Without it the view would see a plain hover instead of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, to), view->mapToGlobal(QPointF(x, to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(view->GetViewCenter().z, 6);
    EXPECT_TRUE(dispatcher->registeredTimers(view).isEmpty()) << "the move ended the repeat";
    // The repeat's tick, as it would come once the hold passed a second: it
    // must not press the first point again.
    view->m_dwLastInput = view->m_dwLastInput - 2000;
    // The timer no longer runs at this point, so its event is made from the saved id and sent by
    // hand, like a tick that was already on its way when the move came.
    QTimerEvent tick(timers.front().timerId);
    QCoreApplication::sendEvent(view, &tick);
    EXPECT_EQ(view->GetViewCenter().z, 6);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, to));
}

TEST_F(MapView, SliderClicksKeepOneRepeatTimer)
{
    // A click on "+" is no hold, so its release leaves the repeat timer; the
    // next press must replace it, not add another one for good.
    view->Locate(P(116, 40, 8), 0);
    const CPoint plus = view->m_zoomBar.GetPlusRect().CenterPoint();
    // Each click goes one level in: 8, 9, 10, 11.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(plus.x, plus.y));
    EXPECT_EQ(view->GetViewCenter().z, 11);
    // None left is fine as well; what must not happen is one timer more for each click.
    EXPECT_LE(QAbstractEventDispatcher::instance()->registeredTimers(view).size(), 1);
}

// An upper layer whose server has no tiles (404) shows nothing: the bottom
// layer's colour everywhere, no grey status cells over it.
TEST_F(MapView, AnUpperLayerWithoutTilesLetsTheLayerBelowShow)
{
    const QRgb green = qRgb(30, 160, 60);
    // Each tile is the same plain green, and PNG keeps colours exactly, so the map's pixels can be
    // compared for equality.
    QImage tile(256, 256, QImage::Format_ARGB32);
    tile.fill(green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    TestHttpServer bottom, upper; // the upper one answers 404 to every path
    // The default answer serves the one tile for every path, whatever zoom, column and row the map
    // asks for.
    bottom.SetDefault({200, std::string(png.constData(), size_t(png.size()))});
    // The catalogue is put together at run time because it needs the addresses of the two servers
    // just started. The order goes from the bottom up: 201 lies below 202.
    const std::string catalogue =
        "{\"companies\": [\"测试\"], \"layers\": [\n"
        "{\"id\": 201, \"index\": 201, \"name\": \"底\", \"company\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1,"
        " \"shown\": 1, \"url\": \"" + bottom.Base() + "/{z}/{x}/{y}.png\"},\n"
        "{\"id\": 202, \"index\": 202, \"name\": \"上\", \"company\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1,"
        " \"shown\": 1, \"url\": \"" + upper.Base() + "/{z}/{x}/{y}.png\"}],\n"
        "\"order\": [201, 202]}\n";
    const auto path = testing_support::MakeTempFolder("twolayers") / "layers.json";
    std::ofstream(path) << catalogue;
    ASSERT_EQ(theLayers->LoadLayers(path.string().c_str()), 2);
    // With offline mode off, the tiles are asked for from the test servers.
    theImageMgr->m_offline = 0;
    // The overlays are turned off because anything drawn over the tiles would be counted as a
    // wrong colour below.
    theOption->m_bShowScale = 0;
    theOption->m_bShowCenterCross = 0;
    theOption->m_bNavBar = 0;
    theOption->m_Graticule.m_bInView = 0;
    view->Locate(P(116.4, 39.9, 7), 0);
    view->SelectLayers(std::vector<int>{201, 202});
    // The cell states and the painted frame depend on finished downloads, so nothing is read
    // before the map has settled.
    ASSERT_TRUE(app_testing::WaitForQuietMap(view));
    int missing = 0;
    {
        // The cells are shared with the worker threads, so they are read under the layer lock. The
        // block ends before DrawMap is called, which leaves the lock free for painting.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        ASSERT_EQ(view->m_layers.size(), 2u);
        EXPECT_EQ(view->m_layers.back()->m_pServer->id, 202) << "the 404 layer on top";
        for (CMapItem* cell : view->m_cells)
            if (cell->m_nServerId == 202 && cell->GetStatus() == DS_NOT_EXIST)
                ++missing;
    }
    // Without cells marked as not existing the frame would be green anyway, and the test would
    // prove nothing.
    ASSERT_GT(missing, 1);
    QImage frame(W, H, QImage::Format_ARGB32);
    QPainter painter(&frame);
    view->DrawMap(&painter);
    painter.end();
    int other = 0;
    // Samples the middle three quarters of the frame, which keeps clear of the logo near the
    // bottom left corner. The step 13 shares no factor with the tile size 256, so the samples fall
    // on changing places within the tiles.
    for (int y = H / 8; y < H * 7 / 8; y += 13)
        for (int x = W / 8; x < W * 7 / 8; x += 13)
            if (frame.pixel(x, y) != green)
                ++other;
    EXPECT_EQ(other, 0) << "pixels other than the bottom layer's colour";
}

// A bottom layer's tiles with see-through pixels (every alpha, across a
// tile) show the ground through them exactly as a clear layer picture drawn
// over the window's ground does: with no effect, with the opacity effect
// (drawn onto the window), and dragged off the picture's edge.
TEST_F(MapView, SeeThroughTilesShowTheGroundAsUnderAClearPicture)
{
    // The alpha equals the column and the green the row, so one tile covers every alpha from 0 at
    // its left edge to 255 at its right. Red is 200 throughout, which the count of blended pixels
    // below relies on.
    QImage tile(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            tile.setPixel(x, y, qRgba(200, y, 30, x));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    TestHttpServer server;
    server.SetDefault({200, std::string(png.constData(), size_t(png.size()))});
    const std::string catalogue =
        "{\"companies\": [\"测试\"], \"layers\": [\n"
        "{\"id\": 211, \"index\": 211, \"name\": \"透\", \"company\": 0, \"coord\": 1, \"format\": \"png\", \"online\": 1,"
        " \"shown\": 1, \"url\": \"" + server.Base() + "/{z}/{x}/{y}.png\"}],\n"
        "\"order\": [211]}\n";
    const auto path = testing_support::MakeTempFolder("seethrough") / "layers.json";
    std::ofstream(path) << catalogue;
    ASSERT_EQ(theLayers->LoadLayers(path.string().c_str()), 1);
    theImageMgr->m_offline = 0;
    theOption->m_bShowScale = 0;
    theOption->m_bShowCenterCross = 0;
    theOption->m_bNavBar = 0;
    theOption->m_Graticule.m_bInView = 0;
    // Taken as an opaque colour, because pixels read from the RGB32 frame come back with full
    // alpha and are compared with it directly.
    const QRgb ground = QColor::fromRgba(CPDView::BACK_COLOR).rgb();

    struct Case {
        const char* name;
        int opacity; // 0: no effect
        bool drag;   // the picture's left edge moved to the window's middle after the layout
    } cases[] = {{"plain", 0, false}, {"opacity", 100, false}, {"dragged off the edge", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is read whole and only the opacity fields change, so the others keep their
        // loaded values. Writing them in every round also turns the second case's effect off again
        // for the third.
        CLayerState state = theLayers->GetLayerState(theLayers->GetLayerPos(211));
        state.m_bOpacity = c.opacity != 0;
        state.m_nOpacity = BYTE(c.opacity);
        ASSERT_TRUE(theLayers->SetLayerState(theLayers->GetLayerPos(211), state));
        view->Locate(P(116.4, 39.9, 7), 0);
        view->SelectLayers(std::vector<int>{211});
        ASSERT_TRUE(app_testing::WaitForQuietMap(view));

        QImage frame(W, H, QImage::Format_RGB32);
        int dragX = 0;
        // The picture as a clear one of the same tiles would be, drawn by
        // the layer over the ground on the window.
        auto expected = std::make_unique<Gdiplus::Bitmap>(W, H, Gdiplus::PixelFormat32bppRGB);
        // DrawLayer draws the layer only, so the ground it is to lie on has to be there first.
        expected->Pixels().fill(ground);
        {
            CSingleLock lock(&view->m_lockLayers, TRUE);
            ASSERT_EQ(view->m_layers.size(), 1u);
            CMapLayer* layer = view->m_layers.front();
            // Finds the shift that brings the picture's left edge to the middle of the window.
            // With W = 800 and the edge at -300.4, floor gives -301 and the shift is 400 + 301 =
            // 701, which puts the edge at 400.6. It lands less than a pixel right of the middle.
            if (c.drag)
                dragX = W / 2 - int(std::floor(layer->m_dOriginX + layer->m_ptDrag.x));
            // Both the real paint and the comparison picture use this shift. It is taken back once
            // the comparison layer has copied it, so the layer leaves the round with its old
            // offset.
            layer->m_ptDrag.x += dragX;
            QPainter painter(&frame);
            // The paint runs with the lock released, and the lock is taken again before the
            // layer's picture and the cells are read.
            lock.Unlock();
            view->DrawMap(&painter);
            painter.end();
            lock.Lock();
            ASSERT_TRUE(layer->m_pImage);
            CMapLayer clear(layer->m_pServer, nullptr);
            // The same size as the layer's own picture, but with an alpha channel and starting out
            // transparent, so places without a tile let the ground through.
            clear.m_pImage = new Gdiplus::Bitmap(int(layer->m_pImage->GetWidth()), int(layer->m_pImage->GetHeight()),
                                                 Gdiplus::PixelFormat32bppPARGB);
            clear.m_pImage->Pixels().fill(Qt::transparent);
            int tiles = 0;
            {
                QPainter cells(&clear.m_pImage->Pixels());
                // Source mode writes the tiles' pixels with their alpha as they are, instead of
                // blending them into what is there.
                cells.setCompositionMode(QPainter::CompositionMode_Source);
                // Only loaded cells have a picture to copy. Each goes to its grid place in tiles
                // of 256 pixels: column 2, row 1 starts at (512, 256).
                for (CMapItem* cell : view->m_cells)
                    if (cell->m_item && cell->GetStatus() == DS_LOADED) {
                        cells.drawImage(cell->m_nCol * 256, cell->m_nRow * 256, cell->m_item->GetImage()->ToQImage());
                        ++tiles;
                    }
            }
            ASSERT_GT(tiles, 3);
            // The comparison layer takes over the position, drag, scale and effects, so the two
            // results can differ only by how the tiles were put into the picture.
            clear.m_dOriginX = layer->m_dOriginX;
            clear.m_dOriginY = layer->m_dOriginY;
            clear.m_ptDrag = layer->m_ptDrag;
            clear.m_dScale = layer->m_dScale;
            clear.m_state = layer->m_state;
            layer->m_ptDrag.x -= dragX;
            Gdiplus::Graphics g(expected.get());
            clear.DrawLayer(&g, W, H);
        }
        // Above the logo at the bottom left.
        const QImage& want = expected->ToQImage();
        long differing = 0, groundOnly = 0, seeThrough = 0;
        // The lowest 80 rows are left out, since the real frame has the logo there and the
        // comparison does not.
        for (int y = 0; y < H - 80; ++y)
            for (int x = 0; x < W; ++x) {
                differing += frame.pixel(x, y) != want.pixel(x, y);
                groundOnly += frame.pixel(x, y) == ground;
                // An opaque tile pixel keeps the tile's red of 200. A pixel that is neither the
                // ground nor has that red must therefore be a mixture: alpha 128 over a ground
                // with red 100 gives about 150.
                seeThrough += frame.pixel(x, y) != ground && qRed(frame.pixel(x, y)) != 200;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(seeThrough, W) << "tiles blended with the ground";
        if (c.drag)
            EXPECT_GE(groundOnly, long(W / 2 - 1) * (H - 80)) << "the ground left of the moved picture";
    }
}

TEST_F(MapView, PaintingShowsTheOverlays)
{
    // The options are set before painting, and the graticule is left out so that its lines cannot
    // cross the points probed below.
    theOption->m_bShowScale = 1;
    theOption->m_nLengthUnit = 2; // no text, still the three segments
    theOption->m_bShowCenterCross = 1;
    theOption->m_Graticule.m_bInView = 0;
    // On the equator at level 8, matching the latitude 0 and the zoom given to RulerMetres at the
    // end.
    view->Locate(P(116, 0, 8), 0);
    QImage frame(W, H, QImage::Format_ARGB32);
    QPainter painter(&frame);
    view->DrawMap(&painter);
    painter.end();
    // Read after painting, so that the length belongs to the frame just drawn.
    const int ruler = int(view->m_fRulerPixels);
    // Saves the frame under the path in this environment variable, if it is set, to look at when a
    // pixel check fails.
    if (const char* dump = std::getenv("KELVAR_DUMP_FRAME"))
        frame.save(dump);
    // The ruler starts at x = 10 and has three equal segments in red, green and blue. Each probe
    // lies two pixels inside its segment: with a segment of 100 pixels they are at x = 12, 112 and
    // 212.
    EXPECT_EQ(frame.pixel(12, H - 3), qRgb(255, 0, 0));
    EXPECT_EQ(frame.pixel(10 + ruler + 2, H - 3), qRgb(0, 255, 0));
    EXPECT_EQ(frame.pixel(10 + 2 * ruler + 2, H - 3), qRgb(0, 0, 255));
    // The centre cross, one pixel wide, green (smoothed over the pixel edge
    // it lies on); away from it the ground.
    auto greenish = [&](int x, int y) {
        const QColor c = frame.pixelColor(x, y);
        return c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    // The arms must reach 8 pixels from the centre but not 14, and the line must be thin enough to
    // leave a point 3 pixels beside it untouched.
    EXPECT_TRUE(greenish(W / 2 - 8, H / 2));
    EXPECT_TRUE(greenish(W / 2, H / 2 + 8));
    EXPECT_FALSE(greenish(W / 2 - 8, H / 2 + 3));
    EXPECT_FALSE(greenish(W / 2 - 14, H / 2));
    EXPECT_NEAR(view->m_fRulerMetres, MapGeometry::RulerMetres(0, 8, view->m_fRulerPixels), 0.5);
}

// Not built on the fixture, because the thread names have to be taken before an application
// exists, and a second application has to start after the first has gone.
TEST(MapViewExit, NoWorkerIsLeftAndThePositionIsKept)
{
    const auto threadsBefore = ThreadNames();
    {
        TestApp app;
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        auto* view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(HasThread("LoadMapImage"));
        EXPECT_NE(theSrtm, nullptr) << "the map window makes the elevation source";
        view->Locate(P(12.5, 41.9, 7), 0);
        // The checks follow without any wait, so ExitInstance has to return only after its worker
        // threads have ended.
        app.ExitInstance();
        EXPECT_EQ(theSrtm, nullptr);
        EXPECT_FALSE(HasThread("LoadMapImage"));
        EXPECT_FALSE(HasThread("LoadLayerImage"));
        EXPECT_EQ(the2dMap, nullptr);
        // Nor any thread of the tile store or of anything else started since
        // (Qt's global pool keeps idle threads of its own for a while).
        auto after = ThreadNames();
        auto before = threadsBefore;
        // The pool's threads are taken out of both lists, as they may come or go in between. The
        // name is exactly 15 characters long, so Linux reports it uncut.
        std::erase(after, "Thread (pooled)");
        std::erase(before, "Thread (pooled)");
        // The folder's order says nothing about the threads, so both lists are sorted and compared
        // as plain sets of names with repeats.
        std::sort(after.begin(), after.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(after, before);
    }
    TestApp again;
    again.m_bRealMap = true;
    ASSERT_TRUE(again.InitInstance({}));
    EXPECT_EQ(theActiveView->GetViewCenter(), P(12.5, 41.9, 7)) << "read back from center.dat";
    again.ExitInstance();
}

TEST_F(MapView, TitleNamesTheShownLayersOnlyWithTheOption)
{
    theOption->m_bLayerNameInTitle = 0;
    app.UpdateTitle(nullptr);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QString("Orvanta"));
    theOption->m_bLayerNameInTitle = 1;
    app.UpdateTitle("谷歌地球");
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QString("Orvanta - 谷歌地球"));
    app.UpdateTitle(nullptr);
    // GetLayersCaption adds to the string it is given, so this starts from the bare title. The
    // last check makes sure that something was added, as otherwise the comparison would also hold
    // with no layer shown.
    CString expected = "Orvanta";
    view->GetLayersCaption(expected);
    EXPECT_EQ(app.GetMainWnd()->windowTitle(), QString::fromUtf8(expected.GetString()));
    EXPECT_NE(expected, "Orvanta") << "a layer is shown";
}

TEST_F(MapView, TileWorkerBringsOneCellAPassAndMarksFailedCells)
{
    view->m_thrLoadMapImage.CloseThread(3000); // the test runs the passes itself
    // Tiles that are still coming would change the counts below.
    for (int i = 0; i < 200; ++i) {
        bool loading = false;
        {
            CSingleLock lock(&view->m_lockLayers, TRUE);
            for (CMapItem* cell : view->m_cells)
                loading |= cell->GetStatus() < DS_LOADED;
        }
        if (!loading)
            break;
        QTest::qWait(25);
    }
    CMapLayer* layer = nullptr;
    int sid = 0;
    {
        CSingleLock lock(&view->m_lockLayers, TRUE);
        ASSERT_EQ(view->m_layers.size(), 1u);
        layer = view->m_layers[0];
        sid = layer->m_pServer->id;
        // Brings the layer's picture up to date first. Setting every drawn status to -1 afterwards
        // makes each cell count as changed, so the passes below have known work to do.
        layer->UpdateImage();
        ASSERT_FALSE(view->m_cells.empty());
        for (CMapItem* cell : view->m_cells)
            cell->m_nDrawnStatus = -1;
        // The first cell has no tile: its drawing fails.
        view->m_cells[0]->m_item.reset();
        // Both of the cell's references to its tile are cleared, so neither can still supply a
        // picture.
        view->m_cells[0]->m_pItem = nullptr;
    }
    // Counts the cells whose drawn state is out of date for this layer. It takes the lock itself,
    // so the count is taken between passes and not during one.
    auto changedCells = [&] {
        CSingleLock lock(&view->m_lockLayers, TRUE);
        return std::count_if(view->m_cells.begin(), view->m_cells.end(),
                             [&](CMapItem* c) { return c->IsStatusChanged(sid) != 0; });
    };
    const auto before = changedCells();
    int k = 0;
    // The worker's step is called directly. True means that it had work, and the count must fall
    // by exactly one each time, also when the cell drawn is the one without a tile.
    EXPECT_TRUE(view->LoadMapImagePass(k));
    EXPECT_EQ(changedCells(), before - 1) << "one cell a pass";
    EXPECT_TRUE(view->LoadMapImagePass(k));
    EXPECT_EQ(changedCells(), before - 2);

    // The failed cell: the back colour and a red status text.
    CSingleLock lock(&view->m_lockLayers, TRUE);
    const CMapItem* failed = view->m_cells[0];
    const QImage& image = layer->m_pImage->ToQImage();
    // The cell's top left corner in the layer's picture. The probe at 3 pixels from it lies clear
    // of the status text.
    const int x = failed->m_nCol * 256, y = failed->m_nRow * 256;
    EXPECT_EQ(image.pixel(x + 3, y + 3), QColor(0x64, 0x64, 0x64).rgb());
    int red = 0;
    // Looks for strongly red pixels in the part of the tile where the text stands. The picture's
    // own size limits the loops too, as a cell's area may reach past it.
    for (int yy = y + 110; yy < y + 150 && yy < image.height(); ++yy)
        for (int xx = x + 10; xx < x + 120 && xx < image.width(); ++xx) {
            const QColor c = image.pixelColor(xx, yy);
            red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    EXPECT_GT(red, 20) << "the status text";
}

TEST_F(MapView, City3dRowsAreCheckedAgainstTheTable)
{
    struct Case {
        int row;
        bool moves;
    };
    int withMap = -1, without = -1;
    // Looks for one row with a map and one without, where level -1 means no map. The conditional
    // picks the variable that gets r. While one kind is still missing the other is overwritten, so
    // the row found need not be the first of its kind.
    for (int r = 0; r < CCoordMgr::City3dCount() && (withMap < 0 || without < 0); ++r)
        (CCoordMgr::City3dItem(r).level == -1 ? without : withMap) = r;
    ASSERT_GE(withMap, 0);
    // Besides a valid row, this tries the first index past the table, a much larger one and a
    // negative one.
    std::vector<Case> cases = {{withMap, true}, {CCoordMgr::City3dCount(), false}, {1023, false}, {-1, false}};
    // The table may have no row without a map, and the case is then left out.
    if (without >= 0)
        cases.push_back({without, false});
    for (const Case& c : cases) {
        // Reset in each round, so that a refused row can be seen to leave the old value 1 in
        // place.
        view->m_nCameraRowA = 1;
        // Answers and records the message boxes while it is in scope. A refused row must raise
        // exactly one, an accepted row none.
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(view->OnCity3d(c.row) != 0, c.moves) << c.row;
        EXPECT_EQ(view->m_nCameraRowA, c.moves ? c.row : 1) << c.row;
        EXPECT_EQ(answers.Asked().size(), c.moves ? 0u : 1u) << c.row;
        if (!c.moves && !answers.Asked().empty()) {
            EXPECT_STREQ(answers.Asked()[0].text, "暂无数据");
        }
    }
}

TEST_F(MapView, TheFrameFollowsTheWindowSize)
{
    app.GetMainWnd()->resize(app.GetMainWnd()->width() - 100, app.GetMainWnd()->height() - 50);
    // The resize reaches the view through the event loop, so its events are handled before the
    // sizes are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->m_szClient.cx, view->width());
    EXPECT_EQ(view->m_szClient.cy, view->height());
    EXPECT_NE(view->width(), W);
    // The frame is painted straight into the window at its new size.
    const QImage frame = view->grab().toImage();
    // The grabbed picture is measured in device pixels, so the sizes are equal only with a device
    // pixel ratio of 1.
    EXPECT_EQ(frame.size(), view->size());
}

TEST_F(MapView, MoveToolHasItsCursor)
{
    EXPECT_EQ(view->cursor().shape(), theRes->m_hCursor111.shape());
    EXPECT_EQ(view->cursor().hotSpot(), QPoint(10, 8));
}

TEST_F(MapView, WithoutLayersTheLogoAndTheYellowTextAndTheTickIsCleared)
{
    // With the worker running, it could clear the layout tick before the check below sees it. The
    // test stops it and makes the pass itself at the end.
    view->m_thrLoadMapImage.CloseThread(3000);
    view->SelectLayers(std::vector<int>{});
    view->CalcLayout(1);
    EXPECT_NE(view->m_dwLayoutTick.load(), 0u);
    QImage frame(W, H, QImage::Format_ARGB32);
    QPainter painter(&frame);
    view->DrawMap(&painter);
    painter.end();
    int yellow = 0;
    // The strip at the top, around the middle, where the message asking for a layer is drawn.
    for (int y = 5; y < 40; ++y)
        for (int x = W / 2 - 50; x < W / 2 + 150; ++x) {
            const QColor c = frame.pixelColor(x, y);
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 80;
        }
    EXPECT_GT(yellow, 30) << "没有选择图层，请选择。";
    // The logo picture in the middle: something other than the ground.
    EXPECT_NE(frame.pixel(W / 2, H / 2 - 40), QColor(0x64, 0x64, 0x64).rgb());
    int k = 0;
    // Without layers the pass reports no work, but it must still clear the tick that CalcLayout
    // set.
    EXPECT_FALSE(view->LoadMapImagePass(k));
    EXPECT_EQ(view->m_dwLayoutTick.load(), 0u);
}

TEST_F(MapView, GraticuleLinesOnAThreeByThreeGrid)
{
    COption::GRATICULE& grid = theOption->m_Graticule;
    grid.m_nColumns = 3;
    grid.m_nRows = 3;
    grid.m_nLineWidth = 0;
    // Opaque magenta, which stands out from the black background in two channels at once.
    grid.m_clrLine = Gdiplus::Color(0xFFFF00FF);
    Gdiplus::Bitmap bitmap(300, 300);
    {
        Gdiplus::Graphics g(&bitmap);
        const Gdiplus::SolidBrush black{Gdiplus::Color(0xFF000000)};
        g.FillRectangle(&black, 0, 0, 300, 300);
        view->DrawGrid(&g, 300, 300);
    }
    const QImage& image = bitmap.ToQImage();
    auto magenta = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        // The limits let a smoothed line through: spread over two pixels, it has about 127 in red
        // and blue, still above 120.
        return c.red() > 120 && c.blue() > 120 && c.green() < 60;
    };
    // Three columns and rows on 300 pixels put the lines at 100 and 200. The pixel before is
    // accepted too, since a line on a pixel edge may be drawn on either side of it. The probes
    // after the loop lie inside the grid's fields and must be free.
    for (int at : {100, 200}) {
        EXPECT_TRUE(magenta(at, 150) || magenta(at - 1, 150)) << "vertical line at " << at;
        EXPECT_TRUE(magenta(150, at) || magenta(150, at - 1)) << "horizontal line at " << at;
    }
    EXPECT_FALSE(magenta(50, 150));
    EXPECT_FALSE(magenta(250, 150));
    EXPECT_FALSE(magenta(150, 50));
}

TEST_F(MapView, HomeUnderTheCity3dSchemeMovesTheCamera)
{
    theRegFile->SetVec3Double("home3d", P(300, 400, 3));
    theRegFile->SetLong("home3di", 5);
    const int scheme = view->m_nCoordMap;
    // Under scheme 11 the home command uses the stored camera and its row instead of the map's
    // home centre.
    view->m_nCoordMap = 11;
    const P centre = view->GetViewCenter();
    view->OnHome();
    EXPECT_EQ(view->m_vCameraA, P(300, 400, 3));
    EXPECT_EQ(view->m_nCameraRowA, 5);
    EXPECT_EQ(view->GetViewCenter(), centre) << "the view centre stays";
    EXPECT_EQ(view->LocateCanCanceled(), 0);
    // A stored row past the table falls back to row 1.
    theRegFile->SetLong("home3di", 5000);
    view->OnHome();
    EXPECT_EQ(view->m_nCameraRowA, 1);
    view->OnSetHome();
    // The default -1 differs from the expected 1, so a missing entry cannot pass for a stored one.
    EXPECT_EQ(theRegFile->GetLong("home3di", -1), 1);
    // The normal scheme and its layout are put back before the fixture closes the application.
    view->m_nCoordMap = scheme;
    view->CalcLayout(1);
}

TEST_F(MapView, SwitchingBackTakesThePreviousViewsCentreWhenSynced)
{
    // Stands for the view being left, with a fixed centre that differs from the map's.
    struct Other : app_testing::FakeView {
        using FakeView::FakeView;
        CVec3Temp<double> GetViewCenter() override { return {50, 10, 7}; }
    } previous(VIEW_3D, nullptr);
    theOption->m_bSyncViews = 0;
    view->Locate(P(116, 40, 8), 0);
    view->UpdateView(&previous);
    EXPECT_EQ(view->GetViewCenter(), P(116, 40, 8));
    theOption->m_bSyncViews = 1;
    view->UpdateView(&previous);
    EXPECT_EQ(view->GetViewCenter(), P(50, 10, 7));
    // A previous view without a centre (the outside globe program that does
    // not answer) leaves the map where it is.
    struct NoCentre : app_testing::FakeView {
        using FakeView::FakeView;
        CVec3Temp<double> GetViewCenter() override { return {0, 0, -1}; }
    } none(VIEW_GEAPP, nullptr);
    // Syncing is still on here, so it is the zoom of -1 alone that keeps the map in place.
    view->UpdateView(&none);
    EXPECT_EQ(view->GetViewCenter(), P(50, 10, 7));
}

TEST_F(MapView, ImageLayerShownLaterGetsItsWorker)
{
    EXPECT_FALSE(HasThread("LoadLayerImage"));
    // The image layer is added to the layers already enabled, so its worker has to start beside a
    // map that is already in use.
    std::vector<int> shown = theLayers->GetEnableLayers();
    shown.push_back(MAPSERVER_ID_IMAGE_LAYER);
    view->SelectLayers(shown);
    view->CalcLayout(1);
    EXPECT_TRUE(view->m_thrLoadLayerImage.IsRunning());
    EXPECT_TRUE(HasThread("LoadLayerImage"));
}

TEST_F(MapView, TileWorkerSleepsUntilALayoutOrATileWakesIt)
{
    view->Locate(P(116, 40, 6), 0);
    ASSERT_TRUE(WaitForQuietMap(view));
    // The count is taken once the map is quiet, because tiles still arriving would wake the worker
    // and spoil the comparison.
    const int quiet = view->m_nMapImageWakeUps;
    QTest::qWait(300); // no layout, no download
    EXPECT_EQ(view->m_nMapImageWakeUps, quiet) << "woken with nothing new";

    view->CalcLayout(1);
    // Asks only for a higher count, since one layout may lead to several wake-ups, for instance
    // through the tiles it requests.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->m_nMapImageWakeUps > quiet; }, 5000)) << "a layout wakes it";
    ASSERT_TRUE(WaitForQuietMap(view));

    const int laidOut = view->m_nMapImageWakeUps;
    {
        CSingleLock lock(&view->m_lockLayers, TRUE);
        ASSERT_FALSE(view->m_cells.empty());
        ASSERT_NE(view->m_cells.front()->m_pItem, nullptr);
        // Setting the status is itself the signal, even if the tile was loaded before. The lock is
        // released before the wait, so the woken worker can get at the cells.
        view->m_cells.front()->m_pItem->PutStatus(DS_LOADED); // as a download worker finishing it
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->m_nMapImageWakeUps > laidOut; }, 5000)) << "a tile wakes it";
}

TEST_F(MapView, City3dCameraAndItsRowAreSeenTogether)
{
    // Workers read the 3D-city camera with its row; the window sets them by
    // the home command and by the 3D-city messages. A reader must never see
    // the camera of one with the row of the other.
    int rowA = -1, rowB = -1;
    // Takes the first two rows that have a map: the first goes to rowA, the next to rowB, and that
    // ends the search. A valid rowB therefore implies a valid rowA.
    for (int r = 0; r < CCoordMgr::City3dCount() && rowB < 0; ++r)
        if (CCoordMgr::City3dItem(r).level != -1)
            (rowA < 0 ? rowA : rowB) = r;
    ASSERT_GE(rowB, 0);
    const P cityA = CCoordMgr::City3dItem(rowA).GetDefaultCenter(1), cityB = CCoordMgr::City3dItem(rowB).GetDefaultCenter(1);
    // The reader recognises a pair by its camera, so two cities with the same camera would make a
    // correct row look wrong.
    ASSERT_NE(cityA, cityB);
    const P homeA(300, 400, 3), homeB(500, 600, 4);
    const int scheme = view->m_nCoordMap;
    // Needed for the home command to set the 3D-city camera at all.
    view->m_nCoordMap = 11;
    struct Pair {
        P camera;
        int row;
    };
    const std::vector<Pair> written = {{homeA, 5}, {homeB, 7}, {cityA, rowA}, {cityB, rowB}};
    // Start from a written pair: an earlier test may have left the camera of
    // one pair with the row of another (home with a row past the table).
    view->OnCity3d(rowA);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    Pair firstTorn{};
    std::thread reader([&] {
        while (!stop) {
            P camera;
            int row = 0;
            view->GetCity3dCamera(camera, row);
            // A read counts as torn if its camera belongs to a written pair but its row does not.
            // Only the first one is kept for the message. That struct is written by the reader
            // alone and looked at after the join, so it needs no lock.
            for (const Pair& w : written)
                if (camera == w.camera && row != w.row && torn++ == 0)
                    firstTorn = {camera, row};
            ++reads;
        }
    });
    // On a loaded machine the reader may not run at all during a fixed
    // number of writes: write until it has read a good many times, bounded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Makes at least 300 rounds and goes on until the reader has made 300 reads, or for ten
    // seconds at most.
    for (int i = 0; i < 300 || (reads < 300 && std::chrono::steady_clock::now() < until); ++i) {
        const Pair& home = written[size_t(i % 2)];
        theRegFile->SetVec3Double("home3d", home.camera);
        theRegFile->SetLong("home3di", home.row);
        view->OnHome();
        // Even rounds write the first home and then rowB, odd rounds the second home and then
        // rowA, so the camera and the row change with every single write.
        view->OnCity3d(i % 2 ? rowA : rowB);
    }
    stop = true;
    // Joined before anything else is done, because the thread uses this function's local variables
    // by reference.
    reader.join();
    view->m_nCoordMap = scheme;
    view->CalcLayout(1);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads; first: camera " << firstTorn.camera.x << ","
                              << firstTorn.camera.y << "," << firstTorn.camera.z << " with row " << firstTorn.row
                              << " (rows " << rowA << ", " << rowB << ")";
}

TEST_F(MapView, Lines3DComeFromThePolylinesUnderTheItemLock)
{
    std::vector<CVec2Temp<double>> coords = {{100, 30}, {101, 31}, {102, 30}};
    // One altitude for three points: the missing ones are filled with 0, as the check for 5, 0, 0
    // below shows.
    std::vector<float> altitudes = {5};
    auto* line = new CDILines(coords, &altitudes, "line");
    auto* polygon = new CDIPolygon(coords, nullptr, "polygon");
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        view->m_items.push_back(line);
        view->m_items.push_back(polygon);
    }
    std::vector<DirectX::C3DObject*> lines;
    {
        // While a worker holds the item lock the lines wait for it.
        CSingleLock held(&view->m_lockItems, TRUE);
        // Runs on a thread of its own, since the lock is held by this one. Still waiting after 50
        // milliseconds shows that GetLines3D is blocked by it.
        auto pending = std::async(std::launch::async, [&] { view->GetLines3D(lines); });
        EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        // Must come before get(), which would otherwise wait for a thread that is itself waiting
        // for this lock.
        held.Unlock();
        pending.get();
    }
    ASSERT_EQ(lines.size(), 1u) << "polylines only, not polygons";
    EXPECT_EQ(lines[0]->Type(), DirectX::E3D_LINE);
    EXPECT_EQ(static_cast<DirectX::C3DLine*>(lines[0])->m_nCount, 3);
    EXPECT_EQ(line->m_vAltitudes, (std::vector<float>{5, 0, 0}));
    // The caller owns the returned line objects and has to delete them.
    for (DirectX::C3DObject* o : lines)
        delete o;
    CSingleLock lock(&view->m_lockItems, TRUE);
    // The items leave the view's list under the lock before they are deleted, so neither the view
    // nor a worker can come across a deleted one.
    view->m_items.clear();
    delete line;
    delete polygon;
}

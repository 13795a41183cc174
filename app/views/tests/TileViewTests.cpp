// The 3D tile view: the wheel, the camera, the choice and recycling of
// tiles, the loading steps, the polylines it takes, the keys; then the view
// drawn under Xvfb over the offline world map with no network (the globe
// below level 4, tiles above), dragging, and the export read back by assimp.

#include "app/views/TileView.h"

#include "basekit/AppProfile.h"
#include "gdiplus/Image.h"
#include "geodex/Coordinate.h"
#include "geodex/Math.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIMarker.h"
#include "scenecore/DXApp.h"
#include "spherend/3DLine.h"
#include "spherend/TileScheme.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tilestore/DownloadItem.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapLayer.h"
#include "tilestore/MapMgr.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <chrono>

using namespace DirectX;
namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

class SceneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        the3dApp = new CDXApp;
        the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete the3dApp;
        the3dApp = nullptr;
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

// The 2D map engine with the layers a test gives it, without its window.
class TestMap : public CMapMgr {
public:
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
};

MAPSERVER_PTR OfflineWorld(COORD_MAP scheme = 1)
{
    auto source = std::make_shared<MAPSERVER>();
    source->name = "离线世界地图";
    source->id = source->index = 1;
    source->kind = MAPSERVER_KIND_OFFLINE;
    source->coord = scheme;
    source->source = WORLD_MAP_FILE;
    return source;
}

// The tile store, where a test can also put a newer picture of a tile.
class TestStore : public CImageMgr {
public:
    void Put(const std::shared_ptr<CDownloadItem>& item) { Remember(item); }
    // Tiles the store read, rendered or fetched.
    int Made() const { return m_nRendered + m_nCacheHits + m_nDownloaded; }
    // The same once the store has no work left (tiles asked for earlier,
    // such as those of a saved centre the view first opened at).
    int MadeWhenIdle()
    {
        EXPECT_TRUE(testing_support::WaitFor([this] { return GetPendingCount() == 0; }));
        return Made();
    }
};

// Folders, options, profile, tile store and 2D map of one test.
class World {
public:
    explicit World(COORD_MAP scheme = 1)
        : m_root(ts::MakeTempFolder("tileview")), m_prevOption(theOption), m_prevReg(theRegFile),
          m_prevMgr(theImageMgr), m_prevMap(the2dMap)
    {
        fs::create_directories(m_root / "program" / "images");
        fs::create_directories(m_root / "cache");
        fs::copy_file(fs::path(KELVAR_SHARE) / "images" / "world.jpg", m_root / "program" / "images" / "world.jpg");
        fs::copy_file(fs::path(KELVAR_SHARE) / "images" / "logo.png", m_root / "program" / "images" / "logo.png");
        m_option.m_strExePath = ((m_root / "program").string() + "/").c_str();
        m_option.m_strCachePath = ((m_root / "cache").string() + "/").c_str();
        m_option.m_strTempPath = ((m_root / "temp").string() + "/").c_str();
        fs::create_directories(m_root / "temp");
        theOption = &m_option;
        m_reg.Open("Kelvar%d.krg", 0);
        theRegFile = &m_reg;
        // The application profile outlives the test run: start untilted.
        WriteProfileDouble("3dtileview", "yaw", 0);
        WriteProfileDouble("3dtileview", "pitch", 0);
        // So do the settings: a view opens on the globe, not at the centre the
        // previous test's view left (whose tiles it would load and keep).
        m_reg.SetVec3Double("3dtcnt", CVec3Temp<double>(0, 0, 3));
        m_mgr.OnInitialize((m_root / "cache").string().c_str(), 3);
        m_mgr.OnOffline();
        theImageMgr = &m_mgr;
        m_server = OfflineWorld(scheme);
        m_map.m_layers.push_back(new CMapLayer(m_server, m_mgr.GetImageFile(m_server.get())));
        the2dMap = &m_map;
    }
    ~World()
    {
        the2dMap = m_prevMap;
        theImageMgr = m_prevMgr;
        theRegFile = m_prevReg;
        theOption = m_prevOption;
    }
    fs::path m_root;
    COption m_option;
    CRegFile m_reg;
    TestStore m_mgr;
    TestMap m_map;
    MAPSERVER_PTR m_server;

private:
    COption* m_prevOption;
    CRegFile* m_prevReg;
    CImageMgr* m_prevMgr;
    CChildView* m_prevMap;
};

// A view with its window, shown at 800 x 600, at a place.
std::unique_ptr<C3DTileView> ShowView(CVec3Temp<double> centre, QSize size = QSize(800, 600))
{
    auto view = std::make_unique<C3DTileView>();
    EXPECT_TRUE(view->CreateWnd(0, nullptr, 0));
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The globe is built on a worker.
    EXPECT_TRUE(ts::WaitFor([&] { return !view->IsEarthLoading(); }));
    view->Locate(centre, 0);
    return view;
}

bool AllLoaded(C3DTileView& view)
{
    std::lock_guard lock(view.m_lock);
    if (view.m_vecVisible.empty())
        return false;
    for (C3DTileMesh* tile : view.m_vecVisible)
        if (tile->m_nFlags != (C3DTileMesh::FLAG_VERTEX | C3DTileMesh::FLAG_TEXTURE))
            return false;
    return true;
}

bool WaitLoaded(C3DTileView& view, int seconds = 60)
{
    for (int i = 0; i < seconds * 20 && !AllLoaded(view); ++i)
        QTest::qWait(50);
    return AllLoaded(view);
}

QImage Grab(C3DTileView& view)
{
    view.update();
    QTest::qWait(50);
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult Near(QColor got, QColor expected, int tolerance)
{
    if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.red() << ", " << got.green() << ", " << got.blue()
                                         << ") instead of (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ")";
}

// The average colour around a point, to ride over the edges of drawn lines.
QColor Around(const QImage& image, QPoint at, int r = 2)
{
    int red = 0, green = 0, blue = 0, n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            red += c.red();
            green += c.green();
            blue += c.blue();
            ++n;
        }
    return n ? QColor(red / n, green / n, blue / n) : QColor();
}

class CountedLines : public CDILines {
public:
    CountedLines(std::vector<CVec2Temp<double>>& v, int& deleted) : CDILines(v, nullptr, "line"), m_deleted(deleted) {}
    ~CountedLines() override { ++m_deleted; }
    int& m_deleted;
};

class CountedMarker : public CDIMarker {
public:
    explicit CountedMarker(int& deleted) : m_deleted(deleted) {}
    ~CountedMarker() override { ++m_deleted; }
    int& m_deleted;
};

} // namespace

TEST(TileViewTable, WheelLevels)
{
    struct Case {
        double level;
        bool forward;
        double expected;
    } cases[] = {{3.55, true, 4.0}, {2.3, false, 2.0}, {23.7, true, 23.9}, {6.0, true, 6.5}, {6.0, false, 5.5},
                 {2.0, false, 2.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(C3DTileView::WheelLevel(c.level, c.forward), c.expected, 1e-6) << c.level;
}

TEST(TileViewTable, ArrowKeys)
{
    struct Case {
        int key;
        bool ctrl, shift;
        double dx, dy;
        float yaw, pitch;
    } cases[] = {
        {Qt::Key_Left, true, false, -1, 0, 0, 0},  {Qt::Key_Right, true, false, 1, 0, 0, 0},
        {Qt::Key_Up, true, false, 0, 0, -1, 0},    {Qt::Key_Down, true, false, 0, 0, 1, 0},
        {Qt::Key_Left, false, true, 0, -1, 0, 0},  {Qt::Key_Right, false, true, 0, 1, 0, 0},
        {Qt::Key_Up, false, true, 0, 0, 0, -1},    {Qt::Key_Down, false, true, 0, 0, 0, 1},
        {Qt::Key_Left, true, true, -1, 0, 0, 0},   {Qt::Key_Left, false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        C3DTileView view;
        view.m_vCenter = CVec3Temp<double>(100, 30, 8);
        view.OnArrowKey(c.key, c.ctrl, c.shift);
        EXPECT_EQ(view.m_vCenter.x, 100 + c.dx) << c.key << c.ctrl << c.shift;
        EXPECT_EQ(view.m_vCenter.y, 30 + c.dy) << c.key << c.ctrl << c.shift;
        EXPECT_EQ(view.m_fYaw, c.yaw);
        EXPECT_EQ(view.m_fPitch, c.pitch);
    }
}

TEST(TileView, TheCameraLooksDownFromTheRangeOfItsLevel)
{
    struct Case {
        double level;
        double range; // km
    } cases[] = {{4, 6115.117}, {6, 1528.779}, {10.5, 67.562}};
    for (const Case& c : cases) {
        C3DTileView view;
        view.m_szWindow = CSize(800, 600);
        view.m_vCenter = CVec3Temp<double>(116, 39, c.level);
        view.Perspective();
        D3DXVECTOR3 target, inView;
        CMath::LnglatToXyz({116, 39}, target, 0);
        D3DXVec3TransformCoord(&inView, &target, &view.m_matView);
        EXPECT_NEAR(inView.x, 0, 1e-2 * c.range);
        EXPECT_NEAR(inView.y, 0, 1e-2 * c.range);
        EXPECT_NEAR(inView.z, c.range, 1e-3 * c.range) << c.level;
        // The near plane is the earth's radius over 2^level, in front of the target.
        D3DXVECTOR3 projected;
        D3DXVec3TransformCoord(&projected, &inView, &view.m_matProj);
        EXPECT_GT(projected.z, 0);
        EXPECT_LT(projected.z, 1);
    }
}

TEST(TileView, TheChoiceOfTilesWrapsAndNeverRepeats)
{
    World world;
    struct Case {
        COORD_MAP scheme;
        double lon, lat, level;
        const char* what;
    } cases[] = {{1, 116, 39, 6, "over China"},
                 {1, 179.9, 0, 5, "at the date line"},
                 {5, 116, -80, 4, "Tianditu in the far south"},
                 {5, -179.5, 60, 6, "Tianditu at the date line"}};
    for (const Case& c : cases) {
        C3DTileView view;
        view.m_szWindow = CSize(800, 600);
        view.CopyLayers();
        view.m_nScheme = c.scheme;
        view.m_vCenter = CVec3Temp<double>(c.lon, c.lat, c.level);
        view.UpdateCamera();
        const std::vector<URLID> keys = view.VisibleKeys();
        ASSERT_FALSE(keys.empty()) << c.what;
        EXPECT_LE(keys.size(), 153u);
        EXPECT_EQ(std::set<URLID>(keys.begin(), keys.end()).size(), keys.size()) << c.what << ": a key twice";
        const int L = int(c.level);
        const long X = 1L << L, Y = c.scheme == 5 ? X / 2 : X;
        std::set<long> columns;
        const TILE_SCHEME& fn = GetTileScheme(c.scheme);
        const long cx = long(fn.lonToPx(c.lon, L) / 256), cy = long(fn.latToPx(c.lat, L) / 256);
        bool centre = false;
        for (URLID key : keys) {
            long x = 0, y = 0;
            int level = 0;
            TileOfKey(key, c.scheme, x, y, level);
            EXPECT_EQ(level, L);
            EXPECT_GE(x, 0);
            EXPECT_LT(x, X) << c.what;
            EXPECT_GE(y, 0);
            EXPECT_LT(y, Y) << c.what;
            columns.insert(x);
            centre = centre || (x == cx && y == cy);
        }
        EXPECT_TRUE(centre) << c.what << ": the centre tile";
        if (c.lon > 179 || c.lon < -179) {
            EXPECT_TRUE(columns.count(0)) << c.what;
            EXPECT_TRUE(columns.count(X - 1)) << c.what;
        }
    }
}

TEST(TileView, TheCacheKeepsTilesThatStayAndRecyclesTheOthers)
{
    World world;
    C3DTileView view;
    view.m_szWindow = CSize(800, 600);
    view.CopyLayers();
    view.m_vCenter = CVec3Temp<double>(116, 39, 7);
    view.UpdateCamera();
    view.ChooseTiles();
    const std::vector<C3DTileMesh*> first = view.m_vecVisible;
    ASSERT_FALSE(first.empty());
    for (C3DTileMesh* tile : first)
        tile->m_nFlags = C3DTileMesh::FLAG_VERTEX; // as if loaded
    const size_t largest = view.m_cache.size();
    EXPECT_EQ(largest, first.size());
    // No tiles kept beyond the largest set: the others are recycled.
    view.m_nKeptTiles = largest;

    view.m_vCenter = CVec3Temp<double>(118, 39, 7);
    view.UpdateCamera();
    view.ChooseTiles();
    size_t kept = 0, recycled = 0;
    for (C3DTileMesh* tile : view.m_vecVisible) {
        EXPECT_EQ(tile->m_nUsed, 1);
        if (tile->m_nFlags == C3DTileMesh::FLAG_VERTEX)
            ++kept; // the same tile, the same key, its data kept
        else
            ++recycled;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(recycled, 0u);
    EXPECT_LE(view.m_cache.size(), std::max(largest, view.m_vecVisible.size()));
    std::set<C3DTileMesh*> unique(view.m_vecVisible.begin(), view.m_vecVisible.end());
    EXPECT_EQ(unique.size(), view.m_vecVisible.size());
    std::set<URLID> keys;
    for (C3DTileMesh* tile : view.m_vecVisible)
        keys.insert(tile->m_key);
    EXPECT_EQ(keys.size(), view.m_vecVisible.size());
    // Going back reuses the cache: it never holds more than the largest set.
    view.m_vCenter = CVec3Temp<double>(116, 39, 7);
    view.UpdateCamera();
    view.ChooseTiles();
    EXPECT_LE(view.m_cache.size(), std::max(largest, view.m_vecVisible.size()));
}

TEST(TileView, ALoadingStepDoesOneUnitInListOrder)
{
    World world;
    const URLID a = KeyOfTile(10, 10, 5, 1, 1), b = KeyOfTile(11, 10, 5, 1, 1);
    auto tileA = std::make_unique<C3DTileMesh>(a), tileB = std::make_unique<C3DTileMesh>(b);
    // Only b's picture is in the tile store.
    auto item = world.m_mgr.Request(world.m_server, b);
    ASSERT_NE(item, nullptr);
    for (int i = 0; i < 400 && item->GetStatus() != DS_LOADED; ++i)
        QTest::qWait(25);
    ASSERT_EQ(item->GetStatus(), DS_LOADED);
    C3DTileView view;
    view.m_vecVisible = {tileA.get(), tileB.get()};
    EXPECT_TRUE(view.LoadStep());
    EXPECT_EQ(tileA->m_nFlags, C3DTileMesh::FLAG_VERTEX);
    EXPECT_EQ(tileB->m_nFlags, 0u);
    EXPECT_TRUE(view.LoadStep());
    EXPECT_EQ(tileB->m_nFlags, C3DTileMesh::FLAG_VERTEX);
    EXPECT_TRUE(view.LoadStep());
    EXPECT_EQ(tileB->m_nFlags, C3DTileMesh::FLAG_VERTEX | C3DTileMesh::FLAG_TEXTURE);
    EXPECT_FALSE(view.LoadStep());
    EXPECT_EQ(tileA->m_nFlags, C3DTileMesh::FLAG_VERTEX);
    view.m_vecVisible.clear();
}

TEST(TileView, OnlyPolylinesBecomeLinesAndOnlyALastPolylineMovesTheView)
{
    struct Case {
        bool lineLast;
        int locate;
        bool moves;
    } cases[] = {{true, 1, true}, {false, 1, false}, {true, 0, false}};
    for (const Case& c : cases) {
        C3DTileView view;
        view.m_vCenter = CVec3Temp<double>(0, 0, 3);
        int deleted = 0;
        std::vector<CVec2Temp<double>> vertices = {{100, 30}, {102, 32}};
        std::vector<CDI_Base*> items = {new CountedMarker(deleted)};
        auto* line = new CountedLines(vertices, deleted);
        if (c.lineLast)
            items.push_back(line);
        else
            items.insert(items.begin(), line);
        EXPECT_EQ(view.AddMultiDrawItems(items, c.locate, 0), 1);
        EXPECT_EQ(deleted, 2) << "every item deleted";
        EXPECT_TRUE(items.empty());
        ASSERT_EQ(view.m_lines.size(), 1u);
        if (c.moves) {
            EXPECT_NEAR(view.m_vCenter.x, 101, 0.1);
            EXPECT_NEAR(view.m_vCenter.y, 31, 0.1);
        } else {
            EXPECT_EQ(view.m_vCenter.x, 0);
        }
        EXPECT_EQ(view.m_vCenter.z, 3);
        view.OnClearAllDrawitems();
        EXPECT_TRUE(view.m_lines.empty());
    }
}

TEST(TileViewDrawn, BelowLevelFourTheGlobeShowsTheWorldImage)
{
    World world;
    const QImage image(QString::fromStdString((world.m_root / "program" / "images" / "world.jpg").string()));
    ASSERT_EQ(image.size(), QSize(1024, 512));
    struct Case {
        double lon, lat;
        const char* what;
    } cases[] = {{-30, 0, "Atlantic"}, {20, 15, "Sahara"}};
    for (const Case& c : cases) {
        auto view = ShowView(CVec3Temp<double>(c.lon, c.lat, 3));
        EXPECT_TRUE(view->m_vecVisible.empty());
        const QImage frame = Grab(*view);
        const QColor expected = Around(image, QPoint(int((c.lon + 180) * 1024 / 360), int((90 - c.lat) * 512 / 180)), 3);
        EXPECT_TRUE(Near(Around(frame, QPoint(400, 300), 3), expected, 40)) << c.what;
    }
}

TEST(TileViewDrawn, AtLevelSixTheTilesShowTheMapsColours)
{
    World world;
    auto view = ShowView(CVec3Temp<double>(110, 35, 6));
    ASSERT_FALSE(view->m_vecVisible.empty());
    ASSERT_TRUE(WaitLoaded(*view));
    EXPECT_EQ(view->m_cache.size(), view->m_vecVisible.size());
    const QImage frame = Grab(*view);
    // The same points on the 2D map's tiles: a few pixels across the window.
    const QPoint points[] = {{400, 300}, {250, 200}, {560, 420}};
    int compared = 0;
    for (QPoint at : points) {
        CVec2Temp<double> ll;
        ASSERT_TRUE(view->PickPoint(CPoint(at.x(), at.y()), ll));
        const double px = CCoordinate::LongitudeToPixel(ll.x, 6), py = CCoordinate::LatitudeToPixel(ll.y, 6);
        const URLID key = KeyOfTile(long(px / 256), long(py / 256), 6, 1, 1);
        auto item = world.m_mgr.Request(world.m_server, key);
        for (int i = 0; i < 400 && item->GetStatus() != DS_LOADED; ++i)
            QTest::qWait(25);
        ASSERT_EQ(item->GetStatus(), DS_LOADED);
        const QImage tile = item->GetImage()->ToQImage().convertToFormat(QImage::Format_RGB32);
        const QPoint inTile(int(px) % 256, int(py) % 256);
        // Borders and labels are thin: compare where the map is even.
        const QColor a = Around(tile, inTile, 2), b = Around(tile, inTile, 4);
        if (!Near(a, b, 6))
            continue;
        EXPECT_TRUE(Near(Around(frame, at, 2), a, 30)) << at.x() << "," << at.y();
        ++compared;
    }
    EXPECT_GE(compared, 1);
}

TEST(TileViewDrawn, ALeftDragPansAtLevelSixAndTurnsTheGlobeAtLevelThree)
{
    World world;
    auto view = ShowView(CVec3Temp<double>(110, 35, 6));
    CVec2Temp<double> from, to;
    ASSERT_TRUE(view->PickPoint(CPoint(400, 300), from));
    ASSERT_TRUE(view->PickPoint(CPoint(460, 340), to));
    const CVec3Temp<double> before = view->m_vCenter;
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QMouseEvent move(QEvent::MouseMove, QPointF(460, 340), QPointF(460, 340), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(460, 340));
    EXPECT_NEAR(view->m_vCenter.x, before.x + from.x - to.x, 1e-3);
    EXPECT_NEAR(view->m_vCenter.y, before.y + from.y - to.y, 1e-3);

    view->Locate(CVec3Temp<double>(110, 35, 3), 0);
    const float longitude = view->m_arcBall.m_fLongitude;
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QMouseEvent turn(QEvent::MouseMove, QPointF(300, 300), QPointF(300, 300), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &turn);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_GT(std::fabs(view->m_arcBall.m_fLongitude - longitude), 1) << "the globe turned";
}

// Turned below level 4, the globe's middle is the new centre: zooming in
// goes on from the place the user turned to, and so does the tile level.
TEST(TileViewDrawn, ZoomingInAfterTurningTheGlobeKeepsTheTurnedPlace)
{
    World world;
    auto view = ShowView(CVec3Temp<double>(110, 35, 3));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QMouseEvent turn(QEvent::MouseMove, QPointF(250, 300), QPointF(250, 300), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &turn);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 300));
    CVec2Temp<double> turned;
    ASSERT_TRUE(view->PickPoint(CPoint(400, 300), turned));
    ASSERT_GT(std::fabs(turned.x - 110), 10) << "the globe turned";
    EXPECT_NEAR(view->m_vCenter.x, turned.x, 0.01);
    EXPECT_NEAR(view->m_vCenter.y, turned.y, 0.01);

    auto wheel = [&] {
        QWheelEvent event(QPointF(400, 300), view->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    wheel(); // 3.5: still the whole globe
    CVec2Temp<double> middle;
    ASSERT_TRUE(view->PickPoint(CPoint(400, 300), middle));
    EXPECT_NEAR(middle.x, turned.x, 0.5);
    EXPECT_NEAR(middle.y, turned.y, 0.5);
    wheel(); // 4: the tiles of that place
    EXPECT_NEAR(view->m_vCenter.x, turned.x, 0.01);
    EXPECT_NEAR(view->m_vCenter.y, turned.y, 0.01);
    EXPECT_NEAR(view->m_vCenter.z, 4, 1e-6);
    ASSERT_TRUE(view->PickPoint(CPoint(400, 300), middle));
    EXPECT_NEAR(middle.x, turned.x, 0.5);
    EXPECT_NEAR(middle.y, turned.y, 0.5);
}

// At level 4 a tile whose picture has not come yet shows the globe's own
// picture of that place, not black.
TEST(TileViewDrawn, TilesStillLoadingShowTheCoarserPictureBeneath)
{
    World world;
    const QImage image(QString::fromStdString((world.m_root / "program" / "images" / "world.jpg").string()));
    auto view = ShowView(CVec3Temp<double>(20, 15, 3));
    // The loader stops; the window's own step does one unit a tenth of a
    // second, too few to reach the middle tile before the frame is taken.
    view->m_loader.CloseThread(3000);
    ASSERT_TRUE(view->m_cache.empty()) << "tiles of an earlier place kept";
    view->Locate(CVec3Temp<double>(20, 15, 4), 0);
    const URLID middle = KeyOfTile(long(CCoordinate::LongitudeToPixel(20, 4) / 256),
                                   long(CCoordinate::LatitudeToPixel(15, 4) / 256), 4, 1, 1);
    auto textured = [&] {
        std::lock_guard lock(view->m_lock);
        for (C3DTileMesh* tile : view->m_vecVisible)
            if (tile->m_key == middle)
                return (tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE) != 0;
        ADD_FAILURE() << "the middle tile is not chosen";
        return true;
    };
    ASSERT_FALSE(textured());
    const QImage frame = Grab(*view);
    ASSERT_FALSE(textured()) << "the middle tile's picture came before the frame";
    const QColor expected = Around(image, QPoint(int((20 + 180) * 1024 / 360), int((90 - 15) * 512 / 180)), 3);
    EXPECT_TRUE(Near(Around(frame, QPoint(400, 300), 3), expected, 40)) << "the Sahara";
}

TEST(TileViewDrawn, TheExportWritesEveryVisibleTile)
{
    World world;
    auto view = ShowView(CVec3Temp<double>(110, 35, 8), QSize(400, 300));
    ASSERT_TRUE(WaitLoaded(*view));
    const size_t tiles = view->m_vecVisible.size();
    DWORD faces = 0;
    for (C3DTileMesh* tile : view->m_vecVisible)
        faces += tile->m_pMesh->GetNumFaces();
    const fs::path folder = ts::MakeTempFolder("tileview-export");

    CString why;
    ASSERT_TRUE(view->ExportTo((folder / "scene.obj").string().c_str(), &why)) << why.GetString();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile((folder / "scene.obj").string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    EXPECT_EQ(scene->mNumMeshes, tiles);
    DWORD read = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        read += scene->mMeshes[i]->mNumFaces;
        aiString texture;
        ASSERT_EQ(scene->mMaterials[scene->mMeshes[i]->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture),
                  aiReturn_SUCCESS);
        const QImage picture(QString::fromStdString((folder / texture.C_Str()).string()));
        EXPECT_EQ(picture.size(), QSize(256, 256)) << texture.C_Str();
    }
    EXPECT_EQ(read, faces);

    view->m_askExportFile = [&] { return CString((folder / "tiles.x").string().c_str()); };
    view->OnCmdMsg(C3DTileView::ID_EXPORT, nullptr);
    for (size_t i = 0; i < tiles; ++i) {
        const fs::path model = folder / ("tiles_" + std::to_string(i) + ".x");
        const aiScene* x = importer.ReadFile(model.string(), 0);
        ASSERT_NE(x, nullptr) << model;
        EXPECT_TRUE(fs::exists(folder / ("tiles_" + std::to_string(i) + ".jpg")));
    }
}

TEST(TileViewDrawn, TheCentreAndTiltsAreKeptForTheNextWindow)
{
    World world;
    {
        auto view = ShowView(CVec3Temp<double>(12.5, 41.9, 9.5));
        view->m_fYaw = 3;
        view->m_fPitch = -2;
    }
    auto view = std::make_unique<C3DTileView>();
    ASSERT_TRUE(view->CreateWnd(0, nullptr, 0));
    EXPECT_NEAR(view->m_vCenter.x, 12.5, 1e-9);
    EXPECT_NEAR(view->m_vCenter.z, 9.5, 1e-9);
    EXPECT_EQ(view->m_fYaw, 3);
    EXPECT_EQ(view->m_fPitch, -2);
}

// With the views synchronised the view takes the previous view's centre,
// unless that view had none (a negative level).
TEST(TileViewDrawn, TakingOverSkipsAPreviousViewWithoutACentre)
{
    World world;
    world.m_option.m_bSyncViews = 1;
    auto view = ShowView(CVec3Temp<double>(12.5, 41.9, 9.5));
    TestMap none;
    none.m_vCenter = CVec3Temp<double>(0, 0, -1);
    view->UpdateView(&none);
    EXPECT_NEAR(view->m_vCenter.x, 12.5, 1e-9);
    EXPECT_NEAR(view->m_vCenter.y, 41.9, 1e-9);
    world.m_map.m_vCenter = CVec3Temp<double>(116, 39, 8);
    view->UpdateView(&world.m_map);
    EXPECT_NEAR(view->m_vCenter.x, 116, 1e-9);
    EXPECT_NEAR(view->m_vCenter.y, 39, 1e-9);
}

// A globe build asked while one is still running stops that one; the newer
// one is the globe shown.
TEST(TileViewDrawn, ANewerGlobeBuildSupersedesTheOneStillRunning)
{
    World world;
    const QImage image(QString::fromStdString((world.m_root / "program" / "images" / "world.jpg").string()));
    auto view = std::make_unique<C3DTileView>();
    std::atomic<int> builds{0};
    std::atomic<bool> quitSeen{false};
    C3DTileView* const raw = view.get();
    view->m_onEarthBuilding = [&, raw] {
        // The first is held until it is asked to quit; the second runs free.
        if (builds++ == 0)
            quitSeen = raw->m_earthJob.Thread().GetQuitEvent()->Lock(60000) != 0;
    };
    ASSERT_TRUE(view->CreateWnd(0, nullptr, 0));
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(view->IsEarthLoading());
    view->BuildEarth();
    EXPECT_TRUE(quitSeen);
    ASSERT_TRUE(ts::WaitFor([&] { return !view->IsEarthLoading(); }));
    EXPECT_EQ(builds, 2);
    ASSERT_NE(view->m_earth.m_pMesh, nullptr);
    view->Locate(CVec3Temp<double>(20, 15, 3), 0);
    const QImage frame = Grab(*view);
    const QColor expected = Around(image, QPoint(int((20 + 180) * 1024 / 360), int((90 - 15) * 512 / 180)), 3);
    EXPECT_TRUE(Near(Around(frame, QPoint(400, 300), 3), expected, 40)) << "the Sahara";
}

TEST(TileView, ExportWithoutVisibleTilesAsksNothing)
{
    C3DTileView view;
    int asked = 0;
    view.m_askExportFile = [&] {
        ++asked;
        return CString();
    };
    CCmdUI ui(C3DTileView::ID_EXPORT);
    EXPECT_TRUE(view.OnCmdMsg(C3DTileView::ID_EXPORT, &ui));
    EXPECT_FALSE(ui.m_bEnabled);
    view.OnCmdMsg(C3DTileView::ID_EXPORT, nullptr);
    EXPECT_EQ(asked, 0);
}

namespace {

// The frame without the text lines at the top, whose tile counts tell the
// cache's size (a view that was elsewhere before holds more tiles).
QImage Scene(C3DTileView& view)
{
    const QImage frame = Grab(view);
    return frame.copy(0, 64, frame.width(), frame.height() - 64);
}

} // namespace

// A jump from a settled place to another draws, once its tiles are in, the
// very pixels of a new view opened at that place: recycled tiles keep nothing
// of their former pictures or vertices.
TEST(TileViewDrawn, AJumpEndsOnTheFramesOfAViewOpenedThere)
{
    World world;
    const CVec3Temp<double> home(116.4, 39.9, 6), places[] = {{121.47, 31.23, 10}, {104.07, 30.67, 9}};
    auto view = ShowView(home);
    ASSERT_TRUE(WaitLoaded(*view));
    for (const CVec3Temp<double>& place : places) {
        view->Locate(place, 0);
        ASSERT_TRUE(WaitLoaded(*view));
        const QImage jumped = Scene(*view);
        auto fresh = ShowView(place);
        ASSERT_TRUE(WaitLoaded(*fresh));
        const QImage opened = Scene(*fresh);
        ASSERT_EQ(jumped.size(), opened.size());
        int differing = 0;
        for (int y = 0; y < jumped.height(); ++y)
            for (int x = 0; x < jumped.width(); ++x)
                differing += jumped.pixel(x, y) != opened.pixel(x, y);
        EXPECT_EQ(differing, 0) << place.x << "," << place.y << " level " << place.z;
        fresh.reset();
        view->Locate(home, 0);
        ASSERT_TRUE(WaitLoaded(*view));
    }
}

// The loading worker alone brings a jump's tiles in, while the window's
// thread does nothing at all (its timer cannot step): it wakes for the
// pictures the tile store decodes on its own threads.
TEST(TileViewDrawn, TheLoaderAloneTakesInTheDecodedTiles)
{
    World world;
    auto view = ShowView(CVec3Temp<double>(116.4, 39.9, 6));
    ASSERT_TRUE(WaitLoaded(*view));
    view->Locate(CVec3Temp<double>(113.26, 23.13, 8), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!AllLoaded(*view) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events: only the worker loads
    EXPECT_TRUE(AllLoaded(*view));
}

namespace {

int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// The texture of a tile, read back.
QImage TextureOf(C3DTileMesh& tile)
{
    QImage image(C3DTileMesh::TEXTURE_SIZE, C3DTileMesh::TEXTURE_SIZE, QImage::Format_RGB32);
    D3DLOCKED_RECT locked{};
    if (!tile.m_pTexture || tile.m_pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, image.width() * 4);
    tile.m_pTexture->UnlockRect(0);
    return image;
}

} // namespace

// Back at a place seen before, the tiles show at once from their kept
// textures: the store reads or renders nothing and holds none of them, and
// the frame is the one a new view opened there draws.
TEST(TileViewDrawn, BackAtAPlaceTheKeptTexturesShowWithoutTheStore)
{
    World world;
    const CVec3Temp<double> home(116.4, 39.9, 6), away(121.47, 31.23, 10);
    auto view = ShowView(home);
    ASSERT_TRUE(WaitLoaded(*view));
    view->Locate(away, 0);
    ASSERT_TRUE(WaitLoaded(*view));
    const int made = world.m_mgr.MadeWhenIdle();
    view->Locate(home, 0);
    EXPECT_TRUE(AllLoaded(*view)) << "every tile shows at the jump";
    EXPECT_EQ(world.m_mgr.Made(), made);
    for (C3DTileMesh* tile : view->m_vecVisible)
        EXPECT_FALSE(world.m_mgr.FindDownload(tile->m_key)) << "asked the store for " << tile->m_key;
    const QImage back = Scene(*view);
    EXPECT_EQ(world.m_mgr.Made(), made);
    auto fresh = ShowView(home);
    ASSERT_TRUE(WaitLoaded(*fresh));
    EXPECT_EQ(DifferingPixels(back, Scene(*fresh)), 0);
}

// A tile the store has a picture of again (a newer download) shows that
// picture when it comes back, not the texture kept from before.
TEST(TileViewDrawn, AKeptTileShowsTheNewerPictureOfTheStore)
{
    World world;
    const CVec3Temp<double> home(116.4, 39.9, 6), away(121.47, 31.23, 10);
    auto view = ShowView(home);
    ASSERT_TRUE(WaitLoaded(*view));
    ASSERT_FALSE(view->m_vecVisible.empty());
    C3DTileMesh* changed = view->m_vecVisible.front();
    const URLID key = changed->m_key;
    const QImage before = TextureOf(*changed);
    view->Locate(away, 0);
    ASSERT_TRUE(WaitLoaded(*view));
    ASSERT_TRUE(std::none_of(view->m_vecVisible.begin(), view->m_vecVisible.end(),
                             [key](C3DTileMesh* t) { return t->m_key == key; }));
    QImage newer(256, 256, QImage::Format_ARGB32_Premultiplied);
    newer.fill(QColor(Qt::magenta));
    auto item = std::make_shared<CMapImage>(key, nullptr);
    item->SetImage(std::make_unique<Gdiplus::Bitmap>(newer));
    item->PutStatus(DS_LOADED);
    world.m_mgr.Put(item);
    view->Locate(home, 0);
    ASSERT_TRUE(WaitLoaded(*view));
    auto shown = std::find_if(view->m_vecVisible.begin(), view->m_vecVisible.end(),
                              [key](C3DTileMesh* t) { return t->m_key == key; });
    ASSERT_NE(shown, view->m_vecVisible.end());
    const QImage after = TextureOf(**shown);
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(before.pixel(128, 128), qRgb(255, 0, 255));
    EXPECT_EQ(after.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(after.pixel(128, 128), qRgb(255, 0, 255));
    EXPECT_EQ(after.pixel(255, 255), qRgb(255, 0, 255));
    // The other tiles came from their kept textures.
    EXPECT_FALSE(world.m_mgr.FindDownload(view->m_vecVisible.back()->m_key));
}

// The view keeps at most its budget of tiles beyond the visible ones: past
// it the least recently shown go with their textures, and a place whose
// tiles went is read from the store again.
TEST(TileViewDrawn, KeptTexturesStayWithinTheBudget)
{
    World world;
    const CVec3Temp<double> home(116.4, 39.9, 6), places[] = {{121.47, 31.23, 10}, {104.07, 30.67, 9}};
    auto view = ShowView(home);
    ASSERT_TRUE(WaitLoaded(*view));
    std::set<URLID> homeKeys;
    for (C3DTileMesh* tile : view->m_vecVisible)
        homeKeys.insert(tile->m_key);
    view->m_nKeptTiles = view->m_vecVisible.size() + 4;
    for (const CVec3Temp<double>& place : places) {
        view->Locate(place, 0);
        ASSERT_TRUE(WaitLoaded(*view));
        EXPECT_LE(view->m_cache.size(), std::max(view->m_nKeptTiles, view->m_vecVisible.size()));
    }
    // Counted before the jump back: after it the loader takes home's tiles in
    // again from the store, as fast as the machine lets it.
    const size_t homeKept = size_t(std::count_if(view->m_cache.begin(), view->m_cache.end(), [&](const auto& tile) {
        return homeKeys.count(tile->m_key) && (tile->m_nFlags & C3DTileMesh::FLAG_TEXTURE);
    }));
    EXPECT_LT(homeKept, homeKeys.size()) << "home's textures outlived the budget";
    const int made = world.m_mgr.MadeWhenIdle();
    view->Locate(home, 0);
    ASSERT_TRUE(WaitLoaded(*view));
    EXPECT_GT(world.m_mgr.Made(), made);
    EXPECT_LE(view->m_cache.size(), std::max(view->m_nKeptTiles, view->m_vecVisible.size()));
    // A smaller budget drops the tiles that no longer show at the next choice.
    view->m_nKeptTiles = 1;
    view->Locate(places[0], 0);
    EXPECT_EQ(view->m_cache.size(), view->m_vecVisible.size());
}

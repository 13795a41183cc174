// The web-page map views with their real pages in WebEngine: the program's
// "msve" data file and its offline map page, their tiles from the tile store
// (the offline world map) through the program's scheme, no network.

#include "app/shell/AppViewMgr.h"
#include "testing/WebEngineTesting.h"
#include "app/shell/DataLoader.h"
#include "app/views/MapTileScheme.h"
#include "app/views/MapView.h"
#include "app/views/VEView.h"

#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"
#include "tilestore/WorldMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QStackedLayout>
#include <QTcpServer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using testing_support::SpinUntil;
using testing_support::PageValue;

namespace fs = std::filesystem;

// WebEngine starts as root only with its sandbox off (for every test of
// this program); the web library makes the tile scheme known as it loads.
const bool g_webEngineReady = [] {
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();


bool NearColour(QRgb c, DWORD expected, int tolerance)
{
    return std::abs(qRed(c) - int((expected >> 16) & 255)) + std::abs(qGreen(c) - int((expected >> 8) & 255)) +
               std::abs(qBlue(c) - int(expected & 255)) <=
           tolerance;
}

// The offline world map as the only layer of the catalogue, the tile store
// behind it, and the program's data files in the program folder.
class WebPageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path dir = testing_support::MakeTempFolder("webviews");
        const fs::path catalogue = dir / "layers.json";
        std::ofstream(catalogue) << R"({"companies": ["本机"], "layers": [{"id": 1, "index": 1, "name": "离线世界地图",
            "company": 0, "kind": 1, "coord": 1, "minLevel": 0, "maxLevel": 18, "format": "png", "online": 0,
            "shown": 1, "source": ")" WORLD_MAP_FILE R"("}]})";
        m_layers = std::make_unique<CLayerMgr>();
        ASSERT_EQ(m_layers->LoadLayers(catalogue.string().c_str()), 1);
        theLayers = m_layers.get();
        theImageMgr = new CImageMgr;
        fs::create_directories(dir / "cache");
        theImageMgr->OnInitialize((dir / "cache").string().c_str(), 2);

        const fs::path home = GetProgramFolder().GetString();
        fs::create_directories(home / "offlinemap");
        fs::copy_file(fs::path(KELVAR_SHARE) / "msve.kwp", home / "msve.kwp", fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(KELVAR_SHARE) / "offlinemap" / "offlinemap.html", home / "offlinemap" / "offlinemap.html",
                      fs::copy_options::overwrite_existing);
        m_previousLoader = LoadCryptData;
        LoadCryptData = ReadScrambledData;

        m_host = std::make_unique<QWidget>();
        m_host->resize(640, 480);
        new QStackedLayout(m_host.get());
        m_host->show();
    }
    void TearDown() override
    {
        m_host.reset();
        LoadCryptData = m_previousLoader;
        theLayers = nullptr;
        delete theImageMgr;
        theImageMgr = nullptr;
    }

    // Makes the view's window in the host and waits for the page's functions.
    template <class View>
    std::unique_ptr<View> Open(const char* function)
    {
        auto view = std::make_unique<View>();
        EXPECT_EQ(view->CreateWnd(0x40000000, m_host.get(), 0xE901), 1);
        m_host->layout()->addWidget(view.get());
        view->show();
        EXPECT_TRUE(SpinUntil([&] { return view->m_pScript && view->m_pScript->HasFunction(function); }));
        return view;
    }

    // Waits until every tile image of the page has arrived; their number.
    int WaitForTiles(QWebEnginePage* page)
    {
        int count = 0;
        SpinUntil([&] {
            const QString state = PageValue(
                page, QStringLiteral("(function(){var t=document.querySelectorAll('img.tile');"
                                     "for(var i=0;i<t.length;i++)if(!t[i].complete||!t[i].naturalWidth)return -1;"
                                     "return t.length;})()"));
            count = state.toInt();
            return count > 0;
        });
        return count;
    }

    std::unique_ptr<CLayerMgr> m_layers;
    std::unique_ptr<QWidget> m_host;
    LOADCRYPTDATA m_previousLoader = nullptr;
};

TEST_F(WebPageViewTest, VirtualEarthPageMovesAndShowsTheOfflineMap)
{
    std::unique_ptr<CVEView> view = Open<CVEView>("setCenter");
    ASSERT_TRUE(SpinUntil([&] { return view->m_idSetCenter != 0; }));
    EXPECT_NE(view->m_idSetNavigation, 0);
    EXPECT_NE(view->m_idEnableScale, 0);

    // Central Siberia at level 2: land far from any border or coast.
    view->Locate(CVec3Temp<double>(100 + 360, 62, 2.8), 1);
    ASSERT_TRUE(SpinUntil([&] { return PageValue(view->page(), "[view.lng, view.lat, view.zoom]") == "[100,62,2]"; }))
        << PageValue(view->page(), "[view.lng, view.lat, view.zoom]").toStdString();
    ASSERT_GT(WaitForTiles(view->page()), 0);
    EXPECT_NE(PageValue(view->page(), "document.querySelector('img.tile').src").indexOf("kelvar-tile:2/"), -1);
    EXPECT_GT(theImageMgr->m_nRendered + theImageMgr->m_nCacheHits, 0);
    EXPECT_EQ(theImageMgr->m_nDownloaded, 0);

    // The picture's centre is the map's centre.
    QImage shot;
    ASSERT_TRUE(SpinUntil([&] {
        shot = view->grab().toImage();
        return !shot.isNull() && NearColour(shot.pixel(shot.width() / 2, shot.height() / 2), CWorldMap::LAND, 12);
    }, 15000)) << std::hex << shot.pixel(shot.width() / 2, shot.height() / 2);
}

TEST_F(WebPageViewTest, VirtualEarthPageDrawsTheItems)
{
    std::unique_ptr<CVEView> view = Open<CVEView>("setPoints");
    view->Locate(CVec3Temp<double>(120, 36, 6), 1);
    auto* area = new CDIPolygon;
    area->m_vCoords = {{119, 35}, {121, 35}, {121, 37}, {119, 37}};
    auto* line = new CDILines;
    line->m_vCoords = {{118.5, 35.5}, {121.5, 36.5}};
    std::vector<CDI_Base*> items = {area, line};
    EXPECT_EQ(view->AddMultiDrawItems(items, 1, 1), 1);
    const QString shapes = QStringLiteral(
        "[document.querySelectorAll('#shapes polygon').length, document.querySelectorAll('#shapes polyline').length,"
        " shapes.length ? shapes[0].points.length : 0, shapes.length > 1 ? shapes[1].points[1] : null]");
    ASSERT_TRUE(SpinUntil([&] { return PageValue(view->page(), shapes) == "[1,1,4,[121.5,36.5]]"; }))
        << PageValue(view->page(), shapes).toStdString();

    // The area's corners sit where the map puts those places: its box spans
    // the map pixels of 119..121 E and 35..37 N at level 6.
    const QString box = PageValue(
        view->page(), "(function(){var r=document.querySelector('#shapes polygon').getBBox();return [r.width,r.height];})()");
    const QJsonDocument size = QJsonDocument::fromJson(box.toUtf8());
    EXPECT_NEAR(size[0].toDouble(), 2.0 / 360 * 256 * 64, 1.0) << box.toStdString();
    EXPECT_GT(size[1].toDouble(), size[0].toDouble()); // Mercator stretches the degrees of latitude
    EXPECT_LT(size[1].toDouble(), size[0].toDouble() * 1.3);

    view->OnClearAllDrawitems();
    ASSERT_TRUE(SpinUntil([&] { return PageValue(view->page(), "document.querySelectorAll('#shapes *').length") == "0"; }));
}

TEST_F(WebPageViewTest, OfflineMapPageLocates)
{
    std::unique_ptr<CMapView> view = Open<CMapView>("Locate");
    EXPECT_NE(view->url().toLocalFile().indexOf("offlinemap/offlinemap.html"), -1);
    EXPECT_EQ(view->CallLocate(CVec3Temp<double>(-250, 10.5, 3.5)), 1);
    // Sent as floats: 110 and 10.5 cross exactly.
    ASSERT_TRUE(SpinUntil([&] { return PageValue(view->page(), "[view.lng, view.lat, view.zoom]") == "[110,10.5,3]"; }))
        << PageValue(view->page(), "[view.lng, view.lat, view.zoom]").toStdString();
    EXPECT_GT(WaitForTiles(view->page()), 0);
}

TEST_F(WebPageViewTest, TheFirstLocateWhileThePageLoadsIsNotLost)
{
    const QString where = QStringLiteral("[view.lng, view.lat, view.zoom]");
    {
        auto view = std::make_unique<CVEView>();
        ASSERT_EQ(view->CreateWnd(0x40000000, m_host.get(), 0xE901), 1);
        view->Locate(CVec3Temp<double>(100, 62, 4), 1);
        m_host->layout()->addWidget(view.get());
        view->show();
        EXPECT_TRUE(SpinUntil([&] { return PageValue(view->page(), where) == "[100,62,4]"; }))
            << PageValue(view->page(), where).toStdString();
    }
    auto view = std::make_unique<CMapView>();
    ASSERT_EQ(view->CreateWnd(0x40000000, m_host.get(), 0xE901), 1);
    view->Locate(CVec3Temp<double>(110, 10.5, 3), 1);
    m_host->layout()->addWidget(view.get());
    view->show();
    EXPECT_TRUE(SpinUntil([&] { return PageValue(view->page(), where) == "[110,10.5,3]"; }))
        << PageValue(view->page(), where).toStdString();
}

TEST_F(WebPageViewTest, TheGuardKeepsThePageFromTheNetwork)
{
    std::unique_ptr<CVEView> view = Open<CVEView>("setCenter");
    // A picture from the network never arrives; one of the program's tiles does.
    // Tiles the source has not (beyond its levels) and addresses that name
    // no tile are refused at once, so the page never waits for them.
    // A server on 127.0.0.1 that would answer: it is never asked.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    const QString remote = QStringLiteral("http://127.0.0.1:%1/x.png").arg(server.serverPort());
    PageValue(view->page(), QStringLiteral("(function(){['%1','kelvar-tile:0/0/0','kelvar-tile:20/0/0',"
                                           "'kelvar-tile:3/8/0','kelvar-tile:a/b'].forEach(function(u,i){var a=new Image();"
                                           "a.id='probe'+i;a.onerror=function(){a.dataset.failed=1;};a.src=u;"
                                           "document.body.appendChild(a);});return true;})()")
                                .arg(remote));
    const QString state = QStringLiteral("[0,1,2,3,4].map(function(i){var a=document.getElementById('probe'+i);"
                                         "return a.complete?(a.dataset.failed?'failed':a.naturalWidth):'waiting';})");
    ASSERT_TRUE(SpinUntil([&] {
        return PageValue(view->page(), state) == R"(["failed",256,"failed","failed","failed"])";
    })) << PageValue(view->page(), state).toStdString();
    EXPECT_EQ(connections, 0);
}

// A 2D map whose layers the tests choose.
class LayeredMap : public CMapMgr {
public:
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
};

TEST_F(WebPageViewTest, TilesComeFromTheFirstShownLayerWithThePagesTiles)
{
    const fs::path catalogue = testing_support::MakeTempFolder("sources") / "layers.json";
    std::ofstream(catalogue) << R"({"companies": ["x"], "layers": [
        {"id": 7, "index": 7, "name": "web", "company": 0, "kind": 0, "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}"},
        {"id": 8, "index": 8, "name": "baidu", "company": 0, "kind": 0, "coord": 4, "url": "http://127.0.0.1:9/{x}"},
        {"id": 9, "index": 9, "name": "arcgis", "company": 0, "kind": 0, "coord": 2, "url": "http://127.0.0.1:9/{z}"},
        {"id": 1, "index": 1, "name": "offline", "company": 0, "kind": 1, "coord": 1, "source": "none.gpkg"}]})";
    CLayerMgr layers;
    ASSERT_EQ(layers.LoadLayers(catalogue.string().c_str()), 4);
    theLayers = &layers;
    LayeredMap map;
    struct Row {
        std::vector<int> shown; // bottom first; empty: no 2D map
        int source;
    } const rows[] = {
        {{8, 7}, 7}, // the first with Web Mercator tiles
        {{9, 7}, 9}, // ArcGIS tiles are numbered as the pages number them
        {{8}, 1},    // none: the catalogue's offline map
        {{}, 1},
    };
    for (const Row& row : rows) {
        map.SelectLayers(row.shown);
        the2dMap = row.shown.empty() ? nullptr : &map;
        const MAPSERVER_PTR source = CMapTileScheme::GetTileSource();
        ASSERT_TRUE(source);
        EXPECT_EQ(source->id, row.source);
    }
    the2dMap = nullptr;
    theLayers = m_layers.get();
}

TEST_F(WebPageViewTest, AMissingPageIsToldAndLeavesNoView)
{
    fs::remove(fs::path(GetProgramFolder().GetString()) / "msve.kwp");
    CAppViewMgr manager;
    manager.SetHost(m_host.get());
    manager.m_newView = [](VIEW_TYPE type) -> CChildView* { return type == VIEW_VE ? new CVEView : nullptr; };
    CChildView* const before = theActiveView;
    testing_support::ScopedMessageBoxAnswers answers;
    manager.SwitchView(VIEW_VE);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_STREQ(answers.Asked()[0].text, CVEView::MSG_PAGE_MISSING);
    EXPECT_TRUE(manager.m_views.empty());
    EXPECT_EQ(theActiveView, before);
    EXPECT_EQ(manager.GetChildView(VIEW_VE), nullptr);
    // The program goes on: the host is still there and usable.
    EXPECT_TRUE(m_host->isVisible());
}

} // namespace

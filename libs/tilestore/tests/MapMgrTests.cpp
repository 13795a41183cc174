#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"
#include "tilestore/RgnZoom.h"
#include "tilestore/tests/TileTesting.h"

#include "gdiplus/Gdiplus.h"
#include "layerhub/LayerMgr.h"
#include "planview/DI_Base.h"
#include "testing/Testing.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <cmath>
#include <map>
#include <fstream>

using namespace tile_testing;

namespace {

// The engine as the 2D map window uses it, without the window.
class TestMap : public CMapMgr {
public:
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void CalcLayout(int quality) override
    {
        OnCalcLayout(quality);
        ++m_nLayouts;
    }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    int m_nLayouts = 0;
};

class TestItem : public CDI_Base {
public:
    void Draw(Gdiplus::Graphics*) override {}
};

// One catalogue layer of every pixel scheme; addresses point at a server
// that is never asked (no image manager in the layout tests).
std::string Catalogue(const std::string& base)
{
    std::string layers;
    const int schemes[] = {1, 2, 3, 4, 5, 6, 8};
    for (int scheme : schemes) {
        if (!layers.empty())
            layers += ",";
        layers += "{\"id\": " + std::to_string(100 + scheme) + ", \"name\": \"s" + std::to_string(scheme) +
                  "\", \"coord\": " + std::to_string(scheme) + ", \"url\": \"" + base + "/" + std::to_string(scheme) +
                  "/{z}/{x}/{y}.png\"}";
    }
    return "{\"companies\": [\"test\"], \"layers\": [" + layers + "]}";
}

class MapMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto dir = testing_support::MakeTempFolder("mapmgr");
        m_dir = dir;
        const auto path = dir / "layers.json";
        std::ofstream(path) << Catalogue("http://127.0.0.1:9");
        m_layers = std::make_unique<CLayerMgr>();
        ASSERT_EQ(m_layers->LoadLayers(path.string().c_str()), 7);
        theLayers = m_layers.get();
    }
    void TearDown() override
    {
        theLayers = nullptr;
        delete theImageMgr;
        theImageMgr = nullptr;
    }
    std::filesystem::path m_dir;
    std::unique_ptr<CLayerMgr> m_layers;
};

struct LayoutRow {
    int scheme;
    int cols, rows, tileLevel;
    long firstX, firstY;
    double originX, originY; // window pixel of the grid's top-left corner
};

// Centre 116.4 E, 39.9 N, zoom 10.5 (level 10, cells drawn 1.5 times), window
// 800 x 600, so the window spans 266.7 level pixels either side and 200 above
// and below. Web Mercator by hand: the centre is world pixel (215831.89,
// 99337.24), tile (843.09, 388.04); tiles 842..844 x 387..388; the grid starts
// at 400 + 1.5 * (842 * 256 - 215831.89) = -19.8 and 300 + 1.5 * (387 * 256 -
// 99337.24) = -97.9. ArcGIS is the same a level lower (tile 421.5, 194.0).
// Square and Tianditu plate carree share the columns; their rows are 50.1
// degrees below their top edges (180 and 90 degrees). Mapfan has 320 x 240
// tiles: column 843.1, row 142.5. Baidu (level-19 pixel half a metre) counts
// rows northward, the first row being the top one; without its latitude tables
// (not loaded here) its rows sit at the equator.
TEST_F(MapMgrTest, CellLayoutOfEveryScheme)
{
    const LayoutRow table[] = {
        {1, 3, 2, 10, 842, 387, -19.8, -97.9},
        {2, 3, 2, 9, 420, 193, -193.9, -90.9},
        {3, 3, 3, 10, 842, 397, -19.8, -278.6},
        {4, 3, 2, 10, 196, 0, -260.2, -84.0},
        {5, 3, 3, 10, 842, 141, -19.8, -278.6},
        {6, 2, 3, 10, 842, 141, -124.8, -242.4},
        {8, 3, 2, 10, 915, 359, -317.9, -144.2},
    };
    for (const LayoutRow& row : table) {
        SCOPED_TRACE("scheme " + std::to_string(row.scheme));
        TestMap map;
        map.m_szClient = CSize(800, 600);
        map.m_vCenter = CVec3Temp<double>(116.4, 39.9, 10.5);
        map.SelectLayers(std::vector<int>{100 + row.scheme});
        ASSERT_EQ(map.m_nCoordMap, row.scheme);
        ASSERT_EQ(map.m_layers.size(), 1u);
        const CMapLayer& layer = *map.m_layers[0];
        EXPECT_EQ(layer.m_nCols, row.cols);
        EXPECT_EQ(layer.m_nRows, row.rows);
        EXPECT_EQ(layer.m_nTileLevel, row.tileLevel);
        EXPECT_EQ(layer.m_nFirstX, row.firstX);
        EXPECT_EQ(layer.m_nFirstY, row.firstY);
        EXPECT_NEAR(layer.m_dOriginX, row.originX, 0.1);
        EXPECT_NEAR(layer.m_dOriginY, row.originY, 0.1);
        EXPECT_DOUBLE_EQ(layer.m_dScale, 1.5);
        ASSERT_EQ(map.m_cells.size(), size_t(row.cols * row.rows));

        // The grid covers the window, and every cell's corner is where the
        // view's own conversion puts the tile's corner: tiles and items agree.
        const double cw = layer.m_szCell.cx * 1.5, ch = layer.m_szCell.cy * 1.5;
        EXPECT_LE(layer.m_dOriginX, 0);
        EXPECT_LE(layer.m_dOriginY, 0);
        EXPECT_GE(layer.m_dOriginX + row.cols * cw, 800);
        EXPECT_GE(layer.m_dOriginY + row.rows * ch, 600);
        for (const CMapItem* cell : map.m_cells) {
            ASSERT_NE(cell->m_key, 0u);
            EXPECT_EQ((cell->m_key >> 46) % 23, unsigned(row.tileLevel));
            const double x = layer.m_dOriginX + cell->m_nCol * cw + cw / 2;
            const double y = layer.m_dOriginY + cell->m_nRow * ch + ch / 2;
            CPoint p(int(std::lround(x)), int(std::lround(y)));
            CVec2Temp<double> ll;
            map.GetCroodByPos(ll, p);
            // The cell centre's world pixel lies inside the cell's tile.
            CVec2Temp<double> llCentre = ll;
            CPoint world = GetPixelFromCoord(llCentre.x, llCentre.y, 10, row.scheme);
            const long tileX = long(std::floor(double(world.x) / layer.m_szCell.cx));
            EXPECT_EQ(tileX, cell->m_nX);
            if (row.scheme != 4) {
                const long tileY = long(std::floor(double(world.y) / layer.m_szCell.cy));
                EXPECT_EQ(tileY, cell->m_nY);
            }
        }
    }
}

TEST_F(MapMgrTest, LayoutFlagsItemsAndWakesTheUpdateWorker)
{
    TestMap map;
    map.m_szClient = CSize(300, 200);
    map.m_vCenter = CVec3Temp<double>(0, 0, 3);
    auto* item = new TestItem;
    item->DrawInvalidate(0);
    map.m_items.push_back(item);
    map.SelectLayers(std::vector<int>{101});
    EXPECT_EQ(item->IsDrawInvalidate(), 1);
    EXPECT_TRUE(map.m_evUpdatePoints.Lock(0));
    EXPECT_FALSE(map.m_evUpdatePoints.Lock(0)); // auto-reset
    EXPECT_EQ(map.m_bMapReady, 1);
    map.m_items.clear();
    delete item;
}

TEST_F(MapMgrTest, MovePansByWindowPixelsAndConversionsRoundTrip)
{
    TestMap map;
    map.m_szClient = CSize(640, 480);
    map.m_vCenter = CVec3Temp<double>(116.4, 39.9, 12.25);
    map.SelectLayers(std::vector<int>{101});
    CVec2Temp<double> before(116.4, 39.9);
    map.Move(40, -30); // the map follows the mouse: the old centre moves by (-40, 30)
    map.CalcLayout(1);
    Gdiplus::PointF p;
    map.GetPosByCrood(before, p);
    EXPECT_NEAR(p.X, 320 - 40, 0.01);
    EXPECT_NEAR(p.Y, 240 + 30, 0.01);
    CPoint back(280, 270);
    CVec2Temp<double> ll;
    map.GetCroodByPos(ll, back);
    EXPECT_NEAR(ll.x, 116.4, 1e-4);
    EXPECT_NEAR(ll.y, 39.9, 1e-4);

    CVec2Temp<double> lt, br;
    map.GetViewBound(lt, br);
    EXPECT_LT(lt.x, br.x);
    EXPECT_GT(lt.y, br.y);

    map.ZoomInt(2);
    EXPECT_DOUBLE_EQ(map.m_vCenter.z, 14.0);
    CString title = "Orvanta";
    map.GetLayersCaption(title);
    EXPECT_STREQ(title, "Orvanta - s1");
    std::vector<int> layers;
    map.GetViewLayers(layers);
    EXPECT_EQ(layers, (std::vector<int>{VIEW_PD, 101}));
}

// Paints what the 2D map window paints: every changed cell into its layer
// image, then the layers onto a window picture.
std::unique_ptr<Gdiplus::Bitmap> Paint(TestMap& map)
{
    CSingleLock lock(&map.m_lockLayers, TRUE);
    for (CMapLayer* layer : map.m_layers) {
        layer->UpdateImage();
        Gdiplus::Graphics g(layer->m_pImage);
        for (CMapItem* cell : map.m_cells)
            if (cell->IsStatusChanged(layer->m_pServer->id)) {
                cell->UpdateItemStatus(layer->m_pServer->id);
                map.DrawImage(g, cell, layer);
            }
    }
    auto window = std::make_unique<Gdiplus::Bitmap>(map.m_szClient.cx, map.m_szClient.cy);
    Gdiplus::Graphics g(window.get());
    g.Clear(Gdiplus::Color(0xFF646464));
    for (CMapLayer* layer : map.m_layers)
        layer->DrawLayer(&g, map.m_szClient.cx, map.m_szClient.cy);
    return window;
}

QRgb TileColour(long x, long y)
{
    return qRgb(int(40 + x * 50), int(40 + y * 50), 160);
}

TEST_F(MapMgrTest, DownloadCacheDrawAndRestartFromTheCache)
{
    int connect, total;
    GetWebTimeout(connect, total);
    SetWebTimeout(30000, 60000); // the local server answers every tile
    auto server = std::make_unique<TestHttpServer>();
    // Level 2 has 4 x 4 tiles; each gets its own colour.
    for (long x = 0; x < 4; ++x)
        for (long y = 0; y < 4; ++y)
            server->Set("/2/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                        {200, PngTile(TileColour(x, y))});
    const auto path = m_dir / "web.json";
    std::ofstream(path) << "{\"layers\": [{\"id\": 7, \"name\": \"web\", \"coord\": 1, \"url\": \"" + server->Base() +
                               "/{z}/{x}/{y}.png\"}]}";
    ASSERT_EQ(m_layers->LoadLayers(path.string().c_str()), 1);

    // Centre on the corner of tiles (1, 1) and (2, 2) at level 2, zoom 2.0.
    auto show = [&](TestMap& map) {
        map.m_szClient = CSize(512, 512);
        map.m_vCenter = CVec3Temp<double>(0, 0, 2.0);
        map.SelectLayers(std::vector<int>{7});
        for (CMapItem* cell : map.m_cells)
            EXPECT_EQ(WaitSettled(*cell->m_pItem), DS_LOADED) << cell->m_nX << "," << cell->m_nY;
        return Paint(map);
    };
    auto check = [&](Gdiplus::Bitmap& window) {
        // Window pixel (x, y) shows tile (1 + x / 256, 1 + y / 256).
        for (int wy : {10, 300})
            for (int wx : {10, 300}) {
                Gdiplus::Color c;
                window.GetPixel(wx, wy, &c);
                const QRgb expected = TileColour(1 + wx / 256, 1 + wy / 256);
                EXPECT_EQ(c.GetR(), qRed(expected)) << wx << "," << wy;
                EXPECT_EQ(c.GetG(), qGreen(expected)) << wx << "," << wy;
            }
    };
    theImageMgr = new CImageMgr;
    theImageMgr->OnInitialize(m_dir.string().c_str(), 4);
    {
        TestMap map;
        auto window = show(map);
        check(*window);
        EXPECT_GE(theImageMgr->m_nDownloaded, 4);
        // The image manager goes first at exit; the map must not need it.
        delete theImageMgr;
        theImageMgr = nullptr;
    }
    server.reset();

    theImageMgr = new CImageMgr;
    theImageMgr->OnInitialize(m_dir.string().c_str(), 4);
    TestMap map;
    auto window = show(map);
    check(*window);
    EXPECT_EQ(theImageMgr->m_nDownloaded, 0);
    EXPECT_GE(theImageMgr->m_nCacheHits, 4);
    EXPECT_TRUE(map.Used(std::int64_t(map.m_cells[0]->m_key)));
    EXPECT_FALSE(map.Used(12345));
    SetWebTimeout(connect, total);
}

// A tile of each kind a cache holds: 0 PNG with graded alpha, 1 opaque PNG,
// 2 palette PNG, 3 grey PNG, 4 JPEG; its pattern moves with the tile.
std::string TileBytes(int kind, long x, long y)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    for (int py = 0; py < 256; ++py)
        for (int px = 0; px < 256; ++px)
            image.setPixel(px, py,
                           qRgba(int((px + x * 60) & 255), int((py + y * 60) & 255), (px ^ py) & 255,
                                 kind == 0 || kind == 2 ? (px + py) / 2 : 255));
    const char* format = "PNG";
    if (kind == 1)
        image = image.convertToFormat(QImage::Format_RGB32);
    else if (kind == 2)
        image = image.convertToFormat(QImage::Format_Indexed8);
    else if (kind == 3)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    else if (kind == 4)
        format = "JPG";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

TEST_F(MapMgrTest, AFrameOfCachedTilesDecodedOnThePoolIsTheReferenceDecodeDrawn)
{
    const auto path = m_dir / "cached.json";
    std::ofstream(path) << "{\"layers\": [{\"id\": 7, \"name\": \"cached\", \"coord\": 1, \"url\": "
                           "\"http://127.0.0.1:9/{z}/{x}/{y}.png\"}]}";
    ASSERT_EQ(m_layers->LoadLayers(path.string().c_str()), 1);
    auto layout = [](TestMap& map, CVec3Temp<double> centre = CVec3Temp<double>(20, 10, 2.3)) {
        map.m_szClient = CSize(700, 600);
        map.m_vCenter = centre;
        map.SelectLayers(std::vector<int>{7});
    };
    // Tiles of another place, seen first: the frame's tiles decode into
    // the pixel memory these leave behind.
    const CVec3Temp<double> before(-100, -30, 3.2);
    // The reference: each tile decoded by QImage alone and premultiplied,
    // given to a manager that has no decoders or workers of its own.
    auto reference = std::make_unique<CImageMgr>();
    theImageMgr = reference.get();
    TestMap expected;
    layout(expected);
    ASSERT_GE(expected.m_cells.size(), 6u);
    std::map<unsigned __int64, QImage> tiles;
    {
        CImageFile file;
        ASSERT_TRUE(file.Open((m_dir / "7.").string().c_str(), 0));
        TestMap other;
        layout(other, before);
        for (CMapItem* cell : other.m_cells) {
            const std::string bytes = TileBytes(int(cell->m_nX % 2) * 4, cell->m_nX * 3, cell->m_nY * 3);
            ASSERT_TRUE(file.AddImageData(cell->m_key, bytes.data(), int(bytes.size()), 1));
        }
        for (CMapItem* cell : expected.m_cells) {
            const std::string bytes = TileBytes(int((cell->m_nX + 4 * cell->m_nY) % 5), cell->m_nX, cell->m_nY);
            ASSERT_TRUE(file.AddImageData(cell->m_key, bytes.data(), int(bytes.size()), 1));
            QImage decoded = QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())))
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_FALSE(decoded.isNull());
            tiles[cell->m_key] = decoded;
            cell->m_item->SetImage(std::make_unique<Gdiplus::Bitmap>(decoded, Gdiplus::PixelFormat32bppPARGB));
            cell->m_item->PutStatus(DS_LOADED);
        }
    }
    const QImage want = Paint(expected)->ToQImage();

    auto pool = std::make_unique<CImageMgr>();
    pool->OnInitialize(m_dir.string().c_str(), 1);
    pool->OnOffline(); // every tile comes from the cache file
    theImageMgr = pool.get();
    pool->m_nMemoryTiles = 1; // the frame's requests let the other tiles go
    {
        TestMap other;
        layout(other, before);
        for (CMapItem* cell : other.m_cells)
            ASSERT_EQ(WaitSettled(*cell->m_pItem), DS_LOADED);
    }
    const int hits = pool->m_nCacheHits;
    TestMap map;
    layout(map);
    for (CMapItem* cell : map.m_cells) {
        ASSERT_EQ(WaitSettled(*cell->m_pItem), DS_LOADED) << cell->m_nX << "," << cell->m_nY;
        CSingleLock lock(&cell->m_pItem->m_lock, TRUE);
        const QImage& got = cell->m_pItem->GetImage()->ToQImage();
        EXPECT_EQ(got.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(got == tiles[cell->m_key]) << "tile " << cell->m_nX << "," << cell->m_nY;
    }
    EXPECT_EQ(pool->m_nCacheHits - hits, int(map.m_cells.size()));
    const QImage got = Paint(map)->ToQImage();
    ASSERT_EQ(got.size(), want.size());
    int differ = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            differ += got.pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
    theImageMgr = nullptr;
}

TEST_F(MapMgrTest, TheUserImageLayerIsDrawnWholeOverTheTiles)
{
    TestMap map;
    map.m_szClient = CSize(300, 200);
    map.m_vCenter = CVec3Temp<double>(10, 10, 5.5);
    map.SelectLayers(std::vector<int>{101, MAPSERVER_ID_IMAGE_LAYER});
    ASSERT_EQ(map.m_layers.size(), 2u);
    EXPECT_EQ(map.m_nCoordMap, 1); // the bottom layer's scheme
    const CMapLayer& image = *map.m_layers[1];
    EXPECT_EQ(image.m_pServer->id, -2);
    EXPECT_EQ(image.m_pImageFile, nullptr);
    EXPECT_DOUBLE_EQ(image.m_dScale, 1);
    for (const CMapItem* cell : map.m_cells)
        EXPECT_EQ(cell->m_nServerId, 101);
}

TEST_F(MapMgrTest, ZoomSliderStepsAndDragsTheZoom)
{
    TestMap map;
    map.m_szClient = CSize(400, 400);
    map.m_vCenter = CVec3Temp<double>(116.4, 39.9, 8.0);
    map.SelectLayers(std::vector<int>{101});
    CRgnZoom zoom;
    zoom.Create(&map);
    CPoint plus = zoom.GetPlusRect().CenterPoint(), minus = zoom.GetMinusRect().CenterPoint();
    CPoint outside(300, 300);
    EXPECT_EQ(zoom.OnLButtonDown(outside), 0);
    EXPECT_EQ(zoom.OnLButtonDown(plus), 1);
    EXPECT_DOUBLE_EQ(map.m_vCenter.z, 9.0);
    EXPECT_EQ(zoom.OnLButtonDown(minus), 1);
    EXPECT_DOUBLE_EQ(map.m_vCenter.z, 8.0);
    CPoint at15(zoom.GetBarRect().left + 5, zoom.PositionOf(15));
    EXPECT_EQ(zoom.OnLButtonDown(at15), 1);
    EXPECT_EQ(zoom.m_bHeld, 1);
    EXPECT_DOUBLE_EQ(map.m_vCenter.z, 15.0);
    CPoint at5(zoom.GetBarRect().left + 5, zoom.PositionOf(5));
    EXPECT_EQ(zoom.OnMouseMove(0, at5), 1);
    EXPECT_DOUBLE_EQ(map.m_vCenter.z, 5.0);
    zoom.OnLButtonUp();
    EXPECT_EQ(zoom.OnMouseMove(0, at15), 0);
    EXPECT_EQ(zoom.OnHitTest(outside), 0);
    Gdiplus::Bitmap picture(100, 300);
    Gdiplus::Graphics g(&picture);
    zoom.Draw(&g);
    Gdiplus::Color c;
    picture.GetPixel(zoom.GetPlusRect().left, zoom.GetPlusRect().top, &c);
    EXPECT_EQ(c.GetA(), 255); // the frame
}

} // namespace

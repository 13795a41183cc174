// The 2D map window's own commands: elevation tile numbers, the cell and the
// tile key under a point, the tile status dump, pans, the centre snapshot,
// refresh and the playback steps.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"

#include "basekit/ShellOpen.h"
#include "basekit/Timer.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "planview/DILines.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"

#include <QFile>
#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {

// Checks the 2D map window's commands at two levels. The first tests call CPDView directly, with
// plain numbers or with layers and cells laid out by hand; the later ones start the whole
// application and send command ids through its main window. In the hand-made views a cell belongs
// to a layer by the server id alone, so Server, Layer and Cell must be given matching numbers.
// With the application running, the tests take the view's locks before they read its cells or the
// marker of a drawn item.
MAPSERVER_PTR Server(int id, int index, int coord, const char* name = "test")
{
    auto s = std::make_shared<MAPSERVER>();
    s->id = id;
    s->index = index;
    s->coord = coord;
    s->name = name;
    return s;
}

// A layer laid out by hand: its image at origin, scale s, 256-pixel cells.
CMapLayer* Layer(MAPSERVER_PTR server, double ox, double oy, double scale)
{
    auto* layer = new CMapLayer(std::move(server), nullptr);
    layer->m_dOriginX = ox;
    layer->m_dOriginY = oy;
    layer->m_dScale = scale;
    layer->m_szCell = CSize(256, 256);
    return layer;
}

CMapItem* Cell(int sid, int col, int row, long x = 0, long y = 0, int level = 0)
{
    // The column and row are the place in the layer's grid, while x, y and the level name the tile
    // shown there. They are separate so that a test can tell which of the two was used.
    auto* cell = new CMapItem;
    cell->m_nServerId = sid;
    cell->m_nCol = col;
    cell->m_nRow = row;
    cell->m_nX = x;
    cell->m_nY = y;
    cell->m_nLevel = level;
    return cell;
}

} // namespace

// Both numbers pack a row in the upper 16 bits and a column in the lower 16. SRTM counts 5 degree
// tiles from 1, eastward from -180 and southward from 60, and gives 0 outside its cover. ASTER
// uses the whole degrees rounded down, so negative values fill their half in two's complement.
TEST(MapCommands, ElevationTileNumbers)
{
    // For 116.39, 39.9 the SRTM column is 296.39 / 5 = 59.3, so the 60th, and the row 20.1 / 5 =
    // 4.02, so the 5th. A latitude of -55.5 rounds down to -56, which is 0xFFC8 in 16 bits, and
    // longitude 116 is 0x74.
    struct Row {
        double lon, lat;
        int srtm, aster;
    } const rows[] = {
        {116.39, 39.9, 5 * 65536 + 60, 39 * 65536 + 116}, // SRTM column 60, row 5; ASTER 39, 116
        {116.39, 61, 0, 61 * 65536 + 116},                // north of the SRTM cover
        {116.39, -55.5, 0, int(0xFFC80074)},              // south of it; ASTER -56, 116
        {-0.5, -0.5, 13 * 65536 + 36, -1},                // ASTER -1, -1
        {476.39, 39.9, 5 * 65536 + 60, 39 * 65536 + 116}, // longitude brought back by 360
        {-180, 60, 1 * 65536 + 1, 60 * 65536 + 0xFF4C},   // the corner of both covers
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CPDView::GetSrtmNumber(row.lon, row.lat), row.srtm) << row.lon << ", " << row.lat;
        EXPECT_EQ(CPDView::GetAsterNumber(row.lon, row.lat), row.aster) << row.lon << ", " << row.lat;
    }
}

TEST(MapCommands, TileKeysOfTheSchemes)
{
    // Scheme 1: the source's own key, which names the same tile back.
    const MAPSERVER_PTR mercator = Server(7, 7, 1);
    // The arguments after the server are column, row and level of the cell, then level and row of
    // the camera, then which camera.
    const unsigned __int64 k1 = CPDView::GetTileKey(*mercator, 3, 2, 4, 0, 0, false);
    EXPECT_EQ(k1, mercator->TileKey(3, 2, 4));
    long x = 0, y = 0, level = 0, index = 0;
    CCoordinate::Convert(static_cast<long long>(k1), x, y, level, index);
    EXPECT_EQ((std::vector<long>{x, y, level, index}), (std::vector<long>{3, 2, 4, 7}));
    EXPECT_EQ(GET_INDEX_FROM_URLID(k1), 7);
    // Scheme 8: rows counted from the bottom.
    const MAPSERVER_PTR sogou = Server(8, 8, 8);
    const unsigned __int64 k8 = CPDView::GetTileKey(*sogou, 3, 2, 4, 0, 0, false);
    CCoordinate::Convert(static_cast<long long>(k8), x, y, level, index);
    // Level 4 has 16 rows, so row 2 from the top is row 13 from the bottom. Row 16 would become
    // -1, which is why the next check expects no key.
    EXPECT_EQ((std::vector<long>{x, y, level, index}), (std::vector<long>{3, 16 - 2 - 1, 4, 8}));
    EXPECT_EQ(CPDView::GetTileKey(*sogou, 3, 16, 4, 0, 0, false), 0u) << "a row outside the level";
    // Scheme 11: the camera's level and row, under camera A's or B's base.
    const MAPSERVER_PTR city = Server(11, 54, 11);
    // 99 is a cell level that must not show up in the key; the expected value is built from the
    // camera's 3 and 2.
    const unsigned __int64 a = CPDView::GetTileKey(*city, 5, 6, 99, 3, 2, false);
    const unsigned __int64 b = CPDView::GetTileKey(*city, 5, 6, 99, 3, 2, true);
    EXPECT_EQ(a, CCoordinate::ConvertIndex(5, 6, 3, 2, 0xFFFFC00000000000ull));
    EXPECT_EQ(b, CCoordinate::ConvertIndex(5, 6, 3, 2, 0xFFFF800000000000ull));
    EXPECT_NE(a, b);
    EXPECT_NE(a, CPDView::GetTileKey(*city, 5, 6, 99, 4, 2, false)) << "the camera's level counts, not the cell's";
}

TEST(MapCommands, CellUnderAPoint)
{
    CPDView view;
    const MAPSERVER_PTR server = Server(5, 5, 1);
    view.m_layers.push_back(Layer(server, -100, -50, 1));
    // Four columns and three rows of 256 pixels from (-100, -50), so the grid covers x up to 923
    // and y up to 717. The tile numbers start at 10 and 20 to differ from the columns and rows.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            view.m_cells.push_back(Cell(5, c, r, 10 + c, 20 + r, 6));
    view.m_cells.push_back(Cell(6, 1, 1)); // another layer's cell at the same place
    // The cell is the distance from the origin divided by 256: x 155 is 255 pixels in and still
    // column 0, x 156 is 256 in and column 1. At x -101 the distance is -1, which must not be cut
    // to column 0, and x 924 is just past the last column.
    struct Row {
        int x, y;
        int col, row; // -1: no cell
    } const rows[] = {
        {0, 0, 0, 0},     {155, 0, 0, 0},   {156, 0, 1, 0},   {156, 206, 1, 1}, {-100, -50, 0, 0},
        {-101, 0, -1, -1}, {0, -51, -1, -1}, {923, 717, 3, 2}, {924, 0, -1, -1},
    };
    CMapLayer* layer = view.m_layers.front();
    for (const Row& row : rows) {
        CMapItem* cell = view.GetCellAt(layer, CPoint(row.x, row.y));
        if (row.col < 0) {
            EXPECT_EQ(cell, nullptr) << row.x << ", " << row.y;
            continue;
        }
        ASSERT_NE(cell, nullptr) << row.x << ", " << row.y;
        EXPECT_EQ(cell->m_nServerId, 5);
        EXPECT_EQ(cell->m_nCol, row.col) << row.x << ", " << row.y;
        EXPECT_EQ(cell->m_nRow, row.row) << row.x << ", " << row.y;
    }
    // Zoomed in by half a level and dragged by (30, 0) since the layout.
    layer->m_dScale = 1.5;
    layer->m_ptDrag = CPoint(30, 0);
    // A cell is now 384 pixels wide and the origin has moved from -100 to -70. So 384 pixels in is
    // the first pixel of column 1, and 383 down is the last of row 0.
    CMapItem* cell = view.GetCellAt(layer, CPoint(-70 + 384, -50 + 383));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->m_nCol, 1);
    EXPECT_EQ(cell->m_nRow, 0);
    // The key of the bottom layer's tile there.
    EXPECT_EQ(view.GetTileKeyAt(CPoint(-70 + 384, -50 + 383)), server->TileKey(11, 20, 6));
    // Left of the dragged origin at -70, though it was inside the layer before the drag. No cell
    // means key 0.
    EXPECT_EQ(view.GetTileKeyAt(CPoint(-80, 0)), 0u);
}

TEST(MapCommands, TileStatusDump)
{
    CPDView view;
    view.m_layers.push_back(Layer(Server(5, 5, 1, "甲"), 0, 0, 1));
    view.m_layers.push_back(Layer(Server(6, 6, 1, "乙"), 0, 0, 1));
    auto loaded = std::make_shared<CMapImage>(1, nullptr);
    loaded->PutStatus(DS_LOADED);
    auto failed = std::make_shared<CMapImage>(2, nullptr);
    failed->PutStatus(DS_FAILED);
    // The shared pointer and the raw pointer are set together to the same image. The drawn status
    // is given separately because the dump compares it with the image's own.
    auto attach = [](CMapItem* cell, const std::shared_ptr<CMapImage>& item, int drawn) {
        cell->m_item = item;
        cell->m_pItem = item.get();
        cell->m_nDrawnStatus = drawn;
        return cell;
    };
    view.m_cells.push_back(attach(Cell(5, 0, 0), loaded, DS_LOADED));   // all well: not listed
    view.m_cells.push_back(attach(Cell(5, 1, 0), failed, DS_UNDOWN));   // both listed
    view.m_cells.push_back(attach(Cell(6, 0, 0), loaded, -1));          // never drawn
    view.m_cells.push_back(Cell(6, 1, 0));                               // no tile
    view.m_cells.push_back(attach(Cell(5, 2, 0), loaded, 42));          // a status without a name
    // The lines are grouped by layer, but the number is the cell's place in the whole list: the
    // fifth cell added belongs to layer 5 and shows as 4. The drawn status comes first, then the
    // tile's. Both -1 and the unknown 42 print as DS_SCRAP, and a cell without a tile counts as
    // DS_UNLOAD.
    const CString expected = "*** 5 : 甲 ***\n"
                             "[5]1 :  DS_UNDOWN, DS_FAILED\n"
                             "[5]4 :  DS_SCRAP, DS_LOADED\n"
                             "*** 6 : 乙 ***\n"
                             "[6]2 :  DS_SCRAP, DS_LOADED\n"
                             "[6]3 :  DS_SCRAP, DS_UNLOAD\n";
    EXPECT_EQ(view.GetTileStatusText(), expected);

    std::vector<QUrl> opened;
    // Takes the place of the desktop's opener, so no program starts. It refers to the local list,
    // so the previous opener must be put back before the test ends.
    const SHELL_OPENER previous = SetShellOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const auto folder = testing_support::MakeTempFolder("status");
    const CString path = view.WriteTileStatus(folder.string().c_str());
    EXPECT_EQ(path, CString((folder / "tilestatus.txt").string()));
    QFile file(QString::fromUtf8(path.GetString()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected.GetString());

    // A folder that cannot be made: said, and nothing written.
    testing_support::ScopedMessageBoxAnswers answers;
    // A regular file stands where the parent folder would be, so the folder below it cannot be
    // created.
    std::ofstream(folder / "file") << "x";
    EXPECT_TRUE(view.WriteTileStatus((folder / "file" / "sub").string().c_str()).IsEmpty());
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_TRUE(view.WriteTileStatus("").IsEmpty());
    // The count runs on from the failure above: an empty folder name brings a box of its own.
    EXPECT_EQ(answers.Asked().size(), 2u);
    SetShellOpener(previous);
}

namespace {

class MapWindowCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, which creates the windows that the lines below use.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        // Lets the new size reach the view before the map is placed in it.
        QCoreApplication::processEvents();
        theOption->m_bQualityFirst = 0;
        // The snapshot test looks for this cross in the grabbed picture.
        theOption->m_bShowCenterCross = 1;
        view->Locate(P(116, 40, 6), 0);
    }
    void TearDown() override { app.ExitInstance(); }

    // Goes through the main window, so the test also covers the way from there to the view. The
    // result says whether the command was taken.
    bool Run(UINT id) { return app.GetMainWnd()->OnCommand(id); }

    TestApp app;
    CPDView* view = nullptr;
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the view, which still paints.
        return false;
    }
};

} // namespace

TEST_F(MapWindowCommands, PansOnlyInTheMoveTool)
{
    struct Row {
        UINT id;
        int dx, dy; // the map's pixel moved
    } const rows[] = {{32900, 0, -16}, {32901, 0, 16}, {32940, -16, 0}, {32941, 16, 0}};
    for (const Row& row : rows) {
        // Each row starts from the same place, so the pans do not add up.
        view->Locate(P(116, 40, 6), 0);
        view->SetToolMode(6);
        const P before = view->GetViewCenter();
        ASSERT_TRUE(Run(row.id));
        // The command is taken but does nothing outside the move tool, so the centre must be
        // exactly the same.
        EXPECT_EQ(view->GetViewCenter(), before) << row.id << " in mode 6";
        view->SetToolMode(1);
        Gdiplus::PointF at;
        ASSERT_TRUE(Run(row.id));
        CVec2Temp<double> old(before.x, before.y);
        // Asks where the old centre lies now. For 32900 the map's middle went 16 pixels up, so the
        // old centre is expected at cy / 2 + 16.
        view->GetPosByCrood(old, at);
        // The old centre now lies (dx, dy) pixels away from the window's middle, the other way.
        EXPECT_NEAR(at.X, view->m_szClient.cx / 2 - row.dx, 0.5) << row.id;
        EXPECT_NEAR(at.Y, view->m_szClient.cy / 2 - row.dy, 0.5) << row.id;
    }
}

TEST_F(MapWindowCommands, CentreSnapshotTwiceBringsTheCrossBack)
{
    const int W = view->width(), H = view->height();
    // The cross's green line (smoothed over two pixel rows).
    auto crossAt = [&](const QImage& image) {
        for (int y = H / 2 - 1; y <= H / 2; ++y) {
            // Taken five pixels right of the middle, on the horizontal arm. Green must lead both
            // red and blue by more than 60, so a pale or grey map colour does not pass for the
            // cross.
            const QRgb p = image.pixel(W / 2 + 5, y);
            if (qGreen(p) - qRed(p) > 60 && qGreen(p) - qBlue(p) > 60)
                return true;
        }
        return false;
    };
    // Grabbed before the command, as the reference for the inside of the snapshot later.
    const QImage plain = view->grab().toImage();
    EXPECT_TRUE(crossAt(plain)) << "the centre cross";
    auto check = [&] {
        CCmdUI ui(32707);
        view->OnCmdMsg(32707, &ui);
        return ui.m_nCheck;
    };
    EXPECT_EQ(check(), 0);
    ASSERT_TRUE(Run(32707));
    ASSERT_NE(view->m_pThumb, nullptr);
    EXPECT_EQ(check(), 1);
    const QImage& thumb = view->m_pThumb->Pixels();
    ASSERT_EQ(thumb.size(), QSize(32, 32));
    for (QPoint p : {QPoint(0, 0), QPoint(31, 31), QPoint(31, 10), QPoint(10, 0)})
        EXPECT_EQ(thumb.pixel(p), 0xFF00FF00u) << "the frame at " << p.x() << ", " << p.y();
    for (QPoint p : {QPoint(1, 1), QPoint(16, 16), QPoint(30, 5)})
        EXPECT_EQ(qAlpha(thumb.pixel(p)), 136) << p.x() << ", " << p.y();
    // Its inside is the map around the centre.
    EXPECT_EQ(thumb.pixel(5, 5) & 0xFFFFFF, plain.pixel((W - 32) / 2 + 5, (H - 32) / 2 + 5) & 0xFFFFFF);
    EXPECT_FALSE(crossAt(view->grab().toImage())) << "no cross while the snapshot shows";
    ASSERT_TRUE(Run(32707));
    EXPECT_EQ(view->m_pThumb, nullptr);
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(crossAt(view->grab().toImage())) << "the cross is back";
}

TEST_F(MapWindowCommands, RefreshRepaintsWithoutATileChange)
{
    std::vector<unsigned __int64> keys;
    auto cellKeys = [&] {
        std::vector<unsigned __int64> out;
        // The cells can be replaced while the application runs, so they are read under the layers'
        // lock.
        CSingleLock lock(&view->m_lockLayers, TRUE);
        for (CMapItem* cell : view->m_cells)
            out.push_back(cell->m_key);
        return out;
    };
    keys = cellKeys();
    PaintCounter counter;
    view->installEventFilter(&counter);
    // Paints still waiting from the start are let through before the counter is cleared; what is
    // counted afterwards follows the command.
    QCoreApplication::processEvents();
    counter.paints = 0;
    ASSERT_TRUE(Run(32765));
    // The repaint may be queued and not done inside the command, hence the wait of up to five
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 5000));
    EXPECT_EQ(cellKeys(), keys);
    view->removeEventFilter(&counter);
}

TEST_F(MapWindowCommands, KeyUnderThePressIsTheCellsKey)
{
    // Held to the end of the test, so that the cell pointers compared below stay those of the
    // list.
    CSingleLock lock(&view->m_lockLayers, TRUE);
    ASSERT_FALSE(view->m_layers.empty());
    // The first layer is the bottom one, the layer whose key GetTileKeyAt reports.
    const int sid = view->m_layers.front()->m_pServer->id;
    int checked = 0;
    for (CMapItem* cell : view->m_cells) {
        if (cell->m_nServerId != sid || !cell->m_key)
            continue;
        EXPECT_EQ(view->GetCellAt(view->m_layers.front(), CPoint(cell->m_nCenterX, cell->m_nCenterY)), cell);
        EXPECT_EQ(view->GetTileKeyAt(CPoint(cell->m_nCenterX, cell->m_nCenterY)), cell->m_key);
        ++checked;
    }
    // Cells without a key are skipped above, so this makes sure the loop has really compared some.
    EXPECT_GT(checked, 4);
}

TEST_F(MapWindowCommands, PlaybackStepsMoveARunningLinesMarker)
{
    auto* line = new CDILines;
    line->m_vCoords = {{116, 40}, {116.1, 40.1}, {116.2, 40.2}};
    line->m_runItem.Edit().m_bEnable = 1;
    line->CalcBound();
    view->AddDrawItem(line, 0, 0);
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    // 32715 switches the playback over, so it must be stopped for the command to start it.
    play.m_nRunning = 0;
    Run(32715); // playing
    ASSERT_TRUE(play.m_nRunning);
    // Two steps forward reach the last of the three vertices, the third stays there and does not
    // wrap round, and the step back goes to vertex 1.
    struct Row {
        UINT id;
        int vertex;
    } const rows[] = {{32909, 1}, {32909, 2}, {32909, 2}, {32908, 1}};
    for (const Row& row : rows) {
        ASSERT_TRUE(Run(row.id));
        EXPECT_FALSE(play.m_nRunning) << "a step pauses the playback";
        // Taken after the command and given up at the end of the pass, so the next step runs
        // without the test holding the lock.
        CSingleLock lock(&view->m_lockItems, TRUE);
        EXPECT_EQ(line->m_runItem->m_nCurrent, row.vertex) << row.id;
        EXPECT_EQ(line->m_runItem->m_vPos, line->m_vCoords[size_t(row.vertex)]);
    }
    // Started again because the steps paused it, so that the stop command has something to stop.
    Run(32715);
    ASSERT_TRUE(Run(32913));
    EXPECT_FALSE(play.m_nRunning);
    CSingleLock lock(&view->m_lockItems, TRUE);
    EXPECT_EQ(line->m_runItem->m_nCurrent, 0) << "stop takes the marker to the start";
}

TEST_F(MapWindowCommands, PointAddressWithoutItsServiceSaysSo)
{
    testing_support::ScopedMessageBoxAnswers answers;
    // Stands in for a mouse press; the command takes its point from here.
    view->m_ptPress = CPoint(100, 120);
    CVec2Temp<double> pressed;
    CPoint press = view->m_ptPress;
    // Worked out before the command, which moves the map: afterwards the same pixel would name
    // another place.
    view->GetCroodByPos(pressed, press);
    // The coordinate box opens at the press; OK takes its values.
    QTimer::singleShot(0, [] {
        // Runs inside the box's own event loop, since Run does not return until the box is closed.
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->accept();
    });
    ASSERT_TRUE(Run(32774));
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The box names the service that has no address, so the user can tell which setting is
    // missing.
    EXPECT_NE(answers.Asked()[0].text.Find("ReverseGeocodeService"), -1) << answers.Asked()[0].text.GetString();
    EXPECT_NEAR(view->GetViewCenter().x, pressed.x, 1e-4) << "located at the press first";
    EXPECT_NEAR(view->GetViewCenter().y, pressed.y, 1e-4);
}

// The layer display dialog's list over a catalogue of test layers on the
// real 2D map: rows, check boxes, order, colours, menus, the cache reset and
// the cache import.

#include "app/panels/DlgLayerShow.h"
#include "app/panels/ListLayers.h"
#include "app/views/DlgCacheInfo.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/AppProfile.h"
#include "basekit/DlgProgress.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "tilestore/DlgImageDate.h"
#include "tilestore/DlgTileCoord.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QTableWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Five layers of three companies; the fourth has map scheme 10.
constexpr const char* kCatalogue = R"({
  "companies": ["甲", "乙", "丙"],
  "layers": [
    {"id": 21, "index": 21, "name": "一", "company": 0, "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 1},
    {"id": 22, "index": 22, "name": "二", "company": 1, "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 0},
    {"id": 23, "index": 23, "name": "三", "company": 2, "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 1},
    {"id": 24, "index": 24, "name": "四", "company": 3, "coord": 10, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 0},
    {"id": 25, "index": 25, "name": "五", "company": 4, "coord": 1, "url": "http://127.0.0.1:9/{z}/{x}/{y}.png", "shown": 0}
  ],
  "order": [21, 22, 23, 24, 25]
})";

// Turns catalogue positions, the indices GetLayer takes, into layer ids: with the test catalogue
// {4, 0} gives {25, 21}. Each position must exist, since the result of GetLayer is used unchecked.
std::vector<int> Ids(const std::vector<int>& positions)
{
    std::vector<int> ids;
    for (int pos : positions)
        ids.push_back(theLayers->GetLayer(pos)->id);
    return ids;
}

// Gives each test a running application with the five catalogue layers loaded and a visible list
// over them. Three numberings meet here: a row is a place in the display order, GetDisplayOrder
// turns it into a catalogue position for GetLayer and GetLayerState, and Cache and the map work
// with layer ids. In the initial order, row 1 is position 1 and id 22.
class LayerShow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, because the cast below needs the2dMap to be a real CPDView by
        // then.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        theImageMgr->m_offline = 1;
        const fs::path path = testing_support::MakeTempFolder("catalogue") / "layers.json";
        // The stream is a temporary that dies at the end of this statement, so the file is flushed
        // and closed before LoadLayers reads it.
        std::ofstream(path) << kCatalogue;
        ASSERT_EQ(theLayers->LoadLayers(path.string().c_str()), 5);
        // Several layers may be shown at once; the catalogue starts with both 21 and 23 shown, and
        // a test that wants single layer mode switches it on itself.
        theOption->m_bSingleLayer = 0;
        view->SelectLayers(theLayers->GetEnableLayers());
        // Made only after the catalogue is loaded, so that Fill finds the five layers.
        list = new CListLayers;
        // The tests click and read pixels at positions taken from the item rectangles, so the
        // viewport needs room for all five rows and four columns.
        list->resize(500, 300);
        list->Fill();
        list->show();
        // Lets the show and layout events run, so that the rectangles the tests ask for are final.
        QCoreApplication::processEvents();
    }
    // Also runs when an assertion in SetUp failed; list is then still null and deleting it does
    // nothing. The list goes before ExitInstance because it works on the application's global
    // objects.
    void TearDown() override
    {
        delete list;
        app.ExitInstance();
    }
    // The ids of the layers the map shows, in its order. GetViewLayers puts another value in
    // front, so its result must hold at least that one element for the erase to be valid.
    std::vector<int> MapLayers()
    {
        std::vector<int> ids;
        view->GetViewLayers(ids);
        ids.erase(ids.begin()); // the view's kind
        return ids;
    }
    // The check boxes from top to bottom as 1 and 0, so that a whole list can be compared with one
    // literal vector.
    std::vector<int> Checks()
    {
        std::vector<int> out;
        for (int r = 0; r < list->GetItemCount(); ++r)
            out.push_back(list->GetCheck(r) ? 1 : 0);
        return out;
    }
    // Leaves exactly the given row selected, or none for a negative row. Clearing first keeps the
    // selection of an earlier step out of the next one.
    void Select(int row)
    {
        list->clearSelection();
        if (row >= 0)
            list->SelectRow(row);
    }
    // Takes a layer id, not a row. The tests use the returned cache without deleting it.
    CImageFile* Cache(int id) { return theImageMgr->GetImageFile(id); }

    app_testing::TestApp app;
    CPDView* view = nullptr;
    CListLayers* list = nullptr;
};

TEST_F(LayerShow, RowsShowTheDisplayOrderWithTheShownFlags)
{
    ASSERT_EQ(list->GetItemCount(), 5);
    // These are the "shown" flags of the catalogue, in display order.
    EXPECT_EQ(Checks(), std::vector<int>({1, 0, 1, 0, 0}));
    EXPECT_STREQ(list->GetItemText(0, 0), "1");
    EXPECT_STREQ(list->GetItemText(1, 1), "二");
    EXPECT_STREQ(list->GetItemText(1, 2), "乙");
    EXPECT_STREQ(list->GetItemText(0, 3), "打开");
    EXPECT_STREQ(list->GetItemText(1, 3), "关闭");
    EXPECT_EQ(list->GetColumnCount(), 4);
    EXPECT_STREQ(list->headerItem()->text(3).toUtf8().constData(), "状态");
    // A row names a display position: a new order shows at once.
    ASSERT_TRUE(theLayers->SetDisplayOrder({4, 3, 2, 1, 0}));
    // No Fill is needed after the new order. Row 0 now stands for position 4, hence layer 五. Row 4
    // still reads "5" in column 0 although it shows layer 一: the number belongs to the row, not to
    // the layer.
    EXPECT_STREQ(list->GetItemText(0, 1), "五");
    EXPECT_STREQ(list->GetItemText(4, 0), "5");
    EXPECT_STREQ(list->GetItemText(4, 1), "一");
}

TEST_F(LayerShow, ACheckBoxClickShowsTheLayerAndSingleLayerModeUnchecksTheOthers)
{
    // A click beside the box switches nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
    EXPECT_EQ(Checks(), std::vector<int>({1, 0, 1, 0, 0}));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->GetCheckBoxRect(1).center());
    EXPECT_EQ(Checks(), std::vector<int>({1, 1, 1, 0, 0}));
    // The box reaches the map as well: the newly checked 22 takes its place between 21 and 23 by
    // display order and is not appended at the end.
    EXPECT_EQ(MapLayers(), std::vector<int>({21, 22, 23}));

    theOption->m_bSingleLayer = 1;
    // Three layers are shown before this click, so it has to uncheck rows 0 to 2 besides checking
    // row 4.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->GetCheckBoxRect(4).center());
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 0, 0, 1}));
    EXPECT_EQ(MapLayers(), std::vector<int>({25}));
    // A second click hides it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->GetCheckBoxRect(4).center());
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 0, 0, 0}));
}

TEST_F(LayerShow, UpDownAndResetReorderAndGiveTheMapTheEnabledLayers)
{
    // The steps build on each other: each starts from the order the one before it left, so
    // inserting or moving a step changes the expectations of those after it.
    struct Step {
        int row;            // selected before the step (-1: none)
        char op;            // 'u' up, 'd' down, 'r' reset
        std::vector<int> order; // catalogue positions afterwards
        int selected;
    } steps[] = {
        {0, 'u', {0, 1, 2, 3, 4}, 0}, // the first row up: nothing moves
        {4, 'd', {0, 1, 2, 3, 4}, 4}, // the last row down: nothing moves
        {2, 'u', {0, 2, 1, 3, 4}, 1},
        {1, 'u', {2, 0, 1, 3, 4}, 0},
        {0, 'd', {0, 2, 1, 3, 4}, 1},
        {-1, 'd', {0, 2, 1, 3, 4}, -1}, // no selection: nothing moves
        {3, 'd', {0, 2, 1, 4, 3}, 4},
        {2, 'r', {0, 1, 2, 3, 4}, 2},
    };
    // Traced for the third step: row 2 goes up, positions 1 and 2 swap to {0, 2, 1, 3, 4}, and the
    // selection moves along to row 1. The fourth step therefore selects row 1 to lift the same
    // layer to the top.
    for (const Step& s : steps) {
        Select(s.row);
        if (s.op == 'u')
            list->MoveUp();
        else if (s.op == 'd')
            list->MoveDown();
        else
            list->ResetOrder();
        EXPECT_EQ(theLayers->GetDisplayOrder(), s.order) << s.op << s.row;
        // No selected row counts as -1, as in the steps, so the step without a selection is
        // compared in the same way.
        const std::vector<int> rows = list->GetSelectedRows();
        EXPECT_EQ(rows.empty() ? -1 : rows.front(), s.selected) << s.op << s.row;
        // The map has to get the enabled layers in the new order after each step, also after those
        // that move nothing.
        EXPECT_EQ(MapLayers(), theLayers->GetEnableLayers()) << s.op << s.row;
        // The boxes follow the layers they now show.
        std::vector<int> shown;
        for (int pos : s.order)
            shown.push_back(LayerShown(theLayers->GetLayerState(pos)));
        EXPECT_EQ(Checks(), shown) << s.op << s.row;
    }
    // The last step was a reset, so the display order is again the order of the catalogue.
    EXPECT_EQ(Ids(theLayers->GetDisplayOrder()), std::vector<int>({21, 22, 23, 24, 25}));
}

TEST_F(LayerShow, RowsAreColouredByCompanyModuloThree)
{
    // The highlight of a selected or current row would cover the company colours, so both are
    // taken away before the picture is made.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // Renders the viewport into an image, so the pixels don't depend on what the screen shows or
    // on windows lying over the list.
    const QImage shot = list->viewport()->grab().toImage();
    // The companies of the five rows are 0 to 4, so modulo three rows 3 and 4 use the first and
    // second colour again.
    const QColor backs[3] = {QColor(255, 255, 150), QColor(150, 255, 255), QColor(200, 150, 255)};
    for (int row = 0; row < 5; ++row) {
        const int company = theLayers->GetLayer(theLayers->GetDisplayOrder()[size_t(row)])->company;
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        // The right end of the source column holds no text.
        const QPoint at(cell.right() - 3, cell.center().y());
        EXPECT_EQ(shot.pixelColor(at), backs[company % 3]) << row;
        // The strokes of the row's name are drawn in its text colour (within
        // 40 a channel: the edges are smoothed into the background).
        QColor text, back;
        // Only the text colour is used from here; the background is checked against the literal
        // colours above, independently of GetRowColors.
        CListLayers::GetRowColors(company, text, back);
        const QRect name = list->visualRect(list->model()->index(row, 1));
        bool found = false;
        // One matching pixel in the name cell is enough, so the search stops at the first.
        for (int x = name.left(); x < name.right() && !found; ++x)
            for (int y = name.top(); y < name.bottom() && !found; ++y) {
                const QColor c = shot.pixelColor(x, y);
                found = std::abs(c.red() - text.red()) <= 40 && std::abs(c.green() - text.green()) <= 40 &&
                        std::abs(c.blue() - text.blue()) <= 40;
            }
        EXPECT_TRUE(found) << row;
    }
}

TEST_F(LayerShow, TheLayerMenuDependsOnTheRowAndItsCommandsActOnTheSelectedLayer)
{
    using Menu = std::vector<std::pair<UINT, CString>>;
    // Pairs of command and label. A shown layer offers "关闭" and also "设置"; a hidden one offers
    // "打开" under the same command 57601 and has no "设置".
    const Menu shown = {{57601, "关闭"}, {32760, "设置"}, {32731, "重置缓存"}, {32737, "导入缓存"}, {32932, "缓存信息"}, {32983, "影像日期"}, {32931, "打印索引"}};
    const Menu hidden = {{57601, "打开"}, {32731, "重置缓存"}, {32737, "导入缓存"}, {32932, "缓存信息"}, {32983, "影像日期"}, {32931, "打印索引"}};
    EXPECT_EQ(list->GetLayerMenu(0), shown);
    EXPECT_EQ(list->GetLayerMenu(1), hidden);
    EXPECT_EQ(list->GetLayerMenu(3), hidden) << "a hidden layer of scheme 10";
    // The rows end at 4; a row past the end gives an empty menu.
    EXPECT_TRUE(list->GetLayerMenu(5).empty());
    list->OnOpenAll();
    // Row 3 is the layer of scheme 10. "加载" appears only now that it is shown; the hidden menu
    // above was the same as that of the other layers.
    EXPECT_EQ(list->GetLayerMenu(3),
              Menu({{57601, "关闭"}, {32760, "设置"}, {32736, "加载"}, {32731, "重置缓存"}, {32737, "导入缓存"},
                    {32932, "缓存信息"}, {32983, "影像日期"}, {32931, "打印索引"}}));
    EXPECT_EQ(Checks(), std::vector<int>({1, 1, 1, 1, 1}));
    list->OnCloseAll();
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 0, 0, 0}));
    EXPECT_EQ(CListLayers::GetHeaderMenu(), Menu({{32705, "全部打开"}, {32704, "全部关闭"}}));

    // A click on column 3 offers the menu at the row; "打开" flips its flag.
    QString offered;
    // The click below doesn't return while the menu is open, so the answer is queued first and
    // runs inside the menu's own event loop. It picks the first entry with Return, which closes
    // the menu and lets the click return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            offered += a->text() + ";";
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // OnCloseAll has just hidden all layers, so row 2 offers "打开" first, and choosing it shows
    // that layer alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 3)).center());
    EXPECT_EQ(offered, QString::fromUtf8("打开;重置缓存;导入缓存;缓存信息;影像日期;打印索引;"));
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 1, 0, 0}));
    EXPECT_EQ(LayerShown(theLayers->GetLayerState(2)), 1);

    // The commands on one layer need a selection.
    Select(-1);
    // The result is TRUE although nothing is selected: the command counts as handled, and only its
    // effect is missing.
    EXPECT_TRUE(list->OnLayerCommand(57601));
    EXPECT_EQ(Checks(), std::vector<int>({0, 0, 1, 0, 0}));
    QWidget* opened = nullptr;
    QTimer::singleShot(0, [&] { opened = QApplication::activeModalWidget(); });
    EXPECT_TRUE(list->OnLayerCommand(32932));
    // Without a dialog no event loop has run yet, so the queued look for a modal window is still
    // waiting. The wait lets it fire while opened still exists.
    QTest::qWait(50);
    EXPECT_EQ(opened, nullptr) << "no cache information without a layer";

    // With a layer, its cache information, modal.
    Select(2);
    CDlgCacheInfo* info = nullptr;
    QTimer::singleShot(0, [&] {
        info = dynamic_cast<CDlgCacheInfo*>(QApplication::activeModalWidget());
        // The dialog must be closed from in here, because OnLayerCommand returns only after it
        // ends.
        if (info) {
            EXPECT_EQ(info->m_pServer, list->GetRowServer(2));
            info->reject();
        }
    });
    EXPECT_TRUE(list->OnLayerCommand(32932));
    // Only tells whether the dialog was seen. The pointer is not followed here, since the dialog
    // is already closed.
    EXPECT_NE(info, nullptr);
}

TEST_F(LayerShow, TheLayerMenuShowsTheImageDatesOfItsLayer)
{
    // A tile of layer 22 at the map's centre, cached.
    const MAPSERVER_PTR server = theLayers->GetMapServerById(22);
    const CVec3Temp<double> centre = view->GetViewCenter();
    // The level is the whole part of the view's zoom: a zoom of 12.7 would give level 12. The tile
    // is cached under the key of exactly that level, so the dialog should find a date in one row
    // only.
    const TILE_COORD tile = CDlgTileCoord::PointToTile(*server, centre.x, centre.y, int(std::floor(centre.z)));
    ASSERT_TRUE(Cache(22)->AddImageData(tile.key, "tile", 4, 1));
    QString layer, date;
    // A repeating timer instead of a single shot, because two windows need an answer in turn:
    // first the menu, then the dialog its command opens. Each tick handles whichever is open.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (a->text() == QString::fromUtf8("影像日期"))
                    menu->setActiveAction(a);
            // Triggers the entry made active in the loop; without that loop Return would not reach
            // "影像日期".
            QTest::keyClick(menu, Qt::Key_Return);
        } else if (auto* dialog = dynamic_cast<CDlgImageDate*>(QApplication::activeModalWidget())) {
            layer = dialog->findChild<QLabel*>(ControlName(CDlgImageDate::IDC_LAYER))->text();
            auto* table = dialog->findChild<QTableWidget*>(ControlName(CDlgImageDate::IDC_DATES));
            // Joins the levels of all rows that have a date. A second cached level would lengthen
            // the text, for example "9" and "10" to "910", so the comparison below also proves
            // that there is just one.
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, CDlgImageDate::COLUMN_DATE)->text() != QString::fromUtf8(CDlgImageDate::NOT_CACHED))
                    date += table->item(r, CDlgImageDate::COLUMN_LEVEL)->text();
            dialog->reject();
        }
    });
    poll.start(5);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 3)).center());
    poll.stop();
    // The cache folder outlives the test.
    Cache(22)->RemoveImage(tile.key);
    EXPECT_EQ(layer, QString::fromUtf8("图层: 乙 - 二"));
    EXPECT_EQ(date, QString::number(int(std::floor(centre.z)))) << "the one level cached at the centre";
}

TEST_F(LayerShow, TheCacheIsEmptiedOnlyAfterTwoYes)
{
    CImageFile* cache = Cache(22);
    ASSERT_NE(cache, nullptr);
    // The tiles get the keys 1, 2 and 3. The counts below are absolute, so this cache has to hold
    // no other tiles when the test starts.
    for (unsigned __int64 key = 1; key <= 3; ++key)
        ASSERT_TRUE(cache->AddImageData(key, "tile", 4, 1));
    Select(1);
    {
        // The answers are handed out in the order of the questions: Yes to the first, No to the
        // second. Each block has its own set, which ends with the block.
        testing_support::ScopedMessageBoxAnswers answers({IDYES, IDNO});
        list->OnLayerCommand(32731);
        ASSERT_EQ(answers.Asked().size(), 2u);
        EXPECT_STREQ(answers.Asked()[0].text, CListLayers::RESET_QUESTION);
        EXPECT_STREQ(answers.Asked()[1].text, CListLayers::RESET_AGAIN);
    }
    // One Yes is not enough; all three tiles are still there.
    EXPECT_EQ(cache->GetImageCount(), 3);
    {
        testing_support::ScopedMessageBoxAnswers answers({IDNO});
        list->OnLayerCommand(32731);
        // A No to the first question ends the matter, and the second is not asked.
        EXPECT_EQ(answers.Asked().size(), 1u);
    }
    EXPECT_EQ(cache->GetImageCount(), 3);
    {
        testing_support::ScopedMessageBoxAnswers answers({IDYES, IDYES});
        list->OnLayerCommand(32731);
    }
    EXPECT_EQ(cache->GetImageCount(), 0);
}

// A source cache of the layer with count tiles of a few bytes each.
void WriteSourceCache(const fs::path& folder, int id, int count)
{
    // A local object, gone when the function returns and thus before a test opens the same cache
    // for reading.
    CImageFile source;
    // Open takes the path without its extension, up to and including the dot: id 21 gives "21."
    // here and the file 21.kts.
    ASSERT_TRUE(source.Open((folder.string() + "/" + std::to_string(id) + ".").c_str(), 0));
    std::vector<std::pair<unsigned __int64, std::vector<BYTE>>> tiles;
    // Tile i has the key 1000 + i and 8 to 12 bytes of the value i modulo 256, so a test can work
    // out the content of a tile from its key.
    for (int i = 0; i < count; ++i)
        tiles.push_back({static_cast<unsigned __int64>(1000 + i), std::vector<BYTE>(size_t(8 + i % 5), BYTE(i))});
    // A failed assertion leaves only this function; the calling test goes on and fails at its own
    // checks.
    ASSERT_EQ(source.AddImageDataBatch(tiles, 0), count);
}

// Picks the folder in the folder dialog as a user would.
void AnswerFolder(const fs::path& folder, QString* title = nullptr)
{
    // Must be called before the command that opens the dialog. The code runs after this function
    // has returned, so it holds its own copy of the folder, while title has to stay alive until
    // the dialog is answered.
    QTimer::singleShot(0, [folder, title] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (title)
            *title = dialog->windowTitle();
        EXPECT_TRUE(testing_support::ChooseFile(*dialog, folder));
    });
}

TEST_F(LayerShow, TheImportCopiesEveryTileOfTheSourceCache)
{
    const fs::path folder = testing_support::MakeTempFolder("import-source");
    WriteSourceCache(folder, 23, 1000);
    CImageFile* target = Cache(23);
    ASSERT_NE(target, nullptr);
    // Key 1000 is also the first key of the source, but with other content, so the import meets
    // one tile that is already there. The total is therefore 1000 and not 1001.
    ASSERT_TRUE(target->AddImageData(1000, "kept", 4, 1));
    Select(2);
    QString title;
    AnswerFolder(folder, &title);
    list->OnLayerCommand(32737);
    EXPECT_EQ(title, QString::fromUtf8("导入图层数据"));
    EXPECT_EQ(target->GetImageCount(), 1000);
    std::vector<BYTE> tile;
    ASSERT_TRUE(target->GetImageData(1999, tile));
    // Key 1999 is tile 999 of the source: 8 + 999 % 5 = 12 bytes, each 999 modulo 256 = 231.
    EXPECT_EQ(tile, std::vector<BYTE>(size_t(8 + 999 % 5), BYTE(999)));
    ASSERT_TRUE(target->GetImageData(1000, tile));
    EXPECT_EQ(tile.size(), 4u) << "a tile the layer has is kept";
    // The chosen folder is remembered with a slash at its end.
    EXPECT_EQ(OpenAppProfile()->value("recent/LayerImport").toString().toStdString(), folder.string() + "/");
}

TEST_F(LayerShow, TheWorkerReportsProgressToOneAndClosesTheDialog)
{
    const fs::path folder = testing_support::MakeTempFolder("import-worker");
    WriteSourceCache(folder, 21, 1000);
    CDlgProgress progress(CListLayers::IMPORT_PROGRESS);
    // The job and the dialog are locals used by both threads, so they must outlive the worker's
    // use of them. The results are read only after DoModal has returned.
    IMPORT_LAYER job;
    job.progress = &progress;
    job.id = 21;
    // The worker expects the folder with its closing slash, the form in which the list also
    // remembers it.
    job.folder = (folder.string() + "/").c_str();
    ASSERT_TRUE(progress.m_thread.StartThread("ImportLayerThread", [&job] { return CListLayers::ImportLayerThread(&job); }));
    // Nobody presses a button here: the dialog ends because the worker closes it, and IDOK tells a
    // finished import.
    EXPECT_EQ(progress.DoModal(), IDOK);
    EXPECT_TRUE(job.opened);
    EXPECT_EQ(job.imported, 1000);
    // m_fProgress is shared with the worker and is read under the dialog's lock.
    CSingleLock lock(&progress.m_cs, TRUE);
    EXPECT_EQ(progress.m_fProgress, 1.0f);
    EXPECT_EQ(Cache(21)->GetImageCount(), 1000);
}

TEST_F(LayerShow, AFolderWithoutTheLayersCacheSaysSoAndWritesNothingThere)
{
    const fs::path folder = testing_support::MakeTempFolder("import-empty");
    WriteSourceCache(folder, 99, 3); // another layer's cache
    // Counting the entries also catches extra files that opening a missing cache might leave under
    // another name.
    const auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    // Compared with the count from before and not with zero, because the layer's own cache may
    // already hold tiles.
    const int tiles = Cache(21)->GetImageCount();
    Select(0);
    testing_support::ScopedMessageBoxAnswers answers({IDOK});
    AnswerFolder(folder);
    list->OnLayerCommand(32737);
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The message has to name the file that was looked for, built from the id of the selected
    // layer.
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find("21.kts"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "21.kts"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
    EXPECT_EQ(Cache(21)->GetImageCount(), tiles);
}

TEST_F(LayerShow, ASourceCacheThatCannotBeReadIsReported)
{
    const fs::path folder = testing_support::MakeTempFolder("import-damaged");
    // 4096 equal bytes are a file with the right name but no cache content, so the import gets
    // past the check for existence and has to fail on reading.
    testing_support::WriteFileBytes(folder / "24.kts", std::vector<unsigned char>(4096, 'x'));
    const int tiles = Cache(24)->GetImageCount();
    Select(3);
    testing_support::ScopedMessageBoxAnswers answers({IDOK});
    AnswerFolder(folder);
    list->OnLayerCommand(32737);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find("无法读取缓存数据"), std::string::npos);
    EXPECT_EQ(Cache(24)->GetImageCount(), tiles);
    // The unreadable file must stay byte for byte as it was, neither repaired nor replaced by an
    // empty cache.
    EXPECT_EQ(testing_support::ReadFileBytes(folder / "24.kts"), std::vector<unsigned char>(4096, 'x'));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "nothing made beside it";
}

TEST_F(LayerShow, TheApplicationRunsTheDialogAndTheSingleLayerSwitchIsSavedAtOnce)
{
    QString title;
    int rows = 0;
    // Runs while OnAppCommand is inside the modal dialog. The dialog is left with reject on
    // purpose: the switch must be saved by the click itself and not by an OK.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDlgLayerShow*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        rows = dialog->m_list->GetItemCount();
        dialog->m_chkSingle->click();
        dialog->reject();
    });
    const std::string options = theOption->GetPathOption().GetString();
    // A missing options file counts as empty, so the comparison at the end works whether or not
    // the file existed before.
    const auto before = fs::exists(options) ? testing_support::ReadFileBytes(options) : std::vector<unsigned char>();
    ASSERT_TRUE(app.OnAppCommand(32743, nullptr));
    EXPECT_EQ(title, QString::fromUtf8("显示图层设置"));
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(theOption->m_bSingleLayer, 1);
    // Saved at once: the options file changed.
    ASSERT_TRUE(fs::exists(options));
    EXPECT_NE(testing_support::ReadFileBytes(options), before);
}

TEST_F(LayerShow, AStoppedImportKeepsWhatWasCopied)
{
    const fs::path folder = testing_support::MakeTempFolder("import-stop");
    WriteSourceCache(folder, 25, 2500);
    CImageFile source;
    ASSERT_TRUE(source.Open((folder.string() + "/25.").c_str(), 1));
    CImageFile* target = Cache(25);
    std::vector<std::pair<int, int>> told;
    // The callback gets the tiles done and the total and returns whether to go on. At 1500 of 2500
    // it says no; the tiles counted up to then are already stored, so the result and the target's
    // count are both 1500.
    const int read = CListLayers::ImportLayerCache(*target, source, [&](int done, int count) {
        told.push_back({done, count});
        return done < 1500;
    });
    EXPECT_EQ(read, 1500);
    EXPECT_EQ(target->GetImageCount(), 1500) << "the last batch is kept too";
    // The first report comes before any tile is copied and already carries the total.
    EXPECT_EQ(told.front(), std::make_pair(0, 2500));
    EXPECT_EQ(told.back(), std::make_pair(1500, 2500)) << "no report of a finish";
}

} // namespace

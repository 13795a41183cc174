// The boundary library page: listing level by level, the import into an
// empty library, drawing and taking away areas on the real 2D map, and the
// empty tree's hint and help.

#include "app/panels/AdminPolyTree.h"
#include "app/panels/AdminPolyImport.h"
#include "app/panels/tests/AdminPolyFixture.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/AppHelp.h"
#include "basekit/JTabCtrlBar.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace admin_poly_testing;
using app_testing::TestApp;

namespace {

// A path has no trailing slash of its own: "/tmp/home" becomes "/tmp/home/", the form in which the
// tree, the import and the level database get their folder. Callers pass c_str() of this
// temporary, so the pointer is good only for the duration of that one call.
std::string SlashedFolder(const fs::path& path) { return path.string() + "/"; }

// Reads the items that exist now, in tree order, and loads nothing. A parent that was never
// selected therefore gives an empty list. A null parent stands for the top level.
std::vector<std::string> Names(const CAdminPolyTree& tree, HTREEITEM parent)
{
    std::vector<std::string> out;
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i)
        out.push_back((parent ? parent->child(i) : tree.topLevelItem(i))->text(0).toStdString());
    return out;
}

// Looks among the direct children only, because a name such as "Centre" occurs under both
// countries and needs its parent to be told apart. A null parent means the top level, so a nested
// Find whose inner search fails goes on among the countries.
HTREEITEM Find(const CAdminPolyTree& tree, HTREEITEM parent, const char* name)
{
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        HTREEITEM item = parent ? parent->child(i) : tree.topLevelItem(i);
        if (item->text(0) == QString::fromUtf8(name))
            return item;
    }
    return nullptr;
}

// Runs the action on every popup or modal window that shows while it lives.
class ScopedWindowAnswer {
public:
    // A menu or dialog runs an event loop of its own, and the statement that opened it does not
    // return until it closes. The timer fires inside that loop, every 5 ms, and so can act on the
    // window. An action that returns true is finished with that window, which the "answered"
    // property records; false means that it is offered again at the next tick.
    explicit ScopedWindowAnswer(std::function<bool(QWidget*)> action) : m_action(std::move(action))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
                if (w && !w->property("answered").toBool() && m_action(w))
                    w->setProperty("answered", true);
        });
        m_timer.start(5);
    }

private:
    // Declared before the timer and therefore destroyed after it, so no tick can call an action
    // that is already gone.
    std::function<bool(QWidget*)> m_action;
    QTimer m_timer;
};

// Each test gets two folders: m_source with the boundary shapefiles and m_home as a library that
// stays empty until Import is called. Tests of the empty library simply leave that call out.
class AdminPolyTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = testing_support::MakeTempFolder("source");
        m_home = testing_support::MakeTempFolder("home");
        WriteTwoCountries(m_source);
    }
    void Import()
    {
        // The import is a local object, gone before the test opens a tree on the same library. The
        // assertion below leaves only this helper when it fails, not the calling test.
        CAdminPolyImport job(SlashedFolder(m_home).c_str());
        ASSERT_TRUE(job.Run(m_source.string().c_str()));
    }
    fs::path m_source, m_home;
};

} // namespace

TEST_F(AdminPolyTreeTest, ListsTheTopLevelThenAnItemsAreasOnItsFirstSelectionOnly)
{
    Import();
    CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
    // The names listed are those from the level-0 name column, not the folder names "CI" and "GH".
    ASSERT_EQ(Names(tree, nullptr), (std::vector<std::string>{"Côte d'Ivoire", "Ghana"}));
    HTREEITEM ci = Find(tree, nullptr, "Côte d'Ivoire");
    HTREEITEM gh = Find(tree, nullptr, "Ghana");
    EXPECT_EQ(tree.GetItemImage(ci), CAdminPolyTree::IMAGE_HIDDEN);
    // Nothing below a country is read in advance; the children come with the selection that
    // follows.
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);

    tree.SelectItem(ci);
    EXPECT_EQ(Names(tree, ci), (std::vector<std::string>{"Centre", "Lagunes"}));

    // An area added later is not listed: the item is never loaded twice.
    {
        CAdminPolyAdo level1;
        ASSERT_EQ(level1.OpenLevelDatabase(1, SlashedFolder(m_home).c_str()), 1);
        // The new area gets the country's record id as its parent, which is the item data of the
        // tree item. It would thus be listed if the level were read again. The block closes this
        // second database before the tree is used further.
        ASSERT_TRUE(level1.AddRecord(int(tree.GetItemData(ci)), "Abidjan", {Square(-4, 5, 1)}));
    }
    // Going to Ghana first makes the later step back to Côte d'Ivoire a real change of selection.
    // Selecting the current item again would prove nothing about loading twice.
    tree.SelectItem(gh);
    EXPECT_EQ(Names(tree, gh), (std::vector<std::string>{"Centre"}));
    tree.SelectItem(ci);
    EXPECT_EQ(Names(tree, ci), (std::vector<std::string>{"Centre", "Lagunes"}));

    // Level 2 under each "Centre" from its own parent. (Accra, whose level-1
    // name matched nothing, has Ghana's level-0 id as its parent; that id is
    // also the id of Côte d'Ivoire's "Centre", so it is listed there too.)
    tree.SelectItem(Find(tree, ci, "Centre"));
    EXPECT_TRUE(Find(tree, Find(tree, ci, "Centre"), "Yamoussoukro"));
    tree.SelectItem(Find(tree, gh, "Centre"));
    EXPECT_EQ(Names(tree, Find(tree, gh, "Centre")), (std::vector<std::string>{"Cape Coast"}));
}

// A damaged level must cost only that level: the countries are still listed, and the damaged file
// is left as it was found.
TEST_F(AdminPolyTreeTest, ALevelFileThatIsNoDatabaseLeavesItsLevelEmpty)
{
    Import();
    // Level 1 has its own file in the library's data folder, so overwriting it leaves level 0
    // intact.
    const fs::path level1 = m_home / "data" / "wap1.dat";
    const std::string garbage(4096, 'x');
    testing_support::WriteFileBytes(level1, std::vector<unsigned char>(garbage.begin(), garbage.end()));
    CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
    // Both countries still come from the untouched level-0 file.
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    HTREEITEM ci = Find(tree, nullptr, "Côte d'Ivoire");
    tree.SelectItem(ci);
    EXPECT_EQ(ci->childCount(), 0);
    // Opening the level must not replace the unreadable file with a fresh database, so its 4096
    // bytes are compared with what was written.
    const auto bytes = testing_support::ReadFileBytes(level1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), garbage);
}

TEST_F(AdminPolyTreeTest, ImportIntoAnEmptyLibraryIsListedAtOnce)
{
    CRegFile reg;
    // The page keeps its settings through the global theRegFile. A local store takes its place
    // here, so the test sees just what the import wrote; the old pointer is put back at the end.
    CRegFile* previous = theRegFile;
    theRegFile = &reg;
    {
        // The inner block destroys the tree while theRegFile still points to the local store, so
        // the destructor never meets the restored one.
        CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
        ASSERT_EQ(tree.topLevelItemCount(), 0);
        tree.ImportFolder(m_source.string().c_str());
        EXPECT_EQ(Names(tree, nullptr), (std::vector<std::string>{"Côte d'Ivoire", "Ghana"}));
        // The key holds the folder name of the last country imported, "GH", and not its display
        // name "Ghana".
        EXPECT_EQ(reg.GetString(CAdminPolyTree::LAST_ENTRY_KEY, "").str(), "GH");
    }
    theRegFile = previous;
}

TEST_F(AdminPolyTreeTest, ContextMenuImportAsksForTheFolderAndImports)
{
    CRegFile reg;
    CRegFile* previous = theRegFile;
    theRegFile = &reg;
    // The stored folder is the parent of the source, so two things can be told apart: the dialog
    // must start at the parent, and afterwards the key must hold the chosen folder itself.
    reg.SetString(CAdminPolyTree::IMPORT_FOLDER_KEY, SlashedFolder(m_source.parent_path()).c_str());
    {
        CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
        tree.resize(300, 400);
        tree.show();
        QString title, start;
        // It has to exist before the event is sent, because the menu and the dialog both open and
        // close within that one sendEvent call. The same action serves both windows and tells them
        // apart by type.
        ScopedWindowAnswer answer([&](QWidget* w) {
            if (auto* menu = qobject_cast<QMenu*>(w)) {
                EXPECT_EQ(menu->actions().size(), 1);
                QAction* import = menu->actions().first();
                EXPECT_EQ(import->text().toStdString(), "导入");
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(import).center());
                return true;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                // Title and start folder are noted before the choice is made, because choosing
                // moves the dialog to another folder and closes it.
                title = dialog->windowTitle();
                start = dialog->directory().absolutePath();
                EXPECT_TRUE(testing_support::ChooseFile(*dialog, m_source));
                return true;
            }
            // Any other window is left alone and looked at again at the next tick.
            return false;
        });
        // The event carries the same point twice, in viewport and in screen coordinates: the first
        // finds the item under the mouse, the second places a menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), tree.viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(tree.viewport(), &event);
        EXPECT_EQ(title.toStdString(), "导入地名");
        // absolutePath gives no trailing slash, so the comparison is with the bare parent path
        // although the stored text had one.
        EXPECT_EQ(start.toStdString(), m_source.parent_path().string());
        EXPECT_EQ(Names(tree, nullptr), (std::vector<std::string>{"Côte d'Ivoire", "Ghana"}));
        EXPECT_EQ(reg.GetString(CAdminPolyTree::IMPORT_FOLDER_KEY, "").str(), SlashedFolder(m_source));
    }
    theRegFile = previous;
}

TEST_F(AdminPolyTreeTest, EmptyTreeShowsTheHintAndAClickAsksForItsHelp)
{
    CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
    tree.resize(200, 300);
    tree.show();
    QApplication::processEvents();
    // The hint is painted and not a widget, so the test has to look for its pixels in a picture of
    // the viewport.
    const QImage shot = tree.viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Counts clearly red pixels only. Smoothed letter edges blend into the background and
            // may fall outside these limits, which is why the total below is a loose lower bound.
            if (c.red() > 120 && c.green() < 80 && c.blue() < 80) {
                ++red;
                // Every red pixel must keep the hint's margins: 10 pixels from the left and 20
                // from the top.
                EXPECT_GE(x, 10);
                EXPECT_GE(y, 20);
            }
        }
    // Without this count a tree that paints no hint would pass the margin checks, as the loop
    // would have nothing to test.
    EXPECT_GT(red, 50);

    std::vector<std::pair<UINT, UINT>> asked;
    // SetAppHelp hands back the function it replaces. That one is restored before the assertions,
    // since the lambda refers to a local vector and a failing assertion would leave the test with
    // the lambda still installed.
    const APP_HELP_FUNCTION before = SetAppHelp([&](UINT id, UINT command) { asked.emplace_back(id, command); });
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(100, 150));
    SetAppHelp(before);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(UINT(10031), UINT(15)));
}

namespace {

// The running program with its real 2D map.
class AdminPolyMapTest : public AdminPolyTreeTest {
protected:
    void SetUp() override
    {
        AdminPolyTreeTest::SetUp();
        // The library is filled before the program starts, so a page that the frame makes finds
        // its data there.
        Import();
        // Both switches must be set before InitInstance, which is where the program builds its map
        // and its pages.
        app.m_bRealMap = true;
        app.m_bSideBarPages = true;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(the2dMap);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        // Starts the map far from both countries. The centre near (-1.5, 6.5) that is checked
        // later can then only come from the page moving the view.
        view->Locate(CVec3Temp<double>(116.5, 39.5, 10), 0);
    }
    // A test's own tree is a local of the test body and is destroyed before this runs, so it can
    // still reach the map while it goes.
    void TearDown() override { app.ExitInstance(); }

    // Collects the line items under the map's item lock and skips items of other kinds. The
    // pointers outlive the lock, so they hold only until the next click that takes an area away.
    std::vector<CDILines*> Lines()
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        std::vector<CDILines*> out;
        for (CDI_Base* item : view->m_items)
            if (auto* line = dynamic_cast<CDILines*>(item))
                out.push_back(line);
        return out;
    }
    // The item must be laid out and its parent expanded, or IconRect has no place on the screen
    // for the click.
    void ClickIcon(CAdminPolyTree& tree, HTREEITEM item)
    {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.IconRect(item).center());
    }

    TestApp app;
    CPDView* view = nullptr;
};

} // namespace

TEST_F(AdminPolyMapTest, TheFrameAddsThePage)
{
    ASSERT_NE(theLeftBar, nullptr);
    auto* page = dynamic_cast<CAdminPolyTree*>(theLeftBar->GetView(CAdminPolyTree::CAPTION));
    ASSERT_NE(page, nullptr);
}

TEST_F(AdminPolyMapTest, IconClicksDrawAndTakeAwayExactlyTheirArea)
{
    CAdminPolyTree tree(nullptr, SlashedFolder(m_home).c_str());
    tree.resize(300, 400);
    tree.show();
    QApplication::processEvents();
    HTREEITEM ci = Find(tree, nullptr, "Côte d'Ivoire");
    HTREEITEM gh = Find(tree, nullptr, "Ghana");
    ASSERT_TRUE(ci && gh);
    ASSERT_TRUE(Lines().empty());

    // A click on the label selects (and lists the areas below) only.
    const QRect label = tree.visualItemRect(ci);
    // Five pixels in from the right end of the row is well clear of the icon, so this click must
    // select without drawing.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(label.right() - 5, label.center().y()));
    EXPECT_EQ(tree.currentItem(), ci);
    EXPECT_EQ(ci->childCount(), 2);
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(tree.IsAreaShown(ci));

    // Ghana: three rings, three lines.
    ClickIcon(tree, gh);
    EXPECT_TRUE(tree.IsAreaShown(gh));
    EXPECT_EQ(tree.GetItemImage(gh), CAdminPolyTree::IMAGE_SHOWN);
    // The tag combines level 0 with the record id, and each line of the area carries it as its
    // owner. It is the link by which the second click finds the lines again.
    const int ghanaTag = CAdminPolyTree::OwnerTag(0, int(tree.GetItemData(gh)));
    std::vector<std::string> names;
    for (CDILines* line : Lines()) {
        EXPECT_EQ(line->m_nLineWidth, 1);
        EXPECT_EQ(line->m_nOwner, ghanaTag);
        // Five points are one closed square: four corners and the first one repeated.
        EXPECT_EQ(line->m_vCoords.size(), 5u);
        names.push_back(line->m_strName.str());
    }
    // Each ring becomes a line of its own, named after the area with the ring's index.
    EXPECT_EQ(names, (std::vector<std::string>{"Ghana-0", "Ghana-1", "Ghana-2"}));
    // The view fits the three squares (-3..0, 5..8).
    const CVec3Temp<double> centre = view->GetViewCenter();
    // The middle of -3..0 is -1.5 and the middle of 5..8 is 6.5.
    EXPECT_NEAR(centre.x, -1.5, 0.05);
    EXPECT_NEAR(centre.y, 6.5, 0.05);

    // A level-1 area with the same record id as Ghana's.
    HTREEITEM centreCI = Find(tree, ci, "Centre");
    ASSERT_NE(centreCI, nullptr);
    // The child has to be visible before its icon can be clicked.
    tree.expandItem(ci);
    QApplication::processEvents();
    // With equal ids in two levels, only the level part of the tag can keep the two areas apart.
    // This precondition gives the next clicks their meaning.
    ASSERT_EQ(tree.GetItemData(centreCI), tree.GetItemData(gh));
    ClickIcon(tree, centreCI);
    // Ghana's three lines and the one of "Centre".
    EXPECT_EQ(Lines().size(), 4u);

    // The second click on Ghana takes away its three lines only.
    ClickIcon(tree, gh);
    EXPECT_FALSE(tree.IsAreaShown(gh));
    EXPECT_EQ(tree.GetItemImage(gh), CAdminPolyTree::IMAGE_HIDDEN);
    const std::vector<CDILines*> left = Lines();
    // Removal by record id alone would have taken this line too and left none.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->m_strName.str(), "Centre-0");
    EXPECT_TRUE(tree.IsAreaShown(centreCI));
    ClickIcon(tree, centreCI);
    EXPECT_TRUE(Lines().empty());
}

namespace {

// The usual test program with side bar pages on, but with the boundary page's own option off.
class NoBoundaryPageApp : public TestApp {
public:
    NoBoundaryPageApp() { m_bSideBarPages = true; }

protected:
    int LoadOptions() override
    {
        const int loaded = TestApp::LoadOptions();
        // Set after the base class has loaded the options, so that loading cannot turn the page on
        // again.
        theOption->m_SideBar.m_bWorldBoundary = 0;
        return loaded;
    }
};

} // namespace

TEST(AdminPolyFrame, SwitchedOffTheFrameMakesNoPage)
{
    NoBoundaryPageApp app;
    ASSERT_TRUE(app.InitInstance({}));
    // Without the page the side bar may be missing altogether, and both outcomes count as no page.
    EXPECT_TRUE(!theLeftBar || !theLeftBar->GetView(CAdminPolyTree::CAPTION));
    app.ExitInstance();
}

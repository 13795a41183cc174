// The frame's commands through the routing (active view, frame,
// application): full screen, the proxy settings, help and context help, the
// map service manager and the air-quality settings, dropped files, the GPS
// notice, the hot key that hides, and the contact text.

#include "app/shell/tests/AppTestSupport.h"
#include "testing/FileDialogTesting.h"

#include "airwatch/Pm25.h"
#include "basekit/AppHelp.h"
#include "basekit/JChildBar.h"
#include "opt/ColorToolBar.h"
#include "planview/DI_Base.h"
#include "satfix/ComGPS.h"
#include "testing/Testing.h"
#include "tileserve/WmtsMgr.h"
#include "transfile/DlgKmz.h"
#include "transfile/FileDialogKmzImport.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using app_testing::FakeView;
using app_testing::TestApp;

namespace {

// The help topics asked for while it lives.
class RecordingHelp {
public:
    // Puts its own handler in place of the current help and keeps the old one for the destructor.
    // The handler captures this, so the object must stay where it is while installed.
    RecordingHelp()
    {
        m_previous = SetAppHelp([this](UINT id, UINT command) { m_topics.emplace_back(id, command); });
    }
    // Gives back the handler found at construction. Nested replacements must therefore end in
    // reverse order, as locals of one scope do.
    ~RecordingHelp() { SetAppHelp(std::move(m_previous)); }
    std::vector<std::pair<UINT, UINT>> m_topics;

private:
    APP_HELP_FUNCTION m_previous;
};

// Closes the first modal dialog that opens (of the given kind when named),
// and records its title.
void CloseNextDialog(QString* title)
{
    // Has to be called before the command that opens the dialog, because a modal dialog blocks its
    // caller and the shot then runs in the dialog's own loop. It looks once only, and title must
    // live until then. A null title is allowed.
    QTimer::singleShot(0, [title] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal()) {
                if (title)
                    *title = dialog->windowTitle();
                dialog->reject();
                // Stops at the first match, so a second modal dialog would stay open.
                return;
            }
    });
}

// Finds the menu entry that carries the command id in its data, at any depth, since findChildren
// searches recursively. Entries that open a submenu are passed over. Gives null when there is
// none.
QAction* FindMenuAction(QMenuBar* bar, UINT id)
{
    for (QAction* action : bar->findChildren<QAction*>())
        if (action->data().toUInt() == id && !action->menu())
            return action;
    return nullptr;
}

// Starts a whole application for each test and ends it afterwards, so state kept in the frame does
// not pass from one test to the next within the process. What the application saves, such as the
// dock layout, can still carry over.
class FrameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.m_mapService = 1;
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        ASSERT_NE(frame, nullptr);
        // The cast is unchecked: InitInstance must have made a FakeView the active view.
        view = static_cast<FakeView*>(theActiveView);
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed, so the application is ended in
    // that case as well.
    void TearDown() override { app.ExitInstance(); }

    // The state the routing gives a command: handled, enabled, checked.
    struct STATE {
        bool handled = false, enabled = false, checked = false;
        bool operator==(const STATE&) const = default;
    };
    // Asks the view, then the frame, then the application, and stops at the first that handles the
    // command. It asks the fixture's view, not theActiveView, which matters to tests that swap the
    // latter. When nobody handles the command, enabled and checked are just the initial values of
    // CCmdUI, so handled has to be looked at first.
    STATE Update(UINT id)
    {
        CCmdUI ui(id);
        STATE s;
        s.handled = (view && view->OnCmdMsg(id, &ui)) || frame->OnCmdMsg(id, &ui) || app.OnCmdMsg(id, &ui);
        s.enabled = ui.m_bEnabled;
        s.checked = ui.m_nCheck != 0;
        return s;
    }

    TestApp app;
    CMainFrame* frame = nullptr;
    FakeView* view = nullptr;
};

TEST_F(FrameCommands, EachCommandThroughTheRouting)
{
    RecordingHelp help;
    struct Case {
        UINT id;
        bool enabled;  // state before
        std::function<void()> arrange;
        std::function<void()> check; // state after OnCommand
    };
    QString title;
    // The order of the rows matters. The first 32723 row enters full screen and the second leaves
    // it again. Topics pile up in help, so the rows that count them clear the list first. Rows
    // that open a modal dialog arm its closing in arrange, since OnCommand does not return while
    // the dialog is open.
    const Case cases[] = {
        {32723, true, nullptr, [&] { EXPECT_TRUE(frame->IsFullScreen()); }},
        {32723, true, nullptr, [&] { EXPECT_FALSE(frame->IsFullScreen()); }},
        {32763, true, [&] { CloseNextDialog(&title); }, [&] { EXPECT_FALSE(title.isEmpty()) << "the proxy list"; }},
        {57667, true, nullptr, [&] { EXPECT_EQ(help.m_topics.back().first, CMainFrame::HELP_INDEX_TOPIC); }},
        {57671, true, [&] { help.m_topics.clear(); }, [&] { EXPECT_EQ(help.m_topics.size(), 1u); }},
        {57670, true, [&] { help.m_topics.clear(); }, [&] { EXPECT_EQ(help.m_topics.size(), 1u); }},
        {57669, true, nullptr, [&] { EXPECT_TRUE(frame->IsContextHelpMode()); }},
        {32881, true, [&] { CloseNextDialog(&title); }, [&] { EXPECT_EQ(title, QString::fromUtf8("地图服务")); }},
    };
    for (const Case& c : cases) {
        title.clear();
        // The state is taken before arrange and before the command runs, so it shows what the menu
        // would offer at that moment.
        const STATE before = Update(c.id);
        EXPECT_TRUE(before.handled) << c.id;
        EXPECT_EQ(before.enabled, c.enabled) << c.id;
        if (c.arrange)
            c.arrange();
        EXPECT_TRUE(frame->OnCommand(c.id)) << c.id;
        c.check();
    }
    // The mode was switched on by the 57669 row and is still on here, because the 32881 row after
    // it does not end it.
    EXPECT_TRUE(Update(57669).checked) << "the context-help mode is checked while on";
    QTest::keyClick(frame->GetViewHost(), Qt::Key_Escape);
    EXPECT_FALSE(frame->IsContextHelpMode()) << "Esc ends the mode";

    // Full screen is off in a Google Earth view.
    FakeView earth(VIEW_GEAPP, nullptr);
    // Only theActiveView changes. Update still asks the fixture's view first, so the disabled
    // answer has to come from code that looks at theActiveView.
    CChildView* previous = theActiveView;
    theActiveView = &earth;
    EXPECT_FALSE(Update(32723).enabled);
    theActiveView = previous;

    // The air-quality settings follow the readings' object.
    EXPECT_TRUE(Update(32982).handled);
    // Compared with the pointer instead of a fixed value, so the check holds whether or not the
    // object exists in this run.
    EXPECT_EQ(Update(32982).enabled, thePm25 != nullptr);
}

TEST_F(FrameCommands, HelpCommandsAreLeftOutWithoutHelp)
{
    // The application installs its help; take it away for this test.
    struct NoHelp {
        // The initialiser itself removes the help, as SetAppHelp returns the handler it replaces.
        // The destructor puts that one back before TearDown ends the application.
        APP_HELP_FUNCTION m_previous = SetAppHelp({});
        ~NoHelp() { SetAppHelp(std::move(m_previous)); }
    } noHelp;
    ASSERT_FALSE(HasAppHelp());
    for (UINT id : {57667u, 57671u, 57670u, 57669u})
        EXPECT_FALSE(Update(id).handled) << id;
    // The menu follows the routing only when refreshed: an entry whose command nobody handles is
    // hidden, and it returns at the next refresh after a handler is installed.
    frame->UpdateCommandUI();
    QAction* tutorial = FindMenuAction(frame->menuBar(), 57670);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_FALSE(tutorial->isVisible());
    // Created after noHelp and so destroyed first. It puts back the empty handler, then noHelp
    // puts back the application's.
    RecordingHelp help;
    frame->UpdateCommandUI();
    EXPECT_TRUE(tutorial->isVisible());
    EXPECT_TRUE(tutorial->isEnabled());
}

TEST_F(FrameCommands, ContextHelpOpensTheTopicOfTheWindowClicked)
{
    RecordingHelp help;
    // Only the outer widget gets a help id, so a click on the inner one shows whether the search
    // climbs to the parent. The view host owns both.
    auto* panel = new QWidget(frame->GetViewHost());
    auto* inner = new QWidget(panel);
    panel->setGeometry(0, 0, 50, 50);
    inner->setGeometry(0, 0, 20, 20);
    SetContextHelpId(panel, 10137);
    ASSERT_TRUE(frame->OnCommand(57669));
    // One click both opens the topic and ends the mode, which is why the command is given again
    // before the next context click.
    QTest::mouseClick(inner, Qt::LeftButton);
    ASSERT_EQ(help.m_topics.size(), 1u);
    EXPECT_EQ(help.m_topics[0], std::make_pair(10137u, HELP_CONTEXT_COMMAND)) << "the parent's id";
    EXPECT_FALSE(frame->IsContextHelpMode());
    // A click outside the mode is a click.
    QTest::mouseClick(inner, Qt::LeftButton);
    EXPECT_EQ(help.m_topics.size(), 1u);
    // A window without an id gets the index.
    ASSERT_TRUE(frame->OnCommand(57669));
    QTest::mouseClick(frame->GetViewHost(), Qt::LeftButton);
    ASSERT_EQ(help.m_topics.size(), 2u);
    EXPECT_EQ(help.m_topics[1].first, CMainFrame::HELP_INDEX_TOPIC);
    // F1 on a window with an id.
    QTest::keyClick(inner, Qt::Key_F1);
    ASSERT_EQ(help.m_topics.size(), 3u);
    EXPECT_EQ(help.m_topics[2].first, 10137u);
}

TEST_F(FrameCommands, FullScreenKeepsTheBarsAsTheyWere)
{
    QStatusBar* status = frame->statusBar();
    // This bar is hidden beforehand while bar 0 stays shown. A leave that simply showed every bar
    // would pass for bar 0 but fail for this one.
    CColorToolBar* exportBar = frame->GetToolBars()[2];
    exportBar->hide();
    // Shown or not as earlier tests left the remembered layout: kept either way.
    const bool attrHidden = frame->GetAttrBar()->isHidden();
    ASSERT_FALSE(status->isHidden());
    // Watches one menu object: the pointer turns null if the menu bar is rebuilt. value(0) gives
    // null for an empty list, which the next line rules out.
    QPointer<QMenu> firstMenu = frame->menuBar()->findChildren<QMenu*>().value(0);
    ASSERT_FALSE(firstMenu.isNull());

    frame->OnFullScreen();
    // Two separate states are checked: the frame's own flag here, and Qt's window state on the
    // next line.
    EXPECT_TRUE(frame->IsFullScreen());
    EXPECT_TRUE(frame->isFullScreen());
    EXPECT_TRUE(frame->menuBar()->isHidden());
    EXPECT_TRUE(status->isHidden());
    for (CColorToolBar* bar : frame->GetToolBars())
        EXPECT_TRUE(bar->isHidden());

    frame->OnFullScreen();
    EXPECT_FALSE(frame->IsFullScreen());
    EXPECT_FALSE(frame->isFullScreen());
    EXPECT_FALSE(frame->menuBar()->isHidden());
    EXPECT_FALSE(status->isHidden());
    EXPECT_TRUE(exportBar->isHidden()) << "hidden before, hidden after";
    EXPECT_EQ(frame->GetAttrBar()->isHidden(), attrHidden);
    EXPECT_FALSE(frame->GetToolBars()[0]->isHidden());
    // The first leave built the menu afresh, with the tool-bars popup, the
    // import formats and the map service.
    EXPECT_TRUE(firstMenu.isNull());
    // The top titles come from the bar's own actions, the submenu titles from a recursive search,
    // since those menus lie deeper.
    QStringList tops;
    for (QAction* top : frame->menuBar()->actions())
        tops << top->text();
    EXPECT_TRUE(tops.contains(QString::fromUtf8("查看(&V)"))) << tops.join(",").toStdString();
    QStringList subs;
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>(QString(), Qt::FindChildrenRecursively))
        subs << menu->title();
    EXPECT_TRUE(subs.contains(QString::fromUtf8("工具条")));
    EXPECT_TRUE(subs.contains(QString::fromUtf8("导入")));
    EXPECT_NE(FindMenuAction(frame->menuBar(), 40005), nullptr) << "the KML/KMZ import row";
    EXPECT_NE(FindMenuAction(frame->menuBar(), 32881), nullptr) << "the map service";
    // Later leaves keep that menu.
    QPointer<QMenu> secondMenu = frame->menuBar()->findChildren<QMenu*>().value(0);
    // One more round, in and out. The menu built by the first leave must survive it.
    frame->OnFullScreen();
    frame->OnFullScreen();
    EXPECT_FALSE(secondMenu.isNull());
    // The dock layout saved at the end keeps every bar for the next tests.
    exportBar->show();
}

TEST_F(FrameCommands, EscLeavesFullScreenWithoutAUserShortcutTable)
{
    // The pass with the table has to come first, because the reset below is not undone.
    for (bool table : {true, false}) {
        // The getter gives a const reference, so the cast is needed to empty the frame's own
        // table.
        if (!table)
            const_cast<HACCEL&>(frame->GetAccelTable()).reset();
        frame->OnFullScreen();
        ASSERT_TRUE(frame->IsFullScreen());
        // With the claim set, the view would count a run if Esc also went out as this command. The
        // count must stay 0 in both passes.
        view->m_nClaimed = 32749; // the user table's Esc
        QTest::keyClick(frame->GetViewHost(), Qt::Key_Escape);
        EXPECT_FALSE(frame->IsFullScreen()) << table;
        EXPECT_EQ(view->m_nRuns, 0) << "the key left full screen and did nothing else";
    }
    // Not full screen, Esc is the user's key again.
    view->m_nClaimed = 0;
}

class DropFiles : public FrameCommands {
protected:
    // Drops the files (a file not there yet is made with one byte);
    // afterDrop runs once the drop has been taken, before the import it asks for.
    void Drop(const QStringList& names, const std::function<void()>& afterDrop = {})
    {
        // Sends the drag-enter and then the drop, as a real drag would. Both are delivered at
        // once, but the import itself is only posted and runs in processEvents at the end.
        // Whatever afterDrop posts is queued behind it and so finds the import dialog open.
        QList<QUrl> urls;
        for (const QString& name : names) {
            const auto path = folder / name.toStdString();
            // A file the test has written beforehand keeps its contents.
            if (!std::filesystem::exists(path))
                std::ofstream(path) << "x";
            urls << QUrl::fromLocalFile(QString::fromStdString(path.string()));
        }
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame, &drop);
        if (afterDrop)
            afterDrop();
        QCoreApplication::processEvents();
    }
    // Made anew for each test, so a file left by one test cannot stop Drop from creating its own
    // in another.
    std::filesystem::path folder = testing_support::MakeTempFolder("drop");
};

TEST_F(DropFiles, OnlyTheFirstFileIsImported)
{
    QStringList chosen, filters;
    int dialogs = 0;
    QTimer watch;
    // A repeating timer, not a single shot, so that a dialog opened for the second or third file
    // would be counted as well. Rejecting each dialog lets the import return without reading the
    // one-byte file.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                ++dialogs;
                chosen = fd->selectedFiles();
                filters = fd->nameFilters();
                fd->reject();
            }
    });
    watch.start(5);
    Drop({"a.kml", "b.gpx", "c.plt"});
    // Leaves time for about ten more ticks of 5 ms, in which a further dialog would show up in the
    // count.
    QTest::qWait(50);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen[0].endsWith("a.kml")) << chosen[0].toStdString();
    ASSERT_EQ(filters.size(), 1) << "the KML/KMZ row only";
    EXPECT_TRUE(filters[0].contains("*.kml"));
    EXPECT_NE(frame->GetImportDialog(), nullptr) << "made on first use";
    // The frame's close deletes it.
    QPointer<CDlgKmz> dialog = frame->GetImportDialog();
    // Closes the frame ahead of TearDown, which still runs ExitInstance afterwards.
    frame->CloseFrame();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(frame->GetImportDialog(), nullptr);
}

TEST_F(DropFiles, AnUnknownKindIsSaidAndNothingElse)
{
    // Message boxes are answered and recorded while this lives, so the test is not held up by one.
    testing_support::ScopedMessageBoxAnswers answers;
    // The unknown file comes first and decides alone: the KML behind it is not tried, so no import
    // dialog is made.
    Drop({"notes.xyz", "a.kml"});
    QTest::qWait(20);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CMainFrame::UNSUPPORTED_FILE);
    EXPECT_EQ(frame->GetImportDialog(), nullptr);
    // An empty drop does nothing.
    frame->OnDropFiles({});
    // A list holding one empty name is treated like an empty list. The count below stays at 1 for
    // both.
    frame->OnDropFiles({QString()});
    EXPECT_EQ(answers.Asked().size(), 1u);
}

namespace {

// A map view that keeps the items it is given.
class ItemView : public FakeView {
public:
    // Makes itself the active view for as long as it lives, so that imported items reach it. As a
    // local it hides the fixture's view and gives theActiveView back before TearDown.
    ItemView() : FakeView(VIEW_PD, nullptr), m_previous(theActiveView) { theActiveView = this; }
    ~ItemView() override { theActiveView = m_previous; }
    // Takes over the items and empties the caller's vector, so that each has one owner. Returns
    // the number held in total, not the number just added.
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int, int) override
    {
        for (CDI_Base* item : items)
            m_items.emplace_back(item);
        items.clear();
        return int(m_items.size());
    }
    std::vector<std::unique_ptr<CDI_Base>> m_items;

private:
    CChildView* m_previous;
};

// The import file dialog as the next posted event finds it: its filters, then OK.
void AcceptImportDialog(QStringList& filters, const QString& choose = {})
{
    // Holds filters by reference, so the list must live until the shot has run, while choose is
    // copied. If no import dialog is open by then, filters stays empty and the caller's size check
    // fails.
    QTimer::singleShot(0, [&filters, choose] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogKmzImport*>(w); fd && fd->isVisible()) {
                filters = fd->nameFilters();
                // Without a name, the file the dialog already has selected is accepted, as after a
                // drop. From the menu nothing has been dropped, so the caller names the file.
                if (choose.isEmpty())
                    fd->accept();
                else
                    testing_support::ChooseFile(*fd, choose.toStdString());
            }
    });
}

// True only if the program ends by itself within 120000 ms, two minutes, with exit code 0. A
// program that cannot be started gives false too.
bool RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST_F(DropFiles, DrawingsAndOpenStreetMapReachTheirReaders)
{
    // A DXF from ogr2ogr, a DWG no reader can open, an OSM way.
    const auto geojson = folder / "line.geojson";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ogr2ogr reads it.
    std::ofstream(geojson) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                              R"("geometry":{"type":"LineString","coordinates":[[116,39],[117,40],[118,39]]}}]})";
    ASSERT_TRUE(RunTool("ogr2ogr", {"-f", "DXF", QString::fromStdString((folder / "plan.dxf").string()),
                                    QString::fromStdString(geojson.string())}));
    // The length is given because the text holds zero bytes: 6 characters, 3 zeros and 7
    // characters make 16. Without it the string would end after AC1015.
    std::ofstream(folder / "plan.dwg") << std::string("AC1015\0\0\0garbage", 16);
    std::ofstream(folder / "roads.osm") << "<osm><node id='1' lat='39' lon='116'/><node id='2' lat='40' lon='117'/>"
                                           "<way id='3'><nd ref='1'/><nd ref='2'/><tag k='name' v='路'/></way></osm>";
    // For each file, the filter pattern expected, the number of items the view must receive, and
    // whether a message is due. The DWG gives no item, but it must reach its reader and be
    // reported by name, not refused as an unsupported kind.
    const struct {
        const char* name;
        const char* pattern;
        size_t items;
        bool told; // the reader's own message
    } cases[] = {
        {"plan.dxf", "*.dxf", 1, false},
        {"plan.dwg", "*.dwg", 0, true},
        {"roads.osm", "*.osm", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view and new answers for each file, so the counts start at zero.
        ItemView view;
        testing_support::ScopedMessageBoxAnswers answers;
        QStringList filters;
        Drop({c.name}, [&filters] { AcceptImportDialog(filters); });
        ASSERT_EQ(filters.size(), 1) << "the file's own row";
        EXPECT_TRUE(filters[0].contains(c.pattern)) << filters[0].toStdString();
        EXPECT_EQ(view.m_items.size(), c.items);
        ASSERT_EQ(answers.Asked().size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(answers.Asked()[0].text.Find("plan.dwg"), -1) << answers.Asked()[0].text.str();
            EXPECT_NE(answers.Asked()[0].text, CMainFrame::UNSUPPORTED_FILE);
        }
    }
}

TEST_F(DropFiles, TheImportDialogNamesItsFilesInChinese)
{
    const struct {
        const char* name;
        const char* filter;
    } cases[] = {
        {"points.csv", "CSV 文件 (*.csv)"},
        {"track.nmea", "GPS NMEA 记录文件 (*.nmea)"},
        {"track.gpx", "GPX 轨迹文件 (*.gpx)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates an empty file, so that Drop finds it there and does not write its one byte.
        std::ofstream(folder / c.name) << "";
        ItemView view;
        // Takes any message a reader may give about the empty file. Only the filter text is
        // checked here.
        testing_support::ScopedMessageBoxAnswers answers;
        QStringList filters;
        Drop({c.name}, [&filters] { AcceptImportDialog(filters); });
        ASSERT_EQ(filters.size(), 1);
        EXPECT_EQ(filters[0].toStdString(), c.filter);
    }
}

TEST_F(DropFiles, TheImportMenuOpensAnOsmFile)
{
    const auto osm = folder / "area.osm";
    // The way runs 1, 2, 3 and back to 1, so it is closed and becomes a polygon. Node 3 carries a
    // name and becomes a text as well, while nodes 1 and 2 have no tags and add nothing. That
    // makes the two items expected below.
    std::ofstream(osm) << "<osm><node id='1' lat='39' lon='116'/><node id='2' lat='40' lon='117'/>"
                          "<node id='3' lat='39' lon='118'><tag k='name' v='顶点'/></node>"
                          "<way id='4'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='1'/></way></osm>";
    QMenu* file = nullptr;
    // The entry is reached from the top menu down, as a user would, which also proves where it
    // sits. The title is matched by its beginning only, so a shortcut letter after it does no
    // harm.
    for (QAction* top : frame->menuBar()->actions())
        if (top->text().startsWith(QString::fromUtf8("文件")))
            file = top->menu();
    ASSERT_NE(file, nullptr);
    QMenu* import = nullptr;
    for (QAction* item : file->actions())
        if (item->menu() && item->text() == QString::fromUtf8("导入"))
            import = item->menu();
    ASSERT_NE(import, nullptr);
    QAction* osmItem = nullptr;
    QStringList texts;
    for (QAction* item : import->actions()) {
        texts << item->text();
        if (item->text().contains("*.osm"))
            osmItem = item;
    }
    // Each of the two formats must have exactly one entry.
    EXPECT_TRUE(texts.filter("*.dwg").size() == 1 && texts.filter("*.dxf").size() == 1) << texts.join(", ").toStdString();
    for (const QString& text : texts)
        EXPECT_TRUE(text.contains(QString::fromUtf8("文件"))) << text.toStdString();
    ASSERT_NE(osmItem, nullptr) << texts.join(", ").toStdString();

    ItemView view;
    testing_support::ScopedMessageBoxAnswers answers;
    QStringList filters;
    // Must be armed before the trigger, which opens the dialog and returns only after it has
    // closed.
    AcceptImportDialog(filters, QString::fromStdString(osm.string()));
    osmItem->trigger();
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].contains("*.osm"));
    EXPECT_TRUE(answers.Asked().empty());
    ASSERT_EQ(view.m_items.size(), 2u);
    EXPECT_EQ(view.m_items[0]->Type(), DI_POLYGON);
    EXPECT_EQ(view.m_items[1]->Type(), DI_TEXT);
    EXPECT_EQ(view.m_items[1]->m_strName.str(), "顶点");
}

// A view that counts the GPS notices it gets.
class GpsView : public FakeView {
public:
    // Unlike ItemView it does not install itself; the test sets theActiveView and puts it back.
    GpsView() : FakeView(VIEW_PD, nullptr) {}
    void SetGpsData() override { ++m_nGps; }
    int m_nGps = 0;
};

TEST_F(FrameCommands, TheGpsNoticeGoesToTheActiveView)
{
    GpsView gps;
    CChildView* previous = theActiveView;
    theActiveView = &gps;
    PostMessage(frame, CComGPS::WM_GPS_DATA, 0, 0);
    // The notice is posted, not sent, so it reaches the frame only when the events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(gps.m_nGps, 1);
    theActiveView = previous;
    // Without a view it is dropped.
    theActiveView = nullptr;
    // Nothing can be counted without a view; the step passes if handling the notice does not fail
    // on the null pointer.
    PostMessage(frame, CComGPS::WM_GPS_DATA, 0, 0);
    QCoreApplication::processEvents();
    theActiveView = previous;
}

TEST_F(FrameCommands, WithoutGlobalKeysTheHideKeyMinimises)
{
    // The offscreen platform has no root window to grab on.
    ASSERT_FALSE(frame->HasGlobalHotKeys());
    // The keys are counted even though none could be grabbed from the system.
    EXPECT_EQ(frame->GetHotKeyCount(), 3);
    // The same key works as a switch: the first press minimises the window, the second brings it
    // back. Qt still reports a minimised window as visible.
    frame->OnHotKey(CMainFrame::HOTKEY_HIDE);
    EXPECT_TRUE(frame->isMinimized());
    EXPECT_TRUE(frame->isVisible()) << "a hidden window would get no key back";
    frame->OnHotKey(CMainFrame::HOTKEY_HIDE);
    EXPECT_FALSE(frame->isMinimized());
}

TEST_F(FrameCommands, TheContactTextShowsOnWideWindows)
{
    QLabel* contact = frame->GetContactText();
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(frame->menuBar()->cornerWidget(Qt::TopRightCorner), contact);
    EXPECT_TRUE(contact->text().contains("#ff0000"));
    EXPECT_TRUE(contact->text().contains("#0000ff"));
    // Leaves any maximised state first, so that the widths set below take effect.
    frame->showNormal();
    // The limit itself is still too narrow: the text is hidden at exactly CONTACT_MIN_WIDTH and
    // appears one pixel above it.
    frame->resize(CMainFrame::CONTACT_MIN_WIDTH, 500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(contact->isHidden());
    frame->resize(CMainFrame::CONTACT_MIN_WIDTH + 1, 500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(contact->isHidden());
}

TEST_F(FrameCommands, TheToolBarPopupListsTheBarsAndTogglesThem)
{
    // Qt leaves the popup to the caller, so it has to be deleted here.
    std::unique_ptr<QMenu> popup(frame->createPopupMenu());
    ASSERT_NE(popup, nullptr);
    for (CColorToolBar* bar : frame->GetToolBars()) {
        QAction* entry = nullptr;
        // Entries are matched to their bars by title, so each bar needs a title of its own.
        for (QAction* a : popup->actions())
            if (a->text() == bar->windowTitle())
                entry = a;
        ASSERT_NE(entry, nullptr) << bar->windowTitle().toStdString();
        // The saved dock layout decides how a bar starts.
        const bool shown = !bar->isHidden();
        EXPECT_EQ(entry->isChecked(), shown);
        // Triggered twice, so each bar ends as it started and the layout remembered for later
        // tests is unchanged.
        entry->trigger();
        EXPECT_EQ(bar->isHidden(), shown) << bar->windowTitle().toStdString();
        entry->trigger();
        EXPECT_EQ(bar->isHidden(), !shown);
    }
}

TEST(FrameCapture, PathsOfSnapshotsAndRecordings)
{
    // A fixed time with single-digit parts shows the zero padding and the two-digit year: 4 March
    // 2026, 5:06:07 becomes 26-03-04 05-06-07. The second argument names the subfolder.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_STREQ(CMainFrame::GetCapturePath("/c/", "snap", when, "png"), "/c/snap/26-03-04 05-06-07.png");
    EXPECT_STREQ(CMainFrame::GetCapturePath("/c/", "avi", when, "wmv"), "/c/avi/26-03-04 05-06-07.wmv");
    const char* const exts[] = {"jpg", "png", "bmp", "tif", "gif"};
    for (int f = 0; f < 5; ++f)
        EXPECT_STREQ(CMainFrame::GetSnapshotExt(f), exts[f]);
    // An index outside 0 to 4 falls back to jpg.
    EXPECT_STREQ(CMainFrame::GetSnapshotExt(9), "jpg");
}

} // namespace

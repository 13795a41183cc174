/*
 * Tests the placemark dialog from file filters to drawn items: which kinds of file are offered,
 * who reads a file, how its placemarks become rows, and how selected rows become labels, lines and
 * polygons. RecordingView makes itself the active view and the 2D map, so the items and calls the
 * dialog sends out can be inspected. Importers sit in a table shared by the class, so the two
 * helper structs swap entries and put them back when they go out of scope. Views and importers
 * must therefore be in place before the dialog or a filter is asked. The import option dialog is
 * tested separately through a settings object of its own.
 */
#include "transfile/DlgKmz.h"

#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/TestView.h"
#include "testing/Testing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QStandardPaths>
#include <QTreeWidget>

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The test view as the active view and the 2D map, recording what the
// dialog asks of it.
class RecordingView : public CTestView {
public:
    // m_previous is filled in the initializer list, before the body overwrites both globals; read
    // later, it would hold this view itself.
    explicit RecordingView(VIEW_TYPE type = VIEW_PD) : CTestView(type), m_previous{theActiveView, the2dMap}
    {
        theActiveView = this;
        the2dMap = this;
    }
    // Views must end in the reverse order of their creation, or a global would be left pointing at
    // a destroyed view.
    ~RecordingView() override
    {
        theActiveView = m_previous[0];
        the2dMap = m_previous[1];
    }
    void ImportKmz(const char* path) override { m_imported.push_back(path); }
    // The pointer is recorded as it comes, null included, since a null call is how the dialog
    // clears the selection.
    void SelectDrawItem(CDI_Base* item) override { m_selected.push_back(item); }

    std::vector<std::string> m_imported;
    std::vector<CDI_Base*> m_selected;

private:
    CChildView* m_previous[2];
};

class Dialog : public CDlgKmz {
public:
    Dialog()
    {
        QStandardPaths::setTestModeEnabled(true);
    }
    // Builds a row without a file. The colour is in KML byte order, alpha, blue, green, red, so
    // 0xff0000ff is opaque red. AddPlace takes over ownership of the place.
    void Add(const char* name, const char* coords, int width = 0, uint32_t color = 0)
    {
        auto place = std::make_unique<KMZ_PLACE>();
        place->name = name;
        place->coords = coords;
        place->width = width;
        place->color = color;
        AddPlace(std::move(place));
    }
    void Select(std::initializer_list<int> rows)
    {
        // Clearing first makes the given rows the whole selection rather than an addition to the
        // last one.
        List()->clearSelection();
        for (int row : rows)
            List()->topLevelItem(row)->setSelected(true);
    }
    // Checked, rows with several points become lines; unchecked, they become polygons.
    void SetLine(bool line) { findChild<QCheckBox*>("1219")->setChecked(line); }
};

// An importer that records its calls; keeps the dialog shown for type 0.
std::vector<std::pair<std::string, int>> g_calls;
int FakeImporter(CDlgKmz&, const char* path, int type)
{
    g_calls.emplace_back(path, type);
    return type == 0 ? 1 : 0;
}

// Fakes for every row's kind for the life of a test.
struct AllImporters {
    // The 15 extensions and KML together make only 14 filter rows, because some share a row, as
    // dxf and dwg do. KML and KMZ are not listed: the dialog reads them without a registered
    // importer.
    const char* exts[15] = {"kps", "plt", "wpt", "gpx", "nmea", "txt", "dat", "log", "kcd", "shp", "rtk", "csv", "dxf", "dwg", "osm"};
    CDlgKmz::Importer previous[15] = {};
    AllImporters()
    {
        // RegisterImporter returns the entry it replaces, which may be null, and that value is
        // what the destructor registers again.
        for (int i = 0; i < 15; ++i)
            previous[i] = CDlgKmz::RegisterImporter(exts[i], FakeImporter);
    }
    // The real importers that the library registered come back.
    ~AllImporters()
    {
        for (int i = 0; i < 15; ++i)
            CDlgKmz::RegisterImporter(exts[i], previous[i]);
    }
};

// Only the KML reader for the life of a test: the importers the library
// registered are taken out and come back.
struct KmlOnly {
    const char* exts[15] = {"kps", "plt", "wpt", "gpx", "nmea", "txt", "dat", "log", "kcd", "shp", "rtk", "csv", "dxf", "dwg", "osm"};
    CDlgKmz::Importer previous[15] = {};
    KmlOnly()
    {
        // Registering null takes the kind out, so it disappears from the filters and the menu.
        for (int i = 0; i < 15; ++i)
            previous[i] = CDlgKmz::RegisterImporter(exts[i], nullptr);
    }
    ~KmlOnly()
    {
        for (int i = 0; i < 15; ++i)
            CDlgKmz::RegisterImporter(exts[i], previous[i]);
    }
};

} // namespace

TEST(DlgKmz, FilterLookUp)
{
    // The look-up ignores case and a leading dot or "*.", but the whole extension must match: "t"
    // is part of several extensions and still gives -1, as does the empty text. Extensions of one
    // kind give the same row, so kml and kmz are both 1.
    const struct {
        const char* text;
        int row;
    } rows[] = {{".gpx", 3}, {"gpx", 3}, {"*.gpx", 3}, {"*.kml", 1}, {"KMZ", 1}, {"csv", 11}, {"kps", 0},
                {"t", -1}, {"s", -1}, {"", -1}, {"Track", -1}, {"dxf", 12}, {"*.DWG", 12}, {".osm", 13}};
    for (const auto& row : rows)
        EXPECT_EQ(CDlgKmz::GetFilter(row.text), row.row) << row.text;
}

TEST(DlgKmz, FilterStrings)
{
    // An index gives the string for that one kind, and -1 joins all the kinds on offer. Text and
    // pattern are separated by one bar and the string ends with two.
    EXPECT_EQ(CDlgKmz::GetFilter(3).str(), "GPX 轨迹文件 (*.gpx)|*.gpx||");
    {
        RecordingView view;
        KmlOnly kmlOnly;
        // Only the KML reader is present.
        EXPECT_EQ(CDlgKmz::GetFilter(-1).str(), "Google 地标文件 (*.kml;*.kmz)|*.kml;*.kmz||");
        AllImporters all;
        const std::string every = CDlgKmz::GetFilter(-1).str();
        // rfind with position 0 can match only at the very start, so this tests the prefix.
        EXPECT_EQ(every.rfind("Orvanta 手机轨迹文件 (*.kps)|*.kps|Google 地标文件", 0), 0u);
        const std::string tail = "CSV 文件 (*.csv)|*.csv|AutoCAD 图形文件 (*.dxf;*.dwg)|*.dxf;*.dwg|"
                                 "OpenStreetMap 文件 (*.osm)|*.osm||";
        // The sizes are unsigned, so the subtraction in the next check would wrap around if the
        // string were shorter than the tail.
        ASSERT_GE(every.size(), tail.size());
        EXPECT_EQ(every.substr(every.size() - tail.size()), tail);
    }
    // With either of these views active only the KML filter is offered, although every importer is
    // registered.
    for (VIEW_TYPE type : {VIEW_GEAPP, VIEW_GEPLUGIN}) {
        RecordingView view(type);
        AllImporters all;
        EXPECT_EQ(CDlgKmz::GetFilter(-1).str(), "Google 地标文件 (*.kml;*.kmz)|*.kml;*.kmz||") << type;
    }
}

TEST(DlgKmz, ImportMenu)
{
    KmlOnly kmlOnly;
    QMenu menu;
    menu.addAction("placeholder");
    CDlgKmz::GetFilter(&menu);
    // One action, not two: filling the menu removes what it held before.
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text().toStdString(), "Google 地标文件 (*.kml;*.kmz)");
    // The id is 40004 plus the kind's fixed row, not its place in the menu: KML is row 1 and keeps
    // 40005 even when it stands alone at the top.
    EXPECT_EQ(menu.actions()[0]->data().toUInt(), 40005u);

    // This is destroyed before kmlOnly, so it first puts back the nulls and kmlOnly then restores
    // the library's importers.
    AllImporters all;
    QMenu full;
    full.addAction("placeholder");
    CDlgKmz::GetFilter(&full);
    ASSERT_EQ(full.actions().size(), 14);
    EXPECT_EQ(full.actions()[0]->text().toStdString(), "Orvanta 手机轨迹文件 (*.kps)");
    // The same sum runs through the full menu: row 0 gives 40004, row 11 gives 40015 and row 13
    // gives 40017.
    EXPECT_EQ(full.actions()[0]->data().toUInt(), 40004u);
    EXPECT_EQ(full.actions()[11]->text().toStdString(), "CSV 文件 (*.csv)");
    EXPECT_EQ(full.actions()[11]->data().toUInt(), 40015u);
    EXPECT_EQ(full.actions()[12]->text().toStdString(), "AutoCAD 图形文件 (*.dxf;*.dwg)");
    EXPECT_EQ(full.actions()[12]->data().toUInt(), 40016u);
    EXPECT_EQ(full.actions()[13]->text().toStdString(), "OpenStreetMap 文件 (*.osm)");
    EXPECT_EQ(full.actions()[13]->data().toUInt(), 40017u);
    EXPECT_EQ(full.actions()[4]->text().toStdString(), "GPS NMEA 记录文件 (*.nmea)");
    // Every row is named in Chinese and keeps its pattern.
    for (QAction* row : full.actions())
        EXPECT_TRUE(row->text().contains(QString::fromUtf8("文件")) && row->text().contains("(*.")) << row->text().toStdString();
}

TEST(DlgKmz, Dispatch)
{
    ScopedOption option("dispatch");
    const fs::path folder = testing_support::MakeTempFolder("dispatch");
    const fs::path kml = folder / "Places.KML";
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is imported.
    std::ofstream(kml) << "<kml><Placemark><name>A</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>";
    RecordingView view;
    AllImporters all;
    Dialog dialog;
    // The call list is global and may hold entries from elsewhere, while the table below counts
    // from zero.
    g_calls.clear();
    // The cases run in order on one dialog and the counts add up. The third keeps the row and the
    // visible window left by the second, as the fake importer returns 1 for type 0. The fourth
    // hides the window, as the fake returns 0, but the row stays. Upper-case extensions go the
    // same way as lower-case ones.
    const struct {
        std::string path;
        int type;
        bool shown;
        size_t viewImports, fakeCalls, rows;
    } rows[] = {
        {kml.string(), 0, false, 1, 0, 0}, // the view reads it
        {kml.string(), 1, true, 1, 0, 1},  // broken into rows
        {(folder / "t.GPX").string(), 0, true, 1, 1, 1},
        {(folder / "t.gpx").string(), 1, false, 1, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " " + std::to_string(row.type));
        dialog.ImportFile(row.path.c_str(), row.type);
        EXPECT_EQ(dialog.isVisible(), row.shown);
        EXPECT_EQ(view.m_imported.size(), row.viewImports);
        EXPECT_EQ(g_calls.size(), row.fakeCalls);
        EXPECT_EQ(dialog.Places().size(), row.rows);
    }
    EXPECT_EQ(g_calls.back().second, 1);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0).toStdString(), "A");

    // A kind without its importer.
    testing_support::ScopedMessageBoxAnswers answers;
    // This file is never created: its extension alone decides the answer.
    dialog.ImportFile((folder / "x.abc").string().c_str(), 0);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), "不支持的文件类型，请联系作者进行增加。");
    EXPECT_FALSE(dialog.isVisible());

    // Broken into rows, a file with nothing in it is told, not shown empty.
    const fs::path empty = folder / "empty.kml";
    std::ofstream(empty) << "<kml><Document></Document></kml>";
    dialog.ImportFile(empty.string().c_str(), 1);
    ASSERT_EQ(answers.Asked().size(), 2u);
    EXPECT_EQ(answers.Asked()[1].text.str(), "文件中没有可导入的内容：" + empty.string() + "\n文件中没有带坐标的地标。");
    EXPECT_FALSE(dialog.isVisible());
    // Read by the view, the dialog says nothing.
    dialog.ImportFile(empty.string().c_str(), 0);
    EXPECT_EQ(answers.Asked().size(), 2u);
}

TEST(DlgKmz, RowsTextsAndMenu)
{
    Dialog dialog;
    EXPECT_EQ(dialog.IsEmpty(), 1);
    // The name is trimmed for the list, and a place without coordinates shows 53 dashes in their
    // column.
    dialog.Add("  Folder ", "");
    // The tab between the two coordinates is shown as a single space.
    dialog.Add("P", "1,2,3\t4,5,6", 0, 0);
    EXPECT_EQ(dialog.IsEmpty(), 0);
    auto* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Folder");
    EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), std::string(53, '-'));
    EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "1,2,3 4,5,6");
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "名称");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "坐标");
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), "简介");

    // Builds a fresh menu for the current selection and returns its command ids, with 0 for a
    // separator so that its position is checked too.
    const auto ids = [&] {
        QMenu menu;
        dialog.BuildRowMenu(menu);
        std::vector<unsigned> out;
        for (QAction* a : menu.actions())
            out.push_back(a->isSeparator() ? 0 : a->data().toUInt());
        return out;
    };
    EXPECT_TRUE(ids().empty());
    dialog.Select({1});
    // With one row selected command 32741 is left out; it appears once two rows are selected.
    EXPECT_EQ(ids(), (std::vector<unsigned>{32740, 0, 57642}));
    dialog.SelectAll();
    EXPECT_EQ(ids(), (std::vector<unsigned>{32740, 32741, 0, 57642}));
}

TEST(DlgKmz, AddingRows)
{
    RecordingView view;
    Dialog dialog;
    dialog.Add("Pt", "116,39");
    dialog.Add("Red", "1,1 2,2", 3, 0xff0000ff);
    dialog.Add("Second", "3,3");

    dialog.SetLine(true);
    dialog.Select({0, 1});
    dialog.AddOneByOne();
    // Both items reach the view in one call, not one call for each row.
    ASSERT_EQ(view.m_nMultiCalls, 1);
    ASSERT_EQ(view.m_items.size(), 2u);
    // A row with a single point becomes a text label even though the line box is checked.
    auto* label = dynamic_cast<CDIText*>(view.m_items[0].get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->m_strName.str(), "Pt");
    EXPECT_EQ(std::string(label->m_bstrText), "Pt");
    auto* line = dynamic_cast<CDILines*>(view.m_items[1].get());
    ASSERT_TRUE(line);
    // The KML colour 0xff0000ff is turned from alpha, blue, green, red into alpha, red, green,
    // blue, which gives 0xffff0000.
    EXPECT_EQ(line->m_clrLine.GetValue(), 0xffff0000u);
    EXPECT_EQ(line->m_nLineWidth, 3);
    EXPECT_EQ(line->m_nPointWidth, 0);
    EXPECT_EQ(view.m_selected.back(), nullptr);

    dialog.SetLine(false);
    dialog.Select({1, 2});
    dialog.AddJoined();
    // Joining adds a single item: two points from "Red" and one from "Second" make a polygon of
    // three vertices, which takes the name of the last selected row.
    ASSERT_EQ(view.m_items.size(), 3u);
    auto* polygon = dynamic_cast<CDIPolygon*>(view.m_items[2].get());
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->m_strName.str(), "Second");
    EXPECT_EQ(polygon->m_vCoords.size(), 3u);
    EXPECT_EQ(dialog.m_bLine, 0);

    // A ring row as KML gives it, closed on its first vertex: the polygon
    // holds each vertex once, a line keeps the closing one.
    dialog.Add("Ring", "0,0 1,0 1,1 0,0");
    dialog.Select({3});
    dialog.AddOneByOne();
    ASSERT_EQ(view.m_items.size(), 4u);
    auto* ring = dynamic_cast<CDIPolygon*>(view.m_items[3].get());
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->m_vCoords.size(), 3u);
    dialog.SetLine(true);
    // Row 3 is still selected, so only the line box differs from the call before.
    dialog.AddOneByOne();
    ASSERT_EQ(view.m_items.size(), 5u);
    EXPECT_EQ(dynamic_cast<CDIPolygon*>(view.m_items[4].get()), nullptr);
    EXPECT_EQ(dynamic_cast<CDILines*>(view.m_items[4].get())->m_vCoords.size(), 4u);
}

TEST(DlgKmz, EnterAndEscape)
{
    Dialog dialog;
    dialog.show();
    dialog.Add("a", "1,2");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter must neither close the dialog nor drop its rows, though a QDialog may by default pass
    // the key to a default button. Escape hides it and empties the list. sendEvent delivers at
    // once, so the result can be checked on the next line.
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.IsEmpty(), 0);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.IsEmpty(), 1);
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
}

TEST(DlgKmzImportOption, MaskWrittenOnEveryClose)
{
    CRegFile reg;
    CRegFile* previous = theRegFile;
    // The option dialog reads and writes through this global, so it must point at reg before the
    // first dialog is made and go back before reg is destroyed.
    theRegFile = &reg;
    // List row i stands for bit i of the mask. Rows 1 and 3 give 2 + 8 = 10, and a stored 6 with
    // row 0 added gives 6 + 1 = 7. Accepting with nothing selected writes -1 instead of 0, and
    // rejecting leaves the stored 5 in place.
    const struct {
        long stored;
        std::vector<int> select;
        bool ok;
        long written;
    } rows[] = {
        {0, {}, true, -1},
        {5, {}, false, 5},
        {0, {1, 3}, true, 10},
        {6, {0}, true, 7}, // 2 and 4 were selected on opening
    };
    for (const auto& row : rows) {
        // The mask is stored before the dialog is constructed, because the dialog selects its rows
        // from it on opening.
        reg.SetLong("IOK", row.stored);
        CDlgKmzImportOption option;
        auto* list = option.findChild<QListWidget*>("1310");
        ASSERT_TRUE(list);
        for (int i : row.select)
            list->item(i)->setSelected(true);
        if (row.ok)
            option.accept();
        else
            option.reject();
        // The default 99 is in no row of the table, so a missing key would show up as a failure.
        EXPECT_EQ(reg.GetLong("IOK", 99), row.written) << row.stored;
    }
    theRegFile = previous;
}

TEST(DlgKmz, BrokenApartKmzPolygonsTakeLineAndFillStyles)
{
    // A shared style through a style map, and one of the placemark's own.
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
        "<Style id=\"a\"><IconStyle><color>ff00ffff</color></IconStyle><LineStyle><color>ff0000ff</color><width>3</width>"
        "</LineStyle><PolyStyle><color>7f00ff00</color></PolyStyle></Style>"
        "<StyleMap id=\"m\"><Pair><key>normal</key><styleUrl>#a</styleUrl></Pair></StyleMap>"
        "<Placemark><name>Shared</name><styleUrl>#m</styleUrl><Polygon><outerBoundaryIs><LinearRing>"
        "<coordinates>0,0 10,0 10,10 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
        "<Placemark><name>Own</name><Style><PolyStyle><color>80ff0000</color></PolyStyle><LineStyle>"
        "<color>ff00ff00</color></LineStyle></Style><Polygon><outerBoundaryIs><LinearRing>"
        "<coordinates>0,0 1,0 1,1 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
        "</Document></kml>";
    const fs::path kmz = testing_support::MakeTempFolder("kmzstyles") / "styles.kmz";
    {
        // The KMZ is a zip archive with doc.kml as its one entry. The entry is closed before the
        // archive, and closing the archive writes the directory that a reader needs to find it.
        zipFile zip = zipOpen64(kmz.c_str(), 0);
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, "doc.kml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
        zipWriteInFileInZip(zip, doc.data(), unsigned(doc.size()));
        zipCloseFileInZip(zip);
        zipClose(zip, nullptr);
    }
    RecordingView view;
    Dialog dialog;
    // Type 1 breaks the file into rows instead of handing it to the view, so the styles have to
    // travel with the places.
    dialog.ImportFile(kmz.c_str(), 1);
    ASSERT_EQ(dialog.Places().size(), 2u);
    dialog.SetLine(false);
    dialog.Select({0, 1});
    dialog.AddOneByOne();
    ASSERT_EQ(view.m_items.size(), 2u);
    // "Shared" reaches its style from #m through the normal pair to #a, and the icon colour in
    // that style must not be used. "Own" names its fill before its line, and the two must not
    // change places. Its fill 80ff0000 becomes 0x800000ff when red and blue are swapped, while
    // pure green such as 7f00ff00 stays the same.
    const struct {
        uint32_t line, fill;
        int width;
    } expected[] = {{0xffff0000u, 0x7f00ff00u, 3}, {0xff00ff00u, 0x800000ffu, 0}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* polygon = dynamic_cast<CDIPolygon*>(view.m_items[i].get());
        ASSERT_TRUE(polygon);
        EXPECT_EQ(polygon->m_clrLine.GetValue(), expected[i].line);
        EXPECT_EQ(polygon->m_clrFill.GetValue(), expected[i].fill);
        // The second placemark gives no line width, so 0 in the table means that the width is not
        // checked.
        if (expected[i].width)
            EXPECT_EQ(polygon->m_nLineWidth, expected[i].width);
    }
}

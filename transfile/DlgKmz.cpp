/*
 * Brings places and tracks from files onto the map by way of a list the user picks from.
 * ImportFile looks up the extension in the importer table and runs the function found, whose
 * return value decides whether the list is shown, hidden quietly or replaced by a message. Records
 * enter through AddPlaces, which keeps m_places and the list rows in the same order; AddOneByOne
 * and AddJoined turn the selected ones into draw items using the three check box flags. A second
 * small dialog keeps the mask of KML kinds to import.
 */
#include "transfile/DlgKmz.h"

#include "transfile/FileDialogKmzImport.h"
#include "transfile/TrackText.h"

#include "basekit/FileFilter.h"
#include "opt/ColorToolBar.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "win/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cctype>

namespace {

// Each row is a label, one '|' and patterns separated by ';', a form that RowExtensions and the
// menu builder both parse. The order matters too: GetFilter uses row 1 for the Google Earth views,
// and menu ids are ID_IMPORT_FIRST plus the row.
const char* const kFilters[CDlgKmz::FILTER_ROWS] = {
    "Orvanta 手机轨迹文件 (*.kps)|*.kps",
    "Google 地标文件 (*.kml;*.kmz)|*.kml;*.kmz",
    "OZI 轨迹文件 (*.plt;*.wpt)|*.plt;*.wpt",
    "GPX 轨迹文件 (*.gpx)|*.gpx",
    "GPS NMEA 记录文件 (*.nmea)|*.nmea",
    "GPS 速度文件 (*.txt)|*.txt",
    "Arc Ungenerate 线/面文件 (*.dat)|*.dat",
    "Magellan GPS 文件 (*.log)|*.log",
    "Orvanta 坐标文件 (*.kcd)|*.kcd",
    "Shape 文件 (*.shp)|*.shp",
    "RTK 文件 (*.rtk)|*.rtk",
    "CSV 文件 (*.csv)|*.csv",
    "AutoCAD 图形文件 (*.dxf;*.dwg)|*.dxf;*.dwg",
    "OpenStreetMap 文件 (*.osm)|*.osm",
};

const char* const kProfileSection = "kmzoption";
const char* const kNoCoords = "-----------------------------------------------------"; // 53

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extensions of a row's patterns, lower case.
std::vector<std::string> RowExtensions(int row)
{
    std::vector<std::string> out;
    std::string patterns = kFilters[row];
    patterns = patterns.substr(patterns.find('|') + 1);
    size_t start = 0;
    // For "*.kml;*.kmz" the passes yield "kml" and "kmz". On the last pass semi is the text's
    // size, so start becomes size + 1 and the loop ends.
    while (start <= patterns.size()) {
        size_t semi = patterns.find(';', start);
        if (semi == std::string::npos)
            semi = patterns.size();
        std::string pattern = patterns.substr(start, semi - start);
        if (pattern.rfind("*.", 0) == 0)
            out.push_back(Lower(pattern.substr(2)));
        start = semi + 1;
    }
    return out;
}

// One readable extension is enough to offer the whole row, even if its other patterns have no
// importer.
bool RowHasImporter(int row)
{
    for (const std::string& ext : RowExtensions(row))
        if (CDlgKmz::HasImporter(ext.c_str()))
            return true;
    return false;
}

// The wait cursor for a scope.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

CString LowerExtOf(const char* path)
{
    std::string p = path ? path : "";
    const size_t slash = p.find_last_of("/\\");
    const size_t dot = p.rfind('.');
    // A dot in a folder name is no extension: "/a.b/c" gives an empty string, "/d/T.KML" gives
    // "kml".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CString();
    return Lower(p.substr(dot + 1)).c_str();
}

// A list row whose texts come from its record when the list asks for them,
// as the Windows list's callback texts did: a track of a million points
// keeps no second copy of its texts.
class PlaceItem : public QTreeWidgetItem {
public:
    explicit PlaceItem(const KMZ_PLACE* place) : m_place(place) {}

    QVariant data(int column, int role) const override
    {
        // Other roles, such as font or colours, stay with the base class; only the texts are drawn
        // from the record.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return QTreeWidgetItem::data(column, role);
        switch (column) {
        case 0:
            return QString::fromUtf8(m_place->name.GetString());
        case 1: {
            if (m_place->coords.IsEmpty())
                return QString::fromUtf8(kNoCoords);
            const std::string_view shown = ShownCoords(m_place->coords.view());
            return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
        }
        case 2:
            return QString::fromUtf8(m_place->description.GetString());
        default:
            return QVariant();
        }
    }

private:
    // Not owned: the record must outlive the row, which is why Clear empties the list before
    // m_places.
    const KMZ_PLACE* m_place;
};

} // namespace

std::map<std::string, CDlgKmz::Importer>& CDlgKmz::Importers()
{
    // Being local, the table is built on first use, so RegisterImporter works even from another
    // file's static initialisation. It starts without shp, dxf and dwg, so those filter rows
    // appear only once an importer is registered for them.
    static std::map<std::string, Importer> importers = {
        {"kml", ImportKmlFile},   {"kmz", ImportKmlFile},   {"kps", ImportTrackFile}, {"plt", ImportTrackFile}, {"wpt", ImportTrackFile},
        {"gpx", ImportTrackFile}, {"nmea", ImportTrackFile}, {"txt", ImportTrackFile}, {"dat", ImportTrackFile},
        {"log", ImportTrackFile}, {"kcd", ImportTrackFile}, {"rtk", ImportTrackFile}, {"csv", ImportTrackFile},
        {"osm", ImportTrackFile},
    };
    return importers;
}

int CDlgKmz::ImportKmlFile(CDlgKmz& dialog, const char* path, int importType)
{
    // Type 0 hands the file to the active view and fills no list; returning 0 makes ImportFile
    // hide the dialog without a message. Otherwise 1 means there are rows to show and -1 that
    // nothing came in.
    if (importType == 0) {
        if (theActiveView)
            theActiveView->ImportKmz(path);
        return 0;
    }
    dialog.ImportKml(path);
    return dialog.IsEmpty() ? -1 : 1;
}

// Replaces the importer of an extension, or removes it when importer is null, and returns the
// previous one (null if none) so that a caller can put it back. The key is lowered because lookups
// are made with lower-case extensions.
CDlgKmz::Importer CDlgKmz::RegisterImporter(const char* ext, Importer importer)
{
    const std::string key = Lower(ext ? ext : "");
    auto& table = Importers();
    Importer previous = nullptr;
    if (auto it = table.find(key); it != table.end()) {
        previous = it->second;
        table.erase(it);
    }
    if (importer)
        table[key] = importer;
    return previous;
}

bool CDlgKmz::HasImporter(const char* ext)
{
    return Importers().count(Lower(ext ? ext : "")) != 0;
}

bool CDlgKmz::HasRowImporter(int row)
{
    return RowHasImporter(row);
}

CDlgKmz::CDlgKmz(QWidget* parent) : QDialog(parent)
{
    setObjectName("229");
    setWindowTitle(QString::fromUtf8("导入地标轨迹等"));
    SetWindowIcon(this, "google_earth.ico");

    // The flags are read before the boxes are built, as the table below copies their values for
    // the initial check marks. All three default to on.
    QSettings settings;
    settings.beginGroup(kProfileSection);
    m_bAutoCenter = settings.value("autocenter", 1).toInt();
    m_bLine = settings.value("line", 1).toInt();
    m_bRepeated = settings.value("repeated", 1).toInt();
    settings.endGroup();

    auto* layout = new QVBoxLayout(this);
    auto* flags = new QHBoxLayout();
    const struct {
        QCheckBox** box;
        const char* id;
        const char* text;
        int value;
    } boxes[] = {
        {&m_checkAutoCenter, "1217", "自动居中", m_bAutoCenter},
        {&m_checkLine, "1219", "曲线/区域", m_bLine},
        {&m_checkRepeated, "1218", "重复检测", m_bRepeated},
    };
    for (const auto& b : boxes) {
        *b.box = new QCheckBox(QString::fromUtf8(b.text), this);
        (*b.box)->setObjectName(b.id);
        (*b.box)->setChecked(b.value != 0);
        flags->addWidget(*b.box);
    }
    flags->addStretch();
    layout->addLayout(flags);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("1402");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAllColumnsShowFocus(true);
    m_list->setHeaderLabels({QString::fromUtf8("名称"), QString::fromUtf8("坐标"), QString::fromUtf8("简介")});
    m_list->setColumnWidth(0, 100);
    m_list->setColumnWidth(1, 200);
    m_list->setColumnWidth(2, 100);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list);

    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { AddOneByOne(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        BuildRowMenu(menu);
        if (!menu.isEmpty())
            menu.exec(m_list->viewport()->mapToGlobal(at));
    });
}

CDlgKmz::~CDlgKmz() = default;

// Accepts "*.kml", ".KML" or "kml" alike, stripping first the star and then the dot, and returns
// the first matching row, here 1. Empty or unknown text gives -1.
int CDlgKmz::GetFilter(const char* text)
{
    std::string ext = Lower(text ? text : "");
    if (ext.rfind("*", 0) == 0)
        ext.erase(0, 1);
    if (ext.rfind(".", 0) == 0)
        ext.erase(0, 1);
    if (ext.empty())
        return -1;
    for (int row = 0; row < FILTER_ROWS; ++row)
        for (const std::string& e : RowExtensions(row))
            if (e == ext)
                return row;
    return -1;
}

// Builds a filter string ending in "||". A valid row gives that row alone; any other number gives
// the KML row in a Google Earth view, or else every row that has an importer. In that last case
// each row brings its own '|', and the one added at the end completes the pair.
CString CDlgKmz::GetFilter(int row)
{
    if (row >= 0 && row < FILTER_ROWS)
        return CString(kFilters[row]) + "||";
    if (theActiveView && (theActiveView->GetViewType() == VIEW_GEAPP || theActiveView->GetViewType() == VIEW_GEPLUGIN))
        return CString(kFilters[1]) + "||";
    CString out;
    for (int r = 0; r < FILTER_ROWS; ++r)
        if (RowHasImporter(r))
            out += CString(kFilters[r]) + "|";
    return out + "|";
}

void CDlgKmz::GetFilter(QMenu* menu)
{
    if (!menu)
        return;
    const auto actions = menu->actions();
    // The menu's first entry is replaced by the import rows; it is deleted only if the menu is its
    // parent, since otherwise another object owns it.
    if (!actions.isEmpty()) {
        QAction* first = actions.first();
        menu->removeAction(first);
        if (first->parent() == menu)
            delete first;
    }
    for (int row = 0; row < FILTER_ROWS; ++row) {
        if (!RowHasImporter(row))
            continue;
        std::string text = kFilters[row];
        text = text.substr(0, text.rfind('|'));
        QAction* action = menu->addAction(QString::fromUtf8(text.c_str()));
        // The id is derived from the table row, not from the position in the menu, so it still
        // leads back to the right filter when rows without an importer were skipped.
        action->setData(ID_IMPORT_FIRST + unsigned(row));
    }
}

void CDlgKmz::OpenKmz(int row, const char* path)
{
    CString remembered = theRegFile ? theRegFile->GetString("rctkmz", "") : CString();
    // A path from the caller takes precedence over the remembered one for the filter, the default
    // extension and the start folder.
    if (path && *path)
        remembered = path;
    const CString filter = GetSortFilter(remembered, GetFilter(row));
    CString stem, ext;
    SplitFileExt(remembered, stem, ext);
    if (ext.IsEmpty())
        ext = "kmz";
    const QFileInfo info(QString::fromUtf8(remembered.GetString()));
    CFileDialogKmzImport dialog(TRUE, ext, path, 6, filter, this);
    if (info.isFile())
        dialog.setDirectory(info.absolutePath());
    if (dialog.exec() != QDialog::Accepted) {
        hide();
        return;
    }
    ImportFile(CFileDialogKmzImport::ChosenPath(dialog.GetPathName(), dialog.m_strRememberedExt), dialog.m_nImportType);
}

void CDlgKmz::ImportFile(const char* path, int importType)
{
    const CString ext = LowerExtOf(path);
    const auto& table = Importers();
    const auto it = table.find(ext.str());
    if (it == table.end()) {
        hide();
        AfxMessageBox("不支持的文件类型，请联系作者进行增加。");
        return;
    }
    int shown;
    m_strFound.Empty();
    // Taken before the import so that a change in the count afterwards shows that the importer has
    // already told the user of a problem; the general message is then left out.
    const int unread = ImportProblemsTold();
    {
        WaitCursor wait;
        if (theRegFile)
            theRegFile->SetString("rctkmz", path);
        shown = it->second(*this, path, importType);
    }
    if (shown > 0 && !m_places.empty()) {
        show();
        return;
    }
    hide();
    // Reached with a negative result, or with a positive one but no records; 0 means the importer
    // dealt with the file itself.
    if (shown != 0 && ImportProblemsTold() == unread)
        TellNothingImported(path, m_strFound);
}

void CDlgKmz::TellNothingImported(const char* path, const char* found)
{
    CString text;
    text.Format(NOTHING_IMPORTED, path ? path : "");
    if (found && *found)
        text += CString("\n") + found;
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

int CDlgKmz::IsEmpty()
{
    return m_places.empty() ? 1 : 0;
}

void CDlgKmz::Clear()
{
    // The rows go first because each holds a plain pointer into m_places.
    m_list->clear();
    m_places.clear();
}

void CDlgKmz::AddPlace(std::unique_ptr<KMZ_PLACE> place)
{
    std::vector<std::unique_ptr<KMZ_PLACE>> one;
    one.push_back(std::move(place));
    AddPlaces(one);
}

// Takes over the records and leaves the vector empty. Row i of the list must stay record i of
// m_places, because SelectedPlaces matches them by index; sorting the list or removing single rows
// would break that.
void CDlgKmz::AddPlaces(std::vector<std::unique_ptr<KMZ_PLACE>>& places)
{
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(places.size()));
    m_places.reserve(m_places.size() + places.size());
    for (auto& place : places) {
        place->Clean();
        // The row's pointer stays good after the move below, since moving a unique_ptr does not
        // move the record it points to.
        rows.append(new PlaceItem(place.get()));
        m_places.push_back(std::move(place));
    }
    places.clear();
    m_list->addTopLevelItems(rows);
}

// Closing the list only hides the dialog and drops its records, so the same object can serve the
// next import.
void CDlgKmz::reject()
{
    Clear();
    hide();
}

std::vector<KMZ_PLACE*> CDlgKmz::SelectedPlaces() const
{
    std::vector<KMZ_PLACE*> out;
    for (int i = 0; i < m_list->topLevelItemCount() && size_t(i) < m_places.size(); ++i)
        if (m_list->topLevelItem(i)->isSelected())
            out.push_back(m_places[size_t(i)].get());
    return out;
}

// No points give null, one point a text item, and more a line or polygon according to m_bLine. The
// caller owns the result. When a polygon is made, a ring of five points whose last equals its
// first is cut to four vertices.
CDI_Base* CDlgKmz::MakeItem(const std::vector<CVec3Temp<double>>& points, const CString& name) const
{
    if (points.empty())
        return nullptr;
    if (points.size() == 1)
        return new CDIText(CVec2Temp<double>(points[0].x, points[0].y), name, name);
    std::vector<CVec3Temp<double>> copy = points;
    // A ring read from a file ends on its first vertex; a polygon closes itself.
    if (!m_bLine && copy.size() > 3 && copy.back().x == copy.front().x && copy.back().y == copy.front().y)
        copy.pop_back();
    CDILines* line = m_bLine ? new CDILines(copy, name) : new CDIPolygon(copy, name);
    line->m_nPointWidth = 0;
    return line;
}

// Must run before MakeItem, which reads m_bLine and not the check box. The settings are written
// only here, so changed flags are kept only once something is added.
void CDlgKmz::SaveFlags()
{
    m_bAutoCenter = m_checkAutoCenter->isChecked() ? 1 : 0;
    m_bLine = m_checkLine->isChecked() ? 1 : 0;
    m_bRepeated = m_checkRepeated->isChecked() ? 1 : 0;
    QSettings settings;
    settings.beginGroup(kProfileSection);
    settings.setValue("autocenter", m_bAutoCenter);
    settings.setValue("line", m_bLine);
    settings.setValue("repeated", m_bRepeated);
    settings.endGroup();
}

void CDlgKmz::AddOneByOne()
{
    SaveFlags();
    WaitCursor wait;
    std::vector<CDI_Base*> items;
    for (KMZ_PLACE* place : SelectedPlaces()) {
        std::vector<CVec3Temp<double>> points;
        place->GetCoords(points);
        CDI_Base* item = MakeItem(points, place->name);
        if (!item)
            continue;
        // KML's aabbggrr as ARGB.
        const auto argb = [](uint32_t c) {
            // Alpha and green stay in place while red and blue swap: KML's opaque red 0xff0000ff
            // becomes 0xffff0000.
            return Gdiplus::Color((c & 0xff00ff00u) | ((c & 0xffu) << 16) | ((c >> 16) & 0xffu));
        };
        // CDIPolygon derives from CDILines, so polygons pass this test too and get outline width
        // and colour here, then their fill below. A zero width or colour leaves the item's own
        // default.
        if (auto* line = dynamic_cast<CDILines*>(item)) {
            if (place->width)
                line->m_nLineWidth = place->width;
            if (place->color)
                line->m_clrLine = argb(place->color);
        }
        if (auto* polygon = dynamic_cast<CDIPolygon*>(item); polygon && place->fill)
            polygon->m_clrFill = argb(place->fill);
        items.push_back(item);
    }
    if (items.empty())
        return;
    // With no view to take the items they are still owned here and have to be deleted.
    if (!theActiveView) {
        for (CDI_Base* item : items)
            delete item;
        return;
    }
    theActiveView->AddMultiDrawItems(items, m_bAutoCenter, m_bRepeated);
    if (the2dMap)
        the2dMap->SelectDrawItem(nullptr);
}

void CDlgKmz::AddJoined()
{
    SaveFlags();
    WaitCursor wait;
    std::vector<CVec3Temp<double>> points;
    CString name;
    for (KMZ_PLACE* place : SelectedPlaces()) {
        place->GetCoords(points);
        // Overwritten on each pass, so the joined item carries the name of the last selected place
        // in list order.
        name = place->name;
    }
    CDI_Base* item = MakeItem(points, name);
    if (!item)
        return;
    if (!the2dMap) {
        delete item;
        return;
    }
    the2dMap->AddDrawItem(item, m_bAutoCenter, m_bRepeated);
    the2dMap->SelectDrawItem(nullptr);
}

void CDlgKmz::SelectAll()
{
    m_list->selectAll();
    // NoUpdate moves the current row to the top without touching the selection; a plain
    // setCurrentItem would reduce it to that one row.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
}

// With nothing selected the menu stays empty, and the context menu handler then doesn't open it.
// Joining needs at least two selected rows. Each action carries its command id as data.
void CDlgKmz::BuildRowMenu(QMenu& menu)
{
    const size_t selected = SelectedPlaces().size();
    if (selected == 0)
        return;
    QAction* one = menu.addAction(QString::fromUtf8("逐个加入"), this, [this] { AddOneByOne(); });
    one->setData(ID_ADD_ONE_BY_ONE);
    if (selected > 1)
        menu.addAction(QString::fromUtf8("组合加入"), this, [this] { AddJoined(); })->setData(ID_ADD_JOINED);
    if (m_places.size() > 1) {
        menu.addSeparator();
        menu.addAction(QString::fromUtf8("全选"), this, [this] { SelectAll(); })->setData(ID_SELECT_ALL);
    }
}

CDlgKmzImportOption::CDlgKmzImportOption(QWidget* parent) : QDialog(parent)
{
    setObjectName("289");
    setWindowTitle(QString::fromUtf8("kml/kmz导入选项"));
    m_nMask = theRegFile ? theRegFile->GetLong("IOK", 0) : 0;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("导入类型(不选或取消：全部导入)"), this));
    m_kinds = new QListWidget(this);
    m_kinds->setObjectName("1310");
    m_kinds->setSelectionMode(QAbstractItemView::MultiSelection);
    const char* kinds[] = {"地标", "线", "多边形", "图片"};
    for (int i = 0; i < 4; ++i) {
        auto* item = new QListWidgetItem(QString::fromUtf8(kinds[i]), m_kinds);
        // Bit i stands for row i, so 5 selects the first and third kinds. The value -1 means all
        // kinds and is shown as no selection; without the test every row would light up, since -1
        // has all bits set.
        item->setSelected(m_nMask != -1 && (m_nMask & (1L << i)) != 0);
    }
    layout->addWidget(m_kinds);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CDlgKmzImportOption::done(int result)
{
    if (result == QDialog::Accepted) {
        long mask = 0;
        for (int i = 0; i < m_kinds->count(); ++i)
            if (m_kinds->item(i)->isSelected())
                mask |= 1L << i;
        // An empty selection is stored as -1, not 0. Only accepting changes the mask; on cancel
        // the value loaded by the constructor is written back.
        m_nMask = mask ? mask : -1;
    }
    if (theRegFile)
        theRegFile->SetLong("IOK", m_nMask);
    QDialog::done(result);
}

/*
 * Runs a side page with two lists of drawing items: query hits on top and the 2D map's own items
 * below, with a draggable gap between them. A right-click turns the selection into a row of
 * command ids, ShowMenu displays them, and the chosen id goes through OnCommand to one handler.
 * Handlers collect the selected item pointers, work through the map, the items or the database,
 * and then repaint or refill the lower list. Upper rows own their objects, while lower rows only
 * point at items the map holds, so a lower row has to go before its item does. Edits that can be
 * undone open an undo scope and touch the items first.
 */
#include "app/panels/DlgSidepaneDrawItems.h"

#include "app/dialogs/DlgDemByLine.h"
#include "app/shell/FileAsk.h"
#include "app/shell/ItemUndoStack.h"
#include "app/shell/PDView.h"

#include "assetlib/ResMgr.h"
#include "basekit/FileFilter.h"
#include "basekit/CoordText.h"
#include "basekit/FileUtil.h"
#include "basekit/ShellOpen.h"
#include "fieldcalc/DlgSection.h"
#include "geodex/Coordinate.h"
#include "jobdesk/DlgFileOfflineMap.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/DlgDrawItemQuery.h"
#include "planview/DlgLineRun.h"
#include "planview/DrawItemDB.h"
#include "tilestore/LCMapItems.h"
#include "transfile/DXFOle.h"
#include "transfile/FileCoords.h"
#include "win/CriticalSection.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Callers cast to CDILines on the strength of this test, so a type may be added here only if its
// objects really are CDILines.
bool IsLineKind(int type) { return type == DI_LINES || type == DI_LINENAMES; }

} // namespace

// ------------------------------------------------------------ list 1404

CLCQueryItems::CLCQueryItems(QWidget* parent) : CLCDrawItemQuery(parent)
{
    // The handlers read just the first selected row of this list, so one selectable row is all
    // they need.
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// The row's data is the item pointer stored as an integer. OnDelete passes -1 when nothing is
// selected and takes a null result as no item.
CDI_Base* CLCQueryItems::ItemAt(int row) const { return reinterpret_cast<CDI_Base*>(GetItemData(row)); }

void CLCQueryItems::DeleteRow(int row)
{
    // Fetched before the row goes, because afterwards the number would name another row. The
    // object is freed only if the row was really removed, so no remaining row points at freed
    // memory.
    CDI_Base* item = ItemAt(row);
    if (DeleteItem(row))
        delete item;
}

// ------------------------------------------------------------ the page

CDlgSidepaneDrawItems::CDlgSidepaneDrawItems(QWidget* parent) : CDialogEx(TEMPLATE_ID, parent)
{
    // Makes the dialog an embedded child widget instead of a window of its own.
    setWindowFlags(Qt::Widget);
    setFont(QFont(Q("宋体"), 9));
    // Both lists are children of the page, so Qt destroys them with it and no delete is needed.
    m_lstQuery = new CLCQueryItems(this);
    m_lstQuery->setObjectName(ControlName(IDC_QUERY_LIST));
    m_lstItems = new CLCMapItems(this);
    m_lstItems->setObjectName(ControlName(IDC_ITEM_LIST));
    // Over the gap between the lists, the page's own area: the splitter's cursor.
    setCursor(theRes ? theRes->m_hCursor115 : QCursor(Qt::SplitVCursor));
    // With this policy Qt emits customContextMenuRequested, which the two menu handlers below
    // depend on.
    m_lstItems->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lstQuery->setContextMenuPolicy(Qt::CustomContextMenu);
    // The map is looked up at each signal instead of being captured, so a missing or replaced map
    // does no harm.
    connect(m_lstItems, &CLCMapItems::drawnChanged, this, [](CDI_Base*) {
        if (CPDView* map = Map())
            map->update();
    });
    connect(m_lstItems, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnItemDoubleClicked(index.row()); });
    connect(m_lstItems, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_lstItems->GetItemCount() > 0)
            ShowMenu(ItemMenuIds(), m_lstItems->viewport()->mapToGlobal(pos));
    });
    connect(m_lstQuery, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* hit = m_lstQuery->itemAt(pos);
        // Making the clicked row current first lets the chosen command act on that row. A click on
        // blank space leaves the selection alone and offers the query only.
        if (hit)
            m_lstQuery->setCurrentItem(hit);
        ShowMenu(QueryMenuIds(hit != nullptr), m_lstQuery->viewport()->mapToGlobal(pos));
    });
    Layout();
}

CDlgSidepaneDrawItems::~CDlgSidepaneDrawItems()
{
    // The query dialog was built on m_lstQuery, so it goes here, while that list still exists;
    // child widgets are destroyed later by the base class.
    m_pSection.reset();
    m_pQuery.reset();
}

// Gives null when there is no 2D view or it is of another class, so every use has to test the
// result.
CPDView* CDlgSidepaneDrawItems::Map() { return dynamic_cast<CPDView*>(the2dMap); }

bool CDlgSidepaneDrawItems::event(QEvent* event)
{
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_USER + 4) {
            // Refilled before selecting, since a newly added item has no row yet. SelectItems only
            // compares the pointer and never follows it, so an item that is no longer listed
            // simply selects nothing.
            Refill();
            std::vector<CDI_Base*> items{reinterpret_cast<CDI_Base*>(message->m_wParam)};
            SelectItems(items);
            return true;
        }
    }
    return CDialogEx::event(event);
}

// Rows are replaced wholesale, so row numbers taken before this call must not be used after it.
// Without a map the list is emptied, leaving no pointers to old items.
void CDlgSidepaneDrawItems::Refill()
{
    // The map's list replaces the rows in one step.
    if (CPDView* map = Map())
        map->GetDrawItems(*m_lstItems);
    else
        m_lstItems->DeleteAllItems();
}

// Clears the whole list, not just one row, when it holds the given item; null clears it whatever
// it holds. The pointer is only compared, so it may belong to an item already being destroyed. The
// rows come back with the next Refill.
void CDlgSidepaneDrawItems::DropMapRows(const CDI_Base* item)
{
    if (m_lstItems->GetItemCount() == 0)
        return;
    const std::vector<CDI_Base*>& rows = m_lstItems->GetItems();
    if (!item || std::find(rows.begin(), rows.end(), item) != rows.end())
        m_lstItems->DeleteAllItems();
}

// With rows A, B, C, D and items B, D, the first walk finds rows 1 and 3 and is done. With items
// D, B it finds row 3, is left with B, and so starts again with the sorted copy, which again gives
// rows 1 and 3. A duplicate such as B, B also ends in the second pass, where row 1 is taken once.
void CDlgSidepaneDrawItems::SelectItems(std::vector<CDI_Base*>& items)
{
    const std::vector<CDI_Base*>& rows = m_lstItems->GetItems();
    std::vector<std::pair<int, int>> runs;
    // The map hands its selections in its own order, which is the list's:
    // one walk over both finds them.
    size_t next = 0;
    // A null would stall the walk, or match a row whose data was cleared, so nulls are stepped
    // over before each comparison.
    auto skipNull = [&] {
        while (next < items.size() && !items[next])
            ++next;
    };
    skipNull();
    for (size_t row = 0; row < rows.size() && next < items.size(); ++row)
        if (rows[row] == items[next]) {
            CLCMapItems::AddToRuns(runs, int(row));
            ++next;
            skipNull();
        }
    if (next < items.size()) {
        // Another order, or items the list does not hold: a sorted copy keeps
        // the look-up of each row logarithmic, never rows x items.
        std::vector<CDI_Base*> wanted(items);
        std::sort(wanted.begin(), wanted.end());
        runs.clear();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row] && std::binary_search(wanted.begin(), wanted.end(), rows[row]))
                CLCMapItems::AddToRuns(runs, int(row));
    }
    m_lstItems->SelectRuns(runs);
}

// Rows without an item are left out, so the result can be shorter than the selection and its
// positions need not match row positions. Handlers that need both keep their own pair of arrays.
std::vector<CDI_Base*> CDlgSidepaneDrawItems::SelectedItems() const
{
    std::vector<CDI_Base*> out;
    for (int row : m_lstItems->GetSelectedRows())
        if (CDI_Base* item = m_lstItems->GetItemData(row))
            out.push_back(item);
    return out;
}

// ------------------------------------------------------------ menus

std::vector<UINT> CDlgSidepaneDrawItems::ItemMenuIds() const
{
    // These four need no selection. An id of 0 in the lists built here stands for a separator.
    std::vector<UINT> ids{ID_SELECT_ALL, ID_INVERT, ID_SAVE_ALL, ID_EXPORT};
    const std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty())
        return ids;
    ids.insert(ids.end(), {0, ID_CHANGE, ID_DELETE, ID_DELETE_FOREVER, 0, ID_CENTRE, ID_SELECT});
    // Commands for one kind are offered only if all selected items share exactly one type. A
    // DI_LINES item together with a DI_LINENAMES item therefore gets the general commands alone,
    // although both count as lines.
    const int type = items.front()->Type();
    for (CDI_Base* item : items)
        if (item->Type() != type)
            return ids;
    if (IsLineKind(type))
        ids.insert(ids.end(), {0, ID_SECTION, ID_OFFLINE_MAP, ID_ROUTE_MOSAIC, ID_RESET_ELEVATION, 0,
                               ID_RUN_SETTINGS, ID_HIGH_POINTS});
    else if (type == DI_POLYGON)
        ids.insert(ids.end(), {0, ID_FREE_REGION});
    else if (type == DI_TEXT && m_lstItems->GetItemCount() >= 2)
        ids.insert(ids.end(), {0, ID_JOIN_TEXTS});
    return ids;
}

std::vector<UINT> CDlgSidepaneDrawItems::QueryMenuIds(bool onRow) const
{
    // ID_QUERY has to stay last in both lists: ShowMenu recognises the query menu by its final id.
    if (onRow)
        return {ID_DELETE, ID_CENTRE, ID_QUERY};
    return {ID_QUERY};
}

const char* CDlgSidepaneDrawItems::MenuText(UINT id)
{
    switch (id) {
    case ID_SELECT_ALL: return "全选";
    case ID_INVERT: return "反选";
    case ID_SAVE_ALL: return "全部保存";
    case ID_EXPORT: return "导出...";
    case ID_CHANGE: return "修改";
    case ID_DELETE: return "删除";
    case ID_DELETE_FOREVER: return "永久删除";
    case ID_CENTRE: return "居中";
    case ID_SELECT: return "选中";
    case ID_SECTION: return "剖面图";
    case ID_OFFLINE_MAP: return "导出离线地图";
    case ID_ROUTE_MOSAIC: return "沿路线拼图";
    case ID_RESET_ELEVATION: return "重置高程";
    case ID_RUN_SETTINGS: return "动态设置";
    case ID_HIGH_POINTS: return "高点探测";
    case ID_FREE_REGION: return "任选化";
    case ID_JOIN_TEXTS: return "连线";
    case ID_QUERY: return "查询";
    default: return "";
    }
}

void CDlgSidepaneDrawItems::ShowMenu(const std::vector<UINT>& ids, const QPoint& global)
{
    QMenu menu(this);
    // ItemMenuIds never yields ID_QUERY, so this test tells the menus apart. It matters for
    // ID_CENTRE, which has a different caption in the query list.
    const bool queryMenu = !ids.empty() && ids.back() == ID_QUERY;
    for (UINT id : ids) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(Q(queryMenu && id == ID_CENTRE ? "定位" : MenuText(id)));
        action->setData(id);
    }
    // exec blocks until the menu closes and gives null when it is dismissed, in which case no
    // command runs. The action belongs to the local menu, which lives until the command has
    // returned.
    if (QAction* chosen = menu.exec(global))
        OnCommand(chosen->data().toUInt());
}

// TRUE means the id belongs to this page, even if the handler found nothing to do. Other ids go on
// to the base class.
BOOL CDlgSidepaneDrawItems::OnCommand(UINT id)
{
    switch (id) {
    case ID_SELECT_ALL: OnSelectAll(); return TRUE;
    case ID_INVERT: OnInvert(); return TRUE;
    case ID_SAVE_ALL: OnSaveAll(); return TRUE;
    case ID_EXPORT: OnExport(); return TRUE;
    case ID_CHANGE: OnChange(); return TRUE;
    case ID_DELETE: OnDelete(); return TRUE;
    case ID_DELETE_FOREVER: OnDeleteForever(); return TRUE;
    case ID_CENTRE: OnCentre(); return TRUE;
    case ID_SELECT: OnSelect(); return TRUE;
    case ID_SECTION: OnSection(); return TRUE;
    case ID_OFFLINE_MAP: OnOfflineMap(); return TRUE;
    case ID_ROUTE_MOSAIC: OnRouteMosaic(); return TRUE;
    case ID_RESET_ELEVATION: OnResetElevation(); return TRUE;
    case ID_RUN_SETTINGS: OnRunSettings(); return TRUE;
    case ID_HIGH_POINTS: OnHighPoints(); return TRUE;
    case ID_FREE_REGION: OnFreeRegion(); return TRUE;
    case ID_JOIN_TEXTS: OnJoinTexts(); return TRUE;
    case ID_QUERY: OnQuery(); return TRUE;
    default: return CDialogEx::OnCommand(id);
    }
}

// ------------------------------------------------------------ commands

void CDlgSidepaneDrawItems::OnSelectAll()
{
    m_lstItems->SelectRowsWhere([](int) { return true; });
}

void CDlgSidepaneDrawItems::OnInvert()
{
    // The selection is copied into flags first, because SelectRowsWhere changes it while asking
    // about each row. With four rows and 0 and 2 selected, rows 1 and 3 end up selected.
    std::vector<char> selected(size_t(m_lstItems->GetItemCount()), 0);
    for (int row : m_lstItems->GetSelectedRows())
        selected[size_t(row)] = 1;
    m_lstItems->SelectRowsWhere([&](int row) { return !selected[size_t(row)]; });
}

// The selection plays no part: saving is handed to the database object, and without one nothing
// happens.
void CDlgSidepaneDrawItems::OnSaveAll()
{
    if (theDrawItemsDB)
        theDrawItemsDB->SetSaveEvent();
}

CString CDlgSidepaneDrawItems::ExportFilter(const std::vector<CDI_Base*>& items)
{
    // Each entry is a label and a pattern, both closed by a bar; the extra bar added at the end
    // closes the list. The table formats hold the points of one line, so they are offered for a
    // single DI_LINES item only.
    CString filter = "Google 地标文件 (*.kml)|*.kml|";
    if (items.size() == 1 && items.front()->Type() == DI_LINES)
        filter += "CSV 文件 (*.csv)|*.csv|文本文件 (*.txt)|*.txt|Excel 文件 (*.xls)|*.xls|";
    return filter + "|";
}

void CDlgSidepaneDrawItems::TellWriteError(const CString& path)
{
    AfxMessageBox("无法写入文件：" + path, MB_OK | MB_ICONWARNING);
}

void CDlgSidepaneDrawItems::OnExport()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty())
        return;
    CString path = theRegFile ? theRegFile->GetString(KEY_EXPORT_PATH, "") : CString();
    FILE_ASK ask;
    ask.open = 0;
    ask.filter = GetSortFilter(path, ExportFilter(items));
    CString stem;
    SplitFileExt(path, stem, ask.defaultExt);
    ask.initialName = path;
    path = AskFileName(ask, this);
    if (path.IsEmpty())
        return;
    // Stored as soon as a name is chosen, before anything is written, so a failed export still
    // starts from the same path next time.
    if (theRegFile)
        theRegFile->SetString(KEY_EXPORT_PATH, path);
    // The extension of the chosen name decides the format, not the filter entry. It is lowered so
    // that "A.KML" takes the kml branch. A table extension with several items selected matches no
    // branch and writes nothing.
    CString ext;
    SplitFileExt(path, stem, ext);
    ext.MakeLower();
    if (ext == "kml") {
        FILE* file = CDI_Base::ExportKmlOpen(path);
        if (!file) {
            TellWriteError(path);
            return;
        }
        for (CDI_Base* item : items)
            item->ExportKml(file);
        // Nothing is checked between the items; the result of closing the file decides whether an
        // error is shown.
        if (!CDI_Base::ExportKmlClose(file))
            TellWriteError(path);
    } else if (ext == "dxf") {
        // The projection is settled before the drawing is opened, so backing out with a negative
        // value leaves before any file is involved.
        const int system = CCoordinate::GetProjPrompted();
        if (system < 0)
            return;
        CDXFOle drawing;
        if (!drawing.Open(path, 1))
            return;
        for (CDI_Base* item : items)
            drawing.AddDrawItem(item, system);
        drawing.Save();
        // An empty saved path is how a failed Save is recognised here.
        if (drawing.SavedPath().IsEmpty())
            TellWriteError(path);
    } else if ((ext == "txt" || ext == "xls" || ext == "csv") && items.size() == 1 &&
               items.front()->Type() == DI_LINES) {
        std::vector<CVec3Temp<double>> points;
        static_cast<CDILines*>(items.front())->GetElvations(points);
        const BOOL written = ext == "txt"   ? CFileCoords::SaveTxt(path, points)
                             : ext == "xls" ? CFileCoords::SaveXls(path, points)
                                            : CFileCoords::SaveCsv(path, points);
        if (!written)
            TellWriteError(path);
    }
}

void CDlgSidepaneDrawItems::OnChange()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty())
        return;
    CPDView* map = Map();
    // The scope lasts to the end of the method and so covers both the single and the shared edit.
    // Items are touched before any dialog can change them, so that the undo step can keep their
    // earlier values.
    CItemUndoStack::Scope edit(map ? map->ItemUndo() : nullptr);
    for (CDI_Base* item : items)
        edit.Touch(item);
    // A single item gets its full attribute dialog; several items can share only a name and a zoom
    // range.
    if (items.size() == 1) {
        CDI_Base::OnSetAttribute(items.front(), m_lstItems);
        m_lstItems->RedrawItems();
        if (map) {
            map->update();
            map->NoticeAttrPanel();
        }
        return;
    }
    // The first item supplies the starting values, with the lowest zoom in X and the highest in Y.
    // All items take the resulting range, but an empty name leaves each item its own.
    CString name = items.front()->m_strName;
    Gdiplus::PointF zoom(items.front()->zmin, items.front()->zmax);
    if (!CDI_Base::OptionCommon(name, zoom))
        return;
    for (CDI_Base* item : items) {
        item->zmin = zoom.X;
        item->zmax = zoom.Y;
        if (!name.IsEmpty())
            item->m_strName = name;
        item->m_bModified = 1;
    }
    m_lstItems->RedrawItems();
    if (map)
        map->NoticeAttrPanel();
}

void CDlgSidepaneDrawItems::RefillAndRedraw()
{
    if (CPDView* map = Map())
        map->update();
    Refill();
}

void CDlgSidepaneDrawItems::OnDelete()
{
    // Keyboard focus decides which list is meant. A query hit is deleted from the database,
    // whereas a map item is taken off the map inside an undo scope and no database call is made
    // here.
    if (!ItemListFocused()) {
        const int row = m_lstQuery->GetSelectedRows().empty() ? -1 : m_lstQuery->GetSelectedRows().front();
        CDI_Base* item = m_lstQuery->ItemAt(row);
        if (!item)
            return;
        // The id has to be used before DeleteRow, which frees the item.
        if (theDrawItemsDB)
            theDrawItemsDB->DeleteItem(item->m_nID);
        m_lstQuery->DeleteRow(row);
        return;
    }
    std::vector<int> rows = m_lstItems->GetSelectedRows();
    if (rows.empty())
        return;
    // Pointers are kept beside the row numbers, null ones included, so that index i means the same
    // item in both arrays while the list shrinks.
    std::vector<CDI_Base*> items;
    for (int row : rows)
        items.push_back(m_lstItems->GetItemData(row));
    CPDView* map = Map();
    CItemUndoStack::Scope edit(map ? map->ItemUndo() : nullptr);
    // From the last selected row upwards, so the rows still to go keep their numbers.
    for (size_t i = rows.size(); i-- > 0;) {
        // The row is removed only while it still holds this pointer, because the list may have
        // been emptied by DropMapRows in the meantime. It goes before the map removes the item, so
        // no row outlives its item.
        if (m_lstItems->GetItemData(rows[i]) == items[i])
            m_lstItems->DeleteItem(rows[i]);
        if (map && items[i])
            map->RemoveDrawItem(items[i], 0);
    }
    RefillAndRedraw();
}

// Unlike OnDelete, this works on the map's list whatever has the focus, and it also removes the
// database record and any query hit showing it.
void CDlgSidepaneDrawItems::OnDeleteForever()
{
    std::vector<int> rows = m_lstItems->GetSelectedRows();
    if (rows.empty())
        return;
    std::vector<CDI_Base*> items;
    for (int row : rows)
        items.push_back(m_lstItems->GetItemData(row));
    CPDView* map = Map();
    CItemUndoStack::Scope edit(map ? map->ItemUndo() : nullptr);
    // Goes from the end for the same reason as in OnDelete: with rows 2, 5 and 6 selected,
    // removing 6 and then 5 leaves row 2 in place.
    for (size_t i = rows.size(); i-- > 0;) {
        CDI_Base* item = items[i];
        // An item with id 0 skips both the database and the query list and is only taken off the
        // map.
        if (item && item->m_nID != 0) {
            if (theDrawItemsDB)
                theDrawItemsDB->DeleteItem(item->m_nID);
            // Hits are matched by id, not by pointer, since the query list owns objects of its
            // own. Counting down keeps the rows still to be checked at their numbers after a
            // deletion.
            for (int q = m_lstQuery->GetItemCount(); q-- > 0;)
                if (CDI_Base* found = m_lstQuery->ItemAt(q); found && found->m_nID == item->m_nID)
                    m_lstQuery->DeleteRow(q);
        }
        if (m_lstItems->GetItemData(rows[i]) == item)
            m_lstItems->DeleteItem(rows[i]);
        if (map && item)
            map->RemoveDrawItem(item, 0);
    }
    RefillAndRedraw();
}

void CDlgSidepaneDrawItems::OnCentre()
{
    CVec3Temp<double> centre(0, 0, 0);
    if (ItemListFocused()) {
        std::vector<CDI_Base*> items = SelectedItems();
        if (items.empty())
            return;
        // Text has its own way of giving a centre. Every other type that can be listed here must
        // derive from CDI_Bound, or the cast in the other branch is invalid.
        if (items.front()->Type() == DI_TEXT)
            static_cast<CDIText*>(items.front())->GetCoordCenter(centre);
        else
            static_cast<const CDI_Bound*>(items.front())->GetBoundCenter(centre);
    } else {
        const std::vector<int> rows = m_lstQuery->GetSelectedRows();
        CDI_Base* item = rows.empty() ? nullptr : m_lstQuery->ItemAt(rows.front());
        if (!item)
            return;
        static_cast<const CDI_Bound*>(item)->GetBoundCenter(centre);
    }
    // The active view is moved, which need not be the 2D map.
    if (theActiveView)
        theActiveView->Locate(centre, 1);
}

void CDlgSidepaneDrawItems::OnSelect()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (CPDView* map = Map(); map && !items.empty())
        map->SelectDrawItem(items.front());
}

void CDlgSidepaneDrawItems::OnSection()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty())
        return;
    // Made on first use and kept, so later calls show another item in the same dialog.
    if (!m_pSection)
        m_pSection = std::make_unique<CDlgSection>(nullptr);
    m_pSection->SetLines(items.front());
}

void CDlgSidepaneDrawItems::OnOfflineMap()
{
    std::vector<CDI_Base*> items = SelectedItems();
    CPDView* map = Map();
    // The map is checked before the dialog opens, so the user is not asked for settings that
    // nothing could use.
    if (items.empty() || !map)
        return;
    CDlgFileOfflineMap dialog(nullptr, nullptr);
    dialog.m_nArea = 2;
    if (dialog.DoModal() != IDOK)
        return;
    std::vector<CVec2Temp<double>> points;
    items.front()->GetPoints(points);
    map->StartOfflineMap(dialog.m_nValues, dialog.m_strName, points, dialog.m_ptLevels, dialog.m_nQuality, 0.0f);
}

// Joins the vertices of all line items into one array, with a DBL_MAX pair between lines so they
// are not read as one route. Lines of 2 and 3 vertices give 6 points, with the separator at index
// 2. Items of other kinds are skipped and add no separator, and the array never starts with one.
void CDlgSidepaneDrawItems::RoutePoints(const std::vector<CDI_Base*>& items, std::vector<CVec2Temp<double>>& out)
{
    out.clear();
    for (CDI_Base* item : items) {
        if (!item || !IsLineKind(item->Type()))
            continue;
        if (!out.empty())
            out.emplace_back(DBL_MAX, DBL_MAX);
        const auto& vertices = static_cast<CDILines*>(item)->m_vCoords;
        out.insert(out.end(), vertices.begin(), vertices.end());
    }
}

void CDlgSidepaneDrawItems::OnRouteMosaic()
{
    std::vector<CVec2Temp<double>> points;
    RoutePoints(SelectedItems(), points);
    // A selection without lines leaves the array empty, and then no export starts.
    if (CPDView* map = Map(); map && !points.empty())
        map->StartMosaicExport(points);
}

void CDlgSidepaneDrawItems::OnResetElevation()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty() || !IsLineKind(items.front()->Type()))
        return;
    if (AfxMessageBox(RESET_ELEVATION_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    auto* lines = static_cast<CDILines*>(items.front());
    if (CPDView* map = Map()) {
        // The 3D lines read the altitudes under the map's item lock.
        CSingleLock lock(&map->m_lockItems, TRUE);
        lines->UpdateElevation();
    } else {
        lines->UpdateElevation();
    }
    // The item lock, if one was taken, is already released here; it covers the elevation update
    // alone.
    lines->m_bModified = 1;
    m_lstItems->RedrawItems();
}

void CDlgSidepaneDrawItems::OnRunSettings()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty() || !IsLineKind(items.front()->Type()))
        return;
    CPDView* map = Map();
    CItemUndoStack::Scope edit(map ? map->ItemUndo() : nullptr);
    // Touched before the dialog runs, because the dialog is given the item itself. The modified
    // flag is set only after OK.
    edit.Touch(items.front());
    CDlgLineRun dialog(static_cast<CDILines*>(items.front()), nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    items.front()->m_bModified = 1;
    m_lstItems->RedrawItems();
}

// Sorts the caller's samples in place and returns indices into the sorted order, so they are valid
// only for that same vector. A mode other than the three named leaves the samples in line order.
std::vector<size_t> CDlgSidepaneDrawItems::PickHighPoints(std::vector<D3DXVECTOR3>& samples, int mode, int count)
{
    // Stable, by the altitude itself: equal heights keep their order along the line.
    if (mode == CDlgDemByLine::SORT_ASCENDING)
        std::stable_sort(samples.begin(), samples.end(),
                         [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.z < b.z; });
    else if (mode == CDlgDemByLine::SORT_DESCENDING || mode == CDlgDemByLine::SORT_HIGH_LOW_MIDDLE)
        std::stable_sort(samples.begin(), samples.end(),
                         [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.z > b.z; });
    std::vector<size_t> picked;
    const size_t n = samples.size();
    // This mode ignores count. After the descending sort the highest sample is at 0 and the lowest
    // at n - 1. No samples give no index, and one or two samples are all picked.
    if (mode == CDlgDemByLine::SORT_HIGH_LOW_MIDDLE) {
        if (n >= 1)
            picked.push_back(0);
        if (n >= 2)
            picked.push_back(n - 1);
        if (n >= 3) {
            // The middle one lies between the two ends, never on them.
            const double mean = (double(samples.front().z) + double(samples.back().z)) / 2;
            // Heights 50, 40, 20, 10 have a mean of (50 + 10) / 2 = 30. Indices 1 and 2 are both
            // 10 away, and the strict comparison keeps the earlier one, so the result is 0, 3, 1.
            // With three samples the loop does not run and index 1 stands.
            size_t best = 1;
            for (size_t i = 2; i + 1 < n; ++i)
                if (std::fabs(samples[i].z - mean) < std::fabs(samples[best].z - mean))
                    best = i;
            picked.push_back(best);
        }
        return picked;
    }
    // A count of zero or less means all samples, and a count above n is cut to n: 5 wanted out of
    // 3 gives 3.
    const size_t limit = count > 0 ? std::min(n, size_t(count)) : n;
    for (size_t i = 0; i < limit; ++i)
        picked.push_back(i);
    return picked;
}

// Builds one block per item: a title line, then a tab-separated line per sample. Format 0 prints x
// and y as plain decimals and format 1 through FloatToString_DFM; with any other value only the
// title remains. GetString is needed because %s takes a plain character pointer.
CString CDlgSidepaneDrawItems::HighPointLines(const char* name, const std::vector<D3DXVECTOR3>& samples,
                                              int coordFormat)
{
    CString text, line;
    text.Format(";--- %s ---\n", name ? name : "");
    for (const D3DXVECTOR3& s : samples) {
        if (coordFormat == 0)
            line.Format("%f\t%f\t%s\n", double(s.x), double(s.y), FloatToString_Dem(s.z).GetString());
        else if (coordFormat == 1)
            line.Format("%s\t%s\t%s\n", FloatToString_DFM(s.x).GetString(), FloatToString_DFM(s.y).GetString(),
                        FloatToString_Dem(s.z).GetString());
        else
            continue;
        text += line;
    }
    return text;
}

void CDlgSidepaneDrawItems::OnHighPoints()
{
    std::vector<CDI_Base*> items = SelectedItems();
    if (items.empty())
        return;
    CDlgDemByLine options;
    if (options.DoModal() != IDOK)
        return;
    // The box is modal, so sampling starts only once it has been closed.
    AfxMessageBox(HIGH_POINTS_WAIT, MB_OK | MB_ICONINFORMATION);
    CString text;
    CString path;
    if (options.m_bFile) {
        // The parts are joined without adding a separator, so the cache path and the folder
        // constant must supply it themselves.
        const CString folder = (theOption ? theOption->m_strCachePath : CString()) + HIGH_POINTS_FOLDER;
        CreatePath(folder);
        path = folder + HIGH_POINTS_FILE;
        text = HIGH_POINTS_HEADER;
    }
    const int format = theOption ? theOption->m_nCoordFormat : 0;
    std::vector<CDI_Base*> markers;
    for (CDI_Base* item : items) {
        if (!IsLineKind(item->Type()))
            continue;
        std::vector<D3DXVECTOR3> samples;
        static_cast<CDILines*>(item)->GetAltitudeByLine(samples, options.m_fSpace);
        // Has to come before PickHighPoints, which reorders the samples; the file is meant to list
        // them in the order along the line.
        if (options.m_bFile)
            text += HighPointLines(item->m_strName, samples, format);
        for (size_t i : PickHighPoints(samples, options.m_nSort, options.m_nCount))
            markers.push_back(new CDIText(samples[i], nullptr, nullptr));
    }
    if (options.m_bFile) {
        if (FileBufferWrite(text.GetString(), size_t(text.GetLength()), path)) {
            ShellOpenPath(path);
        } else {
            TellWriteError(path);
        }
    }
    CPDView* map = Map();
    if (!map) {
        // Without a map nobody takes over the markers created above, so they are freed here. The
        // file, if requested, has already been written by then.
        for (CDI_Base* marker : markers)
            delete marker;
        return;
    }
    if (!markers.empty())
        map->AddMultiDrawItems(markers, 0, 1);
    map->update();
}

void CDlgSidepaneDrawItems::OnFreeRegion()
{
    std::vector<CDI_Base*> items = SelectedItems();
    // The type test protects the cast, since the command can arrive by id without the menu's own
    // check.
    if (CPDView* map = Map(); map && !items.empty() && items.front()->Type() == DI_POLYGON)
        map->SetRegionFromPolygon(static_cast<CDIPolygon*>(items.front()));
}

void CDlgSidepaneDrawItems::OnJoinTexts()
{
    const std::vector<int> rows = m_lstItems->GetSelectedRows();
    if (rows.empty())
        return;
    const bool removeTexts = AfxMessageBox(DELETE_ORIGINAL_ASK, MB_YESNO | MB_ICONQUESTION) == IDYES;
    // Rows and texts are paired up before anything is removed, so later changes to the list do not
    // affect which texts are joined or in what order.
    std::vector<std::pair<int, CDIText*>> texts;
    for (int row : rows)
        if (CDI_Base* item = m_lstItems->GetItemData(row); item && item->Type() == DI_TEXT)
            texts.emplace_back(row, static_cast<CDIText*>(item));
    CPDView* map = Map();
    auto line = std::make_unique<CDILines>();
    for (const auto& [row, text] : texts) {
        CVec3Temp<double> anchor;
        text->GetCoordCenter(anchor);
        line->AddPoint(CVec2Temp<double>(anchor.x, anchor.y), text->m_fAltitude);
        if (removeTexts) {
            // The row is emptied, not deleted, so the rows stored for the remaining texts stay
            // right. The pointer is compared first because the list may have changed since; the
            // refill at the end drops the empty rows.
            if (m_lstItems->GetItemData(row) == text)
                m_lstItems->SetItemData(row, nullptr);
            if (map)
                map->RemoveDrawItem(text, 0);
        }
    }
    // The bounds are computed once all points are in and before the map receives the line. If
    // there is no map or no text was selected, the line is freed on return.
    if (!line->m_vCoords.empty() && map) {
        line->CalcBound();
        map->AddDrawItem(line.release(), 1, 1); // the map owns it now
    }
    RefillAndRedraw();
}

void CDlgSidepaneDrawItems::OnQuery()
{
    // Created on first use around the query list and kept afterwards. It is shown without
    // blocking, and raise brings it forward if it is already open behind another window.
    if (!m_pQuery)
        m_pQuery = std::make_unique<CDlgDrawItemQuery>(m_lstQuery);
    m_pQuery->show();
    m_pQuery->raise();
}

// ------------------------------------------------------------ list events, layout, splitter

void CDlgSidepaneDrawItems::OnItemDoubleClicked(int row)
{
    CPDView* map = Map();
    if (!map)
        return;
    // With no selected row, or a row without an item, the double-click clears the map's selection
    // instead of opening the attribute dialog.
    CDI_Base* item = m_lstItems->GetSelectedRows().empty() ? nullptr : m_lstItems->GetItemData(row);
    if (!item) {
        map->SelectDrawItem(nullptr);
        return;
    }
    map->SelectDrawItem(item);
    CItemUndoStack::Scope edit(map->ItemUndo());
    edit.Touch(item);
    CDI_Base::OnSetAttribute(item, m_lstItems);
    m_lstItems->RedrawItems();
    map->NoticeAttrPanel();
}

bool CDlgSidepaneDrawItems::ItemListFocused() const
{
    QWidget* focus = QApplication::focusWidget();
    // The focus may sit on a child of the list, hence the ancestor test. Focus anywhere else
    // counts as the query list for OnDelete and OnCentre.
    return focus && (focus == m_lstItems || m_lstItems->isAncestorOf(focus));
}

// Leaves a strip of twice SPLIT_GAP around m_nSplit uncovered, which is where the page itself
// receives the mouse. The lower limits of 0 prevent negative heights when the page is shorter than
// the split position.
void CDlgSidepaneDrawItems::Layout()
{
    const int w = width(), h = height();
    m_lstQuery->setGeometry(0, 0, w, std::max(0, m_nSplit - SPLIT_GAP));
    m_lstItems->setGeometry(0, m_nSplit + SPLIT_GAP, w, std::max(0, h - m_nSplit - SPLIT_GAP));
}

void CDlgSidepaneDrawItems::resizeEvent(QResizeEvent* event)
{
    CDialogEx::resizeEvent(event);
    Layout();
}

void CDlgSidepaneDrawItems::MoveSplitter(int y)
{
    // A position too close to either edge is ignored, so the splitter stays at its last valid
    // place. On a page no taller than two margins it cannot move at all.
    if (y > SPLIT_MARGIN && y < height() - SPLIT_MARGIN) {
        m_nSplit = y;
        Layout();
    }
}

void CDlgSidepaneDrawItems::mousePressEvent(QMouseEvent* event)
{
    // Only the gap between the lists is the page's own: it is the splitter.
    if (event->button() == Qt::LeftButton) {
        m_bSplitting = true;
        // Keeps mouse events coming to the page while the pointer is over the lists. The release
        // handler must undo it, or other widgets would get no mouse input.
        grabMouse();
        return;
    }
    CDialogEx::mousePressEvent(event);
}

void CDlgSidepaneDrawItems::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bSplitting && (event->buttons() & Qt::LeftButton)) {
        MoveSplitter(int(event->position().y()));
        return;
    }
    CDialogEx::mouseMoveEvent(event);
}

void CDlgSidepaneDrawItems::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left button ends the drag, so releasing another button meanwhile changes nothing.
    if (m_bSplitting && event->button() == Qt::LeftButton) {
        m_bSplitting = false;
        releaseMouse();
        return;
    }
    CDialogEx::mouseReleaseEvent(event);
}

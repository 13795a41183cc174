/*
 * Keeps a tree of saved map places: reads them from a file, shows them for editing and dragging,
 * and moves the active view to the chosen one. Each tree item carries a raw pointer to its heap
 * record, which the tree owns, so records are freed by walking the items before those are removed.
 * Menu commands pass through OnCommand, while label edits arrive through Qt's itemChanged signal,
 * which m_bFilling silences during the code's own inserts, moves and deletes. Cut, paste and drag
 * share m_hCut, and edits raise m_bModified until a save succeeds or Close settles the matter.
 */
#include "sidepane/TCFavorite.h"

#include "assetlib/ResMgr.h"
#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "geodex/DlgCoordInput.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "paintkit/SplashWnd.h"
#include "planview/ChildView.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>

#include <filesystem>

namespace {

struct MENU_ENTRY {
    UINT id;
    const char* text;
};
constexpr MENU_ENTRY kMenu[] = {
    {CTCFavorite::ID_NEW, "新建"},           {CTCFavorite::ID_MODIFY, "修改"},
    {CTCFavorite::ID_RENAME, "重命名"},      {CTCFavorite::ID_DELETE, "删除"},
    {CTCFavorite::ID_CUT, "剪切"},           {CTCFavorite::ID_PASTE, "粘贴"},
    {CTCFavorite::ID_INCLUDE_LAYER, "记录图层"}, {CTCFavorite::ID_COORD_EDIT, "坐标..."},
    {CTCFavorite::ID_IMPORT, "导入收藏夹..."}, {CTCFavorite::ID_SAVE, "保存"},
};

// Shows the wait cursor for the lifetime of a scope, early returns included. Qt stacks override
// cursors, so each set needs exactly one restore; a copy would restore twice, hence no copying.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

std::vector<BYTE> ReadWholeFile(const char* path, bool& opened)
{
    QFile file(QString::fromUtf8(path));
    // Lets the caller tell a file that did not open from an empty one, as both give an empty
    // vector.
    opened = file.open(QIODevice::ReadOnly);
    if (!opened)
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

} // namespace

CTCFavorite::CTCFavorite(QWidget* parent, const char* folder) : CTreeCtrlEx(parent)
{
    setObjectName(QStringLiteral("TCFavorite"));
    m_strFolder = folder ? CString(folder) : (theOption ? theOption->m_strExePath : CString());
    // GetFilePath joins folder and name directly, so a non-empty folder must end with a slash. An
    // empty folder stays empty and leaves the bare file name.
    if (!m_strFolder.IsEmpty() && m_strFolder[m_strFolder.GetLength() - 1] != '/')
        m_strFolder += "/";
    // No click or key starts a label edit by itself; editing begins through editItem in OnNew and
    // OnRename.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    // Qt emits itemChanged for changes made by code as well as by the user, and for flags and
    // background as well as text. m_bFilling marks the code's own changes so that they are not
    // taken for a finished label edit.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!m_bFilling)
            OnEndlabeledit(item, GetItemText(item));
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OnDblclk(); });
}

CTCFavorite::~CTCFavorite()
{
    FreeItems(GetRootItem());
}

CString CTCFavorite::GetFilePath() const
{
    return m_strFolder + FILE_NAME;
}

int CTCFavorite::OnCreate()
{
    if (theRes)
        setFont(theRes->m_fontUI);
    // Leftovers of interrupted atomic writes are cleared before the file is read.
    RemoveStaleAtomicTemps(GetFilePath());
    // A file that was not read whole sets m_bKeepDamaged, which makes the first save copy it aside
    // before replacing it.
    if (!Load(GetFilePath()))
        m_bKeepDamaged = true;
    m_bModified = 0;
    return 0;
}

// Adds the file's places to whatever the tree already holds, so the same method serves start-up
// and import. Whatever ReadFavorites put into root is inserted even when it reports a file that is
// not whole; the result only passes that on.
BOOL CTCFavorite::Load(const char* path)
{
    bool opened = false;
    const std::vector<BYTE> bytes = ReadWholeFile(path, opened);
    if (!opened)
        return TRUE; // no file: nothing to read, nothing to keep
    FAVORITE_NODE root;
    const BOOL whole = ReadFavorites(bytes.data(), bytes.size(), root);
    InsertNodes(root, TVI_ROOT);
    return whole;
}

void CTCFavorite::InsertNodes(const FAVORITE_NODE& parent, HTREEITEM into)
{
    for (const auto& node : parent.children) {
        // The item gets its own heap copy of the record, because the node tree is a local of Load
        // and dies with it.
        HTREEITEM item = InsertRecord(new FAVORITE_ITEM(node->item), into);
        InsertNodes(*node, item);
    }
}

// Takes ownership of record and hangs it on a new item. The flag is raised before the first change
// because setFlags also emits itemChanged. It ends as false rather than at its former value, so a
// caller that needs it raised afterwards must set it again.
HTREEITEM CTCFavorite::InsertRecord(FAVORITE_ITEM* record, HTREEITEM parent)
{
    m_bFilling = true;
    HTREEITEM item = InsertItem(record->name, -1, -1, parent);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    SetItemData(item, LPARAM(record));
    m_bFilling = false;
    return item;
}

FAVORITE_ITEM* CTCFavorite::GetRecord(HTREEITEM item) const
{
    return item ? reinterpret_cast<FAVORITE_ITEM*>(GetItemData(item)) : nullptr;
}

void CTCFavorite::CollectNodes(HTREEITEM parent, FAVORITE_NODE& into) const
{
    // A null parent means the top-level items, otherwise the children of parent; the recursion
    // then mirrors the tree depth first in sibling order.
    for (HTREEITEM item = parent ? GetChildItem(parent) : GetRootItem(); item; item = GetNextSiblingItem(item)) {
        auto node = std::make_unique<FAVORITE_NODE>();
        if (const FAVORITE_ITEM* record = GetRecord(item))
            node->item = *record;
        else
            node->item.name = GetItemText(item);
        node->parent = &into;
        CollectNodes(item, *node);
        into.children.push_back(std::move(node));
    }
}

// Builds a node tree from the items, sets a damaged file aside if need be, then replaces the file
// atomically. Any failure returns FALSE with m_bModified untouched, so unsaved changes still count
// as unsaved.
BOOL CTCFavorite::OnFileSave()
{
    FAVORITE_NODE root;
    CollectNodes(TVI_ROOT, root);
    const std::vector<BYTE> bytes = WriteFavorites(root);
    const CString path = GetFilePath();
    if (m_bKeepDamaged) {
        // The damaged file is the user's last copy of what could not be read.
        std::error_code error;
        std::filesystem::copy_file(path.GetString(), (path + DAMAGED_SUFFIX).GetString(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            AfxTraceTime("favourites: the damaged file could not be kept aside: %s", error.message().c_str());
            return FALSE;
        }
        // Cleared as soon as the copy exists. The copy overwrites its target, so repeating it on a
        // later save would replace the damaged original with a newly written file.
        m_bKeepDamaged = false;
    }
    CString why;
    if (!FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &why)) {
        AfxTraceTime("favourites not saved: %s", why.GetString());
        return FALSE;
    }
    m_bModified = 0;
    return TRUE;
}

void CTCFavorite::Close()
{
    if (m_bModified) {
        CSplashWnd::HideSplashScreen();
        if (AfxMessageBox(ASK_SAVE, MB_YESNO | MB_ICONQUESTION) == IDYES)
            OnFileSave();
    }
    // Cleared whatever the answer, so a second Close does not ask again.
    m_bModified = 0;
}

void CTCFavorite::DestroyWindow()
{
    // The order matters: saving reads the records, freeing them needs the items to walk, and only
    // then may the items go. m_hCut would otherwise point to a deleted item.
    Close();
    FreeItems(GetRootItem());
    m_bFilling = true;
    DeleteAllItems();
    m_bFilling = false;
    m_hCut = nullptr;
}

// Frees the records of first, of its following siblings and of everything below them, leaving the
// items in place. Zeroing the data makes GetRecord return null, so a later pass deletes nothing
// twice.
void CTCFavorite::FreeItems(HTREEITEM first)
{
    for (HTREEITEM item = first; item; item = GetNextSiblingItem(item)) {
        FreeItems(GetChildItem(item));
        delete GetRecord(item);
        SetItemData(item, 0);
    }
}

// ------------------------------------------------------------------ commands

BOOL CTCFavorite::IsCommandEnabled(UINT id) const
{
    const bool selected = GetSelectedItem() != nullptr;
    switch (id) {
    case ID_RENAME:
    case ID_MODIFY:
    case ID_CUT:
    case ID_DELETE:
    case ID_COORD_EDIT:
        return selected;
    case ID_PASTE:
        // Paste depends on the cut item as well as the target, and a null target is allowed: it
        // stands for the top level.
        return CanPaste(GetSelectedItem());
    case ID_NEW:
    case ID_INCLUDE_LAYER:
    case ID_IMPORT:
    case ID_SAVE:
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CTCFavorite::OnCommand(UINT id)
{
    // The state is checked again here, so an id that does not come from the menu obeys the same
    // conditions. TRUE means that the command was run, not that it succeeded; a failed save also
    // gives TRUE.
    if (!IsCommandEnabled(id))
        return FALSE;
    switch (id) {
    case ID_NEW: OnNew(); break;
    case ID_MODIFY: OnModify(); break;
    case ID_RENAME: OnRename(); break;
    case ID_DELETE: OnEditClear(); break;
    case ID_CUT: OnEditCut(); break;
    case ID_PASTE: OnEditPaste(); break;
    case ID_INCLUDE_LAYER: OnIncludeLayer(); break;
    case ID_COORD_EDIT: OnCoordEdit(); break;
    case ID_IMPORT: OnImport(); break;
    case ID_SAVE: OnFileSave(); break;
    default: return FALSE;
    }
    return TRUE;
}

QMenu* CTCFavorite::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    for (const MENU_ENTRY& entry : kMenu) {
        QAction* action = menu->addAction(QString::fromUtf8(entry.text));
        action->setData(entry.id);
        action->setEnabled(IsCommandEnabled(entry.id));
        if (entry.id == ID_INCLUDE_LAYER) {
            action->setCheckable(true);
            action->setChecked(theOption && theOption->m_bPlacemarkLayer);
        }
        // The id is captured by value because the action fires after this loop has ended.
        connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
    }
    return menu;
}

void CTCFavorite::contextMenuEvent(QContextMenuEvent* event)
{
    // The item under the pointer becomes current before the menu is built, since both the enabled
    // states and the commands go by the selected item.
    setCurrentItem(ItemAt(event->pos()));
    QMenu* menu = BuildContextMenu();
    // popup returns at once, so the menu has to outlive this call and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Fills a record with the active view's layers and position, leaving the name alone. Latitude is
// stored in its Mercator form, so readers convert it back with MercatorToLatitude. Without an
// active view the layers are emptied and the position stays as it was.
void CTCFavorite::TakeViewPlace(FAVORITE_ITEM& record)
{
    record.layers.clear();
    if (!theActiveView)
        return;
    theActiveView->GetViewLayers(record.layers);
    const CVec3Temp<double> centre = theActiveView->GetViewCenter();
    record.longitude = centre.x;
    record.latitude = FAVORITE_ITEM::LatitudeToMercator(centre.y);
    record.level = FAVORITE_ITEM::ZoomToLevel(centre.z);
}

void CTCFavorite::OnNew()
{
    // The selected item becomes the parent; with none selected the new place goes to the top
    // level.
    HTREEITEM parent = GetSelectedItem();
    auto* record = new FAVORITE_ITEM;
    TakeViewPlace(*record);
    record->name = FAVORITE_ITEM::NEW_NAME;
    HTREEITEM item = InsertRecord(record, parent);
    if (parent)
        Expand(parent);
    SelectItem(item);
    m_bModified = 1;
    editItem(item, 0);
}

void CTCFavorite::OnModify()
{
    FAVORITE_ITEM* record = GetRecord(GetSelectedItem());
    if (!record || AfxMessageBox(ASK_MODIFY, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    TakeViewPlace(*record);
    m_bModified = 1;
}

void CTCFavorite::OnRename()
{
    if (HTREEITEM item = GetSelectedItem())
        editItem(item, 0);
}

// Takes over a label that may have changed and saves at once. For a record named "A", typing "A "
// differs, is trimmed back to "A", and the tree text is then reset to "A"; typing only blanks
// gives NO_NAME. Background changes during a drag also arrive here, but their text equals the
// name, so nothing is saved.
void CTCFavorite::OnEndlabeledit(HTREEITEM item, const CString& text)
{
    FAVORITE_ITEM* record = GetRecord(item);
    if (!record)
        return;
    if (text != record->name) {
        CString name = text;
        name.Trim();
        record->name = name.IsEmpty() ? CString(FAVORITE_ITEM::NO_NAME) : name;
        m_bModified = 1;
        OnFileSave();
    }
    // The tree shows the record's name, whatever was typed.
    m_bFilling = true;
    SetItemText(item, record->name);
    m_bFilling = false;
}

void CTCFavorite::OnDblclk()
{
    const FAVORITE_ITEM* record = GetRecord(GetSelectedItem());
    if (!record)
        return;
    CWaitCursor wait;
    if (theOption && theOption->m_bPlacemarkLayer && !record->layers.empty()) {
        // The first entry of layers is the view type and the rest are layer ids: {2, 5, 7} asks
        // for view type 2 with layers 5 and 7.
        const VIEW_TYPE type = VIEW_TYPE(record->layers[0]);
        if (theActiveView && theActiveView->GetViewType() != type && theViewMgr)
            theViewMgr->SwitchView(type);
        // theActiveView is read again because SwitchView may have changed it. The layer ids are
        // applied only when the 2D map is active.
        if (theActiveView && theActiveView == the2dMap) {
            const std::vector<int> ids(record->layers.begin() + 1, record->layers.end());
            // A connected listener takes over the layer switching; theLayers is used directly only
            // when nobody listens.
            if (isSignalConnected(QMetaMethod::fromSignal(&CTCFavorite::ShowLayers)))
                emit ShowLayers(ids);
            else if (theLayers)
                theLayers->EnableLayers(ids);
        }
    }
    if (theActiveView)
        theActiveView->Locate(CVec3Temp<double>(record->longitude, FAVORITE_ITEM::MercatorToLatitude(record->latitude),
                                                record->ShowLevel()),
                              1);
}

void CTCFavorite::OnCoordEdit()
{
    FAVORITE_ITEM* record = GetRecord(GetSelectedItem());
    if (!record)
        return;
    CVec3Temp<double> position(record->longitude, FAVORITE_ITEM::MercatorToLatitude(record->latitude),
                               record->ShowLevel());
    if (CoordInput(position, 1)) {
        // The edit goes into a separate record so that it can be compared with the old one and
        // m_bModified set only on a difference. The name is carried over because the whole record
        // is assigned.
        FAVORITE_ITEM candidate;
        candidate.name = record->name;
        candidate.longitude = position.x;
        candidate.latitude = FAVORITE_ITEM::LatitudeToMercator(position.y);
        candidate.level = position.z + 0.1;
        if (theActiveView)
            theActiveView->GetViewLayers(candidate.layers);
        if (!(candidate == *record)) {
            *record = candidate;
            m_bModified = 1;
        }
    }
    // Runs after a cancelled dialog too, moving the view to the place as it now stands.
    if (theActiveView)
        theActiveView->Locate(CVec3Temp<double>(record->longitude, FAVORITE_ITEM::MercatorToLatitude(record->latitude),
                                                record->ShowLevel()),
                              1);
}

void CTCFavorite::OnEditClear()
{
    HTREEITEM item = GetSelectedItem();
    if (!item)
        return;
    // Walks up from the cut item: if the item being deleted is the cut item or one of its
    // ancestors, the cut item goes too and must be forgotten.
    for (HTREEITEM up = m_hCut; up; up = GetParentItem(up))
        if (up == item) {
            m_hCut = nullptr;
            break;
        }
    // FreeItems also walks following siblings, so it is given the first child; passing the item
    // itself would free the records of its neighbours, which stay in the tree.
    FreeItems(GetChildItem(item));
    delete GetRecord(item);
    m_bFilling = true;
    DeleteItem(item);
    m_bFilling = false;
    m_bModified = 1;
}

void CTCFavorite::OnEditCut()
{
    // Cutting only marks the item; it stays in the tree until a paste moves it.
    m_hCut = GetSelectedItem();
}

// Refuses a paste that would change nothing, where target is already the parent, and one onto the
// cut item or anything below it, which would make a branch its own descendant.
BOOL CTCFavorite::CanPaste(HTREEITEM target) const
{
    if (!m_hCut || GetParentItem(m_hCut) == target)
        return FALSE;
    for (HTREEITEM up = target; up; up = GetParentItem(up))
        if (up == m_hCut)
            return FALSE;
    return TRUE;
}

// Rebuilds the branch under parent and returns the new top item. Record pointers are handed over,
// not copied, so only the old items are deleted and no record is freed.
HTREEITEM CTCFavorite::MoveItems(HTREEITEM source, HTREEITEM parent)
{
    m_bFilling = true;
    HTREEITEM copy = InsertItem(GetItemText(source), -1, -1, parent);
    copy->setFlags(source->flags());
    SetItemData(copy, GetItemData(source));
    m_bFilling = false;
    // Each recursive call deletes the child it moved, so the first child is a new one every time
    // and the loop ends when none is left.
    while (HTREEITEM child = GetChildItem(source))
        MoveItems(child, copy);
    m_bFilling = true;
    DeleteItem(source);
    m_bFilling = false;
    return copy;
}

void CTCFavorite::OnEditPaste()
{
    HTREEITEM target = GetSelectedItem();
    if (!CanPaste(target))
        return;
    HTREEITEM moved = MoveItems(m_hCut, target);
    // MoveItems has deleted the item that m_hCut pointed to.
    m_hCut = nullptr;
    if (target)
        Expand(target);
    SelectItem(moved);
    m_bModified = 1;
}

void CTCFavorite::OnIncludeLayer()
{
    if (!theOption)
        return;
    theOption->m_bPlacemarkLayer = !theOption->m_bPlacemarkLayer;
    // The choice is stored at once and is independent of saving the favourites.
    theOption->SaveOption();
}

void CTCFavorite::OnImport()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QString::fromUtf8(IMPORT_FILTER));
    if (path.isEmpty())
        return;
    CString file(path.toUtf8().constData());
    // A name typed without its extension means the favourites file.
    if (!QFile::exists(path) && QFile::exists(path + "." + IMPORT_EXTENSION))
        file += CString(".") + IMPORT_EXTENSION;
    if (!QFile::exists(QString::fromUtf8(file.GetString())))
        return;
    Load(file);
    // Imported places exist only in the tree until the favourites are saved.
    m_bModified = 1;
}

// ------------------------------------------------------------- drag and drop

HTREEITEM CTCFavorite::ItemAt(const QPoint& pos) const
{
    return itemAt(pos);
}

void CTCFavorite::SetDropHighlight(HTREEITEM item)
{
    // Mouse moves call this repeatedly, so an unchanged target returns early; otherwise the old
    // item loses its colour before the new one gets it. Null just clears the highlight.
    if (m_hDropHighlight == item)
        return;
    if (m_hDropHighlight)
        m_hDropHighlight->setBackground(0, QBrush());
    m_hDropHighlight = item;
    if (item)
        item->setBackground(0, palette().highlight().color().lighter(150));
}

void CTCFavorite::mousePressEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_hPressed = ItemAt(event->position().toPoint());
        m_ptPressed = event->position().toPoint();
    }
}

void CTCFavorite::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A drag starts only after the pointer has travelled Qt's drag distance, counted as horizontal
    // plus vertical: with a distance of 10, a move of 6 across and 4 down is enough. Shorter moves
    // remain ordinary clicks.
    if (m_hPressed && !m_bDragging && (pos - m_ptPressed).manhattanLength() >= QApplication::startDragDistance()) {
        // The dragged item is the cut item until the drop.
        m_bDragging = true;
        m_hCut = m_hPressed;
        // Grabbing the mouse keeps the move and release events coming when the pointer leaves the
        // tree.
        grabMouse();
        setCursor(Qt::DragMoveCursor);
    }
    if (!m_bDragging) {
        CTreeCtrlEx::mouseMoveEvent(event);
        return;
    }
    HTREEITEM over = ItemAt(pos);
    SetDropHighlight(over && CanPaste(over) ? over : nullptr);
    setCursor(m_hDropHighlight ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
}

void CTCFavorite::mouseReleaseEvent(QMouseEvent* event)
{
    m_hPressed = nullptr;
    if (!m_bDragging || event->button() != Qt::LeftButton) {
        CTreeCtrlEx::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = false;
    releaseMouse();
    unsetCursor();
    SetDropHighlight(nullptr);
    HTREEITEM over = ItemAt(event->position().toPoint());
    if (over) {
        // OnEditPaste takes its target from the selection, so the item under the pointer is
        // selected first. A release over empty space moves nothing.
        SelectItem(over);
        if (CanPaste(over))
            OnEditPaste();
    }
}

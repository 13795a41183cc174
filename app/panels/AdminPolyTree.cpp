/*
 * Shows the level databases as a tree that fills itself step by step, and draws areas on the 2D
 * map. LoadChildren lists one level under one parent, first from the constructor and then from
 * OnSelChanged as items are selected. Each item carries its row id as item data, plus two marks
 * for listed and drawn; its depth tells which database the id belongs to. ToggleArea uses both to
 * read the rings and to tag the lines it gives the map. An import runs on a worker behind a modal
 * dialog, after which the tree is built anew.
 */
#include "app/panels/AdminPolyTree.h"

#include "app/panels/AdminPolyImport.h"
#include "app/shell/PDView.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// Set once an item's areas were asked for, even when there were none, so that selecting it again
// runs no query. It stays unset when the database could not be opened, and the next selection
// tries again.
constexpr int kLoadedRole = Qt::UserRole + 20;
// True while the item counts as drawn; ToggleArea changes it together with the icon.
constexpr int kShownRole = Qt::UserRole + 21;

// The hint's margins inside the client area.
constexpr int kHintMarginX = 10;
constexpr int kHintMarginY = 20;

// Qt stacks override cursors, so each set needs exactly one restore. The destructor gives it on
// every way out, and a copy would restore twice.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

CAdminPolyTree::CAdminPolyTree(QWidget* parent, const char* programFolder)
    : CTreeCtrlEx(parent), m_strProgramFolder(programFolder ? programFolder : "")
{
    setObjectName(QStringLiteral("AdminPolyTree"));
    setProperty("helpId", HELP_ID);
    if (theRes) {
        setFont(theRes->m_fontUI);
        SetImageList(&theRes->m_imgList231);
    }
    // This signal also follows the keyboard, not just clicks. The new item is null when the tree
    // loses its current item, for example when it is emptied.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        if (now)
            OnSelChanged(now);
    });
    LoadChildren(0, 0, TVI_ROOT);
}

CAdminPolyTree::~CAdminPolyTree() = default;

// Null makes OpenLevelDatabase take the options' folder. The pointer is good only as long as the
// member string is unchanged.
const char* CAdminPolyTree::ProgramFolder() const
{
    return m_strProgramFolder.IsEmpty() ? nullptr : m_strProgramFolder.GetString();
}

// parentId is an id of the level above, or 0 for the top level. The database is opened on first
// use and stays open for later calls.
void CAdminPolyTree::LoadChildren(int level, int parentId, HTREEITEM parent)
{
    if (level < 0 || level >= CAdminPolyAdo::LEVELS || !m_ado[level].OpenLevelDatabase(level, ProgramFolder()))
        return;
    CAdminPolyAdo& ado = m_ado[level];
    // Held for the whole walk, because the recordset belongs to the connection and another Select
    // would replace it.
    CSingleLock lock(&ado.m_cs, TRUE);
    // The names and ids only: the rings are read when an area is drawn.
    for (ado.Select("SELECT name,id FROM ap WHERE parent=%d ORDER BY name ", parentId); !ado.IsEOF(); ado.MoveNext()) {
        HTREEITEM item = InsertItem(ado.GetString("name"), IMAGE_HIDDEN, IMAGE_HIDDEN, parent);
        SetItemData(item, ado.GetLong("id"));
        item->setData(0, kShownRole, false);
    }
    ado.CloseRecordset();
    if (parent)
        parent->setData(0, kLoadedRole, true);
}

void CAdminPolyTree::ReloadTopLevel()
{
    // The new items carry no listed mark, so the deeper levels are read again from the databases
    // when they are selected.
    DeleteAllItems();
    LoadChildren(0, 0, TVI_ROOT);
    viewport()->update();
}

void CAdminPolyTree::OnSelChanged(HTREEITEM item)
{
    if (!item || ItemHasChildren(item) || item->data(0, kLoadedRole).toBool())
        return;
    const CWaitCursor wait;
    // The item itself is counted, so the result is the level of its children: a top item gives 1.
    // An item of the last level gives 6, which has no database, and nothing is loaded.
    int depth = 0;
    for (HTREEITEM up = item; up; up = GetParentItem(up))
        ++depth;
    if (depth < CAdminPolyAdo::LEVELS)
        LoadChildren(depth, int(GetItemData(item)), item);
}

QRect CAdminPolyTree::IconRect(HTREEITEM item) const
{
    if (!item)
        return {};
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem option;
    const_cast<CAdminPolyTree*>(this)->initViewItemOption(&option);
    // The style is given the same row rectangle, icon size and text as for drawing, so that the
    // result matches the icon on the screen. Without HasDecoration it would leave no room for an
    // icon.
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.icon = item->icon(0);
    option.text = item->text(0);
    option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
    option.index = index;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void CAdminPolyTree::OnClick(const QPoint& point)
{
    // 1.
    if (topLevelItemCount() == 0) {
        // The empty tree shows only the hint, so a click anywhere on it opens the help page.
        AppWinHelp(HELP_ID, HELP_CONTEXT_COMMAND);
        return;
    }
    // 2.
    HTREEITEM item = itemAt(point);
    // A click on the text only selects the item; the map changes just for the icon.
    if (item && IconRect(item).contains(point))
        ToggleArea(item);
}

BOOL CAdminPolyTree::IsAreaShown(HTREEITEM item) const
{
    return item && item->data(0, kShownRole).toBool();
}

// Without a 2D map nothing changes, not even the icon. Otherwise the mark and the icon are
// switched before the rings are read, and so do not depend on them.
void CAdminPolyTree::ToggleArea(HTREEITEM item)
{
    auto* map = dynamic_cast<CPDView*>(the2dMap);
    if (!item || !map)
        return;
    const int level = GetItemLevel(item);
    const int id = int(GetItemData(item));
    // All lines of an area share this tag, so one call takes them away. Level 1 and id 7 give
    // 268435456 + 7 = 268435463; tags stay distinct as long as ids are below 268435456.
    const int tag = OwnerTag(level, id);
    // 3.
    if (IsAreaShown(item)) {
        map->RemoveItemsByTag(tag);
        item->setData(0, kShownRole, false);
        SetItemImage(item, IMAGE_HIDDEN, IMAGE_HIDDEN);
        return;
    }
    // 4.
    item->setData(0, kShownRole, true);
    SetItemImage(item, IMAGE_SHOWN, IMAGE_SHOWN);
    if (level < 0 || level >= CAdminPolyAdo::LEVELS || !m_ado[level].OpenLevelDatabase(level, ProgramFolder()))
        return;
    ADMIN_RINGS rings;
    {
        CAdminPolyAdo& ado = m_ado[level];
        // Covers the steps from Select to CloseRecordset, as GetPolygon reads whatever row is
        // current. The drawing below needs only the copied rings.
        CSingleLock lock(&ado.m_cs, TRUE);
        if (ado.Select("SELECT * FROM ap WHERE id=%d", id))
            ado.GetPolygon(rings);
        ado.CloseRecordset();
    }
    const CString name = GetItemText(item);
    std::vector<CDI_Base*> items;
    for (size_t k = 0; k < rings.size(); ++k) {
        // An empty ring gives no line but still uses up its number: with ring 1 empty, the names
        // end in -0 and -2.
        if (rings[k].empty())
            continue;
        std::vector<CVec2Temp<double>> vertices;
        vertices.reserve(rings[k].size());
        for (const Gdiplus::PointF& p : rings[k])
            vertices.emplace_back(double(p.X), double(p.Y));
        CString lineName;
        lineName.Format("%s-%d", name.GetString(), int(k));
        auto* line = new CDILines(vertices, nullptr, lineName);
        line->m_nLineWidth = 1;
        // Set before the line is handed to the map. The tree keeps no pointer to it and reaches it
        // later only through the tag.
        line->m_nOwner = tag;
        items.push_back(line);
    }
    if (!items.empty())
        map->AddMultiDrawItems(items, 1, 1);
}

BOOL CAdminPolyTree::OnCommand(UINT id)
{
    if (id != ID_IMPORT)
        return FALSE;
    OnImport();
    return TRUE;
}

void CAdminPolyTree::OnImport()
{
    // 1.
    const CString home = CString(QDir::homePath().toUtf8().toStdString()) + "/";
    CString folder = theRegFile ? theRegFile->GetString(IMPORT_FOLDER_KEY, home) : home;
    if (!BrowseFolder(folder, IMPORT_TITLE, this))
        return;
    // Reached only when a folder was chosen, so cancelling keeps the remembered one.
    if (theRegFile)
        theRegFile->SetString(IMPORT_FOLDER_KEY, folder);
    ImportFolder(folder);
}

void CAdminPolyTree::ImportFolder(const char* folder)
{
    // 2. The worker writes through connections of its own; the tree reads
    // nothing while the dialog runs.
    {
        CDlgProgress dlg(IMPORT_TITLE, this);
        const CString programFolder = m_strProgramFolder;
        const CString from = folder ? folder : "";
        // The strings are captured by value, but the dialog by reference, so it has to outlive the
        // thread.
        if (!dlg.m_thread.StartThread(
                IMPORT_THREAD, [&dlg, programFolder, from] { return ImportAdminPolyProc(&dlg, programFolder, from); },
                THREAD_PRIORITY_NORMAL))
            return;
        dlg.DoModal();
        // Waits for the worker before dlg goes out of scope. By then its commits are done, and
        // ReloadTopLevel can read the new rows.
        dlg.m_thread.CloseThread(INFINITE);
    }
    // What the import added is listed at once.
    ReloadTopLevel();
}

UINT CAdminPolyTree::ImportAdminPolyProc(CDlgProgress* dlg, CString programFolder, CString folder)
{
    // 3.
    dlg->m_thread.ReportReady();
    {
        // Made here because its connections belong to the thread that opens them. The inner block
        // closes them before the dialog is told to end.
        CAdminPolyImport job(programFolder.IsEmpty() ? nullptr : programFolder.GetString());
        // The text goes through "%s" so that a percent sign in a folder name is not taken as a
        // format.
        const BOOL listed = job.Run(
            folder, [dlg](const char* text) { dlg->SetProgressText("%s", text); },
            [dlg] { return dlg->m_thread.IsRequestQuited() != 0; });
        // A run that failed before reaching any sub-folder leaves the stored entry alone; an empty
        // folder that could be listed stores "".
        if (theRegFile && (listed || !job.m_strLastEntry.IsEmpty()))
            theRegFile->SetString(LAST_ENTRY_KEY, job.m_strLastEntry);
    }
    // 4.
    dlg->m_thread.OnThreadExit();
    // Posted, not called directly, since the dialog runs on the thread that waits in DoModal. It
    // comes last, as it ends the dialog.
    dlg->PostCommand(IDOK);
    return 0;
}

void CAdminPolyTree::paintEvent(QPaintEvent* event)
{
    CTreeCtrlEx::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setFont(theRes ? theRes->m_fontUI : font());
    // A COLORREF holds red in its lowest byte, so 188 is red 188 with green and blue 0.
    painter.setPen(QColor(GetRValue(HINT_COLOR), GetGValue(HINT_COLOR), GetBValue(HINT_COLOR)));
    const QRect box = viewport()->rect().adjusted(kHintMarginX, kHintMarginY, -kHintMarginX, -kHintMarginY);
    painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(EMPTY_HINT));
}

void CAdminPolyTree::mouseReleaseEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseReleaseEvent(event);
    // The position is relative to the viewport, as itemAt and IconRect expect.
    if (event->button() == Qt::LeftButton)
        OnClick(event->position().toPoint());
}

void CAdminPolyTree::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("AdminPolyMenu"));
    QAction* import = menu.addAction(QStringLiteral("导入"));
    import->setData(ID_IMPORT);
    // exec gives null when the menu is closed without a choice. The command id travels in the
    // action's data.
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnCommand(chosen->data().toUInt());
}

/*
 * Keeps a tree of named items in step with a file of polygon groups, using each item's data as an
 * index into the groups as they last stood on disk. Adding and deleting change the tree first and
 * then go through ReplaceGroup, which rewrites both files in the tree's present order and
 * renumbers the items to match. A rename leaves that order alone, so it saves the tree file only.
 * The groups are not held in memory: each double click or save reads them again.
 */
#include "app/panels/TreePlyAdmin.h"

#include "app/panels/DlgSidepanePolyAdmin.h"
#include "app/shell/PDView.h"

#include "basekit/AtomicFile.h"
#include "basekit/DialogEx.h"
#include "opt/Option.h"
#include "win/Archive.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

enum READ_RESULT { READ_MISSING, READ_DONE, READ_FAILED };

// The whole file; a folder or a file that cannot be read is READ_FAILED.
READ_RESULT ReadWholeFile(const CString& path, std::vector<BYTE>& bytes, CString& error)
{
    bytes.clear();
    std::error_code ec;
    const auto status = std::filesystem::status(path.str(), ec);
    // The type is tested before ec, because status() may also set ec for a path that does not
    // exist, and a missing file must not count as a failure.
    if (status.type() == std::filesystem::file_type::not_found)
        return READ_MISSING;
    if (ec || status.type() != std::filesystem::file_type::regular) {
        error = ec ? CString(ec.message()) : CString("不是文件");
        return READ_FAILED;
    }
    std::ifstream in(path.str(), std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return READ_FAILED;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = std::strerror(errno);
        return READ_FAILED;
    }
    return READ_DONE;
}

template <class Writer>
std::vector<BYTE> ArchiveBytes(Writer write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        // The archive buffers its output, so it is closed before Detach takes the bytes; otherwise
        // the tail could be lost.
        ar.Close();
    }
    return file.Detach();
}

// Fills a temporary file beside path; null (and the reason) on failure.
std::FILE* WriteTemporary(const CString& path, const std::vector<BYTE>& bytes, CString& error)
{
    std::FILE* file = AtomicFileOpen(path, &error);
    if (!file)
        return nullptr;
    // An empty vector may have a null data(), so fwrite is skipped for it. The flush brings out
    // write errors now, while the old file is still in place. On success the caller owns the
    // handle and must commit or abandon it.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fflush(file) != 0) {
        // The reason is taken before the abandon, which may change errno.
        error = std::strerror(errno);
        AtomicFileAbandon(file);
        return nullptr;
    }
    return file;
}

} // namespace

// Without a cacheFolder and without theOption the folder is empty, which makes the file paths
// relative. TreePath and GroupPath append the file name directly and add no separator.
CTreePlyAdmin::CTreePlyAdmin(CDlgSidepanePolyAdmin* panel, QWidget* parent, const char* cacheFolder)
    : CTreeCtrlEx(parent),
      m_pPanel(panel),
      m_strFolder(cacheFolder ? cacheFolder : (theOption ? theOption->m_strCachePath.GetString() : ""))
{
    setObjectName(ControlName(IDC_TREE));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Editing starts only through OnRename, which prepares m_pEditing and m_strEditText before it
    // opens the editor.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // itemChanged also fires for changes that are not edits, such as flags, so only column 0 of
    // the item being renamed counts. m_pEditing is cleared before the handler runs, so one edit is
    // handled once.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0 || item != m_pEditing)
            return;
        m_pEditing = nullptr;
        OnEndLabelEdit(item, CString(item->text(0).toUtf8().toStdString()));
    });
    LoadTree();
}

CTreePlyAdmin::~CTreePlyAdmin() = default;

void CTreePlyAdmin::AddNodes(const std::vector<PLYADM_NODE>& nodes, HTREEITEM parent)
{
    for (const PLYADM_NODE& node : nodes) {
        HTREEITEM item = InsertItem(node.text, -1, -1, parent);
        SetItemData(item, node.data);
        AddNodes(node.children, item);
    }
}

void CTreePlyAdmin::LoadTree()
{
    const QSignalBlocker quiet(this);
    DeleteAllItems();
    m_nNextGroup = 0;
    std::vector<BYTE> bytes;
    CString error;
    if (ReadWholeFile(TreePath(), bytes, error) != READ_DONE)
        return;
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    std::vector<PLYADM_NODE> roots;
    CPlyAdmFile::ReadTree(ar, roots);
    AddNodes(roots, TVI_ROOT);
    // With the items numbered from 0, the count is the first free index: three items use 0 to 2
    // and the next new one gets 3.
    m_nNextGroup = GetCount();
}

// The groups are emptied first, so a caller sees none after a failure. Callers that write must
// tell FALSE from an empty result, or they would replace an unreadable file with nothing.
BOOL CTreePlyAdmin::LoadGroups(std::vector<PLYADM_GROUP>& groups, CString* error)
{
    groups.clear();
    std::vector<BYTE> bytes;
    CString reason;
    switch (ReadWholeFile(GroupPath(), bytes, reason)) {
    case READ_MISSING: return TRUE;
    case READ_FAILED:
        if (error)
            *error = reason;
        return FALSE;
    case READ_DONE: break;
    }
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CPlyAdmFile::ReadGroups(ar, groups);
    return TRUE;
}

namespace {

// A null parent stands for the root level. The children are collected into the node before it is
// moved into out, so each subtree is complete when stored.
void ModelOf(const CTreeCtrlEx& tree, HTREEITEM parent, std::vector<PLYADM_NODE>& out)
{
    for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        PLYADM_NODE node{tree.GetItemText(item), tree.GetItemData(item), {}};
        ModelOf(tree, item, node.children);
        out.push_back(std::move(node));
    }
}

// The item takes its number before its children do: A with children B and C, followed by D, gives
// 0, 1, 2, 3. This has to agree with the order in which CollectOrder lists the items, since the
// groups are written in that order.
void Number(CTreeCtrlEx& tree, HTREEITEM parent, int& next)
{
    for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        tree.SetItemData(item, next++);
        Number(tree, item, next);
    }
}

} // namespace

std::vector<PLYADM_NODE> CTreePlyAdmin::GetModel() const
{
    std::vector<PLYADM_NODE> roots;
    ModelOf(*this, TVI_ROOT, roots);
    return roots;
}

void CTreePlyAdmin::Renumber()
{
    m_nNextGroup = 0;
    Number(*this, TVI_ROOT, m_nNextGroup);
}

void CTreePlyAdmin::ReportError(const char* format, const CString& path, const CString& reason)
{
    CString text;
    text.Format(format, path.GetString(), reason.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONWARNING);
}

// The order is filled before the write, so the caller has it even when the result is FALSE.
BOOL CTreePlyAdmin::SaveTree(std::vector<LPARAM>* order)
{
    const std::vector<PLYADM_NODE> model = GetModel();
    if (order)
        CPlyAdmFile::CollectOrder(model, *order);
    const std::vector<BYTE> bytes = ArchiveBytes([&](CArchive& ar) { CPlyAdmFile::WriteTree(ar, model); });
    CString error;
    if (!FileBufferWriteAtomic(TreePath(), bytes.data(), bytes.size(), &error)) {
        ReportError("无法写入文件 %s: %s", TreePath(), error);
        return FALSE;
    }
    return TRUE;
}

// The item data still hold the old indices while the files are built, and order lists them as the
// tree now stands. If B is deleted from A=0, B=1, C=2, order is 0, 2: group 1 is left out of the
// new file, and Renumber then makes C 1. An item added under A instead gets index 3, so order is
// 0, 3, 1, 2.
BOOL CTreePlyAdmin::ReplaceGroup(const PLYADM_GROUP* polygons)
{
    // 1.
    const std::vector<PLYADM_NODE> model = GetModel();
    std::vector<LPARAM> order;
    CPlyAdmFile::CollectOrder(model, order);
    // 2. Groups that cannot be read are not written over.
    std::vector<PLYADM_GROUP> groups;
    CString error;
    if (!LoadGroups(groups, &error)) {
        ReportError("无法读取文件 %s: %s", GroupPath(), error);
        return FALSE;
    }
    // 3.
    if (HTREEITEM selected = GetSelectedItem(); polygons && selected) {
        const LPARAM g = GetItemData(selected);
        if (g >= 0) {
            // A new item's index lies past the end of the loaded groups, and so may others when
            // the group file is missing or short; the gap is filled with empty groups.
            if (size_t(g) >= groups.size())
                groups.resize(size_t(g) + 1);
            groups[size_t(g)] = *polygons;
        }
    }
    // 4. Both files complete before either takes its place.
    const std::vector<BYTE> tree = ArchiveBytes([&](CArchive& ar) { CPlyAdmFile::WriteTree(ar, model); });
    const std::vector<BYTE> data =
        ArchiveBytes([&](CArchive& ar) { CPlyAdmFile::WriteGroups(ar, groups, order); });
    // The two files cannot be replaced in one step, so for a moment the new tree stands beside the
    // old groups. The old tree is read now, before the first commit replaces it, so that it can be
    // put back if the second commit fails.
    std::vector<BYTE> oldTree;
    CString ignored;
    const bool hadTree = ReadWholeFile(TreePath(), oldTree, ignored) == READ_DONE;
    std::FILE* treeFile = WriteTemporary(TreePath(), tree, error);
    if (!treeFile) {
        ReportError("无法写入文件 %s: %s", TreePath(), error);
        return FALSE;
    }
    std::FILE* dataFile = WriteTemporary(GroupPath(), data, error);
    if (!dataFile) {
        AtomicFileAbandon(treeFile);
        ReportError("无法写入文件 %s: %s", GroupPath(), error);
        return FALSE;
    }
    if (!AtomicFileCommit(treeFile, &error)) {
        AtomicFileAbandon(dataFile);
        ReportError("无法写入文件 %s: %s", TreePath(), error);
        return FALSE;
    }
    if (!AtomicFileCommit(dataFile, &error)) {
        // The tree goes back to the one the old groups belong to.
        if (hadTree)
            FileBufferWriteAtomic(TreePath(), oldTree.data(), oldTree.size());
        else
            std::remove(TreePath().GetString());
        ReportError("无法写入文件 %s: %s", GroupPath(), error);
        return FALSE;
    }
    // 5.
    Renumber();
    return TRUE;
}

BOOL CTreePlyAdmin::AddGroup(const char* name, const PLYADM_GROUP& polygons)
{
    HTREEITEM parent = GetSelectedItem();
    HTREEITEM item = InsertItem(name && *name ? name : NO_NAME, -1, -1, parent);
    SetItemData(item, m_nNextGroup++);
    if (parent)
        Expand(parent);
    // The new item must be selected before the save, because ReplaceGroup stores the polygons
    // under the selected item.
    SelectItem(item);
    return ReplaceGroup(&polygons);
}

void CTreePlyAdmin::OnDblClk()
{
    HTREEITEM selected = GetSelectedItem();
    if (!selected) {
        SelectItem(nullptr);
        return;
    }
    std::vector<PLYADM_GROUP> groups;
    // A failed read ends here without a message, as no error string is passed.
    if (!LoadGroups(groups))
        return;
    const LPARAM g = GetItemData(selected);
    // The cast gives null both when there is no map and when it is another kind of view. Without a
    // panel both flags count as 1.
    auto* map = dynamic_cast<CPDView*>(the2dMap);
    if (!map || g < 0 || size_t(g) >= groups.size())
        return;
    map->SetBoundaryPolygons(groups[size_t(g)], m_pPanel ? m_pPanel->m_bClear : 1, m_pPanel ? m_pPanel->m_bCentre : 1);
}

BOOL CTreePlyAdmin::OnCommand(UINT id)
{
    switch (id) {
    case ID_DELETE: OnDelete(); return TRUE;
    case ID_RENAME: OnRename(); return TRUE;
    default: return FALSE;
    }
}

void CTreePlyAdmin::OnDelete()
{
    HTREEITEM selected = GetSelectedItem();
    if (!selected)
        return;
    // An edit that was cancelled sends no itemChanged and leaves m_pEditing set, so it is dropped
    // before its item is destroyed.
    m_pEditing = nullptr;
    DeleteItem(selected);
    // Qt may make a neighbour current after a removal; clearing it leaves nothing selected. The
    // null passed next means that no group gets new polygons, and the groups of the item and its
    // children go because order no longer names them.
    setCurrentItem(nullptr);
    ReplaceGroup(nullptr);
}

void CTreePlyAdmin::OnRename()
{
    HTREEITEM selected = GetSelectedItem();
    if (!selected)
        return;
    m_pEditing = selected;
    m_strEditText = GetItemText(selected);
    {
        // m_pEditing is already set, so without the blocker the itemChanged sent by setFlags would
        // be taken for the end of the edit before the editor had opened.
        const QSignalBlocker quiet(this);
        selected->setFlags(selected->flags() | Qt::ItemIsEditable);
    }
    editItem(selected, 0);
}

void CTreePlyAdmin::OnEndLabelEdit(HTREEITEM item, const CString& text)
{
    if (!item)
        return;
    if (text.IsEmpty()) {
        // The editor may have emptied the item already: it gets its text back.
        if (GetItemText(item).IsEmpty()) {
            const QSignalBlocker quiet(this);
            SetItemText(item, m_strEditText);
        }
        return;
    }
    {
        const QSignalBlocker quiet(this);
        SetItemText(item, text);
    }
    // The new text is in the item by now, and GetModel reads it from there.
    SaveTree(nullptr);
}

QMenu* CTreePlyAdmin::BuildContextMenu()
{
    if (!GetSelectedItem())
        return nullptr;
    auto* menu = new QMenu(this);
    for (auto [id, text] : {std::pair<UINT, const char*>{ID_DELETE, "删除"}, {ID_RENAME, "改名"}}) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(id);
        // The id is copied into a capture of its own, since a structured binding cannot be
        // captured directly before C++20.
        connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    return menu;
}

void CTreePlyAdmin::mousePressEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mousePressEvent(event);
    // Qt keeps the current item when empty space is clicked. Clearing it lets the user add the
    // next group at the root, as AddGroup uses the selection as parent.
    if (!itemAt(event->position().toPoint())) {
        setCurrentItem(nullptr);
        clearSelection();
    }
}

void CTreePlyAdmin::mouseDoubleClickEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseDoubleClickEvent(event);
    if (!itemAt(event->position().toPoint())) {
        setCurrentItem(nullptr);
        return;
    }
    OnDblClk();
}

void CTreePlyAdmin::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is also a child of the tree; deleting it here keeps menus from piling up until the
    // tree goes.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    if (menu)
        menu->exec(event->globalPos());
}

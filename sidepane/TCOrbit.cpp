/*
 * Keeps a tree of satellites grouped in folders, with this control itself as the root folder, and
 * keeps the saved file and the active view's drawn orbits in step with it. Tree items carry raw
 * pointers to objects that their folders own, so items must go before the objects they point at
 * are destroyed. Commands act on the selected item, then recompute check states, save and refresh
 * the icons as needed. An update downloads on a worker thread into a separate result, which the
 * user-interface thread merges into the tree after the worker has ended.
 */
#include "sidepane/TCOrbit.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "orbitrack/DlgOrbit.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "planview/ChildView.h"
#include "webfetch/WebData.h"
#include "win/MessageBox.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>

#include <filesystem>

namespace {

struct MENU_ENTRY {
    UINT id;
    const char* text;
};
// The order here is the order in the context menu; BuildContextMenu puts a separator after
// ID_UPDATE.
constexpr MENU_ENTRY kMenu[] = {
    {CTCOrbit::ID_UPDATE, "更新卫星库"}, {CTCOrbit::ID_IMPORT, "导入卫星根数..."},
    {CTCOrbit::ID_MODIFY, "修改..."},    {CTCOrbit::ID_DELETE, "删除"},
    {CTCOrbit::ID_LOCATE, "定位"},       {CTCOrbit::ID_CUT, "剪切"},
    {CTCOrbit::ID_PASTE, "粘贴"},
};

} // namespace

CTCOrbit::CTCOrbit(QWidget* parent, const char* folder) : CTreeCtrlEx(parent)
{
    setObjectName(QStringLiteral("TCOrbit"));
    setProperty("helpId", HELP_ID);
    // A null folder falls back to the program folder, or to an empty text when no options are
    // loaded, which makes the file path relative.
    m_strFolder = folder ? CString(folder) : (theOption ? theOption->m_strExePath : CString());
    // GetFilePath joins by plain concatenation, so the slash is needed. An empty folder stays
    // empty, since adding a slash would turn it into the file system root.
    if (!m_strFolder.IsEmpty() && m_strFolder[m_strFolder.GetLength() - 1] != '/')
        m_strFolder += "/";
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The clock is a replaceable function; OnLocate takes its time from here.
    m_fnNow = [] { return QDateTime::currentDateTimeUtc(); };
}

CTCOrbit::~CTCOrbit()
{
    // The items point at the objects: they go first.
    DeleteAllItems();
}

CString CTCOrbit::GetFilePath() const
{
    return m_strFolder + FILE_NAME;
}

int CTCOrbit::OnCreate()
{
    if (theRes) {
        setFont(theRes->m_fontUI);
        SetImageList(&theRes->m_imgList231);
    }
    LoadOrbit();
    return 0;
}

void CTCOrbit::LoadOrbit()
{
    const CString path = GetFilePath();
    RemoveStaleAtomicTemps(path);
    QFile file(QString::fromUtf8(path.GetString()));
    // With no readable file the function ends early: the tree and the damage flag stay as they
    // were.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    BOOL whole = FALSE;
    ReadOrbitFile(reinterpret_cast<const BYTE*>(bytes.constData()), size_t(bytes.size()), *this, m_strFolder, &whole);
    // A file that was read in part marks itself for keeping, so that the next SaveOrbit copies it
    // aside before replacing it with the shorter list held in memory.
    m_bKeepDamaged = !whole;
    m_strName.Empty();
    Rebuild();
}

BOOL CTCOrbit::SaveOrbit()
{
    const CString path = GetFilePath();
    // If the copy fails, nothing is written and the flag stays set, so the damaged file remains in
    // place and the next save tries again.
    if (m_bKeepDamaged) {
        std::error_code error;
        if (std::filesystem::exists(path.GetString()))
            std::filesystem::copy_file(path.GetString(), (path + DAMAGED_SUFFIX).GetString(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            AfxTraceTime("obs.db: the damaged file could not be kept aside, not saved: %s", error.message().c_str());
            return FALSE;
        }
        // Cleared once the copy is made; otherwise the next save would overwrite the damaged copy
        // with the newly written file.
        m_bKeepDamaged = false;
    }
    const std::vector<BYTE> bytes = WriteOrbitFile(*this, m_strFolder);
    CString why;
    if (!FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &why)) {
        AfxTraceTime("obs.db not saved: %s", why.GetString());
        return FALSE;
    }
    return TRUE;
}

// Rebuilds the items from the objects. The cut mark is an item handle and dies with the old items,
// so it is reset too.
void CTCOrbit::Rebuild()
{
    DeleteAllItems();
    m_hCut = nullptr;
    for (auto& child : m_children)
        child->AddItem(this, TVI_ROOT);
    UpdateCheckedState();
}

// The check state doubles as the image index. Items whose image already matches are skipped.
void CTCOrbit::RefreshImages()
{
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it)
        if (CTLE_Obj* object = GetObject(*it))
            if (GetItemImage(*it) != object->m_nCheck)
                SetItemImage(*it, object->m_nCheck, object->m_nCheck);
}

CTLE_Obj* CTCOrbit::GetObject(HTREEITEM item) const
{
    return item ? reinterpret_cast<CTLE_Obj*>(GetItemData(item)) : nullptr;
}

// A top-level item has no parent item, and its owner is then the control itself. The const_cast is
// there because callers detach objects from the folder they get.
CTLE_Floder* CTCOrbit::GetParentFolder(HTREEITEM item) const
{
    HTREEITEM parent = item ? GetParentItem(item) : nullptr;
    return parent ? static_cast<CTLE_Floder*>(GetObject(parent)) : const_cast<CTCOrbit*>(this);
}

// Walks up the parents starting at the item itself, so an item counts as inside itself. This is
// what refuses pasting a cut folder onto itself.
bool CTCOrbit::IsInside(HTREEITEM item, HTREEITEM ancestor) const
{
    for (HTREEITEM up = item; up; up = GetParentItem(up))
        if (up == ancestor)
            return true;
    return false;
}

// ------------------------------------------------------------------- import

BOOL CTCOrbit::ParseTLEData(const char* folderName, const char* text, const char* end)
{
    std::unique_ptr<CTLE_Floder> folder = ParseTLEText(folderName, text, end);
    if (!folder)
        return FALSE;
    // The plain pointer is taken before the move empties the unique_ptr; the object stays at the
    // same address under its new owner.
    CTLE_Floder* added = folder.get();
    // Appended without looking for a folder of the same name, so importing one file twice gives
    // two folders. TakeDownload, in contrast, replaces by name.
    m_children.push_back(std::move(folder));
    added->AddItem(this, TVI_ROOT);
    UpdateCheckedState();
    return TRUE;
}

BOOL CTCOrbit::ImportFile(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return FALSE;
    const QByteArray text = file.readAll();
    // The folder is named after the file without its last suffix: "a.b.txt" gives "a.b".
    const CString title(QFileInfo(file.fileName()).completeBaseName().toUtf8().constData());
    const BOOL added = ParseTLEData(title, text.constData(), text.constData() + text.size());
    SaveOrbit();
    return added;
}

void CTCOrbit::OnFileOpen()
{
    std::unique_ptr<QSettings> profile = OpenAppProfile();
    const QString path = QFileDialog::getOpenFileName(this, QString(), profile->value("recent/orbit").toString(),
                                                      QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    CString chosen(path.toUtf8().constData());
    // A name typed without its suffix is accepted when the file exists with ".txt" added.
    if (!QFile::exists(path) && QFile::exists(path + ".txt"))
        chosen += ".txt";
    profile->setValue("recent/orbit", QString::fromUtf8(chosen.GetString()));
    ImportFile(chosen);
}

// ----------------------------------------------------------------- commands

BOOL CTCOrbit::IsCommandEnabled(UINT id) const
{
    HTREEITEM selected = GetSelectedItem();
    CTLE_Obj* object = GetObject(selected);
    switch (id) {
    case ID_UPDATE:
    case ID_IMPORT:
        return TRUE;
    case ID_MODIFY:
        // Type 1 is a satellite and type 0 a folder; the casts in the handlers rest on these
        // values.
        return object && object->Type() == 1;
    case ID_LOCATE:
        return object && object->Type() == 1 && object->m_nCheck == CHECKED;
    case ID_DELETE:
    case ID_CUT:
        return object != nullptr;
    case ID_PASTE:
        // The target must lie outside the cut subtree, or a folder would end up below itself.
        return object && object->Type() == 0 && m_hCut && !IsInside(selected, m_hCut);
    default:
        return FALSE;
    }
}

BOOL CTCOrbit::OnCommand(UINT id)
{
    // Tested again at the moment of the command, since the menu's enabled states were taken when
    // it was built.
    if (!IsCommandEnabled(id))
        return FALSE;
    switch (id) {
    case ID_UPDATE: OnUpdate(); break;
    case ID_IMPORT: OnFileOpen(); break;
    case ID_MODIFY: OnModify(); break;
    case ID_DELETE: OnEditClear(); break;
    case ID_LOCATE: OnLocate(); break;
    case ID_CUT: OnEditCut(); break;
    case ID_PASTE: OnEditPaste(); break;
    default: return FALSE;
    }
    return TRUE;
}

QMenu* CTCOrbit::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    for (const MENU_ENTRY& entry : kMenu) {
        QAction* action = menu->addAction(QString::fromUtf8(entry.text));
        action->setData(entry.id);
        action->setEnabled(IsCommandEnabled(entry.id));
        connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
        if (entry.id == ID_UPDATE)
            menu->addSeparator();
    }
    return menu;
}

void CTCOrbit::contextMenuEvent(QContextMenuEvent* event)
{
    // The item under the pointer becomes current first, because the enabled states and the
    // commands work on the selection.
    setCurrentItem(itemAt(event->pos()));
    QMenu* menu = BuildContextMenu();
    // A new menu is built for each request and has the control as parent; without this attribute
    // the closed ones would pile up until the control is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CTCOrbit::mouseReleaseEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        OnClick(event->position().toPoint());
}

void CTCOrbit::mouseDoubleClickEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        OnLocate();
}

void CTCOrbit::OnClick(const QPoint& point)
{
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // A click toggles the check on the icon alone; a click on the label does not change it.
    if (item && flags == TVHT_ONITEMICON)
        ToggleCheck(item);
}

void CTCOrbit::ToggleCheck(HTREEITEM item)
{
    CTLE_Obj* object = GetObject(item);
    if (!object)
        return;
    object->OnCheckClicked();
    std::vector<CTLE_Obj*> satellites;
    object->GetAllChilds(satellites);
    // The view copies the records it is given: they carry their terms.
    for (CTLE_Obj* satellite : satellites)
        if (satellite->m_nCheck == CHECKED)
            CSGP::MakeModel(static_cast<CTLE_Item*>(satellite)->m_tle);
    if (theActiveView)
        for (CTLE_Obj* satellite : satellites)
            theActiveView->AddOrbit(&static_cast<CTLE_Item*>(satellite)->m_tle, satellite->m_nCheck);
    // Climbs from the nearest folder upwards, so that each level is recomputed after the one below
    // it. The control has no item of its own and therefore comes last.
    for (HTREEITEM up = GetParentItem(item); up; up = GetParentItem(up))
        static_cast<CTLE_Floder*>(GetObject(up))->UpdateCheckedState();
    UpdateCheckedState();
    SaveOrbit();
    RefreshImages();
    viewport()->update();
}

void CTCOrbit::OnModify()
{
    HTREEITEM item = GetSelectedItem();
    CTLE_Obj* object = GetObject(item);
    if (!object || object->Type() != 1)
        return;
    auto* satellite = static_cast<CTLE_Item*>(object);
    // A refused dialog ends here, with nothing redrawn or saved.
    if (!OrbitModify(&satellite->m_tle))
        return;
    SetItemText(item, satellite->m_tle.m_strName);
    if (satellite->m_nCheck == CHECKED) {
        // The terms are computed before AddOrbit because the view copies the record; OnLocate then
        // works on the same satellite, which is still selected.
        CSGP::MakeModel(satellite->m_tle);
        if (theActiveView)
            theActiveView->AddOrbit(&satellite->m_tle, 1);
        OnLocate();
    }
    SaveOrbit();
}

// Takes the checked satellites at or below the object off the active view by sending state 0. It
// passes pointers to the records, so it must run while they still exist.
void CTCOrbit::DropOrbits(CTLE_Obj* object)
{
    if (!theActiveView)
        return;
    std::vector<CTLE_Obj*> satellites;
    object->GetAllChilds(satellites);
    for (CTLE_Obj* satellite : satellites)
        if (satellite->m_nCheck == CHECKED)
            theActiveView->AddOrbit(&static_cast<CTLE_Item*>(satellite)->m_tle, 0);
}

void CTCOrbit::OnEditClear()
{
    HTREEITEM item = GetSelectedItem();
    CTLE_Obj* object = GetObject(item);
    if (!object)
        return;
    // The owner is found through the tree, so it has to be looked up before the item is deleted.
    CTLE_Floder* parent = GetParentFolder(item);
    // Deleting the cut item or a folder around it would leave a dangling handle. A deletion inside
    // a cut folder leaves the mark alone.
    if (m_hCut && IsInside(m_hCut, item))
        m_hCut = nullptr;
    // The views draw the checked orbits from copies: they are told before
    // the records go.
    DropOrbits(object);
    DeleteItem(item);
    // Ownership passes to this local, so the object lives until the function returns, after its
    // items are gone.
    std::unique_ptr<CTLE_Obj> gone = parent->Detach(object);
    UpdateCheckedStateDeep();
    RefreshImages();
    SaveOrbit();
}

void CTCOrbit::OnEditCut()
{
    // Cutting just marks the item; nothing moves until the paste, so an abandoned cut changes
    // nothing.
    m_hCut = GetSelectedItem();
}

void CTCOrbit::OnEditPaste()
{
    HTREEITEM target = GetSelectedItem();
    CTLE_Obj* folderObject = GetObject(target);
    if (!m_hCut || !folderObject || folderObject->Type() != 0 || IsInside(target, m_hCut))
        return;
    auto* folder = static_cast<CTLE_Floder*>(folderObject);
    CTLE_Obj* moved = GetObject(m_hCut);
    // Object and owner are looked up through the old item, which must still exist here. Detaching
    // comes before the item is deleted, so a failed detach leaves the tree as it was.
    CTLE_Floder* oldParent = GetParentFolder(m_hCut);
    HTREEITEM oldItem = m_hCut;
    std::unique_ptr<CTLE_Obj> object = oldParent->Detach(moved);
    if (!object)
        return;
    DeleteItem(oldItem);
    m_hCut = nullptr;
    // Pasting into the folder that already holds the object moves it to the end of that folder.
    folder->m_children.push_back(std::move(object));
    moved->AddItem(this, target);
    for (HTREEITEM up = target; up; up = GetParentItem(up))
        static_cast<CTLE_Floder*>(GetObject(up))->UpdateCheckedState();
    // The old parent and its ancestors: every folder is recomputed.
    UpdateCheckedStateDeep();
    RefreshImages();
    Expand(target);
    // Saved like every other change, so that a move is not lost at exit.
    SaveOrbit();
}

BOOL CTCOrbit::OnLocate()
{
    CTLE_Obj* object = GetObject(GetSelectedItem());
    if (!object || object->Type() != 1 || object->m_nCheck != CHECKED || !theActiveView)
        return FALSE;
    CSGP scratch;
    // The position is computed on a copy, which keeps the stored record out of the calculation.
    static_cast<CTLE&>(scratch).CloneTLE(&static_cast<CTLE_Item*>(object)->m_tle);
    const QDateTime now = m_fnNow().toUTC();
    const QDate d = now.date();
    const QTime t = now.time();
    // Built from UTC fields in whole seconds: 12:00:00.900 counts as 12:00:00.
    const double epoch = CSGP_Time::TimeNORAD(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    if (!scratch.Calculate_Pos(CSGP_Time::Julian_Date_of_Epoch(epoch))) {
        AfxMessageBox(CANNOT_LOCATE, MB_OK | MB_ICONINFORMATION);
        return FALSE;
    }
    theActiveView->Locate(CVec3Temp<double>(scratch.m_dSubLongitude, scratch.m_dSubLatitude, 0), 1);
    return TRUE;
}

// --------------------------------------------------------------- update job

void CTCOrbit::OnDownloadOrbitThread(const CString& indexUrl, CThreadEx* thread, CDlgProgress* progress,
                                     DOWNLOAD& result)
{
    // One byte more than the capacity leaves room for the terminator when a download fills the
    // buffer completely. The same buffer serves the index and then the group files in turn.
    std::vector<char> buffer(size_t(INDEX_CAPACITY) + 1);
    // Without a thread the job cannot be stopped, and without a progress dialog it reports
    // nothing, so both pointers may be null.
    auto stop = [thread] { return thread && thread->IsRequestQuited(); };
    const int got = GetWebDataUntil(indexUrl, buffer.data(), INDEX_CAPACITY, stop);
    if (got <= 0) {
        result.indexFailed = true;
        // A stop during the index download sets both flags; TakeDownload tests stopped first and
        // reports it as a stop.
        result.stopped = stop();
        return;
    }
    buffer[size_t(got)] = '\0';
    const auto files = ParseElementIndex(buffer.data(), size_t(got));
    result.files = int(files.size());
    CString base = indexUrl;
    if (!base.IsEmpty() && base[base.GetLength() - 1] != '/')
        base += "/";
    for (size_t i = 0; i < files.size(); ++i) {
        if (stop()) {
            result.stopped = true;
            return;
        }
        const int n = GetWebDataUntil(base + files[i].first, buffer.data(), INDEX_CAPACITY, stop);
        std::unique_ptr<CTLE_Floder> folder;
        if (n > 0) {
            buffer[size_t(n)] = '\0';
            folder = ParseTLEText(files[i].second, buffer.data(), buffer.data() + n);
        }
        if (folder) {
            result.sets += int(folder->m_children.size());
            result.folders.push_back(std::move(folder));
        } else if (!stop()) {
            AfxTraceTime("satellites: %s gave no element set (%d)", files[i].first.GetString(), n);
            result.failedGroups.push_back(files[i].second);
        }
        if (progress) {
            // The dialog's lock guards the fraction shared with the user-interface thread. Failed
            // groups count as progress too: after the third of 12 files it is 0.25.
            CSingleLock lock(&progress->m_cs, TRUE);
            progress->m_fProgress = float(i + 1) / float(files.size());
        }
    }
    // Catches a stop requested during the last file, after which the loop does not test again.
    result.stopped = stop();
}

BOOL CTCOrbit::TakeDownload(DOWNLOAD& result)
{
    // The first matching reason wins, and any of them leaves the present tree untouched, even when
    // some groups were downloaded.
    const char* why = result.stopped ? UPDATE_STOPPED
                      : result.indexFailed ? INDEX_FAILED
                      : result.sets == 0   ? NOTHING_READ
                                           : nullptr;
    CString failed;
    // The names are joined up to GROUPS_LISTED, so failures A and B give "A、B"; the closing " 等"
    // appears when there are more than fit.
    const int count = int(result.failedGroups.size());
    for (int i = 0; i < count && i < GROUPS_LISTED; ++i)
        failed += (i ? "、" : "") + result.failedGroups[size_t(i)];
    if (count > GROUPS_LISTED)
        failed += " 等";
    CString kept;
    if (count && !result.stopped && !result.indexFailed)
        kept.Format(GROUPS_KEPT, count, failed.GetString());
    if (why) {
        CString text = why;
        if (!kept.IsEmpty())
            text += "\n" + kept;
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // Items point at the objects: they go before any folder is replaced.
    DeleteAllItems();
    m_hCut = nullptr;
    // Runs parallel to m_children and marks the folders placed by this update. If two downloaded
    // folders share a name and one local folder has it, the first replaces the local one and the
    // second is appended instead of overwriting the first.
    std::vector<bool> replaced(m_children.size(), false);
    for (auto& folder : result.folders) {
        size_t at = 0;
        while (at < m_children.size() && (replaced[at] || m_children[at]->Type() != 0 ||
                                          m_children[at]->GetText() != folder->GetText()))
            ++at;
        if (at == m_children.size()) {
            m_children.push_back(std::move(folder));
            // Keeps the flags as long as m_children, since the search indexes both with the same
            // position.
            replaced.push_back(true);
            continue;
        }
        // The old folder's checked orbits leave the view before the assignment destroys their
        // records.
        DropOrbits(m_children[at].get());
        m_children[at] = std::move(folder);
        replaced[at] = true;
    }
    result.folders.clear();
    Rebuild();
    SaveOrbit();
    if (!kept.IsEmpty())
        AfxMessageBox(kept, MB_OK | MB_ICONWARNING);
    return TRUE;
}

void CTCOrbit::OnUpdate()
{
    const CString url = theServices ? theServices->GetValue(ARCHIVE_KEY) : CString();
    if (url.IsEmpty()) {
        AfxMessageBox(NO_ARCHIVE, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Declared outside the dialog's block, since the worker fills it by reference and it is read
    // after the dialog is gone.
    DOWNLOAD result;
    {
        CDlgProgress progress(UPDATE_TITLE, this);
        if (!progress.m_thread.StartThread("OrbitDownload", [&]() -> UINT {
                progress.m_thread.ReportReady();
                OnDownloadOrbitThread(url, &progress.m_thread, &progress, result);
                progress.m_thread.OnThreadExit();
                // Posted as the worker's last step to end DoModal below.
                progress.PostCommand(IDOK);
                return 0;
            }))
            return;
        progress.DoModal();
        // The worker uses the dialog, the address and the result by reference, so it must have
        // ended before the block is left and the result is taken.
        progress.m_thread.CloseThread(INFINITE);
    }
    TakeDownload(result);
}

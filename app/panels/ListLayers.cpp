/*
 * Lists the map layers in display order and lets the user switch, reorder, configure and import
 * caches for them. A row holds no layer: its number is looked up in the layer manager's display
 * order, which gives the layer's position and from there its server, so text and colours follow
 * the order as it stands. Clicks on the check box or the state column's menu end in changes to the
 * layer manager or the application, after which the check boxes are read back from the layer
 * states. The cache import runs on a worker thread behind a modal progress dialog, and the job
 * they share lives on the caller's stack.
 */
#include "app/panels/ListLayers.h"

#include "app/shell/FileAsk.h"
#include "app/shell/KelvarHomeExApp.h"
#include "app/views/DlgCacheInfo.h"

#include "basekit/AppProfile.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "tilestore/DlgImageDate.h"
#include "tilestore/DlgLayerAttr.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"
#include "win/MessageBox.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

class CListLayers::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(CListLayers* list) : QStyledItemDelegate(list), m_list(list) {}

    // The option a row's cell is drawn with (the check box's place in it).
    void InitOption(QStyleOptionViewItem* option, const QModelIndex& index) const { initStyleOption(option, index); }

protected:
    // A row whose layer can't be found keeps the base class's colours.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const MAPSERVER_PTR server = m_list->GetRowServer(index.row());
        if (!server)
            return;
        QColor text, back;
        GetRowColors(server->company, text, back);
        option->backgroundBrush = back;
        option->palette.setColor(QPalette::Text, text);
    }

private:
    CListLayers* m_list;
};

CListLayers::CListLayers(QWidget* parent) : CListCtrlEx(parent), m_pDelegate(new RowDelegate(this))
{
    setObjectName(ControlName(IDC_LIST));
    setItemDelegate(m_pDelegate);
    // The menu commands act on one layer, the one SelectedRow finds, so a multiple selection would
    // have no meaning here.
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting would break the rows' tie to the display positions.
    header()->setSectionsClickable(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (header()->logicalIndexAt(at) == COLUMN_STATE)
            ShowMenu(GetHeaderMenu(), header()->mapToGlobal(at));
    });
}

CListLayers::~CListLayers() = default;

void CListLayers::GetRowColors(int company, QColor& text, QColor& back)
{
    // C++ gives a negative remainder for a negative number, hence the second step: company -1
    // gives -1, then 2, and takes the default colours.
    switch (((company % 3) + 3) % 3) {
    case 0:
        text = QColor(128, 0, 128);
        back = QColor(255, 255, 150);
        break;
    case 1:
        text = QColor(12, 26, 234);
        back = QColor(150, 255, 255);
        break;
    default:
        text = QColor(0, 0, 55);
        back = QColor(200, 150, 255);
        break;
    }
}

void CListLayers::Fill()
{
    DeleteAllItems();
    // Columns are inserted just when there are none, so a refill doesn't add a second set.
    if (GetColumnCount() == 0) {
        InsertColumn(0, "序号", 50);
        InsertColumn(1, "名称", 185);
        InsertColumn(2, "来源", 95);
        InsertColumn(COLUMN_STATE, "状态", 50);
    }
    EnableCheckBoxes(TRUE);
    const int count = theLayers ? int(theLayers->GetDisplayOrder().size()) : 0;
    for (int r = 0; r < count; ++r) {
        // The item data is the row number, not a layer. It stays right when the order changes,
        // because the layer is looked up anew through GetLayerPos.
        InsertCallbackItem(r, LPARAM(r));
        // The application switches layers: the list never flips a box itself.
        QTreeWidgetItem* item = topLevelItem(r);
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    RefreshChecks();
    // Scrolls to the checked rows in turn, so the last one decides what is in view: with rows 2
    // and 9 checked, row 9 ends up visible.
    for (int r = 0; r < count; ++r)
        if (GetCheck(r))
            scrollToItem(topLevelItem(r));
}

// Turns a row into a layer position, or -1 when there is none. With the display order {2, 0, 1},
// row 0 gives 2 and row 3 gives -1. Rows and positions are both plain ints, so take care not to
// pass one for the other.
int CListLayers::GetLayerPos(int row) const
{
    if (!theLayers || row < 0)
        return -1;
    const std::vector<int> order = theLayers->GetDisplayOrder();
    return size_t(row) < order.size() ? order[size_t(row)] : -1;
}

MAPSERVER_PTR CListLayers::GetRowServer(int row) const
{
    const int pos = GetLayerPos(row);
    // A position of 0 or more also proves that theLayers isn't null, so callers that got a server
    // may use it without a test.
    return pos < 0 ? nullptr : theLayers->GetLayer(pos);
}

CString CListLayers::OnGetItemText(LPARAM data, int column)
{
    const int row = int(data);
    CString text;
    if (column == 0) {
        text.Format("%d", row + 1);
        return text;
    }
    const MAPSERVER_PTR server = GetRowServer(row);
    if (!server)
        return text;
    switch (column) {
    case 1:
        return theLayers->GetLayerName(server.get());
    case 2:
        return theLayers->GetCompanyName(server->company);
    case COLUMN_STATE:
        return LayerShown(theLayers->GetLayerState(GetLayerPos(row))) ? "打开" : "关闭";
    default:
        return text;
    }
}

// Run this after a change to layer states. SetCheck covers the boxes; the repaint is for the state
// text and colours, which are worked out at drawing time.
void CListLayers::RefreshChecks()
{
    for (int r = 0; r < GetItemCount(); ++r) {
        const int pos = GetLayerPos(r);
        SetCheck(r, pos >= 0 && LayerShown(theLayers->GetLayerState(pos)));
    }
    viewport()->update();
}

int CListLayers::SelectedRow() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void CListLayers::ToggleByCheckBox(const QPoint& point)
{
    const QModelIndex index = indexAt(point);
    // The point must be inside the box itself; a click elsewhere in the first column switches
    // nothing.
    if (!index.isValid() || index.column() != 0 || !GetCheckBoxRect(index.row()).contains(point))
        return;
    const int row = index.row();
    const int pos = GetLayerPos(row);
    if (pos < 0 || !theApp)
        return;
    // The box still shows the old state here, since the items aren't user-checkable, so its
    // opposite is the state wanted.
    theApp->SetLayerVisible(pos, !GetCheck(row));
    // Other layers may have been switched off with it.
    RefreshChecks();
}

// Asks the style for the box's place with the same option the delegate draws with, so the
// clickable area matches the drawn one. An unknown row gives an empty rectangle, which contains no
// point.
QRect CListLayers::GetCheckBoxRect(int row) const
{
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    m_pDelegate->InitOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CListLayers::mouseReleaseEvent(QMouseEvent* event)
{
    CListCtrlEx::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    if (index.column() == 0) {
        ToggleByCheckBox(point);
    } else if (index.column() == COLUMN_STATE) {
        // The row is selected before the menu opens, because the command handlers take their layer
        // from SelectedRow and not from the menu.
        setCurrentIndex(index);
        SelectRow(index.row());
        ShowMenu(GetLayerMenu(index.row()), viewport()->mapToGlobal(point));
    }
}

void CListLayers::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, double click, release: the double click is
    // the second click of the pair.
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid() && index.column() == 0)
        ToggleByCheckBox(point);
    event->accept();
}

// Hands the map the enabled layers again after a reorder. If the 2D map is null or of another type
// the cast gives null and just the repaint is left. The caller must have checked theLayers.
void CListLayers::GiveMapEnabledLayers()
{
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
        CUIntArray ids;
        theLayers->GetEnableLayers(ids);
        map->SelectLayers(ids);
    }
    viewport()->update();
}

// Exchanges two display places and keeps the moved layer selected: with {2, 0, 1}, Swap(1, 0)
// stores {0, 2, 1} and selects row 0. Needs a non-null theLayers; rows out of range change
// nothing.
void CListLayers::Swap(int row, int other)
{
    std::vector<int> order = theLayers->GetDisplayOrder();
    if (row < 0 || other < 0 || size_t(row) >= order.size() || size_t(other) >= order.size())
        return;
    std::swap(order[size_t(row)], order[size_t(other)]);
    theLayers->SetDisplayOrder(order);
    clearSelection();
    SelectRow(other);
    // NoUpdate moves the current item without touching the selection just made by SelectRow.
    setCurrentItem(topLevelItem(other), 0, QItemSelectionModel::NoUpdate);
    // The items stay in place while the layers behind them change, so the boxes of these two rows
    // have to be set again.
    for (int r : {row, other}) {
        const int pos = GetLayerPos(r);
        SetCheck(r, pos >= 0 && LayerShown(theLayers->GetLayerState(pos)));
    }
    scrollToItem(topLevelItem(other));
}

void CListLayers::MoveUp()
{
    const int row = SelectedRow();
    // The test shuts out both the first row and -1, which stands for no selection. The map gets
    // its layers below even when nothing moved.
    if (theLayers && row > 0)
        Swap(row, row - 1);
    if (theLayers)
        GiveMapEnabledLayers();
}

void CListLayers::MoveDown()
{
    const int row = SelectedRow();
    if (theLayers && row >= 0 && row + 1 < GetItemCount())
        Swap(row, row + 1);
    if (theLayers)
        GiveMapEnabledLayers();
}

void CListLayers::ResetOrder()
{
    if (!theLayers)
        return;
    // Builds the identity order, so that row n shows layer n: three layers give {0, 1, 2}.
    std::vector<int> order(size_t(theLayers->GetLayerCount()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    theLayers->SetDisplayOrder(order);
    RefreshChecks();
    GiveMapEnabledLayers();
}

// The entries depend on the layer's present state, so the menu is built anew for a click. A row
// without a layer gives an empty list, for which ShowMenu opens nothing.
std::vector<std::pair<UINT, CString>> CListLayers::GetLayerMenu(int row) const
{
    std::vector<std::pair<UINT, CString>> items;
    const MAPSERVER_PTR server = GetRowServer(row);
    if (!server)
        return items;
    if (LayerShown(theLayers->GetLayerState(GetLayerPos(row)))) {
        items.push_back({ID_TOGGLE, "关闭"});
        items.push_back({ID_ATTRIBUTES, "设置"});
        if (server->coord == LOAD_FILE_SCHEME)
            items.push_back({ID_LOAD_FILE, "加载"});
    } else {
        items.push_back({ID_TOGGLE, "打开"});
    }
    items.push_back({ID_CACHE_RESET, "重置缓存"});
    items.push_back({ID_IMPORT_CACHE, "导入缓存"});
    items.push_back({ID_CACHE_INFO, "缓存信息"});
    items.push_back({ID_IMAGE_DATE, "影像日期"});
    items.push_back({ID_PRINT_INDEX, "打印索引"});
    return items;
}

std::vector<std::pair<UINT, CString>> CListLayers::GetHeaderMenu()
{
    return {{ID_OPEN_ALL, "全部打开"}, {ID_CLOSE_ALL, "全部关闭"}};
}

void CListLayers::ShowMenu(const std::vector<std::pair<UINT, CString>>& items, const QPoint& global)
{
    if (items.empty())
        return;
    QMenu menu(this);
    for (const auto& [id, text] : items) {
        QAction* action = menu.addAction(QString::fromUtf8(text.GetString()));
        action->setData(id);
    }
    // The command id travels as the action's data. A menu closed without a choice returns null and
    // runs no command.
    if (QAction* chosen = menu.exec(global))
        OnLayerCommand(chosen->data().toUInt());
}

// Returns TRUE for a known id, even if its handler found nothing to do, and FALSE for an unknown
// one.
BOOL CListLayers::OnLayerCommand(UINT id)
{
    switch (id) {
    case ID_TOGGLE:
        OnToggle();
        return TRUE;
    case ID_ATTRIBUTES:
        OnAttributes();
        return TRUE;
    case ID_LOAD_FILE:
        OnLoadFile();
        return TRUE;
    case ID_CACHE_RESET:
        OnCacheReset();
        return TRUE;
    case ID_IMPORT_CACHE:
        OnImportCache();
        return TRUE;
    case ID_PRINT_INDEX:
        OnPrintIndex();
        return TRUE;
    case ID_CACHE_INFO:
        OnCacheInfo();
        return TRUE;
    case ID_IMAGE_DATE:
        OnImageDate();
        return TRUE;
    case ID_OPEN_ALL:
        OnOpenAll();
        return TRUE;
    case ID_CLOSE_ALL:
        OnCloseAll();
        return TRUE;
    default:
        return FALSE;
    }
}

void CListLayers::SetShown(int row, int shown)
{
    const int pos = GetLayerPos(row);
    if (pos < 0)
        return;
    // The state is changed as a copy and stored back whole, so the layer's other settings are
    // kept.
    CLayerState state = theLayers->GetLayerState(pos);
    LayerShown(state) = shown;
    theLayers->SetLayerState(pos, state);
}

void CListLayers::OnToggle()
{
    const int row = SelectedRow();
    const int pos = GetLayerPos(row);
    if (pos < 0 || !theApp)
        return;
    // Through the application, as the check box: the single-layer and
    // 3D-city rules hold whichever way a layer is opened.
    theApp->SetLayerVisible(pos, LayerShown(theLayers->GetLayerState(pos)) ? FALSE : TRUE);
    RefreshChecks();
}

void CListLayers::OnAttributes()
{
    const int pos = GetLayerPos(SelectedRow());
    if (pos < 0)
        return;
    // The dialog edits a copy, so unless it returns 1 the changes are dropped and the layer keeps
    // its state.
    CLayerState state = theLayers->GetLayerState(pos);
    if (LayerAttrSet(&state, this) == 1)
        theLayers->SetLayerState(pos, state);
    RefreshChecks();
}

void CListLayers::OnLoadFile()
{
    if (GetLayerPos(SelectedRow()) < 0)
        return;
    // The layer takes no file yet: the question is asked, its answer unused.
    FILE_ASK ask;
    ask.open = 1;
    AskFileName(ask, this);
}

void CListLayers::OnCacheReset()
{
    const MAPSERVER_PTR server = GetRowServer(SelectedRow());
    if (!server || !theImageMgr)
        return;
    // Both questions must be answered with yes before the cache is touched.
    if (AfxMessageBox(RESET_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (AfxMessageBox(RESET_AGAIN, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (CImageFile* file = theImageMgr->GetImageFile(server.get()))
        file->Reset();
}

// The folder must already end with a slash, as none is added here: "/data/" and id 7 give
// "/data/7." followed by the extension.
CString CListLayers::GetSourceCachePath(const char* folder, int id)
{
    CString path;
    path.Format("%s%d.%s", folder, id, CImageFile::EXTENSION);
    return path;
}

void CListLayers::OnImportCache()
{
    const MAPSERVER_PTR server = GetRowServer(SelectedRow());
    if (!server || !theImageMgr)
        return;
    CString folder;
    {
        const auto profile = OpenAppProfile();
        folder = CString(profile->value(IMPORT_PROFILE_KEY).toString().toUtf8().toStdString());
    }
    if (!BrowseFolder(folder, IMPORT_TITLE, this))
        return;
    // The id is put straight after the folder, here and in the worker, so "/data" has to become
    // "/data/".
    if (!folder.IsEmpty() && folder.Right(1) != "/")
        folder += "/";
    OpenAppProfile()->setValue(IMPORT_PROFILE_KEY, QString::fromUtf8(folder.GetString()));
    // Read-only from here on: nothing is made in the user's source folder.
    const CString source = GetSourceCachePath(folder, server->id);
    if (!QFileInfo(QString::fromUtf8(source.GetString())).isFile()) {
        CString text;
        text.Format(NO_SOURCE_CACHE, source.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return;
    }
    CDlgProgress progress(IMPORT_PROGRESS, this);
    // The worker gets pointers to this job and to the dialog, both on this stack. The wait in
    // CloseThread therefore has to come before the function returns, and before job.opened is
    // read.
    IMPORT_LAYER job;
    job.progress = &progress;
    job.id = server->id;
    job.folder = folder;
    if (!progress.m_thread.StartThread("ImportLayerThread", [&job] { return ImportLayerThread(&job); },
                                       THREAD_PRIORITY_NORMAL))
        return;
    progress.DoModal();
    progress.m_thread.CloseThread(INFINITE);
    if (!job.opened) {
        CString text;
        text.Format(SOURCE_UNREADABLE, source.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
    }
}

// Copies the source's images into the target in batches and returns how many records were read,
// empty ones included. The progress callback gets the records done and the expected count, and
// stops the copy by returning false.
int CListLayers::ImportLayerCache(CImageFile& target, CImageFile& source,
                                  const std::function<bool(int, int)>& progress)
{
    const int count = source.GetImageCount();
    std::vector<BYTE> buffer(CImageMgr::IMAGE_BUFFER);
    std::vector<std::pair<unsigned __int64, std::vector<BYTE>>> batch;
    batch.reserve(IMPORT_BATCH);
    __int64 cursor = 0;
    unsigned __int64 key = 0;
    int size = 0, done = 0;
    bool go = true;
    // Progress is asked first, so after a stop no further record is read.
    while ((go = progress(done, count)) && source.EnumImageData(cursor, key, buffer.data(), int(buffer.size()), size)) {
        ++done;
        // The buffer is used again for the next record, so the batch needs its own copy of the
        // bytes. Records of size 0 are counted but not stored.
        if (size > 0)
            batch.push_back({key, std::vector<BYTE>(buffer.begin(), buffer.begin() + size)});
        if (int(batch.size()) >= IMPORT_BATCH) {
            target.AddImageDataBatch(batch, 0);
            batch.clear();
        }
    }
    // Writes what is left of the last batch. This also runs after a stop, so images already read
    // are still imported.
    target.AddImageDataBatch(batch, 0);
    // Reports done of done, so the bar ends full even if the number of records read differs from
    // the count. It is skipped after a stop.
    if (go)
        progress(done, done);
    return done;
}

UINT CListLayers::ImportLayerThread(IMPORT_LAYER* job)
{
    CDlgProgress* dlg = job->progress;
    dlg->m_thread.ReportReady();
    CImageFile* target = theImageMgr ? theImageMgr->GetImageFile(job->id) : nullptr;
    CImageFile source;
    CString prefix;
    // Same path as GetSourceCachePath gives, but without the extension, such as "/data/7.".
    prefix.Format("%s%d.", job->folder.GetString(), job->id);
    // The source is opened even when there is no target, so job.opened tells of the source alone.
    job->opened = source.Open(prefix, 1);
    if (target && job->opened) {
        job->imported = ImportLayerCache(*target, source, [dlg](int done, int count) {
            // The casts keep this from being an integer division: 3 of 4 gives 0.75. A count of 0,
            // as for an empty source, shows a full bar.
            dlg->SetProgress(count > 0 ? float(done) / float(count) : 1.0f);
            return !dlg->m_thread.IsRequestQuited();
        });
    }
    // Posted while the dialog surely waits: it may go once the thread ended.
    dlg->PostCommand(IDOK);
    dlg->m_thread.OnThreadExit();
    return 0;
}

void CListLayers::OnPrintIndex()
{
    if (theLayers)
        theLayers->PrintIndex();
}

void CListLayers::OnCacheInfo()
{
    if (const MAPSERVER_PTR server = GetRowServer(SelectedRow()))
        ShowCacheInfo(this, server);
}

void CListLayers::OnImageDate()
{
    if (const MAPSERVER_PTR server = GetRowServer(SelectedRow())) {
        CDlgImageDate dialog(server->id);
        dialog.DoModal();
    }
}

void CListLayers::OnOpenAll()
{
    for (int r = 0; r < GetItemCount(); ++r)
        SetShown(r, 1);
    // One refresh after the loop is enough, since SetShown changes the stored states and leaves
    // the boxes alone.
    RefreshChecks();
}

void CListLayers::OnCloseAll()
{
    for (int r = 0; r < GetItemCount(); ++r)
        SetShown(r, 0);
    RefreshChecks();
}

/*
 * Lists elevation points, reads and writes them as files, and fetches their heights on a worker
 * thread. The records live in m_points while each row carries a record's address as its item data,
 * so rows and records have to be added and removed together. Import, delete, clear and the popup
 * menu do nothing while the worker runs. StartFetch copies the coordinates out, the worker queries
 * the store, and TakeResult writes each answer back on the list's thread.
 */
#include "app/panels/DemPointList.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "basekit/FileFilter.h"
#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "terrainkit/SQLiteGoogleDEM.h"
#include "transfile/FileCoords.h"
#include "transfile/FileDialogDem.h"
#include "transfile/FileDialogEx.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

// Each entry is a label and a pattern parted by a bar, and a double bar ends the list. The three
// extensions are the ones OnExport has a writer for.
constexpr const char* EXPORT_FILTER = "文本文件 (*.txt)|*.txt|CSV 文件 (*.csv)|*.csv|Excel 文件 (*.xls)|*.xls||";

// Works with < alone, so equal values give 0. For 116.2 and 116.7 it gives -1, where the
// difference -0.5 cut to an int would be 0 and make the rows look equal.
template <class T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

CDemPointList::CDemPointList(QWidget* parent) : CListCtrlEx(parent)
{
    InsertColumn(0, "序号", 80);
    InsertColumn(1, "经度", 80);
    InsertColumn(2, "纬度", 80);
    InsertColumn(3, "高度", 80);
    if (theRes)
        SetImageList(&theRes->m_imgList102);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClick(); });
}

CDemPointList::~CDemPointList()
{
    // The worker reads the list's records until it ends.
    CloseThread(INFINITE);
    // The rows go while the records still exist; m_points is destroyed only after this body, so no
    // row is left holding a freed address.
    DeleteAllItems();
}

int CDemPointList::StateOfStatus(int status)
{
    // Other statuses fall to 2, among them the DGS_NONE that StartFetch uses when there is no
    // store.
    switch (status) {
    case DGS_BADFILE: return 3;
    case DGS_WEB: return 1;
    case DGS_STORED: return 4;
    default: return 2;
    }
}

void CDemPointList::AddPoint(double lon, double lat, float height, int state)
{
    auto point = std::make_unique<DEM_POINT>();
    point->lon = lon;
    point->lat = lat;
    point->height = height;
    point->state = state;
    // The row keeps the bare address and m_points takes ownership. Moving the unique_ptr, or a
    // later growth of the vector, does not move the record itself, so the address stays good.
    InsertCallbackItem(GetItemCount(), LPARAM(point.get()));
    m_points.push_back(std::move(point));
}

DEM_POINT* CDemPointList::GetPoint(int row) const { return reinterpret_cast<DEM_POINT*>(GetItemData(row)); }

CString CDemPointList::OnGetItemText(LPARAM data, int column)
{
    const auto* p = reinterpret_cast<const DEM_POINT*>(data);
    CString text;
    if (!p)
        return text;
    switch (column) {
    // The number is looked up from the list on each call and not kept in the record, so it follows
    // the row when others are deleted.
    case 0: text.Format("%d", FindItemData(data)); break;
    case 1: text.Format("%f", p->lon); break;
    case 2: text.Format("%f", p->lat); break;
    case 3: text.Format("%f", double(p->height)); break;
    default: break;
    }
    return text;
}

int CDemPointList::OnGetItemImage(LPARAM data)
{
    const auto* p = reinterpret_cast<const DEM_POINT*>(data);
    // The state is used directly as the index into the image list, so a new state value needs an
    // image at that position.
    return p ? p->state : -1;
}

int CDemPointList::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    const auto* a = reinterpret_cast<const DEM_POINT*>(data1);
    const auto* b = reinterpret_cast<const DEM_POINT*>(data2);
    if (!a || !b)
        return 0;
    // By the column clicked; the sign of the comparison, as a difference
    // would pass through an int.
    switch (column) {
    case 1: return Sign(a->lon, b->lon);
    case 2: return Sign(a->lat, b->lat);
    case 3: return Sign(a->height, b->height);
    // The number column has no value in the record, so its rows compare as equal.
    default: return 0;
    }
}

QMenu* CDemPointList::BuildMenu()
{
    if (IsRunning())
        return nullptr;
    auto* menu = new QMenu(this);
    auto add = [this, menu](UINT id, const char* text) {
        QAction* action = menu->addAction(Q(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    if (!GetSelectedRows().empty()) {
        add(ID_DELETE, "删除");
        add(ID_CLEAR, "清空");
        add(ID_IMPORT, "导入");
        add(ID_EXPORT, "导出");
    } else {
        add(ID_IMPORT, "导入");
    }
    return menu;
}

void CDemPointList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu has the list as its parent too, but deleting it here detaches it. exec returns only
    // after the menu closes, so the chosen action has run by then.
    std::unique_ptr<QMenu> menu(BuildMenu());
    if (menu)
        menu->exec(event->globalPos());
}

void CDemPointList::OnCommand(UINT id)
{
    switch (id) {
    case ID_DELETE: OnDelete(); break;
    case ID_CLEAR: OnClear(); break;
    case ID_IMPORT: OnImport(); break;
    case ID_EXPORT: OnExport(); break;
    default: break;
    }
}

void CDemPointList::SetImported(int imported)
{
    // Stored before the callback runs, so a listener that reads m_bImported sees the new value.
    m_bImported = imported;
    if (m_onImported)
        m_onImported(imported);
}

void CDemPointList::OnDelete()
{
    if (IsRunning())
        return;
    std::vector<int> rows = GetSelectedRows();
    // Highest row first: with rows 2 and 5 chosen, deleting 2 first would move the other one to 4,
    // and index 5 would then hit the wrong row.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        // The address is taken before the row goes, as it is the key for finding the owner in
        // m_points.
        DEM_POINT* p = GetPoint(row);
        DeleteItem(row);
        m_points.erase(std::remove_if(m_points.begin(), m_points.end(), [p](const auto& q) { return q.get() == p; }),
                       m_points.end());
    }
    if (m_bImported && GetItemCount() == 0)
        SetImported(0);
    viewport()->update();
}

void CDemPointList::OnClear()
{
    if (IsRunning())
        return;
    DeleteAllItems();
    m_points.clear();
    if (m_bImported)
        SetImported(0);
}

void CDemPointList::OnImport()
{
    if (IsRunning())
        return;
    const CString last = theRegFile ? theRegFile->GetString("DemImp", "") : CString();
    CFileDialogEx dialog(0u, TRUE, "txt", last, 6, "文本文件 (*.txt)|*.txt||", this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CString path = dialog.GetPathName();
    if (path.IsEmpty())
        return;
    if (theRegFile)
        theRegFile->SetString("DemImp", path);
    // Clearing comes before the read, so a file that cannot be read leaves an empty list with the
    // switch at 0.
    OnClear();
    std::vector<CVec3Temp<double>> points;
    if (!CFileCoords::LoadTxt(path, points)) {
        CString text;
        text.Format("无法读取文件：%s", path.GetString());
        AfxMessageBox(text, MB_ICONWARNING);
        return;
    }
    for (const CVec3Temp<double>& p : points)
        AddPoint(p.x, p.y, float(p.z), 0);
    SetImported(GetItemCount() > 0 ? 1 : 0);
}

void CDemPointList::OnExport()
{
    std::unique_ptr<QSettings> profile = OpenAppProfile();
    const CString last(profile->value("recent/demexport").toString().toUtf8().constData());
    const CString filter = GetSortFilter(last, EXPORT_FILTER);
    std::unique_ptr<CFileDialogDem> dialog = CFileDialogDem::Create(FALSE, "txt", last, filter, this);
    if (!dialog)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CString path = dialog->GetPathName();
    profile->setValue("recent/demexport", QString::fromUtf8(path.GetString()));
    std::vector<CVec3Temp<double>> points;
    // Export does not test IsRunning: TakeResult writes heights on this same thread, so the loop
    // cannot meet a half-written record. The points go out in row order.
    for (int row = 0; row < GetItemCount(); ++row)
        if (const DEM_POINT* p = GetPoint(row))
            points.emplace_back(p->lon, p->lat, double(p->height));
    // The path's extension picks the writer, whatever filter was chosen; lower-casing lets "A.CSV"
    // reach SaveCsv.
    CString ext = GetFileExt(path);
    ext.MakeLower();
    BOOL written = FALSE;
    bool known = true;
    if (ext == "txt")
        written = CFileCoords::SaveTxt(path, points);
    else if (ext == "xls")
        written = CFileCoords::SaveXls(path, points);
    else if (ext == "csv")
        written = CFileCoords::SaveCsv(path, points);
    else
        known = false;
    // Restored before the message box, which would otherwise open under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
        CString text;
        text.Format(known ? "无法写入文件：%s" : "不支持的文件类型：%s", path.GetString());
        AfxMessageBox(text, MB_ICONWARNING);
        return;
    }
    if (dialog->m_bAutoOpen)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.GetString())));
}

void CDemPointList::OnDblClick()
{
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty() || !theActiveView)
        return;
    if (const DEM_POINT* p = GetPoint(rows.front()))
        theActiveView->Locate(CVec3Temp<double>(p->lon, p->lat, 0), 1);
}

void CDemPointList::TakeResult(DEM_POINT* point, float height, int state)
{
    // A result may still be queued after the worker has ended and rows were deleted, so the
    // address is looked up among the rows before it is dereferenced. Without a match the result is
    // dropped.
    const int row = FindItemData(LPARAM(point));
    if (row < 0)
        return;
    point->height = height;
    point->state = state;
    viewport()->update();
}

BOOL CDemPointList::StartFetch(int again, std::function<void()> done)
{
    if (IsRunning())
        return FALSE;
    struct JOB {
        DEM_POINT* point;
        double lon, lat;
        int state;
    };
    // The worker gets copies: the records stay the list's thread's.
    std::vector<JOB> jobs;
    for (int row = 0; row < GetItemCount(); ++row)
        if (DEM_POINT* p = GetPoint(row))
            jobs.push_back({p, p->lon, p->lat, p->state});
    QPointer<CDemPointList> self(this);
    return StartThread("GGDemDown", [this, self, jobs = std::move(jobs), again, done = std::move(done)]() -> UINT {
        ReportReady();
        bool quit = false;
        for (const JOB& job : jobs) {
            // Quit requests are looked at between points, so a GetWebDem call already under way
            // finishes first.
            if (IsRequestQuited(1)) {
                quit = true;
                break;
            }
            // The state is the one copied at the start. With again 0, only rows in state 1 are
            // passed over; stored values (4) are asked for again.
            if (!again && job.state == 1)
                continue;
            // Without a store, h keeps NO_DATA and the row ends in state 2.
            float h = CSRTM::NO_DATA;
            const DEM_GOOGLE_STATUS status = theGoogleDEM ? theGoogleDEM->GetWebDem(job.lon, job.lat, h) : DGS_NONE;
            const int state = StateOfStatus(status);
            QMetaObject::invokeMethod(this, [self, job, h, state] {
                if (self)
                    self->TakeResult(job.point, h, state);
            }, Qt::QueuedConnection);
        }
        // Queued to the same object after the results, so the list has taken every height by the
        // time done runs.
        if (!quit && !IsRequestQuited(0) && done)
            QMetaObject::invokeMethod(this, [self, done] {
                if (self)
                    done();
            }, Qt::QueuedConnection);
        OnThreadExit();
        return 0;
    });
}

/*
 * Runs a batch reprojection of TIFF files from a dialog whose list rows hold raw pointers into
 * m_files. AddFile fills the list from the file chooser or a drop; OnStart locks the controls,
 * fetches the target system on the GUI thread and hands ConvertFiles its own copy of the pointers.
 * The worker reports through the atomics of each IMGPRJ_FILE, which the rows read while painting,
 * and through the queued calls OnWorkerStarted and OnWorkerEnded. While m_bConverting is set,
 * m_files must not change, because the worker still uses the files it owns.
 */
#include "geodex/DlgImgPrjCvt.h"

#include "assetlib/GDAL.h"
#include "basekit/FileUtil.h"
#include "basekit/ListCtrlEx.h"
#include "geodex/CmbProj.h"
#include "geodex/Coordinate.h"
#include "geodex/DataExchange.h"
#include "opt/ColorToolBar.h"
#include "opt/RegFile.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaObject>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* IMG_PRJ_CVT_CAPTION = "影像投影批量转换";
constexpr const char* FILE_FILTER = "影像文件(*.tif *.tiff)";
constexpr const char* KEY_SYSTEM = "IMGP";
constexpr const char* ICON_FILE = "imgprj.ico";
constexpr int GRA_NEAREST_NEIGHBOUR = 0; // GDALResampleAlg GRA_NearestNeighbour
constexpr int STATUS_DONE = 100;

// Travels through GDAL as the void* of OnProgress. It lives on the stack of ConvertFiles for one
// file, so the pointer is good only during that ConvertImageProject call.
struct PROGRESS_CONTEXT {
    CDlgImgPrjCvt* dialog;
    IMGPRJ_FILE* file;
};

// The rows point to their files and ask the dialog for their texts.
class CImgPrjList : public CListCtrlEx {
public:
    using CListCtrlEx::CListCtrlEx;
    CString OnGetItemText(LPARAM data, int column) override
    {
        const auto* file = reinterpret_cast<const IMGPRJ_FILE*>(data);
        return file ? CDlgImgPrjCvt::GetItemText(*file, column) : CString();
    }
};

bool IsTiffPath(const char* path)
{
    CString ext = GetFileExt(path);
    ext.MakeLower();
    return ext == "tif" || ext == "tiff";
}

QPushButton* NewButton(QWidget* parent, UINT id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(ControlName(id));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

CDlgImgPrjCvt::CDlgImgPrjCvt(QWidget* parent) : CDialogEx(IDD, parent)
{
    if (theRegFile)
        m_nIndex = int(theRegFile->GetLong(KEY_SYSTEM, 0));
    setWindowTitle(QString::fromUtf8(IMG_PRJ_CVT_CAPTION));
    setAcceptDrops(true);

    m_pList = new CImgPrjList(this);
    m_pList->setObjectName(ControlName(IDC_LIST));
    m_pList->InsertColumn(0, "文件名", 100);
    m_pList->InsertColumn(1, "状态", 50);
    m_pList->InsertColumn(2, "路径", 200);
    // The rows stay in the order the worker converts them.
    m_pList->header()->setSectionsClickable(false);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        OnDoubleClick(m_pList->indexOfTopLevelItem(item), column);
    });

    m_pSystem = new CCmbProj(this);
    m_pSystem->setObjectName(ControlName(IDC_SYSTEM));
    // OnStart passes the same slot to GetProjPlus, so the settings made through this box are the
    // ones the conversion uses.
    m_pSystem->m_nSlot = PROJ_SLOT;

    m_pAdd = NewButton(this, ID_ADD, "增加...");
    m_pDelete = NewButton(this, ID_DELETE, "删除");
    m_pStart = NewButton(this, ID_START, "开始");
    m_pStop = NewButton(this, ID_STOP, "停止");
    // The init-capture copies the id into the lambda, which outlives the loop; before C++20 a
    // structured binding cannot be captured by its plain name.
    for (auto [button, id] : {std::pair{m_pAdd, ID_ADD}, std::pair{m_pDelete, ID_DELETE},
                              std::pair{m_pStart, ID_START}, std::pair{m_pStop, ID_STOP}})
        connect(button, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });

    m_pTimer = new QTimer(this);
    m_pTimer->setObjectName(ControlName(TIMER_ID));
    m_pTimer->setInterval(TIMER_MS);
    // A repaint is enough to show progress, since the rows fetch their texts through OnGetItemText
    // instead of storing them.
    connect(m_pTimer, &QTimer::timeout, this, [this] { m_pList->viewport()->update(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pSystem, 1);
    buttons->addWidget(m_pAdd);
    buttons->addWidget(m_pDelete);
    buttons->addWidget(m_pStart);
    buttons->addWidget(m_pStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList, 1);
    layout->addLayout(buttons);
    resize(420, 300);
}

// Members are destroyed after this body has run, so m_files still exists while the worker finishes
// and the rows are removed.
CDlgImgPrjCvt::~CDlgImgPrjCvt()
{
    // The worker and the rows point to the files: both end before they go.
    CloseThread(INFINITE);
    m_pList->DeleteAllItems();
}

BOOL CDlgImgPrjCvt::OnInitDialog()
{
    SetWindowIcon(this, ICON_FILE);
    m_pSystem->setCurrentIndex(m_nIndex);
    EnableControls(true);
    return TRUE;
}

BOOL CDlgImgPrjCvt::OnCommand(UINT id)
{
    switch (id) {
    case ID_ADD:
        OnAdd();
        return TRUE;
    case ID_DELETE:
        OnDelete();
        return TRUE;
    case ID_START:
        OnStart();
        return TRUE;
    case ID_STOP:
        OnStop();
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

// Stop is enabled exactly when the rest is disabled. Drops do not pass through these controls,
// which is why dragEnterEvent and AddFile test m_bConverting themselves.
void CDlgImgPrjCvt::EnableControls(bool idle)
{
    m_pStart->setEnabled(idle);
    m_pAdd->setEnabled(idle);
    m_pDelete->setEnabled(idle);
    m_pSystem->setEnabled(idle);
    m_pStop->setEnabled(!idle);
}

CString CDlgImgPrjCvt::OutputPath(const char* path)
{
    const CString source(path);
    // Only the last dot counts: "a.b/map.tif" becomes "a.b/map_cvt.tiff". AddFile lets in only
    // names with an extension, so there is a dot to find.
    return source.Left(source.ReverseFind('.')) + OUTPUT_SUFFIX;
}

CString CDlgImgPrjCvt::GetItemText(const IMGPRJ_FILE& file, int column)
{
    CString text;
    if (column == 0) {
        text = file.name;
    } else if (column == 1) {
        // The failure flag comes first because the status still holds the percentage reached. The
        // explicit load is needed since an atomic cannot be passed through variable arguments.
        if (file.failed)
            text = TEXT_FAILED;
        else
            text.Format("%%%d", file.status.load());
    } else if (column == 2) {
        text = file.path;
    }
    return text;
}

CString CDlgImgPrjCvt::GetOpenTarget(const IMGPRJ_FILE& file, int column)
{
    if (column == 0)
        return file.path;
    // OnProgress can bring the status to 100 before the conversion reports a failure, so the
    // percentage alone does not prove that there is a result.
    if (column == 1 && file.status == STATUS_DONE && !file.failed)
        return OutputPath(file.path);
    return {};
}

void CDlgImgPrjCvt::AddFile(const char* path)
{
    // The worker reads the list: it stays as it is during a run.
    if (m_bConverting || !path || !IsTiffPath(path))
        return;
    for (size_t i = 0; i < m_files.size(); ++i) {
        // Paths are compared as plain text, without resolving them, so two spellings of one file
        // count as two entries.
        if (m_files[i]->path == path) {
            const int row = m_pList->FindItemData(LPARAM(m_files[i].get()));
            m_pList->clearSelection();
            m_pList->SelectRow(row);
            m_pList->setCurrentItem(m_pList->topLevelItem(row));
            m_pList->scrollToItem(m_pList->topLevelItem(row));
            m_pList->setFocus();
            return;
        }
    }
    auto file = std::make_unique<IMGPRJ_FILE>();
    file->path = path;
    file->name = GetFileName(path);
    // The row stores the address of the heap object. Moving the unique_ptr into m_files, or
    // growing the vector later, leaves that address unchanged.
    m_pList->InsertCallbackItem(m_pList->GetItemCount(), LPARAM(file.get()));
    m_files.push_back(std::move(file));
}

void CDlgImgPrjCvt::OnAdd()
{
    const QStringList chosen =
        QFileDialog::getOpenFileNames(this, QString(), QString(), QString::fromUtf8(FILE_FILTER));
    for (const QString& path : chosen)
        AddFile(path.toUtf8().constData());
}

void CDlgImgPrjCvt::OnDelete()
{
    if (m_bConverting)
        return;
    std::vector<int> rows = m_pList->GetSelectedRows();
    // Rows go from the bottom up, because each deletion shifts the rows below it: with 1 and 3
    // selected, deleting 1 first would turn 3 into 2.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        // The pointer is taken before the row disappears, and the row goes before its file is
        // freed, so no row is left pointing to a dead file.
        const auto* file = reinterpret_cast<const IMGPRJ_FILE*>(m_pList->GetItemData(row));
        m_pList->DeleteItem(row);
        std::erase_if(m_files, [file](const std::unique_ptr<IMGPRJ_FILE>& f) { return f.get() == file; });
    }
}

void CDlgImgPrjCvt::OnStart()
{
    if (m_files.empty() || m_bConverting)
        return;
    m_nIndex = m_pSystem->currentIndex();
    if (theRegFile)
        theRegFile->SetLong(KEY_SYSTEM, m_nIndex);
    EnableControls(false);

    // Read here, not on the worker: the custom system may have to ask the user.
    const CString target = CCoordinate::GetProjPlus(m_nIndex, PROJ_SLOT);
    std::vector<IMGPRJ_FILE*> files;
    for (const auto& file : m_files)
        files.push_back(file.get());

    // OnWorkerStarted does nothing while this flag is clear, so it is set before the worker
    // exists. A failed start takes it back together with the control states.
    m_bConverting = true;
    if (!StartThread(THREAD_NAME, [this, files, target] { return ConvertFiles(files, target); },
                     THREAD_PRIORITY_NORMAL)) {
        m_bConverting = false;
        EnableControls(true);
    }
}

// Only asks for the stop and returns. The worker notices in OnProgress or before its next file,
// and the controls come back in OnWorkerEnded.
void CDlgImgPrjCvt::OnStop()
{
    RequestQuit();
}

void CDlgImgPrjCvt::OnCancel()
{
    // Closing during a run only asks the worker to stop; the dialog stays open and has to be
    // closed again once the worker has ended.
    if (m_bConverting) {
        RequestQuit();
        return;
    }
    m_pList->DeleteAllItems();
    m_files.clear();
    CDialogEx::OnCancel();
}

void CDlgImgPrjCvt::OnDoubleClick(int row, int column)
{
    const auto* file = reinterpret_cast<const IMGPRJ_FILE*>(m_pList->GetItemData(row));
    if (!file)
        return;
    const CString target = GetOpenTarget(*file, column);
    if (!target.IsEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(target.GetString())));
}

void CDlgImgPrjCvt::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_bConverting && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CDlgImgPrjCvt::dropEvent(QDropEvent* event)
{
    // AddFile sorts out the other file types, so a mixed drop is accepted and only its TIFF files
    // are listed.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            AddFile(url.toLocalFile().toUtf8().constData());
    event->acceptProposedAction();
}

// GDAL progress callback: 0 aborts the running conversion, 1 lets it go on. The fraction is cut to
// a whole percentage, so 0.456 is stored as 45.
int CDlgImgPrjCvt::OnProgress(double complete, const char*, void* arg)
{
    auto* context = static_cast<PROGRESS_CONTEXT*>(arg);
    context->file->status = int(complete * 100);
    return context->dialog->IsRequestQuited(0) ? 0 : 1;
}

UINT CDlgImgPrjCvt::ConvertFiles(const std::vector<IMGPRJ_FILE*>& files, const CString& target)
{
    ReportReady();
    // The dialog belongs to the GUI thread, so a queued call runs in that thread's event loop and
    // may touch widgets.
    QMetaObject::invokeMethod(this, [this] { OnWorkerStarted(); }, Qt::QueuedConnection);

    for (IMGPRJ_FILE* file : files) {
        if (IsRequestQuited(1))
            break;
        // Each run converts the whole list again, so the result of an earlier run is cleared
        // first. Files not reached after a stop keep their old state.
        file->status = 0;
        file->failed = false;
        const CString output = OutputPath(file->path);
        std::error_code error;
        // Must be asked before the conversion, which may create the file itself. The error_code
        // overload gives false on an error instead of throwing on the worker.
        const bool existed = std::filesystem::exists(output.GetString(), error);
        PROGRESS_CONTEXT context{this, file};
        if (GDAL::ConvertImageProject(file->path, output, target, OnProgress, &context, GRA_NEAREST_NEIGHBOUR)) {
            file->status = STATUS_DONE;
            continue;
        }
        // Nothing half-written stays behind; an older result stays as it was.
        if (!existed)
            std::filesystem::remove(output.GetString(), error);
        // A file stopped by the user keeps the status it reached.
        if (!IsRequestQuited(0))
            file->failed = true;
    }

    OnThreadExit();
    QMetaObject::invokeMethod(this, [this] { OnWorkerEnded(); }, Qt::QueuedConnection);
    return 0;
}

void CDlgImgPrjCvt::OnWorkerStarted()
{
    // Only OnWorkerEnded stops the timer, so it must not be started once the run is over.
    if (!m_bConverting)
        return;
    m_pStop->setEnabled(true);
    m_pTimer->start();
}

void CDlgImgPrjCvt::OnWorkerEnded()
{
    // The procedure has posted this as its last step: the wait is short.
    CloseThread(INFINITE);
    // The flag is cleared only after the thread is closed, because from then on files may be
    // deleted from the list.
    m_bConverting = false;
    EnableControls(true);
    m_pTimer->stop();
    // The last status may have changed since the final timer tick, so the list is drawn once more.
    m_pList->viewport()->update();
}

void ImageProjectConvert()
{
    // Declared before the dialog and so destroyed after it: the resource scope covers the dialog's
    // whole life.
    CResourceScope resources(geodex::ResourceHandle());
    CDlgImgPrjCvt dlg;
    dlg.DoModal();
}

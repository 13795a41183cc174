/*
 * Copies offline map packages from one folder to another, for instance a memory card, skipping
 * files that are already there unchanged. FillList shows the packages FindPackages recognises, and
 * Sync runs SyncPackage for the ticked ones on a worker thread behind a progress dialog. Whether a
 * file is unchanged is judged by size and time, so the copy step also carries over the source's
 * time. Worker and dialog share one result, which is read only after the thread has ended.
 */
#include "jobdesk/DlgOfflineMapSync.h"

#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "jobdesk/StcWorkOfflineMap.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "win/MessageBox.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// An empty folder stays empty instead of turning into "/", the root; Sync relies on this to notice
// that no target was given.
CString Slashed(CString folder)
{
    folder.Trim();
    if (!folder.IsEmpty() && folder.Right(1) != "/")
        folder += "/";
    return folder;
}

// The contents are not compared. A target that does not exist sets an error code, which counts as
// different and leads to a copy. Each call has its own code, since a later success would clear an
// earlier failure.
bool SameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec1, ec2, ec3, ec4;
    const auto sizeA = fs::file_size(a, ec1), sizeB = fs::file_size(b, ec2);
    const auto timeA = fs::last_write_time(a, ec3), timeB = fs::last_write_time(b, ec4);
    // Two seconds: the time a FAT card keeps.
    return !ec1 && !ec2 && !ec3 && !ec4 && sizeA == sizeB
        && std::chrono::abs(timeA - timeB) <= std::chrono::seconds(2);
}

// The file copied whole beside the target, then renamed over it; the copy
// takes the source's time, by which the next sync knows it.
bool CopyWhole(const fs::path& from, const fs::path& to, CString& error)
{
    // The source is opened first, so an unreadable one creates neither folders nor a temporary
    // file at the target.
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        error = CString("无法读取 ") + from.string().c_str();
        return false;
    }
    std::error_code ec;
    // The error is not looked at here: if the folder cannot be made, opening the file in it fails
    // next and supplies the message.
    fs::create_directories(to.parent_path(), ec);
    std::FILE* out = AtomicFileOpen(to.c_str(), &error);
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) {
            ok = false;
            break;
        }
        // A short read means either the end or an error, and ferror tells them apart. A file that
        // is an exact multiple of the buffer ends with one more read of zero bytes.
        if (n < buffer.size()) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    if (!ok) {
        // Gives up the partial copy, so a file already at the target is not replaced by half of a
        // new one.
        AtomicFileAbandon(out);
        error = CString("无法复制 ") + from.string().c_str();
        return false;
    }
    if (!AtomicFileCommit(out, &error))
        return false;
    // Must follow the commit, because only then does the name refer to the new file. A failure
    // here is not reported; the file still counts as copied, and a differing time makes the next
    // sync copy it again.
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return true;
}

} // namespace

CDlgOfflineMapSync::CDlgOfflineMapSync(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("离线地图同步"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Builds one row of a path field and its browse button. The field comes back through the
    // reference into the member, while the button's id is captured by value because the click
    // comes long after this call has returned.
    auto row = [this](UINT edit, UINT button, QLineEdit*& field) {
        auto* box = new QHBoxLayout;
        field = new QLineEdit(this);
        field->setObjectName(ControlName(edit));
        box->addWidget(field, 1);
        auto* browse = new QPushButton("...", this);
        browse->setObjectName(ControlName(button));
        connect(browse, &QPushButton::clicked, this, [this, button] { OnCommand(button); });
        box->addWidget(browse);
        return box;
    };
    form->addRow(Q("离线地图目录"), row(IDC_SOURCE, IDC_SOURCE_BROWSE, m_source));
    form->addRow(Q("同步到"), row(IDC_TARGET, IDC_TARGET_BROWSE, m_target));
    layout->addLayout(form);
    m_list = new QListWidget(this);
    m_list->setObjectName(ControlName(IDC_PACKAGES));
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* sync = new QPushButton(Q("同步"), this);
    sync->setObjectName(ControlName(IDC_SYNC));
    connect(sync, &QPushButton::clicked, this, [this] { OnCommand(IDC_SYNC); });
    auto* close = new QPushButton(Q("关闭"), this);
    close->setObjectName(ControlName(IDCANCEL));
    connect(close, &QPushButton::clicked, this, [this] { OnCommand(IDCANCEL); });
    buttons->addWidget(sync);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(460, 360);

    const CString cache = theOption ? theOption->m_strCachePath : CString();
    // The same setting the offline map export dialog writes, so the list opens on the folder last
    // exported to.
    const CString source = theRegFile ? theRegFile->GetString("OruxPth", cache + "orux/") : cache + "orux/";
    const CString target = theRegFile ? theRegFile->GetString("OruxSyncPth", "") : CString();
    m_source->setText(QString::fromUtf8(source.GetString()));
    m_target->setText(QString::fromUtf8(target.GetString()));
    // Leaving the field or pressing Enter rereads the folder; setting the text from code does not
    // raise this signal, hence the direct call below.
    connect(m_source, &QLineEdit::editingFinished, this, [this] { FillList(); });
    FillList();
}

// A package is a real directory that holds a calibration file named after itself: "trip" counts if
// "trip/trip" plus the calibration extension is a regular file. A null or unreadable folder yields
// an empty list, not an exception.
std::vector<CString> CDlgOfflineMapSync::FindPackages(const char* folder)
{
    std::vector<CString> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder ? folder : "", ec), end; !ec && it != end; it.increment(ec)) {
        // The shared error code may be set by these tests, but the increment resets it before the
        // loop condition looks at it, so one odd entry does not end the search.
        if (!it->is_directory(ec) || it->is_symlink(ec))
            continue;
        const std::string name = it->path().filename().string();
        if (fs::is_regular_file(it->path() / (name + CStcWorkOfflineMap::CALIBRATION_EXT), ec))
            names.emplace_back(name);
    }
    // Directory order is unspecified; sorting by bytes gives the same list each time.
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.str() < b.str(); });
    return names;
}

// Adds its counts to result, which lets one result sum up several packages. Files are only added
// or replaced: what exists only at the target stays.
void CDlgOfflineMapSync::SyncPackage(const char* source, const char* target, const char* name, SYNC_RESULT& result,
                                     const std::function<bool(int, int)>& progress)
{
    const fs::path from = fs::path(source) / name, to = fs::path(target) / name;
    std::vector<fs::path> files;
    std::error_code ec;
    // Links are not followed: only what lies in the package is copied.
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files.push_back(fs::relative(it->path(), from, ec));
    // The paths were gathered beforehand, so the total is known from the first progress call on.
    for (size_t i = 0; i < files.size(); ++i) {
        // Called before each file with the number already handled. When it returns false the rest
        // is left out, while files copied so far remain.
        if (progress && !progress(int(i), int(files.size())))
            return;
        // The relative path keeps the package's subfolders at the target.
        const fs::path a = from / files[i], b = to / files[i];
        if (SameFile(a, b)) {
            ++result.unchanged;
            continue;
        }
        CString error;
        if (CopyWhole(a, b, error)) {
            ++result.copied;
        } else {
            // A failed file does not stop the others. Each error goes to the trace, but only the
            // first is kept for the closing message.
            ++result.failed;
            AfxTraceTime("offline map sync: %s", error.GetString());
            if (result.error.IsEmpty())
                result.error = error;
        }
    }
}

// Rebuilds the whole list, so ticks the user has removed are set again.
void CDlgOfflineMapSync::FillList()
{
    m_list->clear();
    const CString source = Slashed(CString(m_source->text().toUtf8().toStdString()));
    for (const CString& name : FindPackages(source)) {
        auto* item = new QListWidgetItem(QString::fromUtf8(name.GetString()), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void CDlgOfflineMapSync::Sync()
{
    const CString source = Slashed(CString(m_source->text().toUtf8().toStdString()));
    const CString target = Slashed(CString(m_target->text().toUtf8().toStdString()));
    if (target.IsEmpty()) {
        AfxMessageBox("请选择同步目录");
        return;
    }
    std::error_code ec;
    // Compares the directories themselves, not their spelling, so a link to the source folder is
    // caught too. A target that does not exist yet gives false with an error and is created
    // further down.
    if (fs::equivalent(source.GetString(), target.GetString(), ec)) {
        AfxMessageBox("同步目录不能是离线地图目录");
        return;
    }
    std::vector<CString> names;
    // The item's text serves as the directory name, so it must remain the bare package name.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked)
            names.emplace_back(m_list->item(i)->text().toUtf8().toStdString());
    if (names.empty()) {
        AfxMessageBox("没有选择离线地图");
        return;
    }
    if (!CreatePath(target)) {
        AfxMessageBox(CString("无法创建目录: ") + target, MB_OK | MB_ICONERROR);
        return;
    }
    // Remembered once the folder exists, even if the copying is then cancelled or fails.
    if (theRegFile)
        theRegFile->SetString("OruxSyncPth", target);
    // The worker uses this, the names and the dialog by reference, so all of them have to stay
    // alive until CloseThread below has returned.
    SYNC_RESULT result;
    CDlgProgress dialog("离线地图同步...", this);
    if (!dialog.m_thread.StartThread("OfflineMapSync", [&]() -> UINT {
            dialog.m_thread.ReportReady();
            // A request to quit is checked between packages here and between files in the progress
            // callback; a file being copied is finished first.
            for (size_t k = 0; k < names.size() && !dialog.m_thread.IsRequestQuited(); ++k)
                SyncPackage(source, target, names[k], result, [&](int done, int total) {
                    dialog.SetProgressText("%s: %d / %d", names[k].GetString(), done, total);
                    // The fraction belongs to the current package, 3 of 12 files giving 0.25, and
                    // starts again with the next one.
                    dialog.SetProgress(total > 0 ? float(done) / float(total) : 1.0f);
                    return !dialog.m_thread.IsRequestQuited();
                });
            dialog.m_thread.OnThreadExit();
            // Posted from the worker once its work is over, leaving it to the dialog's own thread
            // to act on it.
            dialog.PostCommand(IDOK);
            return 0;
        }))
        return;
    dialog.DoModal();
    // The dialog may be dismissed while a file is still being copied; waiting here keeps the
    // worker from changing the result as it is read.
    dialog.m_thread.CloseThread(INFINITE);
    CString text;
    // Reached after a cancel as well; the counts then cover what was done up to that point.
    text.Format("同步完成: 复制 %d 个文件, %d 个文件未变", result.copied, result.unchanged);
    if (result.failed) {
        CString more;
        more.Format("\n%d 个文件失败: %s", result.failed, result.error.GetString());
        text += more;
    }
    AfxMessageBox(text, result.failed ? MB_OK | MB_ICONERROR : MB_OK);
}

BOOL CDlgOfflineMapSync::OnCommand(UINT id)
{
    switch (id) {
    case IDC_SOURCE_BROWSE:
    case IDC_TARGET_BROWSE: {
        QLineEdit* edit = id == IDC_SOURCE_BROWSE ? m_source : m_target;
        CString folder(edit->text().toUtf8().toStdString());
        if (BrowseFolder(folder, id == IDC_SOURCE_BROWSE ? "离线地图目录" : "同步到", this)) {
            edit->setText(QString::fromUtf8(folder.GetString()));
            // Only the source decides what is listed, and setText does not raise editingFinished,
            // so the list is refreshed by hand.
            if (id == IDC_SOURCE_BROWSE)
                FillList();
        }
        return TRUE;
    }
    case IDC_SYNC:
        Sync();
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

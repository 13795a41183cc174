/*
 * Asks for a file name and rebuilds a mosaic picture from cell snapshots that are already on disk.
 * DoModal loads the cell list first and opens the dialog only if it describes a grid; OnInitDialog
 * then fills the label and the proposed path from that list. OnOK checks the path and hands it to
 * Join, which runs CDlgGeExport::MakeTmpSingle on a worker thread while a progress dialog is
 * shown. The dialog closes with IDOK only after a successful join, so m_strPath is meaningful only
 * then.
 */
#include "globelink/DlgExportImages.h"

#include "basekit/DlgProgress.h"
#include "globelink/DlgGeExport.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// A null name becomes an empty string, and without theOption the folder starts empty. Folder and
// name are later glued together with no separator between them, so the folder has to end with its
// own slash.
CDlgExportImages::CDlgExportImages(const char* name, QWidget* parent)
    : CDialogEx(0, parent), m_strName(name ? name : ""),
      m_strFolder(theOption ? theOption->m_strTempPath : CString())
{
    setWindowTitle(QStringLiteral("导出拼图"));
    setObjectName(QStringLiteral("DlgExportImages"));
    auto* layout = new QVBoxLayout(this);
    m_cells = new QLabel(this);
    layout->addWidget(m_cells);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("图片:"), this));
    m_path = new QLineEdit(this);
    m_path->setObjectName(ControlName(IDC_PATH));
    m_path->setMinimumWidth(360);
    row->addWidget(m_path, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(ControlName(IDC_BROWSE));
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    layout->addWidget(buttons);
    // The accepted signal leads to OnOK and not straight to closing, which is how a bad path or a
    // failed join can keep the dialog open.
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

int CDlgExportImages::DoModal()
{
    // The list must be loaded before the base DoModal runs, because OnInitDialog and Join read
    // m_list. A list that loads but has zero columns or rows is treated like a missing one.
    if (!m_list.Load(m_strFolder + m_strName + ".lst") || m_list.nColumns <= 0 || m_list.nRows <= 0) {
        AfxMessageBox(NO_TASK, MB_OK | MB_ICONINFORMATION);
        return IDCANCEL;
    }
    return CDialogEx::DoModal();
}

BOOL CDlgExportImages::OnInitDialog()
{
    m_cells->setText(QStringLiteral("%1 列 × %2 行截图").arg(m_list.nColumns).arg(m_list.nRows));
    // A model export's picture is a JPEG beside its models.
    CString path = m_list.strPath;
    // Only a lower-case x at the very end is replaced: "city.x" becomes "city.jpg", while
    // "city.png" stays as it is. The empty test comes first because the index would otherwise be
    // -1.
    if (!path.IsEmpty() && path[path.GetLength() - 1] == 'x')
        path = path.Left(path.GetLength() - 1) + "jpg";
    m_path->setText(QString::fromUtf8(path.GetString()));
    return TRUE;
}

void CDlgExportImages::OnBrowse()
{
    QFileDialog dialog(this, QStringLiteral("导出拼图"), m_path->text(),
                       QStringLiteral("JPG 图像 (*.jpg);;BMP 图像 (*.bmp);;TIF 图像 (*.tif);;PNG 图像 (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Added when the typed name has no suffix, so "city" becomes "city.jpg". The suffix matters
    // beyond the name, since MakeTmpSingle picks the file format from it.
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_path->setText(dialog.selectedFiles().first());
}

BOOL CDlgExportImages::Join(const CString& path, CString* error)
{
    CDlgProgress progress("导出拼图", this);
    progress.SetAutoStep();
    int joined = 0;
    // The worker gets local copies of the members. It captures these, joined, progress and error
    // by reference, so Join must not return before the thread has been closed.
    const CString folder = m_strFolder, name = m_strName;
    const int columns = m_list.nColumns, rows = m_list.nRows;
    if (!progress.m_thread.StartThread("ExportImages", [&] {
            progress.m_thread.ReportReady();
            joined = CDlgGeExport::MakeTmpSingle(path, folder, name, columns, rows, &progress.m_thread, error);
            // Posted after joined has been stored, and for a failure or cancel as well, since
            // MakeTmpSingle returns in each case.
            progress.PostCommand(IDOK);
            progress.m_thread.OnThreadExit();
            return UINT(0);
        }))
        return FALSE;
    progress.DoModal();
    // joined is read only after this call. The result of the progress dialog is ignored, so the
    // worker's return value alone decides between success and failure.
    progress.m_thread.CloseThread(INFINITE);
    return joined;
}

void CDlgExportImages::OnOK()
{
    const CString path(m_path->text().trimmed().toUtf8().constData());
    const QFileInfo info(QString::fromUtf8(path.GetString()));
    // A path such as "D:/pics/" has an empty file name and is refused here, as is one whose folder
    // does not exist; the dialog stays open for another try.
    if (path.IsEmpty() || info.fileName().isEmpty() || !info.absoluteDir().exists()) {
        AfxMessageBox("请选择要保存的图片文件.", MB_OK | MB_ICONWARNING);
        return;
    }
    CString error;
    if (!Join(path, &error)) {
        // An empty error stands for a cancel, which needs no message. The dialog stays open and
        // m_strPath keeps its old value.
        if (!error.IsEmpty())
            AfxMessageBox(error, MB_OK | MB_ICONWARNING);
        return;
    }
    m_strPath = path;
    AfxMessageBox("拼接完毕", MB_OK);
    CDialogEx::OnOK();
}

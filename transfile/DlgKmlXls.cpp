/*
 * Shows a table filled from a workbook or CSV file and writes it out as KML. Files arrive through
 * the open button or a drop, both ending in ReadFile, which picks the reader by extension and
 * enables saving only while the list has rows. The type box decides what SaveTo passes to the list
 * and which item defaults the properties button edits. The open and save dialogs share one
 * remembered path, and done stores the chosen type.
 */
#include "transfile/DlgKmlXls.h"

#include "basekit/FileUtil.h"
#include "opt/RegFile.h"
#include "planview/DI_Base.h"
#include "transfile/FileDialogEx.h"
#include "transfile/LCKmlXls.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr UINT IDC_LIST = 1402, IDC_TYPE = 1216, IDC_OPEN = 1032, IDC_SAVE = 1037, IDC_DELETE = 1015,
               IDC_DEFAULTS = 1016;

class CWaitCursor {
public:
    // Qt keeps override cursors on a stack, so each constructor needs exactly one matching
    // restore; that is why copying is deleted.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

CString LowerExtension(const char* path)
{
    CString ext = GetFileExt(path);
    ext.MakeLower();
    return ext;
}
} // namespace

void KmlXlsCvt()
{
    CDlgKmlXls dialog(QApplication::activeWindow());
    dialog.DoModal();
}

// Only a dot after the last '/' counts as an extension: "/d/x.xls" gives "/d/x", while "/a.b/c"
// comes back unchanged. Null is treated as an empty path.
CString CDlgKmlXls::PathWithoutExtension(const char* path)
{
    const std::string p = path ? path : "";
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CString(p);
    return CString(p.substr(0, dot));
}

CDlgKmlXls::CDlgKmlXls(QWidget* parent) : CDialogEx(IDD, parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle("KML、XLS转换编辑");
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    m_list = new CLCKmlXls(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("类型", this));
    m_type = new QComboBox(this);
    m_type->setObjectName(QString::number(IDC_TYPE));
    m_type->addItems({"地标", "线", "多边形"});
    const long type = theRegFile ? theRegFile->GetLong("kxtype", 0) : 0;
    // A stored index outside the box, such as 3 with three entries, falls back to the first type.
    m_type->setCurrentIndex(type >= 0 && type < m_type->count() ? int(type) : 0);
    row->addWidget(m_type);
    row->addStretch();
    auto button = [&](UINT id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // The click handler copies id, because the parameters of this helper are gone by the time
        // a button is pressed.
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        row->addWidget(b);
        return b;
    };
    button(IDC_OPEN, "打开");
    m_save = button(IDC_SAVE, "保存");
    button(IDC_DELETE, "删除");
    button(IDC_DEFAULTS, "属性");
    button(IDOK, "关闭");
    layout->addLayout(row);
    m_save->setEnabled(false);
}

CDlgKmlXls::~CDlgKmlXls() = default;

void CDlgKmlXls::done(int result)
{
    if (theRegFile)
        theRegFile->SetLong("kxtype", m_type->currentIndex());
    CDialogEx::done(result);
}

void CDlgKmlXls::ReadFile(const char* path)
{
    CWaitCursor wait;
    const CString ext = LowerExtension(path);
    if (ext == "xls" || ext == "xlsx")
        m_list->OpenXls(path);
    else if (ext == "csv")
        m_list->OpenCsv(path);
    // An extension with no reader loads nothing, so the button then reflects the rows the list
    // already had.
    m_save->setEnabled(m_list->GetItemCount() > 0);
}

void CDlgKmlXls::SaveTo(const char* path)
{
    // The check comes before the wait cursor is set, so the message box appears with the normal
    // pointer.
    if (LowerExtension(path) != "kml") {
        AfxMessageBox(CString("请选择扩展名为.kml的文件名：") + path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CWaitCursor wait;
    m_list->SaveKml(GetFileTitle(path), path, m_type->currentIndex());
}

BOOL CDlgKmlXls::OnCommand(UINT id)
{
    switch (id) {
    case IDC_OPEN: {
        const CString remembered = theRegFile ? theRegFile->GetString("kmlxlsph", "") : CString();
        CFileDialogEx dialog(0U, TRUE, "xls", remembered, 4,
                             "Excel 文件 (*.xls)|*.xls|Excel 文件 (*.xlsx)|*.xlsx|CSV 文件 (*.csv)|*.csv||", this);
        if (dialog.exec() != QDialog::Accepted)
            return TRUE;
        const CString path = dialog.GetPathName();
        // The extension is dropped because the save case reads the same key and asks for "kml":
        // after opening "/d/x.xls" it starts from "/d/x".
        if (theRegFile)
            theRegFile->SetString("kmlxlsph", PathWithoutExtension(path));
        ReadFile(path);
        return TRUE;
    }
    case IDC_SAVE: {
        const CString remembered = theRegFile ? theRegFile->GetString("kmlxlsph", "") : CString();
        CFileDialogEx dialog(0U, FALSE, "kml", remembered, 6, "Google 地标文件 (*.kml)|*.kml||", this);
        if (dialog.exec() != QDialog::Accepted)
            return TRUE;
        const CString path = dialog.GetPathName();
        if (theRegFile)
            theRegFile->SetString("kmlxlsph", PathWithoutExtension(path));
        SaveTo(path);
        return TRUE;
    }
    case IDC_DEFAULTS: {
        // The items SaveKml makes take these defaults.
        static constexpr DI_TYPE kinds[] = {DI_TEXT, DI_LINES, DI_POLYGON};
        const int type = m_type->currentIndex();
        // Entries of kinds follow the order of the type box; the range test also covers index -1,
        // which Qt uses for no selection.
        CDI_Base::OnSetDefault(kinds[type >= 0 && type < 3 ? type : 0]);
        return TRUE;
    }
    case IDC_DELETE:
        m_list->DeleteSelected();
        m_save->setEnabled(m_list->GetItemCount() > 0);
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

void CDlgKmlXls::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CDlgKmlXls::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first of several dropped files is read. The temporary string behind c_str() lives
    // until ReadFile returns. Unlike the open button, a drop leaves the remembered path alone.
    ReadFile(urls.front().toLocalFile().toStdString().c_str());
    event->acceptProposedAction();
}

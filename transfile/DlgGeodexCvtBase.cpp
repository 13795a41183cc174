#include "transfile/DlgGeodexCvtBase.h"

#include "basekit/AppHelp.h"
#include "basekit/AtomicFile.h"
#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "numerix/Vec.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "transfile/FileDialogEx.h"
#include "transfile/FileXls.h"
#include "transfile/LeadingNumber.h"
#include "transfile/TrackText.h"
#include "win/Archive.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* KEY_OPEN = "CvtOpen";
constexpr const char* KEY_SAVE = "cvtsph";
constexpr const char* KEY_BATCH = "CoordCvtFile";

CString Profile(const char* key)
{
    return theRegFile ? theRegFile->GetString(key, "") : CString();
}

void Remember(const char* key, const char* value)
{
    if (theRegFile)
        theRegFile->SetString(key, value);
}

// CR LF in the members, LF in the panes.
QString ToPane(const CString& text)
{
    QString s = QString::fromUtf8(text.GetString());
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

CString FromPane(const QString& pane)
{
    QString s = pane;
    s.replace("\r\n", "\n");
    s.replace("\n", "\r\n");
    return CString(s.toUtf8().toStdString());
}

// The whole file; false when it cannot be opened or a read fails.
bool ReadBytes(const char* path, std::string& bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::string read;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
        read.append(buf, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (ok)
        bytes.swap(read);
    return ok;
}

// The path a file dialog gave, or empty when it was cancelled.
CString RunFileDialog(QWidget* parent, int open, const char* ext, const char* name, unsigned long flags,
                      const char* filter)
{
    CFileDialogEx dialog(0U, open, ext, name, flags, filter, parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.GetPathName();
}

} // namespace

CDlgGeodexCvtBase::CDlgGeodexCvtBase(UINT templateId, UINT helpId, QWidget* parent)
    : CDialogEx(templateId, parent), m_nHelpId(helpId)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto* top = new QVBoxLayout(this);
    m_settings = new QGridLayout;
    top->addLayout(m_settings);

    auto* panes = new QHBoxLayout;
    m_editSource = new CEditEx(this);
    m_editSource->setObjectName(ControlName(IDC_SOURCE));
    m_editSource->setFont(fixed);
    m_editSource->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editSource->AddMenu(ID_IMPORT, "导入");
    m_editResult = new CEditEx(this);
    m_editResult->setObjectName(ControlName(IDC_RESULT));
    m_editResult->setFont(fixed);
    m_editResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editResult->AddMenu(ID_SAVE_AS, "另存为");
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(AddButton(IDC_CONVERT, "转换 ==>>"));
    middle->addStretch();
    panes->addWidget(m_editSource, 1);
    panes->addLayout(middle);
    panes->addWidget(m_editResult, 1);
    top->addLayout(panes, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QString::fromUtf8("分隔符"), this));
    m_editSplitSrc = AddFixedEdit(IDC_SPLIT_SRC);
    bottom->addWidget(m_editSplitSrc);
    bottom->addStretch();
    bottom->addWidget(AddButton(IDC_FILE_CONVERT, "文件转换..."));
    bottom->addWidget(AddButton(IDC_HELP, "帮助"));
    auto* close = AddButton(IDCANCEL, "关闭");
    bottom->addWidget(close);
    top->addLayout(bottom);
    resize(760, 480);
}

CDlgGeodexCvtBase::~CDlgGeodexCvtBase() = default;

QLineEdit* CDlgGeodexCvtBase::AddFixedEdit(UINT id)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(ControlName(id));
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setMaximumWidth(80);
    return edit;
}

QPushButton* CDlgGeodexCvtBase::AddButton(UINT id, const char* text)
{
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(ControlName(id));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

BOOL CDlgGeodexCvtBase::UpdateData(BOOL save)
{
    if (save) {
        m_strSource = FromPane(m_editSource->toPlainText());
        m_strResult = FromPane(m_editResult->toPlainText());
        m_strSplitSrc = CString(m_editSplitSrc->text().toUtf8().toStdString());
        if (m_editSplitDst)
            m_strSplitDst = CString(m_editSplitDst->text().toUtf8().toStdString());
    } else {
        m_editSource->setPlainText(ToPane(m_strSource));
        m_editResult->setPlainText(ToPane(m_strResult));
        m_editSplitSrc->setText(QString::fromUtf8(m_strSplitSrc.GetString()));
        if (m_editSplitDst)
            m_editSplitDst->setText(QString::fromUtf8(m_strSplitDst.GetString()));
    }
    return TRUE;
}

BOOL CDlgGeodexCvtBase::OnCommand(UINT id)
{
    switch (id) {
    case IDC_CONVERT: Convert(); return TRUE;
    case IDC_FILE_CONVERT: OnFileConvert(); return TRUE;
    case ID_IMPORT: OnImport(); return TRUE;
    case ID_SAVE_AS: OnSaveAs(); return TRUE;
    case IDC_HELP: AppWinHelp(m_nHelpId); return TRUE;
    default: return CDialogEx::OnCommand(id);
    }
}

void CDlgGeodexCvtBase::Tell(const char* fmt, const char* path)
{
    CString text;
    text.Format(fmt, path ? path : "");
    AfxMessageBox(text, MB_ICONWARNING);
}

CString CDlgGeodexCvtBase::SourceFilePath(UINT templateId)
{
    CString path;
    path.Format("%scvt%u.in", theOption ? theOption->m_strCachePath.GetString() : "", templateId);
    return path;
}

BOOL CDlgGeodexCvtBase::ReadSourceBytes(std::string_view bytes, CString& text)
{
    try {
        std::vector<BYTE> data(bytes.begin(), bytes.end());
        CMemFile memory(data.data(), UINT(data.size()));
        CArchive ar(&memory, CArchive::load);
        CString read = ar.ReadArchiveString();
        text = read;
        return TRUE;
    } catch (const CException&) {
        return FALSE;
    }
}

BOOL CDlgGeodexCvtBase::ReadSourceFile(const char* path, CString& text)
{
    std::string bytes;
    if (!path || !ReadBytes(path, bytes))
        return FALSE;
    return ReadSourceBytes(bytes, text);
}

BOOL CDlgGeodexCvtBase::WriteSourceFile(const char* path, const CString& text)
{
    CMemFile memory;
    try {
        CArchive ar(&memory, CArchive::store);
        ar << text;
        ar.Close();
    } catch (const CException&) {
        return FALSE;
    }
    return FileBufferWriteAtomic(path, memory.Data().data(), memory.Data().size());
}

void CDlgGeodexCvtBase::LoadSourceText()
{
    ReadSourceFile(SourceFilePath(GetTemplateId()), m_strSource);
}

void CDlgGeodexCvtBase::SaveSourceText() const
{
    const CString path = SourceFilePath(GetTemplateId());
    CreatePath(path);
    WriteSourceFile(path, m_strSource);
}

void CDlgGeodexCvtBase::OnImport()
{
    const CString path = RunFileDialog(this, TRUE, "txt", Profile(KEY_OPEN), 0, "文本文件(*.txt)|*.txt||");
    if (path.IsEmpty())
        return;
    Remember(KEY_OPEN, path);
    UpdateData(TRUE);
    std::string bytes;
    if (!ReadBytes(path, bytes)) {
        // The source text stays as it was.
        Tell("无法打开文件：%s", path);
        return;
    }
    m_strSource = CString(PlainTextToUtf8(std::move(bytes)));
    UpdateData(FALSE);
}

void CDlgGeodexCvtBase::OnSaveAs()
{
    UpdateData(TRUE);
    CString filter = "文本文件(*.txt)|*.txt|";
    if (m_editSplitDst && m_strSplitDst == ",")
        filter += "Excel CSV 文件(*.csv)|*.csv|";
    if (OffersKcd())
        filter += "Orvanta 坐标文件 (*.kcd)|*.kcd|";
    filter += "|";
    const CString path = RunFileDialog(this, FALSE, "txt", Profile(KEY_SAVE), 6, filter);
    if (path.IsEmpty())
        return;
    Remember(KEY_SAVE, path);
    SaveResult(path);
}

BOOL CDlgGeodexCvtBase::SaveResult(const char* path)
{
    CString ext = GetFileExt(path);
    ext.MakeLower();
    if (ext == "txt" || ext == "csv") {
        if (!FileBufferWriteAtomic(path, m_strResult.GetString(), m_strResult.str().size())) {
            Tell("无法写入文件：%s", path);
            return FALSE;
        }
        return TRUE;
    }
    if (ext != "kcd") {
        Tell("不支持的文件类型：%s", path);
        return FALSE;
    }
    std::vector<CVec3Temp<double>> points;
    CString text = m_strResult;
    text.Trim();
    ForEachLine(text.str(), [&](std::string_view line, int) {
        if (TrimBlanks(line).empty())
            return true;
        CVec3Temp<double> v;
        v.x = LeadingNumberOr0(line);
        const size_t comma = line.find(',');
        v.y = comma == std::string_view::npos ? 0 : LeadingNumberOr0(line.substr(comma + 1));
        const size_t second = comma == std::string_view::npos ? comma : line.find(',', comma + 1);
        v.z = second == std::string_view::npos ? 0 : LeadingNumberOr0(line.substr(second + 1));
        points.push_back(v);
        return true;
    });
    if (points.empty()) {
        Tell("没有可保存的坐标：%s", path);
        return FALSE;
    }
    CMemFile memory;
    try {
        CArchive ar(&memory, CArchive::store);
        SerializeVector(ar, points);
        ar.Close();
    } catch (const CException&) {
        Tell("无法写入文件：%s", path);
        return FALSE;
    }
    if (!FileBufferWriteAtomic(path, memory.Data().data(), memory.Data().size())) {
        Tell("无法写入文件：%s", path);
        return FALSE;
    }
    return TRUE;
}

void CDlgGeodexCvtBase::OnFileConvert()
{
    UpdateData(TRUE);
    const CString path = RunFileDialog(this, TRUE, "txt", Profile(KEY_BATCH), 0,
                                       "坐标文件(*.txt,*.csv,*.dat,*.xls)|*.txt;*.csv;*.dat;*.xls||");
    if (path.IsEmpty())
        return;
    Remember(KEY_BATCH, path);
    CString ext = GetFileExt(path);
    ext.MakeLower();
    CString source;
    if (ext != "xls") {
        std::string bytes;
        if (!ReadBytes(path, bytes)) {
            Tell("无法打开文件：%s", path);
            return;
        }
        source = CString(PlainTextToUtf8(std::move(bytes)));
    } else {
        CFileXls xls;
        // The workbook layer has told the user why it could not be read.
        if (!xls.Open(path))
            return;
        const int rows = xls.GetRowCount(), columns = xls.GetColCount();
        for (int row = 0; row < rows; ++row) {
            if (row)
                source += "\r\n";
            for (int column = 0; column < columns; ++column) {
                if (column)
                    source += m_strSplitSrc;
                source += xls.GetData(row, column);
            }
        }
        xls.Close();
    }
    m_strSource = source;
    m_strResult.Empty();
    UpdateData(FALSE);
    m_bToldUser = false;
    Convert();
    UpdateData(TRUE);
    if (m_strResult.IsEmpty()) {
        // Nothing is written or opened.
        if (!m_bToldUser)
            Tell("文件中没有可转换的坐标：%s", path);
        return;
    }
    const CString out = RunFileDialog(this, FALSE, "txt", "", 6, "坐标文件(*.txt)|*.txt||");
    if (out.IsEmpty())
        return;
    if (!FileBufferWriteAtomic(out, m_strResult.GetString(), m_strResult.str().size())) {
        Tell("无法写入文件：%s", out);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(out.GetString())));
}

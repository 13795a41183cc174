/*
 * Edits a water-depth collection that the dialog itself inherits, so buttons work directly on
 * m_sets and the grid size. m_sets owns the sets, while each list row holds only a pointer to one;
 * rows therefore go before their sets are deleted. Moving rows changes the list alone, and the new
 * order reaches m_sets through TakeListOrder just before a save. Likewise the a= and b= fields
 * reach the collection only through TakeFields. Button clicks arrive in OnCommand, which asks for
 * paths where needed and passes them to the methods that do the work.
 */
#include "transfile/DlgWaterDepth.h"

#include "basekit/FileUtil.h"
#include "basekit/ListCtrlEx.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "transfile/FileDialogEx.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <fstream>
#include <iterator>

namespace {

constexpr UINT IDC_LIST = 1402, IDC_ADD = 1000, IDC_DELETE = 1015, IDC_UP = 1040, IDC_DOWN = 1017, IDC_LOAD = 1024,
               IDC_SAVE = 1037, IDC_SET_SOURCE = 1018, IDC_AUTO_LOAD = 1424, IDC_SCALE = 1476, IDC_OFFSET = 1477,
               IDC_INTERVAL = 1475;

class CLCWaterDepth : public CListCtrlEx {
public:
    using CListCtrlEx::CListCtrlEx;
    // The row's data is the set's address and the name is read through it on each call, so a row
    // must not outlive its set.
    CString OnGetItemText(LPARAM data, int) override
    {
        return reinterpret_cast<CWaterDepth::DEPTH_SET*>(data)->name;
    }
};

// Six significant digits hide the noise of widening to double: 0.1f shows as 0.1.
CString FloatText(float value)
{
    CString text;
    text.Format("%g", double(value));
    return text;
}

// Accepts the text only when all of it, apart from white space around it, is one number that fits
// a float. from_chars takes no leading plus sign, so that is stepped over: "+2.5" gives 2.5.
// "2.5m" fails because the parse stops before the end, and "1e50" because it is out of range.
bool ParseFloat(const QString& text, float& value)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

} // namespace

CDlgWaterDepth::CDlgWaterDepth(QWidget* parent) : CDialogEx(IDD, parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle("水深数据设置");
    auto* layout = new QHBoxLayout(this);
    m_list = new CLCWaterDepth(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->InsertColumn(0, "name", 200);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list, 1);

    auto* side = new QVBoxLayout;
    auto button = [&](UINT id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        // The id is captured by value because the click comes long after this constructor's locals
        // are gone.
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        side->addWidget(b);
        return b;
    };
    button(IDC_ADD, "添加");
    button(IDC_DELETE, "删除");
    button(IDC_UP, "向上");
    button(IDC_DOWN, "向下");
    button(IDC_LOAD, "加载");
    button(IDC_SAVE, "保存");
    button(IDC_SET_SOURCE, "设置为数据源");
    auto* fields = new QGridLayout;
    auto field = [&](int row, UINT id, const char* label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(id));
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(edit, row, 1);
        return edit;
    };
    m_editScale = field(0, IDC_SCALE, "a=");
    m_editOffset = field(1, IDC_OFFSET, "b=");
    // In the template without a binding: sets keep their own interval.
    m_editInterval = field(2, IDC_INTERVAL, "间隔(ms)");
    side->addLayout(fields);
    m_checkAutoLoad = new QCheckBox("自动加载", this);
    m_checkAutoLoad->setObjectName(QString::number(IDC_AUTO_LOAD));
    m_checkAutoLoad->setChecked(theRegFile ? theRegFile->GetBool("WatDphAt", 1) != 0 : true);
    connect(m_checkAutoLoad, &QCheckBox::clicked, this, [this] { OnCommand(IDC_AUTO_LOAD); });
    side->addWidget(m_checkAutoLoad);
    side->addStretch();
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName(QString::number(IDOK));
    connect(ok, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });
    side->addWidget(ok);
    layout->addLayout(side);
    ShowFields();
}

CDlgWaterDepth::~CDlgWaterDepth()
{
    // The rows show the sets, which the collection part deletes before the
    // dialog part goes.
    m_list->DeleteAllItems();
}

void CDlgWaterDepth::ShowFields()
{
    m_editScale->setText(QString::fromStdString(FloatText(m_fHeightScale).str()));
    m_editOffset->setText(QString::fromStdString(FloatText(m_fHeightOffset).str()));
}

// Both fields are parsed into locals first, so a bad b= does not leave a new scale beside the old
// offset.
BOOL CDlgWaterDepth::TakeFields()
{
    float scale = 0, offset = 0;
    if (!ParseFloat(m_editScale->text(), scale)) {
        AfxMessageBox("请输入一个数字。", MB_OK | MB_ICONEXCLAMATION);
        m_editScale->setFocus();
        return FALSE;
    }
    if (!ParseFloat(m_editOffset->text(), offset)) {
        AfxMessageBox("请输入一个数字。", MB_OK | MB_ICONEXCLAMATION);
        m_editOffset->setFocus();
        return FALSE;
    }
    m_fHeightScale = scale;
    m_fHeightOffset = offset;
    return TRUE;
}

void CDlgWaterDepth::AddRow(DEPTH_SET* set)
{
    m_list->InsertCallbackItem(m_list->GetItemCount(), reinterpret_cast<LPARAM>(set));
}

void CDlgWaterDepth::RebuildList()
{
    m_list->DeleteAllItems();
    for (DEPTH_SET* set : m_sets)
        AddRow(set);
}

// After Move the list may read B, A while m_sets still holds A, B; this makes m_sets B, A. The
// same pointers are only rearranged, so ownership does not change. When the counts differ m_sets
// stays as it is, since replacing it could drop a set it owns.
void CDlgWaterDepth::TakeListOrder()
{
    std::vector<DEPTH_SET*> ordered;
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        ordered.push_back(reinterpret_cast<DEPTH_SET*>(m_list->GetItemData(row)));
    if (ordered.size() == m_sets.size())
        m_sets = std::move(ordered);
}

// Adds one source as the last set. All sets share one grid size: the first source fixes it, and a
// later one of another size, say 100 columns after 80, either replaces the whole collection or is
// left out, as the user answers.
void CDlgWaterDepth::AddSource(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return; // skipped, as a source that cannot be opened is
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DEPTH_SOURCE source;
    if (!ParseSource(text, source)) {
        CString message;
        message.Format("水深数据网格过大：%s\n%d列 × %d行，最多%lld个顶点。", path, source.columns, source.rows, MAX_VERTICES);
        AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!m_sets.empty() && (source.columns != m_nColumns || source.rows != m_nRows)) {
        if (AfxMessageBox("导入数据格式与原数据格式不同，是否重新创建数据?", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        // The rows point to the sets that are being given up, so they go first.
        m_list->DeleteAllItems();
        Reset();
    }
    m_nColumns = source.columns;
    m_nRows = source.rows;
    DEPTH_SET* set = MakeSet(source, GetFileTitle(path));
    AddRow(set);
    m_sets.push_back(set); // owned by the collection
}

// A source that is skipped or refused does not stop those after it. If one makes the collection
// start anew, the following files are compared with its grid.
void CDlgWaterDepth::AddSourceFiles(const std::vector<CString>& paths)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const CString& path : paths)
        AddSource(path);
    QApplication::restoreOverrideCursor();
}

void CDlgWaterDepth::LoadFile(const char* path)
{
    // Loading may replace the sets, so no row keeps a pointer to an old one meanwhile. The list is
    // rebuilt after a failure too, and so shows whatever m_sets then holds.
    m_list->DeleteAllItems();
    if (!Load(path))
        AfxMessageBox(CString("无法加载水深数据：") + path, MB_OK | MB_ICONEXCLAMATION);
    RebuildList();
    ShowFields();
}

// Does not read the a= and b= fields; the save button's branch in OnCommand takes them before it
// asks for a path.
void CDlgWaterDepth::SaveFile(const char* path)
{
    TakeListOrder();
    if (!Save(path))
        AfxMessageBox(CString("无法保存水深数据：") + path, MB_OK | MB_ICONEXCLAMATION);
}

void CDlgWaterDepth::SetAsSource()
{
    if (m_sets.empty()) {
        AfxMessageBox("数据为空");
        return;
    }
    if (!TakeFields())
        return;
    // The frames play in the order the user sees.
    TakeListOrder();
    // Without options the path is the bare file name, which is relative to the current directory.
    const CString path = (theOption ? theOption->m_strCachePath : CString()) + "Water.sph";
    if (!Save(path)) {
        AfxMessageBox(CString("无法保存水深数据：") + path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    AfxMessageBox("设置完毕");
}

// Swaps the data of two neighbouring rows and lets the selection follow, so repeated clicks carry
// the same set along. The rows themselves stay in place and m_sets is not touched. Moving row 0 up
// gives target -1 and does nothing.
void CDlgWaterDepth::Move(int step)
{
    const std::vector<int> selected = m_list->GetSelectedRows();
    if (selected.empty())
        return;
    const int row = selected.front();
    const int target = row + step;
    if (target < 0 || target >= m_list->GetItemCount())
        return;
    const LPARAM a = m_list->GetItemData(row);
    const LPARAM b = m_list->GetItemData(target);
    m_list->SetItemData(row, b);
    m_list->SetItemData(target, a);
    m_list->SelectRow(row, FALSE);
    m_list->SelectRow(target, TRUE);
    m_list->scrollToItem(m_list->topLevelItem(target));
    m_list->viewport()->update();
}

BOOL CDlgWaterDepth::OnCommand(UINT id)
{
    switch (id) {
    case IDC_ADD: {
        CFileDialogEx dialog(0U, TRUE, "txt", "", 6, "水深数据(*.txt)|*.txt||", this);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted)
            return TRUE;
        std::vector<CString> paths;
        for (const QString& file : dialog.selectedFiles())
            paths.push_back(CString(file.toStdString()));
        AddSourceFiles(paths);
        return TRUE;
    }
    case IDC_DELETE: {
        const std::vector<int> selected = m_list->GetSelectedRows();
        if (selected.empty())
            return TRUE;
        auto* set = reinterpret_cast<DEPTH_SET*>(m_list->GetItemData(selected.front()));
        m_list->DeleteItem(selected.front());
        // The set is searched by its address, because after Move its row number need not be its
        // position in m_sets.
        for (auto it = m_sets.begin(); it != m_sets.end(); ++it)
            if (*it == set) {
                m_sets.erase(it);
                break;
            }
        // Deleted last, when neither a row nor m_sets refers to it any more.
        delete set;
        return TRUE;
    }
    case IDC_UP:
        Move(-1);
        return TRUE;
    case IDC_DOWN:
        Move(1);
        return TRUE;
    case IDC_LOAD: {
        CFileDialogEx dialog(0U, TRUE, "wts", "", 4, "水深数据(*.wts)|*.wts||", this);
        if (dialog.exec() == QDialog::Accepted)
            LoadFile(dialog.GetPathName());
        return TRUE;
    }
    case IDC_SAVE: {
        if (!TakeFields())
            return TRUE;
        CFileDialogEx dialog(0U, FALSE, "wts", "", 6, "水深数据(*.wts)|*.wts||", this);
        if (dialog.exec() == QDialog::Accepted)
            SaveFile(dialog.GetPathName());
        return TRUE;
    }
    case IDC_SET_SOURCE:
        SetAsSource();
        return TRUE;
    case IDC_AUTO_LOAD:
        if (theRegFile)
            theRegFile->SetBool("WatDphAt", m_checkAutoLoad->isChecked() ? 1 : 0);
        return TRUE;
    // The OK button's id ends up here and is left to the base class.
    default:
        return CDialogEx::OnCommand(id);
    }
}

// The collection lives and dies with this local dialog, so edits outlast it only if they were
// written to a file.
void CWaterDepth::Option()
{
    CDlgWaterDepth dialog(QApplication::activeWindow());
    dialog.DoModal();
}

/*
 * Shows and edits a vector of points that belongs to the caller. SetCoords stores the pointer, and
 * each list item carries only its point's index as data, so text, sorting, deletion and export all
 * read the vector itself. Indices are checked against its size before use. Whenever points are
 * added or removed, the items must be rebuilt with FillItems; changing values in place needs just
 * a repaint.
 */
#include "transfile/ListCoords.h"

#include "basekit/CoordText.h"
#include "basekit/FileFilter.h"
#include "basekit/FileUtil.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/ChildView.h"
#include "planview/DIText.h"
#include "transfile/FileCoords.h"
#include "transfile/FileDialogDem.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace {

constexpr const char* EXPORT_KEY = "GeodexsExp";
// Export chooses the writer by the extension, so a type added here needs a branch there too.
constexpr const char* EXPORT_FILTER = "文本文件 (*.txt)|*.txt|CSV 文件 (*.csv)|*.csv|Excel 文件 (*.xls)|*.xls||";

template <class T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The value rounded to single precision. Going through a float object keeps
// GCC 12 (-O2 and up) from pairing two such round trips into one vector
// move and dropping the rounding.
double ToSingle(double value)
{
    volatile float single = float(value);
    return single;
}

// 0, and with it decimal degrees, while there are no options.
int CoordFormat()
{
    return theOption ? theOption->m_nCoordFormat : 0;
}

// Qt stacks override cursors, so every set needs exactly one restore: the destructor covers all
// early returns, and copying is forbidden because a copy would restore twice.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace

CListCoords::CListCoords(QWidget* parent) : CListCtrlEx(parent)
{
    PreSubclassWindow();
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClick(); });
}

CListCoords::~CListCoords() = default;

void CListCoords::PreSubclassWindow()
{
    // The check lets this run more than once without adding the columns again.
    if (GetColumnCount() == 0) {
        InsertColumn(0, "序号", 50);
        InsertColumn(1, "经度", 100);
        InsertColumn(2, "纬度", 100);
        InsertColumn(3, "海拔", 100);
    }
    FillItems();
}

void CListCoords::FillItems()
{
    DeleteAllItems();
    if (!m_pCoords)
        return;
    for (size_t i = 0; i < m_pCoords->size(); ++i)
        InsertCallbackItem(int(i), LPARAM(i));
}

// The vector is not copied: it must stay alive until another pointer, or null, is set. Null
// empties the list. A caller that changes the vector's size has to call this again.
void CListCoords::SetCoords(std::vector<CVec3Temp<double>>* points)
{
    m_pCoords = points;
    FillItems();
}

int CListCoords::DeleteSelected()
{
    CWaitCursor wait;
    if (!m_pCoords)
        return 0;
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty())
        return 0;
    // Points are marked by the index in the item data, not by row number, since the two differ
    // once the list is sorted.
    std::vector<char> gone(m_pCoords->size(), 0);
    for (int row : rows) {
        const LPARAM index = GetItemData(row);
        if (index >= 0 && size_t(index) < gone.size())
            gone[size_t(index)] = 1;
    }
    // One pass: the points that stay move up in their order.
    size_t kept = 0;
    // With points a b c d e and indices 1 and 3 marked, a, c and e move to places 0, 1 and 2, and
    // the resize drops the rest.
    for (size_t i = 0; i < m_pCoords->size(); ++i)
        if (!gone[i])
            (*m_pCoords)[kept++] = (*m_pCoords)[i];
    m_pCoords->resize(kept);
    // The indices after the first deleted point have shifted, so the old items would show the
    // wrong points.
    FillItems();
    return 1;
}

void CListCoords::ModifySelected(float scale, float offset)
{
    if (!m_pCoords)
        return;
    for (int row : GetSelectedRows()) {
        const LPARAM index = GetItemData(row);
        if (index >= 0 && size_t(index) < m_pCoords->size()) {
            double& z = (*m_pCoords)[size_t(index)].z;
            // Scale first, then offset: a height of 50 with scale 2 and offset 10 becomes 110.
            // Only z changes, so the indices stay valid.
            z = double(scale) * z + double(offset);
        }
    }
    viewport()->update();
}

void CListCoords::SelectBound(CBound& bound)
{
    if (!m_pCoords)
        return;
    // The corners may come in any order: x values of 120 and 110 give west 110 and east 120.
    const double west = std::min(bound.lt.x, bound.br.x), east = std::max(bound.lt.x, bound.br.x);
    const double south = std::min(bound.lt.y, bound.br.y), north = std::max(bound.lt.y, bound.br.y);
    QTreeWidgetItem* last = nullptr;
    for (int row = 0; row < GetItemCount(); ++row) {
        const LPARAM index = GetItemData(row);
        QTreeWidgetItem* item = topLevelItem(row);
        bool inside = false;
        if (index >= 0 && size_t(index) < m_pCoords->size()) {
            const CVec3Temp<double>& p = (*m_pCoords)[size_t(index)];
            // Strict comparisons: a point exactly on the edge is not selected.
            inside = p.x > west && p.x < east && p.y > south && p.y < north;
        }
        // Set for every row, so the new selection replaces the old one.
        item->setSelected(inside);
        if (inside)
            last = item;
    }
    if (last) {
        // NoUpdate moves the current item without touching the selection; the default would reduce
        // it to this one row.
        setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
        scrollToItem(last);
    }
}

void CListCoords::Export()
{
    if (!m_pCoords)
        return;
    const CString last = theRegFile ? theRegFile->GetString(EXPORT_KEY, "") : CString();
    const CString filter = GetSortFilter(last, EXPORT_FILTER);
    std::unique_ptr<CFileDialogDem> dialog = CFileDialogDem::Create(FALSE, "txt", last, filter, this);
    if (!dialog)
        return;
    CWaitCursor wait;
    const CString path = dialog->GetPathName();
    // Stored before writing, so the path is offered again next time even when the export fails.
    if (theRegFile)
        theRegFile->SetString(EXPORT_KEY, path);
    CString ext = GetFileExt(path);
    // "A.CSV" and "a.csv" must take the same branch.
    ext.MakeLower();
    BOOL written = FALSE;
    if (ext == "csv")
        written = CFileCoords::SaveCsv(path, *m_pCoords);
    else if (ext == "xls")
        written = CFileCoords::SaveXls(path, *m_pCoords);
    else if (ext == "txt")
        written = CFileCoords::SaveTxt(path, *m_pCoords);
    else {
        CString text;
        text.Format("不支持的文件类型：%s", path.GetString());
        AfxMessageBox(text, MB_ICONWARNING);
        return;
    }
    if (!written) {
        CString text;
        text.Format("无法写入文件：%s", path.GetString());
        AfxMessageBox(text, MB_ICONWARNING);
        return;
    }
    if (dialog->m_bAutoOpen)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.GetString())));
}

// An index outside the vector compares as equal. Column 0 sorts by index, which brings back the
// vector's own order.
int CListCoords::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    if (!m_pCoords || data1 < 0 || data2 < 0 || size_t(data1) >= m_pCoords->size() ||
        size_t(data2) >= m_pCoords->size())
        return 0;
    const CVec3Temp<double>& a = (*m_pCoords)[size_t(data1)];
    const CVec3Temp<double>& b = (*m_pCoords)[size_t(data2)];
    switch (column) {
    case 0: return Sign(data1, data2);
    case 1: return Sign(a.x, b.x);
    case 2: return Sign(a.y, b.y);
    case 3: return Sign(a.z, b.z);
    default: return 0;
    }
}

CString CListCoords::OnGetItemText(LPARAM data, int column)
{
    CString text;
    if (!m_pCoords || data < 0 || size_t(data) >= m_pCoords->size())
        return text;
    const CVec3Temp<double>& p = (*m_pCoords)[size_t(data)];
    // Formats other than degrees-minutes-seconds show decimal degrees.
    const bool dfm = CoordFormat() == 1;
    switch (column) {
    // The point's index, counted from 0, not its row: it stays with the point when the list is
    // sorted.
    case 0: text.Format("%d", int(data)); break;
    // The assignment is cast to void because both arms of the conditional must have the same type.
    case 1: dfm ? void(text = FloatToString_DFM(p.x)) : text.Format("%f", p.x); break;
    case 2: dfm ? void(text = FloatToString_DFM(p.y)) : text.Format("%f", p.y); break;
    case 3: text = FloatToString_Dem(float(p.z)); break;
    default: break;
    }
    return text;
}

// Puts a text label at the first selected point in the active view; its caption and name are both
// the height.
void CListCoords::OnDblClick()
{
    if (!m_pCoords || !theActiveView)
        return;
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty())
        return;
    const LPARAM index = GetItemData(rows.front());
    if (index < 0 || size_t(index) >= m_pCoords->size())
        return;
    const CVec3Temp<double>& p = (*m_pCoords)[size_t(index)];
    CString text;
    // "%g" keeps six significant digits: 1234.567 becomes "1234.57".
    text.Format("%g", p.z);
    // In single precision, coordinates from 64 to 128 fall on steps of 2^-17, about 0.0000076, so
    // the label can lie slightly off the stored point.
    std::vector<CDI_Base*> items{
        new CDIText(CVec2Temp<double>(ToSingle(p.x), ToSingle(p.y)), text, text)};
    theActiveView->AddMultiDrawItems(items, 0, 1);
}

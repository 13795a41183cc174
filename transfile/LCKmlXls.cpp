/*
 * Keeps an editable list of places, filled from a workbook or CSV text and written out as KML.
 * Each list item's data is a pointer to a KMLXLS_ROW on the heap, made by Append and freed by
 * Clear or DeleteSelected; display, sorting and export all read the row through that pointer.
 * OpenXls and OpenCsv empty the list before they try the file, so a failed open leaves it empty.
 * Items must therefore be removed through this class, or their rows leak.
 */
#include "transfile/LCKmlXls.h"

#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "transfile/FileXls.h"
#include "win/Codepage.h"
#include "win/MessageBox.h"

#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Decides between UTF-8 and code page 936 in ParseCsv. The GBK bytes C4 E3 fail: C4 announces one
// continuation byte, and E3 is not of the form 10xxxxxx.
bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        if (c < 0x80)
            n = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3;
        else
            return false;
        // For n > 0 this is i + n >= s.size(), a sequence cut off by the end; a single byte needs
        // no such check.
        if (i + n >= s.size() + (n == 0 ? 1 : 0) && n > 0)
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

// The number at the start of the text, as the C library's atof reads it.
double Atof(const std::string& text)
{
    return std::atof(text.c_str());
}

// The rest after its next comma; empty when there is none.
std::string CutAfterComma(const std::string& rest)
{
    const size_t comma = rest.find(',');
    return comma == std::string::npos ? std::string() : rest.substr(comma + 1);
}

CString Trimmed(CString text)
{
    text.Trim();
    return text;
}

} // namespace

CLCKmlXls::CLCKmlXls(QWidget* parent) : CListCtrlEx(parent)
{
    InsertColumn(0, "序号", 50);
    InsertColumn(1, "名称", 100);
    InsertColumn(2, "经度", 80);
    InsertColumn(3, "纬度", 80);
    InsertColumn(4, "高度", 80);
    InsertColumn(5, "描述", 120);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
}

// The item data are plain pointers, so the rows have to be freed here while the items can still be
// read.
CLCKmlXls::~CLCKmlXls()
{
    Clear();
}

// The pointer stays the list's own and is good only until that row is deleted or the list is
// cleared.
const CLCKmlXls::KMLXLS_ROW* CLCKmlXls::Row(int index) const
{
    return reinterpret_cast<const KMLXLS_ROW*>(GetItemData(index));
}

void CLCKmlXls::Append(const KMLXLS_ROW& row)
{
    auto* record = new KMLXLS_ROW(row);
    InsertCallbackItem(GetItemCount(), reinterpret_cast<LPARAM>(record)); // the list owns it
}

void CLCKmlXls::Clear()
{
    // The pointers are gathered first and freed last: as long as an item exists, OnGetItemText may
    // be asked for its text and would read the row.
    std::vector<KMLXLS_ROW*> records;
    for (int i = 0; i < GetItemCount(); ++i)
        records.push_back(reinterpret_cast<KMLXLS_ROW*>(GetItemData(i)));
    DeleteAllItems();
    for (KMLXLS_ROW* record : records)
        delete record;
}

void CLCKmlXls::DeleteSelected()
{
    std::vector<int> rows = GetSelectedRows();
    // From the bottom up, so that a deletion does not shift the rows still to go. With 2 and 5
    // selected, deleting 2 first would turn the old row 6 into row 5.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        auto* record = reinterpret_cast<KMLXLS_ROW*>(GetItemData(row));
        DeleteItem(row);
        delete record;
    }
    viewport()->update();
}

BOOL CLCKmlXls::OpenXls(const char* path)
{
    Clear();
    CFileXls xls;
    if (!xls.Open(path))
        return FALSE;
    const int rows = xls.GetRowCount();
    // Starts at the top of the used range with no row skipped; a cell that does not begin with a
    // number reads as 0.
    for (int r = 0; r < rows; ++r) {
        KMLXLS_ROW row;
        row.name = Trimmed(xls.GetData(r, 0));
        if (row.name.IsEmpty())
            row.name = "null";
        row.longitude = Atof(xls.GetData(r, 1).str());
        row.latitude = Atof(xls.GetData(r, 2).str());
        row.altitude = Atof(xls.GetData(r, 3).str());
        row.description = xls.GetData(r, 4);
        Append(row);
    }
    xls.Close();
    return TRUE;
}

// Splits at line feeds, then at the first four commas. "A,116.5,39.9,50,x,y" gives name A, the
// three numbers and the description "x,y", its comma kept. A short line such as "A,116.5" leaves
// the later numbers 0 and the description empty.
std::vector<CLCKmlXls::KMLXLS_ROW> CLCKmlXls::ParseCsv(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const std::string text = IsValidUtf8(bytes) ? std::string(bytes) : win::Cp936ToUtf8(bytes);
    std::vector<KMLXLS_ROW> rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed still counts; pos then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t comma = line.find(',');
        // Blank lines and lines without a comma give no row, so there can be fewer rows than
        // lines.
        if (comma == std::string::npos)
            continue;
        KMLXLS_ROW row;
        row.name = Trimmed(CString(line.substr(0, comma)));
        if (row.name.IsEmpty())
            row.name = "null";
        std::string rest = line.substr(comma + 1);
        // atof stops at the next comma, so rest need not be cut to one field first.
        row.longitude = Atof(rest);
        rest = CutAfterComma(rest);
        row.latitude = Atof(rest);
        rest = CutAfterComma(rest);
        row.altitude = Atof(rest);
        rest = CutAfterComma(rest);
        row.description = CString(rest);
        rows.push_back(row);
    }
    return rows;
}

BOOL CLCKmlXls::OpenCsv(const char* path)
{
    Clear();
    // Binary, so that ParseCsv sees the bytes unchanged; it removes the carriage returns itself.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FALSE;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const KMLXLS_ROW& row : ParseCsv(bytes))
        Append(row);
    return TRUE;
}

BOOL CLCKmlXls::SaveKml(const char* title, const char* path, int type)
{
    FILE* file = CDI_Base::ExportKmlOpen(path);
    if (!file) {
        AfxMessageBox(CString("无法创建文件：") + path, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    const int count = GetItemCount();
    if (type == TYPE_LANDMARKS) {
        // One label with the defaults writes every row: making a label
        // builds its font, which costs more than writing it.
        CDIText text(CVec2Temp<double>(0, 0), "", "");
        for (int i = 0; i < count; ++i) {
            const KMLXLS_ROW* row = Row(i);
            // The label is reused, so every field that differs between rows must be set each time,
            // or the previous row's value would be written again.
            text.m_vCoord = CVec2Temp<double>(row->longitude, row->latitude);
            text.m_bstrText = row->name.GetString();
            text.m_strName = row->description;
            text.m_fAltitude = float(row->altitude);
            text.ExportKml(file);
        }
    } else if (type == TYPE_LINE || type == TYPE_POLYGON) {
        // A polygon is filled and exported through the CDILines interface, so one loop serves
        // both, with the points in list order.
        std::unique_ptr<CDILines> item(type == TYPE_LINE ? new CDILines() : new CDIPolygon());
        item->m_strName = title;
        item->m_nPointWidth = 0;
        for (int i = 0; i < count; ++i) {
            const KMLXLS_ROW* row = Row(i);
            item->AddPoint(CVec2Temp<double>(row->longitude, row->latitude), float(row->altitude));
        }
        item->ExportKml(file);
    }
    // Reached for every type, since the file must be closed; a write failure is reported only from
    // this result.
    if (!CDI_Base::ExportKmlClose(file)) {
        AfxMessageBox(CString("无法写入文件：") + path, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

CString CLCKmlXls::OnGetItemText(LPARAM data, int column)
{
    const auto* row = reinterpret_cast<const KMLXLS_ROW*>(data);
    CString text;
    switch (column) {
    case 0:
        text.Format("%d", FindItemData(data));
        break;
    case 1: return row->name;
    case 2: text.Format("%f", row->longitude); break;
    case 3: text.Format("%f", row->latitude); break;
    case 4: text.Format("%.1f", row->altitude); break;
    case 5: return row->description;
    default: break;
    }
    return text;
}

// Column 0 has no case and compares as equal.
int CLCKmlXls::OnCompareItem(LPARAM data1, LPARAM data2, int column)
{
    const auto* a = reinterpret_cast<const KMLXLS_ROW*>(data1);
    const auto* b = reinterpret_cast<const KMLXLS_ROW*>(data2);
    // Returning the difference as an int would lose fractions: 116.5 - 116.2 would become 0, where
    // the sign gives 1.
    auto sign = [](double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; };
    switch (column) {
    // Compared as code page 936 bytes, whose common characters stand in pinyin order: 阿 (B0 A2)
    // comes before 中 (D6 D0), while their UTF-8 bytes, E9 and E4 first, would reverse them.
    case 1: return std::strcmp(win::Utf8ToCp936(a->name.view()).c_str(), win::Utf8ToCp936(b->name.view()).c_str());
    case 5: return std::strcmp(win::Utf8ToCp936(a->description.view()).c_str(), win::Utf8ToCp936(b->description.view()).c_str());
    case 2: return sign(a->longitude - b->longitude);
    case 3: return sign(a->latitude - b->latitude);
    case 4: return sign(a->altitude - b->altitude);
    default: return 0;
    }
}

void CLCKmlXls::OnDoubleClick()
{
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty() || !theActiveView)
        return;
    // With several rows selected, the first one GetSelectedRows returns is located; the row's
    // altitude is not passed on.
    const KMLXLS_ROW* row = Row(rows.front());
    theActiveView->Locate(CVec3Temp<double>(row->longitude, row->latitude, 0), 1);
}

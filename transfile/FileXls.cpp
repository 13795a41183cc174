/*
 * Holds one worksheet in memory and gives access to its cells by row and column counted from the
 * top left of the range in use when it was opened. Open chooses a reader by the file's leading
 * bytes, GetData and SetData work on the sheet, and Save chooses a writer by the file name and
 * then closes the workbook. Copies of a CFileXls share one WORKBOOK, so edits and closing through
 * one copy show in the others. The calls report failure by their result, with a trace or a message
 * box.
 */
#include "transfile/FileXls.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "transfile/XlsBiffWriter.h"
#include "transfile/XlsReader.h"
#include "transfile/XlsSheet.h"
#include "transfile/XlsxReader.h"
#include "transfile/XlsxWriter.h"
#include "win/Codepage.h"
#include "win/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

// originRow and originCol are set in Open and stay fixed while cells change, so a caller's indices
// keep their meaning. The open flag tells the other copies that one of them has closed the book.
struct CFileXls::WORKBOOK {
    CXlsSheet sheet;
    int originRow = 0;
    int originCol = 0;
    bool open = true;
};

namespace {

constexpr int MAX_TEXT = 32767;

bool HasXlsExtension(const char* path)
{
    const size_t n = std::strlen(path);
    // Setting bit 0x20 folds ASCII capitals to small letters, so ".XLS" matches. ".xlsx" does not,
    // as its fourth character from the end is "x" and not the dot.
    return n >= 4 && path[n - 4] == '.' && (path[n - 3] | 0x20) == 'x' && (path[n - 2] | 0x20) == 'l'
        && (path[n - 1] | 0x20) == 's';
}

// The file's first bytes, or the whole file (limit 0).
bool ReadWhole(const char* path, std::string& bytes, size_t limit = 0)
{
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(limit ? std::min(limit, size_t(info.st_size)) : size_t(info.st_size));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Cuts the buffer to what was really read, in case the file became shorter after stat. An
    // empty file succeeds with no bytes.
    bytes.resize(size_t(in.gcount()));
    return !in.bad();
}

// The limit counts UTF-16 units. A text never has more of these than UTF-8 bytes, so the
// conversion runs only for texts over 32767 bytes: 12000 Chinese characters of 3 bytes take 36000
// bytes but 12000 units, and fit.
bool TextsFit(const CXlsSheet& sheet)
{
    for (const auto& placed : sheet.SortedCells())
        if (placed.cell->kind == XLS_CELL::TEXT && placed.cell->text.size() > size_t(MAX_TEXT)
            && win::Utf8ToUtf16(placed.cell->text.str()).size() > size_t(MAX_TEXT))
            return false;
    return true;
}

} // namespace

CFileXls::CFileXls() = default;

// Destroying any copy, a by-value argument included, closes the workbook for all objects that
// share it.
CFileXls::~CFileXls()
{
    Close();
}

CFileXls::CFileXls(const CFileXls& other) : m_book(other.m_book) {}

// Drops only this object's hold on its former workbook; unlike Close it does not mark that book
// closed for other copies.
CFileXls& CFileXls::operator=(const CFileXls& other)
{
    m_book = other.m_book;
    return *this;
}

// The previous workbook is closed first, even if the new one then fails to open. The new one is
// built aside and becomes m_book only when complete. A null path gives an empty workbook with its
// origin at 0, 0.
int CFileXls::Open(const char* path)
{
    Close();
    try {
        auto book = std::make_shared<WORKBOOK>();
        if (path) {
            CString reason;
            std::string bytes;
            bool read = false;
            if (!ReadWhole(path, bytes, 8))
                reason = "文件不存在或无法读取";
            else if (bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04", 4) == 0)
                read = ReadWhole(path, bytes) && ReadXlsx(bytes, book->sheet, reason);
            else if (bytes.size() >= 8 && bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
                bytes.clear();
                read = ReadXls(path, book->sheet, reason);
            } else
                reason = "不是Excel工作簿";
            if (!read) {
                AfxMessageBox(CString("无法打开工作簿：") + path + "\n" + reason, MB_OK | MB_ICONERROR);
                return 0;
            }
            int bottom, right;
            if (!book->sheet.UsedBox(book->originRow, book->originCol, bottom, right))
                book->originRow = book->originCol = 0;
        }
        m_book = std::move(book);
        return 1;
    } catch (const std::exception& e) {
        AfxMessageBox(CString("无法打开工作簿：") + (path ? path : "") + "\n" + e.what(), MB_OK | MB_ICONERROR);
        return 0;
    }
}

// Counts from the fixed origin to the last used row, blank rows between included. In a new
// workbook with only row 5 filled the result is 6.
int CFileXls::GetRowCount()
{
    int top, left, bottom, right;
    if (!m_book || !m_book->open || !m_book->sheet.UsedBox(top, left, bottom, right))
        return 0;
    return bottom - m_book->originRow + 1;
}

int CFileXls::GetColCount()
{
    int top, left, bottom, right;
    if (!m_book || !m_book->open || !m_book->sheet.UsedBox(top, left, bottom, right))
        return 0;
    return right - m_book->originCol + 1;
}

CString CFileXls::GetData(int row, int column)
{
    if (!m_book || !m_book->open) {
        AfxTraceTime("Excel GetData Error : %s", "no workbook is open");
        return CString();
    }
    // Checked before the origin is added: with originRow 2, row -1 would otherwise reach row 1 of
    // the sheet.
    if (row < 0 || column < 0) {
        AfxTraceTime("Excel GetData Error : %s", "the cell lies before the used range");
        return CString();
    }
    const XLS_CELL* cell = m_book->sheet.Get(m_book->originRow + row, m_book->originCol + column);
    return cell ? CXlsSheet::Text(*cell) : CString();
}

int CFileXls::SetData(int row, int column, _variant_t value)
{
    if (!m_book || !m_book->open) {
        AfxTraceTime("Excel SetData Error : %s", "no workbook is open");
        return 0;
    }
    XLS_CELL cell;
    switch (value.vt()) {
    case VT_I4:
        cell.kind = XLS_CELL::NUMBER;
        cell.number = double(value.lVal());
        break;
    case VT_R8:
        // NaN and infinity are refused here, before they can enter the sheet.
        if (!std::isfinite(value.dblVal())) {
            AfxTraceTime("Excel SetData Error : %s", "the number is not finite");
            return 0;
        }
        cell.kind = XLS_CELL::NUMBER;
        cell.number = value.dblVal();
        break;
    case VT_BSTR:
        cell.text = value.bstrVal().str();
        cell.kind = cell.text.empty() ? XLS_CELL::EMPTY : XLS_CELL::TEXT;
        break;
    default:
        break;
    }
    try {
        if (row < 0 || column < 0 || !m_book->sheet.Set(m_book->originRow + row, m_book->originCol + column, std::move(cell))) {
            AfxTraceTime("Excel SetData Error : %s", "the cell lies outside the sheet");
            return 0;
        }
    } catch (const std::exception& e) {
        AfxTraceTime("Excel SetData Error : %s", e.what());
        return 0;
    }
    return 1;
}

// A name ending in .xls gets the old format, any other name the .xlsx format. The whole file is
// built in memory before anything is written, so a failed limit check or build leaves the target
// untouched. After a failure the workbook stays open and can be saved under another name.
int CFileXls::Save(const char* path)
{
    if (!m_book || !m_book->open) {
        AfxTraceTime("Excel Save Error : %s", "no workbook is open");
        return 0;
    }
    if (!path || !*path) {
        AfxTraceTime("Excel Save Error : %s", "no file name");
        return 0;
    }
    try {
        std::string bytes;
        CString reason;
        if (HasXlsExtension(path)) {
            if (!CXlsBiffWriter::Fits(m_book->sheet)) {
                AfxTraceTime("Excel Save Error : %s", "the sheet is larger than an .xls holds");
                AfxMessageBox(CString("工作簿超出Excel 97-2003格式(.xls)的限制：最多65536行、256列，每格最多32767个字符。"
                                      "请保存为.xlsx格式。\n未保存：")
                                  + path,
                              MB_OK | MB_ICONERROR);
                return 0;
            }
            bytes = CXlsBiffWriter::Build(m_book->sheet);
        } else {
            if (!TextsFit(m_book->sheet)) {
                AfxTraceTime("Excel Save Error : %s", "a text is longer than a cell holds");
                AfxMessageBox(CString("工作簿超出Excel格式的限制：每格最多32767个字符。\n未保存：") + path, MB_OK | MB_ICONERROR);
                return 0;
            }
            if (!WriteXlsxBytes(m_book->sheet, bytes, reason)) {
                AfxTraceTime("Excel Save Error : %s", reason.GetString());
                AfxMessageBox(CString("无法保存工作簿：") + path + "\n" + reason, MB_OK | MB_ICONERROR);
                return 0;
            }
        }
        if (!FileBufferWriteAtomic(path, bytes.data(), bytes.size(), &reason)) {
            AfxTraceTime("Excel Save Error : %s", reason.GetString());
            AfxMessageBox(CString("无法保存工作簿：") + path + "\n" + reason, MB_OK | MB_ICONERROR);
            return 0;
        }
    } catch (const std::exception& e) {
        AfxTraceTime("Excel Save Error : %s", e.what());
        return 0;
    }
    // After a successful save GetData and SetData fail, through the copies too, until Open is
    // called again.
    Close();
    return 1;
}

int CFileXls::Close()
{
    if (m_book) {
        // Set before the reset, because other copies may keep the WORKBOOK alive and must see it
        // as closed.
        m_book->open = false;
        m_book.reset();
    }
    return 1;
}

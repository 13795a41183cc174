/*
 * Turns a sheet into the bytes of an .xlsx workbook by way of a file on disk. WriteXlsxBytes makes
 * a scratch folder, streams the sorted cells into a book inside it, closes the book and reads the
 * file back. The folder object is declared first and so destroyed last, after the input stream,
 * and its destructor removes the file whichever way the function returns.
 */
#include "transfile/XlsxWriter.h"

#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// A private folder for the library's file and its own scratch files,
// removed with everything in it.
class CScratchFolder {
public:
    CScratchFolder()
    {
        // mkdtemp fills in the X's in place and creates the folder, so the pattern has to be
        // writable. When it fails, m_path stays empty, which is how the caller learns of it.
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "kelvar-xlsx-XXXXXX").string();
        if (ec)
            pattern = "/tmp/kelvar-xlsx-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

bool WriteXlsxBytes(const CXlsSheet& sheet, std::string& bytes, CString& reason)
{
    CScratchFolder scratch;
    if (scratch.Path().empty()) {
        reason = "无法创建临时文件夹";
        return false;
    }
    const std::string file = scratch.Path() + "/book.xlsx";
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE; // the cells arrive in row order
    options.tmpdir = const_cast<char*>(scratch.Path().c_str());
    lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook) {
        reason = "无法创建工作簿";
        return false;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
    lxw_error error = worksheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    // With constant_memory a row is flushed once a later one starts, so SortedCells has to give
    // the rows in ascending order. A cell that is neither text nor number is left out.
    for (const auto& placed : sheet.SortedCells()) {
        if (error != LXW_NO_ERROR)
            break;
        if (placed.cell->kind == XLS_CELL::TEXT)
            error = worksheet_write_string(worksheet, lxw_row_t(placed.row), lxw_col_t(placed.col), placed.cell->text.c_str(), nullptr);
        else if (placed.cell->kind == XLS_CELL::NUMBER)
            error = worksheet_write_number(worksheet, lxw_row_t(placed.row), lxw_col_t(placed.col), placed.cell->number, nullptr);
    }
    // workbook_close frees the workbook whatever happened before.
    const lxw_error closed = workbook_close(workbook);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        reason = lxw_strerror(error);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream neither good nor at its end.
    if (!in.good() && !in.eof()) {
        reason = "无法读取临时文件";
        return false;
    }
    return true;
}

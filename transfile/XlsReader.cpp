#include "transfile/XlsReader.h"

#include <freexl.h>

#include <cstdio>
#include <memory>

namespace {

struct FreexlClose {
    void operator()(const void* handle) const { freexl_close(handle); }
};
using FreexlPtr = std::unique_ptr<const void, FreexlClose>;

// freexl's texts of dates: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS".
bool ParseFreexlDate(const char* text, unsigned short type, double& serial)
{
    int y = 1899, m = 12, d = 30, hh = 0, mm = 0, ss = 0;
    if (type == FREEXL_CELL_TIME) {
        if (std::sscanf(text, "%d:%d:%d", &hh, &mm, &ss) != 3)
            return false;
    } else if (type == FREEXL_CELL_DATE) {
        if (std::sscanf(text, "%d-%d-%d", &y, &m, &d) != 3)
            return false;
    } else if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &m, &d, &hh, &mm, &ss) != 6)
        return false;
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    const int yy = y - (m <= 2);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + doe - 719468 + 25569;
    if (type != FREEXL_CELL_TIME && days > 0 && days < 61)
        days -= 1;
    serial = double(days) + (hh * 3600 + mm * 60 + ss) / 86400.0;
    return true;
}

} // namespace

bool ReadXls(const char* path, CXlsSheet& sheet, CString& reason)
{
    const void* raw = nullptr;
    const int opened = freexl_open(path, &raw);
    FreexlPtr handle(raw);
    if (opened != FREEXL_OK) {
        reason = opened == FREEXL_FILE_NOT_FOUND ? "文件不存在" : "工作簿已损坏";
        return false;
    }
    unsigned int password = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) {
        reason = "工作簿已加密";
        return false;
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(handle.get(), 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle.get(), &rows, &cols) != FREEXL_OK) {
        reason = "工作簿已损坏";
        return false;
    }
    for (unsigned int r = 0; r < rows && r < unsigned(CXlsSheet::MAX_ROWS); ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle.get(), r, c, &value) != FREEXL_OK)
                continue;
            XLS_CELL cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = XLS_CELL::NUMBER;
                cell.number = value.value.int_value;
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = XLS_CELL::NUMBER;
                cell.number = value.value.double_value;
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell.kind = XLS_CELL::TEXT;
                cell.text = value.value.text_value ? value.value.text_value : "";
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (value.value.text_value && ParseFreexlDate(value.value.text_value, value.type, cell.number))
                    cell.kind = XLS_CELL::DATE;
                break;
            default:
                break;
            }
            if (cell.kind != XLS_CELL::EMPTY)
                sheet.Set(int(r), int(c), std::move(cell));
        }
    }
    return true;
}

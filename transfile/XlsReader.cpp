#include "transfile/XlsReader.h"

#include <freexl.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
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

uint32_t U32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16
         | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// freexl takes a directory entry's name length as it stands and converts
// that many bytes: a compound file whose directory does not hold sound
// entries is refused before freexl sees it.
bool DirectoryIsSound(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 512)
        return false;
    const unsigned shift = uint8_t(bytes[30]) | unsigned(uint8_t(bytes[31])) << 8;
    if (shift != 9 && shift != 12)
        return false;
    const size_t sector = size_t(1) << shift;
    const size_t sectors = (bytes.size() - 512 + sector - 1) / sector;
    auto offsetOf = [&](uint32_t s) { return size_t(512) + size_t(s) * sector; };
    // The allocation table, from the sectors the header lists (the first 109).
    std::vector<uint32_t> fat;
    const uint32_t fatSectors = U32(bytes, 44);
    for (uint32_t i = 0; i < fatSectors && i < 109; ++i) {
        const uint32_t s = U32(bytes, 76 + 4 * i);
        if (s >= sectors || offsetOf(s) + sector > bytes.size())
            return false;
        for (size_t at = offsetOf(s); at < offsetOf(s) + sector; at += 4)
            fat.push_back(U32(bytes, at));
    }
    uint32_t s = U32(bytes, 48);
    for (size_t steps = 0; s != 0xFFFFFFFEu; ++steps) {
        if (s >= sectors || s >= fat.size() || steps > sectors || offsetOf(s) + sector > bytes.size())
            return false;
        for (size_t entry = offsetOf(s); entry < offsetOf(s) + sector; entry += 128) {
            const unsigned nameLength = uint8_t(bytes[entry + 64]) | unsigned(uint8_t(bytes[entry + 65])) << 8;
            if (nameLength > 64 || nameLength % 2 != 0)
                return false;
        }
        s = fat[s];
    }
    return true;
}

} // namespace

bool ReadXls(const char* path, CXlsSheet& sheet, CString& reason)
{
    if (!DirectoryIsSound(path)) {
        reason = "工作簿已损坏";
        return false;
    }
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

#pragma once
// CFileCoords: coordinate lists (longitude, latitude in degrees, altitude in
// metres) as files. Text and CSV files are written as decimal numbers that
// read back to the same doubles; a workbook has the header row "序号",
// "经度", "纬度", "海拔" and a point a row from row 1.
//
// Every function returns FALSE when the file could not be read or written.
// LoadTxt empties the vector first; LoadCsv and LoadXls replace it only when
// the file was read.

#include "numerix/Vec.h"
#include "win/Types.h"

#include <string_view>
#include <vector>

class CFileCoords {
public:
    virtual ~CFileCoords() = default;

    static BOOL LoadTxt(const char* path, std::vector<CVec3Temp<double>>& points);
    static BOOL SaveTxt(const char* path, std::vector<CVec3Temp<double>>& points);
    static BOOL SaveCsv(const char* path, std::vector<CVec3Temp<double>>& points);
    // The coordinates as numbers, or with COption::m_nCoordFormat 1 as
    // degrees-minutes-seconds texts and the altitude as the elevation text.
    static BOOL SaveXls(const char* path, std::vector<CVec3Temp<double>>& points);
    static BOOL LoadCsv(const char* path, std::vector<CVec3Temp<double>>& points);
    static BOOL LoadXls(const char* path, std::vector<CVec3Temp<double>>& points);

    // The points of a text already in memory (UTF-8 or code page 936), as
    // LoadTxt reads a file: appended to points.
    static void ParseTxt(std::string_view text, std::vector<CVec3Temp<double>>& points);
};

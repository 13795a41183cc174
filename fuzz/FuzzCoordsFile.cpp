// Coordinate list files: the text and CSV readers, and the workbook reader.

#include "FuzzSupport.h"

#include "transfile/FileCoords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<CVec3Temp<double>> points;
    CFileCoords::LoadTxt(fuzz::WriteFile("in.txt", data, size).c_str(), points);
    CFileCoords::LoadCsv(fuzz::WriteFile("in.csv", data, size).c_str(), points);
    CFileCoords::LoadXls(fuzz::WriteFile("in.xls", data, size).c_str(), points);
    CFileCoords::LoadXls(fuzz::WriteFile("in.xlsx", data, size).c_str(), points);
    return 0;
}

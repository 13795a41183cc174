#pragma once
// CLCKmlXls: the places of the KML/XLS editor: rows read from a workbook or
// a CSV file (name, longitude, latitude, altitude, description), written as
// KML landmarks, one line or one polygon.

#include "basekit/ListCtrlEx.h"
#include "win/String.h"

#include <string_view>
#include <vector>

class CLCKmlXls : public CListCtrlEx {
public:
    struct KMLXLS_ROW {
        double longitude = 0;
        double latitude = 0;
        double altitude = 0; // metres
        CString name;
        CString description;
    };
    enum { TYPE_LANDMARKS = 0, TYPE_LINE = 1, TYPE_POLYGON = 2 };

    explicit CLCKmlXls(QWidget* parent = nullptr);
    ~CLCKmlXls() override;

    void Clear();
    void DeleteSelected();
    // FALSE when the file could not be read (the workbook layer has said why).
    BOOL OpenXls(const char* path);
    BOOL OpenCsv(const char* path);
    // FALSE (after telling the user) when the file could not be written.
    BOOL SaveKml(const char* title, const char* path, int type);

    // The rows of a CSV text: UTF-8 when it is valid UTF-8 (a byte-order mark
    // skipped), else code page 936.
    static std::vector<KMLXLS_ROW> ParseCsv(std::string_view bytes);

    int OnCompareItem(LPARAM data1, LPARAM data2, int column) override;
    CString OnGetItemText(LPARAM data, int column) override;

    const KMLXLS_ROW* Row(int index) const;

private:
    void Append(const KMLXLS_ROW& row);
    void OnDoubleClick();
};

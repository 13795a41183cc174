#pragma once
// The export of the outside program's view as one large picture, and the
// joiner that puts the cell snapshots of an export together.

#include "globelink/GE.h"
#include "numerix/Vec.h"

class CThreadEx;

class CDlgGeExport {
public:
    CDlgGeExport(const char* path, int single, int geographic, DWORD delay, CVec2Temp<double> lt,
                 CVec2Temp<double> rb, double altitude);

    // The export drives the outside program; where it is not installed the
    // user is told so and IDCANCEL comes back.
    int DoModal();

    // Joins the cell snapshots "<folder><name>_<column>_<row>.tmp" side by
    // side, column by column and row by row, into the picture at output: BMP
    // and GeoTIFF written tile by tile, JPEG one row of cells at a time, other
    // formats through GDAL's drivers from a virtual mosaic of the cells, never
    // the whole picture in memory.
    // The columns take the widths of the first row's cells, the rows the
    // heights of the first column's. The thread's quit request cancels. 1 when
    // the picture was written; 0 leaves output as it was, with the reason in
    // *error (empty for a cancel).
    static int MakeTmpSingle(const char* output, const char* name, int columns, int rows, CThreadEx* thread,
                             CString* error = nullptr);
    static int MakeTmpSingle(const char* output, const char* folder, const char* name, int columns, int rows,
                             CThreadEx* thread, CString* error = nullptr);
    static CString CellFile(const char* folder, const char* name, int column, int row, const char* ext);

    CString m_strPath;
    int m_bSingle;
    int m_bGeographic;
    DWORD m_dwDelay;
    CVec2Temp<double> m_lt;
    CVec2Temp<double> m_rb;
    double m_fAltitude;
};

// The message when the outside program is missing.
constexpr const char* GE_NOT_INSTALLED = "启动Google Earth出现错误,请确认GE是否正确安装.";

#pragma once
// The work files of the plug-in's snapshot mosaic in the temporary folder, in
// MFC's archive layout: the resume file "gp.exp", the cell list "gp.lst", and
// per cell "gp_<column>_<row>.dat" (where the cell lies) and ".dem" (its
// height grid). Each Load takes outside bytes: FALSE for a file that is
// missing, short or otherwise not of its kind, and the record is then left
// as it was.

#include "win/String.h"
#include "win/Types.h"

#include <vector>

class CArchive;

struct GP_EXPORT_STATE { // "gp.exp"
    CString strPath;
    int bSingle = 0;
    int nDelay = 0;
    int bGeographic = 0;
    float nwLng = 0, nwLat = 0; // north-west corner
    float seLng = 0, seLat = 0; // south-east corner
    float fAltitude = 0;        // metres
    float nextLng = 0, nextLat = 0;
    int nColumn = 0;
    int nRow = 0;

    void Serialize(CArchive& ar);
    BOOL Load(const BYTE* data, size_t size);
    BOOL Load(const char* path);
    BOOL Store(const char* path);
};

struct GP_CELL_LIST { // "gp.lst"
    int nColumns = 0;
    int nRows = 0;
    int bSingle = 0;
    CString strPath;
    float fAltitude = 0;
    int nDelay = 0;

    void Serialize(CArchive& ar);
    BOOL Load(const BYTE* data, size_t size);
    BOOL Load(const char* path);
    BOOL Store(const char* path);
};

struct GP_CELL_DATA { // "gp_%d_%d.dat"
    double lng = 0, lat = 0;                       // where the camera was asked to go
    double west = 0, north = 0, east = 0, south = 0; // what the snapshot covers

    void Serialize(CArchive& ar);
    BOOL Load(const BYTE* data, size_t size);
    BOOL Load(const char* path);
    BOOL Store(const char* path);
};

struct GP_CELL_HEIGHTS { // "gp_%d_%d.dem"
    float west = 0, north = 0, east = 0, south = 0;
    // (rows + 1) x (columns + 1) altitudes in metres, row by row from the top.
    std::vector<double> heights;

    // Loading takes every whole height up to the end of the file.
    void Serialize(CArchive& ar);
    BOOL Load(const BYTE* data, size_t size);
    BOOL Load(const char* path);
    BOOL Store(const char* path);
};

// "<folder>gp_<column>_<row>.<ext>"
CString GPCellFile(const char* folder, int column, int row, const char* ext);

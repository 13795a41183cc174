#pragma once
// CAdminPolyAdo: one level database of the boundary library, "data/wap%d.dat"
// in the program folder. Its table ap holds an area a row: the name, the
// boundary rings as one blob and the id of the enclosing area one level up.
//
// Boundary blob, little-endian: int32 ring count; per ring int32 point count
// n, then n points of float32 longitude and float32 latitude.
//
// A connection belongs to the thread that opened it: the import worker opens
// connections of its own.

#include "basekit/Ado.h"
#include "gdiplus/GdiplusTypes.h"
#include "win/String.h"

#include <cstddef>
#include <vector>

using ADMIN_RINGS = std::vector<std::vector<Gdiplus::PointF>>;

class CAdminPolyAdo : public CAdo {
public:
    static constexpr int LEVELS = 6;
    static constexpr const char* FILE_FORMAT = "%sdata/wap%d.dat";
    static constexpr const char* CREATE_TABLE =
        "CREATE TABLE ap(name text,dat image,parent long,id AUTOINCREMENT,PRIMARY KEY(id))";

    CAdminPolyAdo() = default;
    ~CAdminPolyAdo() override;

    // The database of that level in the program folder (the options' one when
    // programFolder is null), created with its table when the file is
    // missing. 1 on success or when already open; 0 when it cannot be opened
    // or made (traced).
    int OpenLevelDatabase(int level, const char* programFolder = nullptr);
    static CString LevelDatabasePath(const char* programFolder, int level);

    // Appends a record (one bound insert); FALSE when it was not added (traced).
    BOOL AddRecord(int parent, const char* name, const ADMIN_RINGS& rings);
    // The rings of the current record of the last Select; empty when its blob
    // is missing or damaged (traced).
    BOOL GetPolygon(ADMIN_RINGS& rings);
    // The id of the record of that name under that parent, or 0.
    int FindRecord(const char* name, int parent);

    // The blob of the rings and its mirror. ReadBlob gives no rings and false
    // when a count does not fit the bytes.
    static std::vector<BYTE> WriteBlob(const ADMIN_RINGS& rings);
    static bool ReadBlob(const BYTE* data, size_t size, ADMIN_RINGS& rings);

    int m_nLevel = -1;
};

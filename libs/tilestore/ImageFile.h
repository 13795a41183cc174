#pragma once
// One tile cache file a map source: an SQLite file named by a prefix
// ("<cache folder><id>." + "kts") that holds tiles by their 64-bit key, and
// the source's image offset records.

#include "numerix/Vec.h"
#include "win/String.h"
#include "win/Types.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CImageFile {
public:
    // A shift of a source's pictures near a place: pixels or degrees.
    struct IMAGE_OFFSET {
        int px = 0, py = 0;          // pixel offset
        double dlon = 0, dlat = 0;   // degree offset
        CString name;
        double lon = 0, lat = 0;     // centre
        double range = 0;            // degrees around the centre
        int level = 0;               // zoom level it belongs to
        int bPixel = 0, bDegree = 0; // which offset applies
    };

    CImageFile();
    virtual ~CImageFile();
    CImageFile(const CImageFile&) = delete;
    CImageFile& operator=(const CImageFile&) = delete;

    static constexpr const char* EXTENSION = "kts";

    // The file-name prefix (folder + "<id>."); Open appends the extension.
    CString m_strFileName;
    // Opens (readOnly 0: creates when missing) the file of m_strFileName;
    // FALSE when it cannot be opened or is no tile cache.
    BOOL Open(int readOnly);
    BOOL Open(const char* prefix, int readOnly);
    void Close();
    BOOL IsOpen() const;
    CString GetPathName() const;
    // The last Open failed because the file is no SQLite file or is damaged.
    BOOL IsDamaged() const;
    // Keeps the file of m_strFileName aside as "<name>.bad" (its write-ahead
    // log beside it), so that Open starts a new one. FALSE when it could not.
    BOOL SetAside();

    // Bytes of tiles a file may hold: past it, the tiles stored longest ago
    // go until a tenth of the limit is free again (0: no limit).
    ULONGLONG m_nSizeLimit = 0;

    // Stores a tile; with replace 0 an existing tile is kept. FALSE when
    // nothing was written (closed file, empty data, write error).
    BOOL AddImageData(unsigned __int64 key, const void* data, int size, int replace);
    // Stores the tiles in one transaction, as AddImageData does one; the
    // number written (a tile kept under replace 0 is none). 0 and nothing
    // written when one fails.
    int AddImageDataBatch(const std::vector<std::pair<unsigned __int64, std::vector<BYTE>>>& tiles, int replace);
    // Copies a tile into buf: its byte count, 0 when there is none, -1 when it
    // does not fit.
    int GetImageData(unsigned __int64 key, void* buf, int size);
    BOOL GetImageData(unsigned __int64 key, std::vector<BYTE>& out);
    BOOL HasImage(unsigned __int64 key);
    // When a tile was stored (seconds since 1970, UTC) and its byte count;
    // FALSE when the file has no such tile.
    BOOL GetImageInfo(unsigned __int64 key, __int64& stored, int& size);
    BOOL RemoveImage(unsigned __int64 key);
    // Drops every tile (offset records stay).
    BOOL Reset();
    int GetImageCount();
    void GetAllUrlids(std::vector<unsigned __int64>& keys);
    // Walks the tiles: cursor starts at 0; FALSE when there are no more. A
    // tile bigger than size is skipped with count -1.
    BOOL EnumImageData(__int64& cursor, unsigned __int64& key, void* buf, int size, int& count);
    // The tile at position index (0 first) in buf; its key, 0 past the end.
    unsigned __int64 GetImageDataIndex(int index, void* buf, int size);

    // Offset records: kept in memory in one group a zoom level (0 to 20),
    // written by SaveOffset. The file owns them: a record lives until
    // DeleteOffset or Close.
    static constexpr int OFFSET_GROUPS = 21;
    // A record at the point's whole level, centred there; null at a level
    // without a group.
    IMAGE_OFFSET* AddOffset(const CVec3Temp<double>& centre);
    // The record of the level whose range holds the point, or null.
    IMAGE_OFFSET* GetOffset(const CVec3Temp<double>& centre);
    // Frees the record; FALSE (nothing freed) for one this file does not hold.
    BOOL DeleteOffset(IMAGE_OFFSET* offset);
    // Every other level without a record at the record's centre gets one
    // with its centre, range and name, and its offset of that type (0: the
    // pixels, scaled by 2 to the power of the level difference; 1: the
    // degrees as they are). The number of records added; 0 for another type
    // or a record this file does not hold.
    int AddSameOffset(const IMAGE_OFFSET* offset, int type);
    // The records of one group (level), in the order they were added.
    std::vector<IMAGE_OFFSET*> GetOffsets(int group);
    // Every record, group after group.
    std::vector<IMAGE_OFFSET*> GetOffsets();
    BOOL SaveOffset();

private:
    BOOL LoadOffset();
    bool HoldsOffset(const IMAGE_OFFSET* offset) const;
    void ClearOffsets();
    // The statement standing on the row at position index (0 first); null
    // past the end. The caller resets it after reading.
    sqlite3_stmt* StepTo(__int64 index);
    void TrimToLimit();

    struct Db;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Db> m_db;
    CString m_strPath;
    bool m_bDamaged = false;
    std::array<std::vector<std::unique_ptr<IMAGE_OFFSET>>, OFFSET_GROUPS> m_offsets;
    // A walk through the positions: the next position and the key read last
    // (-1: none; every write ends it).
    __int64 m_walkNext = -1;
    long long m_walkLastRow = 0;
};

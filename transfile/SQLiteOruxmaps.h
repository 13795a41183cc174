#pragma once
// CSQLiteOruxmaps: the tile database "OruxMapsImages.db" of an OruxMaps
// offline map package: 512 × 512 JPEG tiles keyed by column, row and level.

#include "win/String.h"
#include "win/Types.h"

#include <string>

struct sqlite3;
namespace Gdiplus {
class Image;
}

class CSQLiteOruxmaps {
public:
    static constexpr const char* DATABASE_NAME = "OruxMapsImages.db";

    CSQLiteOruxmaps();
    virtual ~CSQLiteOruxmaps();
    CSQLiteOruxmaps(const CSQLiteOruxmaps&) = delete;
    CSQLiteOruxmaps& operator=(const CSQLiteOruxmaps&) = delete;

    // The database in the folder of path (a file of the package); with
    // recreate an old one is deleted first. A new or empty file gets the
    // tables. 1 when open.
    int Open(const char* path, bool recreate);
    // The database of an existing package, for reading: a missing one is
    // not made. 1 when open.
    int OpenReadOnly(const char* path);
    // Stores a tile (replacing one of the same key); 1 when stored, 0 for no
    // bytes.
    int AddImage(int x, int y, int z, const BYTE* bytes, int length);
    // Stores the tile file ".../<package>/<folder>/<name>-z_x_y.<ext>" into the
    // package's database (made when missing); false when the name does not
    // parse, the file cannot be read (or is empty) or the database cannot be
    // opened.
    static bool AddImage(const char* tilePath);
    // The tile decoded, or null; the caller deletes it.
    Gdiplus::Image* GetImage(int x, int y, int z);
    // The tile's encoded bytes; false when there is none.
    bool GetImageBytes(int x, int y, int z, std::string& bytes);
    int GetRecordCount();
    void Close();

    // One transaction around many AddImage calls.
    BOOL Begin();
    BOOL Commit();

    bool IsOpen() const { return m_db != nullptr; }
    // The database's path for a file of the package.
    static CString DatabasePath(const char* path);

private:
    BOOL Exec(const char* sql);
    sqlite3* m_db = nullptr;
};

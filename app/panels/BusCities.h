#pragma once
// The bus-line panel's data: the table of cities with the keys of their
// lines, the lines of the current city, and the files that keep them in the
// cache folder: "-1.bls" (the cities), "<cache><id>.bls" (the lines of one
// city, named by its id only) and "busline.dat" (the display options).
// Also the reader of the bus-line service's reply text.
//
// The i-th key of the current city and the i-th loaded line belong
// together; a lines file with fewer records than keys leaves the keys
// without lines (LineOf gives null for them).

#include "planview/BUSLINE.h"
#include "win/Collections.h"
#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <memory>
#include <vector>

class COptionBusline;

struct BUSCITY {
    CString m_strName;
    CStringArray m_arrLines; // the keys the lines were queried under
    int m_nId = 0;
};

class CBusCities {
public:
    static constexpr const char* CITIES_FILE = "-1.bls";
    static constexpr const char* OPTIONS_FILE = "busline.dat";

    // cacheFolder ends with "/".
    explicit CBusCities(const char* cacheFolder);
    ~CBusCities();
    CBusCities(const CBusCities&) = delete;
    CBusCities& operator=(const CBusCities&) = delete;

    // Replaces the table with the cities of "-1.bls": a missing file gives
    // the empty table, a damaged one the cities before the damage.
    void LoadCities();
    // FALSE when the file could not be written (the table stays).
    BOOL SaveCities();
    // Releases the loaded lines, then reads the lines file of that id.
    void LoadCityLines(int id);
    // FALSE when the file could not be written (the lines stay, modified).
    BOOL SaveCityLines();
    // Writes the lines when modified, then frees them (the owner is asked to
    // stop showing them first).
    void ReleaseCityLines();

    BUSCITY* FindCity(const CString& name);
    int FindCityIndex(const CString& name) const;
    static int FindKey(const BUSCITY& city, const CString& key);
    // The loaded line of the i-th key; null when the lines file lacked it.
    BUSLINE* LineOf(int i) const;
    CString LinesPath(int id) const;
    CString CitiesPath() const;
    CString OptionsPath() const;
    // Deletes the city (its lines file too) after releasing its lines.
    void DeleteCity(const CString& name);
    // Removes the key and its line from the city, the loaded lines being
    // that city's; FALSE when either is missing.
    BOOL DeleteLine(BUSCITY& city, const CString& key);

    // Reads a reply of the service into the table; the lines of its city
    // become the loaded lines and both files are written. lastKey: the key
    // of the last line read. The index of the reply's city.
    struct REPLY {
        int city = -1;
        CString lastKey;
        int lines = 0; // records read
        bool newCity = false;
    };
    REPLY ParseReply(const char* text, size_t length);

    // The display options; a missing or damaged file leaves them as they are.
    BOOL LoadOptions(COptionBusline& option) const;
    BOOL SaveOptions(COptionBusline& option);

    // The archive bytes of the tables, and their readers (also for the
    // fuzz targets): readers keep what was complete before any damage and
    // return FALSE when they met some.
    std::vector<BYTE> CitiesBytes() const;
    BOOL ReadCities(const BYTE* data, size_t size);
    std::vector<BYTE> LinesBytes() const;
    BOOL ReadLines(const BYTE* data, size_t size);

    std::vector<BUSCITY> m_cities;
    int m_nNextId = 0;
    std::vector<std::unique_ptr<BUSLINE>> m_lines;
    CString m_strLinesPath;
    int m_bModified = 0;

    // Called before any loaded line is freed: the map must not keep one.
    std::function<void()> m_onRelease;
    // Called with the file's path and the reason when a file cannot be written.
    std::function<void(const CString& path, const CString& reason)> m_onWriteError;

private:
    BOOL WriteFile(const CString& path, const std::vector<BYTE>& bytes);
    CString m_strCache;
};

// MFC's element-count form of the collections' archives: a uint16 below
// 0xFFFF, else 0xFFFF and a uint32 (and 0xFFFFFFFF with a uint64 after it).
void WriteArchiveCount(CArchive& ar, ULONGLONG count);
ULONGLONG ReadArchiveCount(CArchive& ar);

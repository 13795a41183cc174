#pragma once
// CAdminPolyImport: fills the six level databases of the boundary library
// from a folder of boundary shapefiles: one sub-folder D a country holding
// "D0.shp", "D1.shp", ... (the names of levels 0 to i and the rings). It
// opens connections of its own, so it runs on the worker that made it, and
// keeps each level's additions in one transaction until the end.

#include "app/panels/AdminPolyAdo.h"

#include "win/String.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

class CAdminPolyImport {
public:
    // Told "import D-i ..." before level i of sub-folder D.
    using PROGRESS = std::function<void(const char* text)>;
    // Asked before each sub-folder; true stops the import there.
    using QUIT = std::function<bool()>;

    // programFolder: where "data/wap%d.dat" are (null: the options' folder).
    explicit CAdminPolyImport(const char* programFolder = nullptr);
    ~CAdminPolyImport();
    CAdminPolyImport(const CAdminPolyImport&) = delete;
    CAdminPolyImport& operator=(const CAdminPolyImport&) = delete;

    // Imports every sub-folder of folder in name order and commits. FALSE
    // when the folder cannot be listed or a level's additions could not be
    // kept (traced).
    BOOL Run(const char* folder, const PROGRESS& progress = {}, const QUIT& quit = {});
    // Level i of sub-folder dir of folder; the records added.
    int ImportLevel(const CString& folder, const CString& dir, int level);

    // The last sub-folder entry the listing gave ("" before one).
    CString m_strLastEntry;
    int m_nRecords = 0;

private:
    int FindParent(const std::vector<CString>& names, int level);

    CString m_strProgramFolder;
    CAdminPolyAdo m_ado[CAdminPolyAdo::LEVELS];
    bool m_bInTransaction[CAdminPolyAdo::LEVELS] = {};
    // Parent look-ups found so far: (level, parent, name) -> id. Records are
    // only added, so a found id stays right; a miss is asked again.
    std::map<std::pair<std::pair<int, int>, std::string>, int> m_found;
};

/*
 * Copies a folder tree of shapefiles into the level databases. Run opens each level and begins a
 * transaction on it, sorts the sub-folders, passes each one to ImportLevel from level 0 downwards,
 * and commits at the end. That order matters: FindParent looks up the enclosing areas among rows
 * added earlier, and sees them before the commit because it reads through the same connections.
 */
#include "app/panels/AdminPolyImport.h"

#include "basekit/Trace.h"
#include "transfile/ShpFileWAP.h"

#include <algorithm>
#include <filesystem>
#include <vector>

CAdminPolyImport::CAdminPolyImport(const char* programFolder)
    : m_strProgramFolder(programFolder ? programFolder : "")
{
}

// Run clears a level's flag before its commit, so after a finished run nothing is rolled back
// here. The connections are members and still open while this body runs.
CAdminPolyImport::~CAdminPolyImport()
{
    // A run cut short keeps nothing half done.
    for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level)
        if (m_bInTransaction[level])
            m_ado[level].ExecuteSQL("ROLLBACK");
}

BOOL CAdminPolyImport::Run(const char* folder, const PROGRESS& progress, const QUIT& quit)
{
    const char* programFolder = m_strProgramFolder.IsEmpty() ? nullptr : m_strProgramFolder.GetString();
    for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level)
        if (m_ado[level].OpenLevelDatabase(level, programFolder) && m_ado[level].ExecuteSQL("BEGIN IMMEDIATE"))
            m_bInTransaction[level] = true;

    CString base = folder ? folder : "";
    if (!base.IsEmpty() && base.Right(1) != "/")
        base += "/";
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> entries;
    for (fs::directory_iterator it(base.str(), ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, which ends the loop: an entry whose type cannot be read is skipped
        // and the listing goes on.
        std::error_code typeError;
        if (it->is_directory(typeError))
            entries.push_back(it->path().filename().string());
    }
    const bool listed = !ec;
    if (!listed)
        AfxTraceTime("Import WorldAdminPoly: cannot list %s: %s", base.GetString(), ec.message().c_str());
    // Name order, so that an import gives the same ids wherever it runs.
    std::sort(entries.begin(), entries.end());

    for (const std::string& entry : entries) {
        // Stopping leaves only this loop. The sub-folders imported so far are still committed
        // below.
        if (quit && quit())
            break;
        m_strLastEntry = entry.c_str();
        for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level) {
            if (progress) {
                CString text;
                text.Format("import %s-%d ...", entry.c_str(), level);
                progress(text);
            }
            m_nRecords += ImportLevel(base, entry.c_str(), level);
        }
    }

    BOOL kept = listed;
    for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level) {
        if (!m_bInTransaction[level])
            continue;
        // Cleared first, as a failed commit is rolled back right here and the destructor must not
        // do it again. Each level is a database of its own and commits by itself.
        m_bInTransaction[level] = false;
        if (!m_ado[level].ExecuteSQL("COMMIT")) {
            AfxTraceTime("Import WorldAdminPoly: level %d not kept: %s", level, m_ado[level].GetLastError().GetString());
            m_ado[level].ExecuteSQL("ROLLBACK");
            kept = FALSE;
        }
    }
    return kept;
}

int CAdminPolyImport::ImportLevel(const CString& folder, const CString& dir, int level)
{
    if (level < 0 || level >= CAdminPolyAdo::LEVELS || !m_ado[level].IsOpen())
        return 0;
    // 1.
    CString prefix;
    // The folder needs its closing slash, which Run adds: "/maps/", "CHN" and level 1 give
    // "/maps/CHN/CHN1.", ending in the dot.
    prefix.Format("%s%s/%s%d.", folder.GetString(), dir.GetString(), dir.GetString(), level);
    CShpFileWAP file;
    if (!file.Open(prefix, level))
        return 0;
    int added = 0;
    for (const CShpFileWAP::SHP_RECORD& record : file.records) {
        // A record of level 2 needs three names: 0 and 1 are the enclosing areas, 2 is its own.
        // Shorter ones are left out and not counted.
        if (record.attributes.size() < size_t(level) + 1)
            continue;
        // 2, 3.
        const int parent = level == 0 ? 0 : FindParent(record.attributes, level);
        if (m_ado[level].AddRecord(parent, record.attributes[size_t(level)], record.parts))
            ++added;
    }
    return added;
}

// Walks down from the top, each id found being the parent for the next look-up. For level 2, if
// name 0 is found under 0 as 5 and name 1 under 5 as 40, the result is 40. A level without a match
// leaves id as it was, so the result can be 0.
int CAdminPolyImport::FindParent(const std::vector<CString>& names, int level)
{
    int id = 0;
    for (int j = 0; j < level; ++j) {
        if (!m_ado[j].IsOpen())
            continue;
        // Built while id is still the parent's. The level and the parent belong in the key because
        // ids start again in each database and a name may occur under several parents.
        const auto key = std::make_pair(std::make_pair(j, id), names[size_t(j)].str());
        if (auto hit = m_found.find(key); hit != m_found.end()) {
            id = hit->second;
            continue;
        }
        if (const int found = m_ado[j].FindRecord(names[size_t(j)], id)) {
            m_found.emplace(key, found);
            id = found;
        }
    }
    return id;
}

/*
 * Keeps area boundaries in one SQLite file a level, the rings of an area packed into a single
 * blob. OpenLevelDatabase has to come first: it opens or makes the file and its table, and leaves
 * the connection the record calls work on. AddRecord packs rings with WriteBlob and inserts them;
 * GetPolygon goes the other way through ReadBlob, from the row a Select has made current.
 * FindRecord turns a name and a parent id into a row id. These three hold m_cs while they use the
 * connection.
 */
#include "app/panels/AdminPolyAdo.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/Option.h"

#include <cstring>
#include <filesystem>

namespace {

// The error code the traces carry (E_FAIL): SQLite reports no HRESULT.
constexpr unsigned int E_FAIL_CODE = 0x80004005u;
constexpr const char* INSERT_RECORD = "INSERT INTO ap(name,dat,parent) VALUES(?1,?2,?3)";
constexpr const char* FIND_RECORD = "SELECT id FROM ap WHERE name=?1 AND parent=?2";

void TraceError(const char* what, const CString& detail)
{
    AfxTraceTime("%s [0x%08x], [%s], %s", what, E_FAIL_CODE, "SQLite", detail.GetString());
}

void PutInt32(std::vector<BYTE>& out, int32_t v)
{
    // The shifts work on the unsigned value, lowest byte first on any machine: 0x01020304 goes out
    // as 04 03 02 01.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(BYTE(u >> (8 * i)));
}

void PutFloat(std::vector<BYTE>& out, float f)
{
    uint32_t u;
    // Copies the bit pattern, not the value: 1.5f is 0x3FC00000 and goes out as 00 00 C0 3F.
    std::memcpy(&u, &f, 4);
    PutInt32(out, static_cast<int32_t>(u));
}

uint32_t GetUInt32(const BYTE* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float GetFloat(const BYTE* p)
{
    const uint32_t u = GetUInt32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

} // namespace

CAdminPolyAdo::~CAdminPolyAdo() = default;

CString CAdminPolyAdo::LevelDatabasePath(const char* programFolder, int level)
{
    CString path;
    // The folder must end in its slash: "/opt/app/" and level 2 give "/opt/app/data/wap2.dat".
    path.Format(FILE_FORMAT, programFolder ? programFolder : "", level);
    return path;
}

// An object that is already open keeps its database, whatever level is asked for, so each level
// needs an object of its own.
int CAdminPolyAdo::OpenLevelDatabase(int level, const char* programFolder)
{
    // 1.
    if (IsOpen())
        return 1;
    // 2.
    m_nLevel = level;
    const CString folder = programFolder ? CString(programFolder)
                                         : (theOption ? theOption->m_strExePath : GetProgramFolder());
    const CString path = LevelDatabasePath(folder, level);
    // 3. (The file rests as it is; MDB_Decrypt has nothing to undo.)
    std::error_code ec;
    // Asked before OpenAdo, which can create the file. The answer later decides whether the table
    // is looked for and whether a failed creation is removed.
    const bool exists = std::filesystem::exists(path.str(), ec);
    if (exists)
        MDB_Decrypt(path);
    // 4 to 6. No database password: SQLite has none, and one built into the
    // program would protect nothing.
    if (!exists && !CreatePath(folder + "data/")) {
        TraceError("Open pCatalog Error", "cannot make the folder " + folder + "data/");
        return 0;
    }
    if (!OpenAdo(path, TRUE)) {
        TraceError(exists ? "Open m_pConnection Error" : "Open pCatalog Error", GetLastError());
        return 0;
    }
    // 7. An existing database with its table; an empty file (a creation cut
    // short) is made like a new one.
    const bool hasTable =
        exists && SelectParams("SELECT name FROM sqlite_master WHERE type='table' AND name='ap'", {}) && !IsEOF();
    // The look-up has to be closed on both paths, before the early return and before the table is
    // made.
    CloseRecordset();
    if (hasTable) {
        AfxTraceTime("CAddressAdo created");
        return 1;
    }
    // 8.
    if (!ExecuteSQL("%s", CREATE_TABLE)) {
        TraceError("CREATE TABLE Error", GetLastError());
        CloseRecordset();
        CloseAdo();
        // Only a file this call made is removed, and only after the connection to it is closed.
        // One that was there before stays.
        if (!exists)
            std::filesystem::remove(path.str(), ec);
        return 0;
    }
    m_tmCreate = m_tmModify = m_tmAccess = CTime::GetCurrentTime();
    AfxTraceTime("CAddressAdo created");
    return 1;
}

BOOL CAdminPolyAdo::AddRecord(int parent, const char* name, const ADMIN_RINGS& rings)
{
    CSingleLock lock(&m_cs, TRUE);
    CAdoStatement* insert = Prepare(INSERT_RECORD);
    if (!insert) {
        TraceError("AddRecord Error", GetLastError());
        return FALSE;
    }
    // Rings without any points still give bytes: an empty list becomes the 4-byte count 0. The
    // blob and the text both outlive Execute, which reads the bound values.
    const std::vector<BYTE> blob = WriteBlob(rings);
    const char* text = name ? name : "";
    if (!insert->BindText(1, text, int(std::strlen(text))) || !insert->BindBlob(2, blob.data(), blob.size()) ||
        !insert->Bind(3, parent) || !insert->Execute()) {
        TraceError("AddRecord Error", GetLastError());
        insert->Reset();
        return FALSE;
    }
    // Reset ends the run on the good path as on the failed one, so the statement does not stay
    // active on the connection.
    insert->Reset();
    return TRUE;
}

// Needs a current row with the column dat. The lock is taken again when the caller already holds
// it, as ToggleArea does, so m_cs must allow nested locking by one thread.
BOOL CAdminPolyAdo::GetPolygon(ADMIN_RINGS& rings)
{
    rings.clear();
    CSingleLock lock(&m_cs, TRUE);
    const CAdoValue value = GetField("dat");
    const auto* blob = std::get_if<std::vector<BYTE>>(&value.Get());
    // A null or non-blob value leaves the pointer null. The pointer reaches into value, which
    // therefore has to live until ReadBlob is done.
    if (!blob || blob->size() != size_t(GetActualSize("dat")) || !ReadBlob(blob->data(), blob->size(), rings)) {
        TraceError("GetPolygon Error", "no boundary blob in the record");
        return FALSE;
    }
    return TRUE;
}

// 0 stands for no match and for a failed statement alike. Where several rows match, the first one
// stepped to is taken.
int CAdminPolyAdo::FindRecord(const char* name, int parent)
{
    CSingleLock lock(&m_cs, TRUE);
    CAdoStatement* find = Prepare(FIND_RECORD);
    if (!find)
        return 0;
    const char* text = name ? name : "";
    int id = 0;
    if (find->BindText(1, text, int(std::strlen(text))) && find->Bind(2, parent) && find->Step())
        id = int(find->GetInt(0));
    find->Reset();
    return id;
}

std::vector<BYTE> CAdminPolyAdo::WriteBlob(const ADMIN_RINGS& rings)
{
    size_t points = 0;
    for (const auto& ring : rings)
        points += ring.size();
    std::vector<BYTE> out;
    // The exact size, so that the vector grows once: two rings of 3 and 4 points take 4 + 2 * 4 +
    // 7 * 8 = 68 bytes.
    out.reserve(4 + 4 * rings.size() + 8 * points);
    PutInt32(out, int32_t(rings.size()));
    for (const auto& ring : rings) {
        PutInt32(out, int32_t(ring.size()));
        for (const Gdiplus::PointF& p : ring) {
            PutFloat(out, p.X);
            PutFloat(out, p.Y);
        }
    }
    return out;
}

bool CAdminPolyAdo::ReadBlob(const BYTE* data, size_t size, ADMIN_RINGS& rings)
{
    rings.clear();
    if (!data || size < 4)
        return false;
    size_t at = 0;
    const uint32_t count = GetUInt32(data);
    at += 4;
    // Every ring takes at least its 4-byte count: a larger count is damage.
    if (count > (size - at) / 4)
        return false;
    ADMIN_RINGS out(count);
    for (auto& ring : out) {
        if (size - at < 4) {
            return false;
        }
        const uint32_t n = GetUInt32(data + at);
        at += 4;
        // Dividing the bytes left avoids an overflow of n * 8, and the test comes before reserve
        // so that a damaged count cannot ask for huge memory. With 20 bytes left, n = 2 passes and
        // n = 3 fails.
        if (n > (size - at) / 8)
            return false;
        ring.reserve(n);
        for (uint32_t i = 0; i < n; ++i, at += 8)
            ring.emplace_back(GetFloat(data + at), GetFloat(data + at + 4));
    }
    // Handed over only when every ring was read; the failures above leave rings empty.
    rings = std::move(out);
    return true;
}

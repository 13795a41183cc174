/*
 * Moves four small records between memory and disk. Every Load and Store forwards to one of three
 * file-local templates, which open a loading or storing archive and let the record's own Serialize
 * handle the fields. The two branches of a Serialize must name the fields in the same order,
 * because the archive holds bare values without names; a changed order or field type makes files
 * already on disk unreadable or silently wrong.
 */
#include "globelink/GPWorkFiles.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "win/Archive.h"
#include "win/Exception.h"
#include "win/File.h"

#include <fstream>
#include <iterator>

namespace {

template <class RECORD>
BOOL LoadBytes(RECORD& record, const BYTE* data, size_t size)
{
    // CMemFile takes a 32-bit length, so a larger size would be cut off by the cast. An empty file
    // can arrive here as a null pointer, since an empty vector may return one from data().
    if (!data || size > 0xffffffffu)
        return FALSE;
    // Serialize fills a scratch record, so an exception halfway through a short file leaves the
    // caller's record with its old values.
    RECORD read;
    try {
        CMemFile file(data, UINT(size));
        CArchive ar(&file, CArchive::load);
        read.Serialize(ar);
    } catch (const CException&) {
        return FALSE;
    }
    record = std::move(read);
    return TRUE;
}

template <class RECORD>
BOOL LoadPath(RECORD& record, const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FALSE;
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadBytes(record, bytes.data(), bytes.size());
}

template <class RECORD>
BOOL StorePath(RECORD& record, const char* path)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        record.Serialize(ar);
        // What the archive still buffers must be flushed before file.Data() is read below.
        ar.Close();
    }
    CString why;
    if (FileBufferWriteAtomic(path, file.Data().data(), file.Data().size(), &why))
        return TRUE;
    AfxTraceTime("cannot write %s: %s", path, why.GetString());
    return FALSE;
}

} // namespace

CString GPCellFile(const char* folder, int column, int row, const char* ext)
{
    CString path;
    path.Format("%sgp_%d_%d.%s", folder, column, row, ext);
    return path;
}

void GP_EXPORT_STATE::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << strPath << bSingle << nDelay << bGeographic << nwLng << nwLat << seLng << seLat << fAltitude << nextLng
           << nextLat << nColumn << nRow;
    else
        ar >> strPath >> bSingle >> nDelay >> bGeographic >> nwLng >> nwLat >> seLng >> seLat >> fAltitude >>
            nextLng >> nextLat >> nColumn >> nRow;
}
BOOL GP_EXPORT_STATE::Load(const BYTE* data, size_t size) { return LoadBytes(*this, data, size); }
BOOL GP_EXPORT_STATE::Load(const char* path) { return LoadPath(*this, path); }
BOOL GP_EXPORT_STATE::Store(const char* path) { return StorePath(*this, path); }

void GP_CELL_LIST::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << nColumns << nRows << bSingle << strPath << fAltitude << nDelay;
    else
        ar >> nColumns >> nRows >> bSingle >> strPath >> fAltitude >> nDelay;
}
BOOL GP_CELL_LIST::Load(const BYTE* data, size_t size) { return LoadBytes(*this, data, size); }
BOOL GP_CELL_LIST::Load(const char* path) { return LoadPath(*this, path); }
BOOL GP_CELL_LIST::Store(const char* path) { return StorePath(*this, path); }

void GP_CELL_DATA::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << lng << lat << west << north << east << south;
    else
        ar >> lng >> lat >> west >> north >> east >> south;
}
BOOL GP_CELL_DATA::Load(const BYTE* data, size_t size) { return LoadBytes(*this, data, size); }
BOOL GP_CELL_DATA::Load(const char* path) { return LoadPath(*this, path); }
BOOL GP_CELL_DATA::Store(const char* path) { return StorePath(*this, path); }

void GP_CELL_HEIGHTS::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << west << north << east << south;
        for (double h : heights)
            ar << h;
        return;
    }
    ar >> west >> north >> east >> south;
    heights.clear();
    // No count is stored, so it comes from the file's length: 88 bytes are 16 for the four floats
    // and 72 for 9 heights. Reserving from the bytes really present keeps the allocation in
    // proportion to the file.
    heights.reserve(size_t(ar.RemainingBytes() / sizeof(double)));
    // One to seven bytes left at the end are ignored, not treated as an error.
    while (ar.RemainingBytes() >= sizeof(double)) {
        double h;
        ar >> h;
        heights.push_back(h);
    }
}
BOOL GP_CELL_HEIGHTS::Load(const BYTE* data, size_t size) { return LoadBytes(*this, data, size); }
BOOL GP_CELL_HEIGHTS::Load(const char* path) { return LoadPath(*this, path); }
BOOL GP_CELL_HEIGHTS::Store(const char* path) { return StorePath(*this, path); }

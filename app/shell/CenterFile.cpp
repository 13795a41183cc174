#include "app/shell/CenterFile.h"

#include "basekit/AtomicFile.h"
#include "geodex/CoordMgr.h"
#include "win/Afx.h"

CENTER_FILE CENTER_FILE::Defaults()
{
    CENTER_FILE file;
    file.camera[0] = CCoordMgr::City3dItem(1).GetDefaultCenter(1);
    file.camera[1] = CCoordMgr::City3dItem(1).GetDefaultCenter(0);
    file.row[0] = file.row[1] = 1;
    return file;
}

BOOL CENTER_FILE::Read(const char* path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return FALSE;
    CENTER_FILE read = *this;
    try {
        CArchive ar(&file, CArchive::load);
        std::int32_t version = 0, schema = 0;
        ar >> version >> schema;
        if (version != VERSION || schema != SCHEMA)
            return FALSE;
        std::int32_t rowA = 0, rowB = 0;
        ar >> read.center >> read.camera[0] >> rowA >> read.camera[1] >> rowB;
        read.row[0] = rowA;
        read.row[1] = rowB;
    } catch (const CException&) {
        return FALSE; // a short file: nothing of it is taken
    }
    center = read.center;
    // The row indexes the 3D-city table: a row past its end is not used.
    for (int i = 0; i < 2; ++i) {
        const bool zero = read.camera[i] == CVec3Temp<double>(0, 0, 0);
        if (read.row[i] >= 0 && read.row[i] < CCoordMgr::City3dCount() && !zero) {
            camera[i] = read.camera[i];
            row[i] = read.row[i];
        }
    }
    return TRUE;
}

BOOL CENTER_FILE::Write(const char* path) const
{
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store);
        ar << std::int32_t(VERSION) << std::int32_t(SCHEMA) << center << camera[0] << std::int32_t(row[0])
           << camera[1] << std::int32_t(row[1]);
        ar.Close();
    } catch (const CException&) {
        return FALSE;
    }
    // Written on every locate: a crash during one must not lose the last place.
    return FileBufferWriteAtomic(path, file.Data().data(), file.Data().size());
}

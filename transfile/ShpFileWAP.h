#pragma once
// CShpFileWAP: administrative-boundary shapefiles for the boundary library:
// per attribute row the place names of one level and the polygon rings of
// the matching shape, in single-precision longitude/latitude.

#include "transfile/ShpFileBase.h"

#include "gdiplus/GdiplusTypes.h"

#include <vector>

class CShpFileWAP : public CShpFileBase {
public:
    struct SHP_RECORD {
        // The names of levels 0 to level, or the one English name at level 0.
        std::vector<CString> attributes;
        // Rings of (longitude, latitude).
        std::vector<std::vector<Gdiplus::PointF>> parts;
    };

    CShpFileWAP() = default;
    ~CShpFileWAP() override;

    // prefix: the path without its extension letters, ending with the dot.
    // 1 when read; 0 when a file is missing or damaged, or the attribute
    // table cannot be read (the reason is traced).
    int Open(const char* prefix, int level);

    std::vector<SHP_RECORD> records;
    int level = 0;

private:
    int OpenDBF(const char* prefix);
};

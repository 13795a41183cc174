#pragma once
// CShpFile: a shapefile as drawing items: text labels for points, polylines
// and polygons for lines and areas, with or without Z, reprojected through
// the ".prj" beside it and named from the attribute column the user picks.

#include "transfile/ShpFileBase.h"

#include "numerix/Vec.h"

#include <vector>

class CDI_Base;

class CShpFile : public CShpFileBase {
public:
    CShpFile() = default;
    // Does not delete the items: whoever took them owns them.
    ~CShpFile() override;

    // path: the main file (".shp"). 1 when it was read (even with no item),
    // 0 on failure; the items are in the public vector.
    int Open(const char* path);

    // The items of the last Open; the caller takes them over.
    std::vector<CDI_Base*> items;
    // What the last Open found: its records of the file's shape type, and that type.
    CString Found() const;

private:
    int OpenDBF(const char* path);
    void ReadRecord(const SHP_CONTENT& content, int shapeType, const CString& name, const CString& proj,
                    int system, bool convert);
    void ReadMultiPoint(const SHP_CONTENT& content, int shapeType, const CString& name, const CString& proj,
                        int system, bool convert);
    // About what the items of the file's records keep on the heap.
    size_t KeptBytes(int shapeType) const;
    // Per part of a polygon record: whether it is an outer ring.
    static std::vector<bool> OuterRings(const SHP_POLY& poly);

    std::vector<CString> m_names;
    // A part's vertices before they go to its item: one block for the whole
    // read instead of one per part, the heap's top kept for the items.
    std::vector<CVec2Temp<double>> m_points2;
    std::vector<CVec3Temp<double>> m_points3;
    size_t m_nRecords = 0;
    int m_nShapeType = 0;
};

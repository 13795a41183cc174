/*
 * Fills records in two passes: the attribute table gives one record of names per row, then the
 * main file gives record k the rings of shape k. The table must come first, because its row count
 * sizes records and shapes beyond it are dropped. Empty names are filled from the level above or
 * from another row, so attributes can differ from the raw table values.
 */
#include "transfile/ShpFileWAP.h"

#include <algorithm>

CShpFileWAP::~CShpFileWAP() = default;

int CShpFileWAP::Open(const char* prefix, int level)
{
    // 1.
    FreeImages();
    records.clear();
    this->level = level;

    // 2.
    const CString base = prefix ? prefix : "";
    if (!ReadImages(base))
        return 0;
    if (!OpenDBF(base) || !CheckHeaders()) {
        FreeImages();
        records.clear();
        return 0;
    }

    // 3.
    const int shapeType = HeaderShapeType();
    // Other shape types still count as success: the records then carry names but no rings.
    if (shapeType != SHPT_POLYLINE_ && shapeType != SHPT_POLYGON_)
        return 1;
    // The rings in floats, a block each, and a block of rings per record.
    const HEAP_RESERVE reserve(size_t(std::min<uint64_t>(
        MaxVertices() * sizeof(Gdiplus::PointF) + IndexCount() * (2 * sizeof(std::vector<Gdiplus::PointF>) + 48),
        256u << 20)));
    SHP_POLY poly;
    for (size_t k = 0; k < IndexCount(); ++k) {
        SHP_CONTENT content;
        const RECORD_STATE state = GetRecord(k, content);
        // Rings gathered so far are kept and Open still returns 1; a skipped record merely leaves
        // its row without rings.
        if (state == RECORD_STOP)
            break;
        if (state == RECORD_SKIP || content.type != shapeType || k >= records.size())
            continue;
        if (!ReadPoly(content, false, poly))
            continue;
        SHP_RECORD& record = records[k];
        record.parts.assign(size_t(poly.parts), {});
        for (int part = 0; part < poly.parts; ++part) {
            auto& ring = record.parts[size_t(part)];
            // starts has parts + 1 entries, so part + 1 is valid for the last ring too: {0, 5, 9}
            // gives rings of 5 and 4 points.
            const int first = poly.starts[size_t(part)];
            const int end = poly.starts[size_t(part) + 1];
            ring.resize(size_t(end - first));
            Gdiplus::PointF* out = ring.data();
            for (int i = first; i < end; ++i, ++out)
                *out = Gdiplus::PointF(float(ShpReadDouble(poly.xy + 16 * size_t(i))),
                                       float(ShpReadDouble(poly.xy + 16 * size_t(i) + 8)));
        }
    }
    return 1;
}

int CShpFileWAP::OpenDBF(const char* prefix)
{
    CDbfTable table;
    if (!table.Open(CString(prefix) + "dbf")) {
        TraceDbfError(table.Error());
        return 0;
    }
    // 3.
    std::vector<int> columns;
    if (level <= 0) {
        columns.push_back(table.FindColumn("Name_engli"));
    } else {
        // Level 2 needs Name_0, Name_1 and Name_2, in this order, because an empty value below is
        // filled from the column before it.
        for (int l = 0; l <= level; ++l) {
            CString name;
            name.Format("Name_%d", l);
            columns.push_back(table.FindColumn(name));
        }
    }
    for (int column : columns) {
        if (column < 0) {
            TraceDbfError("no column for the level");
            return 0;
        }
    }
    records.assign(size_t(table.RowCount()), {});
    for (int r = 0; r < table.RowCount(); ++r) {
        auto& attributes = records[size_t(r)].attributes;
        attributes.reserve(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            CString value = table.Value(r, columns[i]);
            if (value.IsEmpty() && i > 0)
                value = attributes[i - 1];
            attributes.push_back(value);
        }
    }

    // 4.
    for (size_t r = 0; r < records.size(); ++r) {
        auto& attributes = records[r].attributes;
        for (size_t i = 0; i < attributes.size(); ++i) {
            if (!attributes[i].IsEmpty())
                continue;
            // Rows are filled in ascending order, so a run of empty rows repeats the last name
            // before it. Row 0 has no predecessor and takes the first later name; if the whole
            // column is empty, it stays empty.
            if (r > 0) {
                attributes[i] = records[r - 1].attributes[i];
            } else {
                for (size_t later = 1; later < records.size(); ++later) {
                    if (!records[later].attributes[i].IsEmpty()) {
                        attributes[i] = records[later].attributes[i];
                        break;
                    }
                }
            }
        }
    }
    return 1;
}

/*
 * Turns a shapefile into drawing items for the active view. ImportShp, registered under "shp",
 * runs CShpFile::Open, which settles the projection and the name column, checks the headers and
 * then reads the records in index order. ReadRecord decodes a record by the file's shape type and
 * appends to items, leaving multipoints to ReadMultiPoint and asking OuterRings which polygon
 * parts to keep. m_names runs parallel to the index, so a record's position there is also its
 * attribute row. The class never deletes the items, so ImportShp passes them on or deletes them.
 */
#include "transfile/ShpFile.h"

#include "transfile/DlgKmz.h"
#include "transfile/DlgShpField.h"

#include "d3d/D3DXMath.h"
#include "geodex/Coordinate.h"
#include "geodex/FileProj.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "win/MessageBox.h"

#include <QApplication>

#include <algorithm>

namespace {

// The preview stops once it holds more than this many rows' values.
constexpr size_t kPreviewRows = 5;
// A reserve past this is left to the heap's own growth.
constexpr uint64_t kMostReserved = 256u << 20;

} // namespace

CShpFile::~CShpFile() = default;

// Whatever can fail or be cancelled comes before the record loop, so a return of 0 leaves items
// empty. Once the loop starts the result is 1, even when records are damaged or none fits.
int CShpFile::Open(const char* path)
{
    // 1.
    FreeImages();
    items.clear();
    m_names.clear();
    m_nRecords = 0;
    m_nShapeType = 0;

    // 2.
    CString full = path ? path : "";
    if (full.GetLength() < 3)
        return 0;
    // Cuts the three letters of the extension and keeps the dot: "roads.shp" gives "roads.", to
    // which "shp", "shx", "prj" and "dbf" are appended.
    const CString prefix = full.Left(full.GetLength() - 3);
    if (!ReadImages(prefix))
        return 0;

    // 3.
    bool convert = false;
    CString proj;
    int system = 0;
    CFileProj prj;
    const CString prjPath = FindFileNoCase(prefix + "prj");
    if (!prjPath.IsEmpty() && prj.ImportPrj(prjPath)) {
        proj = prj.GetProj4();
        if (proj == "error") {
            AfxMessageBox("未识别的文件格式,请提交数据，进行软件更新后再试.");
            FreeImages();
            return 0;
        }
        convert = proj != CCoordinate::GetProjPlus(0, 0);
    } else {
        // Without a usable .prj the system comes from the prompt: -1 ends the import, 0 leaves the
        // coordinates as they are, and another value goes to the conversion with proj left empty.
        system = CCoordinate::GetProjPrompted();
        if (system == -1) {
            FreeImages();
            return 0;
        }
        convert = system != 0;
        proj.Empty();
    }

    // 4.
    if (!OpenDBF(prefix + "dbf")) {
        FreeImages();
        return 0;
    }

    // 5.
    if (!CheckHeaders()) {
        FreeImages();
        return 0;
    }
    const int shapeType = HeaderShapeType();
    m_nShapeType = shapeType;

    // 6.
    const HEAP_RESERVE reserve(KeptBytes(shapeType));
    // At least an item a record (a multipoint record may hold none).
    if (shapeType != SHPT_MULTIPOINT_ && shapeType != SHPT_MULTIPOINTZ_ && shapeType != SHPT_MULTIPOINTM_)
        items.reserve(IndexCount());
    size_t nameIndex = 0;
    for (size_t k = 0; k < IndexCount(); ++k) {
        // content points into the main file's window, which the next GetRecord may refill: the
        // record has to become items before the loop goes on.
        SHP_CONTENT content;
        const RECORD_STATE state = GetRecord(k, content);
        if (state == RECORD_STOP)
            break;
        // Taken out of the column, not copied: the items copy it, and the
        // column's copy is no longer needed.
        CString name;
        if (nameIndex < m_names.size())
            name.str().swap(m_names[nameIndex].str());
        // Counts skipped records too, which keeps names in step with the index: if the third
        // record is unreadable, the fourth still gets the fourth name.
        ++nameIndex;
        if (state == RECORD_SKIP || content.type != shapeType)
            continue;
        // Counted before decoding, so a record of the right type that yields no item still shows
        // up in Found.
        ++m_nRecords;
        ReadRecord(content, shapeType, name, proj, system, convert);
    }
    m_points2 = {};
    m_points3 = {};
    m_names = {};
    return 1;
}

// A record whose length does not fit its type is dropped without a message. A point becomes one
// text item; a line or polygon record becomes one item per kept part, all with the same name. An
// empty name is passed as null.
void CShpFile::ReadRecord(const SHP_CONTENT& content, int shapeType, const CString& name, const CString& proj,
                          int system, bool convert)
{
    const unsigned char* data = content.data;
    switch (shapeType) {
    case SHPT_POINT_: {
        if (content.length != 20)
            return;
        CVec2Temp<double> point(ShpReadDouble(data + 4), ShpReadDouble(data + 12));
        if (convert)
            CCoordinate::ConvertCoordnite_lnglat(&point, 1, proj, system);
        auto* text = new CDIText(point, name.IsEmpty() ? nullptr : name.GetString(),
                                 name.IsEmpty() ? nullptr : name.GetString());
        text->CalcBound();
        items.push_back(text);
        return;
    }
    case SHPT_POINTZ_: {
        // 36 bytes with the measure; writers that keep no measure leave it out.
        if (content.length != 36 && content.length != 28)
            return;
        CVec3Temp<double> point(ShpReadDouble(data + 4), ShpReadDouble(data + 12), ShpReadDouble(data + 20));
        if (convert)
            CCoordinate::ConvertCoordnite_lnglat(&point, 1, proj, system);
        const D3DXVECTOR3 at(float(point.x), float(point.y), float(point.z));
        auto* text = new CDIText(at, name.IsEmpty() ? nullptr : name.GetString(),
                                 name.IsEmpty() ? nullptr : name.GetString());
        // The float vector gives the height; the position keeps every digit.
        text->m_vCoord = CVec2Temp<double>(point.x, point.y);
        text->CalcBound();
        items.push_back(text);
        return;
    }
    case SHPT_MULTIPOINT_:
    case SHPT_MULTIPOINTZ_:
    case SHPT_MULTIPOINTM_:
        ReadMultiPoint(content, shapeType, name, proj, system, convert);
        return;
    case SHPT_POLYLINE_:
    case SHPT_POLYGON_:
    case SHPT_POLYLINEZ_:
    case SHPT_POLYGONZ_:
        break;
    default:
        return;
    }

    const bool withZ = shapeType == SHPT_POLYLINEZ_ || shapeType == SHPT_POLYGONZ_;
    const bool polygon = shapeType == SHPT_POLYGON_ || shapeType == SHPT_POLYGONZ_;
    SHP_POLY poly;
    if (!ReadPoly(content, withZ, poly))
        return;
    const char* itemName = name.IsEmpty() ? nullptr : name.GetString();
    // A polygon item holds one ring: the outer rings become items, their
    // holes are left out rather than filled as areas of their own.
    std::vector<bool> outer(size_t(poly.parts), true);
    if (polygon)
        outer = OuterRings(poly);
    for (int part = 0; part < poly.parts; ++part) {
        // starts has one entry more than there are parts, the point count, so the last part needs
        // no special case. With starts 0, 5, 9 the second part covers vertices 5 to 8.
        const int first = poly.starts[size_t(part)];
        const int end = poly.starts[size_t(part) + 1];
        if (end <= first || !outer[size_t(part)])
            continue;
        CDI_Base* item = nullptr;
        if (withZ) {
            std::vector<CVec3Temp<double>>& points = m_points3;
            points.clear();
            points.reserve(size_t(end - first));
            for (int i = first; i < end; ++i)
                points.emplace_back(ShpReadDouble(poly.xy + 16 * size_t(i)), ShpReadDouble(poly.xy + 16 * size_t(i) + 8),
                                    ShpReadDouble(poly.z + 8 * size_t(i)));
            if (convert)
                CCoordinate::ConvertCoordnite_lnglat(points.data(), int(points.size()), proj, system);
            item = polygon ? static_cast<CDI_Base*>(new CDIPolygon(points, itemName))
                           : static_cast<CDI_Base*>(new CDILines(points, itemName));
        } else {
            std::vector<CVec2Temp<double>>& points = m_points2;
            points.clear();
            points.reserve(size_t(end - first));
            for (int i = first; i < end; ++i)
                points.emplace_back(ShpReadDouble(poly.xy + 16 * size_t(i)), ShpReadDouble(poly.xy + 16 * size_t(i) + 8));
            if (convert)
                CCoordinate::ConvertCoordnite_lnglat(points.data(), int(points.size()), proj, system);
            item = polygon ? static_cast<CDI_Base*>(new CDIPolygon(points, nullptr, itemName))
                           : static_cast<CDI_Base*>(new CDILines(points, nullptr, itemName));
        }
        items.push_back(item);
    }
}

// Makes one text per point, each with the record's name. Measures are not read: for the M type z
// stays null and the points are treated as flat.
void CShpFile::ReadMultiPoint(const SHP_CONTENT& content, int shapeType, const CString& name, const CString& proj,
                              int system, bool convert)
{
    if (content.length < 40)
        return;
    const int32_t count = ShpReadLE32(content.data + 36);
    if (count < 0)
        return;
    // Type, box and count take 40 bytes and a point 16; Z adds a 16-byte range and 8 bytes a
    // point. Three points need 40 + 48 = 88 bytes, with Z 88 + 16 + 24 = 128. The sums are 64-bit,
    // so a huge count cannot wrap round and pass. Longer content is accepted, as measures may
    // follow.
    const uint64_t xyEnd = 40ull + 16ull * uint64_t(count);
    const bool withZ = shapeType == SHPT_MULTIPOINTZ_;
    if (xyEnd + (withZ ? 16 + 8ull * uint64_t(count) : 0) > content.length)
        return;
    const unsigned char* xy = content.data + 40;
    const unsigned char* z = withZ ? xy + 16 * size_t(count) + 16 : nullptr;
    const char* itemName = name.IsEmpty() ? nullptr : name.GetString();
    for (int32_t i = 0; i < count; ++i) {
        CVec3Temp<double> point(ShpReadDouble(xy + 16 * size_t(i)), ShpReadDouble(xy + 16 * size_t(i) + 8),
                                z ? ShpReadDouble(z + 8 * size_t(i)) : 0.0);
        if (convert)
            CCoordinate::ConvertCoordnite_lnglat(&point, 1, proj, system);
        CDIText* text;
        if (withZ) {
            text = new CDIText(D3DXVECTOR3(float(point.x), float(point.y), float(point.z)), itemName, itemName);
            text->m_vCoord = CVec2Temp<double>(point.x, point.y);
        } else
            text = new CDIText(CVec2Temp<double>(point.x, point.y), itemName, itemName);
        text->CalcBound();
        items.push_back(text);
    }
}

// Decides by the sign of the area first and falls back on containment only when no ring is
// clockwise. It works on the coordinates as stored, before any conversion.
std::vector<bool> CShpFile::OuterRings(const SHP_POLY& poly)
{
    // Outer rings run clockwise, holes the other way. A writer that kept no
    // order leaves no clockwise ring: a ring inside another ring is a hole.
    const auto vertex = [&](int i) {
        return std::pair<double, double>(ShpReadDouble(poly.xy + 16 * size_t(i)), ShpReadDouble(poly.xy + 16 * size_t(i) + 8));
    };
    std::vector<bool> outer(size_t(poly.parts), false);
    bool anyClockwise = false;
    for (int part = 0; part < poly.parts; ++part) {
        const int first = poly.starts[size_t(part)], end = poly.starts[size_t(part) + 1];
        // Shoelace sum, negative for a clockwise ring when y points up. The square (0,0), (0,1),
        // (1,1), (1,0) gives 0 - 1 - 1 + 0 = -2 and is an outer ring. The edge back to the first
        // vertex is added here; if the file already repeats that vertex, the extra edge adds 0.
        double twiceArea = 0;
        for (int i = first; i < end; ++i) {
            const auto [x0, y0] = vertex(i);
            const auto [x1, y1] = vertex(i + 1 < end ? i + 1 : first);
            twiceArea += x0 * y1 - x1 * y0;
        }
        outer[size_t(part)] = twiceArea < 0;
        anyClockwise = anyClockwise || twiceArea < 0;
    }
    if (anyClockwise)
        return outer;
    // Even-odd test: each edge crossed by a ray from p towards larger x flips the answer.
    // Comparing the two y values first also guards the division, as a horizontal edge never gets
    // past it.
    const auto inside = [&](std::pair<double, double> p, int part) {
        const int first = poly.starts[size_t(part)], end = poly.starts[size_t(part) + 1];
        bool in = false;
        for (int i = first, j = end - 1; i < end; j = i++) {
            const auto [xi, yi] = vertex(i);
            const auto [xj, yj] = vertex(j);
            if ((yi > p.second) != (yj > p.second) && p.first < (xj - xi) * (p.second - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    };
    for (int part = 0; part < poly.parts; ++part) {
        outer[size_t(part)] = true;
        if (poly.starts[size_t(part)] >= poly.starts[size_t(part) + 1])
            continue;
        // One vertex stands for the whole ring, which holds as long as rings do not cross each
        // other.
        const auto p = vertex(poly.starts[size_t(part)]);
        for (int other = 0; other < poly.parts && outer[size_t(part)]; ++other)
            if (other != part && inside(p, other))
                outer[size_t(part)] = false;
    }
    return outer;
}

// Estimates from the index and MaxVertices, before a record is read, how far HEAP_RESERVE should
// grow the heap. Too low a figure only means that the heap grows further by itself. Multipoints
// are sized by vertices, since each vertex becomes a text of its own.
size_t CShpFile::KeptBytes(int shapeType) const
{
    // Each heap block carries a 16-byte head; a name may need one more block.
    constexpr uint64_t kBlockHead = 16, kName = 32;
    const uint64_t records = IndexCount();
    uint64_t bytes = 0;
    switch (shapeType) {
    case SHPT_POINT_:
    case SHPT_POINTZ_:
        bytes = records * (sizeof(CDIText) + kBlockHead + kName);
        break;
    case SHPT_MULTIPOINT_:
    case SHPT_MULTIPOINTZ_:
    case SHPT_MULTIPOINTM_:
        bytes = MaxVertices() * (sizeof(CDIText) + kBlockHead + kName);
        break;
    case SHPT_POLYLINE_:
    case SHPT_POLYGON_:
        bytes = records * (sizeof(CDIPolygon) + 2 * kBlockHead + kName) + MaxVertices() * sizeof(CVec2Temp<double>);
        break;
    case SHPT_POLYLINEZ_:
    case SHPT_POLYGONZ_:
        // 24 bytes of the file at least per vertex: x, y and z.
        bytes = records * (sizeof(CDIPolygon) + 3 * kBlockHead + kName) +
                MaxVertices() * 16 / 24 * (sizeof(CVec2Temp<double>) + sizeof(float));
        break;
    default:
        break;
    }
    return size_t(std::min<uint64_t>(bytes, kMostReserved));
}

CString CShpFile::Found() const
{
    CString text;
    text.Format("%zu 条记录，形状类型 %d", m_nRecords, m_nShapeType);
    return text;
}

// Lets the user pick the naming column. Returns 0 only when the dialog is not accepted; a table
// that cannot be opened is traced and gives 1, so the shapes still come in, without names.
int CShpFile::OpenDBF(const char* path)
{
    CDbfTable table;
    if (!table.Open(path)) {
        TraceDbfError(table.Error());
        return 1;
    }
    std::vector<CString> columns;
    for (int c = 0; c < table.ColumnCount(); ++c)
        columns.push_back(table.ColumnName(c));
    std::vector<CString> preview;
    for (int r = 0; r < table.RowCount(); ++r) {
        for (int c = 0; c < table.ColumnCount(); ++c)
            preview.push_back(table.Value(r, c));
        // Tested after a full row, so the dialog gets up to six rows: with 3 columns the loop goes
        // on at 15 values and stops at 18.
        if (preview.size() > kPreviewRows * columns.size())
            break;
    }

    CDlgShpField dialog(columns, preview, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    m_names.clear();
    if (dialog.m_nField >= 0) {
        m_names.reserve(size_t(table.RowCount()));
        for (int r = 0; r < table.RowCount(); ++r)
            m_names.push_back(table.Value(r, dialog.m_nField));
    }
    return 1;
}

// The import dialog's "shp" row: the items go to the active view.
namespace {

// Returns 0 on each path. A file that opened but gave no items is reported with the text of Found;
// without an active view the items are deleted here, as CShpFile would not do it.
int ImportShp(CDlgKmz& dialog, const char* path, int)
{
    CShpFile file;
    const int opened = file.Open(path);
    if (opened && file.items.empty()) {
        CDlgKmz::TellNothingImported(path, CString("（") + file.Found() + "）");
        return 0;
    }
    if (opened && theActiveView) {
        theActiveView->AddMultiDrawItems(file.items, dialog.m_bAutoCenter, dialog.m_bRepeated);
    } else {
        for (CDI_Base* item : file.items)
            delete item;
    }
    return 0;
}

// Runs the registration during static initialisation; the comma expression gives the call a value,
// so that a constant can carry it.
const bool kShpRegistered = (CDlgKmz::RegisterImporter("shp", ImportShp), true);

} // namespace

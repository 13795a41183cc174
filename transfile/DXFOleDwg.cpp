// DWG through GDAL's CAD driver, which reads R2000 (AC1015) drawings. Its
// light polylines ("CADLWPolyline") and lines ("CADLine") become items; it
// reports neither the invisible flag nor constant widths, and has no kind of
// its own for 2D polylines, so those are not read.

#include "transfile/DXFOle.h"

#include "geodex/Coordinate.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "win/MessageBox.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QFile>

#include <cstring>
#include <memory>

namespace {

// OGR_L_GetNextFeature hands the feature over to the caller, so each one must be destroyed. A
// geometry got from it with OGR_F_GetGeometryRef stays the feature's own: it is not freed
// separately and must not be used after the feature is gone.
struct FeatureDeleter {
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using FeaturePtr = std::unique_ptr<void, FeatureDeleter>;

// Null for a tag not in the table, which OpenDwgDataset reports as no valid DWG file rather than
// as a wrong version.
const char* VersionName(const std::string& magic)
{
    static const struct {
        const char* magic;
        const char* name;
    } versions[] = {{"AC1012", "R13"},  {"AC1014", "R14"},   {"AC1015", "R2000"}, {"AC1018", "R2004"},
                    {"AC1021", "R2007"}, {"AC1024", "R2010"}, {"AC1027", "R2013"}, {"AC1032", "R2018"},
                    {"AC1009", "R11/R12"}, {"AC1006", "R10"}};
    for (const auto& v : versions)
        if (magic == v.magic)
            return v.name;
    return nullptr;
}

// "#RRGGBB" or "#RRGGBBAA" as an opaque colour; white when unreadable.
Gdiplus::Color ParseColor(const char* text)
{
    uint32_t rgb = 0xffffff;
    if (text && text[0] == '#' && std::strlen(text) >= 7) {
        char digits[7] = {};
        // Only the six colour digits are copied, so that an alpha pair behind them does not enter
        // the number: "#FF000080" is read as FF0000 and becomes opaque red.
        std::memcpy(digits, text + 1, 6);
        char* stop = nullptr;
        const unsigned long value = std::strtoul(digits, &stop, 16);
        // The conversion must have used up all the digits; "#12GG00" stops at the first G and
        // stays white.
        if (stop && *stop == 0)
            rgb = uint32_t(value);
    }
    return Gdiplus::Color(0xff000000u | rgb);
}

} // namespace

void CloseDwgDataset(void* dataset)
{
    if (dataset)
        GDALClose(dataset);
}

// On 1 the caller owns the dataset and ends it with CloseDwgDataset. On 0 the user has already
// seen a message and dataset is null.
int OpenDwgDataset(const char* path, void*& dataset)
{
    dataset = nullptr;
    CString message;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        message.Format("无法读取文件: %s", path);
        AfxMessageBox(message);
        return 0;
    }
    // The version tag is checked before GDAL sees the file, so that the message can name the
    // version found. A file shorter than six bytes gives a shorter tag and is refused too.
    const std::string magic = file.read(6).toStdString();
    if (magic != "AC1015") {
        if (const char* name = VersionName(magic))
            message.Format("该DWG文件的版本是%s(%s)，只能读取R2000(AC1015)的DWG文件，请在CAD中另存为DXF或R2000的DWG: %s",
                           name, magic.c_str(), path);
        else
            message.Format("不是有效的DWG文件: %s", path);
        AfxMessageBox(message);
        return 0;
    }
    // GDALOpenEx finds only registered drivers; registering them again on a later call does no
    // harm.
    GDALAllRegister();
    const char* const drivers[] = {"CAD", nullptr};
    dataset = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!dataset) {
        message.Format("无法读取DWG文件: %s", path);
        AfxMessageBox(message);
        return 0;
    }
    return 1;
}

// The layers belong to the dataset and are not released here. A null dataset adds nothing.
void ReadDwgDataset(void* dataset, std::vector<CDI_Base*>& items, int srcSystem, int closeCurves)
{
    if (!dataset)
        return;
    for (int i = 0; i < GDALDatasetGetLayerCount(dataset); ++i)
        CDXFOle::ReadCadLayer(GDALDatasetGetLayer(dataset, i), items, srcSystem, closeCurves);
}

void CDXFOle::ReadCadLayer(void* layer, std::vector<CDI_Base*>& items, int srcSystem, int closeCurves)
{
    if (!layer)
        return;
    // A layer keeps its reading position, so without this a second pass over it would not start at
    // the first feature.
    OGR_L_ResetReading(layer);
    const int typeField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "cadgeom_type");
    const int colorField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "color");
    // Without the type field no feature could be told apart, so the layer is skipped. A missing
    // colour field only makes the lines white.
    if (typeField < 0)
        return;
    while (FeaturePtr feature{OGR_L_GetNextFeature(layer)}) {
        const std::string type = OGR_F_GetFieldAsString(feature.get(), typeField);
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        // wkbFlatten drops the Z mark from the type, so line strings with heights pass as well.
        if (!geometry || wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbLineString)
            continue;
        const int count = OGR_G_GetPointCount(geometry);
        const Gdiplus::Color color = ParseColor(colorField >= 0 ? OGR_F_GetFieldAsString(feature.get(), colorField) : "");
        if (type == "CADLWPolyline") {
            // The size test below leaves two equal points alone. A closed triangle arrives as A,
            // B, C, A and is kept as A, B, C.
            std::vector<CVec2Temp<double>> points;
            for (int p = 0; p < count; ++p)
                points.emplace_back(OGR_G_GetX(geometry, p), OGR_G_GetY(geometry, p));
            // A closed polyline comes with its first vertex again at the end.
            if (points.size() > 2 && points.front().x == points.back().x && points.front().y == points.back().y)
                points.pop_back();
            if (points.empty())
                continue;
            // The points are converted in place, so this has to come before the item is built from
            // them.
            CCoordinate::ConvertCoordnite(points.data(), int(points.size()), srcSystem, 0, 0);
            CDILines* line = closeCurves ? new CDIPolygon(points, nullptr, nullptr) : new CDILines("pl", points, 0.0f);
            // Shown as an outline only. The cast holds because the same flag chose CDIPolygon
            // above.
            if (closeCurves)
                static_cast<CDIPolygon*>(line)->m_bFill = 0;
            line->m_clrLine = color;
            line->m_nLineWidth = 1;
            line->m_nPointWidth = 0;
            items.push_back(line);
        } else if (type == "CADLine" && count >= 2) {
            std::vector<CVec3Temp<double>> points;
            // Only the two ends are taken, here with their heights, which the light polylines
            // above leave out. The count test in the branch keeps both indexes valid.
            for (int p : {0, count - 1})
                points.emplace_back(OGR_G_GetX(geometry, p), OGR_G_GetY(geometry, p), OGR_G_GetZ(geometry, p));
            CCoordinate::ConvertCoordnite(points.data(), 2, srcSystem, 0, 0);
            auto* line = new CDILines(points, "l");
            line->m_clrLine = color;
            line->m_nLineWidth = 1;
            line->m_nPointWidth = 0;
            items.push_back(line);
        }
    }
}

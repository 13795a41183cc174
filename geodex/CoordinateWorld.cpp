// The side files of exported images: world file, corner file, .prj and .aux.xml.

#include "geodex/Coordinate.h"

#include "basekit/AtomicFile.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstring>

namespace {

// The systems in ESRI's texts, which GDAL and ArcGIS read as EPSG:3857 and
// EPSG:4326. Map tiles and their world files are in spherical Web Mercator:
// an ellipsoidal Mercator text would put a picture at 40 degrees north some
// 21 km off in other GIS programs.
#define GCS_WGS84(Q)                                                                                               \
    "GEOGCS[" Q "GCS_WGS_1984" Q ",DATUM[" Q "D_WGS_1984" Q ",SPHEROID[" Q "WGS_1984" Q                             \
    ",6378137.0,298.257223563]],PRIMEM[" Q "Greenwich" Q ",0.0],UNIT[" Q "Degree" Q ",0.0174532925199433]]"
#define WEB_MERCATOR(Q)                                                                                            \
    "PROJCS[" Q "WGS_1984_Web_Mercator_Auxiliary_Sphere" Q "," GCS_WGS84(Q) ",PROJECTION[" Q                         \
    "Mercator_Auxiliary_Sphere" Q "],PARAMETER[" Q "False_Easting" Q ",0.0],PARAMETER[" Q "False_Northing" Q         \
    ",0.0],PARAMETER[" Q "Central_Meridian" Q ",0.0],PARAMETER[" Q "Standard_Parallel_1" Q ",0.0],PARAMETER[" Q     \
    "Auxiliary_Sphere_Type" Q ",0.0],UNIT[" Q "Meter" Q ",1.0]]"
#define PAM(srs) "<PAMDataset>\n  <SRS>" srs "</SRS>\n"

constexpr const char* PRJ_MERCATOR = WEB_MERCATOR("\"");
constexpr const char* AUX_MERCATOR =
    PAM(WEB_MERCATOR("&quot;")) "  <Metadata domain=\"ESRI\">\n    <MDI key=\"PyramidResamplingType\">NEAREST</MDI>\n"
                                "  </Metadata>\n</PAMDataset>\n";
constexpr const char* PRJ_GEOGRAPHIC = GCS_WGS84("\"");
constexpr const char* AUX_GEOGRAPHIC = PAM(GCS_WGS84("&quot;")) "</PAMDataset>\n";

#undef PAM
#undef WEB_MERCATOR
#undef GCS_WGS84

// The path with its extension (after the last dot of the file name) replaced;
// a.jgw and a.tiff both give a.<ext>. Without an extension it is appended.
CString WithExtension(const char* path, const char* extension)
{
    CString p(path);
    const int dot = p.ReverseFind('.');
    const int slash = p.ReverseFind('/');
    if (dot > slash + 1)
        p = p.Left(dot + 1);
    else
        p += '.';
    return p + extension;
}

BOOL WriteText(const char* path, const char* text, CString* error)
{
    return FileBufferWriteAtomic(path, text, std::strlen(text), error);
}

} // namespace

BOOL CCoordinate::WriteWorld(const char* path, GEO_TIFF& geo, CString* error)
{
    if (!path) {
        if (error)
            *error = "no world file name";
        return FALSE;
    }
    CString world;
    const double lines[6] = {geo.pixelWidth, 0, 0, -geo.pixelHeight, geo.originX + geo.pixelWidth / 2,
                             geo.originY - geo.pixelHeight / 2};
    for (double v : lines) {
        CString line;
        line.Format("%.17f\n", v);
        world += line;
    }
    if (!FileBufferWriteAtomic(path, world.GetString(), size_t(world.GetLength()), error))
        return FALSE;
    // The program's own names of a PNG's, JPEG's and BMP's world files are
    // not the ones GIS programs look for: the same lines under theirs too.
    static const struct {
        const char* own;
        const char* gis;
    } kGisNames[] = {{"pnw", "pgw"}, {"jpw", "jgw"}, {"bmw", "bpw"}};
    const CString name(path);
    const int dot = name.ReverseFind('.');
    CString ext = dot >= 0 ? name.Mid(dot + 1) : CString();
    ext.MakeLower();
    for (const auto& row : kGisNames)
        if (ext == row.own &&
            !FileBufferWriteAtomic(WithExtension(path, row.gis), world.GetString(), size_t(world.GetLength()), error))
            return FALSE;
    CMemFile corners;
    CArchive ar(&corners, CArchive::store);
    ar << float(geo.corner1X) << float(geo.corner1Y) << float(geo.corner2X) << float(geo.corner2Y);
    ar.Close();
    return FileBufferWriteAtomic(WithExtension(path, "geodex"), corners.Data().data(), corners.Data().size(), error);
}

BOOL CCoordinate::WritePrj(const char* imagePath, COORD_MAP scheme, CString* error)
{
    if (!imagePath) {
        if (error)
            *error = "no picture name";
        return FALSE;
    }
    const bool geographic = scheme == 5;
    return WriteText(WithExtension(imagePath, "prj"), geographic ? PRJ_GEOGRAPHIC : PRJ_MERCATOR, error) &&
           WriteText(CString(imagePath) + ".aux.xml", geographic ? AUX_GEOGRAPHIC : AUX_MERCATOR, error);
}

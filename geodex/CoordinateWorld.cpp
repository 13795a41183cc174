// The side files of exported images: world file, corner file, .prj and .aux.xml.

#include "geodex/Coordinate.h"

#include "basekit/AtomicFile.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstring>

namespace {

// .prj of Web Mercator images.
constexpr const char* PRJ_MERCATOR =
    "PROJCS[\"Mercator_1SP\",GEOGCS[\"GCS_Geographic Coordinate System\",DATUM[\"D_WGS84\",SPHEROID[\"WGS84\","
    "6378137,298.257223560493]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]],PROJECTION["
    "\"Mercator\"],PARAMETER[\"central_meridian\",0],PARAMETER[\"standard_parallel_1\",0],PARAMETER["
    "\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"Meter\",1]]";
// .prj and .aux.xml of geographic images.
constexpr const char* PRJ_GEOGRAPHIC =
    "GEOGCS[\"Geographic Coordinate System\",DATUM[\"D_WGS84\",SPHEROID[\"WGS84\",6378137,298.257223560493]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]\n";
// .aux.xml of Web Mercator images.
constexpr const char* AUX_MERCATOR =
    "<PAMDataset>\n  <SRS>PROJCS[&quot;WGS_1984_Web_Mercator&quot;,GEOGCS[&quot;GCS_Geographic Coordinate "
    "System&quot;,DATUM[&quot;D_WGS84&quot;,SPHEROID[&quot;WGS84&quot;,6378137.0,298.257223563]],PRIMEM[&quot;"
    "Greenwich&quot;,0.0],UNIT[&quot;Degree&quot;,0.0174532925199433]],PROJECTION[&quot;Mercator_1SP&quot;],"
    "PARAMETER[&quot;False_Easting&quot;,0.0],PARAMETER[&quot;False_Northing&quot;,0.0],PARAMETER[&quot;"
    "Central_Meridian&quot;,0.0],PARAMETER[&quot;latitude_of_origin&quot;,0.0],UNIT[&quot;Meter&quot;,1.0]]</SRS>\n"
    "  <Metadata domain=\"ESRI\">\n    <MDI key=\"PyramidResamplingType\">NEAREST</MDI>\n  </Metadata>\n"
    "</PAMDataset>\n";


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
           WriteText(CString(imagePath) + ".aux.xml", geographic ? PRJ_GEOGRAPHIC : AUX_MERCATOR, error);
}

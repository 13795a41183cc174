#pragma once
// Map pixel schemes, tile keys, coordinate systems and the side files of
// exported images. CCoordinate is the spherical Web Mercator scheme and the
// home of every static conversion; the other schemes are its twins
// (geodex/Coordinate_baidu.h and the like).

#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <vector>

class QComboBox;
namespace Gdiplus {
class PointF;
}

// The pixel scheme of a map layer, passed as an int: 1, 7, 9, 10 Web Mercator;
// 2 ArcGIS; 3 geflat; 4 Baidu; 5 Tianditu; 6 Mapfan; 8 Sogou; 11 3D city.
// 0 and other values name no scheme.
using COORD_MAP = int;

// Georeference of an exported image, filled by the caller.
#pragma pack(push, 1)
struct GEO_TIFF {
    BYTE reserved[9];
    double originX;     // north-west corner in the unit of the projection
    double originY;
    double pixelWidth;  // both positive
    double pixelHeight;
    double corner1X;    // image corners in degrees (north-west first)
    double corner1Y;
    double corner2X;
    double corner2Y;
};
#pragma pack(pop)

class CCoordinate {
public:
    CCoordinate() = default;
    CCoordinate(const CCoordinate&) = default;
    CCoordinate& operator=(const CCoordinate&) = default;
    virtual ~CCoordinate();

    // Web Mercator world pixels, 256 << level a side, y down.
    static double LongitudeToPixel(double lon, int level);
    static double LatitudeToPixel(double lat, int level);
    static double PixelToLongitude(double px, int level);
    static double PixelToLatitude(double py, int level);
    // Longitude into (-180, 180], latitude held to [-90, 90].
    static void Normalize(double& lon, double& lat);
    // The same for a view position, and its zoom level into [2, 23].
    static void Normalize(CVec3Temp<double>& view);

    // A flat grid of 111319.49079327358 metres a degree on both axes.
    static double MeterToLongitude(int m);
    static double MeterToLatitude(int m);
    static int LongitudeToMeter(float lon);
    static int LatitudeToMeter(float lat);
    // North-west corner of Web Mercator tile (x, y).
    static void CalcImageCenter(long x, long y, int level, CVec2Temp<double>& out);

    // Tile keys: quadtree digits low (coarsest in bits 0-1), z = index * 23 +
    // level from bit 46.
    static unsigned __int64 Convert(int x, int y, int z);
    static void Convert(__int64 key, long& x, long& y);
    static void Convert(__int64 key, long& x, long& y, long& level, long& index);
    // North-west corner of the tile and its width in metres at the equator.
    static void Convert(__int64 key, double& lon, double& lat, double& metres);
    // "&x=%d&y=%d&z=%d", held until the next call on this object.
    const char* Convert(__int64 key);
    static unsigned __int64 ConvertIndex(short x, short y, int level, int row, unsigned __int64 base);
    static void GetMapServerURL_del(unsigned __int64 key, CString& url);
    const char* CalcURL(int level, double lon, double lat);
    void CalcURL(const char* text);
    void GetXYZ(const char* text, long& x, long& y, long& z);
    void GetImageOffset(int level, double lon, double lat, CSize& offset);
    // The work point of the URL functions (north-west corner of the last tile).
    const CVec2Temp<double>& WorkPoint() const { return m_pt; }

    // Eye distance of the 3D views for a zoom level, and back.
    static float ZoomToLookat(float level);
    static float LookatToZoom(float distance);

    // Coordinate systems: 0 WGS84 longitude/latitude (degrees), 1 Mercator,
    // 2 UTM (zone from the profile), 3 the custom system from a .prj file.
    static int GetCoordinateCount();
    static void GetCoordinate(QComboBox* box);
    static CString GetProjPlus(int index, int slot);
    // The coordinate-system choice dialog (geodex/DlgProjSelect.h), modal.
    static void ProjectSelect();
    // The system for a conversion: first asks through that dialog when
    // "CoordinateDefault" is set; -1 when the user cancelled.
    static int GetProjPrompted();
    // 1 when every point converted; 0 when src equals dst, count is not
    // positive, a system cannot be made, or a point failed (that point then
    // holds HUGE_VAL, the others their results).
    static int ConvertCoordnite(CVec2Temp<double>* points, int count, int src, int dst, int separateSlots);
    static int ConvertCoordnite(CVec3Temp<double>* points, int count, int src, int dst, int separateSlots);
    static int ConvertCoordnite(Gdiplus::PointF* points, int count, int src, int dst, int separateSlots);
    // From the text proj (or system index when proj is empty) to WGS84
    // longitude/latitude in degrees; a geographic source is read in degrees.
    static int ConvertCoordnite_lnglat(CVec2Temp<double>* points, int count, const char* proj, int index);
    static int ConvertCoordnite_lnglat(CVec3Temp<double>* points, int count, const char* proj, int index);
    // WGS84 degrees to ellipsoidal Mercator metres, in place; 1 on success.
    static int ConvertCoordniteLnglat2MCT(double& x, double& y);
    static const char* GetPrj(COORD_MAP scheme);
    // WGS84 degrees to metres of the Xian-80 three-degree Gauss-Krueger zone
    // of the longitude (or of the zone given), in place; 1 on success.
    static int ConvertCoordnite_80(double& lon, double& lat);
    static int ConvertCoordnite_80(double& lon, double& lat, int zone);
    static int GaussKruegerZone(double lon);

    // Side files of exported images, each through the atomic helper: TRUE
    // when every one of them was written, else FALSE with the reason in
    // *error (a file that failed keeps its old content).
    static BOOL WriteWorld(const char* path, GEO_TIFF& geo, CString* error = nullptr);
    static BOOL WritePrj(const char* imagePath, COORD_MAP scheme, CString* error = nullptr);

    // Zoom levels of Normalize.
    static constexpr double MIN_LEVEL = 2;
    static constexpr double MAX_LEVEL = 23;
    static constexpr double MAX_LEVEL_SET = 22.899999998509884;

private:
    CVec2Temp<double> m_pt;
    CString m_str;
};

// Asks the user for the .prj file of the custom coordinate system (a file-open
// dialog); true with the path, false on Cancel. Tests put an answerer in the
// dialog's place; an empty one restores the dialog. Returns the previous one.
using PrjFileAsker = std::function<bool(CString& path)>;
PrjFileAsker SetPrjFileAsker(PrjFileAsker asker);

// Map index of a tile key: 54 and 55 for the two 3D-city sources.
int GET_INDEX_FROM_URLID(unsigned __int64 key);

// A screen point of a view (centre view.x, view.y at zoom view.z, client size)
// to longitude/latitude.
void GetCroodinateByPosition(CVec2Temp<double>& out, CPoint& point, CVec3Temp<double>& view, CSize& size,
                             COORD_MAP scheme);
// Longitude/latitude points to screen points of the same view, through the
// projection pair of a scheme (its LongitudeToPixel and LatitudeToPixel).
void GetPositionByCroodinate(CVec2Temp<double>* coords, Gdiplus::PointF* points, int count,
                             CVec3Temp<double>& view, CSize& size, double (**pair)(double, int));
// The same into a vector, dropping points no farther than minSpacing from the
// last point kept.
void GetPositionByCroodinate(std::vector<CVec2Temp<double>>& coords, std::vector<Gdiplus::PointF>& points,
                             int minSpacing, CVec3Temp<double>& view, CSize& size, double (**pair)(double, int));
// World pixels of a scheme at a level, truncated toward zero.
void GetPixelFromCoord(CVec2Temp<double> coord, CPoint& out, COORD_MAP scheme, int level);
CPoint GetPixelFromCoord(double lon, double lat, int level, COORD_MAP scheme);
void GetCoordFromPixel(CVec2Temp<double>& out, CPoint pixel, COORD_MAP scheme, int level);

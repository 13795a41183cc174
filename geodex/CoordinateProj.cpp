// The coordinate systems of CCoordinate and their conversion through PROJ.

#include "geodex/Coordinate.h"

#include "assetlib/OSR.h"
#include "basekit/FileUtil.h"
#include "geodex/ProjTransform.h"
#include "opt/RegFile.h"
#include "win/MessageBox.h"

#include <QComboBox>
#include <QFileDialog>

#include <vector>

using namespace geodex;

namespace {

// Counts the listed systems only; GetProjPlus takes an index from here up as the custom one. The
// names must stay in the order of its indices.
constexpr int SYSTEM_COUNT = 3;
constexpr const char* SYSTEM_NAMES[SYSTEM_COUNT] = {"经纬度 - WGS84", "墨卡托 - WGS84", "UTM - WGS84"};
constexpr const char* TEXT_LNGLAT = "+proj=longlat +ellps=WGS84 +datum=WGS84";
constexpr const char* TEXT_MERCATOR = "+proj=merc +datum=WGS84";
constexpr const char* TEXT_UTM = "+proj=utm +zone=%d +ellps=WGS84 +datum=WGS84";
// Xian-80 three-degree Gauss-Krueger zone n: central meridian 3n, false
// easting n * 1,000,000 + 500,000 metres.
constexpr const char* TEXT_XIAN80_ZONE =
    "+proj=tmerc +lat_0=0 +lon_0=%d +k=1 +x_0=%d +y_0=0 +a=6378140 +b=6356755.288157528 +units=m +no_defs";

constexpr long DEFAULT_UTM_ZONE = 51;
constexpr const char* PRJ_FILTER = "坐标投影文件(*.prj)";
constexpr const char* PARSE_ERROR = "解析错误,是否重新输入?";

// A function-local static is built on first use, so a call during another file's static
// initialisation finds it ready.
PrjFileAsker& Asker()
{
    static PrjFileAsker asker;
    return asker;
}

bool AskPrjFile(CString& path)
{
    if (Asker())
        return Asker()(path);
    const QString chosen = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString::fromUtf8(PRJ_FILTER));
    if (chosen.isEmpty())
        return false;
    path = CString(chosen.toUtf8().toStdString());
    return true;
}

// Returns the PROJ text stored under PRJD, or asks for a .prj file until one parses, and stores
// it. Cancel or a No to the retry gives an empty text. Without theRegFile nothing is kept, so each
// call asks again.
CString CustomSystem()
{
    CString text = theRegFile ? theRegFile->GetString("PRJD", "") : CString();
    while (text.IsEmpty()) {
        CString path;
        if (!AskPrjFile(path))
            break;
        CString proj;
        // An empty result counts as a parse error, because callers get an empty text when the user
        // gives up.
        if (OSR::EsriToProj4(path, proj) && !proj.IsEmpty()) {
            if (theRegFile) {
                theRegFile->SetString("PRJN", GetFileName(path));
                theRegFile->SetString("PRJD", proj);
            }
            text = proj;
            break;
        }
        if (AfxMessageBox(PARSE_ERROR, MB_YESNO) != IDYES)
            break;
    }
    return text;
}

// x, y (and z) of the point types the conversions take.
template <class P>
struct Layout;
template <>
struct Layout<CVec2Temp<double>> {
    static constexpr bool hasZ = false;
};
template <>
struct Layout<CVec3Temp<double>> {
    static constexpr bool hasZ = true;
};

// Converts inside the caller's array, using the size of a point as the stride between coordinates.
// It takes the address of points[0], so callers must rule out null and an empty list first.
template <class P>
long Transform(PJ* transform, P* points, int count)
{
    double* z = nullptr;
    if constexpr (Layout<P>::hasZ)
        z = &points[0].z;
    return TransformPoints(transform, count, &points[0].x, sizeof(P), &points[0].y, sizeof(P), z, sizeof(P));
}

template <class P>
int ConvertBetween(P* points, int count, const CString& source, const CString& target)
{
    PJ* transform = ProjTransform(source, target);
    if (!transform)
        return 0;
    return Transform(transform, points, count) == 0 ? 1 : 0;
}

template <class P>
int ConvertSystems(P* points, int count, int src, int dst, int separateSlots)
{
    if (src == dst || count <= 0 || !points)
        return 0;
    // Slots select the profile entry of the UTM zone: with separateSlots the source reads utm84_0
    // and the target utm84_1, otherwise both read utm84_2. A custom system may open the file
    // dialog here.
    const CString source = CCoordinate::GetProjPlus(src, separateSlots ? 0 : 2);
    const CString target = CCoordinate::GetProjPlus(dst, separateSlots ? 1 : 2);
    return ConvertBetween(points, count, source, target);
}

template <class P>
int ConvertToLngLat(P* points, int count, const char* proj, int index)
{
    if (count <= 0 || !points)
        return 0;
    // A non-empty proj wins over index, which is then not looked at.
    const CString source = proj && *proj ? CString(proj) : CCoordinate::GetProjPlus(index, 2);
    return ConvertBetween(points, count, source, TEXT_LNGLAT);
}

} // namespace

PrjFileAsker SetPrjFileAsker(PrjFileAsker asker)
{
    // The old asker is moved out before the new one goes in, so the caller can pass the returned
    // value back to restore it.
    PrjFileAsker previous = std::move(Asker());
    Asker() = std::move(asker);
    return previous;
}

int CCoordinate::GetCoordinateCount() { return SYSTEM_COUNT; }

void CCoordinate::GetCoordinate(QComboBox* box)
{
    if (!box)
        return;
    box->clear();
    for (const char* name : SYSTEM_NAMES)
        box->addItem(QString::fromUtf8(name));
}

// A negative index gives an empty text. Slot matters only for UTM: slot 1 reads "utm84_1", and
// zone 51 is used when there is no profile.
CString CCoordinate::GetProjPlus(int index, int slot)
{
    CString text;
    if (index == 2) {
        CString key;
        key.Format("utm84_%d", slot);
        const long zone = theRegFile ? theRegFile->GetLong(key, DEFAULT_UTM_ZONE) : DEFAULT_UTM_ZONE;
        text.Format(TEXT_UTM, int(zone));
    } else if (index == 0) {
        text = TEXT_LNGLAT;
    } else if (index == 1) {
        text = TEXT_MERCATOR;
    } else if (index >= SYSTEM_COUNT) {
        text = CustomSystem();
    }
    return text;
}

int CCoordinate::ConvertCoordnite(CVec2Temp<double>* points, int count, int src, int dst, int separateSlots)
{
    return ConvertSystems(points, count, src, dst, separateSlots);
}

int CCoordinate::ConvertCoordnite(CVec3Temp<double>* points, int count, int src, int dst, int separateSlots)
{
    return ConvertSystems(points, count, src, dst, separateSlots);
}

int CCoordinate::ConvertCoordnite_lnglat(CVec2Temp<double>* points, int count, const char* proj, int index)
{
    return ConvertToLngLat(points, count, proj, index);
}

int CCoordinate::ConvertCoordnite_lnglat(CVec3Temp<double>* points, int count, const char* proj, int index)
{
    return ConvertToLngLat(points, count, proj, index);
}

int CCoordinate::ConvertCoordniteLnglat2MCT(double& x, double& y)
{
    // Works on a copy so that x and y keep their degrees when the conversion fails; a failed point
    // would otherwise hold HUGE_VAL.
    CVec2Temp<double> p(x, y);
    if (!ConvertBetween(&p, 1, TEXT_LNGLAT, TEXT_MERCATOR))
        return 0;
    x = p.x;
    y = p.y;
    return 1;
}

const char* CCoordinate::GetPrj(COORD_MAP scheme) { return scheme == 5 ? TEXT_LNGLAT : TEXT_MERCATOR; }

// Rounds to the nearest central meridian for eastern longitudes: 116.4 / 3 + 0.5 is 39.3, so zone
// 39, which runs from 115.5 to 118.5 degrees.
int CCoordinate::GaussKruegerZone(double lon) { return int(lon * 0.3333333333333333 + 0.5); }

int CCoordinate::ConvertCoordnite_80(double& lon, double& lat) { return ConvertCoordnite_80(lon, lat, GaussKruegerZone(lon)); }

int CCoordinate::ConvertCoordnite_80(double& lon, double& lat, int zone)
{
    CString zoneText;
    // Zone 39 gets the central meridian 117 and the false easting 39500000, so the leading digits
    // of an easting name its zone.
    zoneText.Format(TEXT_XIAN80_ZONE, zone * 3, zone * 1000000 + 500000);
    // Longitude goes in as x and comes out as the easting, latitude as the northing; the caller's
    // values change only on success.
    CVec2Temp<double> p(lon, lat);
    if (!ConvertBetween(&p, 1, TEXT_LNGLAT, zoneText))
        return 0;
    lon = p.x;
    lat = p.y;
    return 1;
}

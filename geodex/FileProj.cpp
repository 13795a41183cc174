/*
 * Turns a .prj file into PROJ text. ImportPrj keeps the raw text in m_strWkt and scans a
 * lower-cased, joined copy of it for names and parameters. GetProj4, called afterwards, first lets
 * OwnProjText build the text from those fields for the few projections it knows, and otherwise
 * hands the raw WKT to PROJ. A system that cannot be expressed comes back as the text "error", so
 * callers must compare the result with it.
 */
#include "geodex/FileProj.h"

#include "basekit/FileUtil.h"
#include "geodex/Coordinate.h"
#include "geodex/ProjTransform.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* ERROR_TEXT = "error";

// Numbers of the PROJ text: every digit of the double, in the C locale.
CString Number(double v) { return FloatToString(v); }

// A .prj is a few hundred bytes; a larger one is no coordinate system.
constexpr std::streamsize MAX_PRJ_BYTES = 64 * 1024;

// PROJ reads ESRI and OGC WKT alike (CGCS2000 and its Gauss-Krueger zones,
// Web Mercator, ...); its PROJ text of the system, or "error".
CString ProjTextOfWkt(const std::string& wkt)
{
    if (wkt.empty())
        return ERROR_TEXT;
    PJ_CONTEXT* context = geodex::ProjContext();
    // Held until the function returns. Since crs is declared later, it is destroyed first, while
    // the gate is still held.
    const geodex::ProjGate gate;
    const char* const options[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST warnings = nullptr, errors = nullptr;
    geodex::PJPtr crs(proj_create_from_wkt(context, wkt.c_str(), options, &warnings, &errors));
    // The lists belong to the caller and must be freed even when parsing fails; success is judged
    // by crs alone.
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    // WKT can also describe a lone ellipsoid or datum, which parses well but is no coordinate
    // system.
    if (!crs || !proj_is_crs(crs.get()))
        return ERROR_TEXT;
    // The text belongs to crs and dies with it, so it is copied into a string below. It is null
    // when the system has no PROJ form.
    const char* text = proj_as_proj_string(context, crs.get(), PJ_PROJ_5, nullptr);
    if (!text || !*text)
        return ERROR_TEXT;
    // The conversions add the crs type themselves.
    std::string s = text;
    const std::string type = " +type=crs";
    if (const size_t at = s.find(type); at != std::string::npos)
        s.erase(at, type.size());
    return CString(s);
}

} // namespace

CFileProj::CFileProj() = default;

CFileProj::~CFileProj() = default;

void CFileProj::Reset() { *this = CFileProj(); }

// Returns 0 only when the file cannot be opened. A cut-off or oversized file still gives 1 with
// whatever fields were found, so only GetProj4 tells whether the system is usable.
int CFileProj::ImportPrj(const char* path)
{
    Reset();
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in)
        return 0;
    std::string buffer, line;
    m_strWkt.Empty();
    std::string raw;
    while (raw.size() <= size_t(MAX_PRJ_BYTES) && std::getline(in, line)) {
        // The raw copy keeps case and line breaks for PROJ, while the scan uses the trimmed,
        // lower-cased lines joined into one text.
        raw += line;
        raw += '\n';
        CString l(line);
        l.Trim();
        l.MakeLower();
        buffer += l.str();
    }
    // When the limit is passed m_strWkt stays empty, and the PROJ fallback then answers "error".
    if (raw.size() <= size_t(MAX_PRJ_BYTES))
        m_strWkt = CString(raw);

    struct NameKey {
        const char* key;
        CString CFileProj::*field;
    };
    // A later match overwrites an earlier one. In a projected system the degree unit of the inner
    // GEOGCS comes first and the linear unit last, so m_strUnit ends up as "meter"; a purely
    // geographic file leaves "degree".
    const NameKey names[] = {
        {"projcs[", &CFileProj::m_strProjcs},     {"projection[", &CFileProj::m_strProjection},
        {"geogcs[", &CFileProj::m_strGeogcs},     {"datum[", &CFileProj::m_strDatum},
        {"spheroid[", &CFileProj::m_strSpheroid}, {"unit[", &CFileProj::m_strUnit},
    };
    struct NumberKey {
        const char* key;
        double CFileProj::*field;
    };
    const NumberKey numbers[] = {
        {"central_meridian", &CFileProj::m_dCentralMeridian},
        {"false_easting", &CFileProj::m_dFalseEasting},
        {"false_northing", &CFileProj::m_dFalseNorthing},
        {"latitude_of_origin", &CFileProj::m_dLatitudeOfOrigin},
        {"standard_parallel_1", &CFileProj::m_dStandardParallel1},
        {"standard_parallel_2", &CFileProj::m_dStandardParallel2},
        {"scale_factor", &CFileProj::m_dScaleFactor},
    };
    // compare throws when the start lies beyond the text, which the loop condition rules out. Near
    // the end a shorter remainder simply does not match.
    auto startsWith = [&](size_t at, const char* key) { return buffer.compare(at, std::strlen(key), key) == 0; };

    size_t i = 0;
    while (i < buffer.size()) {
        bool matched = false;
        for (const NameKey& k : names) {
            if (!startsWith(i, k.key))
                continue;
            const size_t open = buffer.find('"', i + std::strlen(k.key));
            const size_t close = open == std::string::npos ? open : buffer.find('"', open + 1);
            if (close == std::string::npos)
                return 1;
            this->*k.field = CString(buffer.substr(open + 1, close - open - 1));
            // Continues behind the closing quote, so that a key word inside a name is not taken
            // for a key.
            i = close + 1;
            matched = true;
            break;
        }
        if (matched)
            continue;
        for (const NumberKey& k : numbers) {
            if (!startsWith(i, k.key))
                continue;
            // The value follows the comma after the parameter name: from "central_meridian",117.0]
            // the number 117 is read.
            const size_t comma = buffer.find(',', i + std::strlen(k.key));
            if (comma == std::string::npos)
                return 1;
            this->*k.field = ParseDoubleC(buffer.c_str() + comma + 1);
            i = comma + 1;
            matched = true;
            break;
        }
        if (!matched)
            ++i;
    }
    return 1;
}

CString CFileProj::GetProj4()
{
    CString own = OwnProjText();
    if (own != ERROR_TEXT)
        return own;
    return ProjTextOfWkt(m_strWkt.str());
}

CString CFileProj::OwnProjText() const
{
    // The names are lower case because ImportPrj lowered the whole text. Albers and transverse
    // Mercator also require the datum, since their text states +datum=WGS84; Lambert names only
    // the ellipsoid.
    const bool wgs84 = m_strSpheroid == "wgs_1984";
    const bool wgs84Datum = wgs84 && m_strDatum == "d_wgs_1984";
    // Without a projection name the system is taken as geographic, and only the WGS 84 spheroid is
    // answered here.
    if (m_strProjection.IsEmpty())
        return wgs84 ? CCoordinate::GetProjPlus(0, 0) : CString(ERROR_TEXT);

    CString text;
    if (m_strProjection == "lambert_conformal_conic") {
        if (!wgs84)
            return ERROR_TEXT;
        // The false easting and northing belong to the system too: without
        // them a shifted grid imports shifted.
        text = "+proj=lcc";
        text += " +ellps=WGS84";
        text += " +lat_0=" + Number(m_dLatitudeOfOrigin);
        text += " +lat_1=" + Number(m_dStandardParallel1);
        text += " +lat_2=" + Number(m_dStandardParallel2);
        text += " +lon_0=" + Number(m_dCentralMeridian);
        text += " +x_0=" + Number(m_dFalseEasting);
        text += " +y_0=" + Number(m_dFalseNorthing);
    } else if (m_strProjection == "gauss_kruger") {
        if (m_strSpheroid != "xian_1980")
            return ERROR_TEXT;
        text = "+proj=tmerc";
        // Xian 1980 is written out by its two axes instead of an ellipsoid name.
        text += " +a=6378140 +b=6356755.288157528";
        text += " +lat_0=" + Number(m_dLatitudeOfOrigin);
        text += " +lon_0=" + Number(m_dCentralMeridian);
        text += " +x_0=" + Number(m_dFalseEasting);
        text += " +y_0=" + Number(m_dFalseNorthing);
    } else if (m_strProjection == "albers") {
        if (!wgs84Datum)
            return ERROR_TEXT;
        text = "+proj=aea";
        text += " +ellps=WGS84";
        text += " +datum=WGS84";
        text += " +lat_0=" + Number(m_dLatitudeOfOrigin);
        text += " +lat_1=" + Number(m_dStandardParallel1);
        text += " +lat_2=" + Number(m_dStandardParallel2);
        text += " +lon_0=" + Number(m_dCentralMeridian);
        text += " +x_0=" + Number(m_dFalseEasting);
        text += " +y_0=" + Number(m_dFalseNorthing);
    } else if (m_strProjection == "transverse_mercator") {
        if (!wgs84Datum)
            return ERROR_TEXT;
        text = "+proj=tmerc";
        text += " +ellps=WGS84";
        text += " +datum=WGS84";
        text += " +lat_0=" + Number(m_dLatitudeOfOrigin);
        text += " +lon_0=" + Number(m_dCentralMeridian);
        text += " +x_0=" + Number(m_dFalseEasting);
        text += " +y_0=" + Number(m_dFalseNorthing);
        // The scale matters for grids such as UTM, whose 0.9996 differs from PROJ's default of 1.
        text += " +k=" + Number(m_dScaleFactor);
    } else {
        return ERROR_TEXT;
    }

    // Any other unit, such as feet, is refused here instead of being passed off as metres, and
    // GetProj4 then leaves the system to PROJ.
    if (m_strUnit == "meter")
        text += " +units=m";
    else if (m_strUnit != "degree")
        return ERROR_TEXT;
    text += " +no_defs";
    return text;
}

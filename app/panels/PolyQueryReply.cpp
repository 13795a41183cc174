/*
 * Builds the ArcGIS query address and turns the replies of both kinds of source into named
 * polygons. Neither parser builds a document tree: each walks forward from separator to separator,
 * reads the numbers between them and hands every ring to Deliver, which names it, drops it if it
 * is too short and sets its bound. Results are appended to out, which is not cleared here. Where a
 * reply breaks off, reading stops without an error.
 */
#include "app/panels/PolyQueryReply.h"

#include "basekit/FileUtil.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// atoi without its overflow: the value clamped to int.
int LeadingInt(const char* p)
{
    // Text that does not start with a number gives 0, which the callers take as no polygons or no
    // vertices.
    const long v = std::strtol(p, nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : int(v));
}

// Keeps the polygon when it has more than one vertex.
void Deliver(CDIPolygon& polygon, const CString& name, int index, std::vector<CDIPolygon>& out)
{
    // The index is used up even when the polygon is dropped below, so the names can have gaps: if
    // the second of three has one vertex, the kept ones are "text" and "text-2".
    polygon.m_strName = CPolyQueryReply::PolygonName(name, index);
    if (polygon.m_vCoords.size() > 1) {
        polygon.CalcBound();
        out.push_back(polygon);
    }
}

// The query paths of sources 1 to 3; "%s" is the encoded name.
constexpr const char* kArcgisPaths[] = {
    "/arcgis/rest/services/ch/MapServer/3/query?f=json&where=NAME%%20like%%20'%%25%s%%25'&returnGeometry=true"
    "&spatialRel=esriSpatialRelEnvelopeIntersects&outFields=&callback=dojo.io.script.jsonp_dojoIoScript7._jsonpCallback",
    "/arcgis/rest/services/ch/MapServer/4/query?f=json&where=NAME%%20like%%20'%%25%s%%25'&returnGeometry=true"
    "&spatialRel=esriSpatialRelEnvelopeIntersects&outFields=&callback=dojo.io.script.jsonp_dojoIoScript8._jsonpCallback",
    "/arcgis/rest/services/ch/MapServer/5/query?f=json&where=CNAME%%20like%%20'%%25%s%%25'&returnGeometry=true"
    "&spatialRel=esriSpatialRelEnvelopeIntersects&outFields=&callback=dojo.io.script.jsonp_dojoIoScript10._jsonpCallback",
};

} // namespace

CString CPolyQueryReply::PolygonName(const CString& name, int index)
{
    if (index == 0)
        return name;
    CString text;
    text.Format("%s-%d", name.GetString(), index);
    return text;
}

void CPolyQueryReply::ParseScriptReply(const char* text, const CString& name, std::vector<CDIPolygon>& out)
{
    const char* p = text ? text : "";
    // 1.
    const int count = LeadingInt(p);
    // The number is not checked for what follows it; the search moves on to the next separator,
    // and a missing one ends the reading.
    p = std::strchr(p, ';');
    if (!p)
        return;
    ++p;
    // 2.
    for (int k = 0; k < count; ++k) {
        CDIPolygon polygon;
        polygon.m_vCoords.clear();
        const int n = LeadingInt(p);
        p = std::strchr(p, ':');
        if (!p)
            return;
        ++p;
        bool broken = false;
        for (int i = 0; i < n && !broken; ++i) {
            const double lon = std::atof(p);
            p = std::strchr(p, ',');
            if (!p) {
                broken = true;
                break;
            }
            ++p;
            // atof stops at the first character that cannot belong to a number, here the ';', so
            // the text need not be cut up.
            CVec2Temp<double> point(lon, std::atof(p));
            polygon.SetCoord(point);
            p = std::strchr(p, ';');
            if (!p)
                broken = true;
            else
                ++p;
        }
        Deliver(polygon, name, k, out);
        // Tested after the delivery, so a polygon cut off in its vertices is still kept when two
        // or more were read: "1;3:1,2;3,4" gives one polygon with (1,2) and (3,4).
        if (broken)
            return;
    }
}

CString CPolyQueryReply::ArcgisQueryUrl(const char* base, int source, const char* name)
{
    if (source < SOURCE_PROVINCE || source > SOURCE_COUNTY)
        return CString();
    CString literal(name ? name : "");
    // Doubled before the encoding, so that a'b reaches the service as a''b and the quote does not
    // close the literal.
    literal.Replace("'", "''");
    CString root(base ? base : "");
    // The paths begin with '/', so slashes at the end of base are removed to avoid a double one.
    while (!root.IsEmpty() && root.Right(1) == "/")
        root = root.Left(root.GetLength() - 1);
    CString path;
    // Source 1 takes entry 0. Format turns each "%%" into "%", so the name ends up between two
    // "%25", which the service decodes to the LIKE wildcard on either side.
    path.Format(kArcgisPaths[source - SOURCE_PROVINCE], ConvertGBKToUtf8URL(literal).GetString());
    return root + path;
}

void CPolyQueryReply::ParseArcgisReply(const char* data, size_t size, const CString& name, std::vector<CDIPolygon>& out)
{
    if (!data || size == 0)
        return;
    // A terminated copy of exactly the received bytes: no number is read
    // past them.
    const std::string text(data, size);
    const char* s = text.c_str();
    size_t pos = 0;
    int index = 0;
    while (pos < size) {
        // 1.
        if (text.compare(pos, 4, "],[[") == 0) {
            // The previous ring left pos on its closing ']'. In "],[[" the fourth character opens
            // the first point of the next ring, so 3 steps reach it.
            pos += 3;
        } else {
            const size_t at = text.find("rings", pos);
            if (at == std::string::npos)
                return;
            // In rings":[[[ the third bracket, which opens the first point, is 9 characters after
            // the 'r'. If the text there differs, the loop below reads no points and the search
            // goes on.
            pos = at + 9;
        }
        // 2.
        CDIPolygon polygon;
        polygon.m_vCoords.clear();
        bool ended = false;
        while (pos < size && s[pos] == '[') {
            ++pos;
            const double lon = std::atof(s + pos);
            const size_t comma = text.find(',', pos);
            if (comma == std::string::npos) {
                ended = true;
                break;
            }
            CVec2Temp<double> point(lon, std::atof(s + comma + 1));
            polygon.SetCoord(point);
            const size_t close = text.find(']', comma + 1);
            if (close == std::string::npos) {
                ended = true;
                break;
            }
            pos = close;
            // Two brackets in a row close the point and the ring; pos stays on the second for the
            // "],[[" test. Otherwise "]," is skipped to reach the next point.
            if (pos + 1 < size && s[pos + 1] == ']') {
                ++pos;
                break;
            }
            pos += 2;
        }
        // 3.
        Deliver(polygon, name, index++, out);
        // As in the script reply, the points read before the break have already been delivered.
        if (ended)
            return;
    }
}

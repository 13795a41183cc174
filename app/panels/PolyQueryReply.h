#pragma once
// The boundary query panel's readers of outside bytes and its request
// address: the script page's reply, the ArcGIS REST service's query address
// and its reply. Polygons are named after the query text: the first of a
// reply takes the text, the k-th after it "text-k" (k counts every polygon
// read, kept or not); only polygons of more than one vertex are kept, each
// with its bound.

#include "planview/DIPolygon.h"
#include "win/String.h"

#include <cstddef>
#include <vector>

class CPolyQueryReply {
public:
    // Sources of the panel's drop list: the script page, then the three
    // administrative layers of the ArcGIS service.
    enum SOURCE { SOURCE_SCRIPT = 0, SOURCE_PROVINCE = 1, SOURCE_CITY = 2, SOURCE_COUNTY = 3 };
    // The reply buffer of an ArcGIS query.
    static constexpr int ARCGIS_BUFFER = 1048576;

    // "count;" then per polygon "n:" and n times "lon,lat;". A text that
    // breaks off ends reading; the polygons completed before are kept.
    static void ParseScriptReply(const char* text, const CString& name, std::vector<CDIPolygon>& out);

    // The query of that source (1 to 3) for the name below base ("scheme://
    // host:port"); empty for any other source. The name stays one literal of
    // the where clause (quotes doubled) and goes as its UTF-8 bytes,
    // percent-encoded.
    static CString ArcgisQueryUrl(const char* base, int source, const char* name);

    // The rings of the features in the first size bytes of a reply, a
    // polygon each; never reads past size.
    static void ParseArcgisReply(const char* data, size_t size, const CString& name, std::vector<CDIPolygon>& out);

    // The name of the polygon at that place of a reply.
    static CString PolygonName(const CString& name, int index);
};

// The boundary query's two replies as the page reads them: the script page's
// text and the ArcGIS service's bytes, never read past their end.

#include "FuzzSupport.h"

#include "app/panels/PolyQueryReply.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<CDIPolygon> out;
    // An exact-size copy, so that a read past the end trips the sanitizer.
    std::vector<char> bytes(data, data + size);
    CPolyQueryReply::ParseArcgisReply(bytes.data(), bytes.size(), "名", out);
    const size_t rings = out.size();
    // The script reply is text: it ends at its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CPolyQueryReply::ParseScriptReply(text.c_str(), "名", out);
    for (const CDIPolygon& polygon : out)
        if (polygon.m_vCoords.size() < 2)
            std::abort(); // only polygons of two vertices and more are kept
    (void)rings;
    return 0;
}

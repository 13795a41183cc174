// The "分解" reader: one list row per placemark and folder of a KML file,
// then the coordinates of every row.

#include "FuzzSupport.h"

#include "transfile/DlgKmz.h"

#include <vector>

namespace {
struct Rows : CDlgKmz {
    using CDlgKmz::ImportKml;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    static Rows* rows = new Rows();
    rows->ImportKml(fuzz::WriteFile("rows.kml", data, size).c_str());
    for (const auto& place : rows->Places()) {
        std::vector<CVec3Temp<double>> points;
        place->GetCoords(points);
    }
    return 0;
}

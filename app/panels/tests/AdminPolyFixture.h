#pragma once
// Boundary shapefiles written with GDAL in the import layout: folder/D/Di.shp.

#include "app/panels/AdminPolyAdo.h"

#include <filesystem>
#include <string>
#include <vector>

namespace admin_poly_testing {

struct FIXTURE_AREA {
    std::vector<std::string> names; // levels 0 to i (level 0: the one name)
    ADMIN_RINGS rings;              // each written as a polygon of its own
};

// A closed square ring of that corner and side (five points).
std::vector<Gdiplus::PointF> Square(float x, float y, float side);

// Writes folder/dir/dir<level>.shp with the level's name columns.
void WriteLevel(const std::filesystem::path& folder, const std::string& dir, int level,
                const std::vector<FIXTURE_AREA>& areas);

// Two countries, "CI" (Côte d'Ivoire, one ring) and "GH" (Ghana, three rings),
// each with a level-1 area "Centre"; level 2 has one area under each "Centre"
// and one whose level-1 name ("Nowhere") matches nothing.
void WriteTwoCountries(const std::filesystem::path& folder);

} // namespace admin_poly_testing

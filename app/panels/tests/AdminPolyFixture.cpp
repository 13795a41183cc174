/*
 * Builds small shapefiles through the GDAL C interface for the import tests to read.
 * WriteTwoCountries describes the areas with Square and calls WriteLevel once for each country and
 * level, which writes one file named after the folder and the level, such as CI/CI0.shp. The names
 * and shapes are what the tests' expected counts and parents rest on, so a change here has to be
 * matched there.
 */
#include "app/panels/tests/AdminPolyFixture.h"

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

namespace admin_poly_testing {

// Five points, going up from the start corner and then right; the last repeats the first so that
// the ring is closed.
std::vector<Gdiplus::PointF> Square(float x, float y, float side)
{
    return {{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}, {x, y}};
}

void WriteLevel(const std::filesystem::path& folder, const std::string& dir, int level,
                const std::vector<FIXTURE_AREA>& areas)
{
    GDALAllRegister();
    const std::filesystem::path sub = folder / dir;
    std::filesystem::create_directories(sub);
    const std::string path = (sub / (dir + std::to_string(level) + ".shp")).string();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // A failed ASSERT only leaves this function; the caller carries on with the next file.
    ASSERT_NE(driver, nullptr);
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    const char* options[] = {"ENCODING=UTF-8", nullptr};
    OGRLayerH layer = GDALDatasetCreateLayer(ds, (dir + std::to_string(level)).c_str(), nullptr, wkbMultiPolygon,
                                             const_cast<char**>(options));
    ASSERT_NE(layer, nullptr);
    std::vector<std::string> columns;
    // Level 0 has the single column "Name_engli"; level 2 has Name_0, Name_1 and Name_2, from the
    // country down to the area itself.
    if (level == 0)
        columns.push_back("Name_engli");
    else
        for (int l = 0; l <= level; ++l)
            columns.push_back("Name_" + std::to_string(l));
    for (const std::string& column : columns) {
        OGRFieldDefnH field = OGR_Fld_Create(column.c_str(), OFTString);
        OGR_Fld_SetWidth(field, 80);
        OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
    }
    for (const FIXTURE_AREA& area : areas) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        // Names go to columns by position, and columns without a name stay unset.
        for (size_t i = 0; i < columns.size() && i < area.names.size(); ++i)
            OGR_F_SetFieldString(feature, int(i), area.names[i].c_str());
        OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiPolygon);
        // Each ring becomes a polygon of its own, so a second ring is another part of the area and
        // not a hole.
        for (const auto& ring : area.rings) {
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGRGeometryH linear = OGR_G_CreateGeometry(wkbLinearRing);
            for (const Gdiplus::PointF& p : ring)
                OGR_G_AddPoint_2D(linear, p.X, p.Y);
            // The "Directly" calls hand over ownership, so only the feature is destroyed at the
            // end.
            OGR_G_AddGeometryDirectly(polygon, linear);
            OGR_G_AddGeometryDirectly(multi, polygon);
        }
        OGR_F_SetGeometryDirectly(feature, multi);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    // Closing writes out what is still buffered; the importer could otherwise find an incomplete
    // file.
    GDALClose(ds);
}

void WriteTwoCountries(const std::filesystem::path& folder)
{
    const std::string ci = "Côte d'Ivoire";
    WriteLevel(folder, "CI", 0, {{{ci}, {Square(-8, 5, 2)}}});
    WriteLevel(folder, "CI", 1, {{{ci, "Lagunes"}, {Square(-5, 5, 1)}}, {{ci, "Centre"}, {Square(-6, 6, 1)}}});
    WriteLevel(folder, "CI", 2, {{{ci, "Centre", "Yamoussoukro"}, {Square(-6, 6, 0.5f)}}});
    WriteLevel(folder, "GH", 0, {{{"Ghana"}, {Square(-3, 5, 1), Square(-2, 6, 1), Square(-1, 7, 1)}}});
    WriteLevel(folder, "GH", 1, {{{"Ghana", "Centre"}, {Square(-2, 6, 1)}}});
    // "Nowhere" is deliberately absent from level 1, which gives the import a parent name it
    // cannot find.
    WriteLevel(folder, "GH", 2, {{{"Ghana", "Centre", "Cape Coast"}, {Square(-2, 6, 0.5f)}},
                                 {{"Ghana", "Nowhere", "Accra"}, {Square(-1, 7, 0.5f)}}});
}

} // namespace admin_poly_testing

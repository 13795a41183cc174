// Builds the boundary library the program ships: reads Natural Earth's
// countries and first-level divisions (QGIS' world_map.gpkg), writes them in
// the library's import layout (a folder a country with its level-0 and
// level-1 shapefiles, names in Chinese where iso-codes has them), and runs
// the library's own import over that folder into "data/wap0.dat" ...
// "data/wap5.dat" of the given program folder.
//
//   world-boundaries <world_map.gpkg> <iso-codes json folder> <locale folder>
//                    <work folder> <program folder>

#include "IsoNames.h"

#include "app/panels/AdminPolyAdo.h"
#include "app/panels/AdminPolyImport.h"

#include <gdal.h>
#include <ogr_api.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The handles are plain void pointers, so a unique_ptr with this deleter can own one and skips the
// call for a null handle. Closing is also what completes the files of a dataset that was being
// written.
struct DatasetClose {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<void, DatasetClose>;
struct FeatureDestroy {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using FeaturePtr = std::unique_ptr<void, FeatureDestroy>;
struct GeometryDestroy {
    void operator()(OGRGeometryH g) const { OGR_G_DestroyGeometry(g); }
};
using GeometryPtr = std::unique_ptr<void, GeometryDestroy>;

// The name of a country without one in either list.
constexpr const char* UNNAMED_COUNTRY = "Other areas";
// Wide enough for any name in UTF-8.
constexpr int NAME_WIDTH = 254;

// One record to write. The names stand in column order, {country} for level 0 and {country,
// division} for level 1, and the geometry is null when the source feature has none.
struct AREA {
    std::vector<std::string> names;
    GeometryPtr geometry;
};

// What goes into one folder. Source features whose codes give the same folder name share an entry,
// so level0 can hold more than one area.
struct COUNTRY {
    std::string name;
    std::vector<AREA> level0, level1;
};

// A missing column, an unset field and a null all read as empty, so callers need a single test
// before they fall back to another name. The text is copied because GDAL's pointer belongs to the
// feature.
std::string Field(OGRFeatureH feature, const char* name)
{
    const int i = OGR_F_GetFieldIndex(feature, name);
    if (i < 0 || !OGR_F_IsFieldSetAndNotNull(feature, i))
        return {};
    return OGR_F_GetFieldAsString(feature, i);
}

// The code as a folder name: letters, digits and '-' only.
std::string FolderName(const std::string& code)
{
    std::string out;
    // "CN" and "-99" stay as they are, while "A/B" becomes "A_B". The cast matters because isalnum
    // is undefined for negative char values.
    for (char c : code)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '_';
    return out.empty() ? "_" : out;
}

// Writes one level of a country as folder/dir/dir<level>.shp, for example F/CN/CN1.shp. A level
// without areas succeeds and leaves no file. The dataset is closed when ds goes out of scope, on
// the failing paths too.
bool WriteShapefile(const fs::path& folder, const std::string& dir, int level, const std::vector<AREA>& areas)
{
    if (areas.empty())
        return true;
    const std::string path = (folder / dir / (dir + std::to_string(level) + ".shp")).string();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    DatasetPtr ds(driver ? GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
    if (!ds)
        return false;
    const char* options[] = {"ENCODING=UTF-8", nullptr};
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), (dir + std::to_string(level)).c_str(), nullptr, wkbMultiPolygon,
                                             const_cast<char**>(options));
    if (!layer)
        return false;
    // Level 0 has the single column Name_engli and level 1 has Name_0 and Name_1. Shapefile column
    // names hold at most ten characters, and Name_engli is exactly ten.
    std::vector<std::string> columns;
    if (level == 0)
        columns.push_back("Name_engli");
    else
        for (int l = 0; l <= level; ++l)
            columns.push_back("Name_" + std::to_string(l));
    for (const std::string& column : columns) {
        OGRFieldDefnH field = OGR_Fld_Create(column.c_str(), OFTString);
        OGR_Fld_SetWidth(field, NAME_WIDTH);
        // The layer keeps its own copy of the definition, so it is destroyed before the result is
        // looked at and a failure leaks nothing.
        const OGRErr made = OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        if (made != OGRERR_NONE)
            return false;
    }
    for (const AREA& area : areas) {
        FeaturePtr feature(OGR_F_Create(OGR_L_GetLayerDefn(layer)));
        for (size_t i = 0; i < columns.size() && i < area.names.size(); ++i)
            OGR_F_SetFieldString(feature.get(), int(i), area.names[i].c_str());
        // OGR_F_SetGeometry copies the geometry, so the area still owns its own.
        if (area.geometry)
            OGR_F_SetGeometry(feature.get(), area.geometry.get());
        if (OGR_L_CreateFeature(layer, feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// Returns 2 for wrong arguments, 1 for a failed step or a record count that does not match, and 0
// when each feature read became one record.
int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <world_map.gpkg> <iso-codes json folder> <locale folder> <work folder> <program folder>\n",
                     argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    CIsoNames iso;
    if (!iso.Load(argv[2], argv[3])) {
        std::fprintf(stderr, "world-boundaries: cannot read the ISO 3166 lists in %s\n", argv[2]);
        return 1;
    }
    GDALAllRegister();
    const char* drivers[] = {"GPKG", nullptr};
    DatasetPtr source(GDALOpenEx(argv[1], GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    OGRLayerH countriesLayer = source ? GDALDatasetGetLayerByName(source.get(), "countries") : nullptr;
    OGRLayerH divisionsLayer = source ? GDALDatasetGetLayerByName(source.get(), "states_provinces") : nullptr;
    if (!countriesLayer || !divisionsLayer) {
        std::fprintf(stderr, "world-boundaries: %s has no layers countries and states_provinces\n", argv[1]);
        return 1;
    }

    // Keyed by folder name. A division whose country has no feature of its own still creates an
    // entry here, which the second loop then has to name.
    std::map<std::string, COUNTRY> countries;
    int countryCount = 0, divisionCount = 0;
    OGR_L_ResetReading(countriesLayer);
    for (FeaturePtr f(OGR_L_GetNextFeature(countriesLayer)); f; f.reset(OGR_L_GetNextFeature(countriesLayer))) {
        const std::string code = Field(f.get(), "iso_a2");
        std::string name = iso.CountryName(code);
        if (name.empty())
            name = Field(f.get(), "NAME");
        if (name.empty())
            name = UNNAMED_COUNTRY;
        // For features that share a folder the last name becomes the country's name, the one its
        // divisions are filed under, while each level-0 area keeps the name of its own feature.
        COUNTRY& country = countries[FolderName(code)];
        country.name = name;
        OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
        // The geometry belongs to the feature, which is destroyed when the loop moves on, so the
        // area takes a clone.
        country.level0.push_back(AREA{{name}, GeometryPtr(g ? OGR_G_Clone(g) : nullptr)});
        ++countryCount;
    }
    OGR_L_ResetReading(divisionsLayer);
    for (FeaturePtr f(OGR_L_GetNextFeature(divisionsLayer)); f; f.reset(OGR_L_GetNextFeature(divisionsLayer))) {
        const std::string code = Field(f.get(), "iso_a2");
        COUNTRY& country = countries[FolderName(code)];
        if (country.name.empty()) {
            country.name = iso.CountryName(code);
            if (country.name.empty())
                country.name = UNNAMED_COUNTRY;
        }
        // The order counts twice: all three names are offered to the ISO lookup, and when that
        // finds nothing the first one that is not empty is used as it stands.
        const std::vector<std::string> english = {Field(f.get(), "name"), Field(f.get(), "gn_name"),
                                                  Field(f.get(), "woe_name")};
        std::string name = iso.DivisionName(code, english);
        for (const std::string& e : english)
            if (name.empty())
                name = e;
        // A division without any name is named after its country by the reader.
        OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
        country.level1.push_back(AREA{{country.name, name}, GeometryPtr(g ? OGR_G_Clone(g) : nullptr)});
        ++divisionCount;
    }

    // The layout gets a subfolder of its own, so that clearing the previous run leaves the rest of
    // the work folder alone.
    const fs::path work = fs::path(argv[4]) / "F";
    std::error_code ec;
    fs::remove_all(work, ec);
    for (const auto& [folder, country] : countries) {
        fs::create_directories(work / folder, ec);
        if (ec || !WriteShapefile(work, folder, 0, country.level0) || !WriteShapefile(work, folder, 1, country.level1)) {
            std::fprintf(stderr, "world-boundaries: cannot write the shapefiles of %s\n", folder.c_str());
            return 1;
        }
    }
    const double layoutSeconds = Seconds(start);

    // A fresh library: the import adds to what it finds.
    std::string program = argv[5];
    // An empty argument gets no slash, since that would turn it into the root folder.
    if (!program.empty() && program.back() != '/')
        program += '/';
    for (int level = 0; level < CAdminPolyAdo::LEVELS; ++level) {
        const CString path = CAdminPolyAdo::LevelDatabasePath(program.c_str(), level);
        // Removing a file that is not there is no error. The journal goes too, because SQLite
        // would take one left by an interrupted run as belonging to the new database of that name.
        fs::remove(path.str(), ec);
        fs::remove(path.str() + "-journal", ec);
    }
    const auto importStart = std::chrono::steady_clock::now();
    CAdminPolyImport job(program.c_str());
    if (!job.Run(work.string().c_str())) {
        std::fprintf(stderr, "world-boundaries: the import into %sdata failed\n", program.c_str());
        return 1;
    }
    std::printf("world-boundaries: %d countries, %d divisions; %d records imported; layout %.2f s, import %.2f s\n",
                countryCount, divisionCount, job.m_nRecords, layoutSeconds, Seconds(importStart));
    // The counters count source features, not folders, so a feature lost or doubled by the layout
    // or the import shows up in the exit code.
    return job.m_nRecords == countryCount + divisionCount ? 0 : 1;
}

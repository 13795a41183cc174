// offline-places: writes the cache database of the offline address layer
// ("离线地名", source 110) and the place-name KML files of China's provinces
// from Debian data:
//   countries and first-level divisions: Natural Earth's world_map.gpkg (qgis-common);
//   Chinese names of both: the zh_CN catalogues of iso-codes (iso_3166-1, iso_3166-2);
//   cities: libgeonames, with Chinese names from its zh_CN catalogue.
// Every place is stored through CAddressAdo::AddAddress, under its English
// names and, where the catalogues have them, under its Chinese names.
//   offline-places <layers.json> <world_map.gpkg> <output data folder>

// geonames pulls in glib, whose structs have members named "signals": it
// must come before any Qt header defines that word.
#include <geonames.h>

#include "layerhub/LayerMgr.h"
#include "sidepane/AddressAdo.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int OFFLINE_SOURCE = 110;
// The type also picks the table a record is stored in: the tests read countries from addr5,
// regions from addr6 and cities from addr10.
constexpr int TYPE_COUNTRY = 5, TYPE_REGION = 6, TYPE_CITY = 10;
constexpr int CITY_LEVEL = 10;
constexpr const char* ISO_CODES = "/usr/share/iso-codes/json/";
constexpr const char* LOCALE = "/usr/share/locale/zh_CN/LC_MESSAGES/";

using Catalogue = std::map<std::string, std::string>;

// A gettext catalogue (.mo) read directly: a zh_CN locale need not be installed.
Catalogue ReadMo(const std::string& path)
{
    Catalogue out;
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads four bytes in the machine's own order. Past the end it gives 0, so a missing or short
    // file fails the check of the first word below and yields an empty catalogue.
    auto word = [&](size_t at) -> uint32_t {
        uint32_t v = 0;
        if (at + 4 <= data.size())
            std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    if (word(0) != 0x950412de)
        return out;
    // The header holds the number of strings at 8 and the offsets of the two tables at 12 and 16.
    // A table entry is eight bytes, length then offset: entry 2 of a table at 28 has its length at
    // 44 and its offset at 48.
    const uint32_t count = word(8), originals = word(12), translations = word(16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t l1 = word(originals + 8 * i), a1 = word(originals + 8 * i + 4);
        const uint32_t l2 = word(translations + 8 * i), a2 = word(translations + 8 * i + 4);
        // The sum is made in size_t so that two large 32-bit values don't wrap round to a small
        // one. An entry that points outside the file is skipped and the rest are still read.
        if (size_t(a1) + l1 > data.size() || size_t(a2) + l2 > data.size())
            continue;
        out[data.substr(a1, l1)] = data.substr(a2, l2);
    }
    return out;
}

std::string Translate(const Catalogue& catalogue, const std::string& name)
{
    // An empty result means there is no translation, and callers test for just that before they
    // store a Chinese record.
    auto it = catalogue.find(name);
    return it == catalogue.end() ? std::string() : it->second;
}

// alpha code -> English name of an iso-codes table.
std::map<std::string, std::string> ReadIsoNames(const char* file, const char* table, const char* codeKey)
{
    // A file that can't be opened, or one without the table, gives an empty map. Names then go
    // untranslated, but the run goes on.
    std::map<std::string, std::string> out;
    QFile in(QString(ISO_CODES) + file);
    if (!in.open(QIODevice::ReadOnly))
        return out;
    const QJsonArray rows = QJsonDocument::fromJson(in.readAll()).object().value(table).toArray();
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        out[o.value(codeKey).toString().toStdString()] = o.value("name").toString().toUtf8().toStdString();
    }
    return out;
}

// A place is stored up to twice, once a language. enId and zhId are what Add returned for each; 0
// means not stored in that language. Children hang under the id of their own language, so a path
// never mixes the two. The position is longitude, latitude and level.
struct PLACE {
    std::string en, zh;
    CVec3Temp<double> position{0, 0, 0};
    long enId = 0, zhId = 0;
};

std::string Field(OGRFeatureH f, const char* name)
{
    // A field the layer lacks, one not set and one that is null all give an empty string. The text
    // OGR returns belongs to the feature, so it is copied before the feature is destroyed.
    const int i = OGR_F_GetFieldIndex(f, name);
    return i < 0 || !OGR_F_IsFieldSetAndNotNull(f, i) ? std::string() : std::string(OGR_F_GetFieldAsString(f, i));
}

// A point inside the shape and the level of its box.
bool Locate(OGRFeatureH f, CVec3Temp<double>& position)
{
    // The shape belongs to the feature and must not be freed, while the point made from it is ours
    // to destroy. A point on the surface is used because the middle of the box can fall outside a
    // curved or scattered shape. On false the position is left as it was.
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    if (!g)
        return false;
    OGREnvelope box;
    OGR_G_GetEnvelope(g, &box);
    OGRGeometryH inside = OGR_G_PointOnSurface(g);
    if (!inside)
        return false;
    position = {OGR_G_GetX(inside, 0), OGR_G_GetY(inside, 0),
                double(CAddressAdo::GetBoundsLevel(box.MaxY, box.MinX, box.MinY, box.MaxX))};
    OGR_G_DestroyGeometry(inside);
    return true;
}

long Add(CAddressAdo& ado, const std::string& name, int type, long parent, int parentType,
         const CVec3Temp<double>& position)
{
    // A country passes 0 for both parent and parentType. The returned id is the parent for the
    // next level down, so parents have to be added before their children.
    ADDRESS part;
    part.name = name.c_str();
    part.type = type;
    return ado.AddAddress(part, parent, parentType, &position);
}

std::string Lower(std::string s)
{
    // Makes a file name: "Xi'an" becomes "xi_an". The cast matters, since tolower is undefined for
    // a negative char other than EOF, and UTF-8 bytes can be negative.
    for (char& c : s)
        c = (c == ' ' || c == '\'') ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Xml(const std::string& s)
{
    // Enough for text between elements. Quotes are left as they are, so the result doesn't suit an
    // attribute value.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: offline-places <layers.json> <world_map.gpkg> <output data folder>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path out = argv[3];
    fs::create_directories(out / "adn_kml");
    CString database;
    database.Format("%s/%d_adr.kw", out.string().c_str(), OFFLINE_SOURCE);
    // The old database goes before Open, so each run builds from nothing and doesn't add to the
    // places of the run before.
    fs::remove(database.str());

    CLayerMgr layers;
    theLayers = &layers;
    if (layers.LoadLayers(argv[1]) <= 0 || !layers.IsAddressLayer(OFFLINE_SOURCE)) {
        std::fprintf(stderr, "offline-places: %s has no address layer %d\n", argv[1], OFFLINE_SOURCE);
        return 1;
    }
    CAddressAdo ado;
    ado.m_strCacheFolder = (out.string() + "/").c_str();
    ado.m_strSeedFolder = "/nonexistent/";
    if (!ado.Open(OFFLINE_SOURCE)) {
        std::fprintf(stderr, "offline-places: cannot make %s\n", database.GetString());
        return 1;
    }

    const Catalogue zhCountries = ReadMo(std::string(LOCALE) + "iso_3166-1.mo");
    const Catalogue zhRegions = ReadMo(std::string(LOCALE) + "iso_3166-2.mo");
    const Catalogue zhCities = ReadMo(std::string(LOCALE) + "geonames.mo");
    // Both maps lead to the same English names, which makes the name the link from a three-letter
    // code to a two-letter one.
    const auto iso2 = ReadIsoNames("iso_3166-1.json", "3166-1", "alpha_2");
    const auto iso3 = ReadIsoNames("iso_3166-1.json", "3166-1", "alpha_3");
    const auto subdivisions = ReadIsoNames("iso_3166-2.json", "3166-2", "code"); // "CN-GD" -> "Guangdong Sheng"
    // The Chinese name of a division: by its GeoNames name, else by the
    // ISO name of its country that begins with its own name and a kind word
    // ("Shaanxi" -> "Shaanxi Sheng").
    auto regionName = [&](const std::string& code, const std::string& name, const std::string& gnName) {
        // An empty name must not be looked up: gettext keeps the catalogue's header under the
        // empty string, and ReadMo keeps that entry, so the header text would come back as a name.
        std::string zh = gnName.empty() ? std::string() : Translate(zhRegions, gnName);
        // The map is sorted, so the codes of one country stand together from "CN-" on, and the
        // loop ends at the first other prefix or the first translation found. The space test makes
        // the name end at a word: "Shaanxi" has 7 bytes and "Shaanxi Sheng" has a space at index
        // 7.
        for (auto it = subdivisions.lower_bound(code + "-"); zh.empty() && it != subdivisions.end() &&
                                                             it->first.compare(0, code.size() + 1, code + "-") == 0;
             ++it)
            if (it->second.size() > name.size() && it->second.compare(0, name.size(), name) == 0 &&
                it->second[name.size()] == ' ')
                zh = Translate(zhRegions, it->second);
        return zh;
    };

    GDALAllRegister();
    GDALDatasetH source = GDALOpenEx(argv[2], GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!source) {
        std::fprintf(stderr, "offline-places: cannot read %s\n", argv[2]);
        return 1;
    }
    // Holds the inserts below in one transaction. Without it SQLite would commit after each
    // statement, which is far slower for this many places.
    ado.ExecuteSQL("BEGIN");

    // Countries by their two-letter code.
    std::map<std::string, PLACE> countries;
    std::map<std::string, std::string> countryByName; // English name -> code
    OGRLayerH layer = GDALDatasetGetLayerByName(source, "countries");
    OGR_L_ResetReading(layer);
    int countryCount = 0;
    // OGR hands over each feature, so a pass has to reach OGR_F_Destroy at its end. A continue
    // added in between would leak it.
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        std::string code = Field(f, "iso_a2");
        const std::string a3 = Field(f, "ISO_A3");
        PLACE p;
        p.en = Field(f, "NAME");
        // When iso_a2 holds no usable code, the three-letter code gives the English name and the
        // name gives the two-letter code: "FRA" leads to "France", and "France" to "FR".
        if ((code.size() != 2 || code == "-9") && iso3.count(a3))
            for (const auto& [c2, name] : iso2)
                if (name == iso3.at(a3))
                    code = c2;
        // The name in the key keeps countries without a code apart, and the "#" keeps them from
        // looking like a real code.
        if (code.size() != 2)
            code = "#" + p.en; // no code: known by name only
        auto named = iso2.find(code);
        if (named != iso2.end())
            p.zh = Translate(zhCountries, named->second);
        // The first feature with a code wins; a later one with the same code is not stored again.
        // One without a name or a shape is passed over.
        if (!p.en.empty() && Locate(f, p.position) && !countries.count(code)) {
            p.enId = Add(ado, p.en, TYPE_COUNTRY, 0, 0, p.position);
            // A translation spelled like the English name would only make a second, equal record.
            if (!p.zh.empty() && p.zh != p.en)
                p.zhId = Add(ado, p.zh, TYPE_COUNTRY, 0, 0, p.position);
            // Divisions whose own code is unknown find their country through this map, by its
            // English name.
            countryByName[p.en] = code;
            countries[code] = p;
            ++countryCount;
        }
        OGR_F_Destroy(f);
    }

    // First-level divisions under their countries.
    struct REGION {
        PLACE place;
        // The code is the key of the division's country in the countries map. The other three are
        // spellings of its own name, which findRegion compares with the state of a city.
        std::string code, name, gnName, woeName;
    };
    std::vector<REGION> regions;
    layer = GDALDatasetGetLayerByName(source, "states_provinces");
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        REGION r;
        r.code = Field(f, "iso_a2");
        r.name = Field(f, "name");
        r.gnName = Field(f, "gn_name");
        r.woeName = Field(f, "woe_name");
        // A division may carry a code that no stored country has; it then takes the code its admin
        // country was stored under, which can also be a "#" key.
        if (!countries.count(r.code) && countryByName.count(Field(f, "admin")))
            r.code = countryByName[Field(f, "admin")];
        auto country = countries.find(r.code);
        if (country != countries.end() && !r.name.empty() && Locate(f, r.place.position)) {
            r.place.en = r.name;
            r.place.zh = regionName(r.code, r.name, r.gnName);
            r.place.enId = Add(ado, r.place.en, TYPE_REGION, country->second.enId, TYPE_COUNTRY, r.place.position);
            // The Chinese record needs a Chinese parent. Where the country has none, the division
            // is stored in English alone, and so are its cities.
            if (!r.place.zh.empty() && country->second.zhId)
                r.place.zhId =
                    Add(ado, r.place.zh, TYPE_REGION, country->second.zhId, TYPE_COUNTRY, r.place.position);
            regions.push_back(std::move(r));
        }
        OGR_F_Destroy(f);
    }
    GDALClose(source);

    // The region of a city: its state named as the division is, or with a
    // kind word after it ("Beijing Municipality").
    auto findRegion = [&](const std::string& code, const std::string& state) -> REGION* {
        // Full names are compared over all divisions first, so a match on the leading words can't
        // win over an exact one further on. In the second pass "Beijing Municipality" fits
        // "Beijing", whose 7 bytes are followed by a space.
        for (REGION& r : regions)
            if (r.code == code && (state == r.name || state == r.gnName || state == r.woeName))
                return &r;
        for (REGION& r : regions)
            if (r.code == code && state.size() > r.name.size() && state.compare(0, r.name.size(), r.name) == 0 &&
                state[r.name.size()] == ' ')
                return &r;
        return nullptr;
    };

    struct CITY {
        std::string name;
        double lat, lon;
    };
    // The keys are addresses of elements of regions, so from here on that vector must not grow, be
    // sorted or be moved from.
    std::map<const REGION*, std::vector<CITY>> chinaCities;
    const int cityCount = geonames_get_n_cities();
    for (int i = 0; i < cityCount; ++i) {
        GeonamesCity* city = geonames_get_city(i);
        const char* id = nullptr;
        // The "&s" format lends a pointer into the variant instead of a copy. It is valid until
        // geonames_city_free, and Translate has made its own string by then.
        g_variant_get_child(city, 0, "&s", &id);
        const std::string en = geonames_city_get_name(city);
        const std::string zh = id ? Translate(zhCities, id) : std::string();
        const std::string code = geonames_city_get_country_code(city);
        // A city is a point with no box to work a level from, so it gets the fixed CITY_LEVEL.
        const CVec3Temp<double> position{geonames_city_get_longitude(city), geonames_city_get_latitude(city),
                                         double(CITY_LEVEL)};
        REGION* region = findRegion(code, geonames_city_get_state(city));
        auto country = countries.find(code);
        // A city goes under its division when one is found, else straight under its country; with
        // neither it is not stored.
        if (region) {
            Add(ado, en, TYPE_CITY, region->place.enId, TYPE_REGION, position);
            if (!zh.empty() && region->place.zhId)
                Add(ado, zh, TYPE_CITY, region->place.zhId, TYPE_REGION, position);
            if (code == "CN")
                chinaCities[region].push_back({zh.empty() ? en : zh, position.y, position.x});
        } else if (country != countries.end()) {
            Add(ado, en, TYPE_CITY, country->second.enId, TYPE_COUNTRY, position);
            if (!zh.empty() && country->second.zhId)
                Add(ado, zh, TYPE_CITY, country->second.zhId, TYPE_COUNTRY, position);
        }
        geonames_city_free(city);
    }
    // The commit has to come before the close, since SQLite rolls back a transaction that is still
    // open when its connection ends.
    ado.ExecuteSQL("COMMIT");
    ado.CloseAdo();
    // The reply store is closed first, then its file is removed, so that it doesn't stay among the
    // output.
    ado.GetReplyStore().Close();
    CString store;
    store.Format("%s/%d_adr.kts", out.string().c_str(), OFFLINE_SOURCE);
    fs::remove(store.str());

    // One place-name file a province of China, its cities as place marks.
    int provinceFiles = 0;
    for (const REGION& r : regions) {
        // A province without a Chinese name gets no file, as that name is the document's title.
        // One without cities still gets a file, with no place marks.
        if (r.code != "CN" || r.place.zh.empty())
            continue;
        std::ofstream kml(out / "adn_kml" / (Lower(r.name) + ".kml"), std::ios::binary | std::ios::trunc);
        kml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            << "<Document><name>" << Xml(r.place.zh) << "</name>\n"
            << "<Style id=\"adn:city\"><IconStyle><scale>0.8</scale></IconStyle></Style>\n";
        // The lookup goes by address, so r must stay a reference into regions; a copy would have
        // another address and find no cities.
        auto it = chinaCities.find(&r);
        if (it != chinaCities.end()) {
            std::vector<CITY> cities = it->second;
            // Sorts by the bytes of the names, which makes the order in the file independent of
            // the order of libgeonames.
            std::sort(cities.begin(), cities.end(), [](const CITY& a, const CITY& b) { return a.name < b.name; });
            for (const CITY& c : cities) {
                char box[256];
                // The box reaches 0.1 degree to each side: a city at latitude 23.05 and longitude
                // 113.74 gets north 23.15, south 22.95, east 113.84 and west 113.64.
                std::snprintf(box, sizeof box,
                              "<Region><LatLonAltBox><north>%.6f</north><south>%.6f</south><east>%.6f</east>"
                              "<west>%.6f</west></LatLonAltBox></Region>",
                              c.lat + 0.1, c.lat - 0.1, c.lon + 0.1, c.lon - 0.1);
                char point[128];
                // KML wants the longitude before the latitude.
                std::snprintf(point, sizeof point, "<Point><coordinates>%.6f,%.6f</coordinates></Point>", c.lon, c.lat);
                kml << "<Placemark><name>" << Xml(c.name) << "</name><styleUrl>#adn:city</styleUrl>" << box << point
                    << "</Placemark>\n";
            }
        }
        kml << "</Document>\n</kml>\n";
        ++provinceFiles;
    }
    std::printf("offline-places: %d countries, %zu divisions, %d cities, %d province files\n", countryCount,
                regions.size(), cityCount, provinceFiles);
    return 0;
}

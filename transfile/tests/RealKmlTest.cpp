// KML and KMZ written by other programs (gpsbabel, GDAL's KML and LIBKML
// drivers) at test time, and by the program's own writer.

#include "transfile/DlgKmz.h"

#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/tests/ScopedOption.h"
#include "testing/Testing.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Has gpsbabel, ogr2ogr and the program's own KML writer produce files at test time, then reads
// them back and compares them with shapes known beforehand. What the other programs wrote is read
// twice: ParseKmz makes map items, which ExpectItems checks for kind, name and position, and
// ImportKml, made public by KmzRows, fills the dialog's rows. The own writer's file is checked as
// items only. The comparisons go by index, so a test must list its shapes in the order in which
// the items come back.
class KmzRows : public CDlgKmz {
public:
    using CDlgKmz::ImportKml;
};

// Owns the items that ParseKmz puts into the vector and deletes them when the scope ends, also
// when a failed ASSERT returns early. A copy would hold the same pointers and delete them twice,
// so hand on the vector by reference, as the tests do.
struct Items {
    std::vector<CDI_Base*> v;
    ~Items()
    {
        for (CDI_Base* item : v)
            delete item;
    }
};

// Runs a program by its argument vector; false when it is missing or fails.
bool RunProgram(const QString& program, const QStringList& args)
{
    // Looked up before the start, so that a machine without the program gives false at once; the
    // callers then skip their test.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.start(program, args);
    // The order matters: exit status and code mean something only once the process has ended, and
    // the code only after a normal exit, not after a crash. A run longer than a minute counts as
    // failed.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

struct Shape {
    char kind; // P point, L line, A polygon
    std::string name;
    std::vector<CVec3Temp<double>> coords;
};

void ExpectItems(const std::vector<CDI_Base*>& items, const std::vector<Shape>& shapes)
{
    // Only for the message when the counts differ: the names show which item is missing or extra.
    std::string got;
    for (CDI_Base* item : items)
        got += item->m_strName.str() + "; ";
    ASSERT_EQ(items.size(), shapes.size()) << got;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const Shape& s = shapes[i];
        EXPECT_EQ(items[i]->m_strName.str(), s.name);
        std::vector<CVec2Temp<double>> got;
        if (s.kind == 'P') {
            auto* text = dynamic_cast<CDIText*>(items[i]);
            ASSERT_TRUE(text);
            got.push_back(text->m_vCoord);
        } else {
            // A polygon is a CDILines too, so this cast succeeds for both kinds. The cast to
            // CDIPolygon below tells them apart and fails the check in both directions: a ring
            // read as a line, and a line read as a ring.
            auto* line = dynamic_cast<CDILines*>(items[i]);
            ASSERT_TRUE(line);
            EXPECT_EQ(dynamic_cast<CDIPolygon*>(line) != nullptr, s.kind == 'A');
            got = line->m_vCoords;
        }
        ASSERT_EQ(got.size(), s.coords.size());
        for (size_t k = 0; k < got.size(); ++k) {
            // Only x and y are compared, since the items' coordinates are two-dimensional here.
            // Heights in the shapes have no effect in this function; GdalDrivers checks them on
            // the rows.
            EXPECT_NEAR(got[k].x, s.coords[k].x, 1e-9);
            EXPECT_NEAR(got[k].y, s.coords[k].y, 1e-9);
        }
    }
}

// A polygon item's ring: the file's closing vertex is not held again.
std::vector<CVec3Temp<double>> Ring(double x0, double y0, double size)
{
    // Three corners of a triangle: Ring(20, 20, 1) is 20,20 then 21,20 then 21,21.
    return {{x0, y0, 0}, {x0 + size, y0, 0}, {x0 + size, y0 + size, 0}};
}

} // namespace

TEST(RealKml, Gpsbabel)
{
    ScopedOption option("gpsbabel");
    const fs::path folder = testing_support::MakeTempFolder("gpsbabel");
    // In file order, waypoints before the track. The line's coordinates are filled in by the loop
    // below, through index 3, so a shape added before it must move that index.
    std::vector<Shape> shapes = {
        {'P', "A & B", {{116.123456, 39.987654, 0}}},
        {'P', "x < y", {{-73.5, 40.25, 0}}},
        {'P', "北京站", {{116.427, 39.903, 0}}},
        {'L', "Path", {}},
    };
    std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                      "<wpt lat=\"39.987654\" lon=\"116.123456\"><name>A &amp; B</name></wpt>\n"
                      "<wpt lat=\"40.25\" lon=\"-73.5\"><name>x &lt; y</name></wpt>\n"
                      "<wpt lat=\"39.903\" lon=\"116.427\"><name>北京站</name></wpt>\n<trk><name>Track 1</name><trkseg>\n";
    for (int i = 0; i < 1000; ++i) {
        char point[128];
        std::snprintf(point, sizeof(point), "<trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%d</ele></trkpt>\n", 30 + i * 0.001, 110 + i * 0.0007, i % 50);
        gpx += point;
        // std::to_string rounds to six decimals just as "%.6f" does above, so the expected number
        // is the one that stands in the file, not the unrounded product.
        shapes[3].coords.push_back({std::stod(std::to_string(110 + i * 0.0007)), std::stod(std::to_string(30 + i * 0.001)), 0});
    }
    gpx += "</trkseg></trk></gpx>\n";
    std::ofstream(folder / "in.gpx") << gpx;
    const fs::path kml = folder / "out.kml";
    // With points=0 the track comes out as one line without a placemark for each of its 1000
    // points, which would add items and rows to those expected.
    if (!RunProgram("gpsbabel", {"-i", "gpx", "-f", Q(folder / "in.gpx"), "-o", "kml,points=0", "-F", Q(kml)}))
        GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    Items items;
    CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL);
    ExpectItems(items.v, shapes);

    KmzRows rows;
    rows.ImportKml(kml.c_str());
    std::vector<std::string> names;
    // A row without coordinates is a folder of the file; the slash marks it, so the list checks
    // names and nesting order in one go.
    for (const auto& row : rows.Places())
        names.push_back(row->name.str() + (row->coords.IsEmpty() ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Waypoints/", "A & B", "x < y", "北京站", "Tracks/", "Track 1/", "Path"}));
    std::vector<CVec3Temp<double>> track;
    rows.Places().back()->GetCoords(track);
    EXPECT_EQ(track.size(), 1000u);
}

TEST(RealKml, GdalDrivers)
{
    ScopedOption option("gdal");
    const fs::path folder = testing_support::MakeTempFolder("gdal");
    std::ofstream(folder / "in.geojson") << R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"Name":"P & 1"},"geometry":{"type":"Point","coordinates":[116.123456789012,39.987654321098]}},
{"type":"Feature","properties":{"Name":"线 <2>"},"geometry":{"type":"LineString","coordinates":[[110.5,30.25,12.5],[110.75,30.5,13]]}},
{"type":"Feature","properties":{"Name":"Ring"},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]],[[2,2],[3,2],[3,3],[2,3],[2,2]]]}},
{"type":"Feature","properties":{"Name":"Multi"},"geometry":{"type":"MultiPolygon","coordinates":[[[[20,20],[21,20],[21,21],[20,20]]],[[[30,30],[31,30],[31,31],[30,30]]]]}}
]})";
    // The hole of "Ring" is not expected anywhere, only its outer ring. The multi-polygon gives
    // two items of the same name, one for each part.
    const std::vector<Shape> shapes = {
        {'P', "P & 1", {{116.123456789012, 39.987654321098, 0}}},
        {'L', "线 <2>", {{110.5, 30.25, 12.5}, {110.75, 30.5, 13}}},
        {'A', "Ring", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}},
        {'A', "Multi", Ring(20, 20, 1)},
        {'A', "Multi", Ring(30, 30, 1)},
    };
    // The LIBKML driver goes by the extension: the same data comes once as plain KML and once
    // zipped.
    const struct {
        const char* driver;
        const char* file;
    } outputs[] = {{"KML", "kml.kml"}, {"LIBKML", "libkml.kml"}, {"LIBKML", "libkml.kmz"}};
    for (const auto& out : outputs) {
        SCOPED_TRACE(out.file);
        const fs::path path = folder / out.file;
        if (!RunProgram("ogr2ogr", {"-f", out.driver, Q(path), Q(folder / "in.geojson")}))
            GTEST_SKIP() << "ogr2ogr with the " << out.driver << " driver is not installed";
        Items items;
        CDlgKmz::ParseKmz(path.c_str(), items.v, KMZ_IMPORT_ALL);
        ExpectItems(items.v, shapes);
        // Broken into rows: the polygon's outer ring, each part of the
        // multi-polygon a row of its own.
        KmzRows rows;
        rows.ImportKml(path.c_str());
        std::vector<std::string> names;
        std::vector<std::vector<CVec3Temp<double>>> coords;
        for (const auto& row : rows.Places())
            if (!row->coords.IsEmpty()) {
                names.push_back(row->name.str());
                // Fills the new last element in place, so coords and names stay parallel and index
                // i means the same row in both.
                row->GetCoords(coords.emplace_back());
            }
        EXPECT_EQ(names, (std::vector<std::string>{"P & 1", "线 <2>", "Ring", "Multi", "Multi"}));
        // As many placemarks as GDAL reads features back.
        QProcess info;
        info.start("ogrinfo", {"-ro", "-al", "-so", Q(path)});
        ASSERT_TRUE(info.waitForFinished(60000));
        const std::string report = info.readAllStandardOutput().toStdString();
        size_t features = 0;
        // The label is 15 characters long, so the number starts at + 15 and stoul stops at the
        // line's end. The counts of several layers are added up.
        for (size_t at = report.find("Feature Count: "); at != std::string::npos; at = report.find("Feature Count: ", at + 1))
            features += std::stoul(report.substr(at + 15));
        // One feature with two parts gives two neighbouring rows of one name. Dropping neighbours
        // that are equal turns the five names into four, the number of features in the source.
        std::vector<std::string> distinct = names;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(distinct.size(), features) << report;
        ASSERT_EQ(coords.size(), shapes.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<CVec3Temp<double>> expected = shapes[i].coords;
            if (shapes[i].kind == 'A')
                expected.push_back(expected.front()); // the row keeps the file's closing vertex
            ASSERT_EQ(coords[i].size(), expected.size());
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_NEAR(coords[i][k].x, expected[k].x, 1e-9);
                EXPECT_NEAR(coords[i][k].y, expected[k].y, 1e-9);
                // The row keeps the height, which the items' check leaves out: 12.5 and 13 for the
                // line, 0 elsewhere.
                EXPECT_NEAR(coords[i][k].z, expected[k].z, 1e-9);
            }
        }
    }
}

TEST(RealKml, OwnWriterReadsBack)
{
    ScopedOption option("ownkml");
    const fs::path file = testing_support::MakeTempFolder("ownkml") / "own.kml";
    // The writer keeps six decimals.
    std::vector<CVec3Temp<double>> linePoints = {{110.123456, 30.5, 10}, {111.25, 31.75, 20}};
    std::vector<CVec3Temp<double>> ringPoints = {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}};
    // The three names together hold the five characters that XML has entities for, so each must be
    // escaped by the writer and restored by the reader.
    CDIText text(CVec2Temp<double>(116.25, 39.5), "A&B <c>", "A&B <c>");
    CDILines line(linePoints, "路线 \"1\"");
    CDIPolygon polygon(ringPoints, "区域'2'");
    line.m_nPointWidth = 0; // no vertex marks
    polygon.m_nPointWidth = 0;
    FILE* out = CDI_Base::ExportKmlOpen(file.c_str());
    ASSERT_TRUE(out);
    text.ExportKml(out);
    line.ExportKml(out);
    polygon.ExportKml(out);
    // Must come before the file is read: until a FILE is closed, its last bytes may still sit in
    // the stream's buffer.
    CDI_Base::ExportKmlClose(out);

    Items items;
    CDlgKmz::ParseKmz(file.c_str(), items.v, KMZ_IMPORT_ALL);
    ExpectItems(items.v, {{'P', "A&B <c>", {{116.25, 39.5, 0}}},
                          {'L', "路线 \"1\"", linePoints},
                          {'A', "区域'2'", ringPoints}}); // written closed, read as it was
}

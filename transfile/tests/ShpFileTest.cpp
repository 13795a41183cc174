/*
 * Checks how shapefiles are read into drawing items and boundary records, and how the import
 * dialog hands such items to a view. A test describes its shapes as GeoJSON text, has command-line
 * tools turn that into a shapefile in a temporary folder, then opens it while a scripted answer
 * works the modal field dialog. The answer has to exist before the file is opened, because the
 * dialog runs inside that call. The items read are then taken over by the test and compared with
 * the source. The global settings store and, in the dialog tests, the global active view are
 * replaced for the length of a test.
 */
#include "transfile/DlgKmz.h"
#include "transfile/DlgShpField.h"
#include "transfile/ShpFile.h"
#include "transfile/ShpFileWAP.h"

#include "ExchangeTestUtil.h"

#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/tests/TestView.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "testing/Testing.h"

#include <QDialog>
#include <QHeaderView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace exchange_test;

namespace {

// A profile store, and the items of one read, for a test's life.
class ShpTest : public ::testing::Test {
protected:
    // The readers take their settings through the global theRegFile, so each test points it at its
    // own store. Settings written by one test, such as the stored coordinate system, do not reach
    // the next.
    void SetUp() override
    {
        m_previous = theRegFile;
        theRegFile = &m_reg;
        m_folder = testing_support::MakeTempFolder("shp");
    }
    void TearDown() override { theRegFile = m_previous; }

    // Takes the items of a read over.
    std::vector<std::unique_ptr<CDI_Base>> Take(CShpFile& file)
    {
        // The reader holds raw pointers. Each is wrapped in a unique_ptr and the reader's list is
        // then emptied, so that every item has one owner and the same CShpFile can be opened
        // again.
        std::vector<std::unique_ptr<CDI_Base>> out;
        for (CDI_Base* item : file.items)
            out.emplace_back(item);
        file.items.clear();
        return out;
    }

    // ogr2ogr from GeoJSON text to a shapefile; extra options appended.
    fs::path Ogr(const std::string& name, const std::string& geojson, QStringList options = {})
    {
        // The name is the stem of the input and of every output file, so it has to differ between
        // calls in one test, and a sidecar is found as the name plus ".cpg", ".prj" or ".dbf".
        const fs::path in = m_folder / (name + ".geojson");
        WriteText(in, geojson);
        const fs::path out = m_folder / (name + ".shp");
        QStringList args{"-f", "ESRI Shapefile", QString::fromStdString(out.string()), QString::fromStdString(in.string())};
        // The options go last, after the output and input names.
        args << options;
        const RUN_RESULT run = RunProgram("ogr2ogr", args);
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value. A
        // failed conversion is therefore recorded with the tool's error text, the path is returned
        // all the same, and the test goes on to its own checks.
        EXPECT_EQ(run.code, 0) << run.err;
        return out;
    }

    CRegFile m_reg;
    CRegFile* m_previous = nullptr;
    // Made anew in SetUp, so a file name used by one test cannot meet the same name in another.
    fs::path m_folder;
};

// Selects the list row of a column in dialog 318 and presses OK; an empty
// column presses 不选.
std::function<void(QDialog*)> ChooseColumn(std::string column)
{
    // The column is captured by value, because the answer runs later, inside Open, when the
    // parameter of this function is gone.
    return [column](QDialog* dialog) {
        auto* list = dialog->findChild<QTreeWidget*>("1402");
        if (!column.empty()) {
            // The list is turned on its side: a row stands for a field of the table, with the
            // field's name in column 0. If no row matches, OK is pressed without a selection,
            // which leaves the dialog open with a message, as FieldDialogChoices shows.
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                if (list->topLevelItem(row)->text(0).toStdString() == column) {
                    list->setCurrentItem(list->topLevelItem(row));
                    list->topLevelItem(row)->setSelected(true);
                }
            }
            Press(dialog, "1");
        } else {
            Press(dialog, "3");
        }
    };
}

// Both arguments have to be finished JSON, since they are pasted in without quoting or escaping.
std::string Feature(const std::string& geometry, const std::string& properties)
{
    return R"({"type":"Feature","properties":)" + properties + R"(,"geometry":)" + geometry + "}";
}

std::string Collection(const std::vector<std::string>& features)
{
    std::string text = R"({"type":"FeatureCollection","features":[)";
    // The comma goes before each feature but the first, as JSON allows none after the last.
    for (size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    return text + "]}";
}

std::string TextOf(const CDI_Base* item)
{
    // The cast is unchecked, so the caller has to know that the item is a text, from its type or
    // from the points it wrote.
    return static_cast<const CDIText*>(item)->m_bstrText.str();
}

} // namespace

TEST_F(ShpTest, PointsNamedByTheChosenColumn)
{
    // Code page 936 with its ".cpg" (ogr2ogr) and UTF-8 (shapelib's tools).
    const std::string points = Collection({
        Feature(R"({"type":"Point","coordinates":[116.4,39.9]})", R"({"id":1,"name":"北京"})"),
        Feature(R"({"type":"Point","coordinates":[121.5,31.2]})", R"({"id":2,"name":"上海市"})"),
    });
    const fs::path gbk = Ogr("gbk", points, {"-lco", "ENCODING=CP936"});
    // Without the ".cpg" the first file would not test what it is meant to, namely a code page
    // named by the sidecar file.
    ASSERT_TRUE(fs::exists(m_folder / "gbk.cpg"));

    ASSERT_TRUE(HasProgram("shpcreate"));
    const std::string utf8 = (m_folder / "utf8").string();
    // shpcreate and shpadd make the shapes, dbfcreate and dbfadd the table. Shapes and rows are
    // matched by position alone, so the rows below are added in the order of the points: 北京 for
    // 116.4, 39.9 and 上海市 for 121.5, 31.2.
    ASSERT_EQ(RunProgram("shpcreate", {QString::fromStdString(utf8), "point"}).code, 0);
    ASSERT_EQ(RunProgram("shpadd", {QString::fromStdString(utf8), "116.4", "39.9"}).code, 0);
    ASSERT_EQ(RunProgram("shpadd", {QString::fromStdString(utf8), "121.5", "31.2"}).code, 0);
    // Column "id" is a number of width 5 without decimals and "name" a string of width 40. dbfadd
    // takes its values in this order of columns.
    ASSERT_EQ(RunProgram("dbfcreate", {QString::fromStdString(utf8), "-n", "id", "5", "0", "-s", "name", "40"}).code, 0);
    ASSERT_EQ(RunProgram("dbfadd", {QString::fromStdString(utf8), "1", QString::fromUtf8("北京")}).code, 0);
    ASSERT_EQ(RunProgram("dbfadd", {QString::fromStdString(utf8), "2", QString::fromUtf8("上海市")}).code, 0);

    for (const fs::path& path : {gbk, fs::path(utf8 + ".shp")}) {
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        CShpFile file;
        ASSERT_EQ(file.Open(path.string().c_str()), 1) << path;
        // The field dialog is asked for once per file, not once per record.
        EXPECT_EQ(answer.Count(), 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), 2u) << path;
        const char* names[] = {"北京", "上海市"};
        for (size_t i = 0; i < 2; ++i) {
            // An ASSERT, because TextOf below casts without a check.
            ASSERT_EQ(items[i]->Type(), DI_TEXT);
            EXPECT_EQ(items[i]->m_strName.str(), names[i]) << path;
            EXPECT_EQ(TextOf(items[i].get()), names[i]) << path;
        }
        EXPECT_DOUBLE_EQ(items[1]->m_vCoord.x, 121.5);
        EXPECT_DOUBLE_EQ(items[1]->m_vCoord.y, 31.2);
    }
}

// With no column chosen, a point that has a height is labelled with it. The value 123.5 is exact
// in a float, so neither the label nor the altitude is blurred by rounding.
TEST_F(ShpTest, PointZLabelsShowTheAltitude)
{
    const fs::path path = Ogr("pointz", Collection({Feature(R"({"type":"Point","coordinates":[116.4,39.9,123.5]})",
                                                            R"({"name":"a"})")}));
    ScopedDialogAnswer answer("318", ChooseColumn(""));
    CShpFile file;
    ASSERT_EQ(file.Open(path.string().c_str()), 1);
    auto items = Take(file);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(TextOf(items[0].get()), "123.5");
    EXPECT_FLOAT_EQ(static_cast<CDIText*>(items[0].get())->m_fAltitude, 123.5f);
}

TEST_F(ShpTest, OneItemPerPartSharingTheRecordsName)
{
    // The second record has two parts of 2 and 3 vertices. Two records therefore give three items,
    // named l1, l2, l2, with 3, 2 and 3 vertices.
    const fs::path lines = Ogr("lines", Collection({
        Feature(R"({"type":"LineString","coordinates":[[0,0],[1,1],[2,0]]})", R"({"name":"l1"})"),
        Feature(R"({"type":"MultiLineString","coordinates":[[[5,5],[6,6]],[[7,7],[8,8],[9,9]]]})", R"({"name":"l2"})"),
    }));
    // The two squares of "island" are separate outer rings and become two items with one name. A
    // square counts 5 vertices, as a ring repeats its first corner at the end.
    const fs::path areas = Ogr("areas", Collection({
        Feature(R"({"type":"MultiPolygon","coordinates":[[[[0,0],[0,1],[1,1],[1,0],[0,0]]],[[[5,5],[5,6],[6,6],[6,5],[5,5]]]]})",
                R"({"name":"island"})"),
        Feature(R"({"type":"Polygon","coordinates":[[[10,10],[10,14],[14,14],[14,10],[10,10]],[[11,11],[12,11],[12,12],[11,12],[11,11]]]})",
                R"({"name":"hole"})"),
    }));
    const struct {
        fs::path path;
        int type;
        std::vector<std::string> names;
        std::vector<size_t> sizes;
    } rows[] = {
        {lines, DI_LINES, {"l1", "l2", "l2"}, {3, 2, 3}},
        // The hole is no area of its own: the outer ring alone.
        {areas, DI_POLYGON, {"island", "island", "hole"}, {5, 5, 5}},
    };
    for (const auto& row : rows) {
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        CShpFile file;
        ASSERT_EQ(file.Open(row.path.string().c_str()), 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), row.names.size()) << row.path;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->Type(), row.type);
            EXPECT_EQ(items[i]->m_strName.str(), row.names[i]);
            // Polygons are looked at through CDILines as well, so one vertex list serves both
            // kinds of row.
            EXPECT_EQ(static_cast<CDILines*>(items[i].get())->m_vCoords.size(), row.sizes[i]) << row.path << " " << i;
        }
    }
}

TEST_F(ShpTest, LongNamesGoToEveryPartAndEveryRead)
{
    // Names past the string's inline room, a record of two areas between
    // two of one, read twice by the same reader.
    const std::string first = "第一个很长的岛屿名字", second = "第二个很长的岛屿名字，有两块", third = "third name longer than sixteen";
    const fs::path areas = Ogr("long", Collection({
        Feature(R"({"type":"Polygon","coordinates":[[[20,20],[20,21],[21,21],[21,20],[20,20]]]})", R"({"name":")" + first + R"("})"),
        Feature(R"({"type":"MultiPolygon","coordinates":[[[[0,0],[0,1],[1,1],[1,0],[0,0]]],[[[5,5],[5,6],[6,6],[6,5],[5,5]]]]})",
                R"({"name":")" + second + R"("})"),
        Feature(R"({"type":"Polygon","coordinates":[[[30,30],[30,31],[31,31],[31,30],[30,30]]]})", R"({"name":")" + third + R"("})"),
    }), {"-lco", "ENCODING=UTF-8"});
    const std::vector<std::string> expected = {first, second, second, third};
    // Declared outside the loop on purpose: the second pass opens the same object, so a name or
    // count left over from the first read would show up in the comparison.
    CShpFile file;
    for (int read = 0; read < 2; ++read) {
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        ASSERT_EQ(file.Open(areas.string().c_str()), 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->m_strName.str(), expected[i]) << read << " " << i;
    }
}

TEST_F(ShpTest, PolygonHolesAreLeftOutWhateverTheRingOrder)
{
    // ogr2ogr writes the outer ring clockwise; shapelib's shpadd keeps the
    // order given, here counter-clockwise for both rings.
    const std::string outer = "[[10,10],[14,10],[14,14],[10,14],[10,10]]", hole = "[[11,11],[12,11],[12,12],[11,12],[11,11]]";
    // The outer ring runs from 10 to 14 and the hole from 11 to 12 on both axes, so the smallest x
    // alone tells which of the two was kept.
    const fs::path ordered = Ogr("ordered", Collection({Feature(R"({"type":"Polygon","coordinates":[)" + outer + "," + hole + "]}",
                                                               R"({"n":1})")}));
    ASSERT_TRUE(HasProgram("shpcreate"));
    const std::string unordered = (m_folder / "unordered").string();
    ASSERT_EQ(RunProgram("shpcreate", {QString::fromStdString(unordered), "polygon"}).code, 0);
    // The "+" starts a new part, so this is one polygon record with two rings, not two records.
    ASSERT_EQ(RunProgram("shpadd", {QString::fromStdString(unordered), "10", "10", "14", "10", "14", "14", "10", "14", "10", "10",
                                    "+", "11", "11", "12", "11", "12", "12", "11", "12", "11", "11"})
                  .code,
              0);
    // One shape needs one table row, so the table gets a single numeric column and a single value.
    ASSERT_EQ(RunProgram("dbfcreate", {QString::fromStdString(unordered), "-n", "n", "5", "0"}).code, 0);
    ASSERT_EQ(RunProgram("dbfadd", {QString::fromStdString(unordered), "1"}).code, 0);
    for (const fs::path& path : {ordered, fs::path(unordered + ".shp")}) {
        ScopedDialogAnswer answer("318", ChooseColumn(""));
        CShpFile file;
        ASSERT_EQ(file.Open(path.string().c_str()), 1);
        auto items = Take(file);
        // One item means that the hole did not become a polygon of its own. The loop below then
        // makes sure that the item left is not the hole.
        ASSERT_EQ(items.size(), 1u) << path;
        double lowest = 1e9;
        for (const auto& p : static_cast<CDILines*>(items[0].get())->m_vCoords)
            lowest = std::min(lowest, p.x);
        EXPECT_EQ(lowest, 10.0) << path;
    }
}

TEST_F(ShpTest, MultipointsBecomePoints)
{
    // One record with two points has to give two text items that both carry the record's name. The
    // coordinates are exact in binary, so they can be compared closely.
    const std::string two = Collection({Feature(R"({"type":"MultiPoint","coordinates":[[116.5,39.5,10],[117.25,40.75,20]]})",
                                                R"({"name":"井"})")});
    // The same source with heights is written in three shape types. Only the Z type is expected to
    // give altitudes; for the plain and the measured type the item has to report 0.
    const struct {
        const char* shpt;
        bool heights;
    } rows[] = {{"MULTIPOINT", false}, {"MULTIPOINTZ", true}, {"MULTIPOINTM", false}};
    for (const auto& row : rows) {
        // SHPT forces the shape type, which ogr2ogr would otherwise pick from the data. The type
        // also serves as the file name, which keeps the three files apart.
        const fs::path path = Ogr(row.shpt, two, {"-lco", QString("SHPT=") + row.shpt, "-lco", "ENCODING=UTF-8"});
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        CShpFile file;
        ASSERT_EQ(file.Open(path.string().c_str()), 1) << row.shpt;
        auto items = Take(file);
        ASSERT_EQ(items.size(), 2u) << row.shpt;
        const double expected[2][3] = {{116.5, 39.5, 10}, {117.25, 40.75, 20}};
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(items[i]->Type(), DI_TEXT);
            EXPECT_EQ(items[i]->m_strName.str(), "井") << row.shpt;
            EXPECT_DOUBLE_EQ(items[i]->m_vCoord.x, expected[i][0]) << row.shpt;
            EXPECT_DOUBLE_EQ(items[i]->m_vCoord.y, expected[i][1]) << row.shpt;
            EXPECT_FLOAT_EQ(static_cast<CDIText*>(items[i].get())->m_fAltitude, row.heights ? float(expected[i][2]) : 0.f)
                << row.shpt;
        }
    }
}

TEST_F(ShpTest, ChineseSystemsAndGbkNamesAsOgrinfoReportsThem)
{
    if (!HasProgram("ogr2ogr") || !HasProgram("ogrinfo"))
        GTEST_SKIP() << "GDAL's programs are missing";
    const std::string places = Collection({
        Feature(R"({"type":"Point","coordinates":[116.391275,39.906217]})", R"({"name":"天安门"})"),
        Feature(R"({"type":"Point","coordinates":[121.4997,31.2397]})", R"({"name":"东方明珠"})"),
        Feature(R"({"type":"Point","coordinates":[118.7969,32.0603]})", R"({"name":"南京"})"),
    });
    // The names and longitudes and latitudes ogrinfo reports of a file in WGS 84.
    // (A file without its .cpg is read as GBK, as this system reads it.)
    const auto report = [&](const fs::path& shp) {
        const fs::path back = m_folder / (shp.stem().string() + "_wgs84.geojson");
        // Twelve decimals keep the rounding of the text far below the 1e-8 degrees allowed in the
        // comparison.
        const RUN_RESULT run = RunProgram("ogr2ogr", {"-f", "GeoJSON", "-oo", "ENCODING=GBK", "-t_srs", "EPSG:4326", "-lco", "COORDINATE_PRECISION=12",
                                                      QString::fromStdString(back.string()), QString::fromStdString(shp.string())});
        EXPECT_EQ(run.code, 0) << run.err;
        const RUN_RESULT info = RunProgram("ogrinfo", {"-ro", "-al", "-q", QString::fromStdString(back.string())});
        EXPECT_EQ(info.code, 0) << info.err;
        std::vector<std::tuple<std::string, double, double>> out;
        std::istringstream lines(info.out);
        std::string line, name;
        // ogrinfo prints a feature's fields before its geometry, so the name is remembered until
        // the POINT line completes the entry. The 16 skipped characters are the length of "name
        // (String) = ".
        while (std::getline(lines, line)) {
            if (const size_t at = line.find("name (String) = "); at != std::string::npos)
                name = line.substr(at + 16);
            double x, y;
            // The leading blank in the pattern matches any run of white space, so the indentation
            // of the line does not matter.
            if (std::sscanf(line.c_str(), " POINT (%lf %lf)", &x, &y) == 2)
                out.emplace_back(name, x, y);
        }
        return out;
    };
    // The rows cover a geographic system, a Gauss-Kruger projection about 120 degrees east with
    // and without its ".cpg", and Web Mercator. 天安门 at 116.39 lies about 3.6 degrees from that
    // central meridian, well outside a three-degree zone, where a projection formula cut too short
    // would show.
    const struct {
        const char* name;
        const char* srs;
        bool keepCpg;
    } rows[] = {{"cgcs2000", "EPSG:4490", true}, {"gk120", "EPSG:4549", true}, {"gk120nocpg", "EPSG:4549", false},
                {"webmercator", "EPSG:3857", true}};
    for (const auto& row : rows) {
        const fs::path shp = Ogr(row.name, places, {"-s_srs", "EPSG:4326", "-t_srs", row.srs, "-lco", "ENCODING=GBK"});
        if (!row.keepCpg)
            fs::remove(m_folder / (std::string(row.name) + ".cpg"));
        // Taken after the ".cpg" is removed, so that GDAL and the reader see the same set of
        // files.
        const auto expected = report(shp);
        ASSERT_EQ(expected.size(), 3u) << row.name;
        testing_support::ScopedMessageBoxAnswers boxes;
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        CShpFile file;
        ASSERT_EQ(file.Open(shp.string().c_str()), 1) << row.name;
        // None of these systems may lead to a message, unlike the unknown projection in
        // OnlyAPrjNoOneReadsIsRefused.
        EXPECT_TRUE(boxes.Asked().empty()) << row.name;
        auto items = Take(file);
        ASSERT_EQ(items.size(), expected.size()) << row.name;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->m_strName.str(), std::get<0>(expected[i])) << row.name;
            // A tolerance of 1e-8 degrees is about a millimetre on the ground.
            EXPECT_NEAR(items[i]->m_vCoord.x, std::get<1>(expected[i]), 1e-8) << row.name;
            EXPECT_NEAR(items[i]->m_vCoord.y, std::get<2>(expected[i]), 1e-8) << row.name;
        }
    }
}

TEST_F(ShpTest, OnlyAPrjNoOneReadsIsRefused)
{
    const fs::path shp = Ogr("odd", Collection({Feature(R"({"type":"Point","coordinates":[1,2]})", R"({"n":1})")}));
    // Replaces the .prj that may have come with the conversion. The shapes and the table stay as
    // they were, so the refusal can only come from the projection text.
    WriteText(m_folder / "odd.prj", R"(PROJCS["Nowhere",GEOGCS["GCS_Nowhere",DATUM["D_Nowhere",SPHEROID["Odd",1.0,0.0]]]],PROJECTION["Not_A_Projection"]])");
    testing_support::ScopedMessageBoxAnswers boxes;
    CShpFile file;
    EXPECT_EQ(file.Open(shp.string().c_str()), 0);
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text.str(), "未识别的文件格式,请提交数据，进行软件更新后再试.");
}

// Heights have to arrive as one altitude per vertex, for lines and polygons alike.
TEST_F(ShpTest, ZTypesCarryTheVertexHeights)
{
    const fs::path linez = Ogr("linez", Collection({Feature(
        R"({"type":"LineString","coordinates":[[0,0,10],[1,1,20],[2,0,30]]})", R"({"name":"l"})")}));
    const fs::path polyz = Ogr("polyz", Collection({Feature(
        R"({"type":"Polygon","coordinates":[[[0,0,1],[0,1,2],[1,1,3],[1,0,4],[0,0,1]]]})", R"({"name":"p"})")}));
    // The polygon lists five heights for four corners, because the closing vertex repeats the
    // first one's height of 1.
    const struct {
        fs::path path;
        int type;
        std::vector<float> heights;
    } rows[] = {{linez, DI_LINES, {10, 20, 30}}, {polyz, DI_POLYGON, {1, 4, 3, 2, 1}}};
    for (const auto& row : rows) {
        ScopedDialogAnswer answer("318", ChooseColumn(""));
        CShpFile file;
        ASSERT_EQ(file.Open(row.path.string().c_str()), 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0]->Type(), row.type);
        auto* line = static_cast<CDILines*>(items[0].get());
        ASSERT_EQ(line->m_vAltitudes.size(), row.heights.size()) << row.path;
        // The shapefile writer orients outer rings clockwise: compare as a set of values.
        std::vector<float> got = line->m_vAltitudes, want = row.heights;
        // Both sides are sorted, so 1, 4, 3, 2, 1 and 1, 2, 3, 4, 1 both become 1, 1, 2, 3, 4. A
        // height that is lost or doubled still shows, but its place in the ring is not checked.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << row.path;
    }
}

TEST_F(ShpTest, ProjectionFromThePrjOrTheStoredSystem)
{
    // UTM zone 50N corners, as stored; the expected longitudes and latitudes from cs2cs.
    const double utm[3][2] = {{440000.5, 4420000.25}, {450000, 4430000}, {445000, 4410000.75}};
    std::string ring;
    std::string cs2csInput;
    for (int i = 0; i < 4; ++i) {
        // The ring has four points from three corners: i = 3 gives corner 0 again and closes it.
        const auto& p = utm[i % 3];
        char text[128];
        // Seventeen significant digits are enough to carry a double through text and back
        // unchanged.
        std::snprintf(text, sizeof text, "%s[%.17g,%.17g]", i ? "," : "", p[0], p[1]);
        ring += text;
    }
    for (const auto& p : utm) {
        char text[128];
        std::snprintf(text, sizeof text, "%.17g %.17g\n", p[0], p[1]);
        cs2csInput += text;
    }
    const std::string polygon = Collection({Feature(R"({"type":"Polygon","coordinates":[[)" + ring + "]]}", R"({"n":1})")});
    // "-a_srs" only labels the numbers with a system and does not transform them, so the file
    // holds the UTM metres exactly as given.
    const fs::path projected = Ogr("utm", polygon, {"-a_srs", "EPSG:32650"});
    WriteText(m_folder / "cs2cs.txt", cs2csInput);
    const RUN_RESULT cs2cs = RunProgram("cs2cs", {"-f", "%.12f", "+proj=utm", "+zone=50", "+datum=WGS84", "+to", "+proj=longlat",
                                           "+datum=WGS84", QString::fromStdString((m_folder / "cs2cs.txt").string())});
    ASSERT_EQ(cs2cs.code, 0) << cs2cs.err;
    std::vector<std::pair<double, double>> expected;
    std::istringstream lines(cs2cs.out);
    double lon, lat, h;
    // cs2cs prints a height after each pair. It has to be read too, or the next longitude would be
    // taken from the wrong column.
    while (lines >> lon >> lat >> h)
        expected.emplace_back(lon, lat);
    ASSERT_EQ(expected.size(), 3u);

    // The same numbers read as longitudes and latitudes: a plain WGS 84 .prj,
    // and no .prj with the stored default system 0.
    const std::string lonlatRing = R"([[116.5,39.5],[116.75,39.75],[116.25,39.25],[116.5,39.5]])";
    const std::string lonlat = Collection({Feature(R"({"type":"Polygon","coordinates":[)" + lonlatRing + "]}", R"({"n":1})")});
    const fs::path wgs = Ogr("wgs", lonlat, {"-a_srs", "EPSG:4326"});
    const fs::path bare = Ogr("bare", lonlat);
    // The GeoJSON input counts as WGS 84, so the conversion writes a .prj even when no system is
    // named. It is deleted to make the reader fall back on the stored setting.
    fs::remove(m_folder / "bare.prj");

    const auto read = [&](const fs::path& path) {
        ScopedDialogAnswer answer("318", ChooseColumn(""));
        CShpFile file;
        EXPECT_EQ(file.Open(path.string().c_str()), 1);
        auto items = Take(file);
        EXPECT_EQ(items.size(), 1u);
        // An empty result stands for a failed read, so the size check at the caller fails instead
        // of the lambda reaching into an empty list.
        return items.empty() ? std::vector<CVec2Temp<double>>() : static_cast<CDILines*>(items[0].get())->m_vCoords;
    };

    const auto utmPoints = read(projected);
    ASSERT_EQ(utmPoints.size(), 4u);
    for (const auto& point : utmPoints) {
        // The writer may turn the ring: find the stored corner it came from.
        double best = 1e9;
        // The distance to a corner is the larger of the two coordinate differences, and the
        // nearest corner counts. This keeps the check independent of the ring's direction and
        // starting point.
        for (const auto& e : expected)
            best = std::min(best, std::max(std::fabs(point.x - e.first), std::fabs(point.y - e.second)));
        EXPECT_LT(best, 1e-8) << point.x << " " << point.y;
    }

    for (const fs::path& path : {wgs, bare}) {
        const auto points = read(path);
        ASSERT_EQ(points.size(), 4u);
        for (const auto& point : points) {
            EXPECT_GE(point.x, 116.25);
            EXPECT_LE(point.x, 116.75);
            // For example 116.5 - 77 = 39.5 and 116.25 - 77 = 39.25. A shift of one axis breaks
            // the equation, and swapped axes already fail the range check on x.
            EXPECT_DOUBLE_EQ(point.x - 77.0, point.y) << path; // x - 77 = y for every corner given
        }
    }

    // No .prj with the stored system UTM (zone 50): converted.
    m_reg.SetLong("CoordinateIdx", 2);
    m_reg.SetLong("utm84_2", 50);
    const fs::path bareUtm = Ogr("bareutm", polygon);
    fs::remove(m_folder / "bareutm.prj");
    const auto converted = read(bareUtm);
    ASSERT_EQ(converted.size(), 4u);
    // A coarse check that metres became degrees. Zone 50 is centred on 117 degrees east at easting
    // 500000, and the corners lie 50 to 60 km west of that, which is about 0.6 to 0.7 degrees at
    // this latitude.
    EXPECT_NEAR(converted[0].x, 117.0, 1.0);
    EXPECT_NEAR(converted[0].y, 40.0, 1.0);
}

TEST_F(ShpTest, UpperCaseFileNamesReadAsLowerCase)
{
    const fs::path path = Ogr("lower", Collection({Feature(R"({"type":"Point","coordinates":[1,2]})", R"({"name":"x"})")}),
                              {"-a_srs", "EPSG:4326"});
    // The stem changes together with the extensions, so nothing under the lower-case name is left
    // to be found. Sidecars that the conversion did not write are passed over.
    for (const char* ext : {"shp", "shx", "dbf", "prj", "cpg"}) {
        std::string upper = ext;
        for (char& c : upper)
            c = char(std::toupper(c));
        if (fs::exists(m_folder / (std::string("lower.") + ext)))
            fs::rename(m_folder / (std::string("lower.") + ext), m_folder / ("UP." + upper));
    }
    ScopedDialogAnswer answer("318", ChooseColumn("name"));
    CShpFile file;
    ASSERT_EQ(file.Open((m_folder / "UP.SHP").string().c_str()), 1);
    EXPECT_EQ(answer.Count(), 1);
    auto items = Take(file);
    ASSERT_EQ(items.size(), 1u);
    // The name is stored only in the table, so reading "x" shows that UP.DBF was found next to
    // UP.SHP.
    EXPECT_EQ(items[0]->m_strName.str(), "x");
}

TEST_F(ShpTest, FieldDialogChoices)
{
    std::vector<std::string> features;
    // Ten records are more than the six the preview shows. Number 3 has an empty name, for the
    // case of a chosen column without a value.
    for (int i = 0; i < 10; ++i)
        features.push_back(Feature(R"({"type":"Point","coordinates":[)" + std::to_string(i) + ",1]}",
                                   i == 3 ? R"({"name":""})" : R"({"name":"p)" + std::to_string(i) + "\"}"));
    const fs::path path = Ogr("ten", Collection(features));

    // The preview: six rows of values, "第0行" to "第5行".
    {
        // Declared before the answer, which fills it by reference while Open runs.
        QStringList headers;
        ScopedDialogAnswer answer("318", [&](QDialog* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>("1402");
            for (int c = 0; c < list->columnCount(); ++c)
                headers << list->headerItem()->text(c);
            // Button "2" cancels: Open returns 0 and leaves no items behind, whereas going on
            // without a column, button "3", returns 1.
            Press(dialog, "2");
        });
        CShpFile file;
        EXPECT_EQ(file.Open(path.string().c_str()), 0);
        EXPECT_TRUE(file.items.empty());
        EXPECT_EQ(headers, QStringList({QString::fromUtf8("字段名"), QString::fromUtf8("第0行"), QString::fromUtf8("第1行"),
                                        QString::fromUtf8("第2行"), QString::fromUtf8("第3行"), QString::fromUtf8("第4行"),
                                        QString::fromUtf8("第5行")}));
    }
    // OK without a selection: the message, the dialog stays; then 不选.
    {
        testing_support::ScopedMessageBoxAnswers boxes;
        int stillOpen = 0;
        ScopedDialogAnswer answer("318", [&](QDialog* dialog) {
            Press(dialog, "1");
            // Read between the two presses, since the second one closes the dialog.
            stillOpen = dialog->isVisible() ? 1 : 0;
            Press(dialog, "3");
        });
        CShpFile file;
        ASSERT_EQ(file.Open(path.string().c_str()), 1);
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].text.str(), "请选中一个字段作为导入图元的名称");
        EXPECT_EQ(stillOpen, 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), 10u);
        // The default name is taken from a text built at the same position as record 0, so the
        // test does not depend on what that default is.
        const CDIText defaults(CVec2Temp<double>(0, 1), nullptr, nullptr);
        EXPECT_EQ(items[0]->m_strName.str(), defaults.m_strName.str());
    }
    // The chosen column; an empty value keeps the default label.
    {
        ScopedDialogAnswer answer("318", ChooseColumn("name"));
        CShpFile file;
        ASSERT_EQ(file.Open(path.string().c_str()), 1);
        auto items = Take(file);
        ASSERT_EQ(items.size(), 10u);
        // Built at 3, 1, the position of record 3, to give the label that an empty value has to
        // leave in place.
        const CDIText defaults(CVec2Temp<double>(3, 1), nullptr, nullptr);
        EXPECT_EQ(items[2]->m_strName.str(), "p2");
        EXPECT_EQ(items[3]->m_strName.str(), defaults.m_strName.str());
        EXPECT_EQ(TextOf(items[3].get()), TextOf(&defaults));
        EXPECT_EQ(items[9]->m_strName.str(), "p9");
    }
}

TEST_F(ShpTest, BoundaryReaderCarriesNamesDownAndUp)
{
    const std::string square = R"({"type":"Polygon","coordinates":[[[0,0],[0,1],[1,1],[1,0],[0,0]]]})";
    // The records leave gaps on purpose. At ten characters, NAME_ENGLI is as long as a column name
    // in a DBF table can be.
    const fs::path path = Ogr("gadm", Collection({
        Feature(square, R"({"NAME_0":"","NAME_1":"河北","NAME_2":"石家庄","NAME_ENGLI":"China"})"),
        Feature(square, R"({"NAME_0":"中国","NAME_1":"河北","NAME_2":""})"),
        Feature(square, R"({"NAME_0":"","NAME_1":"","NAME_2":"保定"})"),
    }), {"-lco", "ENCODING=UTF-8"});
    // The prefix ends in the dot, and the reader adds the extensions of the files it needs.
    const CString prefix = (m_folder / "gadm.").string().c_str();
    CShpFileWAP level2;
    ASSERT_EQ(level2.Open(prefix, 2), 1);
    ASSERT_EQ(level2.records.size(), 3u);
    // Record 0 has no NAME_0 and gets 中国 from a later record. Record 1 has no NAME_2 and takes its
    // own NAME_1, 河北, not the 石家庄 of the record before. Record 2 lacks the two upper levels and
    // gets both from above.
    const std::vector<std::vector<std::string>> expected = {
        {"中国", "河北", "石家庄"}, {"中国", "河北", "河北"}, {"中国", "河北", "保定"}};
    for (size_t r = 0; r < 3; ++r) {
        std::vector<std::string> got;
        for (const CString& a : level2.records[r].attributes)
            got.push_back(a.str());
        EXPECT_EQ(got, expected[r]) << r;
        ASSERT_EQ(level2.records[r].parts.size(), 1u);
        EXPECT_EQ(level2.records[r].parts[0].size(), 5u);
    }

    CShpFileWAP level0;
    ASSERT_EQ(level0.Open(prefix, 0), 1);
    ASSERT_EQ(level0.records.size(), 3u);
    // At level 0 the single attribute comes from NAME_ENGLI. Only record 0 has a value there, and
    // the later records inherit it.
    EXPECT_EQ(level0.records[0].attributes, std::vector<CString>{CString("China")});
    EXPECT_EQ(level0.records[2].attributes, std::vector<CString>{CString("China")});

    // The shapes are still there, but without the table there are no names: the open fails and no
    // records are left.
    fs::remove(m_folder / "gadm.dbf");
    CShpFileWAP missing;
    EXPECT_EQ(missing.Open(prefix, 2), 0);
    EXPECT_TRUE(missing.records.empty());
}

TEST_F(ShpTest, DamagedFiles)
{
    // Two outcomes are told apart. Damage in the file's header gives 0 and no items, while damage
    // further in gives 1 and the items that could still be read.
    const struct {
        const char* name;
        int result;
        size_t items;
    } rows[] = {
        {"index_offset_past_main", 1, 2},   {"part_start_beyond_points", 1, 2}, {"decreasing_part_starts", 1, 2},
        {"point_count_too_large", 1, 2},    {"polygonz_cut_before_z", 1, 2},   {"wrong_file_code", 0, 0},
        {"wrong_version", 0, 0},            {"content_length_disagrees", 1, 1}, {"record_of_another_type", 1, 2},
    };
    // These files are kept in the source tree, as the conversion tools would not write such
    // damage.
    const fs::path data = testing_support::SourceFolder() / "tests" / "data" / "shp";
    for (const auto& row : rows) {
        CShpFile file;
        EXPECT_EQ(file.Open((data / (std::string(row.name) + ".shp")).string().c_str()), row.result) << row.name;
        auto items = Take(file);
        EXPECT_EQ(items.size(), row.items) << row.name;
        // Each item that is returned has to be a full ring of 5 vertices, so a damaged record is
        // dropped whole and not delivered in part.
        for (const auto& item : items)
            EXPECT_EQ(static_cast<CDILines*>(item.get())->m_vCoords.size(), 5u) << row.name;
    }
    CShpFile missing;
    EXPECT_EQ(missing.Open((m_folder / "none.shp").string().c_str()), 0);
}

TEST_F(ShpTest, RecordsLargerThanTheReadBufferAndAcrossItsEdges)
{
    // The main file is read through a buffer of 256 KiB: a line of 40,000
    // vertices (640 KB) does not fit it, and the 3,000 short lines after it
    // end, every few hundred, across its edge. Every vertex is an exact
    // binary fraction, so the text ogr2ogr reads gives these very doubles.
    std::vector<std::vector<std::pair<double, double>>> lines;
    lines.emplace_back();
    for (int v = 0; v < 40000; ++v)
        lines.back().emplace_back(v / 1024.0, (v % 7) / 64.0);
    // The lengths run through 2 to 14 vertices. A line record takes 56 bytes plus 16 per vertex,
    // so sizes vary from 88 to 280 bytes and the records meet a buffer edge at different offsets.
    for (int i = 0; i < 3000; ++i) {
        lines.emplace_back();
        for (int v = 0; v < 2 + i % 13; ++v)
            lines.back().emplace_back(i / 16.0 + v / 256.0, v / 128.0);
    }
    std::vector<std::string> features;
    for (const auto& line : lines) {
        std::ostringstream geometry;
        // The default of six digits would round values such as 39.0615234375 and break the exact
        // comparison below.
        geometry.precision(17);
        geometry << R"({"type":"LineString","coordinates":[)";
        for (size_t v = 0; v < line.size(); ++v)
            geometry << (v ? "," : "") << "[" << line[v].first << "," << line[v].second << "]";
        geometry << "]}";
        features.push_back(Feature(geometry.str(), R"({"n":1})"));
    }
    const fs::path shp = Ogr("large", Collection(features));
    ScopedDialogAnswer answer("318", ChooseColumn(""));
    CShpFile file;
    ASSERT_EQ(file.Open(shp.string().c_str()), 1);
    auto items = Take(file);
    ASSERT_EQ(items.size(), lines.size());
    // Mismatches are counted and reported once, since a single slip in the buffer could otherwise
    // print thousands of failures.
    size_t wrong = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& coords = static_cast<CDILines*>(items[i].get())->m_vCoords;
        bool same = coords.size() == lines[i].size();
        for (size_t v = 0; same && v < coords.size(); ++v)
            same = coords[v].x == lines[i][v].first && coords[v].y == lines[i][v].second;
        wrong += same ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(ShpTest, ALargeReadKeepsEveryVertexAndItsItemsFreeOneByOne)
{
    // Enough polygons that the read takes heap for its items in one step.
    constexpr int kPolygons = 12000, kCorners = 19;
    // Gives the ring of polygon i again whenever it is needed, so the expected vertices need not
    // be stored. The centres lie on a grid 100 wide, e.g. i = 250 at 50, 2, with a radius of 1024
    // / 4096 = 0.25, so neighbours do not touch.
    const auto ringOf = [](int i) {
        std::vector<std::pair<double, double>> ring;
        for (int v = 0; v < kCorners; ++v) {
            // Clockwise, as the file keeps outer rings, on multiples of 1/4096.
            const double a = -6.283185307179586 * v / kCorners;
            ring.emplace_back((i % 100) + std::round(1024 * std::cos(a)) / 4096,
                              (i / 100) + std::round(1024 * std::sin(a)) / 4096);
        }
        // Closes the ring by copying the first point. Computing it again from the angle could
        // differ in the last bits.
        ring.push_back(ring.front());
        return ring;
    };
    std::vector<std::string> features;
    for (int i = 0; i < kPolygons; ++i) {
        std::ostringstream geometry;
        geometry.precision(17);
        geometry << R"({"type":"Polygon","coordinates":[[)";
        const auto ring = ringOf(i);
        for (size_t v = 0; v < ring.size(); ++v)
            geometry << (v ? "," : "") << "[" << ring[v].first << "," << ring[v].second << "]";
        geometry << "]]}";
        features.push_back(Feature(geometry.str(), R"({"n":1})"));
    }
    const fs::path shp = Ogr("many", Collection(features));
    // Stays in force for both reads of the file below.
    ScopedDialogAnswer answer("318", ChooseColumn(""));
    // Skips items already deleted and compares the others vertex by vertex. The index in the list
    // is also the polygon's number, so deleted items have to leave a null in their place instead
    // of moving the rest up.
    const auto wrongItems = [&](const std::vector<std::unique_ptr<CDI_Base>>& items) {
        size_t wrong = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i])
                continue;
            const auto ring = ringOf(int(i));
            const auto& coords = static_cast<CDILines*>(items[i].get())->m_vCoords;
            bool same = items[i]->Type() == DI_POLYGON && coords.size() == ring.size();
            for (size_t v = 0; same && v < coords.size(); ++v)
                same = coords[v].x == ring[v].first && coords[v].y == ring[v].second;
            wrong += same ? 0 : 1;
        }
        return wrong;
    };
    CShpFile file;
    ASSERT_EQ(file.Open(shp.string().c_str()), 1);
    auto items = Take(file);
    ASSERT_EQ(items.size(), size_t(kPolygons));
    EXPECT_EQ(wrongItems(items), 0u);
    // Every third item deleted, then a second read into the heap they left.
    for (size_t i = 0; i < items.size(); i += 3)
        items[i].reset();
    // The deletion took 4000 of the 12000 items. The others have to keep their type and vertices,
    // even if their memory was obtained together.
    EXPECT_EQ(wrongItems(items), 0u);
    CShpFile again;
    ASSERT_EQ(again.Open(shp.string().c_str()), 1);
    auto second = Take(again);
    ASSERT_EQ(second.size(), size_t(kPolygons));
    EXPECT_EQ(wrongItems(second), 0u);
    // Frees what is left of the first read, after which the second must still be whole: the two
    // reads may not share memory.
    items.clear();
    EXPECT_EQ(wrongItems(second), 0u);
}

TEST_F(ShpTest, ImportDialogRowsHandTheItemsToTheView)
{
    const fs::path shp = Ogr("rows", Collection({Feature(R"({"type":"LineString","coordinates":[[0,0],[1,1]]})", R"({"n":1})"),
                                                 Feature(R"({"type":"LineString","coordinates":[[2,2],[3,3]]})", R"({"n":2})")}));
    const fs::path dxf = m_folder / "rows.dxf";
    // Made from the GeoJSON that Ogr left in the folder, so both formats hold the same two lines.
    ASSERT_EQ(RunProgram("ogr2ogr", {"-f", "DXF", QString::fromStdString(dxf.string()),
                                     QString::fromStdString((m_folder / "rows.geojson").string())})
                  .code,
              0);
    CTestView view;
    CChildView* previous = theActiveView;
    // The dialog puts its items into the active view, so the test's own view takes that place. The
    // inner block ends the dialog's life before the view is replaced again.
    theActiveView = &view;
    {
        CDlgKmz dialog;
        ScopedDialogAnswer answer("318", ChooseColumn(""));
        dialog.ImportFile(shp.string().c_str(), 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(view.m_items.size(), 2u);
        dialog.ImportFile(dxf.string().c_str(), 0);
        // The second import adds to the first: two items from the shapefile, then two from the DXF
        // file, which start at index 2.
        EXPECT_EQ(view.m_items.size(), 4u);
        EXPECT_EQ(view.m_items[2]->m_strName.str(), "0"); // its layer
        // A cancelled coordinate-system choice imports nothing.
        m_reg.SetBool("CoordinateDefault", 1);
        ScopedDialogAnswer cancel("291", [](QDialog* d) { d->reject(); });
        dialog.ImportFile(dxf.string().c_str(), 0);
        EXPECT_EQ(view.m_items.size(), 4u);
    }
    theActiveView = previous;
}

TEST_F(ShpTest, AFileOfNoReadableShapeSaysWhatItHolds)
{
    // Lines with measures (type 23) are not read: the user is told so.
    const fs::path shp = Ogr("measured", Collection({Feature(R"({"type":"LineString","coordinates":[[0,0],[1,1]]})", R"({"n":1})")}),
                             {"-lco", "SHPT=ARCM"});
    CTestView view;
    CChildView* previous = theActiveView;
    theActiveView = &view;
    {
        testing_support::ScopedMessageBoxAnswers boxes;
        CDlgKmz dialog;
        ScopedDialogAnswer answer("318", ChooseColumn(""));
        dialog.ImportFile(shp.string().c_str(), 0);
        EXPECT_TRUE(view.m_items.empty());
        ASSERT_EQ(boxes.Asked().size(), 1u);
        // The message names the full path, the number of records and the shape type, so a file
        // that holds only unsupported shapes can be told from an empty one.
        EXPECT_EQ(boxes.Asked()[0].text.str(), "文件中没有可导入的内容：" + shp.string() + "\n（1 条记录，形状类型 23）");
    }
    theActiveView = previous;
}

TEST_F(ShpTest, TableClaimingMoreRowsThanItHolds)
{
    const std::string square = R"({"type":"Polygon","coordinates":[[[0,0],[0,1],[1,1],[1,0],[0,0]]]})";
    // NAME_ENGLI is the column that the reader uses at level 0, so the names a and b come back as
    // the attributes.
    Ogr("claims", Collection({Feature(square, R"({"NAME_ENGLI":"a"})"), Feature(square, R"({"NAME_ENGLI":"b"})")}));
    auto bytes = testing_support::ReadFileBytes(m_folder / "claims.dbf");
    // Guards the write to bytes 4 to 7 below.
    ASSERT_GT(bytes.size(), 8u);
    // A DBF header keeps its row count in bytes 4 to 7, lowest byte first: 0x000F4240 is 15 *
    // 65536 + 66 * 256 + 64 = 1,000,000.
    bytes[4] = 0x40, bytes[5] = 0x42, bytes[6] = 0x0f, bytes[7] = 0; // 1,000,000 rows
    testing_support::WriteFileBytes(m_folder / "claims.dbf", bytes);
    CShpFileWAP file;
    ASSERT_EQ(file.Open((m_folder / "claims.").string().c_str(), 0), 1);
    // The number of records follows the two that are really there, not the count in the header,
    // and the last real row still has its value.
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[1].attributes, std::vector<CString>{CString("b")});
}

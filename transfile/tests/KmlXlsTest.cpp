// The KML/XLS editor: places from CSV files and workbooks, sorted, written
// as KML that GDAL's KML driver reads back.

#include "transfile/DlgKmlXls.h"
#include "transfile/LCKmlXls.h"

#include "ToolRun.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tool_run;
using testing_support::MakeTempFolder;
using testing_support::ScopedMessageBoxAnswers;

namespace {

// Binary mode writes the bytes as given, so line ends and encodings reach the reader unchanged.
// The stream is a temporary that closes at the end of the statement, so the file is complete when
// the function returns.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads raw bytes with no newline or encoding change. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts an own registry file behind theRegFile and restores the former pointer before reg is
// destroyed. Declare it before any dialog that uses theRegFile, so that the dialog is destroyed
// first.
struct ScopedRegFile {
    CRegFile reg;
    CRegFile* previous;
    ScopedRegFile() : previous(theRegFile) { theRegFile = &reg; }
    ~ScopedRegFile() { theRegFile = previous; }
};

struct PLACE {
    std::string name;
    double lon, lat, alt;
    std::string description;
};

// Copies the rows in the list's present order, so that a whole list can be compared with kPlaces
// in one check.
std::vector<PLACE> Rows(const CLCKmlXls& list)
{
    std::vector<PLACE> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const auto* r = list.Row(i);
        rows.push_back({r->name.str(), r->longitude, r->latitude, r->altitude, r->description.str()});
    }
    return rows;
}

// Exact comparison of doubles is intended: decimal text read back to the nearest double equals the
// literal it was written from.
bool operator==(const PLACE& a, const PLACE& b)
{
    return a.name == b.name && a.lon == b.lon && a.lat == b.lat && a.alt == b.alt && a.description == b.description;
}

// gtest finds this through the namespace of PLACE and prints places in failure messages instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const PLACE& p)
{
    return out << p.name << "(" << p.lon << "," << p.lat << "," << p.alt << ")" << p.description;
}

// GDAL's KML driver reading the file, as GeoJSON features.
QJsonArray OgrFeatures(const fs::path& kml)
{
    std::string out, err;
    // Skipping LIBKML leaves the file to GDAL's other KML driver. /vsistdout/ sends the GeoJSON to
    // standard output, which Run collects in out.
    EXPECT_TRUE(tool_run::Run("ogr2ogr", {"--config", "OGR_SKIP", "LIBKML", "-f", "GeoJSON", "/vsistdout/", Q(kml)}, &out, &err)) << err;
    // Output that is no valid JSON ends as an empty array, the same as a file without features;
    // the check on Run above tells the two apart.
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["features"].toArray();
}

// The order is not sorted by longitude, names hold Chinese and XML's special characters, and one
// description is empty. Coordinates have at most six decimals and altitudes one, so the text
// formats used below lose nothing.
const std::vector<PLACE> kPlaces{
    {"北京天安门", 116.391275, 39.906217, 44.5, "首都"},
    {"A & <B>", 121.4737, 31.2304, 0, "x"},
    {"西安", 108.94, 34.34, 400, ""},
};

} // namespace

TEST(KmlXls, CsvLines)
{
    // Missing or non-numeric values become 0 and an empty name becomes "null". Whatever follows
    // the fourth comma is the description, further commas included: "d1,d2" stays whole. A line
    // without a comma gives no row, while a heading line with commas does give one.
    const struct {
        // The byte order mark is a literal of its own in its case, since a following F would be
        // taken as another digit of the \xBF escape.
        const char* line;
        std::vector<PLACE> rows;
    } cases[] = {
        {"A,120.1", {{"A", 120.1, 0, 0, ""}}},
        {",120.1,30.2,5,desc", {{"null", 120.1, 30.2, 5, "desc"}}},
        {"  B  ,1,2,3,d1,d2", {{"B", 1, 2, 3, "d1,d2"}}},
        {"no comma here", {}},
        {"名称,经度,纬度", {{"名称", 0, 0, 0, ""}}},
        {"C,1\r\nD,2\n\nE,3", {{"C", 1, 0, 0, ""}, {"D", 2, 0, 0, ""}, {"E", 3, 0, 0, ""}}},
        {"\xEF\xBB\xBF" "F,7", {{"F", 7, 0, 0, ""}}},
    };
    for (const auto& c : cases) {
        std::vector<PLACE> got;
        for (const auto& r : CLCKmlXls::ParseCsv(c.line))
            got.push_back({r.name.str(), r.longitude, r.latitude, r.altitude, r.description.str()});
        EXPECT_EQ(got, c.rows) << c.line;
    }
}

TEST(KmlXls, TheSamePlacesFromEveryKindOfFile)
{
    const fs::path folder = MakeTempFolder("kmlxls_files");
    std::string csv;
    for (const PLACE& p : kPlaces) {
        char line[256];
        // Six decimals for the coordinates and one for the altitude cover kPlaces exactly:
        // 39.906217 and 44.5 come back as the same doubles.
        std::snprintf(line, sizeof line, "%s,%.6f,%.6f,%.1f,%s\n", p.name.c_str(), p.lon, p.lat, p.alt, p.description.c_str());
        csv += line;
    }
    WriteText(folder / "utf8.csv", csv);
    ASSERT_TRUE(tool_run::Run("iconv", {"-f", "UTF-8", "-t", "GBK", "-o", Q(folder / "gbk.csv"), Q(folder / "utf8.csv")}));
    // Proves that the conversion changed the bytes, so that reading gbk.csv really tests a second
    // encoding.
    ASSERT_NE(ReadText(folder / "gbk.csv"), csv);
    // The rows repeat kPlaces by hand and must be changed together with it. None leaves the last
    // description cell unwritten, which has to read back as an empty string.
    const char* script = R"(
import sys, openpyxl, xlwt
rows = [('北京天安门', 116.391275, 39.906217, 44.5, '首都'), ('A & <B>', 121.4737, 31.2304, 0, 'x'), ('西安', 108.94, 34.34, 400, None)]
wb = openpyxl.Workbook(); ws = wb.active
for r in rows: ws.append(list(r))
wb.save(sys.argv[1])
wb = xlwt.Workbook(encoding='utf-8'); ws = wb.add_sheet('s')
for i, r in enumerate(rows):
    for j, v in enumerate(r):
        if v is not None: ws.write(i, j, v)
wb.save(sys.argv[2])
)";
    ASSERT_TRUE(tool_run::Run(Python(), {"-c", script, Q(folder / "places.xlsx"), Q(folder / "places.xls")}));

    CDlgKmlXls dialog;
    // Child widgets are found by object name, which is the control's number as text.
    auto* save = dialog.findChild<QPushButton*>("1037");
    EXPECT_FALSE(save->isEnabled());
    // One dialog reads all four files in turn. Three rows after each of them show that ReadFile
    // replaces the list and does not append to it.
    for (const char* name : {"utf8.csv", "gbk.csv", "places.xlsx", "places.xls"}) {
        SCOPED_TRACE(name);
        dialog.ReadFile((folder / name).c_str());
        EXPECT_EQ(Rows(*dialog.List()), kPlaces);
        EXPECT_TRUE(save->isEnabled());
    }
    dialog.List()->SelectRow(0);
    dialog.findChild<QPushButton*>("1015")->click();
    EXPECT_EQ(dialog.List()->GetItemCount(), 2);
    // Both calls add to the selection, so that one click removes the two remaining rows and the
    // save button goes back to disabled.
    dialog.List()->SelectRow(0);
    dialog.List()->SelectRow(1);
    dialog.findChild<QPushButton*>("1015")->click();
    EXPECT_FALSE(save->isEnabled());
}

TEST(KmlXls, SortsByLongitude)
{
    const fs::path folder = MakeTempFolder("kmlxls_sort");
    // Latitudes run against longitudes: b, c, a by longitude is a, c, b by latitude. Sorting by
    // the wrong column would therefore show at once.
    WriteText(folder / "s.csv", "a,120.5,1\nb,120.1,3\nc,120.3,2\n");
    CLCKmlXls list;
    ASSERT_TRUE(list.OpenCsv((folder / "s.csv").c_str()));
    list.SortItems(2);
    EXPECT_EQ(list.Row(0)->name.str(), "b");
    EXPECT_EQ(list.Row(1)->name.str(), "c");
    EXPECT_EQ(list.Row(2)->name.str(), "a");
    list.SortItems(3);
    EXPECT_EQ(list.Row(0)->name.str(), "a");
    EXPECT_EQ(list.Row(2)->name.str(), "b");
    // GetItemData turns the row position into the value that OnGetItemText expects. After the sort
    // by latitude row 0 is a, whose longitude is shown with six decimals.
    EXPECT_EQ(list.OnGetItemText(list.GetItemData(0), 2).str(), "120.500000");
}

TEST(KmlXls, KmlOfEachTypeReadsBackInGdal)
{
    const fs::path folder = MakeTempFolder("kmlxls_kml");
    CLCKmlXls list;
    std::string csv;
    for (const PLACE& p : kPlaces)
        csv += p.name + "," + std::to_string(p.lon) + "," + std::to_string(p.lat) + "," + std::to_string(p.alt) + "," + p.description + "\n";
    WriteText(folder / "p.csv", csv);
    ASSERT_TRUE(list.OpenCsv((folder / "p.csv").c_str()));

    ASSERT_TRUE(list.SaveKml("地标", (folder / "t0.kml").c_str(), 0));
    QJsonArray features = OgrFeatures(folder / "t0.kml");
    ASSERT_EQ(features.size(), 3);
    // Type 0 writes one landmark for each row in list order, and the list was not sorted, so
    // feature i belongs to kPlaces[i].
    for (int i = 0; i < 3; ++i) {
        const QJsonObject f = features[i].toObject();
        EXPECT_EQ(f["properties"].toObject()["Name"].toString().toStdString(), kPlaces[size_t(i)].name);
        const QJsonArray c = f["geometry"].toObject()["coordinates"].toArray();
        EXPECT_NEAR(c[0].toDouble(), kPlaces[size_t(i)].lon, 1e-9);
        EXPECT_NEAR(c[1].toDouble(), kPlaces[size_t(i)].lat, 1e-9);
    }
    // Types 1 and 2 join all rows into a single feature that carries the given title. Its & and <
    // must be escaped in the file to come back unchanged.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const fs::path kml = folder / ("t" + std::to_string(type) + ".kml");
        ASSERT_TRUE(list.SaveKml("路线 & <1>", kml.c_str(), type));
        features = OgrFeatures(kml);
        ASSERT_EQ(features.size(), 1);
        const QJsonObject f = features[0].toObject();
        EXPECT_EQ(f["properties"].toObject()["Name"].toString().toStdString(), "路线 & <1>");
        const QJsonObject geometry = f["geometry"].toObject();
        EXPECT_EQ(geometry["type"].toString().toStdString(), type == 1 ? "LineString" : "Polygon");
        QJsonArray points = geometry["coordinates"].toArray();
        // GeoJSON keeps a polygon as an array of rings, one level deeper than a line; the first
        // ring is the outer one.
        if (type == 2)
            points = points[0].toArray();
        // At least, not exactly, three: a polygon's ring repeats its first point at the end, so
        // three places can give four points.
        ASSERT_GE(points.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(points[i].toArray()[0].toDouble(), kPlaces[size_t(i)].lon, 1e-9);
            EXPECT_NEAR(points[i].toArray()[1].toDouble(), kPlaces[size_t(i)].lat, 1e-9);
        }
    }

    // An empty list of landmarks: the document's head and tail only.
    CLCKmlXls empty;
    ASSERT_TRUE(empty.SaveKml("空", (folder / "empty.kml").c_str(), 0));
    const std::string text = ReadText(folder / "empty.kml");
    EXPECT_EQ(text.find("<Placemark>"), std::string::npos);
    EXPECT_NE(text.find("</Document></kml>"), std::string::npos);
    EXPECT_EQ(OgrFeatures(folder / "empty.kml").size(), 0);
}

TEST(KmlXls, TheTypeIsOfferedAgainAndFailuresAreTold)
{
    const fs::path folder = MakeTempFolder("kmlxls_dialog");
    ScopedRegFile reg;
    {
        // The inner scope destroys the first dialog before the second is built, so the choice of 2
        // can only arrive there through the registry file that both share.
        CDlgKmlXls dialog;
        EXPECT_EQ(dialog.findChild<QComboBox*>("1216")->currentIndex(), 0);
        dialog.findChild<QComboBox*>("1216")->setCurrentIndex(2);
        dialog.findChild<QPushButton*>("1")->click();
    }
    CDlgKmlXls dialog;
    EXPECT_EQ(dialog.findChild<QComboBox*>("1216")->currentIndex(), 2);

    WriteText(folder / "p.csv", "A,1,2\n");
    dialog.ReadFile((folder / "p.csv").c_str());
    {
        ScopedMessageBoxAnswers answers;
        // The folder "missing" was never made, so the file cannot be created; the message has to
        // name it.
        dialog.SaveTo((folder / "missing" / "out.kml").c_str());
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find("out.kml"), -1);
    }
    {
        ScopedMessageBoxAnswers answers;
        dialog.SaveTo((folder / "out.txt").c_str());
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_FALSE(fs::exists(folder / "out.txt"));
    }
    EXPECT_EQ(CDlgKmlXls::PathWithoutExtension("/d/a.xlsx").str(), "/d/a");
    // A dot in a folder's name does not start an extension, so this path stays whole.
    EXPECT_EQ(CDlgKmlXls::PathWithoutExtension("/d.x/a").str(), "/d.x/a");
}

TEST(KmlXls, DefaultsOpenTheStyleDialogOfTheChosenType)
{
    ScopedRegFile reg;
    CDlgKmlXls dialog;
    const struct {
        int type;
        const char* dialog;
    } rows[] = {{0, "CDlgDefText"}, {1, "CDlgDefLines"}, {2, "CDlgDefPolygon"}};
    for (const auto& row : rows) {
        dialog.findChild<QComboBox*>("1216")->setCurrentIndex(row.type);
        QString shown;
        // The click below blocks inside the modal dialog's own event loop. The timer must be
        // queued before it: it fires in that loop, notes the class and closes the dialog, which
        // lets the click return.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = modal->metaObject()->className();
                modal->close();
            }
        });
        dialog.findChild<QPushButton*>("1016")->click();
        EXPECT_EQ(shown.toStdString(), row.dialog) << row.type;
    }
}

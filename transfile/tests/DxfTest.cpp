/*
 * Tests the import and export of DXF and DWG drawings through CDXFOle, and the number, escape,
 * writer and dialog code around it. Exported drawings are mostly checked by outside readers, ezdxf
 * run from Python scripts and GDAL's ogrinfo, while imports are fed drawings made by those tools
 * or typed as raw group codes. Each CDXFOle follows one order: Open with 0 to read or 1 to write,
 * then GetDrawItems or the Add calls, then Save. The fixtures replace process-wide state
 * (registry, file opener, options, active view) for the length of a test and put it back, and
 * message boxes are answered from lists given beforehand.
 */
#include "transfile/DXFOle.h"
#include "transfile/DxfKtmReplay.h"
#include "transfile/DlgExportDxf.h"
#include "transfile/DlgExportTiff.h"
#include "transfile/DlgImportDxf.h"
#include "transfile/DlgKmz.h"
#include "transfile/DxfText.h"
#include "transfile/DxfWriter.h"

#include "ExchangeTestUtil.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/tests/TestView.h"
#include "basekit/FileUtil.h"
#include "testing/Testing.h"
#include "geodex/Coordinate.h"
#include "win/String.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace exchange_test;

namespace {

// Gives every test an empty registry, its own temporary folder and a file opener that records
// paths. Since theRegFile and the opener belong to the whole process, whatever SetUp replaces
// TearDown must put back.
class DxfTest : public ::testing::Test {
protected:
    // The three utm84 keys name zone 50, which spans 114 to 120 degrees east, so the sample
    // longitudes near 116 fall inside it. The cs2cs comparison in ImportTable names the same zone
    // and must change along with them.
    void SetUp() override
    {
        m_previous = theRegFile;
        theRegFile = &m_reg;
        m_reg.SetLong("utm84_0", 50);
        m_reg.SetLong("utm84_1", 50);
        m_reg.SetLong("utm84_2", 50);
        m_folder = testing_support::MakeTempFolder("dxf");
        // SetFileOpener returns the opener it replaces, which is kept for TearDown. The recorded
        // paths let a test tell that a saved drawing was handed on for opening, without starting a
        // program.
        m_opener = CDXFOle::SetFileOpener([this](const char* path) { m_opened.push_back(path); });
    }
    void TearDown() override
    {
        // The recording lambda captures this, so it has to be taken out before the fixture is
        // destroyed; otherwise a later save would call into a dead object.
        CDXFOle::SetFileOpener(m_opener);
        theRegFile = m_previous;
    }

    // Runs a Python script with ezdxf; its standard output as JSON.
    QJsonObject Python(const std::string& script, const QStringList& args = {})
    {
        // Each call overwrites the same script.py and leaves it in the folder, so a test that
        // lists the folder's files has to expect it.
        const fs::path file = m_folder / "script.py";
        WriteText(file, script);
        // The script's path goes first, so the values in args start at sys.argv[1] inside the
        // script.
        QStringList all{QString::fromStdString(file.string())};
        all << args;
        const RUN_RESULT run = RunProgram(exchange_test::Python(), all);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A script that fails or prints no JSON gives an empty object, and the
        // caller's lookups then read as 0, false or an empty string.
        EXPECT_EQ(run.code, 0) << run.err;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out));
        return doc.object();
    }

    // Imports a drawing and takes ownership of what it yields. GetDrawItems fills a vector of raw
    // pointers, which are wrapped here so the caller's vector deletes them. The drawing is closed
    // before the items are used, so they have to hold their own data.
    std::vector<std::unique_ptr<CDI_Base>> Read(const fs::path& path, int system)
    {
        CDXFOle drawing;
        std::vector<CDI_Base*> items;
        // A failed Open is reported but does not stop the function; the caller then finds a wrong
        // item count.
        EXPECT_EQ(drawing.Open(path.string().c_str(), 0), 1) << path;
        drawing.GetDrawItems(items, system);
        drawing.Close();
        std::vector<std::unique_ptr<CDI_Base>> out;
        for (CDI_Base* item : items)
            out.emplace_back(item);
        return out;
    }

    // Declared as a member so that it outlives the test body, during which theRegFile points at
    // it.
    CRegFile m_reg;
    CRegFile* m_previous = nullptr;
    fs::path m_folder;
    // Paths passed to the opener, in order; back() is the latest save.
    std::vector<std::string> m_opened;
    // The opener found in place at SetUp, not the recording one.
    CDXFOle::FILE_OPENER m_opener;
};

// Reads a DXF with ezdxf: audit errors, and every model-space entity.
const char* const kEzdxfRead = R"PY(
import ezdxf, json, sys
from ezdxf.lldxf.encoding import decode_dxf_unicode
doc = ezdxf.readfile(sys.argv[1])
audit = doc.audit()
out = {"errors": len(audit.errors), "version": doc.dxfversion, "entities": [], "objects": []}
for e in doc.modelspace():
    d = {"type": e.dxftype(), "handle": e.dxf.handle}
    if e.dxf.hasattr("true_color"):
        d["rgb"] = e.dxf.true_color
    if e.dxftype() == "POLYLINE":
        d["closed"] = e.is_closed
        d["width"] = e.dxf.default_start_width
        d["elevation"] = e.dxf.elevation[2]
        d["points"] = [[v.dxf.location.x, v.dxf.location.y] for v in e.vertices]
        d["widths"] = [v.dxf.start_width for v in e.vertices]
    if e.dxftype() == "TEXT":
        d["text"] = decode_dxf_unicode(e.dxf.text)
        d["height"] = e.dxf.height
    if e.dxftype() == "IMAGE":
        d["file"] = e.image_def.dxf.filename
    out["entities"].append(d)
for o in doc.objects:
    out["objects"].append({"type": o.dxftype(), "handle": o.dxf.handle})
print(json.dumps(out))
)PY";

// Reduces the entities to their type names in drawing order, so one comparison checks kind, count
// and order together.
std::vector<std::string> TypesOf(const QJsonArray& entities)
{
    std::vector<std::string> out;
    for (const auto& e : entities)
        out.push_back(e.toObject()["type"].toString().toStdString());
    return out;
}

// An options record in theOption for a test's life.
class ScopedOptionRecord {
public:
    // The former pointer is kept, so scopes may nest as long as they end in the reverse order of
    // their start.
    ScopedOptionRecord() : m_previous(theOption) { theOption = &m_option; }
    ~ScopedOptionRecord() { theOption = m_previous; }
    COption& Get() { return m_option; }

private:
    COption m_option;
    COption* m_previous;
};

} // namespace

// Exports the same three items and an image once per coordinate system, then has two independent
// readers look at the file: ezdxf for structure, colours, widths and text, and ogrinfo for
// coordinates.
TEST_F(DxfTest, ExportReadByEzdxfAndGdal)
{
    const fs::path image = m_folder / "photo.png";
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));

    // System 0 keeps longitude and latitude, and system 2 writes projected metres in the zone set
    // by the fixture. Both runs use the same input, so what differs below comes from the
    // conversion.
    for (int system : {0, 2}) {
        std::vector<CVec2Temp<double>> line = {{116.1, 39.1}, {116.2, 39.15}, {116.3, 39.1}};
        // The first vertex is repeated at the end on purpose: four go in and three must come out,
        // with the closed flag standing for the last side.
        std::vector<CVec2Temp<double>> area = {{116.0, 39.0}, {116.0, 39.05}, {116.05, 39.05}, {116.0, 39.0}};
        CDILines polyline(line, nullptr, "l");
        polyline.m_nLineWidth = 3;
        polyline.m_clrLine = Gdiplus::Color(255, 10, 20, 30);
        CDIPolygon polygon(area, nullptr, "p");
        polygon.m_nLineWidth = 2;
        polygon.m_clrLine = Gdiplus::Color(255, 200, 100, 50);
        // The Korean syllable has no code in code page 936, which the file declares, so it can
        // survive only as an escape. The reading script therefore decodes the text before it is
        // compared.
        CDIText text(CVec2Temp<double>(116.2, 39.2), "北京站 € 한", "t");
        text.m_font.m_color = Gdiplus::Color(255, 255, 0, 0);

        const fs::path path = m_folder / ("out" + std::to_string(system) + ".dxf");
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(path.string().c_str(), 1), 1);
        drawing.AddDrawItem(&polyline, system);
        drawing.AddDrawItem(&polygon, system);
        drawing.AddDrawItem(&text, system);
        // AddImage returns 1 for an image it could add and 0 for a missing file. The single IMAGE
        // in the type list further down shows that the failed call left no entity behind.
        EXPECT_EQ(drawing.AddImage(image.string().c_str(), 116.0, 39.0, 0, 0.02), 1);
        EXPECT_EQ(drawing.AddImage((m_folder / "missing.png").string().c_str(), 0, 0, 0, 1), 0);
        drawing.Save();
        drawing.Close();
        // Save hands the finished file to the opener; Open alone would not prove that the path was
        // passed on.
        ASSERT_EQ(m_opened.back(), path.string());

        const std::string bytes = ReadText(path);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(bytes.rfind("999\nDXF create from merv\n", 0), 0u);
        EXPECT_NE(bytes.find("$DWGCODEPAGE\n  3\nANSI_936\n"), std::string::npos);

        const QJsonObject read = Python(kEzdxfRead, {QString::fromStdString(path.string())});
        EXPECT_EQ(read["errors"].toInt(), 0);
        EXPECT_EQ(read["version"].toString(), "AC1018");
        const QJsonArray entities = read["entities"].toArray();
        // The entities must stand in the order in which they were added, and the indexes used
        // below depend on it. ASSERT stops the test here because those lookups would otherwise
        // compare the wrong entities.
        ASSERT_EQ(TypesOf(entities), (std::vector<std::string>{"POLYLINE", "POLYLINE", "TEXT", "IMAGE"}));
        const QJsonObject l = entities[0].toObject(), p = entities[1].toObject(), t = entities[2].toObject();
        EXPECT_FALSE(l["closed"].toBool());
        EXPECT_TRUE(p["closed"].toBool());
        EXPECT_EQ(p["points"].toArray().size(), 3); // no repeated closing vertex
        // A line width of 3 becomes 3.0 in metres but 3 × 0.00001 = 0.00003 in degrees, so that
        // the line has a sensible thickness on either scale.
        EXPECT_DOUBLE_EQ(l["width"].toDouble(), system == 0 ? 0.00003 : 3.0);
        // The width is written on the vertices as well as in the polyline's default, so both are
        // checked.
        EXPECT_DOUBLE_EQ(l["widths"].toArray()[1].toDouble(), system == 0 ? 0.00003 : 3.0);
        EXPECT_DOUBLE_EQ(l["elevation"].toDouble(), 0.0);
        // A DXF true colour packs red, green and blue into one integer: 10, 20, 30 gives 655360 +
        // 5120 + 30 = 660510.
        EXPECT_EQ(l["rgb"].toInt(), (10 << 16) | (20 << 8) | 30);
        EXPECT_EQ(p["rgb"].toInt(), (200 << 16) | (100 << 8) | 50);
        EXPECT_EQ(t["rgb"].toInt(), 0xff0000);
        EXPECT_EQ(t["text"].toString(), QString::fromUtf8("北京站 € 한"));
        // The image definition names the file without its folder, although AddImage was given the
        // full path.
        EXPECT_EQ(entities[3].toObject()["file"].toString(), "photo.png");

        // GDAL's DXF reader finds the same coordinates.
        const RUN_RESULT info = RunProgram("ogrinfo", {"-ro", "-al", "-q", QString::fromStdString(path.string())});
        ASSERT_EQ(info.code, 0) << info.err;
        // The expected vertices are the input run through the program's own conversion from system
        // 0 to the system of this round.
        std::vector<CVec2Temp<double>> expected = line;
        CCoordinate::ConvertCoordnite(expected.data(), int(expected.size()), 0, system, 0);
        const auto lineAt = info.out.find("LINESTRING");
        ASSERT_NE(lineAt, std::string::npos) << info.out;
        // Cuts the geometry out of the report up to the end of its line. The polyline was added
        // first, so the first LINESTRING is the one to compare.
        const std::string wkt = info.out.substr(lineAt, info.out.find('\n', lineAt) - lineAt);
        std::vector<double> numbers;
        for (const QString& part : QString::fromStdString(wkt).remove("LINESTRING").remove("Z").remove('(').remove(')')
                                       .replace(',', ' ').split(' ', Qt::SkipEmptyParts))
            numbers.push_back(part.toDouble());
        ASSERT_GE(numbers.size(), 6u) << wkt;
        // The line has three vertices, so 6 numbers mean pairs and 9 mean triples with a height.
        // Working the stride out from the count lets the loop accept either form.
        const size_t stride = numbers.size() / 3;
        for (size_t i = 0; i < 3; ++i) {
            // The tolerance grows with the value but never drops below 1e-9: a northing of
            // 4,000,000 may differ by 0.004, while a value of 0.5 may differ by 1e-9.
            EXPECT_NEAR(numbers[i * stride], expected[i].x, 1e-9 * std::max(1.0, std::fabs(expected[i].x)));
            EXPECT_NEAR(numbers[i * stride + 1], expected[i].y, 1e-9 * std::max(1.0, std::fabs(expected[i].y)));
        }
    }
}

// Opening an existing file for writing asks a question, and this follows its three answers. Yes
// writes a copy with "_add" in its name, Cancel makes Open fail, and No replaces the file. The
// user's drawing holds blocks, a hatch, a dimension and an image, so that additions are tried
// against more than plain lines.
TEST_F(DxfTest, AddModeKeepsTheUsersDrawing)
{
    const fs::path image = m_folder / "pic.png";
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
    const fs::path original = m_folder / "user.dxf";
    Python(R"PY(
import ezdxf, sys, json
doc = ezdxf.new("R2010", setup=True)
doc.layers.add("roads", color=3)
msp = doc.modelspace()
block = doc.blocks.new("MARK")
block.add_circle((0, 0), 1)
msp.add_blockref("MARK", (5, 5))
msp.add_blockref("MARK", (8, 5))
msp.add_lwpolyline([(0, 0), (10, 0), (10, 10)], dxfattribs={"layer": "roads"})
hatch = msp.add_hatch(color=2)
hatch.paths.add_polyline_path([(0, 0), (4, 0), (4, 4)], is_closed=True)
dim = msp.add_linear_dim(base=(0, 12), p1=(0, 10), p2=(10, 10))
dim.render()
definition = doc.add_image_def(filename=sys.argv[2], size_in_pixel=(8, 8))
msp.add_image(definition, insert=(20, 20), size_in_units=(4, 4))
msp.add_text("你好", dxfattribs={"insert": (1, 1)})
doc.saveas(sys.argv[1])
print(json.dumps({}))
)PY",
           {QString::fromStdString(original.string()), QString::fromStdString(image.string())});
    // Taken before any export, so it can prove byte for byte that neither adding nor cancelling
    // touched the original.
    const auto before = testing_support::ReadFileBytes(original);
    // The same reading script runs on the original and on the result, so the two lists can be
    // compared entry by entry.
    const QJsonObject originalRead = Python(kEzdxfRead, {QString::fromStdString(original.string())});

    // 是: the "_add" file.
    {
        testing_support::ScopedMessageBoxAnswers boxes({IDYES});
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(original.string().c_str(), 1), 1);
        // Exactly one question may be asked, and the test of its wording also fixes which button
        // means adding and which overwriting.
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].text.str(), "指定DXF文件已存在，是：添加，否：覆盖");
        std::vector<CVec2Temp<double>> points = {{1, 1}, {2, 2}};
        CDILines line(points, nullptr, "x");
        drawing.AddDrawItem(&line, 2);
        CDIText text(CVec2Temp<double>(3, 3), "新", "n");
        drawing.AddDrawItem(&text, 2);
        EXPECT_EQ(drawing.AddImage(image.string().c_str(), 30, 30, 0, 2), 1);
        drawing.Save();
    }
    const fs::path added = m_folder / "user_add.dxf";
    ASSERT_TRUE(fs::exists(added));
    EXPECT_EQ(testing_support::ReadFileBytes(original), before);
    const QJsonObject addedRead = Python(kEzdxfRead, {QString::fromStdString(added.string())});
    EXPECT_EQ(addedRead["errors"].toInt(), 0);
    // The copy keeps the version of the user's drawing, AC1024 for R2010, whereas a newly made
    // drawing is AC1018.
    EXPECT_EQ(addedRead["version"].toString(), "AC1024");
    const QJsonArray oldEntities = originalRead["entities"].toArray(), newEntities = addedRead["entities"].toArray();
    // The three new entities (line, text, image) follow the old ones, which is what lets the loop
    // below compare equal indexes.
    ASSERT_EQ(newEntities.size(), oldEntities.size() + 3);
    for (int i = 0; i < oldEntities.size(); ++i) {
        EXPECT_EQ(newEntities[i].toObject()["type"], oldEntities[i].toObject()["type"]);
        // Other objects in a DXF refer to an entity by its handle, so a renumbered entity would
        // break blocks, dimensions or image links even if it looked the same.
        EXPECT_EQ(newEntities[i].toObject()["handle"], oldEntities[i].toObject()["handle"]);
    }
    EXPECT_EQ(newEntities[oldEntities.size()].toObject()["type"].toString(), "POLYLINE");
    EXPECT_EQ(newEntities[oldEntities.size() + 1].toObject()["text"].toString(), QString::fromUtf8("新"));
    EXPECT_EQ(newEntities[oldEntities.size() + 2].toObject()["file"].toString(), "pic.png");
    const QJsonArray oldObjects = originalRead["objects"].toArray(), newObjects = addedRead["objects"].toArray();
    // An image needs objects of its own, its definition among them. They must come after the old
    // ones, whose handles stay as they were.
    ASSERT_GE(newObjects.size(), oldObjects.size() + 2);
    for (int i = 0; i < oldObjects.size(); ++i)
        EXPECT_EQ(newObjects[i].toObject()["handle"], oldObjects[i].toObject()["handle"]);

    // 否: a new drawing in place of the user's; 取消: nothing written.
    {
        testing_support::ScopedMessageBoxAnswers boxes({IDCANCEL});
        CDXFOle drawing;
        // Cancel is reported as a failed Open, so a caller that checks the result does not go on
        // to add or save.
        EXPECT_EQ(drawing.Open(original.string().c_str(), 1), 0);
        EXPECT_EQ(testing_support::ReadFileBytes(original), before);
    }
    {
        testing_support::ScopedMessageBoxAnswers boxes({IDNO});
        CDXFOle drawing;
        // Nothing is added before this save, so the version and the empty entity list show that
        // none of the old drawing was carried over.
        ASSERT_EQ(drawing.Open(original.string().c_str(), 1), 1);
        drawing.Save();
    }
    const QJsonObject replaced = Python(kEzdxfRead, {QString::fromStdString(original.string())});
    EXPECT_EQ(replaced["version"].toString(), "AC1018");
    EXPECT_TRUE(replaced["entities"].toArray().isEmpty());
}

// Checks which entities become items and with what attributes, for three DXF versions, with the
// DLC setting off and on, and for a file opened to read or to add. The circle, arc, text, block
// reference, hidden polyline and layout line are in the drawings to show that they yield nothing.
// A last part compares a projected drawing with cs2cs.
TEST_F(DxfTest, ImportTable)
{
    // Drawings written by ezdxf in three versions, and by ogr2ogr.
    const char* const writer = R"PY(
import ezdxf, sys, json
doc = ezdxf.new(sys.argv[2], setup=False)
doc.layers.add("green", color=3)
msp = doc.modelspace()
lw = "LWPOLYLINE" if sys.argv[2] != "R12" else None
if lw:
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1)], dxfattribs={"const_width": 25, "color": 1})
    msp.add_lwpolyline([(5, 5), (6, 5), (6, 6)], close=True, dxfattribs={"const_width": 5, "true_color": 0x123456})
    msp.add_lwpolyline([(7, 7), (8, 8)], dxfattribs={"layer": "green", "elevation": 12})
    doc.layers.add("HIDDEN")
    msp.add_lwpolyline([(9, 9), (10, 10)], dxfattribs={"layer": "HIDDEN"})
msp.add_line((0, 0, 1), (3, 4, 2), dxfattribs={"color": 5})
msp.add_polyline2d([(0, 0), (2, 0), (2, 2)], dxfattribs={"default_start_width": 50, "default_end_width": 50})
msp.add_polyline3d([(0, 0, 0), (1, 1, 1)])
msp.add_circle((0, 0), 3)
msp.add_arc((0, 0), 3, 0, 90)
msp.add_text("x")
block = doc.blocks.new("B")
block.add_line((0, 0), (1, 1))
msp.add_blockref("B", (2, 2))
doc.layouts.get("Layout1").add_line((0, 0), (5, 5)) if sys.argv[2] != "R12" else None
doc.saveas(sys.argv[1])
# ezdxf keeps no invisible flag of its own: set group 60 by hand.
text = open(sys.argv[1], encoding="latin-1").read().replace("  8\nHIDDEN\n100\nAcDbPolyline", "  8\nHIDDEN\n 60\n1\n100\nAcDbPolyline")
open(sys.argv[1], "w", encoding="latin-1").write(text)
print("{}")
)PY";
    // One expected item. The tables list them in the order in which the script draws them, so
    // position matters.
    struct KIND {
        std::string name;
        // The width in drawing units is divided by ten, cut to a whole number and kept at 1 or
        // more: 25 gives 2, 50 gives 5, and 5 gives 1, as does an entity without a width.
        int width;
        // Red, green and blue without alpha. An entity with no colour of its own takes its
        // layer's: the polyline on "green" has colour index 3 from there, so it is expected as
        // 0x00ff00.
        uint32_t rgb;
        // Vertices kept on the item. The closed polyline still has three, since closing adds no
        // repeated vertex.
        size_t points;
    };
    // Named by their layers; the 3D polyline keeps its heights.
    const std::vector<KIND> modern = {{"0", 2, 0xff0000, 3},    {"0", 1, 0x123456, 3}, {"green", 1, 0x00ff00, 2},
                                      {"0", 1, 0x0000ff, 2},    {"0", 5, 0xffffff, 3}, {"0", 1, 0xffffff, 2}};
    // R12 has no LWPOLYLINE and the script leaves those out, so this is the tail of the list
    // above: line, 2D polyline and 3D polyline.
    const std::vector<KIND> r12 = {{"0", 1, 0x0000ff, 2}, {"0", 5, 0xffffff, 3}, {"0", 1, 0xffffff, 2}};
    for (const char* version : {"R12", "R2000", "R2013"}) {
        const fs::path path = m_folder / (std::string(version) + ".dxf");
        Python(writer, {QString::fromStdString(path.string()), version});
        for (int dlc : {0, 1}) {
            // The setting has to be stored before Read, because it is the import that takes it
            // from the registry.
            m_reg.SetBool("DLC", dlc);
            const auto items = Read(path, 0);
            const auto& expected = std::string(version) == "R12" ? r12 : modern;
            std::string names;
            for (const auto& item : items)
                names += item->m_strName.str() + " ";
            ASSERT_EQ(items.size(), expected.size()) << version << ": " << names;
            for (size_t i = 0; i < items.size(); ++i) {
                // CDIPolygon derives from CDILines, so this one cast serves for both kinds of
                // item.
                auto* line = static_cast<CDILines*>(items[i].get());
                // In the newer versions the first three items come from LWPOLYLINE, the one kind
                // that DLC turns into polygons. Old-style polylines and lines remain lines with
                // either setting.
                const bool lw = std::string(version) != "R12" && i < 3;
                EXPECT_EQ(line->Type(), lw && dlc ? DI_POLYGON : DI_LINES) << version << i;
                EXPECT_EQ(line->m_strName.str(), expected[i].name) << version << i;
                if (lw && dlc)
                    EXPECT_EQ(static_cast<CDIPolygon*>(line)->m_bFill, 0);
                // The 3D polyline is drawn last, and its two vertices have the heights 0 and 1.
                if (i + 1 == items.size())
                    EXPECT_EQ(line->m_vAltitudes, (std::vector<float>{0, 1})) << version;
                EXPECT_EQ(line->m_nLineWidth, expected[i].width) << version << i;
                // True colours came with R2004: an R2000 drawing keeps the index colour (here BYLAYER, white).
                const uint32_t rgb = i == 1 && std::string(version) == "R2000" ? 0xffffff : expected[i].rgb;
                EXPECT_EQ(line->m_clrLine.GetValue(), 0xff000000u | rgb) << version << i;
                EXPECT_EQ(line->m_vCoords.size(), expected[i].points) << version << i;
                EXPECT_EQ(line->m_nPointWidth, 0);
            }
            // A drawing opened for adding is held whole in memory: its entities read the same.
            if (std::string(version) != "R12") {
                // The file already exists, so Open asks its question; Yes opens it for adding. No
                // save follows, so the drawing is used only as a second way to read the entities.
                testing_support::ScopedMessageBoxAnswers boxes({IDYES});
                CDXFOle adding;
                ASSERT_EQ(adding.Open(path.string().c_str(), 1), 1) << version;
                std::vector<CDI_Base*> raw;
                adding.GetDrawItems(raw, 0);
                // Takes over the raw pointers at once, so they are freed even when a following
                // ASSERT leaves the test.
                const std::vector<std::unique_ptr<CDI_Base>> held(raw.begin(), raw.end());
                ASSERT_EQ(held.size(), items.size()) << version;
                for (size_t i = 0; i < items.size(); ++i) {
                    const auto* line = static_cast<CDILines*>(items[i].get());
                    const auto* same = static_cast<CDILines*>(held[i].get());
                    EXPECT_EQ(same->Type(), line->Type()) << version << i;
                    EXPECT_EQ(same->m_strName.str(), line->m_strName.str()) << version << i;
                    EXPECT_EQ(same->m_nLineWidth, line->m_nLineWidth) << version << i;
                    EXPECT_EQ(same->m_clrLine.GetValue(), line->m_clrLine.GetValue()) << version << i;
                    EXPECT_EQ(same->m_vCoords, line->m_vCoords) << version << i;
                    EXPECT_EQ(same->m_vAltitudes, line->m_vAltitudes) << version << i;
                }
            }
        }
    }
    // Back to plain lines for the rest of the test, which treats its item as a CDILines of two
    // vertices.
    m_reg.SetBool("DLC", 0);

    // ogr2ogr's DXF, in UTM zone 50, read back as longitude/latitude (cs2cs).
    WriteText(m_folder / "utm.geojson", R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                                        R"("geometry":{"type":"LineString","coordinates":[[440000,4420000],[450000.5,4430000.25]]}}]})");
    const fs::path ogr = m_folder / "ogr.dxf";
    ASSERT_EQ(RunProgram("ogr2ogr", {"-f", "DXF", QString::fromStdString(ogr.string()),
                                     QString::fromStdString((m_folder / "utm.geojson").string())})
                  .code,
              0);
    // The same two points as in the GeoJSON above, in the plain text form that cs2cs reads. The
    // two lists have to be kept equal.
    WriteText(m_folder / "pts.txt", "440000 4420000\n450000.5 4430000.25\n");
    // Twelve decimals keep the rounding of the printed reference far below the tolerance used at
    // the end.
    const RUN_RESULT cs2cs = RunProgram("cs2cs", {"-f", "%.12f", "+proj=utm", "+zone=50", "+datum=WGS84", "+to",
                                                  "+proj=longlat", "+datum=WGS84",
                                                  QString::fromStdString((m_folder / "pts.txt").string())});
    ASSERT_EQ(cs2cs.code, 0);
    std::istringstream lines(cs2cs.out);
    double lon[2], lat[2], h;
    // cs2cs prints longitude, latitude and height for each point; the height is read merely to
    // step over it.
    lines >> lon[0] >> lat[0] >> h >> lon[1] >> lat[1] >> h;
    // For an import, system 2 says that the file holds projected coordinates, so the items must
    // come back as longitude and latitude.
    const auto items = Read(ogr, 2);
    ASSERT_EQ(items.size(), 1u);
    const auto& coords = static_cast<CDILines*>(items[0].get())->m_vCoords;
    ASSERT_EQ(coords.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // 1e-8 of a degree is about a millimetre on the ground.
        EXPECT_NEAR(coords[size_t(i)].x, lon[i], 1e-8);
        EXPECT_NEAR(coords[size_t(i)].y, lat[i], 1e-8);
    }
}

// A file that cannot be read must make Open return 0 and show exactly one message that names the
// file. The rows cover plain text, a DXF that breaks off, binary DXF, DWG versions that are
// refused and DWG files with a wrong or incomplete start.
TEST_F(DxfTest, DamagedAndForeignFiles)
{
    const struct {
        const char* name;
        // Held as a std::string so that a row may contain a null byte. The binary row gives its
        // length, 22, because a plain literal would end at that byte.
        std::string bytes;
    } rows[] = {
        {"text.dxf", "this is no drawing\nat all\n"},
        {"cut.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n"},
        {"binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "xxxx"},
        {"r2004.dwg", "AC1018xxxxxxxxxxxxxxxxxxxx"},
        {"r2013.dwg", "AC1027xxxxxxxxxxxxxxxxxxxx"},
        {"notdwg.dwg", "hello world"},
        {"damaged.dwg", "AC1015\0\0\0garbage"},
    };
    for (const auto& row : rows) {
        const fs::path path = m_folder / row.name;
        WriteText(path, row.bytes);
        testing_support::ScopedMessageBoxAnswers boxes;
        CDXFOle drawing;
        std::vector<CDI_Base*> items;
        EXPECT_EQ(drawing.Open(path.string().c_str(), 0), 0) << row.name;
        // Asking for items after a failed Open has to be harmless: it returns 0 and adds nothing.
        EXPECT_EQ(drawing.GetDrawItems(items, 0), 0);
        ASSERT_EQ(boxes.Asked().size(), 1u) << row.name;
        EXPECT_NE(boxes.Asked()[0].text.str().find(path.string()), std::string::npos) << boxes.Asked()[0].text.str();
    }
    testing_support::ScopedMessageBoxAnswers boxes;
    CDXFOle drawing;
    WriteText(m_folder / "r2004.dwg", "AC1018xxxx");
    // Repeats the refusal to look at the wording: the code AC1018 from the file's start has to
    // appear as the release name R2004.
    drawing.Open((m_folder / "r2004.dwg").string().c_str(), 0);
    EXPECT_NE(boxes.Asked().back().text.str().find("R2004"), std::string::npos);
    // Export to a DWG path is refused, nothing written.
    EXPECT_EQ(drawing.Open((m_folder / "new.dwg").string().c_str(), 1), 0);
    EXPECT_FALSE(fs::exists(m_folder / "new.dwg"));
}

// Builds a layer in memory with the fields and geometries that ReadCadLayer looks for in GDAL's
// CAD driver, so the conversion is tested without a DWG file. Six features go in and three items
// come out.
TEST_F(DxfTest, DwgFeaturesOfTheCadDriver)
{
    GDALAllRegister();
    GDALDriverH memory = GDALGetDriverByName("Memory");
    ASSERT_TRUE(memory);
    GDALDatasetH dataset = GDALCreate(memory, "", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "0", nullptr, wkbUnknown, nullptr);
    // The order of creation matters: cadgeom_type becomes field 0 and color field 1, and the
    // features below set them by number.
    for (const char* name : {"cadgeom_type", "color"}) {
        OGRFieldDefnH field = OGR_Fld_Create(name, OFTString);
        OGR_L_CreateField(layer, field, TRUE);
        // The layer keeps its own copy of the definition, so this one can be freed straight away.
        OGR_Fld_Destroy(field);
    }
    const struct {
        const char* type;
        const char* color;
        const char* wkt;
    } features[] = {
        {"CADLWPolyline", "#FF0000FF", "LINESTRING (0 0,1 0,1 1,0 0)"},          // closed: first vertex repeated
        {"CADLWPolyline", "#00FF00FF", "LINESTRING (0 0,0.5 0.2,0.7 0.7,1 1)"}, // bulge as arc points
        {"CADLine", "#0000FFFF", "LINESTRING Z (0 0 1,3 4 2)"},
        {"CADCircle", "#FFFFFFFF", "LINESTRING (0 0,1 1)"},
        {"CADPolyline3D", "#FFFFFFFF", "LINESTRING Z (0 0 0,1 1 1)"},
        {"CADText", "#FFFFFFFF", "POINT (0 0)"},
    };
    for (const auto& f : features) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, 0, f.type);
        OGR_F_SetFieldString(feature, 1, f.color);
        OGRGeometryH geometry = nullptr;
        // OGR_G_CreateFromWkt moves the pointer it is given past the text it has read, so it gets
        // a local copy and the table stays as it was.
        char* wkt = const_cast<char*>(f.wkt);
        OGR_G_CreateFromWkt(&wkt, nullptr, &geometry);
        // Hands the geometry over to the feature, which frees it; destroying it here as well would
        // free it twice.
        OGR_F_SetGeometryDirectly(feature, geometry);
        ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    for (int dlc : {0, 1}) {
        std::vector<CDI_Base*> raw;
        // The choice between lines and polygons comes in as an argument here, so the registry
        // plays no part.
        CDXFOle::ReadCadLayer(layer, raw, 0, dlc);
        std::vector<std::unique_ptr<CDI_Base>> items(raw.begin(), raw.end());
        // The two lightweight polylines and the line become items; the circle, the 3D polyline and
        // the text do not.
        ASSERT_EQ(items.size(), 3u);
        auto* closed = static_cast<CDILines*>(items[0].get());
        EXPECT_EQ(closed->Type(), dlc ? DI_POLYGON : DI_LINES);
        // The repeated first vertex marks the polyline as closed and is then dropped, so four
        // vertices become three.
        EXPECT_EQ(closed->m_vCoords.size(), 3u);
        // The field gives red, green, blue, alpha, while GetValue puts alpha first: "#FF0000FF"
        // becomes 0xffff0000.
        EXPECT_EQ(closed->m_clrLine.GetValue(), 0xffff0000u);
        // Arc points delivered by the driver are kept as ordinary vertices. The ends differ, so
        // this line is open and loses none of its four.
        EXPECT_EQ(static_cast<CDILines*>(items[1].get())->m_vCoords.size(), 4u);
        // Nothing names a layer here, so the items get fixed names by kind, "l" for a line and
        // "pl" for a polyline.
        EXPECT_EQ(items[2]->m_strName.str(), "l");
        EXPECT_EQ(static_cast<CDILines*>(items[2].get())->m_clrLine.GetValue(), 0xff0000ffu);
        if (!dlc) {
            EXPECT_EQ(items[0]->m_strName.str(), "pl");
        }
    }
    // The items were freed at the end of each round, before the dataset closes.
    GDALClose(dataset);
}

// Each dialog loads its controls from the registry when constructed and stores them in accept. The
// controls are found by their numbers, which serve as object names, so renumbering one makes
// findChild return null here.
TEST_F(DxfTest, SettingsDialogs)
{
    // Stored before the export dialog opens, to show that its accept leaves this value of another
    // dialog alone.
    m_reg.SetLong("TFP", 3);
    {
        CDlgExportDxf dialog;
        // With nothing stored yet, these are the defaults: 1401 off and 1402 on. Both are then
        // flipped, so accept has to write values that differ from them.
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("1401")->isChecked());
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("1402")->isChecked());
        dialog.findChild<QCheckBox*>("1401")->setChecked(true);
        dialog.findChild<QCheckBox*>("1402")->setChecked(false);
        dialog.accept();
        // The fallback passed in each of these calls is the opposite of, or differs from, the
        // expected value, so a key that was never written fails the check.
        EXPECT_EQ(m_reg.GetBool("DEF", 0), 1);
        EXPECT_EQ(m_reg.GetBool("DEZ", 1), 0);
        EXPECT_EQ(m_reg.GetBool("TFB", 1), 0);
        EXPECT_EQ(m_reg.GetLong("TFP", 0), 3);
    }
    {
        CDlgImportDxf dialog;
        dialog.findChild<QCheckBox*>("7004")->setChecked(true);
        dialog.accept();
        EXPECT_EQ(m_reg.GetBool("DLC", 0), 1);
        // A second dialog proves that the setting is loaded again, not just stored.
        CDlgImportDxf again;
        EXPECT_TRUE(again.findChild<QCheckBox*>("7004")->isChecked());
    }
    {
        // A value an older profile stored as a bool reads as its 0 or 1.
        m_reg.SetBool("TFC", 1);
        ASSERT_EQ(m_reg.GetBool("TFC", 0), 1);
        CDlgExportTiff old;
        EXPECT_EQ(old.m_nCompress, 1);
        CDlgExportTiff dialog;
        // Picks index 2 in both boxes, different from the stored 1 and 3, so that a value left
        // unchanged would be noticed.
        dialog.findChild<QComboBox*>("7006")->setCurrentIndex(2);
        dialog.findChild<QComboBox*>("1320")->setCurrentIndex(2);
        dialog.findChild<QCheckBox*>("7008")->setChecked(true);
        dialog.accept();
        EXPECT_EQ(m_reg.GetLong("TFC", 0), 2);
        EXPECT_EQ(m_reg.GetLong("TFP", 0), 2);
        EXPECT_EQ(m_reg.GetBool("TFB", 0), 1);
        CDlgExportTiff again;
        EXPECT_EQ(again.findChild<QComboBox*>("7006")->currentIndex(), 2);
        EXPECT_EQ(again.findChild<QComboBox*>("1320")->currentIndex(), 2);
    }
}

// A temporary file lists images and positions, and ReplayDxfKtm turns it into a drawing beside it.
// On success the list is deleted; on failure it must stay and a message must name it, so that the
// work can be tried again.
TEST_F(DxfTest, ExportTempFileReplay)
{
    std::vector<std::string> images;
    for (int i = 0; i < 2; ++i) {
        const fs::path image = m_folder / ("tile" + std::to_string(i) + ".png");
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(i ? Qt::green : Qt::yellow);
        ASSERT_TRUE(picture.save(QString::fromStdString(image.string())));
        images.push_back(image.string());
    }
    // The count is given apart from the paths so that a file can claim more records than it holds.
    // Each record is a path followed by a position, the x values being 100, 101 and so on.
    const auto ktm = [](const std::vector<std::string>& paths, int count) {
        return testing_support::StoreArchive([&](CArchive& ar) {
            ar << int32_t(count);
            for (size_t i = 0; i < paths.size(); ++i)
                ar << CString(paths[i].c_str()) << CVec3Temp<double>(100.0 + double(i), 30.0, 0.5);
        });
    };
    // The drawing's name is this one without its ending: export.dxf.ktm produces export.dxf.
    const fs::path temp = m_folder / "export.dxf.ktm";
    testing_support::WriteFileBytes(temp, ktm(images, 2));
    EXPECT_EQ(ReplayDxfKtm(temp.string().c_str()), 1);
    EXPECT_FALSE(fs::exists(temp));
    const QJsonObject read = Python(kEzdxfRead, {QString::fromStdString((m_folder / "export.dxf").string())});
    EXPECT_EQ(read["errors"].toInt(), 0);
    const QJsonArray entities = read["entities"].toArray();
    ASSERT_EQ(TypesOf(entities), (std::vector<std::string>{"IMAGE", "IMAGE"}));
    EXPECT_EQ(entities[0].toObject()["file"].toString(), "tile0.png");
    EXPECT_EQ(entities[1].toObject()["file"].toString(), "tile1.png");

    // Three lists that must fail: one that claims 1000 records but has two, one cut five bytes
    // before its end, and one whose second image does not exist. The last shows that a single
    // missing image fails the whole replay.
    const struct {
        const char* name;
        std::vector<BYTE> bytes;
    } kept[] = {
        {"count.dxf.ktm", ktm(images, 1000)},
        {"cut.dxf.ktm", [&] {
             auto b = ktm(images, 2);
             b.resize(b.size() - 5);
             return b;
         }()},
        {"missing.dxf.ktm", ktm({images[0], (m_folder / "gone.png").string()}, 2)},
    };
    for (const auto& row : kept) {
        const fs::path path = m_folder / row.name;
        testing_support::WriteFileBytes(path, row.bytes);
        testing_support::ScopedMessageBoxAnswers boxes;
        EXPECT_EQ(ReplayDxfKtm(path.string().c_str()), 0) << row.name;
        EXPECT_TRUE(fs::exists(path)) << row.name;
        // Checked with ASSERT because back() on an empty list is undefined. More than one message
        // is allowed, but the last has to name the file.
        ASSERT_FALSE(boxes.Asked().empty()) << row.name;
        EXPECT_NE(boxes.Asked().back().text.str().find(path.string()), std::string::npos);
    }
}

// Follows one contour and one copied label through the export, with the numbers chosen so that
// each step can be worked out by hand: label shift, text size, height of the vertices and extent.
TEST_F(DxfTest, ContoursLabelsTextSizeFrameAndExtent)
{
    ScopedOptionRecord option;
    // With the 2D switch off the contour is written as a 3D polyline, whose vertices carry the
    // contour's value, 25, as their height.
    option.Get().m_ContourOutput.m_ContourMake.m_b2D = 0;
    // Used twice in the expected label position below, once for the shift and once for the width.
    option.Get().m_ContourOutput.m_ContourMake.m_fLabelFactor = 0.5f;
    m_reg.SetBool("DEF", 1);

    // A drawing of labels to copy from.
    const fs::path labels = m_folder / "labels.dxf";
    Python(R"PY(
import ezdxf, sys
doc = ezdxf.new("R2000", setup=False)
msp = doc.modelspace()
t = msp.add_text("100", dxfattribs={"insert": (10, 20), "height": 2, "rotation": 0, "color": 3})
t.set_placement((10, 20), (14, 20), align=ezdxf.enums.TextEntityAlignment.FIT)
msp.add_text("out", dxfattribs={"insert": (500, 20), "height": 2})
doc.saveas(sys.argv[1])
print("{}")
)PY",
           {QString::fromStdString(labels.string())});

    const fs::path path = m_folder / "contours.dxf";
    CDXFOle drawing;
    ASSERT_EQ(drawing.Open(path.string().c_str(), 1), 1);
    // The bounds are 100 by 50. The smaller side decides the new text size, and both appear in the
    // extent.
    std::vector<CVec2Temp<double>> points = {{0, 0}, {100, 0}, {100, 50}};
    drawing.AddContour(25, points, Gdiplus::Color(255, 0, 0, 255), 30, 0);
    // The two pairs are the ranges of x and of y to copy from. The label at x = 500 lies outside 0
    // to 100, so a single TEXT is expected in the result.
    drawing.ImportLabels(labels.string().c_str(), CVec2Temp<double>(0, 100), CVec2Temp<double>(0, 100), 0);
    // Has to follow the contour and the labels, since it takes the size from their extent and
    // changes texts already added.
    drawing.ResetTextSize();
    drawing.SendCommand("regen ");
    drawing.Save();

    const QJsonObject read = Python(R"PY(
import ezdxf, json, sys
doc = ezdxf.readfile(sys.argv[1])
msp = doc.modelspace()
out = {"errors": len(doc.audit().errors), "entities": []}
for e in msp:
    d = {"type": e.dxftype()}
    if e.dxftype() == "POLYLINE":
        d["is3d"] = e.is_3d_polyline
        d["lineweight"] = e.dxf.lineweight
        d["z"] = [v.dxf.location.z for v in e.vertices]
    if e.dxftype() == "TEXT":
        d["text"] = e.dxf.text
        d["height"] = e.dxf.height
        d["insert"] = list(e.dxf.insert)[:2]
        d["align"] = list(e.dxf.align_point)[:2]
    out["entities"].append(d)
out["extmin"] = list(doc.header["$EXTMIN"])
out["extmax"] = list(doc.header["$EXTMAX"])
out["frame"] = doc.objects.query("RASTERVARIABLES")[0].dxf.frame
print(json.dumps(out))
)PY",
                                    {QString::fromStdString(path.string())});
    EXPECT_EQ(read["errors"].toInt(), 0);
    const QJsonArray entities = read["entities"].toArray();
    ASSERT_EQ(TypesOf(entities), (std::vector<std::string>{"POLYLINE", "TEXT"}));
    const QJsonObject contour = entities[0].toObject(), text = entities[1].toObject();
    EXPECT_TRUE(contour["is3d"].toBool());
    EXPECT_EQ(contour["lineweight"].toInt(), 30);
    EXPECT_DOUBLE_EQ(contour["z"].toArray()[2].toDouble(), 25.0);
    EXPECT_EQ(text["text"].toString(), "100");
    // The label moved up by (0.5 - 0.5 f) h and its alignment point f × d along.
    const double x1 = 10 + std::cos(1.57) * 0.25 * 2, y1 = 20 + std::sin(1.57) * 0.25 * 2;
    // With factor 0.5 and height 2 the shift is (0.5 - 0.25) × 2 = 0.5 along an angle of 1.57.
    // That angle is slightly less than a right angle, so x also moves, by about 0.0004, which the
    // tolerance of 1e-9 would notice.
    EXPECT_NEAR(text["insert"].toArray()[0].toDouble(), x1, 1e-9);
    EXPECT_NEAR(text["insert"].toArray()[1].toDouble(), y1, 1e-9);
    // The source text ran from x = 10 to 14, a width of 4. Half of that puts the alignment point 2
    // to the right of the new insertion point.
    EXPECT_NEAR(text["align"].toArray()[0].toDouble(), x1 + 0.5 * 4, 1e-9);
    EXPECT_NEAR(text["align"].toArray()[1].toDouble(), y1, 1e-9);
    // ResetTextSize: 0.01 × the smaller side of the extent (100 × 50).
    EXPECT_NEAR(text["height"].toDouble(), 0.5, 1e-9);
    // The extent comes from the contour: the label lies inside it and does not widen it.
    EXPECT_DOUBLE_EQ(read["extmin"].toArray()[0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(read["extmax"].toArray()[0].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(read["extmax"].toArray()[1].toDouble(), 50.0);
    EXPECT_EQ(read["frame"].toInt(), 1);
}

// The entities are read from the file a second time, record by record: what
// ends the section, line ends and lines longer than the read buffer.
TEST_F(DxfTest, EntitiesReadFromTheFile)
{
    // The smallest frame for a drawing typed by hand: a header with the version, then an open
    // ENTITIES section that tail closes.
    const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    const std::string line = "0\nLINE\n8\n0\n10\n1\n20\n2\n11\n3\n21\n4\n";
    // Left without its SEQEND so that one row can add it and another can go without.
    const std::string polyline = "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n10\n5\n20\n6\n0\nVERTEX\n10\n7\n20\n8\n";
    const std::string tail = "0\nENDSEC\n0\nEOF\n";
    std::string crlf = head + line + tail;
    // The search resumes two places on because the inserted return pushes the newline to at + 1;
    // starting there would find the same newline for ever.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    // With no SEQEND the polyline still counts, but the line after it is not reported. A section
    // that breaks off gives nothing, even though two complete lines precede the break. The comment
    // row is 3 MiB long, to outgrow the read buffer.
    const struct {
        const char* name;
        std::string bytes;
        const char* kinds;
    } rows[] = {
        // Each item by its first x: 1 for the line, 5 for the polyline.
        {"whole", head + line + polyline + "0\nSEQEND\n" + line + tail, "1 5 1 "},
        {"crlf", crlf, "1 "},
        {"long comment", head + "999\n" + std::string(3 << 20, 'x') + "\n" + line + tail, "1 "},
        {"no seqend", head + polyline + line + tail, "5 "},
        {"cut in entities", head + line + line, ""},
        {"cut after a code", head + line + "0\nENDSEC\n0", ""},
    };
    for (const auto& row : rows) {
        const fs::path path = m_folder / "stream.dxf";
        WriteText(path, row.bytes);
        testing_support::ScopedMessageBoxAnswers boxes;
        CDXFOle drawing;
        std::vector<CDI_Base*> raw;
        // Kept for the end of the loop, because GetDrawItems is also called when Open failed and
        // has to leave the list empty then.
        const int opened = drawing.Open(path.string().c_str(), 0);
        drawing.GetDrawItems(raw, 0);
        std::vector<std::unique_ptr<CDI_Base>> items(raw.begin(), raw.end());
        std::string kinds;
        for (const auto& item : items)
            kinds += std::to_string(int(static_cast<CDILines*>(item.get())->m_vCoords.at(0).x)) + " ";
        EXPECT_EQ(kinds, row.kinds) << row.name;
        // A code with no line after it is no DXF; a section cut short is read as empty.
        EXPECT_EQ(opened, std::string(row.name) == "cut after a code" ? 0 : 1) << row.name;
    }
}

// Colour indexes, flags and widths past the range of int, or no number at
// all, read as the nearest int (0 for "nan"): a colour index of 1e300 once
// indexed the palette far outside it.
TEST_F(DxfTest, GroupValuesPastTheRangeOfInt)
{
    // Groups that are left out count as 0, so each LINE with just an 11 runs from (0, 0) to (1, 0)
    // and still has two vertices. The layer HUGE gets an extreme colour as well, to test the
    // lookup through the layer.
    const std::string drawing =
        "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nHUGE\n62\n-1e300\n0\nENDTAB\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n62\n1e300\n11\n1\n"
        "0\nLINE\n62\n-3000000000\n11\n1\n"
        "0\nLINE\n62\nnan\n11\n1\n"
        "0\nLINE\n8\nHUGE\n11\n1\n"
        "0\nPOLYLINE\n70\n1e300\n0\nVERTEX\n10\n1\n20\n1\n0\nSEQEND\n"
        "0\nPOLYLINE\n70\n-1e300\n62\n1\n0\nVERTEX\n70\n1e300\n10\n1\n20\n1\n0\nVERTEX\n70\nnan\n10\n2\n20\n2\n0\nSEQEND\n"
        "0\nLWPOLYLINE\n62\n3\n43\n1e300\n10\n1\n20\n1\n"
        "0\nLWPOLYLINE\n62\n3\n43\n-1e300\n10\n1\n20\n1\n"
        "0\nENDSEC\n0\nEOF\n";
    const fs::path path = m_folder / "huge.dxf";
    WriteText(path, drawing);
    const auto items = Read(path, 0);
    // Seven items from eight entities, as the first POLYLINE gives none. Colour indexes outside
    // the palette come out white. The widest polyline stops at INT_MAX, and the one with a
    // negative width gets the least width, 1.
    const struct {
        const char* name;
        uint32_t rgb;
        int width;
        size_t points;
    } expected[] = {
        // Named by their layer, "0" when they name none.
        {"0", 0xffffff, 1, 2}, {"0", 0xffffff, 1, 2}, {"0", 0xffffff, 1, 2}, {"HUGE", 0xffffff, 1, 2},
        // The first POLYLINE's flags have every bit set: a polyface mesh, nothing. The second keeps
        // the vertex whose flags read as 0.
        {"0", 0xff0000, 1, 1}, {"0", 0x00ff00, INT_MAX, 1}, {"0", 0x00ff00, 1, 1},
    };
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        const auto* line = static_cast<CDILines*>(items[i].get());
        EXPECT_EQ(line->m_strName.str(), expected[i].name) << i;
        EXPECT_EQ(line->m_clrLine.GetValue(), 0xff000000u | expected[i].rgb) << i;
        EXPECT_EQ(line->m_nLineWidth, expected[i].width) << i;
        EXPECT_EQ(line->m_vCoords.size(), expected[i].points) << i;
    }
    // The surviving vertex must be the second, at (2, 2): the first one's flags, taken as the
    // largest int, include the bit for a spline control point.
    EXPECT_EQ(static_cast<CDILines*>(items[4].get())->m_vCoords[0].x, 2);
}

// Every value reads as the C library's strtod reads it in the C locale.
TEST(DxfNumberTest, ReadsAsStrtod)
{
    // Covers signs, blanks, incomplete exponents, hex, infinities, numbers beyond the range of
    // double and text that is no number. The point is to agree with strtod on where a number ends
    // too: "1,5" reads as 1 and "12abc" as 12.
    const char* const texts[] = {
        "0", "-0", "70.05", " +1.5E+01", "1,5", "  .5  ", "5.", "-.5e-3x", "1e", "1e+", "1E-2", "\t7",
        "0.1000000000000000055511151231257827", "123456789012345678901234567890", "1e400", "-1e400",
        "1e-400", "4.9e-324", "2.2250738585072011e-308", "1.7976931348623158e+308", "0x1p4", "-0X10",
        "0x", "inf", "-Infinity", "nan", "+-5", "-+5", "+", "-", ".", "", "   ", "abc", "12abc", "+.5",
        "00012", "1.000000000000000000000000000000000000000000000000001",
        // Plain decimals about the limits of the whole number (2^53) and of the digits after the point.
        "9007199254740992", "9007199254740993", "-900719925474099.3", "1234567890123456789", "12345678901234567890",
        "0.0000000000000000000001", "0.00000000000000000000001", "-0.0", "0.", "2.675", "1.0000000000000002",
        "-70.001", "0.30000000000000004", "5.e", "1..5", "1.5.", "-",
    };
    // And plain decimals of every length, rounded where a division of two exact numbers rounds.
    std::vector<std::string> random;
    // A fixed start makes the sequence the same on every run, so a failing text can be reproduced.
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 20000; ++i) {
        // Every third number is negative. The lengths run from 1 to 19 digits and the point moves
        // through each position; at position 0 or at the end no point is written, so whole numbers
        // occur too.
        std::string text = i % 3 ? "" : "-";
        const int digits = 1 + i % 19;
        const int point = i / 19 % (digits + 1);
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += '.';
            // Unsigned overflow wraps around by definition, which this generator needs. The digit
            // is taken from the high bits because the low bits of such a sequence repeat after a
            // short while.
            state = state * 6364136223846793005u + 1442695040888963407u;
            text += char('0' + (state >> 33) % 10);
        }
        random.push_back(text);
    }
    // The pointers are collected after the random list is complete. Taken earlier, they could be
    // left dangling when the vector grew and moved its strings.
    std::vector<const char*> all(std::begin(texts), std::end(texts));
    for (const std::string& text : random)
        all.push_back(text.c_str());
    for (const char* text : all) {
        // Starts at a value that is neither 0 nor in the list, so a text read as 0 shows whether a
        // result was really stored.
        double value = 12345;
        const bool read = DxfNumber(text, value);
        const char* stop = nullptr;
        const double expected = ParseDoubleC(text, &stop);
        // strtod leaves its end pointer at the start when it finds no number, so this requires
        // success in exactly those cases where it consumed something.
        EXPECT_EQ(read, stop != text) << "'" << text << "'";
        // NaN is handled apart since it has many bit patterns. The others are compared as bytes,
        // which also tells -0 from 0 where == would not.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(value)) << text;
        else if (read)
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << "'" << text << "' " << value << " " << expected;
    }
}

// The coordinates, widths, elevations and flags of the entities read from
// values written in those forms.
TEST_F(DxfTest, NumbersInEveryForm)
{
    // Paired by index with the y values below, so both arrays must keep the same length.
    const char* const xs[] = {" +1.5E+01", "  .5  ", "1e400", "0x1p4", "-0", "0.1000000000000000055511151231257827"};
    const char* const ys[] = {"1,5", "5.", "-1e-400", "-.5e-3x", "4.9e-324", "\t7"};
    // The first polyline gets a signed decimal width and an elevation with an exponent, groups
    // that are usually written as plain numbers.
    std::string bytes = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                        "0\nLWPOLYLINE\n8\n0\n43\n +25.0\n38\n1e1\n";
    for (size_t i = 0; i < std::size(xs); ++i)
        bytes += std::string("10\n") + xs[i] + "\n20\n" + ys[i] + "\n";
    // The hidden flag is written " 1.0" and the vertex flag " 16.0", so both have to be read as
    // numbers before their bits are tested.
    bytes += "0\nLWPOLYLINE\n8\n0\n60\n 1.0\n10\n1\n20\n2\n"
             "0\nPOLYLINE\n8\n0\n66\n1\n70\n 0\n40\n 2.5E1\n41\n25\n"
             "0\nVERTEX\n10\n1.25\n20\n-2.5\n70\n 16.0\n0\nVERTEX\n10\n +3\n20\n4E0\n0\nSEQEND\n0\nENDSEC\n0\nEOF\n";
    const fs::path path = m_folder / "numbers.dxf";
    WriteText(path, bytes);
    const auto items = Read(path, 0);
    ASSERT_EQ(items.size(), 2u); // the hidden polyline makes nothing
    const auto* line = dynamic_cast<const CDILines*>(items[0].get());
    ASSERT_NE(line, nullptr);
    // A width of 25 divided by ten and cut to a whole number.
    EXPECT_EQ(line->m_nLineWidth, 2);
    ASSERT_EQ(line->m_vCoords.size(), std::size(xs));
    for (size_t i = 0; i < std::size(xs); ++i) {
        // Compared without tolerance: the reader must give the very double that ParseDoubleC
        // gives, infinity for 1e400 included.
        EXPECT_EQ(line->m_vCoords[i].x, ParseDoubleC(xs[i])) << xs[i];
        EXPECT_EQ(line->m_vCoords[i].y, ParseDoubleC(ys[i])) << ys[i];
        // The one elevation, 1e1, is repeated for each vertex.
        EXPECT_EQ(line->m_vAltitudes[i], 10.0f);
    }
    // The spline frame's control point (flag 16.0) is left out.
    const auto* polyline = dynamic_cast<const CDILines*>(items[1].get());
    ASSERT_NE(polyline, nullptr);
    ASSERT_EQ(polyline->m_vCoords.size(), 1u);
    EXPECT_EQ(polyline->m_vCoords[0].x, 3.0);
    EXPECT_EQ(polyline->m_vCoords[0].y, 4.0);
    EXPECT_EQ(polyline->m_nLineWidth, 2);
}

namespace {

// A limit on the size of the files the process writes, for a test's life:
// a write past it fails (EFBIG) as on a full disk.
class ScopedFileSizeLimit {
public:
    // The signal is ignored before the limit is set, because SIGXFSZ ends the process by default
    // and the write would then never return its error.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit goes back first and the signal second, so that no write can meet the limit while
    // the default action is in force.
    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would put the limit and the signal back a second time, possibly in the middle of
    // another test.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    // Lets a test stop when the system refuses the limit; without it the saves would succeed and
    // the failure would look like a fault in the writer.
    bool Set() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};

// Changes the buffer size of CDxfWriter for one scope. The size is held by the class and not by
// one writer, so the former value must return before other tests save.
class ScopedChunk {
public:
    explicit ScopedChunk(size_t bytes) : m_previous(CDxfWriter::SetChunk(bytes)) {}
    ~ScopedChunk() { CDxfWriter::SetChunk(m_previous); }
    ScopedChunk(const ScopedChunk&) = delete;
    ScopedChunk& operator=(const ScopedChunk&) = delete;

private:
    size_t m_previous;
};

// A set, because a directory is listed in no particular order and the tests compare whole
// listings.
std::set<std::string> FileNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

// Every kind of new entity, the labels of a drawing and a text size reset
// (values changed after they were spooled), into a drawing opened for export.
class DxfWriteTest : public DxfTest {
protected:
    // The base SetUp runs first, since it creates the folder in which the image and the label
    // drawing are written.
    void SetUp() override
    {
        DxfTest::SetUp();
        m_image = m_folder / "photo.png";
        QImage picture(30, 10, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QString::fromStdString(m_image.string())));
        m_labels = m_folder / "labels.dxf";
        // One label from (10, 20) to (14, 20) with height 2, typed by hand so that this sample
        // needs no Python run.
        WriteText(m_labels, "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                            "0\nTEXT\n8\n0\n62\n3\n10\n10\n20\n20\n30\n0\n40\n2\n1\n100\n72\n0\n11\n14\n21\n20\n31\n0\n"
                            "0\nENDSEC\n0\nEOF\n");
    }

    // Makes the same calls with the same values each time, so that two exports can be compared
    // byte for byte. Anything here that varied between runs would break those comparisons.
    void AddSample(CDXFOle& drawing)
    {
        // The record is gone when this function returns, so the Save that callers make afterwards
        // runs without these settings.
        ScopedOptionRecord option;
        // 40 contours of 25 vertices make a text large enough to pass through small buffers many
        // times. The division by 3.0 gives coordinates with long decimals, so numbers are likely
        // to be split between two buffers.
        for (int i = 0; i < 40; ++i) {
            std::vector<CVec2Temp<double>> points;
            for (int v = 0; v < 25; ++v)
                points.emplace_back(116 + i * 0.0137 + v / 3.0 * 1e-3, 39 - i * 0.011 + (v % 3) * 0.1);
            // Every fourth contour is written in 3D, so both kinds of polyline take turns in the
            // output.
            option.Get().m_ContourOutput.m_ContourMake.m_b2D = i % 4 != 3;
            // The colour parts stay within a byte: i × 6 reaches 234 at most, and 255 - i falls no
            // lower than 216.
            drawing.AddContour(float(i) * 0.3f, points, Gdiplus::Color(255, i * 6, 200, 255 - i), float(i % 5), i % 2);
        }
        std::vector<CVec2Temp<double>> area = {{116.0, 39.0}, {116.0, 39.05}, {116.05, 39.05}, {116.0, 39.0}};
        CDIPolygon polygon(area, nullptr, "p");
        drawing.AddDrawItem(&polygon, 2);
        CDIText text(CVec2Temp<double>(116.2, 39.2), "北京站 € 한", "t");
        drawing.AddDrawItem(&text, 0);
        drawing.ImportLabels(m_labels.string().c_str(), CVec2Temp<double>(0, 100), CVec2Temp<double>(0, 100), 0);
        EXPECT_EQ(drawing.AddImage(m_image.string().c_str(), 116, 39, 0, 0.01), 1);
        // Comes last so that both the new text and the copied label already exist and have to be
        // changed.
        drawing.ResetTextSize();
    }

    fs::path m_image;
    fs::path m_labels;
};

// The text written does not depend on the size of the buffers it goes
// through, down to a byte, nor on whether the new entities passed to a
// temporary file; a second save writes it again; nothing is left beside it.
TEST_F(DxfWriteTest, TheSameTextWhateverTheBuffer)
{
    // Holds the text written with the default buffer, which runs first; the smaller sizes are
    // measured against it.
    std::string reference;
    for (size_t chunk : {CDxfWriter::kChunk, size_t(4096), size_t(7), size_t(1)}) {
        ScopedChunk scoped(chunk);
        const fs::path path = m_folder / ("chunk" + std::to_string(chunk) + ".dxf");
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(path.string().c_str(), 1), 1);
        AddSample(drawing);
        drawing.Save();
        // Read between the two saves, as the second one overwrites the same file. A save that used
        // up its data would show here.
        const std::string first = ReadText(path);
        drawing.Save();
        const std::string text = ReadText(path);
        EXPECT_EQ(text, first) << chunk;
        if (reference.empty()) {
            reference = text;
            ASSERT_GT(reference.size(), 16 * 4096u); // many buffers of 4096 bytes
            EXPECT_EQ(reference.rfind("999\nDXF create from merv\n", 0), 0u);
        } else {
            // A plain comparison with sizes in the message, because EXPECT_EQ would print both
            // whole drawings on failure.
            EXPECT_TRUE(text == reference) << chunk << ": " << text.size() << " bytes, " << reference.size() << " expected";
        }
    }
    // ezdxf reads the sample back whole: the reset heights and the image.
    const QJsonObject read = Python(kEzdxfRead, {QString::fromStdString((m_folder / "chunk1.dxf").string())});
    EXPECT_EQ(read["errors"].toInt(), 0);
    const QJsonArray entities = read["entities"].toArray();
    // 40 contours, then the polygon, the text, the copied label and the image. Indexes 41 to 43
    // below rely on this order.
    ASSERT_EQ(entities.size(), 40 + 1 + 1 + 1 + 1);
    const double height = entities[41].toObject()["height"].toDouble();
    EXPECT_GT(height, 0);
    // The label came with height 2 and the new text with another size, so equal heights show that
    // the reset reached both.
    EXPECT_EQ(entities[42].toObject()["height"].toDouble(), height);
    EXPECT_EQ(entities[43].toObject()["file"].toString(), "photo.png");
    // The complete listing expected in the folder; a forgotten temporary file would appear as an
    // extra name.
    std::set<std::string> expected = {"photo.png", "labels.dxf", "script.py"};
    for (size_t chunk : {CDxfWriter::kChunk, size_t(4096), size_t(7), size_t(1)})
        expected.insert("chunk" + std::to_string(chunk) + ".dxf");
    EXPECT_EQ(FileNames(m_folder), expected);
}

// A save whose write fails anywhere on the way (here past a file size limit)
// shows "DXF 文件保存失败。" and leaves the old file as it was, with no partial
// file beside it.
TEST_F(DxfWriteTest, AFailedWriteLeavesTheOldFile)
{
    // Fixes the buffer size that the row "the second buffer" counts on: with 4096 bytes a buffer,
    // its limit lies 100 bytes into the second one.
    ScopedChunk scoped(4096);
    const fs::path reference = m_folder / "reference.dxf";
    {
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(reference.string().c_str(), 1), 1);
        AddSample(drawing);
        drawing.Save();
    }
    // The undisturbed sample's size, from which the limits are worked out. One byte less makes
    // just the end of the file fail.
    const rlim_t size = rlim_t(fs::file_size(reference));
    // Saving the reference recorded its path. Clearing it lets an empty list mean that a failed
    // save opens nothing.
    m_opened.clear();
    const fs::path target = m_folder / "target.dxf";
    const std::string old = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
    WriteText(target, old);
    // Taken after the old target is written, so the comparison finds removed files as well as
    // left-over ones.
    const std::set<std::string> before = FileNames(m_folder);
    const struct {
        const char* where;
        rlim_t limit;
    } rows[] = {{"the last byte", size - 1}, {"halfway", size / 2}, {"the second buffer", 4096 + 100}};
    for (const auto& row : rows) {
        // The first answer lets the existing target be overwritten, and the second closes the
        // message about the failed save.
        testing_support::ScopedMessageBoxAnswers boxes({IDNO, IDOK});
        CDXFOle drawing;
        {
            // Covers opening, adding and saving, so new entities that go through a temporary file
            // are limited too. It ends before the checks because it applies to everything the
            // process writes.
            ScopedFileSizeLimit limit(row.limit);
            ASSERT_TRUE(limit.Set());
            ASSERT_EQ(drawing.Open(target.string().c_str(), 1), 1);
            AddSample(drawing);
            drawing.Save();
        }
        EXPECT_EQ(ReadText(target), old) << row.where;
        ASSERT_EQ(boxes.Asked().size(), 2u) << row.where;
        EXPECT_EQ(boxes.Asked()[1].text.str(), "DXF 文件保存失败。") << row.where;
        // The path of a failed save must not be kept, or a caller could take the old file for the
        // new drawing.
        EXPECT_TRUE(drawing.SavedPath().IsEmpty()) << row.where;
        EXPECT_TRUE(m_opened.empty()) << row.where;
        EXPECT_EQ(FileNames(m_folder), before) << row.where;
    }
}

// The extent ("zoom e ") covers the drawing's entities and the new ones,
// whichever of them there are.
TEST_F(DxfWriteTest, ExtentOfOldAndNewEntities)
{
    const fs::path path = m_folder / "extent.dxf";
    // Reads the header with the program's own CDxfText and joins the lower and upper corner into
    // one line of six numbers, each followed by a blank.
    const auto extent = [](const fs::path& file) {
        CDxfText dxf;
        EXPECT_EQ(dxf.Parse(ReadText(file)), CDxfText::DXF_OK);
        std::string out;
        for (const char* name : {"$EXTMIN", "$EXTMAX"})
            for (int code : {10, 20, 30})
                out += dxf.HeaderValue(name, code) + " ";
        return out;
    };
    {
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(path.string().c_str(), 1), 1);
        std::vector<CVec2Temp<double>> points = {{-1.5, 2}, {100, 50.25}};
        drawing.AddContour(3, points, Gdiplus::Color(255, 1, 2, 3), 1, 0);
        drawing.Save();
    }
    EXPECT_EQ(extent(path), "-1.5 2 3 100 50.25 3 ");
    const fs::path added = m_folder / "extent_add.dxf";
    // Both rounds start from extent.dxf and write the same "_add" file, so the second result
    // replaces the first and does not build on it.
    for (const bool more : {false, true}) {
        testing_support::ScopedMessageBoxAnswers boxes({IDYES});
        CDXFOle drawing;
        ASSERT_EQ(drawing.Open(path.string().c_str(), 1), 1);
        if (more) {
            // Chosen to widen some sides only: y = -4 and the contour value -1 lower the minimum,
            // while x from 7 to 8 lies within the old range.
            std::vector<CVec2Temp<double>> points = {{7, -4}, {8, 9}};
            drawing.AddContour(-1, points, Gdiplus::Color(255, 1, 2, 3), 1, 0);
        }
        drawing.Save();
        EXPECT_EQ(extent(added), more ? "-1.5 -4 -1 100 50.25 3 " : "-1.5 2 3 100 50.25 3 ") << more;
    }
}

// Numbers are written as FloatToString writes them.
TEST(DxfWriterTest, NumbersAsFloatToString)
{
    // Takes in both zeros, the smallest and largest doubles, floats widened to double and the
    // infinities, where two ways of formatting are most likely to differ.
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 116.39748, -0.00001, 1e-7, 5e-324, 2.2250738585072014e-308,
                             1.7976931348623157e308, 1e21, 123456789.125, double(0.3f), double(1.1f), 3e-5 * 3,
                             -12345.678e-3, 1.0 / 3.0, INFINITY, -INFINITY};
    for (double value : values) {
        char text[512];
        // The string is built from the returned length, so it does not rely on a terminating null.
        const std::string written(text, DxfFormatNumber(value, text, sizeof text));
        EXPECT_EQ(written, FloatToString(value).str()) << value;
    }
}

namespace {

// One feature of ogrinfo's report: its layer, its geometry's kind and numbers.
struct OGR_FEATURE {
    std::string layer;
    std::string kind;
    // Also tells how to step through numbers: in threes when set, in twos when not.
    bool z = false;
    std::vector<double> numbers;
};

// Walks through the report line by line. A feature's layer is printed before its geometry, so the
// last layer seen is remembered and given to the geometry that follows.
std::vector<OGR_FEATURE> OgrinfoFeatures(const std::string& report)
{
    std::vector<OGR_FEATURE> out;
    std::istringstream lines(report);
    std::string line, layer;
    while (std::getline(lines, line)) {
        if (const size_t at = line.find("Layer (String) = "); at != std::string::npos) {
            // 17 is the length of "Layer (String) = ". Going on to the next line matters because
            // this one contains a bracket and would otherwise be tried as a geometry.
            layer = line.substr(at + 17);
            continue;
        }
        const size_t open = line.find('(');
        if (open == std::string::npos)
            continue;
        OGR_FEATURE f;
        f.layer = layer;
        std::istringstream head(line.substr(0, open));
        head >> f.kind;
        // Other lines with a bracket, such as the remaining fields, are told apart by their first
        // word.
        if (f.kind != "POINT" && f.kind != "LINESTRING" && f.kind != "POLYGON")
            continue;
        std::string dimension;
        // "POINT Z (1 2 3)" has a second word before the bracket and "POINT (1 2)" has none.
        f.z = bool(head >> dimension) && dimension == "Z";
        std::string numbers = line.substr(open);
        // Turning brackets and commas into blanks flattens nested rings as well, so a polygon
        // becomes one plain run of numbers.
        for (char& c : numbers)
            if (c == '(' || c == ')' || c == ',')
                c = ' ';
        std::istringstream values(numbers);
        double v;
        while (values >> v)
            f.numbers.push_back(v);
        out.push_back(f);
    }
    return out;
}

} // namespace

// Uses ogrinfo's report as the expected result: item by item, the import has to agree with it on
// layer, kind, coordinates and heights.
TEST_F(DxfTest, PointsLinesPolylinesAndAreasAsOgrinfoReportsThem)
{
    if (!HasProgram("ogr2ogr") || !HasProgram("ogrinfo"))
        GTEST_SKIP() << "GDAL's programs are missing";
    // ogr2ogr writes points as POINT, lines as LWPOLYLINE, lines with heights
    // as 3D POLYLINE and polygons as HATCH, each on the layer of its field.
    WriteText(m_folder / "mixed.geojson", R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"Layer":"well"},"geometry":{"type":"Point","coordinates":[116.5,39.25,12.5]}},
{"type":"Feature","properties":{"Layer":"mark"},"geometry":{"type":"Point","coordinates":[116.125,39.0625]}},
{"type":"Feature","properties":{"Layer":"road"},"geometry":{"type":"LineString","coordinates":[[116.1,39.1],[116.2,39.3]]}},
{"type":"Feature","properties":{"Layer":"pipe"},"geometry":{"type":"LineString","coordinates":[[116.1,39.1,5],[116.2,39.3,6],[116.4,39.2,7]]}},
{"type":"Feature","properties":{"Layer":"lake"},"geometry":{"type":"Polygon","coordinates":[[[116,39],[117,39],[117,40],[116,40],[116,39]]]}}
]})");
    const fs::path dxf = m_folder / "mixed.dxf";
    const RUN_RESULT made = RunProgram("ogr2ogr", {"-f", "DXF", QString::fromStdString(dxf.string()),
                                                   QString::fromStdString((m_folder / "mixed.geojson").string())});
    ASSERT_EQ(made.code, 0) << made.err;
    const RUN_RESULT info = RunProgram("ogrinfo", {"-ro", "-al", "-q", QString::fromStdString(dxf.string())});
    ASSERT_EQ(info.code, 0) << info.err;
    const std::vector<OGR_FEATURE> expected = OgrinfoFeatures(info.out);
    // Guards the parser above: if the report's layout changed, this fails before any items are
    // compared.
    ASSERT_EQ(expected.size(), 5u) << info.out;

    const auto items = Read(dxf, 0);
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const OGR_FEATURE& f = expected[i];
        const CDI_Base* item = items[i].get();
        EXPECT_EQ(item->m_strName.str(), f.layer) << i;
        // A point has no item kind of its own and becomes a text item, which carries the height. A
        // point without one gets 0.
        if (f.kind == "POINT") {
            ASSERT_EQ(item->Type(), DI_TEXT) << i;
            EXPECT_DOUBLE_EQ(item->m_vCoord.x, f.numbers[0]) << i;
            EXPECT_DOUBLE_EQ(item->m_vCoord.y, f.numbers[1]) << i;
            EXPECT_FLOAT_EQ(static_cast<const CDIText*>(item)->m_fAltitude, f.z ? float(f.numbers[2]) : 0.f) << i;
            continue;
        }
        ASSERT_EQ(item->Type(), f.kind == "POLYGON" ? DI_POLYGON : DI_LINES) << i << " " << f.kind;
        const auto* line = static_cast<const CDILines*>(item);
        const size_t stride = f.z ? 3 : 2;
        // A copy, because the closing vertex may have to be cut off while the expected features
        // stay constant.
        std::vector<double> numbers = f.numbers;
        // ogrinfo closes a ring with its first vertex; the item may not.
        if (f.kind == "POLYGON" && line->m_vCoords.size() * stride < numbers.size())
            numbers.resize(numbers.size() - stride);
        // Must hold before the loop, which indexes numbers by the item's vertices.
        ASSERT_EQ(line->m_vCoords.size() * stride, numbers.size()) << i;
        for (size_t v = 0; v < line->m_vCoords.size(); ++v) {
            EXPECT_DOUBLE_EQ(line->m_vCoords[v].x, numbers[v * stride]) << i << " " << v;
            EXPECT_DOUBLE_EQ(line->m_vCoords[v].y, numbers[v * stride + 1]) << i << " " << v;
            if (f.z) {
                ASSERT_EQ(line->m_vAltitudes.size(), line->m_vCoords.size()) << i;
                EXPECT_FLOAT_EQ(line->m_vAltitudes[v], float(numbers[v * stride + 2])) << i << " " << v;
            }
        }
    }
}

// Each boundary path of a hatch must become a separate polygon, whether given as a polyline or as
// edges with an arc. The two points show where a name comes from, the attached text first and the
// layer otherwise.
TEST_F(DxfTest, HatchBoundariesAndNamesFromTheAttachedText)
{
    const char* const writer = R"PY(
import ezdxf, sys
doc = ezdxf.new("R2010", setup=False)
doc.appids.new("KELVAR")
msp = doc.modelspace()
hatch = msp.add_hatch(color=1, dxfattribs={"layer": "areas"})
hatch.paths.add_polyline_path([(0, 0), (4, 0), (4, 4), (0, 4)], is_closed=True)
edges = hatch.paths.add_edge_path()
edges.add_line((1, 1), (2, 1))
edges.add_line((2, 1), (2, 2))
edges.add_arc((1.5, 2), radius=0.5, start_angle=0, end_angle=180, ccw=True)
edges.add_line((1, 2), (1, 1))
named = msp.add_point((7, 8, 9), dxfattribs={"layer": "points"})
named.set_xdata("KELVAR", [(1000, "Well 7")])
msp.add_point((1, 2), dxfattribs={"layer": "points"})
doc.saveas(sys.argv[1])
print("{}")
)PY";
    const fs::path path = m_folder / "hatch.dxf";
    Python(writer, {QString::fromStdString(path.string())});
    const auto items = Read(path, 0);
    ASSERT_EQ(items.size(), 4u);
    // The two boundary paths, each an outlined area of the hatch's layer.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(items[i]->Type(), DI_POLYGON) << i;
        EXPECT_EQ(items[i]->m_strName.str(), "areas");
        EXPECT_EQ(static_cast<CDIPolygon*>(items[i].get())->m_clrLine.GetValue(), 0xffff0000u);
    }
    const auto& square = static_cast<CDILines*>(items[0].get())->m_vCoords;
    // The four corners as drawn, with no repeated first vertex.
    EXPECT_EQ(square, (std::vector<CVec2Temp<double>>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    const auto& edged = static_cast<CDILines*>(items[1].get())->m_vCoords;
    // The half circle covers 180 degrees, which makes 36 steps of 5 degrees. At least is enough
    // here, since a corner shared by line and arc may be counted differently.
    ASSERT_GE(edged.size(), 3u + 36u); // the lines' corners and the half circle in steps of 5 degrees
    EXPECT_EQ(edged[0], CVec2Temp<double>(1, 1));
    EXPECT_EQ(edged[1], CVec2Temp<double>(2, 1));
    double top = 0;
    // The straight edges do not rise above y = 2, so each vertex higher than that belongs to the
    // arc and must lie 0.5 from its centre (1.5, 2).
    for (const auto& p : edged) {
        top = std::max(top, p.y);
        if (p.y > 2)
            EXPECT_NEAR(std::hypot(p.x - 1.5, p.y - 2), 0.5, 1e-9);
    }
    // 90 degrees is a multiple of the step, so a vertex falls on the top of the arc at 2 + 0.5.
    EXPECT_NEAR(top, 2.5, 1e-9);
    // Points: the text attached to the entity names it, else its layer.
    ASSERT_EQ(items[2]->Type(), DI_TEXT);
    // The string in the extended data wins over the layer "points", which the last item falls back
    // on.
    EXPECT_EQ(items[2]->m_strName.str(), "Well 7");
    EXPECT_EQ(items[2]->m_vCoord, CVec2Temp<double>(7, 8));
    EXPECT_FLOAT_EQ(static_cast<CDIText*>(items[2].get())->m_fAltitude, 9.f);
    EXPECT_EQ(items[3]->m_strName.str(), "points");
}

// When a valid drawing has nothing that can be imported, the user is told which kinds of entity it
// holds and how many, and the view stays empty.
TEST_F(DxfTest, ADrawingOfNothingToImportSaysWhatItHolds)
{
    const std::string drawing = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                                "0\nTEXT\n8\n0\n10\n1\n20\n2\n1\na\n0\nTEXT\n8\n0\n10\n1\n20\n2\n1\nb\n"
                                "0\nCIRCLE\n8\n0\n10\n1\n20\n2\n40\n3\n0\nENDSEC\n0\nEOF\n";
    const fs::path path = m_folder / "labels.dxf";
    WriteText(path, drawing);
    CTestView view;
    CChildView* previous = theActiveView;
    // The dialog works with the active view, so a test view stands in to show whether items
    // arrived. The view is local, and the former pointer has to return before it goes out of
    // scope.
    theActiveView = &view;
    {
        testing_support::ScopedMessageBoxAnswers boxes;
        CDlgKmz dialog;
        dialog.ImportFile(path.string().c_str(), 0);
        EXPECT_TRUE(view.m_items.empty());
        ASSERT_EQ(boxes.Asked().size(), 1u);
        // CIRCLE is named before TEXT although the texts come first in the file, so the list does
        // not follow the drawing's order.
        EXPECT_EQ(boxes.Asked()[0].text.str(), "文件中没有可导入的内容：" + path.string() + "\n（CIRCLE 1、TEXT 2）");
    }
    theActiveView = previous;
}

// Each escape is replaced once, and the result is not scanned again. Incomplete or invalid escapes
// are passed through unchanged.
TEST(DxfUnicodeEscapeTest, DecodedInOnePass)
{
    // The pair D83D and DE00 combines to 0x10000 + 0x3D × 0x400 + 0x200 = 0x1F600, four bytes in
    // UTF-8. The first half alone is no character and stays as written.
    const struct {
        std::string in, out;
    } rows[] = {
        {"\\U+4E95", "井"},
        {"a\\U+00e9b", "a\xC3\xA9" "b"},
        // Beyond the basic plane the writer gives the two UTF-16 halves.
        {"\\U+D83D\\U+DE00!", "\xF0\x9F\x98\x80!"},
        // An escaped backslash is not read again as the start of an escape.
        {"\\U+005CU+0041", "\\U+0041"},
        // What makes no character stays.
        {"\\U+D83D", "\\U+D83D"},
        {"\\U+12G4", "\\U+12G4"},
        {"\\U+12", "\\U+12"},
        {"plain", "plain"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DxfUnescapeUnicode(row.in), row.out) << row.in;

    // A long text of escapes: every character back.
    std::string in, out;
    // 700,000 characters of input shrink to 300,000 bytes. The length makes a decoder that shifts
    // the rest of the text at every escape noticeably slow.
    for (int i = 0; i < 100000; ++i) {
        in += "\\U+6C34";
        out += "水";
    }
    EXPECT_EQ(DxfUnescapeUnicode(in), out);
}

// One layer name mixes both ways of writing: two bytes in code page 936 and an escaped pair of
// UTF-16 halves. The import must convert the first by the declared code page and join the second
// into one character.
TEST_F(DxfTest, EscapedLayerNamesOfAnOlderDrawing)
{
    // Before R2007 texts are in the drawing's code page, other characters escaped.
    const std::string drawing = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$DWGCODEPAGE\n3\nANSI_936\n0\nENDSEC\n"
                                "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n\xBE\xAE\\U+D83D\\U+DE00\n10\n1\n20\n2\n"
                                "0\nENDSEC\n0\nEOF\n";
    const fs::path path = m_folder / "escaped.dxf";
    WriteText(path, drawing);
    const auto items = Read(path, 0);
    ASSERT_EQ(items.size(), 1u);
    // The point has no attached text, so its name is the decoded layer name, here in UTF-8.
    EXPECT_EQ(items[0]->m_strName.str(), "井\xF0\x9F\x98\x80");
}

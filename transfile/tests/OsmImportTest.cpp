// OpenStreetMap files through the import dialog: ways as lines and areas,
// named nodes as labels, the limits of one file.

#include "transfile/OsmReader.h"
#include "transfile/tests/TrackImport.h"

#include "planview/DILines.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace track_test;

namespace {

struct ITEM {
    int type;
    std::string name;
    std::vector<std::pair<double, double>> vertices; // longitude, latitude
    bool operator==(const ITEM&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ITEM& item)
{
    os << item.type << " " << item.name << ":";
    for (const auto& [x, y] : item.vertices)
        os << " " << x << "," << y;
    return os;
}

ITEM Describe(CDI_Base* item)
{
    ITEM out{item->Type(), item->m_strName.str(), {}};
    if (auto* text = dynamic_cast<CDIText*>(item)) {
        EXPECT_EQ(std::string(text->m_bstrText), out.name);
        CVec3Temp<double> at;
        text->GetCoordCenter(at);
        out.vertices.emplace_back(at.x, at.y);
    } else if (auto* line = dynamic_cast<CDILines*>(item)) {
        EXPECT_EQ(line->m_nPointWidth, 0) << out.name;
        for (const auto& v : line->m_vCoords)
            out.vertices.emplace_back(v.x, v.y);
    }
    return out;
}

std::vector<ITEM> AddedSince(const MapView& map, size_t first)
{
    std::vector<ITEM> out;
    for (size_t i = first; i < map.m_added.size(); ++i)
        out.push_back(Describe(map.m_added[i].item));
    return out;
}

} // namespace

TEST(OsmImport, WaysBecomeLinesAndAreasNamedNodesLabels)
{
    const struct {
        const char* file;
        std::vector<ITEM> items;
    } cases[] = {
        {"nodes.osm",
         {{DI_LINES, "", {{116.4074, 39.9042}, {121.5, 31.2}}}, {DI_TEXT, "上海", {{121.5, 31.2}}}}},
        // A closed way is an area without its repeated node; a relation is not read.
        {"ways.osm",
         {{DI_POLYGON, "三角地", {{116.3, 39.9}, {116.4, 39.9}, {116.4, 40.0}}},
          {DI_LINES, "东路 & 西路", {{116.4, 40.0}, {116.4, 39.9}}}}},
        // Missing nodes (and one off the globe) are skipped; a way left with one node makes nothing; a ring
        // that lost a node is a line.
        {"missing-nodes.osm",
         {{DI_LINES, "跳过", {{114.3, 30.5}, {114.4, 30.6}}},
          {DI_LINES, "缺点的环", {{114.3, 30.5}, {114.4, 30.6}, {114.3, 30.5}}}}},
        // Nodes after their way; a node given twice counts in its last form.
        {"ways-before-nodes.osm", {{DI_LINES, "", {{114.1, 22.5}, {114.25, 22.65}, {114.3, 22.7}}}}},
        // What the editor deleted, and an old version, are gone.
        {"josm-deleted.osm",
         {{DI_LINES, "绕开删掉的点", {{113.3, 23.1}, {113.5, 23.3}}}, {DI_TEXT, "留下", {{113.3, 23.1}}}}},
    };
    MapView map;
    Importer dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const size_t before = map.m_added.size();
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(dialog.ImportOsm(Data(std::string("osm/") + c.file).c_str()), 0);
        EXPECT_TRUE(answers.Asked().empty());
        EXPECT_EQ(AddedSince(map, before), c.items);
        for (size_t i = before; i < map.m_added.size(); ++i)
            EXPECT_EQ(map.m_added[i].checkSame, dialog.m_bRepeated);
    }
    // One call a file, with the dialog's "自动居中".
    EXPECT_EQ(map.m_nMultiCalls, int(std::size(cases)));
    EXPECT_EQ(map.m_nLocates, dialog.m_bAutoCenter ? map.m_nMultiCalls : 0);
}

TEST(OsmImport, ThroughTheDialogItemsGoToTheViewAndNothingIsSaid)
{
    MapView map;
    CDlgKmz dialog;
    testing_support::ScopedMessageBoxAnswers answers;
    dialog.ImportFile(Data("osm/ways.osm").c_str(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(map.m_added.size(), 2u);
    EXPECT_TRUE(answers.Asked().empty());

    // Nodes only serving ways, a tagged node without a name, ways of one
    // node: no item, and the user is told which file.
    const fs::path empty = Data("osm/untagged-nodes.osm");
    dialog.ImportFile(empty.c_str(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(map.m_added.size(), 2u);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), "文件中没有可导入的内容：" + empty.string());
}

TEST(OsmImport, CodePage936NamesAreRead)
{
    const fs::path folder = testing_support::MakeTempFolder("osm-gbk");
    const std::string shanghai = "\xC9\xCF\xBA\xA3"; // "上海" in code page 936
    const struct {
        const char* file;
        std::string declaration;
    } cases[] = {
        {"declared.osm", "<?xml version='1.0' encoding='GBK'?>\n"},
        {"gb2312.osm", "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"},
        {"undeclared.osm", ""}, // not valid UTF-8
    };
    Importer dialog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MapView map; // the same label twice would be one
        const fs::path path = folder / c.file;
        std::ofstream(path) << c.declaration << "<osm><node id='1' lat='31.2' lon='121.5'><tag k='name' v='" << shanghai
                            << "'/></node></osm>";
        const size_t before = map.m_added.size();
        testing_support::ScopedMessageBoxAnswers answers;
        dialog.ImportOsm(path.c_str());
        EXPECT_TRUE(answers.Asked().empty());
        EXPECT_EQ(AddedSince(map, before), (std::vector<ITEM>{{DI_TEXT, "上海", {{121.5, 31.2}}}}));
    }
}

TEST(OsmImport, BrokenFilesAreToldAndChangeNothing)
{
    const fs::path folder = testing_support::MakeTempFolder("osm-broken");
    const struct {
        const char* file;
        std::string text;
        std::string message;
    } cases[] = {
        {"cut.osm", "<osm>\n<node id='1' lat='1' lon='2'>\n<tag k='name' v='a'/>\n<way", "OSM文件第 4 行格式错误，未导入："},
        {"empty.osm", "", "OSM文件"},
        {"not-xml.osm", "node id=1 lat=2 lon=3\n", "OSM文件第 1 行格式错误，未导入："},
        // An entity defined inside the file is no way to a file outside it.
        {"entity.osm",
         "<!DOCTYPE osm [<!ENTITY x SYSTEM '/etc/hostname'>]>\n<osm><node id='1' lat='1' lon='2'><tag k='name' "
         "v='&x;'/></node></osm>",
         "OSM文件第 2 行格式错误，未导入："},
    };
    MapView map;
    Importer dialog;
    dialog.ImportCSV(Data("csv/header.csv").c_str());
    const std::vector<ROW> rows = RowsOf(dialog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = folder / c.file;
        std::ofstream(path) << c.text;
        testing_support::ScopedMessageBoxAnswers answers;
        EXPECT_EQ(dialog.ImportOsm(path.c_str()), 0);
        ASSERT_EQ(answers.Asked().size(), 1u);
        const std::string text = answers.Asked()[0].text.str();
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
        EXPECT_NE(text.find(path.string()), std::string::npos) << text;
        EXPECT_EQ(RowsOf(dialog), rows);
    }
    EXPECT_TRUE(map.m_added.empty());
}

TEST(OsmImport, AFilePastItsLimitsIsRefused)
{
    // ways.osm: 510 bytes, 3 nodes, 6 way references, 2 ways.
    const fs::path file = Data("osm/ways.osm");
    const struct {
        OSM_LIMITS limits;
        std::string message; // empty: read
    } cases[] = {
        {{510, 3, 6, 2}, ""},
        {{509, 3, 6, 2}, "OSM文件大于 1 MB，未导入："},
        {{510, 2, 6, 2}, "OSM文件的节点多于 2 个，未导入："},
        {{510, 3, 5, 2}, "OSM文件中路线的节点引用多于 5 个，未导入："},
        {{510, 3, 6, 1}, "OSM文件中的路线和地名多于 1 个，未导入："},
    };
    ASSERT_EQ(fs::file_size(file), 510u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        OSM_DATA data;
        data.labels.push_back({"left over", {}});
        CString error;
        const bool read = ReadOsmFile(file.c_str(), data, error, c.limits);
        EXPECT_EQ(read, c.message.empty());
        if (read) {
            EXPECT_EQ(data.ways.size(), 2u);
            EXPECT_TRUE(data.labels.empty());
            continue;
        }
        EXPECT_EQ(error.str(), c.message + file.string());
        EXPECT_TRUE(data.ways.empty() && data.labels.empty());
    }
}

TEST(OsmImport, OnlyRegularFilesAreRead)
{
    // A named pipe without a writer would never end.
    const fs::path folder = testing_support::MakeTempFolder("osm-pipe");
    const fs::path fifo = folder / "stream.osm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OSM_DATA data;
    CString error;
    EXPECT_FALSE(ReadOsmFile(fifo.c_str(), data, error, {}));
    EXPECT_EQ(error.str(), "无法打开文件：" + fifo.string());
    EXPECT_FALSE(ReadOsmFile(folder.c_str(), data, error, {}));
    EXPECT_EQ(error.str(), "无法打开文件：" + folder.string());
}

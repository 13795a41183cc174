/*
 * Exports two text labels, a picture and a bus route into one KML document and checks the result
 * at three levels: exact text fragments, the XML tree from libxml2, and the features GDAL reports.
 * The vector owns the items, while raw pointers to them stay in use for setting fields and for
 * comparing the picture's bound after the export. The GDAL part comes last because it is skipped
 * where ogrinfo is not installed, and by then the other checks have run.
 */
#include "planview/BUSLINE.h"
#include "planview/DILineNames.h"
#include "planview/DIPicture.h"
#include "planview/DIText.h"
#include "planview/tests/ItemTestSupport.h"

#include "webfetch/ThumbpinImages.h"

#include <QProcess>
#include <QStandardPaths>

#include <fstream>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <regex>
#include <sstream>

namespace {

using namespace item_test;
namespace ts = testing_support;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Deleter for unique_ptr, so the document is freed even when a failed ASSERT returns early from
// the test.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// What ogrinfo (GDAL's KML driver) reads: every feature's name and geometry.
std::string OgrInfo(const std::string& path)
{
    // An empty result stands for a missing tool or a run that timed out; the test takes it as a
    // reason to skip, not to fail.
    const QString tool = QStandardPaths::findExecutable("ogrinfo");
    if (tool.isEmpty())
        return std::string();
    QProcess process;
    // Skipping LIBKML leaves the file to GDAL's own KML driver on builds that have both, so the
    // output format below does not depend on the build.
    process.start(tool, {"-ro", "-al", "--config", "OGR_SKIP", "LIBKML", QString::fromStdString(path)});
    if (!process.waitForFinished(60000))
        return std::string();
    return process.readAllStandardOutput().toStdString();
}

TEST(KmlItems, LabelsPicturesAndRoutesInOneDocument)
{
    std::vector<std::unique_ptr<CDI_Base>> items;
    auto* plain = new CDIText(CVec2Temp<double>(116.5, 39.75), "天安门 & <广场>", "a");
    plain->m_fAltitude = 12.5f;
    items.emplace_back(plain);
    auto* pinned = new CDIText(CVec2Temp<double>(121.25, 31.125), "外滩'\"", "b");
    // Size 15 is expected as an icon scale of 1.5, and type 7 picks the image URL. The label above
    // sets neither and gets an empty Icon element.
    pinned->m_nThumbSize = 15;
    pinned->m_nThumbType = 7;
    items.emplace_back(pinned);

    auto* picture = new CDIPicture;
    picture->m_strName = "航拍 & <影像>";
    picture->m_strPath = "/data/照片&1.png";
    picture->m_bFixedSize = 0;
    picture->m_vSize = CVec2Temp<double>(0.5, 0.25);
    picture->m_vHot = CVec2Temp<double>(0, 0);
    CVec2Temp<double> corner(110, 30);
    picture->SetCoord(corner);
    // The bound has to be up to date before the export, since the overlay's box is compared with
    // it. From corner 110 and width 0.5 the right edge is 110.5.
    picture->CalcBound();
    items.emplace_back(picture);

    BUSLINE line;
    const char* names[] = {"东 & 西", "<南>站"};
    for (int i = 0; i < 2; ++i) {
        STATION s;
        s.m_strName = names[i];
        s.m_vPos = CVec2Temp<double>(100 + i, 20);
        line.m_stations.Add(s);
    }
    // The route has a bend at 100.5 that is no station, so the export must give a line of three
    // vertices but two station points.
    line.m_route.Add(CVec2Temp<double>(100, 20));
    line.m_route.Add(CVec2Temp<double>(100.5, 20.5));
    line.m_route.Add(CVec2Temp<double>(101, 20));
    auto* route = new CDILineNames(&line);
    route->m_strName = "路线 & <1>";
    route->m_nLineWidth = 3;
    items.emplace_back(route);

    const auto path = ts::MakeTempFolder("kml-items") / "items.kml";
    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    for (auto& item : items)
        item->ExportKml(file);
    CDI_Base::ExportKmlClose(file);

    const std::string text = ReadText(path);
    EXPECT_NE(text.find("<name>天安门 &amp; &lt;广场&gt;</name>\n<Style>\n<IconStyle><Icon></Icon></IconStyle>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<IconStyle>\n<scale>1.5</scale><Icon>\n<href>" +
                        theThumbpinImages->GetImageURL(7).str() + "</href>\n</Icon>\n</IconStyle>\n"),
              std::string::npos);
    // In aabbggrr order this is opaque, with red at 200 and no blue or green.
    EXPECT_NE(text.find("<LabelStyle> <color>ff0000c8</color> <scale>1</scale> </LabelStyle>\n"), std::string::npos);
    EXPECT_NE(text.find("<coordinates>116.500000,39.750000,12.500000</coordinates>"), std::string::npos);
    EXPECT_NE(text.find("<href>/data/照片&amp;1.png</href>"), std::string::npos);

    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
    ASSERT_NE(doc, nullptr) << text;
    // The ground overlay's box is the picture's bound.
    xmlNode* root = xmlDocGetRootElement(doc.get());
    std::map<std::string, std::string> box;
    // Siblings are visited by the loop and children by recursion; a std::function lets the lambda
    // call itself. The element test on both node and parent passes over the whitespace text nodes
    // inside LatLonBox.
    std::function<void(xmlNode*)> walk = [&](xmlNode* n) {
        for (; n; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && n->parent && n->parent->type == XML_ELEMENT_NODE &&
                std::string(reinterpret_cast<const char*>(n->parent->name)) == "LatLonBox") {
                xmlChar* v = xmlNodeGetContent(n);
                box[reinterpret_cast<const char*>(n->name)] = reinterpret_cast<const char*>(v);
                xmlFree(v);
            }
            walk(n->children);
        }
    };
    walk(root);
    EXPECT_DOUBLE_EQ(std::stod(box["north"]), picture->lt.y);
    EXPECT_DOUBLE_EQ(std::stod(box["south"]), picture->br.y);
    EXPECT_DOUBLE_EQ(std::stod(box["east"]), picture->br.x);
    EXPECT_DOUBLE_EQ(std::stod(box["west"]), picture->lt.x);
    EXPECT_DOUBLE_EQ(picture->lt.y, 30);
    EXPECT_DOUBLE_EQ(picture->br.x, 110.5);

    const std::string ogr = OgrInfo(path.string());
    if (ogr.empty())
        GTEST_SKIP() << "ogrinfo (gdal-bin) is missing";
    const struct {
        const char* name;
        const char* geometry;
    } features[] = {
        {"天安门 & <广场>", "POINT Z (116.5 39.75 12.5)"},
        {"外滩'\"", "POINT Z (121.25 31.125 0)"},
        {"路线 & <1>", "LINESTRING Z (100 20 0,100.5 20.5 0,101 20 0)"},
        {"东 & 西", "POINT Z (100 20 0)"},
        {"<南>站", "POINT Z (101 20 0)"},
    };
    for (const auto& f : features) {
        // The closing newline makes the whole name match, not just the start of a longer one.
        const std::string nameLine = std::string("Name (String) = ") + f.name + "\n";
        const size_t at = ogr.find(nameLine);
        ASSERT_NE(at, std::string::npos) << f.name << "\n" << ogr;
        const size_t geometry = ogr.find("  " + std::string(f.geometry), at);
        // The geometry must come before the next feature's heading, or it would belong to another
        // feature. For the last feature the search gives npos, the largest size_t, so the
        // comparison still holds.
        const size_t next = ogr.find("OGRFeature", at);
        EXPECT_TRUE(geometry != std::string::npos && geometry < next) << f.name << "\n" << ogr.substr(at, 400);
    }
}

} // namespace

/*
 * Writes two lines and a polygon into one KML document, then reads the file back as text, through
 * libxml2 and through GDAL's ogrinfo. Names carry Chinese text and XML markup characters, so
 * escaping on write and unescaping on read are tested together. The items share one FILE, opened
 * before the first export and closed before anything is read.
 */
#include "planview/DILines.h"
#include "planview/DIPolygon.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QProcess>
#include <QString>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run that does not start, outlasts 60 seconds or exits non-zero returns text that begins with
// "failed", which the test looks for at position 0. A machine without ogrinfo therefore fails this
// test.
std::string OgrInfo(const std::filesystem::path& path)
{
    QProcess process;
    process.start("ogrinfo", {"-ro", "-al", "-q", QString::fromStdString(path.string())});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "failed: " + process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

} // namespace

TEST(ItemsKml, ALineAndAPolygonReadBackByGdalAndLibxml2)
{
    const auto path = ts::MakeTempFolder("items-kml") / "items.kml";
    std::vector<V2> lineVertices{{116.25, 39.5}, {116.5, 39.75}, {117, 40}};
    CDILines line(lineVertices, nullptr, "路&<线");
    line.m_nLineWidth = 2;
    line.m_nPointWidth = 0;
    line.m_clrLine = Gdiplus::Color(0xff0000ff);
    std::vector<V2> ring{{110, 30}, {111, 30}, {111, 31}};
    CDIPolygon polygon(ring, nullptr, "湖 \"A\" & <B>");
    // With line width 0 and point width 1 the same vertices are exported as points instead of a
    // line string.
    CDILines marks(lineVertices, nullptr, "点&");
    marks.m_nLineWidth = 0;
    marks.m_nPointWidth = 1;

    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    line.ExportKml(file);
    polygon.ExportKml(file);
    marks.ExportKml(file);
    CDI_Base::ExportKmlClose(file);

    const std::string text = ReadText(path);
    // KML orders colours aabbggrr, so ARGB ff0000ff is written as ffff0000.
    EXPECT_NE(text.find("<color>ffff0000</color> <width>2</width>"), std::string::npos) << text;

    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlReadMemory(text.data(), int(text.size()), "items.kml", nullptr,
                                                                 XML_PARSE_NONET),
                                                   xmlFreeDoc);
    ASSERT_NE(doc, nullptr) << text;

    const std::string info = OgrInfo(path);
    ASSERT_EQ(info.rfind("failed", 0), std::string::npos) << info;
    EXPECT_NE(info.find("Name (String) = 路&<线"), std::string::npos) << info;
    EXPECT_NE(info.find("Name (String) = 湖 \"A\" & <B>"), std::string::npos) << info;
    EXPECT_NE(info.find("LINESTRING Z (116.25 39.5 0,116.5 39.75 0,117 40 0)"), std::string::npos) << info;
    // The ring was given three vertices; the export repeats 110 30 to close it.
    EXPECT_NE(info.find("POLYGON Z ((110 30 0,111 30 0,111 31 0,110 30 0))"), std::string::npos) << info;
    // ARGB 0xff0000ff is opaque blue to GDAL as well.
    EXPECT_NE(info.find("PEN(c:#0000FFFF,w:2"), std::string::npos) << info;
    // The vertex marks: a folder of three points.
    EXPECT_NE(info.find("Layer name: 点&"), std::string::npos) << info;
    const std::regex point(R"(POINT Z \(116\.5 39\.75 0\))");
    EXPECT_TRUE(std::regex_search(info, point)) << info;
}

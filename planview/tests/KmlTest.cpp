/*
 * Tests the frame of a KML export (head, tail, escaping, behaviour when the disk is full) and the
 * reader that turns the text of a KML style into a _kml_style_id. The export tests pass a FILE
 * from ExportKmlOpen through the item to ExportKmlClose, whose result tells whether the document
 * was completed. The style tests hand Read a writable buffer, because it ends the texts it finds
 * in place. A ScopedOption is set up first in each style test; its temp path is the base of local
 * icon paths.
 */
#include "planview/DI_Base.h"
#include "planview/kml_style_id.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/TestItem.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace ts = testing_support;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A placemark written as the item kinds write theirs.
class CPlacemarkItem : public CTestItem {
public:
    // Needs at least one point. Name and description go through KmlText because they may hold
    // markup; the numbers cannot.
    void ExportKml(FILE* file) override
    {
        CString text;
        text.Format("<Placemark><name>%s</name><description>%s</description><Point><coordinates>%f,%f,0"
                    "</coordinates></Point></Placemark>\n",
                    KmlText(m_strName).GetString(), KmlText(m_strText).GetString(), m_points[0].x, m_points[0].y);
        std::fputs(text, file);
    }
};

// Frees the parsed document on every way out of a test, a failed ASSERT included.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The document's name is the file name without its extension, followed by a bracketed tag and the
// time of the export. The fixed part is compared exactly and the time by pattern.
TEST(Kml, HeadAndTailText)
{
    const auto path = ts::MakeTempFolder("kml-head") / "导出.kml";
    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(CDI_Base::ExportKmlClose(file));

    const std::string text = ReadText(path);
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
        "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
        "<Document>\n"
        "<name>导出[Orvanta]";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // The pattern has to match all that is left, so nothing may follow the closing kml tag. The
    // day may be padded with a space, as in "Dec  6".
    const std::string rest = text.substr(head.size());
    // The C locale's "%c": "Wed Dec 16 22:30:35 2026".
    EXPECT_TRUE(std::regex_match(rest, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}</name>\n</Document></kml>)")))
        << rest;

    EXPECT_EQ(CDI_Base::ExportKmlOpen("/nonexistent/folder/a.kml"), nullptr);
    // A null file, as a failed open returns, is accepted by the close and reported as false.
    EXPECT_FALSE(CDI_Base::ExportKmlClose(nullptr));
}

TEST(Kml, AnExportCutByAFullDiskFailsAndKeepsTheOldFile)
{
    const auto dir = ts::MakeTempFolder("kml-full");
    const auto path = dir / "导出.kml";
    // The old content is there to show that a failed export does not replace it.
    ts::WriteFileBytes(path, {'o', 'l', 'd'});
    CPlacemarkItem item;
    // Each placemark takes more than 2000 bytes, so twenty of them exceed 40000 bytes and run well
    // past the limit of 16384.
    item.m_strName = CString(std::string(2000, 'n'));
    item.m_points = {{116.5, 39.25}};
    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    {
        ts::ScopedFileSizeLimit full(16 * 1024);
        for (int i = 0; i < 20; ++i)
            item.ExportKml(file);
        // ExportKml returns nothing, so the close is where a caller learns of a failed write. It
        // is called inside the scope, while the limit still holds.
        EXPECT_FALSE(CDI_Base::ExportKmlClose(file));
    }
    EXPECT_EQ(ReadText(path), "old");
    // One entry in the folder means that the failed export left no partial file beside the old
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(Kml, DocumentWithMarkupInNamesParses)
{
    // The file name holds markup too, because it ends up in the document's name element.
    const auto path = ts::MakeTempFolder("kml-escape") / "a&b<c>'d\".kml";
    FILE* file = CDI_Base::ExportKmlOpen(path.c_str());
    ASSERT_NE(file, nullptr);
    CPlacemarkItem item;
    item.m_strName = "R&D <总部> \"东\"";
    // Written unescaped, this text would break the document or add a second placemark; the count
    // below must be 1.
    item.m_strText = "</name><Placemark>";
    item.m_points = {{116.5, 39.25}};
    item.ExportKml(file);
    ASSERT_TRUE(CDI_Base::ExportKmlClose(file));

    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR));
    ASSERT_NE(doc, nullptr) << ReadText(path);
    xmlNode* kml = xmlDocGetRootElement(doc.get());
    ASSERT_STREQ(reinterpret_cast<const char*>(kml->name), "kml");
    xmlNode* document = xmlFirstElementChild(kml);
    xmlNode* name = xmlFirstElementChild(document);
    xmlChar* title = xmlNodeGetContent(name);
    // Searching backwards from position 0 tests for a prefix; the export time that follows is not
    // compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title)).rfind("a&b<c>'d\"[Orvanta]", 0), 0u);
    // xmlNodeGetContent returns a copy that the caller has to free.
    xmlFree(title);
    xmlNode* placemark = xmlNextElementSibling(name);
    ASSERT_NE(placemark, nullptr);
    int placemarks = 0;
    for (xmlNode* n = placemark; n; n = xmlNextElementSibling(n))
        ++placemarks;
    EXPECT_EQ(placemarks, 1);
    xmlChar* placeName = xmlNodeGetContent(xmlFirstElementChild(placemark));
    EXPECT_STREQ(reinterpret_cast<char*>(placeName), "R&D <总部> \"东\"");
    xmlFree(placeName);
}

TEST(KmlStyle, Read)
{
    ScopedOption option("kml-style");
    const std::string zip = option.TempPath() + "zip/";
    // Fields a row's text does not mention keep their starting values: line ff00ff00, label
    // ff0000ff, poly 00ffff00, width 1, fill 0. A PolyStyle colour turns fill on unless a fill
    // element says 0, as rows two and three show. Text inside href goes to href, while text
    // directly inside Icon becomes a path under the zip folder: C:\icons\pin.png gives
    // zip/pin.png, and files/../files/a.png gives zip/files/a.png.
    const struct {
        const char* text;
        uint32_t line, label, poly;
        int width, fill;
        const char* href;
        float scale;
        std::string local;
    } rows[] = {
        {"<LineStyle><color>ff0000ff</color><width>3</width></LineStyle>", 0xff0000ff, 0xff0000ff, 0x00ffff00, 3,
         0, "", 0, ""},
        {"<PolyStyle><color>7f00ff00</color><fill>0</fill></PolyStyle>", 0xff00ff00, 0xff0000ff, 0x7f00ff00, 1, 0,
         "", 0, ""},
        {"<PolyStyle><color>7f00ff00", 0xff00ff00, 0xff0000ff, 0x7f00ff00, 1, 1, "", 0, ""},
        {"<LabelStyle><color> 80ABCDEF </color><scale>1.5</scale></LabelStyle>", 0xff00ff00, 0x80abcdef,
         0x00ffff00, 1, 0, "", 1.5f, ""},
        {"<IconStyle><Icon><href>http://a/b.png</href></Icon></IconStyle><LineStyle><width>2</width>", 0xff00ff00,
         0xff0000ff, 0x00ffff00, 2, 0, "http://a/b.png", 0, ""},
        {"<IconStyle><Icon>x.png</Icon></IconStyle>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0,
         zip + "x.png"},
        {"<Icon>..\\..\\etc\\passwd</Icon>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0, zip + "passwd"},
        {"<Icon>/etc/passwd</Icon>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0, zip + "passwd"},
        {"<Icon>C:\\icons\\pin.png</Icon>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0, zip + "pin.png"},
        {"<Icon>files/../files/a.png</Icon>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0, zip + "files/a.png"},
        {"<width>4</width><href>nothing closes", 0xff00ff00, 0xff0000ff, 0x00ffff00, 4, 0, "", 0, ""},
        // A value without its end tag is read, then the scan stops.
        {"<LineStyle><width>5", 0xff00ff00, 0xff0000ff, 0x00ffff00, 5, 0, "", 0, ""},
        {"<PolyStyle><fill>0<width>7</width>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 0, ""},
        {"<scale>2.5 <width>7</width>", 0xff00ff00, 0xff0000ff, 0x00ffff00, 1, 0, "", 2.5f, ""},
    };
    for (const auto& row : rows) {
        // Read writes into its buffer, so each row needs a copy; a string literal must not be
        // modified.
        std::string text = row.text;
        _kml_style_id style;
        EXPECT_TRUE(style.Read(text.data(), text.data() + text.size()));
        EXPECT_EQ(style.lineColor, row.line) << row.text;
        EXPECT_EQ(style.labelColor, row.label) << row.text;
        EXPECT_EQ(style.polyColor, row.poly) << row.text;
        EXPECT_EQ(style.iconColor, 0xffffff00u) << row.text;
        EXPECT_EQ(style.width, row.width) << row.text;
        EXPECT_EQ(style.fill, row.fill) << row.text;
        EXPECT_EQ(style.href, CString(row.href)) << row.text;
        EXPECT_FLOAT_EQ(style.scale, row.scale) << row.text;
        EXPECT_EQ(style.localIcon.str(), row.local) << row.text;
    }
}

TEST(KmlStyle, ReadEndsTheTextsItTakesInPlace)
{
    ScopedOption option("kml-style-inplace");
    std::string text = "<color>ff112233</color><Icon><href>a.png</href></Icon>";
    _kml_style_id style;
    style.Read(text.data(), text.data() + text.size());
    EXPECT_EQ(style.color, 0xff112233u);
    EXPECT_EQ(style.href, CString("a.png"));
    // The byte after the five characters of a.png was the "<" of the end tag and is now the
    // terminator.
    EXPECT_EQ(text[text.find("a.png") + 5], '\0');
}

// Numbers no int holds were converted as they stood, which is undefined:
// they are held at the ends of the range, NaN is 0.
TEST(KmlStyle, NumbersBeyondAnIntAreHeldAtItsEnds)
{
    ScopedOption option("kml-style-range");
    std::vector<unsigned char> bytes =
        ts::ReadFileBytes(ts::SourceFolder() / "tests/data/kml/style-numbers-beyond-int.txt");
    ASSERT_FALSE(bytes.empty());
    std::string text(bytes.begin(), bytes.end());
    _kml_style_id style;
    style.Read(text.data(), text.data() + text.size());
    EXPECT_EQ(style.width, INT_MAX);
    EXPECT_EQ(style.fill, INT_MIN);

    std::string nan = "<width>nan</width>";
    // The same style is read again. Its width was INT_MAX, so 0 proves that NaN was stored and not
    // passed over.
    style.Read(nan.data(), nan.data() + nan.size());
    EXPECT_EQ(style.width, 0);
}

} // namespace

// KML and GPX as XML: entities, character references, CDATA, namespace
// prefixes, declared encodings, files of other programs, faults told, and
// the refusals that keep a reader safe.

#include "transfile/DlgKmz.h"
#include "transfile/XmlStream.h"

#include "planview/DILines.h"
#include "planview/DIText.h"
#include "planview/kml_style_id.h"
#include "planview/tests/ItemTestSupport.h"
#include "planview/tests/ScopedOption.h"
#include "testing/Testing.h"
#include "transfile/tests/ToolRun.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes small KML and GPX files into temporary folders, imports them and compares the names,
// places, styles and messages that come out. A KML file is mostly read twice: by the static
// ParseKmz into map items, which Items then owns, and by the dialog into the rows that RowNames
// lists. Dialog makes three import methods of CDlgKmz public so that a test can call one directly,
// while ImportFile takes the user's whole way, message boxes included. Some tests have other
// programs write the files, and the last one compares a label left unmeasured by the reader with
// one measured at once.
class Dialog : public CDlgKmz {
public:
    using CDlgKmz::ImportGpx;
    using CDlgKmz::ImportGpxTimeLine;
    using CDlgKmz::ImportKml;
};

// Owns the items that ParseKmz puts into v and deletes them at the end of the scope, also when an
// ASSERT leaves the test early. It must not be copied, as both copies would delete the same items.
struct Items {
    std::vector<CDI_Base*> v;
    ~Items()
    {
        for (CDI_Base* item : v)
            delete item;
    }
    // Keeps the order of v, so a comparison checks the order of the items as well as their names.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (CDI_Base* item : v)
            out.push_back(item->m_strName.str());
        return out;
    }
};

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before an import opens the file. An existing file is replaced, which lets the loops use one path
// again and again; binary mode keeps the bytes as given.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> RowNames(const CDlgKmz& dialog)
{
    std::vector<std::string> out;
    for (const auto& row : dialog.Places())
        out.push_back(row->name.str());
    return out;
}

// The rows with coordinates (a folder's row has none).
std::vector<std::string> PlaceNames(const CDlgKmz& dialog)
{
    std::vector<std::string> out;
    for (const auto& row : dialog.Places())
        if (!row->coords.IsEmpty())
            out.push_back(row->name.str());
    return out;
}

// Leaves kml and Document open, so the caller adds the closing tags. The one line break after the
// declaration counts in the line numbers that the fault tests expect.
const char* kKmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>";

std::string Placemark(const std::string& name, double x = 116, double y = 40)
{
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + std::to_string(x) + "," + std::to_string(y)
         + "</coordinates></Point></Placemark>";
}

// Looks along the PATH, so that a test can be skipped on a machine without the program.
bool Have(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

} // namespace

// Each text as written in a file, as KML (items and rows) and GPX (rows).
TEST(XmlNames, EntitiesReferencesAndCdata)
{
    // The last row is a character beyond 16 bits: U+1F600 has to come out as four bytes of UTF-8,
    // not as two halves of a surrogate pair.
    const struct {
        const char* written;
        const char* name;
    } rows[] = {
        {"A &amp; B", "A & B"},
        {"&lt;1&gt; &quot;q&quot; &apos;s&apos;", "<1> \"q\" 's'"},
        {"&#x4E2D;&#25991;", "中文"},
        {"<![CDATA[<b>x & y</b>]]>", "<b>x & y</b>"},
        {"a<![CDATA[ & ]]>b&amp;c", "a & b&c"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
    };
    ScopedOption option("xmlnames");
    const fs::path folder = testing_support::MakeTempFolder("xmlnames");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        const fs::path kml = folder / "names.kml";
        Write(kml, std::string(kKmlHead) + Placemark(row.written) + "</Document></kml>");
        Items items;
        std::string told;
        CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL, &told);
        // An empty text means that no fault was met; names alone would not show a fault after the
        // last placemark.
        EXPECT_EQ(told, "");
        EXPECT_EQ(items.Names(), std::vector<std::string>{row.name});
        Dialog dialog;
        dialog.ImportKml(kml.c_str());
        EXPECT_EQ(RowNames(dialog), std::vector<std::string>{row.name});

        const fs::path gpx = folder / "names.gpx";
        Write(gpx, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" "
                               "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"40\" lon=\"116\"><name>")
                       + row.written + "</name></wpt></gpx>");
        // The dialog still holds the row of the KML import. Expecting a single name again shows
        // that an import replaces the rows and does not add to them.
        dialog.ImportGpx(gpx.c_str());
        EXPECT_EQ(RowNames(dialog), std::vector<std::string>{row.name});
    }
}

// Through the import dialog as a user chooses the file ("分解"): the rows
// are listed, nothing is told.
TEST(XmlNames, TheImportDialogListsNamesWithEntities)
{
    ScopedOption option("xmldialog");
    const fs::path kml = testing_support::MakeTempFolder("xmldialog") / "amp.kml";
    Write(kml, std::string(kKmlHead) + Placemark("Tom &amp; Jerry") + Placemark("&lt;b&gt;") + "</Document></kml>");
    // Has to stand before the import, so that a message box is answered and noted in Asked and
    // does not wait for a user.
    testing_support::ScopedMessageBoxAnswers answers;
    CDlgKmz dialog;
    // The second argument is 1 for a KML file; the fault test below passes 0 for GPX.
    dialog.ImportFile(kml.c_str(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"Tom & Jerry", "<b>"}));
    dialog.hide();
}

TEST(XmlNamespaces, PrefixedKmlAndExtensions)
{
    const struct {
        const char* what;
        std::string text;
        // Kept apart because the two ways of reading differ: the gx:Track placemark gives a row in
        // the dialog but no map item.
        std::vector<std::string> items, rows;
    } cases[] = {
        {"kml: prefix declared",
         "<?xml version=\"1.0\"?><kml:kml xmlns:kml=\"http://www.opengis.net/kml/2.2\"><kml:Document>"
         "<kml:Style id=\"s\"><kml:LineStyle><kml:width>4</kml:width></kml:LineStyle></kml:Style>"
         "<kml:Placemark><kml:name>P</kml:name><kml:Point><kml:coordinates>1,2</kml:coordinates></kml:Point></kml:Placemark>"
         "<kml:Placemark><kml:name>L</kml:name><kml:styleUrl>#s</kml:styleUrl><kml:LineString><kml:coordinates>1,2 3,4"
         "</kml:coordinates></kml:LineString></kml:Placemark></kml:Document></kml:kml>",
         {"P", "L"},
         {"P", "L"}},
        {"kml: prefix left undeclared",
         "<kml:kml><kml:Placemark><kml:name>U</kml:name><kml:Point><kml:coordinates>1,2</kml:coordinates></kml:Point>"
         "</kml:Placemark></kml:kml>",
         {"U"},
         {"U"}},
        {"the default namespace of KML 2.1 and gx tracks",
         "<kml xmlns=\"http://earth.google.com/kml/2.1\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark>"
         "<name>T</name><gx:Track><gx:coord>116 39 5</gx:coord><gx:coord>117 40 6</gx:coord></gx:Track></Placemark></kml>",
         {},
         {"T"}},
        {"names of another schema are not the placemark's",
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><Placemark>"
         "<name>Own</name><atom:author><atom:name>Writer</atom:name></atom:author><Point><coordinates>1,2</coordinates>"
         "</Point></Placemark></kml>",
         {"Own"},
         {"Own"}},
    };
    const fs::path folder = testing_support::MakeTempFolder("xmlns");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path kml = folder / "ns.kml";
        Write(kml, c.text);
        Items items;
        CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL);
        EXPECT_EQ(items.Names(), c.items);
        Dialog dialog;
        dialog.ImportKml(kml.c_str());
        EXPECT_EQ(RowNames(dialog), c.rows);
    }
    // The prefixed line took its style through the prefixed reference.
    Write(folder / "ns.kml", cases[0].text);
    Items items;
    CDlgKmz::ParseKmz((folder / "ns.kml").c_str(), items.v, KMZ_IMPORT_LINE);
    // Reading lines alone leaves out the point P of the same file, so the one item is L. The text
    // comes from cases[0], so the prefixed case with the style must stay first in the table.
    ASSERT_EQ(items.v.size(), 1u);
    EXPECT_EQ(dynamic_cast<CDILines*>(items.v[0])->m_nLineWidth, 4);
}

// "北京" and "镕" (a character of GBK that GB2312 lacks) in code page 936.
TEST(XmlEncodings, Cp936DeclaredOrNot)
{
    // The second byte of the last character is 0x46, an ASCII letter. GB2312 has both bytes above
    // 0xA0, so a decoder that keeps to that range would break this pair.
    const std::string beijing = "\xb1\xb1\xbe\xa9", rong = "\xe9\x46";
    const struct {
        const char* what;
        // XML takes a file without a declared encoding as UTF-8, which these bytes are not, so the
        // last two cases need the reader to fall back to code page 936.
        const char* declaration;
    } cases[] = {
        {"GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?>"},
        {"gb2312 holding a GBK character", "<?xml version='1.0' encoding='gb2312'?>"},
        {"GB18030", "<?xml version=\"1.0\" encoding=\"GB18030\"?>"},
        {"no declaration", ""},
        {"a declaration without an encoding", "<?xml version=\"1.0\"?>"},
    };
    const fs::path folder = testing_support::MakeTempFolder("xmlgbk");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path kml = folder / "gbk.kml";
        // Far into the file, so that the first piece read is plain ASCII.
        std::string padding;
        // A line has 40 bytes, so 800,000 bytes of ASCII come before the first Chinese character.
        // These placemarks have no coordinates and give no items, which is why a single name is
        // expected below.
        for (int i = 0; i < 20000; ++i)
            padding += "<Placemark><name>pad</name></Placemark>\n";
        Write(kml, std::string(c.declaration) + "<kml><Document>" + padding + Placemark(beijing + rong) + "</Document></kml>");
        Items items;
        CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL);
        EXPECT_EQ(items.Names(), std::vector<std::string>{"北京镕"});
        const fs::path gpx = folder / "gbk.gpx";
        Write(gpx, std::string(c.declaration) + "<gpx><trk><name>" + beijing + "</name><trkseg><trkpt lat=\"39.9\" lon=\"116.4\">"
                       "<name>" + rong + "</name></trkpt></trkseg></trk></gpx>");
        Dialog dialog;
        dialog.ImportGpx(gpx.c_str());
        // The row of the track's named point comes before the row of the track itself.
        EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"镕", "北京"}));
    }
}

// Written by ogr2ogr from a CSV at test time, with GDAL's two KML drivers;
// both read as many features back as we do.
TEST(XmlRealFiles, Ogr2ogrFromCsv)
{
    // ogrinfo is needed as well as ogr2ogr, for the count that the items are held against.
    if (!Have("ogr2ogr") || !Have("ogrinfo"))
        GTEST_SKIP() << "GDAL's programs are not installed (scripts/setup installs them)";
    ScopedOption option("xmlogr");
    const fs::path folder = testing_support::MakeTempFolder("xmlogr");
    // Doubled quotes stand for one quote in CSV, so the second name is <a> "b". In the third, &#1;
    // is plain text: the driver has to escape its ampersand, and the import has to give back the
    // same characters and not a control character.
    Write(folder / "points.csv", "Name,X,Y\n\"Tom & Jerry\",116.5,39.5\n\"<a> \"\"b\"\"\",117,40\n中文 &#1;,118,41\n");
    const std::vector<std::string> names = {"Tom & Jerry", "<a> \"b\"", "中文 &#1;"};
    for (const char* driver : {"KML", "LIBKML"}) {
        SCOPED_TRACE(driver);
        const fs::path kml = folder / (std::string(driver) + ".kml");
        // With the old file gone, what is read below can only come from this run of ogr2ogr.
        fs::remove(kml);
        ASSERT_TRUE(tool_run::Run("ogr2ogr", {"-f", driver, tool_run::Q(kml), tool_run::Q(folder / "points.csv"), "-oo",
                                              "X_POSSIBLE_NAMES=X", "-oo", "Y_POSSIBLE_NAMES=Y"}));
        Items items;
        std::string told;
        CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL, &told);
        EXPECT_EQ(told, "");
        EXPECT_EQ(items.Names(), names);
        std::string report;
        // Opens the file read-only and prints a summary of all layers, so the count of 3 comes
        // from a reader other than ours.
        ASSERT_TRUE(tool_run::Run("ogrinfo", {"-ro", "-al", "-so", tool_run::Q(kml)}, &report));
        EXPECT_NE(report.find("Feature Count: 3"), std::string::npos) << report;
        testing_support::ScopedMessageBoxAnswers answers;
        CDlgKmz dialog;
        dialog.ImportFile(kml.c_str(), 1);
        EXPECT_TRUE(answers.Asked().empty());
        // Rows without coordinates, such as those of folders, are left out here, so only the three
        // features are compared.
        EXPECT_EQ(PlaceNames(dialog), names);
        dialog.hide();
    }
}

TEST(XmlRealFiles, GpsbabelGpx)
{
    if (!Have("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    const fs::path folder = testing_support::MakeTempFolder("xmlbabel");
    // The header names the columns for gpsbabel. Latitude comes first here, while the points
    // checked below have longitude as x.
    Write(folder / "in.csv", "lat,lon,name,ele\n39.5,116.5,Tom & Jerry,10\n40,117,<中文>,20\n");
    const fs::path gpx = folder / "out.gpx";
    ASSERT_TRUE(tool_run::Run("gpsbabel", {"-i", "unicsv,utf8", "-f", tool_run::Q(folder / "in.csv"), "-o", "gpx", "-F",
                                           tool_run::Q(gpx)}));
    Dialog dialog;
    dialog.ImportGpx(gpx.c_str());
    ASSERT_EQ(dialog.Places().size(), 2u);
    EXPECT_EQ(RowNames(dialog), (std::vector<std::string>{"Tom & Jerry", "<中文>"}));
    std::vector<CVec3Temp<double>> points;
    dialog.Places()[1]->GetCoords(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 117);
    EXPECT_EQ(points[0].y, 40);
    EXPECT_EQ(points[0].z, 20);
}

// A fault is told in Chinese with its line; what came before it is listed.
TEST(XmlFaults, ToldWithTheLineAndWhatCameBeforeKept)
{
    ScopedOption option("xmlfault");
    const fs::path folder = testing_support::MakeTempFolder("xmlfault");
    const std::string bomb =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
        "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\"><!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]>\n";
    const struct {
        const char* what;
        const char* file;
        std::string text;
        // Only placemarks and waypoints closed before the fault count: Broken and Cut are not
        // listed, and neither is After, which follows the fault.
        std::vector<std::string> rows;
        std::string told; // after the path
    } cases[] = {
        {"a tag left open", "open.kml",
         std::string(kKmlHead) + "\n" + Placemark("Before") + "\n<Placemark><name>Broken</nam></Placemark>\n" + Placemark("After")
             + "</Document></kml>",
         {"Before"}, " 第 4 行：XML 格式错误。其前的内容已读入。"},
        {"cut short", "short.kml", std::string(kKmlHead) + "\n" + Placemark("Whole") + "\n<Placemark><name>Cut", {"Whole"},
         " 第 4 行：文档不完整，或结束后还有多余内容。其前的内容已读入。"},
        {"an entity bomb", "bomb.kml", bomb + "<kml><Placemark><name>&j;</name><Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
         {}, " 第 3 行：实体展开过多（实体炸弹），已拒绝。其前的内容已读入。"},
        {"an undeclared entity", "nbsp.gpx",
         "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>ok</name></wpt>\n<wpt lat=\"1\" lon=\"2\"><name>a&nbsp;b</name></wpt></gpx>", {"ok"},
         " 第 3 行：引用了未定义的实体。其前的内容已读入。"},
        {"bytes of no encoding", "bad.gpx",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx><wpt lat=\"1\" lon=\"2\"><name>ok</name></wpt>\n<wpt lat=\"1\" lon=\"2\"><name>\x01</name></wpt></gpx>",
         {"ok"}, " 第 3 行：文字编码错误或含有无效字符。其前的内容已读入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / c.file;
        Write(file, c.text);
        testing_support::ScopedMessageBoxAnswers answers;
        CDlgKmz dialog;
        // Comes to 1 for .kml and 0 for .gpx.
        dialog.ImportFile(file.c_str(), 0 + (fs::path(c.file).extension() == ".kml" ? 1 : 0));
        EXPECT_EQ(RowNames(dialog), c.rows);
        // The dialog is shown only if something could be listed; the entity bomb gives no rows and
        // so just its message.
        EXPECT_EQ(dialog.isVisible(), !c.rows.empty());
        // Told once: an empty import is not told again as "nothing to import".
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "无法完整导入 " + file.string() + c.told);
        dialog.hide();

        // Read for a view: the items before the fault, and the same words.
        if (fs::path(c.file).extension() == ".kml") {
            Items items;
            std::string told;
            // Here told holds the path, the line and the fault, without the opening and closing
            // sentences of the message box. The test adds both to show that the two ways use the
            // same words.
            CDlgKmz::ParseKmz(file.c_str(), items.v, KMZ_IMPORT_ALL, &told);
            EXPECT_EQ(items.Names(), c.rows);
            EXPECT_EQ("无法完整导入 " + told + "。其前的内容已读入。", "无法完整导入 " + file.string() + c.told);
        }
    }
}

// Nothing outside the document is read: no external entity, no DTD.
TEST(XmlFaults, ExternalEntitiesAreNotLoaded)
{
    const fs::path folder = testing_support::MakeTempFolder("xmlxxe");
    Write(folder / "secret.txt", "SECRET");
    // The folder's path starts with a slash, so the address gets the three slashes of a local
    // file.
    const std::string uri = "file://" + (folder / "secret.txt").string();
    // Three ways to name the outside file: an entity used within a name, a parameter entity used
    // inside the DOCTYPE, and the DOCTYPE's own external subset.
    const std::string texts[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY x SYSTEM \"" + uri + "\">]><kml><Placemark><name>a&x;b</name>"
        "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
        "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY % p SYSTEM \"" + uri + "\"> %p;]><kml><Placemark><name>ab</name>"
        "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
        "<?xml version=\"1.0\"?><!DOCTYPE kml SYSTEM \"" + uri + "\"><kml><Placemark><name>ab</name>"
        "<Point><coordinates>1,2</coordinates></Point></Placemark></kml>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Write(folder / "xxe.kml", text);
        Items items;
        CDlgKmz::ParseKmz((folder / "xxe.kml").c_str(), items.v, KMZ_IMPORT_ALL);
        for (const std::string& name : items.Names())
            EXPECT_EQ(name.find("SECRET"), std::string::npos) << name;
        // The file may be refused, giving no item, or read without the outside text, giving one;
        // both are accepted as long as the text does not turn up in a name.
        EXPECT_LE(items.v.size(), 1u);
    }
}

// The reader leaves each label's text to be measured when first needed; the
// labels are those measured when made and again by their style, to the
// pixel: their size, their bound as the item store and the view read it,
// their hit area and their picture, without a style, with a referenced style
// read before or after them, and with a style of their own.
TEST(XmlLabels, MeasuredWhenNeededAndPlacedAsBefore)
{
    ScopedOption option("xmllabels");
    const fs::path folder = testing_support::MakeTempFolder("xmllabels");
    const std::string bigStyle = "<LabelStyle><color>ff0000ff</color></LabelStyle><IconStyle><scale>2</scale></IconStyle>";
    const std::string ownStyle = "<LabelStyle><color>ff00ff00</color></LabelStyle><IconStyle><scale>1.5</scale></IconStyle>";
    const std::string big = "<Style id=\"big\">" + bigStyle + "</Style>";
    const std::string styled = "<Placemark><name>styled 样式</name><styleUrl>#big</styleUrl><Point><coordinates>116.001,40.001"
                               "</coordinates></Point></Placemark>";
    const struct {
        const char* what;
        std::string body;
        // Points to bigStyle or ownStyle above, which outlive the table. It holds the content of
        // the Style element without its tags, as record.Read is given it below.
        const std::string* style; // what the label was given before, or null
    } cases[] = {
        {"no style", Placemark("plain 普通", 116.001, 40.001), nullptr},
        {"a style read before", big + styled, &bigStyle},
        {"a style read after", styled + big, &bigStyle},
        {"a style of its own", "<Placemark><name>own 自己</name><Style>" + ownStyle
                                   + "</Style><Point><coordinates>116.001,40.001</coordinates></Point></Placemark>",
         &ownStyle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path kml = folder / "labels.kml";
        Write(kml, std::string(kKmlHead) + c.body + "</Document></kml>");
        Items items;
        CDlgKmz::ParseKmz(kml.c_str(), items.v, KMZ_IMPORT_ALL);
        ASSERT_EQ(items.v.size(), 1u);
        // The text and name for the comparison label are taken from this one, so both are measured
        // on the same words; only the way of measuring differs.
        auto* label = dynamic_cast<CDIText*>(items.v[0]);
        ASSERT_TRUE(label);

        // The label made as the reader made it before: measured when made,
        // measured again by its style.
        CDIText before(CVec2Temp<double>(116.001, 40.001), label->m_bstrText, label->m_strName);
        // The bound is worked out from the measured text, so MeasureText comes first, here and
        // again after the style.
        before.MeasureText();
        before.CalcBound();
        if (c.style) {
            _kml_style_id record;
            // Read is given pointers into writable text, so it gets a copy and the shared style
            // string stays as it is for the next case.
            std::string text = *c.style;
            record.Read(text.data(), text.data() + text.size());
            before.SetKmlStyle(&record);
            // The style can change the size of the font, which makes the first measurement out of
            // date.
            before.MeasureText();
            before.CalcBound();
        }
        // The reader has left the label unmeasured, so this has to come before the fields below
        // are read directly; they do not measure by themselves.
        label->SettleBound();
        // Guards the comparisons that follow: two labels that were both left at zero would be
        // equal too.
        EXPECT_GT(label->TextSize().Width, 0);
        EXPECT_EQ(label->m_szText.Width, before.m_szText.Width);
        EXPECT_EQ(label->m_szText.Height, before.m_szText.Height);
        EXPECT_EQ(label->m_font.m_nSize, before.m_font.m_nSize);
        // Compared without a tolerance: the late way has to reach exactly the same corners.
        EXPECT_EQ(label->lt.x, before.lt.x);
        EXPECT_EQ(label->lt.y, before.lt.y);
        EXPECT_EQ(label->br.x, before.br.x);
        EXPECT_EQ(label->br.y, before.br.y);

        // Projected and drawn, the two give the same pixels.
        QImage pictures[2];
        CDIText* both[2] = {label, &before};
        for (int k = 0; k < 2; ++k) {
            // Stands in for the view's projection, at 10000 pixels a degree around 116, 40. The
            // label at 116.001, 40.001 lands at about x 10, y -10; latitude is negated because y
            // grows downwards on the screen.
            static double (*pair[2])(double, int) = {[](double lon, int) { return (lon - 116) * 10000; },
                                                     [](double lat, int) { return -(lat - 40) * 10000; }};
            CVec3Temp<double> centre(116, 40, 10);
            CSize size(240, 120);
            both[k]->m_nThumbSize = 0; // the pins are the icon library's
            // Places the label for this centre and size, so it comes before the drawing and before
            // m_rcText is compared. The size is the same as that of the canvas.
            both[k]->UpdatePoints(centre, size, pair);
            item_test::Canvas canvas(240, 120);
            pictures[k] = canvas.Draw(*both[k]);
        }
        EXPECT_EQ(label->m_rcText.X, before.m_rcText.X);
        EXPECT_EQ(label->m_rcText.Width, before.m_rcText.Width);
        // One point lies just inside the right edge of the text and one just outside. The test
        // asks that both labels answer alike, not what the answer is.
        for (CPoint at : {CPoint(int(before.m_rcText.X + before.m_rcText.Width) - 1, int(before.m_rcText.Y) + 1),
                          CPoint(int(before.m_rcText.X + before.m_rcText.Width) + 1, int(before.m_rcText.Y) + 1)})
            EXPECT_EQ(label->IsPicked(at), before.IsPicked(at));
        EXPECT_TRUE(item_test::SamePicture(pictures[0], pictures[1], "label", 0, 0));
        // Two empty pictures would also be the same, so at least 21 pixels have to be dark. The
        // limit of 160 still counts coloured text: the pure green of ownStyle has a grey of 127.
        int inked = 0;
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = 0; x < pictures[0].width(); ++x)
                inked += qGray(pictures[0].pixel(x, y)) < 160;
        EXPECT_GT(inked, 20);
    }
}

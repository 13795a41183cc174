/*
 * Checks how KML text, KML files and KMZ archives become plan items or rows of places. Text built
 * with Doc, Place and Pt goes straight to the scanner through KmzReader::Scan, while files go
 * through ParseKmz, which adds items to a vector, or ImportKml, which fills the rows given by
 * Places. The caller owns the items that come back, so the tests keep them in Items, which deletes
 * them. Archives are built with ZipWriter or zip_bytes::Archive and have to be finished before a
 * reader opens them.
 */
#include "transfile/DlgKmz.h"
#include "transfile/KmlText.h"
#include "transfile/KmzArchive.h"

#include "opt/tests/ZipBytes.h"

#include "planview/DILines.h"
#include "planview/DIPicture.h"
#include "planview/DIPolygon.h"
#include "planview/DIText.h"
#include "planview/tests/ScopedOption.h"
#include "webfetch/ThumbpinImages.h"
#include "testing/Testing.h"

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The reader's protected members for the tests.
class KmzReader : public CDlgKmz {
public:
    using CDlgKmz::ImportKml;
    // The text is taken by value because ParseKmlData wants a writable buffer. That copy is gone
    // when Scan returns, and the tests read the items after that.
    static void Scan(std::string text, std::vector<CDI_Base*>& items, unsigned long mask = KMZ_IMPORT_ALL)
    {
        ParseKmlData(text.data(), int(text.size()), items, mask);
    }
};

// Items owned for the life of a test.
struct Items {
    // Owns the items through plain pointers. It is passed on as items.v and must not be copied,
    // because both copies would delete the same items.
    std::vector<CDI_Base*> v;
    ~Items()
    {
        for (CDI_Base* item : v)
            delete item;
    }
    size_t size() const { return v.size(); }
    CDI_Base* operator[](size_t i) const { return v[i]; }
    template <class T>
    T* As(size_t i) const
    {
        // An index past the end throws instead of reading stray memory, and an item of another
        // kind gives null.
        return dynamic_cast<T*>(v.at(i));
    }
    std::string Kinds() const
    {
        // Gives one letter for each item in reading order, decided by the first cast that holds:
        // "LAP" is a line, a polygon and a text. One comparison thus checks the number, the order
        // and the kinds.
        std::string out;
        for (CDI_Base* item : v)
            out += dynamic_cast<CDIPolygon*>(item) ? 'A'
                 : dynamic_cast<CDILines*>(item)   ? 'L'
                 : dynamic_cast<CDIText*>(item)    ? 'P'
                 : dynamic_cast<CDIPicture*>(item) ? 'O'
                                                   : '?';
        return out;
    }
};

// A null name leaves the name element out altogether, which is how the tests for inherited names
// are built. The extra text goes between the name and the geometry, so a style given there is read
// before the geometry it applies to.
std::string Place(const char* name, const char* geometry, const char* extra = "")
{
    std::string out = "<Placemark>";
    if (name)
        out += std::string("<name>") + name + "</name>";
    return out + extra + geometry + "</Placemark>";
}

// std::to_string writes six decimals, so 39.25 becomes 39.250000. Coordinates that need more would
// be rounded here, before the reader sees them.
std::string Pt(double x, double y)
{
    return "<Point><coordinates>" + std::to_string(x) + "," + std::to_string(y) + "</coordinates></Point>";
}

// Two points with altitudes 3 and 6, which lets a test tell altitudes from coordinates.
const char* kLine = "<LineString><coordinates>1,2,3 4,5,6</coordinates></LineString>";
// The outer ring stays within 0 and 1 and the hole lies at 8 and 9, so a point from the hole is
// easy to spot in the result.
const char* kPolygon = "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 1,0 1,1 0,0</coordinates>"
                       "</LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>9,9 8,8 9,8 9,9"
                       "</coordinates></LinearRing></innerBoundaryIs></Polygon>";

std::string Doc(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml><Document>" + body + "</Document></kml>";
}

fs::path Fixture(const char* name)
{
    return testing_support::SourceFolder() / "tests" / "data" / "kml" / name;
}

// A zip built with minizip's writer.
class ZipWriter {
public:
    // The archive gets its directory only when it is closed. The tests put the writer in an inner
    // block so that its destructor does this before the file is read.
    explicit ZipWriter(const fs::path& path) : m_zip(zipOpen64(path.c_str(), 0)) {}
    ~ZipWriter() { Close(); }
    void Add(const std::string& name, const std::string& bytes)
    {
        zip_fileinfo info{};
        // ASSERT_EQ needs a function without a return value. If it fails it leaves Add but not the
        // test that called it.
        ASSERT_EQ(zipOpenNewFileInZip64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(m_zip, bytes.data(), unsigned(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(m_zip), ZIP_OK);
    }
    // An entry stored raw whose header claims another size than its data.
    void AddClaiming(const std::string& name, const std::string& bytes, uint64_t claimed)
    {
        zip_fileinfo info{};
        // The last two arguments set the level to 1 and raw mode on, and the method 0 means
        // stored. In raw mode minizip takes the size and checksum from the closing call and
        // doesn't work them out itself.
        ASSERT_EQ(zipOpenNewFileInZip2_64(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 1), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(m_zip, bytes.data(), unsigned(bytes.size())), ZIP_OK);
        // The checksum is the true one of the data and only the size is false, so a refusal can't
        // come from a wrong checksum.
        ASSERT_EQ(zipCloseFileInZipRaw64(m_zip, claimed, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), unsigned(bytes.size()))), ZIP_OK);
    }
    // The handle is cleared after closing, so calling this by hand and again from the destructor
    // closes the archive once.
    void Close()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }

private:
    zipFile m_zip;
};

// Qt writes the picture to a temporary file and its bytes are read back. PNG loses nothing, so a
// test can later compare a pixel with the exact colour.
std::string PngBytes(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    const fs::path tmp = testing_support::MakeTempFolder("png") / "x.png";
    image.save(QString::fromStdString(tmp.string()), "PNG");
    const auto bytes = testing_support::ReadFileBytes(tmp);
    return std::string(bytes.begin(), bytes.end());
}

void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(ParseKmlCoords, Tuples)
{
    // Each row gives a text and the points it must produce. A missing altitude reads as 0, and a
    // lone "1" makes no point because the latitude is missing. Letters after a number are skipped
    // ("3abc" is 3), and so is a fourth value in a tuple.
    const struct {
        const char* text;
        std::vector<CVec3Temp<double>> points;
    } rows[] = {
        {"1,2", {{1, 2, 0}}},
        {"1,2,3 4,5,6", {{1, 2, 3}, {4, 5, 6}}},
        {"1", {}},
        {"1,2,3abc 4,5", {{1, 2, 3}, {4, 5, 0}}},
        {"\n\t 116.25,39.5,10\r\n 117,40 ", {{116.25, 39.5, 10}, {117, 40, 0}}},
        {"", {}},
        // Blanks after and before the commas belong to the tuple.
        {"116.3, 39.9 116.4, 40.0", {{116.3, 39.9, 0}, {116.4, 40.0, 0}}},
        {"116.3 ,39.9 , 12  116.4,\n40", {{116.3, 39.9, 12}, {116.4, 40, 0}}},
        {"1,2,3,4 5,6", {{1, 2, 3}, {5, 6, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::vector<CVec3Temp<double>> points;
        // The end is one past the last character, so for the empty text start and end are the
        // same.
        ParseKmlCoords(row.text, row.text + std::strlen(row.text), points);
        ASSERT_EQ(points.size(), row.points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, row.points[i].x);
            EXPECT_EQ(points[i].y, row.points[i].y);
            EXPECT_EQ(points[i].z, row.points[i].z);
        }
    }
}

// With a null end the function looks for the first coordinates element in the text by itself and
// stops at its closing tag, so 9,9 is not read. Without a closing tag there are no points.
TEST(ParseKmlCoords, WithoutEndReadsTheFirstBlock)
{
    std::vector<CVec3Temp<double>> points;
    ParseKmlCoords("<a><coordinates>7,8</coordinates><coordinates>9,9</coordinates>", nullptr, points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 7);
    points.clear();
    ParseKmlCoords("<coordinates>7,8", nullptr, points); // never closed
    EXPECT_TRUE(points.empty());
}

TEST(ParseKmlData, NamesKindsAndMasks)
{
    // The names hold one entry for each item. A placemark without a name takes the last one seen:
    // "A" from the placemark before, or "sm" when a StyleMap with that id comes between. A text
    // that breaks off in the middle of a placemark still gives the items finished before it.
    const struct {
        const char* what;
        std::string body;
        unsigned long mask;
        std::string kinds;
        std::vector<std::string> names;
    } rows[] = {
        {"name inherited by the next placemark", Place("A", Pt(1, 2).c_str()) + Place(nullptr, kLine), KMZ_IMPORT_ALL, "PL", {"A", "A"}},
        {"a StyleMap id becomes the name",
         Place("A", Pt(1, 2).c_str()) + "<StyleMap id=\"sm\"><Pair><styleUrl>#s1</styleUrl></Pair></StyleMap>" + Place(nullptr, kPolygon),
         KMZ_IMPORT_ALL, "PA", {"A", "sm"}},
        {"mask 4 on points and lines", Place("A", Pt(1, 2).c_str()) + Place("B", kLine), KMZ_IMPORT_POLYGON, "", {}},
        {"mask 1 keeps the points", Place("A", Pt(1, 2).c_str()) + Place("B", kLine) + Place("C", kPolygon), KMZ_IMPORT_POINT, "P", {"A"}},
        {"mask 6", Place("A", Pt(1, 2).c_str()) + Place("B", kLine) + Place("C", kPolygon), KMZ_IMPORT_LINE | KMZ_IMPORT_POLYGON, "LA", {"B", "C"}},
        {"multi-geometry with two line strings", Place("M", (std::string("<MultiGeometry>") + kLine + kLine + "</MultiGeometry>").c_str()), KMZ_IMPORT_ALL, "LL", {"M", "M"}},
        {"an early end keeps the items before it", Place("A", Pt(1, 2).c_str()) + "<Placemark><name>broken", KMZ_IMPORT_ALL, "P", {"A"}},
        {"a point without coordinates makes nothing", Place("A", "<Point></Point>") + Place("B", Pt(3, 4).c_str()), KMZ_IMPORT_ALL, "P", {"B"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Items items;
        KmzReader::Scan(Doc(row.body), items.v, row.mask);
        EXPECT_EQ(items.Kinds(), row.kinds);
        // The sizes have to agree before the loop uses the same index in both lists.
        ASSERT_EQ(items.size(), row.names.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->m_strName.str(), row.names[i]);
    }
}

TEST(ParseKmlData, GeometryKeepsItsCoordinates)
{
    // Each item is found by its place in "LAP". A line keeps its altitudes in a list of their own
    // beside the coordinates, one for each point.
    Items items;
    KmzReader::Scan(Doc(Place("L", kLine) + Place("A", kPolygon) + Place("P", Pt(116.5, 39.25).c_str())), items.v);
    ASSERT_EQ(items.Kinds(), "LAP");
    auto* line = items.As<CDILines>(0);
    ASSERT_EQ(line->m_vCoords.size(), 2u);
    EXPECT_EQ(line->m_vCoords[1].x, 4);
    EXPECT_EQ(line->m_vCoords[1].y, 5);
    ASSERT_EQ(line->m_vAltitudes.size(), 2u);
    EXPECT_EQ(line->m_vAltitudes[1], 6.0f);
    EXPECT_EQ(line->m_nPointWidth, 0);
    EXPECT_EQ(items.As<CDIPolygon>(1)->m_vCoords.size() >= 3, true); // outer ring only
    // The outer ring has no longitude above 1 while the hole starts at 8, so this fails if points
    // of the hole were mixed in.
    for (const auto& c : items.As<CDIPolygon>(1)->m_vCoords)
        EXPECT_LT(c.x, 2);
    auto* text = items.As<CDIText>(2);
    EXPECT_EQ(text->m_vCoord.x, 116.5);
    EXPECT_EQ(text->m_vCoord.y, 39.25);
    // A placemark with a point shows its name as the text of the item.
    EXPECT_EQ(std::string(text->m_bstrText), "P");
}

TEST(ParseKmlData, Styles)
{
    // KML writes colours as alpha, blue, green, red, and the items hold alpha, red, green, blue.
    // The ff0000ff of s1 is therefore expected as 0xffff0000, while the green of s2 looks the same
    // both ways.
    const std::string styles =
        "<Style id=\"s1\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>"
        "<Style id=\"s2\"><LineStyle><color>ff00ff00</color><width>5</width></LineStyle></Style>"
        "<StyleMap id=\"m\"><Pair><key>normal</key><styleUrl>#s1</styleUrl></Pair></StyleMap>";
    // The expected pairs are width and colour for each line. The default colour equals that of s2,
    // so it is the width, 1 and not 5, that shows a style wasn't applied. A style without an id
    // applies to the line of its own placemark (7), and the next placemark goes back to the
    // inherited #s1 (3).
    const struct {
        const char* what;
        std::string body;
        std::vector<std::pair<int, ARGB>> widthColour; // per line
    } rows[] = {
        {"a reference to a style", styles + Place("a", kLine, "<styleUrl>#s2</styleUrl>"), {{5, 0xff00ff00}}},
        {"through a StyleMap", styles + Place("a", kLine, "<styleUrl>#m</styleUrl>"), {{3, 0xffff0000}}},
        {"a style defined after its use", Place("a", kLine, "<styleUrl>#s2</styleUrl>") + styles, {{5, 0xff00ff00}}},
        {"a reference to no style keeps the defaults", styles + Place("a", kLine, "<styleUrl>#none</styleUrl>"), {{1, 0xff00ff00}}},
        {"the style reference is inherited", styles + Place("a", kLine, "<styleUrl>#s1</styleUrl>") + Place("b", kLine), {{3, 0xffff0000}, {3, 0xffff0000}}},
        {"a default style styles its placemark at once and ends at the next name",
         styles + Place("a", kLine, "<Style><LineStyle><color>ff00ffff</color><width>7</width></LineStyle></Style><styleUrl>#s1</styleUrl>")
             + Place("b", kLine),
         {{7, 0xffffff00}, {3, 0xffff0000}}},
        {"items without any reference take the last default style",
         Place("a", kLine) + "<Style><LineStyle><color>ff000001</color><width>2</width></LineStyle></Style>"
             + "<Style><LineStyle><color>ff000002</color><width>4</width></LineStyle></Style>",
         {{4, 0xff020000}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Items items;
        KmzReader::Scan(Doc(row.body), items.v);
        ASSERT_EQ(items.size(), row.widthColour.size());
        for (size_t i = 0; i < items.size(); ++i) {
            auto* line = items.As<CDILines>(i);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->m_nLineWidth, row.widthColour[i].first) << i;
            EXPECT_EQ(line->m_clrLine.GetValue(), row.widthColour[i].second) << i;
        }
    }
}

TEST(ParseKmlData, TextFontSizeAndAngle)
{
    // GGFont holds the font in the form that CGdiFont::GetData gives, and GGText holds width,
    // height and angle. Both come before the placemarks they apply to.
    CGdiFont font("宋体", 20, Gdiplus::Color(0xff112233));
    Items items;
    KmzReader::Scan(Doc("<GGFont>" + std::string(font.GetData()) + "</GGFont><GGText>30,12,45</GGText>" + Place("a", Pt(1, 2).c_str())
                        + Place("b", Pt(3, 4).c_str())),
                    items.v);
    ASSERT_EQ(items.Kinds(), "PP");
    auto* first = items.As<CDIText>(0);
    EXPECT_EQ(std::string(first->m_font.m_strFace), "宋体");
    EXPECT_EQ(first->m_font.m_nSize, 20);
    EXPECT_EQ(first->m_szText.Width, 30);
    EXPECT_EQ(first->m_szText.Height, 12);
    EXPECT_EQ(first->m_fRotation, 45);
    // The font goes to one point; size and angle stay.
    auto* second = items.As<CDIText>(1);
    // The second point no longer has the font but still has the angle of 45, so the two settings
    // last for different spans.
    EXPECT_NE(std::string(second->m_font.m_strFace), "宋体");
    EXPECT_EQ(second->m_fRotation, 45);

    // The point before the faulty GGText is kept and the one after it is not reached.
    Items broken; // GGText with two values ends the scan
    KmzReader::Scan(Doc(Place("a", Pt(1, 2).c_str()) + "<GGText>30,12</GGText>" + Place("b", Pt(3, 4).c_str())), broken.v);
    EXPECT_EQ(broken.Kinds(), "P");
}

// One fixture for each of the mended faults.
TEST(KmlFixtures, MendedFaults)
{
    ScopedOption option("kmlfix");
    // The files differ in their declared encoding and in their bytes, yet all four encoding
    // fixtures named for UTF-8 or GB text must give the same name. The letters in kinds follow the
    // order of the items in the file.
    const struct {
        const char* file;
        std::string kinds;
        std::vector<std::string> names;
    } rows[] = {
        {"overlay-bounds-any-order.kml", "OP", {"O1", "After"}},
        {"geometry-with-attributes.kml", "AL", {"Area", "Road"}},
        {"undeclared-utf8.kml", "P", {"北京"}},
        {"lowercase-utf8-declaration.kml", "P", {"北京"}},
        {"declared-gb2312.kml", "P", {"北京"}},
        {"undeclared-gbk.kml", "P", {"北京"}},
        {"entities-and-cdata.kml", "PP", {"A&B <1> 中文", "C<D>"}},
        {"upper-case-extension.KML", "P", {"Up"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        Items items;
        CDlgKmz::ParseKmz(Fixture(row.file).c_str(), items.v, KMZ_IMPORT_ALL);
        EXPECT_EQ(items.Kinds(), row.kinds);
        ASSERT_EQ(items.size(), row.names.size());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->m_strName.str(), row.names[i]);
    }
    Items overlay;
    CDlgKmz::ParseKmz(Fixture("overlay-bounds-any-order.kml").c_str(), overlay.v, KMZ_IMPORT_ALL);
    auto* picture = overlay.As<CDIPicture>(0);
    ASSERT_TRUE(picture);
    // Position and size have to be the same whatever order the four bounds come in, so they can be
    // worked out only after the last bound was read.
    EXPECT_EQ(picture->m_vPos.x, 110);
    EXPECT_EQ(picture->m_vPos.y, 32);
    EXPECT_EQ(picture->m_vSize.x, 2);
    EXPECT_EQ(picture->m_vSize.y, 2);
    EXPECT_EQ(picture->m_bFixedSize, 0);
}

TEST(KmlFixtures, RelativeOverlayLinkIsFoundBesideTheFile)
{
    ScopedOption option("kmlrel");
    Items items;
    // The mask lets only overlays through. One frame shows that the picture was really loaded, and
    // the path shows that the relative link was resolved from the folder of the KML file.
    CDlgKmz::ParseKmz(Fixture("relative-overlay/relative-overlay-link.kml").c_str(), items.v, KMZ_IMPORT_OVERLAY);
    ASSERT_EQ(items.Kinds(), "O");
    auto* picture = items.As<CDIPicture>(0);
    EXPECT_EQ(picture->GetFrameCount(), 1);
    EXPECT_EQ(fs::path(picture->m_strPath.str()), Fixture("relative-overlay/overlay.png"));
}

TEST(KmlFixtures, ImportKmlDecodesAndReadsUndeclaredUtf8)
{
    const struct {
        const char* file;
        std::string name;
    } rows[] = {
        {"undeclared-utf8.kml", "北京"},
        {"lowercase-utf8-declaration.kml", "北京"},
        {"undeclared-gbk.kml", "北京"},
        {"entities-and-cdata.kml", "A&B <1> 中文"},
    };
    // One dialog reads the files one after another. Row 0 belongs to the current file only because
    // each import starts with an empty list.
    KmzReader dialog;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        dialog.ImportKml(Fixture(row.file).c_str());
        ASSERT_FALSE(dialog.Places().empty());
        EXPECT_EQ(dialog.Places()[0]->name.str(), row.name);
    }
    dialog.ImportKml(Fixture("entities-and-cdata.kml").c_str());
    EXPECT_EQ(dialog.Places()[0]->description.str(), "<b>x & y</b>");
}

TEST(ImportKml, RowsFoldersAndTrackCoordinates)
{
    const fs::path file = testing_support::MakeTempFolder("rows") / "rows.kml";
    // The folder makes a row of its own with a trimmed name and no coordinates. The placemark
    // without geometry makes none, so the four elements give three rows.
    Write(file, Doc("<Folder><name> Trip </name>"
                    "<Placemark><name>P1</name><description>first</description><Style><LineStyle><color>ff0000ff</color><width>4</width></LineStyle></Style>"
                    "<LineString><coordinates>\n 1,2,3\t\t4,5,6\r\n</coordinates></LineString></Placemark>"
                    "<Placemark><name>Track</name><gx:Track><gx:coord>116  39 50</gx:coord><gx:coord>117 40 60</gx:coord></gx:Track></Placemark>"
                    "<Placemark><name>Empty</name></Placemark>"
                    "</Folder>"));
    KmzReader dialog;
    dialog.ImportKml(file.c_str());
    const auto& rows = dialog.Places();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->name.str(), "Trip");
    EXPECT_TRUE(rows[0]->coords.IsEmpty());
    EXPECT_EQ(rows[1]->name.str(), "P1");
    EXPECT_EQ(rows[1]->description.str(), "first");
    // The coordinates are kept as one line with a single blank between tuples, whatever tabs and
    // line ends stood there.
    EXPECT_EQ(rows[1]->coords.str(), "1,2,3 4,5,6");
    EXPECT_EQ(rows[1]->width, 4);
    // A row keeps the colour as the KML has it, ff0000ff, without the swap of red and blue that
    // the plan items get.
    EXPECT_EQ(rows[1]->color, 0xff0000ffu);
    EXPECT_EQ(rows[2]->name.str(), "Track");
    // A track separates its values with blanks. They are rewritten with commas, so GetCoords can
    // read track and line rows alike.
    EXPECT_EQ(rows[2]->coords.str(), "116,39,50 117,40,60");
    std::vector<CVec3Temp<double>> points;
    rows[2]->GetCoords(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].z, 60);
    // Reading again empties the list first; a missing file leaves it empty.
    dialog.ImportKml((file.string() + ".missing").c_str());
    EXPECT_TRUE(dialog.Places().empty());
}

TEST(Kmz, TwoDocumentsAndAnIcon)
{
    ScopedOption option("kmz2");
    const fs::path kmz = testing_support::MakeTempFolder("kmz2") / "two.kmz";
    {
        // The icon comes before the document in the archive, and the second document lies in a
        // subfolder with an upper-case extension. Both documents must be read, in the order of
        // their entries.
        ZipWriter zip(kmz);
        zip.Add("files/icon.png", PngBytes(8, 8, 0xff0000ff));
        zip.Add("doc.kml", Doc("<Style id=\"i\"><IconStyle><Icon>files/icon.png</Icon></IconStyle></Style>" + Place("A", Pt(1, 2).c_str(), "<styleUrl>#i</styleUrl>")));
        zip.Add("more/second.KML", Doc(Place("B", kLine)));
    }
    Items items;
    CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
    ASSERT_EQ(items.Kinds(), "PL");
    EXPECT_EQ(items[0]->m_strName.str(), "A");
    EXPECT_EQ(items[1]->m_strName.str(), "B");
    EXPECT_EQ(items.As<CDIText>(0)->m_nThumbSize, 10); // the unpacked icon was taken
    // Nothing of the unpacked folder stays behind.
    for (const auto& entry : fs::directory_iterator(option.TempPath()))
        ADD_FAILURE() << entry.path();
}

TEST(Kmz, DocumentUnderAnotherName)
{
    const fs::path kmz = testing_support::MakeTempFolder("kmzname") / "named.KMZ";
    {
        ZipWriter zip(kmz);
        zip.Add("readme.txt", "x");
        zip.Add("Places.kml", Doc(Place("Only", Pt(1, 2).c_str())));
    }
    char* buffer = nullptr;
    // The buffer is allocated by OpenKmzFile and belongs to the caller, who frees it with
    // delete[]. Its length is the return value, so the string is built from both and needs no
    // closing zero byte.
    const int length = CDlgKmz::OpenKmzFile(kmz.c_str(), buffer);
    ASSERT_GT(length, 0);
    EXPECT_NE(std::string(buffer, size_t(length)).find("Only"), std::string::npos);
    delete[] buffer;
    KmzReader dialog;
    dialog.ImportKml(kmz.c_str());
    ASSERT_EQ(dialog.Places().size(), 1u);
    EXPECT_EQ(dialog.Places()[0]->name.str(), "Only");
}

// Two entries climb out of the unpack folder and one has an absolute path. None of them may be
// written, yet they don't spoil the archive: its document is still read.
TEST(Kmz, EntriesLeavingTheFolderAreRefused)
{
    ScopedOption option("kmzevil");
    const fs::path folder = testing_support::MakeTempFolder("kmzevil-src");
    const fs::path outside = fs::path(option.TempPath()).parent_path().parent_path() / "evil";
    const fs::path absolute = folder / "absolute-evil";
    const fs::path kmz = folder / "evil.kmz";
    {
        ZipWriter zip(kmz);
        zip.Add("../evil", "bad");
        zip.Add("../../evil", "bad");
        zip.Add(absolute.string(), "bad");
        zip.Add("doc.kml", Doc(Place("Kept", Pt(1, 2).c_str())));
    }
    Items items;
    CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
    ASSERT_EQ(items.Kinds(), "P");
    EXPECT_EQ(items[0]->m_strName.str(), "Kept");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(fs::path(option.TempPath()) / ".." / "evil"));
    EXPECT_FALSE(fs::exists(absolute));
}

TEST(Kmz, EntriesWhoseSizeLiesAreRefused)
{
    const fs::path kmz = testing_support::MakeTempFolder("kmzbomb") / "bomb.kmz";
    const std::string doc = Doc(Place("Lie", Pt(1, 2).c_str()));
    {
        ZipWriter zip(kmz);
        // 3 << 29 is 1,610,612,736 bytes, claimed by an entry with a few hundred bytes or less of
        // data. The next two claim five bytes too few and five too many, so neither direction may
        // pass.
        zip.AddClaiming("huge.kml", doc, 3ull << 29); // past the entry limit, within the total
        zip.AddClaiming("short.kml", doc, doc.size() - 5);
        zip.AddClaiming("long.kml", doc, doc.size() + 5);
        zip.Add("good.kml", Doc(Place("Good", Pt(1, 2).c_str())));
    }
    CKmzArchive archive;
    ASSERT_TRUE(archive.Open(kmz.c_str()));
    ASSERT_EQ(archive.Entries().size(), 4u);
    // The directory reports the claimed size. Only Read can find out that it doesn't match the
    // data.
    EXPECT_EQ(archive.Entries()[0].size, 3ull << 29);
    std::string out;
    EXPECT_FALSE(archive.Read(0, out));
    EXPECT_FALSE(archive.Read(1, out));
    EXPECT_FALSE(archive.Read(2, out));
    EXPECT_TRUE(archive.Read(3, out));
    Items items;
    // One bad entry doesn't stop the import, so the document with a true size still gives its
    // item.
    CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->m_strName.str(), "Good");
}

// Both archives hold a picture under the same inner name but in different colours. If the two
// reads shared an unpack folder, a picture of the wrong colour would turn up.
TEST(Kmz, OverlayWithRelativeLinkAndTwoReadsAtOnce)
{
    ScopedOption option("kmzpar");
    const fs::path folder = testing_support::MakeTempFolder("kmzpar-src");
    const QRgb colours[2] = {0xffff0000, 0xff0000ff};
    fs::path files[2];
    for (int k = 0; k < 2; ++k) {
        files[k] = folder / ("o" + std::to_string(k) + ".kmz");
        // The writer is destroyed at the end of each round, which completes the archive before the
        // threads start.
        ZipWriter zip(files[k]);
        zip.Add("files/overlay.png", PngBytes(5, 5, colours[k]));
        std::string body;
        for (int i = 0; i < 20; ++i)
            body += "<GroundOverlay><name>G</name><Icon><href>files/overlay.png</href></Icon><LatLonBox><north>2</north><south>1</south>"
                    "<east>4</east><west>3</west></LatLonBox></GroundOverlay>";
        zip.Add("doc.kml", Doc(body));
    }
    Items results[2];
    std::thread threads[2];
    for (int k = 0; k < 2; ++k)
        threads[k] = std::thread([&, k] {
            // Each thread adds to its own vector only, so the vectors need no lock. Five rounds of
            // 20 overlays add up to the 100 items expected. The index k is captured by value
            // because the loop goes on changing it.
            for (int round = 0; round < 5; ++round)
                CDlgKmz::ParseKmz(files[k].c_str(), results[k].v, KMZ_IMPORT_ALL);
        });
    for (auto& t : threads)
        t.join();
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(results[k].size(), 100u);
        for (size_t i = 0; i < results[k].size(); ++i) {
            auto* picture = results[k].As<CDIPicture>(i);
            ASSERT_EQ(picture->GetFrameCount(), 1) << k << " " << i;
            // The picture's lock is held for as long as the image pointer is in use. The pixel at
            // (2, 2) is the middle of the 5 by 5 picture.
            CSingleLock lock(&picture->m_lock, TRUE);
            auto* bitmap = static_cast<Gdiplus::Bitmap*>(picture->GetImage());
            Gdiplus::Color pixel;
            bitmap->GetPixel(2, 2, &pixel);
            EXPECT_EQ(pixel.GetValue(), colours[k]) << k << " " << i;
        }
    }
}

TEST(KmlText, CodePageRule)
{
    // A declared encoding decides, whatever the bytes are. A declaration without an encoding
    // counts as UTF-8, as XML has it. Only a text with no declaration is judged by its bytes: e5
    // 8c 97 is valid UTF-8, while b1 b1 be a9 is not and so is taken for code page 936.
    const struct {
        std::string text;
        bool cp936;
    } rows[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xb1\xb1</a>", false},
        {"<?xml version=\"1.0\" encoding=\"gbk\"?><a/>", true},
        {"<?xml version='1.0' encoding='GB18030'?><a/>", true},
        {"<?xml version=\"1.0\"?><a>\xb1\xb1</a>", false},
        {"<a>\xe5\x8c\x97</a>", false},
        {"<a>\xb1\xb1\xbe\xa9</a>", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KmlIsCp936(row.text), row.cp936) << row.text;
}

TEST(Kmz, BombsAndOversizedArchivesAreRefusedWithAMessage)
{
    using zip_bytes::ENTRY;
    const std::string doc = Doc(Place("P", Pt(1, 2).c_str()));
    const std::string icon(64, 'i');
    // In the first case two entries of 64 bytes claim 1,100 MiB each, 2,200 MiB together. The
    // second has entries that share compressed data. The last column is the reason that the
    // message has to give.
    const struct {
        const char* name;
        std::vector<ENTRY> entries;
        const char* why;
    } cases[] = {
        {"total", {{"doc.kml", doc}, {"a.png", icon, 1100ull << 20}, {"b.png", icon, 1100ull << 20}}, "压缩文件解压后过大"},
        {"shared", {{"doc.kml", doc}, {"a.png", icon}, {"b.png", "", 0, 1}}, "压缩文件的条目共用压缩数据（压缩炸弹）"},
    };
    ScopedOption option("kmzbombs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kmz = testing_support::MakeTempFolder(std::string("kmzbombs-") + c.name) / "in.kmz";
        const std::string bytes = zip_bytes::Archive(c.entries);
        testing_support::WriteFileBytes(kmz, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        testing_support::ScopedMessageBoxAnswers answers;
        Items items;
        CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
        // The whole archive is refused, so even its sound document gives no item.
        EXPECT_EQ(items.size(), 0u);
        // Broken into rows through the dialog: told once, not as an empty import.
        CDlgKmz dialog;
        dialog.ImportFile(kmz.c_str(), 1);
        EXPECT_FALSE(dialog.isVisible());
        const std::string told = "无法导入 " + kmz.string() + "：" + c.why;
        // ParseKmz and ImportFile each tell the user once, with the same words. A third message
        // would mean that the dialog reported an empty import as well.
        ASSERT_EQ(answers.Asked().size(), 2u);
        EXPECT_EQ(answers.Asked()[0].text.str(), told);
        EXPECT_EQ(answers.Asked()[1].text.str(), told);
    }
    // The same archive without the bomb reads.
    const fs::path kmz = testing_support::MakeTempFolder("kmzbombs-plain") / "in.kmz";
    const std::string bytes = zip_bytes::Archive({{"doc.kml", doc}, {"a.png", icon}, {"b.png", icon}});
    testing_support::WriteFileBytes(kmz, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    Items items;
    CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
    // The two pictures aren't used by the document, so the placemark is the only item.
    EXPECT_EQ(items.size(), 1u);
}

TEST(Kmz, ManyEntriesAreReadEach)
{
    // Entries are found by their place in the directory, not by walking there.
    const fs::path kmz = testing_support::MakeTempFolder("kmzmany") / "many.kmz";
    {
        ZipWriter zip(kmz);
        zip.Add("doc.kml", Doc(Place("P", Pt(1, 2).c_str())));
        for (int i = 0; i < 300; ++i)
            zip.Add("icons/" + std::to_string(i) + ".txt", std::to_string(i * 7));
    }
    CKmzArchive archive;
    ASSERT_TRUE(archive.Open(kmz.c_str()));
    ASSERT_EQ(archive.Entries().size(), 301u);
    std::string out;
    // The order jumps back and forth, so a reader that only moves forward would fail. Entry 0 is
    // the document, so entry i holds (i - 1) * 7: entry 300 is "2093". The same string is used for
    // each read, so Read must replace its content.
    for (size_t i : {300u, 1u, 150u, 0u, 299u}) {
        ASSERT_TRUE(archive.Read(i, out)) << i;
        if (i > 0)
            EXPECT_EQ(out, std::to_string((i - 1) * 7));
    }
}

TEST(Kmz, PicturesAndIconsAreKeptInThePictureStore)
{
    ScopedOption option("kmzstore");
    const fs::path folder = testing_support::MakeTempFolder("kmzstore-src");
    const fs::path kmz = folder / "pictures.kmz";
    const std::string overlay = PngBytes(4, 4, 0xff00ff00), icon = PngBytes(3, 3, 0xffff0000);
    {
        ZipWriter zip(kmz);
        zip.Add("doc.kml",
                Doc("<Style id=\"s\"><IconStyle><scale>1</scale><Icon><href>files/icon.png</href></Icon></IconStyle></Style>"
                    "<Placemark><name>Pin</name><styleUrl>#s</styleUrl><Point><coordinates>1,2</coordinates></Point></Placemark>"
                    "<GroundOverlay><name>G</name><Icon><href>files/overlay.png</href></Icon><LatLonBox><north>2</north>"
                    "<south>1</south><east>4</east><west>3</west></LatLonBox></GroundOverlay>"));
        zip.Add("files/icon.png", icon);
        zip.Add("files/overlay.png", overlay);
    }
    const std::string store = CDlgKmz::KmzPictureStore().str();
    // Checks that a path begins with the store's folder and that the file there has the same bytes
    // as the picture put into the archive.
    auto inStore = [&](const std::string& path, const std::string& bytes) {
        EXPECT_EQ(path.rfind(store, 0), 0u) << path;
        const auto held = testing_support::ReadFileBytes(path);
        EXPECT_EQ(std::string(held.begin(), held.end()), bytes) << path;
    };
    for (int round = 0; round < 2; ++round) { // the second finds its copies there
        SCOPED_TRACE(round);
        Items items;
        CDlgKmz::ParseKmz(kmz.c_str(), items.v, KMZ_IMPORT_ALL);
        ASSERT_EQ(items.size(), 2u);
        // The unpack folder is gone; the items' pictures are not.
        auto* label = items.As<CDIText>(0);
        // Values from kFirstLocal on stand for pictures kept locally, and GetImageURL gives the
        // path of such a picture.
        ASSERT_GE(label->m_nThumbType, CThumbpinImages::kFirstLocal);
        inStore(theThumbpinImages->GetImageURL(label->m_nThumbType).str(), icon);
        auto* picture = items.As<CDIPicture>(1);
        inStore(picture->m_strPath.str(), overlay);
        EXPECT_EQ(picture->GetFrameCount(), 1);

        // Written out, the links lead to those files.
        const fs::path kml = folder / "out.kml";
        // The file has to be closed by ExportKmlClose before it is read back, or the last of the
        // text might not be in it yet.
        FILE* out = CDI_Base::ExportKmlOpen(kml.c_str());
        ASSERT_TRUE(out);
        label->ExportKml(out);
        picture->ExportKml(out);
        CDI_Base::ExportKmlClose(out);
        const auto written = testing_support::ReadFileBytes(kml);
        const std::string text(written.begin(), written.end());
        for (const std::string& file : {theThumbpinImages->GetImageURL(label->m_nThumbType).str(), picture->m_strPath.str()})
            EXPECT_NE(text.find("<href>" + file + "</href>"), std::string::npos) << file;
    }
    // Checked after both rounds. The pictures were still readable in the store, so they can't have
    // been left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(option.TempPath()));
}

/*
 * Checks the globe view by what it hands to the outside program and by the KML files it leaves in
 * the temp folder, which are read back with libxml2 and queried by XPath. A test first swaps in
 * its own options, then builds the view and, where the program is needed, attaches a fake that
 * records its calls. Satellites go in through AddOrbit; their tracks land in s.kml, which links to
 * c.kml for the current positions. The options object is declared before the view because the
 * paths come from the global theOption and locals are destroyed in reverse order.
 */
#include "app/views/GEAppView.h"

#include "basekit/AppHelp.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "planview/DI_Base.h"
#include "testing/Testing.h"
#include "win/MessageBox.h"

#include <QImage>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

const char* const kIss = "ISS (ZARYA)\n"
                         "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                         "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
// The same orbit under another catalog number; the name holds characters that XML must escape, so
// a raw copy of it would break the file.
const char* const kSecond = "A&B <2>\n"
                            "1 25545U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
                            "2 25545  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
// A fixed clock: six hours after the elements' epoch.
const double kNow = CSGP_Time::Julian_Date_of_Epoch(8264.51782528) + 0.25;

// Points the global options at a fresh temp folder for one test and puts the previous pointer back
// at the end. It must outlive any view that uses it.
class Options {
public:
    Options() : m_prev(theOption)
    {
        const fs::path root = ts::MakeTempFolder("geapp");
        fs::create_directories(root / "temp");
        // File names are appended directly to this path, so it has to end in a slash.
        m_option.m_strTempPath = ((root / "temp").string() + "/").c_str();
        m_option.m_strExePath = ((root / "program").string() + "/").c_str();
        theOption = &m_option;
    }
    ~Options() { theOption = m_prev; }
    COption m_option;

private:
    COption* m_prev;
};

// Owns one parsed KML file. The document is null when the file is missing or not well-formed, so
// tests assert doc before they query it. Copying an object would free the document twice.
struct XmlDoc {
    explicit XmlDoc(const std::string& path) : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {}
    ~XmlDoc() { xmlFreeDoc(doc); }
    // The texts of the nodes the path selects (KML's namespace as "k").
    std::vector<std::string> Texts(const char* xpath) const
    {
        std::vector<std::string> out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        // XPath 1.0 has no default namespace: a plain "Placemark" would match nothing in a KML
        // file, hence the "k:" prefix in the queries.
        xmlXPathRegisterNs(ctx, BAD_CAST "k", BAD_CAST "http://www.opengis.net/kml/2.2");
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath, ctx);
        // An invalid expression gives a null result and a query without matches may give a null
        // node set; both end as an empty vector.
        if (result && result->nodesetval)
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                // The content comes back unescaped, "A&amp;B" as "A&B", so tests compare with the
                // plain names. It is an allocated copy that the caller has to free.
                xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
                out.emplace_back(reinterpret_cast<const char*>(text));
                xmlFree(text);
            }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
        return out;
    }
    xmlDocPtr doc;
};

// Builds a satellite from a three-line element text, with the colour given as 0xAARRGGBB. The
// ampersand in the icon path tests escaping in the icon's link.
std::unique_ptr<CSGP> Satellite(const char* text, int colour)
{
    auto sat = std::make_unique<CSGP>();
    EXPECT_EQ(sat->SetTleData(text), 1);
    sat->m_nColor = colour;
    sat->m_strIconPath = "/icons/a&b.png";
    return sat;
}

// Counts "lon,lat,alt" groups by their commas, two to a group: "1,2,3 4,5,6 " has four commas and
// gives 2.
int CountTuples(const std::string& text)
{
    int n = 0;
    for (size_t i = 0; (i = text.find(',', i)) != std::string::npos; ++i)
        ++n;
    return n / 2;
}

} // namespace

// Without the program: the message, the help topic once, and the black view
// with the yellow line.
TEST(GEAppView, NotInstalled)
{
    Options options;
    std::vector<CString> messages;
    auto prevBox = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        messages.push_back(r.text);
        return IDOK;
    });
    std::vector<UINT> topics;
    auto prevHelp = SetAppHelp([&](UINT id, UINT) { topics.push_back(id); });

    CGEAppView view;
    EXPECT_EQ(theGeCom, static_cast<CGEAppCom*>(&view));
    ASSERT_EQ(view.CreateWnd(0, nullptr, 0), 1);
    // Both hooks write into this test's local vectors, so they are taken out again before the
    // results are checked.
    SetAppHelp(prevHelp);
    SetMessageBoxAnswerer(prevBox);
    ASSERT_EQ(messages.size(), 1u);
    // It says the program does not run here and what to use instead, and
    // its help page says the same.
    EXPECT_STREQ(messages[0], "谷歌地球视图需要 Windows 上的 Google Earth 程序, 它不能在 Linux 上运行。"
                              "请改用\"视图\"菜单中的\"三维地球\"或\"仿真地球\"。");
    EXPECT_EQ(topics, std::vector<UINT>{10004});

    view.resize(400, 300);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(5, 299), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(395, 150), qRgb(0, 0, 0));
    // The thresholds are loose so that smoothed edges of the letters still count as yellow.
    int yellow = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            yellow += qRed(shot.pixel(x, y)) > 128 && qGreen(shot.pixel(x, y)) > 128 && qBlue(shot.pixel(x, y)) < 64;
    EXPECT_GT(yellow, 20);
    // Only the text is yellow: nothing of it below the top line.
    for (int x = 0; x < 400; ++x)
        EXPECT_LT(qBlue(shot.pixel(x, 200)) + qRed(shot.pixel(x, 200)), 1) << x;

    const CVec3Temp<double> centre = view.GetViewCenter();
    // A level of -1 stands for "no centre"; a view that takes over from one with a negative level
    // leaves its camera alone.
    EXPECT_EQ(centre.z, -1);
}

namespace {

// A program that records cameras, opened files and cleared places and reports success. Its own
// camera stays at the fixed lat, lon and alt whatever SetCameraParams receives, so reading and
// setting can be tested apart.
class RecordingApp : public IApplicationGE {
public:
    std::vector<double> camera; // lat, lon, alt of the last SetCameraParams
    double lat = 30, lon = 120, alt = 5000;
    globelink::HRESULT get_StreamingProgressPercentage(int* p) override { return *p = 100, 0; }
    globelink::HRESULT get_VersionAppType(int* t) override { return *t = 5, 0; }
    globelink::HRESULT SetCameraParams(double la, double lo, double al, int, double, double, double, double) override
    {
        camera = {la, lo, al};
        return 0;
    }
    globelink::HRESULT GetCameraParams(double* la, double* lo, double* al, double* range) override
    {
        *la = lat, *lo = lon, *al = alt, *range = alt;
        return 0;
    }
    globelink::HRESULT GetPointOnTerrainFromScreenCoords(double, double, double*, double*, double*) override
    {
        // A failing HRESULT: this program cannot place a screen point, and the output values stay
        // untouched.
        return globelink::HRESULT(0x80004005u);
    }
    globelink::HRESULT OpenKmlFile(const char* path) override
    {
        opened.push_back(path);
        return 0;
    }
    globelink::HRESULT ClearTemporaryPlaces(const char* name) override
    {
        // A null name is recorded as "*", since a std::string must not be built from a null
        // pointer.
        cleared.push_back(name ? name : "*");
        return 0;
    }
    std::vector<std::string> opened, cleared;
};

// Stands in for the previously active view: it has no window and reports the centre it was given,
// which is what UpdateView takes over.
class FixedCentre : public CChildView {
public:
    explicit FixedCentre(CVec3Temp<double> c) : m_c(c) {}
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>&) override {}
    CVec3Temp<double> GetViewCenter() override { return m_c; }
    CVec3Temp<double> m_c;
};

} // namespace

// Locate hands latitude, longitude and the level's range in that order; a
// previous view without a centre (negative level) moves nothing.
TEST(GEAppView, LocateAndTakeOver)
{
    Options options;
    options.m_option.m_bSyncViews = 1;
    CGEAppView view;
    auto app = std::make_shared<RecordingApp>();
    view.AttachApplication(app);
    // The centre is x = longitude, y = latitude, z = level, while the camera takes latitude first;
    // the unequal 100.5 and 20.25 would reveal a swap.
    view.Locate({100.5, 20.25, 10}, 0);
    ASSERT_EQ(app->camera.size(), 3u);
    EXPECT_DOUBLE_EQ(app->camera[0], 20.25);
    EXPECT_DOUBLE_EQ(app->camera[1], 100.5);
    EXPECT_DOUBLE_EQ(app->camera[2], double(CCoordinate::ZoomToLookat(10)));

    FixedCentre none({0, 0, -1});
    // Forget the camera set by Locate, or the check for "nothing moved" would see that one.
    app->camera.clear();
    view.UpdateView(&none);
    EXPECT_TRUE(app->camera.empty());
    FixedCentre some({10, 5, 8});
    view.UpdateView(&some);
    ASSERT_EQ(app->camera.size(), 3u);
    EXPECT_DOUBLE_EQ(app->camera[1], 10);

    const CVec3Temp<double> centre = view.GetViewCenter();
    // These are the fake's fixed 120, 30 and 5000, not the place taken over above: the centre is
    // asked from the program.
    EXPECT_EQ(centre.x, 120);
    EXPECT_EQ(centre.y, 30);
    EXPECT_FLOAT_EQ(float(centre.z), CCoordinate::LookatToZoom(5000));
}

// The tracks file for 0, 1 and 2 satellites: whole KML, colours as aabbggrr,
// names escaped, 360 points a track.
TEST(GEAppView, TrackFile)
{
    Options options;
    // KML wants aabbggrr: 0xff112233 keeps its alpha ff and swaps red 11 with blue 33, giving
    // "ff332211". The second colour checks that an alpha other than ff survives.
    auto a = Satellite(kIss, int(0xff112233u));
    auto b = Satellite(kSecond, int(0x80aabbccu));
    const struct {
        std::vector<CSGP*> sats;
        std::vector<std::string> names, colours;
    } cases[] = {
        {{}, {}, {}},
        {{a.get()}, {"ISS (ZARYA)"}, {"ff332211"}},
        {{a.get(), b.get()}, {"ISS (ZARYA)", "A&B <2>"}, {"ff332211", "80ccbbaa"}},
    };
    const std::string path = (const char*)(options.m_option.m_strTempPath + "s.kml");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.sats.size());
        // Each case overwrites the same file, so after the loop it holds the two satellites of the
        // last one.
        ASSERT_TRUE(CGEAppView::WriteTracks(path.c_str(), k.sats, kNow));
        XmlDoc doc(path);
        ASSERT_TRUE(doc.doc);
        // The link is there even with no satellites. It names the position file relative to this
        // one, to be fetched again every second.
        EXPECT_EQ(doc.Texts("//k:NetworkLink/k:Link/k:href"), std::vector<std::string>{"c.kml"});
        EXPECT_EQ(doc.Texts("//k:NetworkLink/k:Link/k:refreshInterval"), std::vector<std::string>{"1"});
        EXPECT_EQ(doc.Texts("//k:Placemark/k:name"), k.names);
        EXPECT_EQ(doc.Texts("//k:Placemark//k:LineStyle/k:color"), k.colours);
        for (const std::string& coords : doc.Texts("//k:Placemark//k:coordinates"))
            EXPECT_EQ(CountTuples(coords), 360);
    }
    // The track runs through where the satellite is now: 120 steps in.
    XmlDoc doc(path);
    // The first track is that of the first satellite, the one the probe is built from.
    const std::string coords = doc.Texts("//k:Placemark//k:coordinates")[0];
    CSGP probe;
    probe.SetTleData(kIss);
    probe.Calculate_Pos(kNow);
    char expected[128];
    // Has to match the file's text exactly, trailing space included. The altitude is multiplied by
    // 1000 because KML counts in metres.
    std::snprintf(expected, sizeof expected, "%f,%f,%f ", probe.m_dSubLongitude, probe.m_dSubLatitude,
                  probe.m_dSubAltitude * 1000.0);
    size_t at = 0;
    // Each round moves past one space, so 120 rounds end at the start of the point with index 120:
    // 120 points lie before it and 239 after.
    for (int i = 0; i < 120; ++i)
        at = coords.find(' ', at) + 1;
    EXPECT_EQ(coords.substr(at, std::strlen(expected)), expected);
}

// Ticks two satellites, one of them twice, checks the position file, then unticks both and checks
// that the tracks file has been emptied.
TEST(GEAppView, PositionFileAndUntickingTheLast)
{
    Options options;
    CGEAppView view;
    auto app = std::make_shared<RecordingApp>();
    view.AttachApplication(app);
    auto a = Satellite(kIss, int(0xff00ff00u));
    auto b = Satellite(kSecond, int(0xff0000ffu));
    view.AddOrbit(a.get(), 1);
    view.AddOrbit(b.get(), 1);
    // Ticking a satellite that is already there must not list it a second time.
    view.AddOrbit(a.get(), 1);
    EXPECT_EQ(view.GetOrbitCatalogs(), (std::vector<int>{25544, 25545}));
    ASSERT_TRUE(view.WritePositionFile());
    const std::string c = (const char*)(options.m_option.m_strTempPath + "c.kml");
    {
        XmlDoc doc(c);
        ASSERT_TRUE(doc.doc);
        EXPECT_EQ(doc.Texts("//k:Placemark/k:name"), (std::vector<std::string>{"ISS (ZARYA)", "A&B <2>"}));
        EXPECT_EQ(doc.Texts("//k:Placemark//k:Icon/k:href")[0], "/icons/a&b.png");
        EXPECT_EQ(doc.Texts("//k:Placemark/k:Point/k:altitudeMode")[1], "relativeToGround");
    }
    view.AddOrbit(a.get(), 0);
    view.AddOrbit(b.get(), 0);
    EXPECT_TRUE(view.GetOrbitCatalogs().empty());
    // The last untick still rewrites the tracks, now without any.
    const std::string s = (const char*)(options.m_option.m_strTempPath + "s.kml");
    XmlDoc doc(s);
    ASSERT_TRUE(doc.doc);
    EXPECT_TRUE(doc.Texts("//k:Placemark").empty());
    // Three ticks and two unticks above, five files handed to the program.
    EXPECT_EQ(app->opened.size(), 5u);
    EXPECT_EQ(app->opened.back(), s);
}

// A reader never finds a torn "c.kml" while it is rewritten.
TEST(GEAppView, PositionFileIsAlwaysWhole)
{
    Options options;
    CGEAppView view;
    auto a = Satellite(kIss, int(0xff00ff00u));
    view.AddOrbit(a.get(), 1);
    // Write the file once before the reader starts, as a file that does not exist yet would be
    // counted as torn.
    ASSERT_TRUE(view.WritePositionFile());
    const std::string c = (const char*)(options.m_option.m_strTempPath + "c.kml");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            // Parser messages are switched off; a null document is the sign of a file caught
            // half-written.
            xmlDocPtr doc = xmlReadFile(c.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            ++reads;
            if (!doc)
                ++torn;
            xmlFreeDoc(doc);
        }
    });
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(view.WritePositionFile());
    // The reader loops until this is set, so it has to come before the join.
    done = true;
    reader.join();
    // Without a single read the zero torn files would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// Drawing a region writes a polygon file and opens it once; an unset region clears the drawn place
// by its name instead.
TEST(GEAppView, RegionBound)
{
    Options options;
    options.m_option.m_GoogleEarth.m_bDrawBox = 1;
    CGEAppView view;
    auto app = std::make_shared<RecordingApp>();
    view.AttachApplication(app);
    // Top-left corner first, then bottom-right, as longitude and latitude.
    view.SetRegionBound({100, 40}, {110, 30});
    const std::string path = (const char*)(options.m_option.m_strTempPath + "region_bound.kml");
    ASSERT_EQ(app->opened, std::vector<std::string>{path});
    {
        XmlDoc doc(path);
        ASSERT_TRUE(doc.doc);
        const auto rings = doc.Texts("//k:Polygon//k:coordinates");
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_NE(rings[0].find("110"), std::string::npos);
        EXPECT_NE(rings[0].find("30"), std::string::npos);
    }
    // Both the double and the float maximum mean "no region", so each call clears the place and
    // neither opens a file.
    view.SetRegionBound({DBL_MAX, DBL_MAX}, {DBL_MAX, DBL_MAX});
    view.SetRegionBound({FLT_MAX, FLT_MAX}, {FLT_MAX, FLT_MAX});
    EXPECT_EQ(app->cleared, (std::vector<std::string>{"region_bound", "region_bound"}));
    EXPECT_EQ(app->opened.size(), 1u);
}

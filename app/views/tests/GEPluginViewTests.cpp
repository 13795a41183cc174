// The plug-in view in WebEngine (offscreen): its real page "gp" with a script
// fake of the browser plug-in put in front of its scripts, the page's external
// object, the program's operations on the plug-in's KML objects, and the
// bridge's requests of other threads against globelink's recording fake.

#include "app/shell/DataLoader.h"
#include "testing/WebEngineTesting.h"
#include "app/views/GEPluginView.h"
#include "app/views/GPMosaicExport.h"

#include "globelink/DlgGEPickCoordDem.h"
#include "globelink/DlgGEPickPlacemark.h"
#include "globelink/DlgSidepaneGP.h"

#include "FakeGEPlugin.h"

#include "basekit/FileUtil.h"
#include "basekit/ShellOpen.h"
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "planview/DIPolySelect.h"
#include "testing/Testing.h"
#include "webfetch/NetStatusBar.h"
#include "win/MessageBox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QWheelEvent>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using testing_support::SpinUntil;
using testing_support::PageValue;

namespace fs = std::filesystem;

// WebEngine starts as root only with its sandbox off.
const bool g_webEngineReady = [] {
    // Runs while g_webEngineReady is being initialised, which puts it ahead of the test bodies
    // that create a WebEngine view. The variable itself carries nothing but the fact that the call
    // was made.
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();


// The browser plug-in as far as the page and the program use it: a look-at,
// the features container with placemarks, rings and polygons, the options,
// the event listeners. window.__fake lets the test look inside and fire the
// plug-in's events.
const char* const kFakePlugin = R"JS(<script>
(function () {
  var listeners = {};
  var state = {lat: 10, lon: 20, range: 5000, lookAts: [], created: null, failFeatures: false, mouseMoves: 0, settings: []};
  function makeLookAt() {
    var la = {lat: state.lat, lon: state.lon, range: state.range};
    return {
      getLatitude: function () { return la.lat; }, getLongitude: function () { return la.lon; },
      getRange: function () { return la.range; },
      setLatitude: function (v) { la.lat = v; }, setLongitude: function (v) { la.lon = v; },
      setRange: function (v) { la.range = v; }, values: la
    };
  }
  function coordArray() {
    var points = [];
    return {
      points: points,
      pushLatLngAlt: function (lat, lng, alt) { points.push([lat, lng, alt]); },
      setLatLngAlt: function (i, lat, lng, alt) { points[i] = [lat, lng, alt]; }
    };
  }
  var features = {
    children: [],
    appendChild: function (f) { this.children.push(f); },
    removeChild: function (f) { var i = this.children.indexOf(f); if (i >= 0) this.children.splice(i, 1); },
    getFirstChild: function () { return this.children.length ? this.children[0] : null; }
  };
  var ge = {
    ALTITUDE_RELATIVE_TO_GROUND: 1,
    getWindow: function () { return {setVisibility: function () {}}; },
    getGlobe: function () { return {kind: 'globe'}; },
    getView: function () {
      return {
        copyAsLookAt: function () { return makeLookAt(); },
        setAbstractView: function (la) {
          state.lookAts.push([la.values.lon, la.values.lat, la.values.range]);
          state.lon = la.values.lon; state.lat = la.values.lat; state.range = la.values.range;
        }
      };
    },
    getFeatures: function () { if (state.failFeatures) throw new Error('features are gone'); return features; },
    getElementById: function (id) {
      for (var i = 0; i < features.children.length; ++i) if (features.children[i].id === id) return features.children[i];
      return null;
    },
    createLinearRing: function (id) { var c = coordArray(); return {id: id, kind: 'ring', getCoordinates: function () { return c; }}; },
    createPolygon: function (id) {
      var p = {id: id, kind: 'polygon', outer: null};
      p.setOuterBoundary = function (r) { p.outer = r; };
      p.getOuterBoundary = function () { return p.outer; };
      return p;
    },
    createPlacemark: function (id) {
      var m = {id: id, kind: 'placemark', geometry: null, style: null, color: null};
      m.setGeometry = function (g) { m.geometry = g; };
      m.getGeometry = function () { return m.geometry; };
      m.setStyleSelector = function (s) { m.style = s; };
      m.getStyleSelector = function () {
        return {getLineStyle: function () { return {getColor: function () { return {set: function (c) { m.color = c; }}; }}; }};
      };
      return m;
    },
    createStyle: function (id) { return {id: id}; },
    getPluginVersion: function () { return '7.2.0.1000'; },
    VISIBILITY_HIDE: 10, VISIBILITY_SHOW: 11, VISIBILITY_AUTO: 12,
    getNavigationControl: function () { return {setVisibility: function (v) { state.settings.push(['navigation', v]); }}; },
    getOptions: function () {
      return {getFlyToSpeed: function () { return 2.5; }, getTerrainExaggeration: function () { return 1.6; },
              setFlyToSpeed: function (v) { state.settings.push(['flyToSpeed', v]); },
              setTerrainExaggeration: function (v) { state.settings.push(['exaggeration', v]); }};
    }
  };
  window.google = {earth: {
    createInstance: function (id, ok, fail, options) {
      state.created = {id: id, options: options || null};
      setTimeout(function () { ok(ge); }, 0);
    },
    addEventListener: function (target, name, fn) { listeners[name] = fn; }
  }};
  document.addEventListener('mousemove', function () { state.mouseMoves++; }, true);
  window.__fake = {
    state: state, features: features,
    fire: function (name, arg) { listeners[name](arg); },
    bound: function () {
      var m = ge.getElementById('$region_bound$');
      return m ? {count: features.children.length, color: m.color,
                  points: m.getGeometry().getOuterBoundary().getCoordinates().points} : null;
    },
    mouseEvent: function (d) {
      return {
        getLatitude: function () { return d.lat; }, getLongitude: function () { return d.lon; },
        getAltitude: function () { return d.alt; }, getDidHitGlobe: function () { return d.hit; },
        getTarget: function () {
          if (d.target === 'globe') return {getType: function () { return 'GEGlobe'; }};
          return {getType: function () { return 'KmlPlacemark'; }, getName: function () { return d.name; },
                  getGeometry: function () { return {getType: function () { return 'KmlPoint'; },
                    getLongitude: function () { return d.plon; }, getLatitude: function () { return d.plat; }}; }};
        }
      };
    }
  };
})();
</script>
)JS";

// The view with its page from the program's data file, the fake put in
// front when asked; the tools' dialogs answered by the test.
class TestPluginView : public CGEPluginView {
public:
    // Read by LoadPage, so it has to be set before the page is loaded; Open sets it ahead of
    // CreateWnd.
    bool m_bWithFake = true;
    // The rectangle TrackBand hands back in place of a dragged one. It may have its right edge
    // left of its left edge, as after a drag up and to the left.
    CRect m_band;
    int m_nRegionDialogs = 0;
    // The corners given to the latest region dialog, as longitude and latitude. They keep their
    // values when a later band opens no dialog, so check m_nRegionDialogs along with them.
    CVec2Temp<double> m_dialogLt, m_dialogBr;
    // The answer RunRegionDialog gives. It starts as IDCANCEL, so a test that expects an elevation
    // export after a box has to set IDOK first.
    int m_nDialogAnswer = IDCANCEL;
    std::vector<std::vector<CVec2Temp<double>>> m_demExports;

    CString LoadPage() override
    {
        // An empty page is handed on untouched: adding the fake would make it non-empty and hide
        // the missing data file that the view has to report.
        CString page = CGEPluginView::LoadPage();
        if (!m_bWithFake || page.IsEmpty())
            return page;
        // The fake goes right behind the tag, whose text is 6 characters long, so that
        // window.google exists before any later script of the page runs. This relies on the page
        // having a plain "<head>" without attributes.
        const int head = page.Find("<head>");
        return page.Left(head + 6) + kFakePlugin + page.Mid(head + 6);
    }
    BOOL TrackBand(CPoint, CRect& band) override
    {
        // TRUE stands for a finished drag, whatever the size of the band. The view has to sort out
        // the small ones itself, which the band tests depend on.
        band = m_band;
        return TRUE;
    }
    int RunRegionDialog(int, CVec2Temp<double>& lt, CVec2Temp<double>& br) override
    {
        ++m_nRegionDialogs;
        m_dialogLt = lt;
        m_dialogBr = br;
        return m_nDialogAnswer;
    }
    // Keeps the polygon instead of starting an export, so tests can compare the exact points and
    // their order and can count the exports.
    void StartDemExport(const std::vector<CVec2Temp<double>>& polygon) override { m_demExports.push_back(polygon); }
};

// globelink's recording fake that also notes the threads it is called on.
struct ThreadPlugin : FakeGEPlugin {
    // Guards the list of threads, since the calls may come from a worker while the test's thread
    // also uses the object.
    std::mutex seenLock;
    std::vector<std::thread::id> threads;
    void Seen()
    {
        std::lock_guard<std::mutex> guard(seenLock);
        threads.push_back(std::this_thread::get_id());
    }
    // The overrides share one pattern: note the calling thread first, then let the base fake
    // record the call and give its result. An entry point added without Seen() would leave AllOn
    // blind to it.
    globelink::HRESULT GetCamera(CVec3Temp<double>* c) override { Seen(); return FakeGEPlugin::GetCamera(c); }
    globelink::HRESULT SetCamera(double x, double y, double z, int m, int* moved) override
    {
        Seen();
        return FakeGEPlugin::SetCamera(x, y, z, m, moved);
    }
    globelink::HRESULT GetTerrainEnabled(int* on) override { Seen(); return FakeGEPlugin::GetTerrainEnabled(on); }
    globelink::HRESULT EnableTerrain(int on) override { Seen(); return FakeGEPlugin::EnableTerrain(on); }
    globelink::HRESULT GetStreamingPercent(float* p) override { Seen(); return FakeGEPlugin::GetStreamingPercent(p); }
    globelink::HRESULT HitTest(CPoint pt, CVec3Temp<double>* c, int* hit) override
    {
        Seen();
        return FakeGEPlugin::HitTest(pt, c, hit);
    }
    globelink::HRESULT GetSnapshotBound(double* w, double* n, double* e, double* s) override
    {
        Seen();
        return FakeGEPlugin::GetSnapshotBound(w, n, e, s);
    }
    globelink::HRESULT MoveSnapshotTo(double x, double y, int* moved) override
    {
        Seen();
        return FakeGEPlugin::MoveSnapshotTo(x, y, moved);
    }
    globelink::HRESULT Snapshot(Gdiplus::Bitmap** picture) override { Seen(); return FakeGEPlugin::Snapshot(picture); }
    // Every call on that thread.
    bool AllOn(std::thread::id id)
    {
        std::lock_guard<std::mutex> guard(seenLock);
        // all_of is true for an empty range, so the test for emptiness is needed: without it a run
        // in which no call reached the plug-in would count as having used the right thread.
        return !threads.empty() && std::all_of(threads.begin(), threads.end(), [&](auto t) { return t == id; });
    }
};

// The log's text, for the traced failures.
std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty text and no error. That lets callers poll the
    // log with SpinUntil until the wanted line turns up.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a shown host window, a trace log to search and the page's data file in the
// program folder. Tests that need the page go through Open or OpenWithPlugin, which pump events
// until the asynchronous loading has got far enough.
class GEPluginViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path home = GetProgramFolder().GetString();
        // The program folder is shared by the tests, so the copy of an earlier one may still be
        // there; without overwrite_existing copy_file would throw on it.
        fs::copy_file(fs::path(KELVAR_SHARE) / "gp.kwp", home / "gp.kwp", fs::copy_options::overwrite_existing);
        // Saved before it is replaced, and put back by TearDown. A test may therefore install a
        // loader of its own without restoring anything.
        m_previousLoader = LoadCryptData;
        LoadCryptData = ReadScrambledData;
        m_log = testing_support::MakeTempFolder("gplog") / "trace.log";
        LogOpen(m_log.string().c_str());
        m_host = std::make_unique<QWidget>();
        m_host->resize(640, 480);
        // A layout built with a widget as its parent installs itself there and belongs to that
        // widget, so the pointer need not be kept. Open reaches it through m_host->layout().
        new QStackedLayout(m_host.get());
        m_host->show();
    }
    void TearDown() override
    {
        // The view has to go before the host. Open puts it into the host's layout, which makes it
        // a child of the host; deleting the host first would delete the view too, and m_view would
        // then delete it a second time. The log stays open until both are gone.
        m_view.reset();
        m_host.reset();
        LogClose();
        LoadCryptData = m_previousLoader;
    }

    // Makes the view's window and waits for its page's setLookAt.
    TestPluginView* Open(bool withFake = true)
    {
        // A view the test has already made is kept. That allows a test to attach a side page or
        // call Locate before the page is loaded.
        if (!m_view)
            m_view = std::make_unique<TestPluginView>();
        m_view->m_bWithFake = withFake;
        EXPECT_EQ(m_view->CreateWnd(0x40000000, m_host.get(), 0xE901), 1);
        m_host->layout()->addWidget(m_view.get());
        m_view->show();
        // The page loads asynchronously, so a successful CreateWnd is not enough. The id is 0
        // until the page's setLookAt is known, and a page that never provides it makes this wait
        // run out.
        EXPECT_TRUE(SpinUntil([&] { return m_view->m_idSetLookAt != 0; })) << "the page's setLookAt";
        return m_view.get();
    }
    // Opens the view and waits for the fake plug-in to be handed over.
    TestPluginView* OpenWithPlugin()
    {
        TestPluginView* view = Open();
        // The fake's createInstance answers through setTimeout, so the object arrives after the
        // page's init has returned and needs a wait of its own.
        EXPECT_TRUE(SpinUntil([&] { return view->HasPluginObject(); })) << "SetGEPluginObject";
        return view;
    }
    // The result is compared as JSON text: a string comes back inside quotation marks, as in
    // "\"map3d\"", a missing value as "null" and a number as its plain digits.
    QString Page(const char* script) { return PageValue(m_view->page(), QString::fromUtf8(script)); }
    // Fires the plug-in's view-change-end and waits until the view is ready.
    void MakeReady()
    {
        // The fake looks the listener up by name and calls it, so the page must have registered it
        // already; call this after OpenWithPlugin. The view's render window handle turning
        // non-null is the sign that the ready message was handled.
        Page("__fake.fire('viewchangeend')");
        ASSERT_TRUE(SpinUntil([&] { return m_view->m_hRenderWnd != nullptr; })) << "the ready message";
    }

    LOADCRYPTDATA m_previousLoader = nullptr;
    fs::path m_log;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<TestPluginView> m_view;
};

} // namespace

// A Locate before the plug-in is there only keeps the position; the first
// view-change-end makes the view ready, and the ready handling flies there.
TEST_F(GEPluginViewTest, ReadyFliesToThePositionLocateKept)
{
    CDlgSidepaneGP side;
    m_view = std::make_unique<TestPluginView>();
    // Both calls come before the page exists. The view is made here by hand for that reason, and
    // OpenWithPlugin below goes on with the same object.
    m_view->AttachSidePage(&side);
    m_view->Locate(CVec3Temp<double>(116.4, 39.9, 10), 0);
    TestPluginView* view = OpenWithPlugin();
    EXPECT_EQ(Page("__fake.state.created.id"), "\"map3d\"");
    EXPECT_EQ(Page("__fake.state.lookAts.length"), "0") << "nothing flown before the plug-in is ready";
    EXPECT_FALSE(side.isEnabled());
    EXPECT_EQ(view->m_hRenderWnd, nullptr);

    MakeReady();
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.state.lookAts.length") == "1"; }));
    const double range = CCoordinate::ZoomToLookat(10.0f);
    // An entry of lookAts is longitude, latitude, range, in the order the fake's setAbstractView
    // pushes them. The third value given to Locate was a zoom level, so it is compared after
    // ZoomToLookat.
    const QJsonArray flown = QJsonDocument::fromJson(Page("__fake.state.lookAts[0]").toUtf8()).array();
    EXPECT_DOUBLE_EQ(flown[0].toDouble(), 116.4);
    EXPECT_DOUBLE_EQ(flown[1].toDouble(), 39.9);
    EXPECT_NEAR(flown[2].toDouble(), range, 1e-3);

    // The side page: enabled, the plug-in's version and options.
    EXPECT_TRUE(side.isEnabled());
    // The fake reports a fly speed of 2.5 and an exaggeration of 1.6, expected as items 5 and 3.
    // This fits half a unit per item for the speed, and 1 plus 0.2 per item for the exaggeration:
    // 1 + 3 * 0.2 = 1.6.
    ASSERT_TRUE(SpinUntil([&] { return side.GetSelectedItem(CDlgSidepaneGP::IDC_FLY_SPEED) == 5; }));
    EXPECT_EQ(side.GetSelectedItem(CDlgSidepaneGP::IDC_MODE), 0);
    EXPECT_EQ(side.GetSelectedItem(CDlgSidepaneGP::IDC_NAVIGATION), 2);
    EXPECT_EQ(side.GetSelectedItem(CDlgSidepaneGP::IDC_EXAGGERATION), 3);
    EXPECT_EQ(side.findChild<QWidget*>(ControlName(CDlgSidepaneGP::IDC_VERSION))->property("text").toString(),
              QStringLiteral("地球插件: 7.2.0.1000"));
    for (QComboBox* combo : side.findChildren<QComboBox*>())
        EXPECT_TRUE(combo->isEnabled());
    // The user's choices go to the plug-in.
    emit side.SettingChanged(CDlgSidepaneGP::IDC_NAVIGATION, 1);
    emit side.SettingChanged(CDlgSidepaneGP::IDC_FLY_SPEED, 3);
    emit side.SettingChanged(CDlgSidepaneGP::IDC_EXAGGERATION, 10);
    // The choices reach the page asynchronously but in order. Navigation item 1 arrives as 11, the
    // fake's VISIBILITY_SHOW; speed item 3 as 1.5; exaggeration item 10 as 3.
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.state.settings.length") == "3"; }));
    EXPECT_EQ(Page("__fake.state.settings"), R"([["navigation",11],["flyToSpeed",1.5],["exaggeration",3]])");

    // Once ready, a view-change-end keeps the plug-in's look-at.
    Page("(__fake.state.lon = -70.5, __fake.state.lat = -33.25, __fake.state.range = 1200, 0)");
    // The state was changed behind the view's back, as if the user had moved the globe; firing the
    // event is what makes the view read it. The chosen coordinates have exact binary forms, so
    // they can be compared with ==.
    Page("__fake.fire('viewchangeend')");
    ASSERT_TRUE(SpinUntil([&] { return view->GetViewCenter().x == -70.5; }));
    EXPECT_EQ(view->GetViewCenter().y, -33.25);
    // The centre keeps a zoom level in z, not the range, so the 1200 of the look-at is expected
    // after LookatToZoom.
    EXPECT_EQ(view->GetViewCenter().z, double(CCoordinate::LookatToZoom(1200.0f)));
    // A wait of zero: the event must already be set by the time the new centre can be seen.
    EXPECT_TRUE(view->GetViewChangeEndEvent()->Lock(0));
    // And a Locate now flies at once.
    view->Locate(CVec3Temp<double>(1, 2, 0), 0);
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.state.lookAts.length") == "2"; }));
    EXPECT_EQ(Page("__fake.state.lookAts[1]"), "[1,2,1200]") << "level 0 keeps the range";
    EXPECT_EQ(view->GetViewCenter().z, double(CCoordinate::LookatToZoom(1200.0f)));

    // A reload forgets the plug-in: the side page is disabled and says so.
    view->ReloadPage();
    // Checked without a wait, because the side page has to be disabled by the time ReloadPage
    // returns, not when the new page arrives.
    EXPECT_FALSE(side.isEnabled());
    EXPECT_EQ(side.findChild<QWidget*>(ControlName(CDlgSidepaneGP::IDC_VERSION))->property("text").toString(),
              QString::fromUtf8(CDlgSidepaneGP::MSG_NO_PLUGIN));
    // The side page is a local of this test, while the view lives on until TearDown. Detaching
    // keeps the view from holding a pointer to a destroyed page.
    view->AttachSidePage(nullptr);
}

// The three numbers of the view-change and mouse strings.
TEST(GEPluginViewParse, TriplesOfTheCallbacks)
{
    // A text needs at least two commas and three finite numbers. Text after a third comma is
    // ignored, spaces around a number are accepted, and "1,2,1e999" is refused because 1e999
    // overflows to infinity.
    const struct {
        const char* text;
        BOOL ok;
        double a, b, c;
    } rows[] = {
        {"116.5,39.25,1500", TRUE, 116.5, 39.25, 1500},
        {"-70.5, -33.25 ,0", TRUE, -70.5, -33.25, 0},
        {"1,2,3,4", TRUE, 1, 2, 3},
        {"1e2,,x", TRUE, 100, 0, 0}, // atof's reading: what is not a number is 0
        {"116.5,39.25", FALSE, 0, 0, 0},
        {"116.5", FALSE, 0, 0, 0},
        {"", FALSE, 0, 0, 0},
        {"nan,1,2", FALSE, 0, 0, 0},
        {"1,inf,2", FALSE, 0, 0, 0},
        {"1,2,1e999", FALSE, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // Filled with -1 so that a number read as 0, as in the row "1e2,,x", can be told from one
        // that was never written.
        double v[3] = {-1, -1, -1};
        EXPECT_EQ(CGEPluginView::ParseTriple(row.text, v), row.ok) << row.text;
        // For a refused text the contents of the array are left unspecified here; just the return
        // value counts.
        if (!row.ok)
            continue;
        EXPECT_EQ(v[0], row.a) << row.text;
        EXPECT_EQ(v[1], row.b) << row.text;
        EXPECT_EQ(v[2], row.c) << row.text;
    }
    // A null text has to be refused before the array is touched, which is why a null array can be
    // passed along with it.
    EXPECT_FALSE(CGEPluginView::ParseTriple(nullptr, nullptr));

    // The status bar gets the centre and the mouse's point; a text with one
    // comma leaves it alone.
    CNetStatusBar bar;
    CNetStatusBar* previous = theStatusBar;
    // The callbacks write to this global, so it points to the local bar for the length of the test
    // and is put back at the end, before the bar is destroyed.
    theStatusBar = &bar;
    CGEPluginView view;
    EXPECT_TRUE(view.OnViewChange("116.5,39.25,1500"));
    const CString centre = bar.GetCenterText();
    EXPECT_NE(centre.Find("116.5"), -1) << centre.GetString();
    // One comma is one number short. Comparing with the copy taken above shows that a refused text
    // leaves the earlier centre in place instead of clearing it.
    EXPECT_FALSE(view.OnViewChange("1,2"));
    EXPECT_STREQ(bar.GetCenterText(), centre);
    EXPECT_TRUE(view.OnMouseCoordChange("116.25,39.75,80"));
    const CString mouse = bar.GetMouseText();
    EXPECT_NE(mouse.Find("116.25"), -1) << mouse.GetString();
    EXPECT_FALSE(view.OnMouseCoordChange("3"));
    EXPECT_STREQ(bar.GetMouseText(), mouse);
    theStatusBar = previous;
}

// The bound as the plug-in's placemark "$region_bound$": made, its ring's
// points replaced by a second bound, removed by FLT_MAX and DBL_MAX; the
// features emptied; a failure of the plug-in traced in the bridge's form.
TEST_F(GEPluginViewTest, RegionBoundAndClearingOnThePluginsObjects)
{
    TestPluginView* view = OpenWithPlugin();
    // The corners are longitude then latitude, but the plug-in's points are latitude, longitude,
    // altitude: {100, 40} becomes [40,100,0]. The ring runs from the upper left corner clockwise
    // through four points and does not repeat the first.
    view->SetRegionBound({100, 40}, {101, 39});
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.bound()") != "null"; }));
    EXPECT_EQ(Page("__fake.bound()"),
              R"({"count":1,"color":"ff00ff00","points":[[40,100,0],[40,101,0],[39,101,0],[39,100,0]]})");

    view->SetRegionBound({-10.5, 5.25}, {-9.5, 4.75});
    // Waits for the new longitude and not merely for a bound: one is already there from the first
    // call, so a test against null would pass before the second call had arrived.
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.bound().points[0][1]") == "-10.5"; }));
    EXPECT_EQ(Page("__fake.bound()"),
              R"({"count":1,"color":"ff00ff00","points":[[5.25,-10.5,0],[5.25,-9.5,0],[4.75,-9.5,0],[4.75,-10.5,0]]})")
        << "the second bound replaces the points of the one placemark";

    // Both markers for "no bound" are tried because FLT_MAX widened to double is a different
    // number from DBL_MAX. The bound is made anew in each round, since the round before removed
    // it.
    for (const double none : {double(FLT_MAX), DBL_MAX}) {
        view->SetRegionBound({100, 40}, {101, 39});
        ASSERT_TRUE(SpinUntil([&] { return Page("__fake.bound()") != "null"; }));
        view->SetRegionBound({none, none}, {none, none});
        ASSERT_TRUE(SpinUntil([&] { return Page("__fake.bound()") == "null"; })) << none;
        EXPECT_EQ(Page("__fake.features.children.length"), "0");
    }

    // Several children matter here, because the fake's removeChild moves the rest down. Clearing
    // by a rising index would take "a", then "c", and leave "b".
    Page("(['a','b','c'].forEach(function (id) { __fake.features.appendChild({id: id}); }), 0)");
    view->OnClearAllDrawitems();
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.features.children.length") == "0"; }));

    // From here on the fake's getFeatures throws. The error has to travel from the page back to
    // the program, so the log is polled instead of read once.
    Page("(__fake.state.failFeatures = true, 0)");
    view->OnClearAllDrawitems();
    ASSERT_TRUE(SpinUntil([&] { return ReadFile(m_log).find("features are gone") != std::string::npos; }));
    EXPECT_NE(ReadFile(m_log).find("OpenKmz Error [0x80020009], [发生意外。], features are gone"), std::string::npos);
}

// Without a plug-in object the bound and the clearing do nothing, and the
// view is not made ready by anything.
TEST_F(GEPluginViewTest, TheRealPageSaysThePluginIsNotAvailable)
{
    TestPluginView* view = Open(false);
    // The status text appears once the page's script has run, and PageValue returns it as JSON,
    // hence the quotation marks inside the expected string.
    ASSERT_TRUE(SpinUntil([&] {
        return Page("document.getElementById('status').textContent") ==
               "\"本系统的浏览器不能加载谷歌地球插件，地球插件视图不可用。\"";
    }));
    EXPECT_FALSE(view->HasPluginObject());
    EXPECT_EQ(view->m_hRenderWnd, nullptr);
    view->SetRegionBound({100, 40}, {101, 39});
    view->Locate(CVec3Temp<double>(3, 4, 5), 0);
    EXPECT_EQ(view->GetViewCenter().x, 3) << "kept for the plug-in";
    // The page still has its setLookAt, which answers that there is no plug-in.
    EXPECT_EQ(Page("setLookAt(1, 2, 3)"), "false");
}

// Without its data file the view says so and shows a blank page.
TEST_F(GEPluginViewTest, WithoutItsDataFileTheViewSaysSo)
{
    // A null result is how the loader reports a missing file. The lambda captures nothing, as it
    // has to convert to a plain function pointer; TearDown puts the real loader back.
    LoadCryptData = [](const char*, size_t*) -> void* { return nullptr; };
    std::vector<CString> texts;
    // The answerer keeps a reference to the local texts, so it is in place just around CreateWnd,
    // where the message is raised, and the previous one is set again straight afterwards.
    auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        texts.push_back(r.text);
        return IDOK;
    });
    // Made directly and not through Open, which would wait for a setLookAt that the blank page
    // never provides. CreateWnd still has to report success.
    m_view = std::make_unique<TestPluginView>();
    EXPECT_EQ(m_view->CreateWnd(0x40000000, m_host.get(), 0xE901), 1);
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0], "文件丢失，系统无法继续运行。");
    EXPECT_TRUE(SpinUntil([&] { return m_view->page()->url() == QUrl(QStringLiteral("about:blank")); }));
    EXPECT_FALSE(m_view->IsOwnPage());
    EXPECT_EQ(m_view->m_idSetLookAt, 0);
}

// The external object answers the program's own page only.
TEST_F(GEPluginViewTest, AnotherPageCannotReachTheExternalObject)
{
    TestPluginView* view = OpenWithPlugin();
    // Starts the count from zero: the calls the program's own page made while handing over the
    // plug-in were not refused.
    EXPECT_EQ(view->m_pExternal->m_nRefused, 0);
    view->page()->setHtml(QStringLiteral("<html><body><script>"
                                         "window.external.SetGEPluginObject({});"
                                         "window.external.OnViewChange('1,2,3', function (r) { document.title = 'answered ' + r; });"
                                         "</script></body></html>"),
                          QUrl(QStringLiteral("https://other.example/")));
    // The foreign page makes two calls, SetGEPluginObject and OnViewChange, and both must be
    // counted as refused. The second also gets an answer, false, which its callback writes into
    // the title.
    ASSERT_TRUE(SpinUntil([&] { return view->m_pExternal->m_nRefused == 2; }));
    EXPECT_FALSE(view->HasPluginObject());
    EXPECT_FALSE(view->IsOwnPage());
    ASSERT_TRUE(SpinUntil([&] { return view->page()->title() == QStringLiteral("answered false"); }));
    EXPECT_NE(ReadFile(m_log).find("SetGEPluginObject refused"), std::string::npos);

    // A page that has the object deleted through the channel ends nothing
    // but the protocol, until the program's page comes again.
    view->page()->setHtml(QStringLiteral("<html><body><script>"
                                         "new QWebChannel(qt.webChannelTransport, function (c) {"
                                         "  var x = c.objects.external;"
                                         "  if (x && typeof x.deleteLater === 'function') x.deleteLater();"
                                         "  document.title = 'tried'; });"
                                         "</script></body></html>"),
                          QUrl(QStringLiteral("https://third.example/")));
    ASSERT_TRUE(SpinUntil([&] { return view->page()->title() == QStringLiteral("tried"); }));
    // The condition is never true, so this just handles events until its limit of 300 is reached.
    // It gives any effect of the attempted deletion time to show before the program's page is
    // loaded again.
    SpinUntil([] { return false; }, 300);

    // The program's page again: its calls are taken.
    view->ReloadPage();
    // The page hands over its plug-in through the external object, so seeing the plug-in again
    // also shows that the object still answers calls.
    EXPECT_TRUE(SpinUntil([&] { return view->HasPluginObject(); }));
    EXPECT_TRUE(view->m_pExternal);
}

// The page's clicks go to the visible pick dialog.
TEST_F(GEPluginViewTest, ClicksGoToThePickDialogs)
{
    TestPluginView* view = OpenWithPlugin();
    // Kind 0 is the placemark dialog and 1 the coordinate dialog. Another value returns 1 all the
    // same but creates neither.
    EXPECT_EQ(view->ShowPickDialog(2), 1) << "another kind does nothing";
    EXPECT_EQ(view->m_pPickPlacemark, nullptr);
    view->ShowPickDialog(1);
    ASSERT_NE(view->m_pPickCoordDem, nullptr);
    EXPECT_TRUE(view->m_pPickCoordDem->isVisible());

    // Builds a fake mouse event from the given fields and fires it at the page's click listener.
    // The comma expression ends in 0 so that the script yields a plain value instead of the
    // listener's result.
    auto click = [&](const char* d) {
        Page((std::string("(__fake.fire('click', __fake.mouseEvent(") + d + ")), 0)").c_str());
    };
    click("{lat: 30, lon: 120, alt: 55.5, hit: false, target: 'globe'}");
    // With the ground-only choice off, a click that missed the globe still counts. The point is
    // kept as longitude, latitude, altitude.
    ASSERT_TRUE(SpinUntil([&] { return view->m_pPickCoordDem->GetCoords().size() == 1; }));
    EXPECT_EQ(view->m_pPickCoordDem->GetCoords()[0], CVec3Temp<double>(120, 30, 55.5));
    view->m_pPickCoordDem->SetGroundOnly(TRUE);
    click("{lat: 31, lon: 121, alt: 0, hit: false, target: 'globe'}");
    click("{lat: 32, lon: 122, alt: 7, hit: true, target: 'globe'}");
    // The sky click was sent first, so had it been accepted it would be entry 1. Finding the
    // ground click's 122, 32, 7 there shows that the other was dropped and is not merely late.
    ASSERT_TRUE(SpinUntil([&] { return view->m_pPickCoordDem->GetCoords().size() == 2; }));
    EXPECT_EQ(view->m_pPickCoordDem->GetCoords()[1], CVec3Temp<double>(122, 32, 7)) << "the sky click did not count";

    view->ShowPickDialog(0);
    ASSERT_NE(view->m_pPickPlacemark, nullptr);
    // Showing one pick dialog hides the other, so that a click has a single receiver.
    EXPECT_FALSE(view->m_pPickCoordDem->isVisible());
    click("{lat: 1, lon: 2, alt: 0, hit: true, target: 'globe'}");
    click("{lat: 1, lon: 2, alt: 0, hit: true, target: 'placemark', name: '天安门 & <广场>', plon: 116.39, plat: 39.9}");
    // The click on the bare globe comes first and must add nothing. The entry carries the
    // placemark's own point, 116.39 and 39.9 with six decimals, and not the clicked position 2, 1;
    // the special characters of the name stay as they are.
    ASSERT_TRUE(SpinUntil([&] { return view->m_pPickPlacemark->GetCount() == 1; }));
    EXPECT_STREQ(view->m_pPickPlacemark->GetText(0), "天安门 & <广场>  116.390000,39.900000");
    EXPECT_EQ(view->m_pPickCoordDem->GetCoords().size(), 2u);

    // A mouse event the page could not read is a traced failure.
    EXPECT_FALSE(view->OnMouseClick(QVariantMap{{QStringLiteral("error"), QStringLiteral("getTarget failed")}}));
    EXPECT_NE(ReadFile(m_log).find("OnMouseClick [0x80020009], [发生意外。], getTarget failed"), std::string::npos);
    // So is a look-at without its position once the view is ready.
    MakeReady();
    // The map has a latitude but no longitude or range. The view must be ready first, because a
    // view-change-end before that is taken as the ready signal.
    EXPECT_FALSE(view->OnViewChangeEnd(QVariantMap{{QStringLiteral("latitude"), 1}}));
    EXPECT_NE(ReadFile(m_log).find("OnViewChangeEnd [0x80020009]"), std::string::npos);
}

// While a tool other than move is on, the plug-in sees no mouse; a left press
// goes to the tool first.
TEST_F(GEPluginViewTest, MouseIsSwallowedWhileAToolIsOn)
{
    TestPluginView* view = OpenWithPlugin();
    auto fake = std::make_shared<FakeGEPlugin>();
    // This is globelink's plug-in, separate from the scripted one in the page. The region tool
    // needs it to turn a pixel into a ground point; the page's fake is used here to count the
    // mouse moves that get through.
    view->AttachPlugin(fake);
    // WebEngine receives its input on an inner widget, which the view names as its focus proxy.
    // Sending the events there takes them along the path of real ones.
    QWidget* surface = view->focusProxy();
    ASSERT_NE(surface, nullptr);

    const QPointF at(30, 20);
    auto move = [&] {
        QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &event);
    };
    move();
    ASSERT_TRUE(SpinUntil([&] { return Page("__fake.state.mouseMoves") != "0"; })) << "the tool move lets it through";

    view->OnCmdMsg(CGEPluginView::ID_TOOL_REGION, nullptr);
    ASSERT_EQ(view->m_nTool, CGEPluginView::TOOL_REGION);
    // The earlier moves have already been counted, so the counter is cleared before the swallowed
    // ones are sent.
    Page("(__fake.state.mouseMoves = 0, 0)");
    for (int i = 0; i < 5; ++i)
        move();
    Page("0"); // the page has handled what reached it
    EXPECT_EQ(Page("__fake.state.mouseMoves"), "0");

    const struct {
        QEvent::Type type;
        BOOL swallowed;
    } rows[] = {
        {QEvent::MouseMove, TRUE},          {QEvent::MouseButtonRelease, TRUE}, {QEvent::MouseButtonDblClick, TRUE},
        {QEvent::KeyPress, FALSE},          {QEvent::FocusIn, FALSE},
    };
    for (const auto& row : rows) {
        // The object's class has to match its type, because a handler may cast the event according
        // to the type it reads.
        std::unique_ptr<QEvent> event;
        if (row.type == QEvent::KeyPress)
            event = std::make_unique<QKeyEvent>(row.type, Qt::Key_A, Qt::NoModifier);
        else if (row.type == QEvent::FocusIn)
            event = std::make_unique<QFocusEvent>(row.type);
        else
            event = std::make_unique<QMouseEvent>(row.type, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                                  Qt::NoModifier);
        EXPECT_EQ(view->PreTranslateMessage(event.get()), row.swallowed) << int(row.type);
    }
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    EXPECT_TRUE(view->PreTranslateMessage(&wheel));

    // The press adds the point under it to the free region.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 30), view->mapToGlobal(QPointF(40, 30)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The fake's ground is 1/40 degree a pixel: 40 pixels east give longitude 1.0 and 30 pixels
    // south give latitude -0.75.
    EXPECT_TRUE(view->PreTranslateMessage(&press));
    ASSERT_NE(view->m_pRegion, nullptr);
    ASSERT_EQ(view->m_pRegion->m_vCoords.size(), 1u);
    EXPECT_DOUBLE_EQ(view->m_pRegion->m_vCoords[0].x, 1.0) << "the fake's ground under (40, 30)";
    EXPECT_DOUBLE_EQ(view->m_pRegion->m_vCoords[0].y, -0.75);

    view->OnCmdMsg(CGEPluginView::ID_TOOL_MOVE, nullptr);
    EXPECT_EQ(view->m_pRegion, nullptr);
    // The very press that was swallowed above now passes, since with the move tool on the plug-in
    // is to get the mouse. Changing the tool has also dropped the unfinished region.
    EXPECT_FALSE(view->PreTranslateMessage(&press));
    move();
    EXPECT_TRUE(SpinUntil([&] { return Page("__fake.state.mouseMoves") != "0"; }));
}

// Without the plug-in the region and box tools could place no point: they
// are disabled and their commands leave the tool as it is.
TEST(GEPluginViewTools, RegionAndBoxToolsNeedThePlugin)
{
    TestPluginView view;
    for (UINT id : {CGEPluginView::ID_TOOL_REGION, CGEPluginView::ID_TOOL_MOSAIC, CGEPluginView::ID_TOOL_DEM}) {
        // OnCmdMsg has two uses: with a CCmdUI it reports the command's state, with a null pointer
        // it carries the command out. Both are tried, so a disabled command must also do nothing
        // when sent.
        CCmdUI state(id);
        view.OnCmdMsg(id, &state);
        EXPECT_FALSE(state.m_bEnabled) << id;
        view.OnCmdMsg(id, nullptr);
        EXPECT_EQ(view.m_nTool, CGEPluginView::TOOL_MOVE) << id;
    }
    view.AttachPlugin(std::make_shared<FakeGEPlugin>());
    for (UINT id : {CGEPluginView::ID_TOOL_REGION, CGEPluginView::ID_TOOL_MOSAIC, CGEPluginView::ID_TOOL_DEM}) {
        CCmdUI state(id);
        view.OnCmdMsg(id, &state);
        EXPECT_TRUE(state.m_bEnabled) << id;
        view.OnCmdMsg(id, nullptr);
        EXPECT_NE(view.m_nTool, CGEPluginView::TOOL_MOVE) << id;
        // Back to the move tool after each command, so that the next one starts from a known tool
        // and its change can be seen.
        view.OnCmdMsg(CGEPluginView::ID_TOOL_MOVE, nullptr);
    }
}

// The box tools: a band of at most 10 pixels either way is ignored; the
// dialog gets the corners' longitudes and latitudes, and so does the
// elevation export; nothing opens when the plug-in cannot place a corner.
TEST(GEPluginViewTools, BoxToolsAndTheFreeRegionsExport)
{
    TestPluginView view;
    auto fake = std::make_shared<FakeGEPlugin>();
    view.AttachPlugin(fake);

    CCmdUI state(CGEPluginView::ID_TOOL_DEM);
    view.OnCmdMsg(CGEPluginView::ID_TOOL_DEM, nullptr);
    EXPECT_EQ(view.m_nTool, CGEPluginView::TOOL_DEM);
    ASSERT_NE(view.m_pTracker, nullptr);
    view.OnCmdMsg(CGEPluginView::ID_TOOL_DEM, &state);
    EXPECT_EQ(state.m_nCheck, 1);
    view.OnCmdMsg(CGEPluginView::ID_TOOL_DEM, nullptr);
    EXPECT_EQ(view.m_nTool, CGEPluginView::TOOL_MOVE) << "a toggle";

    // The limit of 10 pixels is exclusive and holds for each direction by itself: 10 by 50 and 50
    // by 10 are ignored, 11 by 11 is accepted. The last row has its edges the wrong way round and
    // measures 40 by 30 once they are put in order.
    const struct {
        CRect band;
        bool opened;
    } bands[] = {
        {CRect(0, 0, 10, 50), false},
        {CRect(0, 0, 50, 10), false},
        {CRect(20, 20, 31, 31), true},
        {CRect(60, 45, 20, 15), true}, // drawn up and to the left
    };
    for (const auto& row : bands) {
        view.m_nRegionDialogs = 0;
        view.OnCmdMsg(CGEPluginView::ID_TOOL_MOSAIC, nullptr);
        view.m_band = row.band;
        view.OnLButtonDown(1, row.band.TopLeft());
        EXPECT_EQ(view.m_nRegionDialogs, row.opened ? 1 : 0) << row.band.left << "," << row.band.right;
        // A band that opens the dialog ends the tool, even though the answer here is IDCANCEL. One
        // that is too small leaves the tool on, so the user can draw again.
        EXPECT_EQ(view.m_nTool, row.opened ? CGEPluginView::TOOL_MOVE : CGEPluginView::TOOL_MOSAIC);
        view.OnCmdMsg(CGEPluginView::ID_TOOL_MOVE, nullptr);
    }
    // (20, 15) and (60, 45) on the fake's ground: 1/40 degree a pixel east,
    // 0.025 a pixel south.
    EXPECT_DOUBLE_EQ(view.m_dialogLt.x, 0.5);
    // These values come from the last row, whose edges were swapped. They show that the corners
    // were put in order first: 15 pixels south is -0.375 and 45 is -1.125, with the upper left
    // corner in m_dialogLt.
    EXPECT_DOUBLE_EQ(view.m_dialogLt.y, -0.375);
    EXPECT_DOUBLE_EQ(view.m_dialogBr.x, 1.5);
    EXPECT_DOUBLE_EQ(view.m_dialogBr.y, -1.125);

    view.OnCmdMsg(CGEPluginView::ID_TOOL_DEM, nullptr);
    view.m_band = CRect(20, 15, 60, 45);
    view.m_nDialogAnswer = IDOK;
    view.OnLButtonDown(1, CPoint(20, 15));
    ASSERT_EQ(view.m_demExports.size(), 1u);
    // A box is exported as a closed ring of five points, clockwise from the upper left corner,
    // with the first repeated at the end.
    const std::vector<CVec2Temp<double>> ring = {{0.5, -0.375}, {1.5, -0.375}, {1.5, -1.125}, {0.5, -1.125}, {0.5, -0.375}};
    EXPECT_EQ(view.m_demExports[0], ring);

    // With the plug-in failing no corner can be placed, so neither the dialog nor the export may
    // happen, yet the tool still returns to move.
    fake->failEveryCall = true;
    view.m_nRegionDialogs = 0;
    view.OnCmdMsg(CGEPluginView::ID_TOOL_DEM, nullptr);
    view.OnLButtonDown(1, CPoint(20, 15));
    EXPECT_EQ(view.m_nRegionDialogs, 0);
    EXPECT_EQ(view.m_demExports.size(), 1u);
    EXPECT_EQ(view.m_nTool, CGEPluginView::TOOL_MOVE);
    // The free region adds no point the plug-in could not place.
    view.OnCmdMsg(CGEPluginView::ID_TOOL_REGION, nullptr);
    view.OnLButtonDown(1, CPoint(5, 5));
    // The region is created with its first placed point, so a failed press leaves no empty region
    // behind. The tool stays on, and the presses further down go on using it.
    EXPECT_EQ(view.m_pRegion, nullptr);
    fake->failEveryCall = false;

    // The free region's elevation export: at least two points and a method.
    COption options;
    COption* previous = theOption;
    theOption = &options;
    // The export command also depends on this setting: method 0 disables it however many points
    // there are. The option object is a local, so the global pointer is put back at the end.
    options.m_ContourOutput.m_nMethod = 1;
    view.OnLButtonDown(1, CPoint(0, 0));
    CCmdUI exportState(CGEPluginView::ID_REGION_DEM_EXPORT);
    view.OnCmdMsg(CGEPluginView::ID_REGION_DEM_EXPORT, &exportState);
    EXPECT_FALSE(exportState.m_bEnabled) << "one point";
    view.OnLButtonDown(1, CPoint(40, 0));
    view.OnLButtonDown(1, CPoint(40, 30));
    // The same state object is asked again after each change, so the view has to write m_bEnabled
    // both ways and not just clear it.
    view.OnCmdMsg(CGEPluginView::ID_REGION_DEM_EXPORT, &exportState);
    EXPECT_TRUE(exportState.m_bEnabled);
    options.m_ContourOutput.m_nMethod = 0;
    view.OnCmdMsg(CGEPluginView::ID_REGION_DEM_EXPORT, &exportState);
    EXPECT_FALSE(exportState.m_bEnabled) << "method 0";
    options.m_ContourOutput.m_nMethod = 1;
    view.OnCmdMsg(CGEPluginView::ID_REGION_DEM_EXPORT, nullptr);
    ASSERT_EQ(view.m_demExports.size(), 2u);
    // Unlike the box, the free region is passed as it was clicked, three points without the first
    // repeated. The pixels (40, 0) and (40, 30) become (1, 0) and (1, -0.75).
    const std::vector<CVec2Temp<double>> region = {{0, 0}, {1, 0}, {1, -0.75}};
    EXPECT_EQ(view.m_demExports[1], region);
    EXPECT_EQ(view.m_pRegion, nullptr);
    EXPECT_EQ(view.m_nTool, CGEPluginView::TOOL_MOVE);
    theOption = previous;
}

// "init() {" of the page gets the planet's database; the host is a setting
// and nothing but a host name with a port gets into the page.
TEST(GEPluginViewPage, PlanetRewrite)
{
    const CString page = "<script>function init() {\n  google.earth.createInstance('map3d', initCallback, failureCallback);\n}\n"
                         "function other() { return 1; }</script>";
    // The whole body of init is replaced, line breaks included, up to its closing brace. The
    // function behind it must come through unchanged.
    const CString mars =
        "<script>function init() {document.getElementById('map3d').innerHTML = '';google.earth.createInstance('map3d', "
        "initCallback, failureCallback,{database:'http://planets.example:8080/?db=mars'});}\n"
        "function other() { return 1; }</script>";
    // Planet 0 leaves the page alone whatever the host. An empty host, one with quotes and script,
    // and one with a path all leave it alone too, since the host is written into a quoted string
    // of the page's script.
    const struct {
        int planet;
        const char* host;
        CString expected;
    } rows[] = {
        {0, "planets.example:8080", page},
        {1, "planets.example:8080", mars},
        {1, "", page},
        {1, "x');alert(1);//", page},
        {1, "planets.example/path", page},
    };
    for (const auto& row : rows)
        EXPECT_STREQ(CGEPluginView::RewritePlanetPage(page, row.planet, row.host), row.expected)
            << row.planet << " " << row.host;
    EXPECT_NE(CGEPluginView::RewritePlanetPage(page, 2, "moon.example").Find("{database:'http://moon.example/?db=moon'});}"),
              -1);
    // Without the "init() {" to look for, the page comes back unchanged.
    EXPECT_STREQ(CGEPluginView::RewritePlanetPage("<script>function start() {}</script>", 1, "h"),
                 "<script>function start() {}</script>");

    // The program's page has the function, and only the creation changes.
    std::ifstream in(testing_support::SourceFolder() / ".." / "data" / "pages" / "gp.html");
    std::stringstream text;
    text << in.rdbuf();
    const CString gp(text.str().c_str());
    // The rewrite depends on this exact spelling in the page file. Should the page be reformatted,
    // this fails first and explains the failures of the comparisons after it.
    ASSERT_NE(gp.Find("function init() {"), -1);
    const CString moon = CGEPluginView::RewritePlanetPage(gp, 2, "planets.example");
    EXPECT_NE(moon.Find("function init() {document.getElementById('map3d').innerHTML = '';google.earth.createInstance("
                        "'map3d', initCallback, failureCallback,{database:'http://planets.example/?db=moon'});}"),
              -1);
    // The page may grow by exactly the length of the new body less that of the old one. Together
    // with the search above this catches text lost or added elsewhere in the page.
    EXPECT_EQ(moon.GetLength() - gp.GetLength(),
              CString("document.getElementById('map3d').innerHTML = '';google.earth.createInstance('map3d', initCallback, "
                      "failureCallback,{database:'http://planets.example/?db=moon'});")
                      .GetLength() -
                  CString("\n  google.earth.createInstance('map3d', initCallback, failureCallback);\n").GetLength());
}

// The planet's page as the view shows it, with the setting in services.ini.
TEST_F(GEPluginViewTest, PlanetPageCreatesThePluginOnItsDatabase)
{
    COption options;
    options.m_GoogleEarth.m_nPlanet = 1;
    COption* previousOption = theOption;
    // Option and services both have to be in place before the view loads its page, because the
    // planet and the host are written into the page's text.
    theOption = &options;
    const fs::path home = GetProgramFolder().GetString();
    // The stream is a temporary, destroyed at the end of this statement. The file is thus flushed
    // and closed before CServices is constructed to read it.
    std::ofstream(home / CServices::FILE_NAME) << "PlanetDatabaseHost=planets.example\n";
    CServices services((home.string() + "/").c_str());
    CServices* previousServices = theServices;
    theServices = &services;

    OpenWithPlugin();
    EXPECT_EQ(Page("__fake.state.created.options"), R"({"database":"http://planets.example/?db=mars"})");
    // The view goes before the two globals are restored and the local option and services objects
    // are destroyed. TearDown then finds an empty pointer, which it can reset without effect.
    m_view.reset();
    theServices = previousServices;
    theOption = previousOption;
}

// The bridge's requests sent from a worker reach the plug-in on the view's
// thread; those of the view's own thread run at once.
TEST(GEPluginViewRequests, CodesOfOtherThreadsRunOnTheViewsThread)
{
    CGEPluginView view;
    auto fake = std::make_shared<ThreadPlugin>();
    fake->streaming = 73.5f;
    view.AttachPlugin(fake);

    // Filled in by the worker and read by the test after join, so it needs no lock. The flag sent
    // starts as TRUE and is turned off by the first request that fails.
    struct Results {
        LRESULT result[9] = {};
        CVec2Temp<double> c2;
        CVec3Temp<double> c3;
        std::vector<CVec3Temp<double>> many;
        float percent = 0;
        double west = 0, north = 0, east = 0, south = 0;
        BOOL sent = TRUE;
    } r;
    // Tells the test's thread when to stop handling events. It cannot simply join the worker,
    // because the requests wait for this very thread to take them.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        double lon = 3, lat = 4, alt = 500, mlon = 10, mlat = 20;
        int mode = 1, terrain = 1;
        CPoint pt(40, 30);
        std::vector<CPoint> pts = {CPoint(0, 0), CPoint(40, 30)};
        // One row for each request code, holding pointers to its arguments and to the places for
        // its results; slots left out are null. They point to variables of the worker and of r, so
        // these have to outlive the call.
        void* fields[9][4] = {
            {}, {}, {&lon, &lat, &alt, &mode}, {&pt, &r.c2}, {&pt, &r.c3}, {&pts, &r.many},
            {&mlon, &mlat, nullptr, nullptr}, {&r.percent}, {&terrain},
        };
        for (int code = 0; code <= 8; ++code) {
            GP_REQUEST_BLOCK block;
            for (int i = 0; i < 4; ++i)
                block.field[i] = fields[code][i];
            // Once a request has failed, the && skips the later ones, so no result is taken for a
            // request that was really sent.
            r.sent = r.sent && view.SendPluginRequest(code, block);
            r.result[code] = block.result;
        }
        GP_REQUEST_BLOCK unknown;
        // Code 9 has no meaning to the view, yet sending it succeeds. The expected list of calls
        // at the end shows that nothing reached the plug-in because of it.
        r.sent = r.sent && view.SendPluginRequest(9, unknown);
        // The bridge's own calls take the same way.
        view.GetSnapshotCoordBound(r.west, r.north, r.east, r.south);
        done = true;
    });
    // Handles this thread's events while waiting, which is what lets the worker's requests run
    // here.
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_TRUE(r.sent);
    EXPECT_TRUE(fake->AllOn(std::this_thread::get_id()));
    EXPECT_EQ(r.result[0], 1) << "PushCamera";
    EXPECT_EQ(r.result[1], 0) << "PopCamera: back where it was, the camera did not move";
    EXPECT_EQ(r.result[2], 1) << "SetCameraParam moved";
    EXPECT_EQ(r.result[3], 1);
    // The ground under (40, 30) seen from (3, 4): one snapshot area east and south.
    EXPECT_DOUBLE_EQ(r.c2.x, 4);
    // The camera stands at (3, 4) after code 2, so the point is counted from there: 40 pixels east
    // give 3 + 1 = 4, and 30 pixels south give 4 - 0.75 = 3.25.
    EXPECT_DOUBLE_EQ(r.c2.y, 3.25);
    EXPECT_DOUBLE_EQ(r.c3.x, 4);
    EXPECT_EQ(r.many.size(), 2u);
    EXPECT_EQ(r.result[6], 1) << "MoveLT";
    EXPECT_EQ(r.percent, 73.5f);
    EXPECT_EQ(r.result[8], 1);
    EXPECT_EQ(fake->terrain, 1);
    EXPECT_EQ(r.west, 10) << "after the move";
    EXPECT_EQ(r.north, 20);
    // The order follows the codes, so it also shows that no request overtook another. The
    // streaming percentage leaves no entry in this list; its value, checked above, is the evidence
    // for it.
    const std::vector<std::string> expected = {"GetCamera", "SetCamera 0.000000,0.000000,1000.000000",
                                               "SetCamera 3.000000,4.000000,500.000000", "HitTest 40,30", "HitTest 40,30",
                                               "HitTest 0,0", "HitTest 40,30", "MoveSnapshotTo 10.000000,20.000000",
                                               "EnableTerrain 1", "GetSnapshotBound"};
    EXPECT_EQ(fake->calls, expected);
}

// A request the view's thread does not take in time fails, and never runs
// afterwards (its arguments are gone by then).
TEST(GEPluginViewRequests, ARequestNotTakenInTimeNeverRuns)
{
    CGEPluginView view;
    auto fake = std::make_shared<FakeGEPlugin>();
    view.AttachPlugin(fake);
    // Starts as TRUE so that the FALSE expected later must have come from the call itself.
    BOOL pushed = TRUE;
    std::thread worker([&] { pushed = view.PushCamera(); });
    worker.join(); // the view's thread handles no event meanwhile
    EXPECT_FALSE(pushed);
    // Gives a request that is still queued every chance to run now. The empty list of calls then
    // shows that it was withdrawn when the worker stopped waiting, and not just delayed.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(fake->calls.empty());
    EXPECT_TRUE(view.PushCamera()) << "on its own thread at once";
}

// The snapshot mosaic's worker on its own thread with the view as its bridge:
// every call reaches the plug-in on the view's thread, and the cells are
// joined.
TEST(GEPluginViewRequests, TheSnapshotMosaicOnAWorkerUsesThePluginOnTheViewsThread)
{
    const fs::path root = testing_support::MakeTempFolder("gpmosaicview");
    fs::create_directories(root / "temp");
    COption options;
    // The folder is passed with its closing slash, in the form it is also handed to the mosaic
    // below.
    options.m_strTempPath = ((root / "temp").string() + "/").c_str();
    options.m_bLog = 0;
    COption* previousOption = theOption;
    theOption = &options;
    std::vector<std::string> messages;
    auto previousBox = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        messages.push_back(r.text.GetString());
        return IDOK;
    });
    // Replaces the opening of finished files, so that the test starts no other program on the
    // machine.
    auto previousShell = SetShellOpener([](const QUrl&) { return true; });

    CGEPluginView view;
    auto fake = std::make_shared<ThreadPlugin>();
    fake->com = &view;
    view.AttachPlugin(fake);
    CGPMosaicExport mosaic(view, options.m_strTempPath);
    GP_MOSAIC_PARAMS params;
    params.strPath = (root / "map.png").string().c_str();
    params.nw = {0, 0};
    params.se = {2.5, -1.0};
    params.fAltitude = 1000;
    // The snapshot area is 1 degree by 0.75 on the fake's ground of 1/40 degree a pixel. The box
    // of 2.5 by 1.0 degrees then needs 3 columns and 2 rows: 6 cells, joined to a picture of 3 *
    // 40 = 120 by 2 * 30 = 60 pixels.
    params.renderSize = CSize(40 + 88, 30 + 163); // a snapshot area of 40 x 30 pixels
    CThreadEx thread;
    // The value -1 means that the worker is still running; any other value ends the wait below.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = mosaic.Run(params, thread); });
    const bool ended = SpinUntil([&] { return result.load() != -1; }, 120000);
    // Joined before the fatal assertion: leaving the test with a joinable std::thread would end
    // the whole process.
    worker.join();
    ASSERT_TRUE(ended);

    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(mosaic.m_nSnapped, 6);
    EXPECT_TRUE(fake->AllOn(std::this_thread::get_id()));
    const QImage joined(QString::fromUtf8(params.strPath.GetString()));
    EXPECT_EQ(joined.size(), QSize(120, 60));
    EXPECT_EQ(messages, std::vector<std::string>{CGPMosaicExport::MSG_DONE});

    // The answerer refers to the local list of messages and the option pointer to a local object,
    // so the globals are all restored before these go out of scope.
    SetShellOpener(previousShell);
    SetMessageBoxAnswerer(previousBox);
    theOption = previousOption;
}

/*
 * Hosts the globe page in a web view and joins it to the program in both directions. Page calls
 * arrive through the web channel at CGEPluginExternal, which lets them reach CGEPluginView only
 * while the view shows its own page. The other way, RunPluginScript calls the injected bridge and
 * CallSetLookAt the page's own function. ReloadPage starts a cycle: the document loads, setLookAt
 * is looked up, the plug-in object is reported, and the first finished view change triggers
 * OnPluginReady. m_vLookAt keeps longitude, latitude and range throughout. Mouse tools filter the
 * events of the page's child widgets to draw regions and start exports.
 */
#include "app/views/GEPluginView.h"

#include "app/views/GPMosaicExport.h"
#include "app/views/PluginText.h"

#include "globelink/DlgGEPickCoordDem.h"
#include "globelink/DlgGEPickPlacemark.h"
#include "globelink/DlgSidepaneGP.h"

#include "basekit/FileUtil.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Trace.h"
#include "basekit/Tracker.h"
#include "geodex/Coordinate.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "opt/Option.h"
#include "opt/PageGuard.h"
#include "opt/Services.h"
#include "planview/DIPolySelect.h"
#include "planview/DlgRegion.h"
#include "webfetch/NetStatusBar.h"
#include "win/MessageBox.h"
#include "win/WindowMessage.h"

#include <QBuffer>
#include <QChildEvent>
#include <QImage>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// The program's side of the page's protocol, put into every document of the
// view before its own scripts run: window.external forwards the six methods
// through the web channel (describing the plug-in's objects as plain values,
// since objects do not cross it), and __kelvarGP holds the plug-in object the
// page handed over and runs the program's operations on its KML objects.
// Each operation answers {ok: true} or {error: text}.
const char* const kExternalScript = R"JS(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel !== 'function') return;
  var remote = null, queue = [], plugin = null;
  function send(name, args, done) {
    if (!remote) { queue.push([name, args, done]); return; }
    var f = remote[name];
    if (typeof f !== 'function') return;
    f.apply(remote, typeof done === 'function' ? args.concat([done]) : args);
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    remote = channel.objects.external || null;
    var waiting = queue; queue = [];
    for (var i = 0; i < waiting.length; ++i) send(waiting[i][0], waiting[i][1], waiting[i][2]);
  });
  function failure(e) { return String(e && e.message ? e.message : e); }
  function lookAtOf(la) {
    try {
      return {latitude: la.getLatitude(), longitude: la.getLongitude(), range: la.getRange()};
    } catch (e) { return {error: failure(e)}; }
  }
  function mouseOf(ev) {
    var d = {};
    try {
      d.latitude = ev.getLatitude(); d.longitude = ev.getLongitude(); d.altitude = ev.getAltitude();
      d.didHitGlobe = !!ev.getDidHitGlobe();
      var t = ev.getTarget();
      d.targetType = t ? String(t.getType()) : '';
      if (t && d.targetType === 'KmlPlacemark') {
        var g = t.getGeometry();
        if (g && g.getType() === 'KmlPoint') {
          d.name = String(t.getName()); d.pointLongitude = g.getLongitude(); d.pointLatitude = g.getLatitude();
        }
      }
    } catch (e) { d.error = failure(e); }
    return d;
  }
  var external = {
    SetGEPluginObject: function (p, done) { plugin = p || null; send('SetGEPluginObject', [plugin !== null], done); },
    OnViewChange: function (text, done) { send('OnViewChange', [String(text)], done); },
    OnViewChangeEnd: function (la, done) { send('OnViewChangeEnd', [lookAtOf(la)], done); },
    OnMouseCoordChange: function (text, done) { send('OnMouseCoordChange', [String(text)], done); },
    OnMouseClick: function (ev, done) { send('OnMouseClick', [mouseOf(ev)], done); },
    OnMouseMove: function (ev, done) { send('OnMouseMove', [null], done); }
  };
  try { Object.defineProperty(window, 'external', {value: external, configurable: false, writable: false}); }
  catch (e) { window.external = external; }
  function run(op) {
    return function () {
      if (!plugin) return {error: 'no plug-in object'};
      try { var r = op.apply(null, arguments); return r === undefined ? {ok: true} : r; }
      catch (e) { return {error: failure(e)}; }
    };
  }
  var ops = {
    removeRegionBound: run(function (id) {
      var old = plugin.getElementById(id);
      if (old) plugin.getFeatures().removeChild(old);
    }),
    setRegionBound: run(function (id, color, west, north, east, south) {
      var corners = [[north, west], [north, east], [south, east], [south, west]];
      var old = plugin.getElementById(id);
      if (old) {
        var c = old.getGeometry().getOuterBoundary().getCoordinates();
        for (var i = 0; i < 4; ++i) c.setLatLngAlt(i, corners[i][0], corners[i][1], 0);
        return;
      }
      var ring = plugin.createLinearRing('');
      for (var k = 0; k < 4; ++k) ring.getCoordinates().pushLatLngAlt(corners[k][0], corners[k][1], 0);
      var polygon = plugin.createPolygon('');
      polygon.setOuterBoundary(ring);
      var placemark = plugin.createPlacemark(id);
      placemark.setGeometry(polygon);
      placemark.setStyleSelector(plugin.createStyle(''));
      placemark.getStyleSelector().getLineStyle().getColor().set(color);
      plugin.getFeatures().appendChild(placemark);
    }),
    clearAll: run(function () {
      var features = plugin.getFeatures();
      for (var n = 0; n < 100000; ++n) {
        var first = features.getFirstChild();
        if (!first) return;
        features.removeChild(first);
      }
      throw new Error('the features do not go');
    }),
    readyInfo: run(function () {
      var options = plugin.getOptions();
      return {ok: true, version: String(plugin.getPluginVersion()), flyToSpeed: options.getFlyToSpeed(),
              exaggeration: options.getTerrainExaggeration()};
    }),
    applySetting: run(function (what, value) {
      if (what === 'mode') plugin.getOptions().setMapType(value === 0 ? plugin.MAP_TYPE_EARTH : plugin.MAP_TYPE_SKY);
      else if (what === 'navigation')
        plugin.getNavigationControl().setVisibility([plugin.VISIBILITY_HIDE, plugin.VISIBILITY_SHOW, plugin.VISIBILITY_AUTO][value]);
      else if (what === 'flyToSpeed') plugin.getOptions().setFlyToSpeed(value);
      else if (what === 'exaggeration') plugin.getOptions().setTerrainExaggeration(value);
    }),
    held: function () { return plugin !== null; }
  };
  Object.defineProperty(window, '__kelvarGP', {value: Object.freeze(ops), configurable: false, writable: false});
})();
)JS";

constexpr const char* kExternalObject = "external";

// The JSON text of the value, so that no text can break out of a script.
QString JsonArguments(const QVariantList& args)
{
    // The result is a JSON array such as ["navigation",2], which RunPluginScript can hand directly
    // to apply() as the argument list.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact));
}

// Leaves out untouched on failure, so a caller reading several fields has to test each answer
// before using any of them.
bool ReadNumber(const QVariantMap& map, const char* key, double& out)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !v.isValid() || v.typeId() == QMetaType::QString || !std::isfinite(d))
        return false;
    out = d;
    return true;
}

// An unreadable file gives an empty string, the same answer as an empty file.
QString ReadScriptFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Draws the free region over the page; the mouse goes through it.
class CRegionOverlay : public QWidget {
public:
    explicit CRegionOverlay(CGEPluginView* view) : QWidget(view), m_view(view)
    {
        // Presses have to reach the page's widget below, because that is where the view's event
        // filter picks them up for the tools.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // DeleteRegion sets this pointer to null and then asks for a repaint, so drawing nothing
        // here is what wipes the old polygon.
        if (!m_view->m_pRegion)
            return;
        std::vector<CVec2Temp<double>> ring;
        // The points are mouse positions in view coordinates. They fall in the right place only
        // while the overlay covers the whole view, which the resize branch in event() and
        // OnLButtonDown see to.
        m_view->m_pRegion->GetDrawPoints(ring);
        if (ring.empty())
            return;
        QPolygonF polygon;
        for (const auto& p : ring)
            polygon << QPointF(p.x, p.y);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.setBrush(QColor(255, 0, 0, 48));
        // drawPolygon joins the last point to the first by itself, so the ring needs no repeated
        // end point.
        painter.drawPolygon(polygon);
    }

private:
    CGEPluginView* m_view;
};

} // namespace

// ---------------------------------------------------------------- external

CGEPluginExternal::CGEPluginExternal(CGEPluginView* view) : QObject(view), m_view(view) {}

// Asked before each forwarded call, because the injected script runs in every document the view
// loads, including one the page navigated to. A refusal is counted and traced, and the view is not
// touched.
bool CGEPluginExternal::Allowed(const char* method)
{
    if (m_view->IsOwnPage())
        return true;
    ++m_nRefused;
    AfxTraceTime("plug-in view: %s refused to a page that is not the program's own", method);
    return false;
}

// Common path of the channel's slots. The page receives false in three cases it cannot tell apart:
// the call was refused, it threw, or the view's handler answered FALSE.
bool CGEPluginExternal::Call(const char* method, const std::function<BOOL()>& call)
{
    if (!Allowed(method))
        return false;
    // A failure must not end the page's handler: it is traced and answered.
    try {
        return call() != FALSE;
    } catch (const std::exception& e) {
        m_view->TracePageFailure(method, e.what());
    } catch (...) {
        m_view->TracePageFailure(method, "unknown failure");
    }
    return false;
}

bool CGEPluginExternal::SetGEPluginObject(const QVariant& plugin)
{
    // The variant is a boolean, not the plug-in itself: the script keeps the object on its side
    // and sends only whether there is one.
    return Call("SetGEPluginObject", [&] { return m_view->SetGEPluginObject(plugin); });
}

bool CGEPluginExternal::OnViewChange(const QString& text)
{
    // The UTF-8 buffer is a temporary that lives until this call returns, so the view's handler
    // must not keep the pointer.
    return Call("OnViewChange", [&] { return m_view->OnViewChange(text.toUtf8().constData()); });
}

bool CGEPluginExternal::OnViewChangeEnd(const QVariant& lookAt)
{
    return Call("OnViewChangeEnd", [&] { return m_view->OnViewChangeEnd(lookAt); });
}

bool CGEPluginExternal::OnMouseCoordChange(const QString& text)
{
    return Call("OnMouseCoordChange", [&] { return m_view->OnMouseCoordChange(text.toUtf8().constData()); });
}

bool CGEPluginExternal::OnMouseClick(const QVariant& event)
{
    return Call("OnMouseClick", [&] { return m_view->OnMouseClick(event); });
}

bool CGEPluginExternal::OnMouseMove(const QVariant& event)
{
    // The injected script sends null for each move and describes nothing of the event, so no
    // coordinates can be read from it.
    return Call("OnMouseMove", [&] { return m_view->OnMouseMove(event); });
}

// ---------------------------------------------------------------- the view

CGEPluginView::CGEPluginView()
{
    theGpCom = this;
    SetRequestWindow(this);
    m_pExternal = new CGEPluginExternal(this);
    // Queued, so that the look-up (which waits for the page) never runs
    // inside the engine's own signal.
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool) { OnDocumentComplete(); }, Qt::QueuedConnection);
    // A new document holds no plug-in object.
    connect(page(), &QWebEnginePage::loadStarted, this, [this] {
        m_bPluginObject = false;
        m_hRenderWnd = nullptr;
    });
    m_overlay = new CRegionOverlay(this);
}

CGEPluginView::~CGEPluginView()
{
    SetRequestWindow(nullptr);
    // Another view may have registered itself since, and its pointer must survive the destruction
    // of this one.
    if (theGpCom == this)
        theGpCom = nullptr;
    delete m_pTracker;
    delete m_pRegion;
    delete m_pPickPlacemark;
    delete m_pPickCoordDem;
    ReleaseScript();
    // The channel and the guard are held by unique_ptr members, which are destroyed after this
    // body but before the base class that owns the page. Detaching them here keeps the page from
    // using freed objects.
    page()->setWebChannel(nullptr);
    page()->setUrlRequestInterceptor(nullptr);
}

// Has to run before the first page is loaded, since a script in the collection takes effect only
// in documents created after its insertion.
void CGEPluginView::InstallExternal()
{
    m_channel = std::make_unique<QWebChannel>();
    m_channel->registerObject(QString::fromLatin1(kExternalObject), m_pExternal);
    page()->setWebChannel(m_channel.get());
    QWebEngineScript script;
    script.setName(QStringLiteral("kelvar-external"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's own scripts run in. In an isolated world they would not
    // see window.external or __kelvarGP.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // The channel library goes first because the bridge checks for QWebChannel at once. If the
    // library could not be read, the bridge returns early and defines neither window.external nor
    // __kelvarGP.
    script.setSourceCode(ReadScriptFile(":/qtwebchannel/qwebchannel.js") + QString::fromUtf8(kExternalScript));
    page()->scripts().insert(script);
}

// The order matters: the guard and the bridge are in place before any address is set, and the side
// page is attached before ReloadPage so that it is disabled while the plug-in loads. The first and
// last parameters are ignored.
int CGEPluginView::CreateWnd(unsigned long, QWidget* parent, unsigned int)
{
    setParent(parent);
    setGeometry(0, 0, 500, 500);
    // The control id is the view type, whatever id was given.
    SetDlgCtrlID(this, VIEW_GEPLUGIN);
    // The page is ours: it reaches no file and no network.
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_guard = std::make_unique<CPageGuard>(QString(), QString(), false);
    page()->setUrlRequestInterceptor(m_guard.get());
    InstallExternal();
    if (theLeftBar && theOption)
        AttachSidePage(theLeftBar->GetView(CDlgSidepaneGP::Caption(theOption->m_GoogleEarth.GetPlanetName())));
    setUrl(QUrl(QStringLiteral("about:blank")));
    ReloadPage();
    return 1;
}

void CGEPluginView::GetViewLayers(std::vector<int>& out) { out.push_back(VIEW_GEPLUGIN); }

// Null when no side page is attached or when it is of another type, so callers test the result
// before use.
CDlgSidepaneGP* CGEPluginView::SidePage() const { return dynamic_cast<CDlgSidepaneGP*>(m_pSidePage); }

// The old page is disconnected first, so a replaced side page can no longer change settings, and
// attaching the same page twice does not apply each change twice. Null or a page of another type
// just leaves the view without one.
void CGEPluginView::AttachSidePage(QWidget* page)
{
    if (CDlgSidepaneGP* old = SidePage())
        disconnect(old, nullptr, this, nullptr);
    m_pSidePage = page;
    if (CDlgSidepaneGP* side = SidePage())
        connect(side, &CDlgSidepaneGP::SettingChanged, this, &CGEPluginView::ApplySetting);
    UpdateStatus();
}

// Turns a list index from the side page into the plug-in's value. A negative index means that
// nothing is selected, and without a plug-in object there is nothing to set, so both are dropped.
void CGEPluginView::ApplySetting(UINT id, int item)
{
    if (!m_bPluginObject || item < 0)
        return;
    switch (id) {
    case CDlgSidepaneGP::IDC_MODE: RunPluginScript("applySetting", {QStringLiteral("mode"), item}, TRACE_KML); break;
    case CDlgSidepaneGP::IDC_NAVIGATION:
        // The script uses the index in an array of three visibilities: 0 hides the control, 1
        // shows it, 2 leaves it automatic. A higher index would pass undefined to the plug-in.
        if (item <= 2)
            RunPluginScript("applySetting", {QStringLiteral("navigation"), item}, TRACE_KML);
        break;
    case CDlgSidepaneGP::IDC_FLY_SPEED:
        // List steps are half units, so item 3 sets speed 1.5. OnPluginReady does the reverse, 1.5
        // * 2 = 3, and the two formulas must change together.
        RunPluginScript("applySetting", {QStringLiteral("flyToSpeed"), item / 2.0}, TRACE_KML);
        break;
    case CDlgSidepaneGP::IDC_EXAGGERATION:
        // List steps are fifths above 1, so item 5 sets 1.0 + 5 / 5.0 = 2.0. OnPluginReady goes
        // back with (2.0 - 1) * 5 = 5.
        RunPluginScript("applySetting", {QStringLiteral("exaggeration"), 1.0 + item / 5.0}, TRACE_KML);
        break;
    default: break;
    }
}

// An empty string means that the data could not be loaded, which ReloadPage reports to the user.
CString CGEPluginView::LoadPage()
{
    size_t length = 0;
    void* data = LoadCryptData(PAGE_DATA, &length);
    if (!data)
        return CString();
    // Built from the given length, so the buffer needs no terminating zero. The buffer belongs to
    // this function and is released with free once the text is taken.
    CString text(static_cast<const char*>(data), int(length));
    std::free(data);
    return text;
}

// Replaces the body of the page's init function with one that opens a planet database on the given
// host. If a precondition fails (no planet chosen, an unusable host, the function or its closing
// brace not found), the page comes back unchanged and shows what it would have shown anyway.
CString CGEPluginView::RewritePlanetPage(const CString& page, int planet, const char* host)
{
    if (planet <= 0)
        return page;
    // The host is pasted into a single-quoted script string, so quotes and slashes must not get
    // through. A name with dots, hyphens and a port of one to five digits passes, such as
    // localhost:8080; one with a scheme in front fails on its slashes.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    const QString h = QString::fromUtf8(host ? host : "");
    if (h.isEmpty() || !hostName.match(h).hasMatch()) {
        AfxTraceTime("plug-in view: no planet database, the setting %s is %s", PLANET_HOST_KEY,
                     h.isEmpty() ? "empty" : "not a host name");
        return page;
    }
    const int at = page.Find(INIT_FUNCTION);
    if (at < 0)
        return page;
    const int bodyStart = at + int(std::strlen(INIT_FUNCTION));
    // Takes the first closing brace after the function's start as its end, so the body being
    // replaced must not contain a brace of its own. Otherwise the rest of that body would be left
    // behind the new one.
    const int bodyEnd = page.Find('}', bodyStart);
    if (bodyEnd < 0)
        return page;
    CString body = "document.getElementById('map3d').innerHTML = '';";
    body += "google.earth.createInstance('map3d', initCallback, failureCallback,{database:'";
    body += "http://" + CString(h.toUtf8().constData()) + "/?db=";
    // Planet 1 selects mars and every higher number moon. The brace found above is kept, because
    // Mid(bodyEnd) starts with it and so closes the function.
    body += planet == 1 ? "mars'});" : "moon'});";
    return page.Left(bodyStart) + body + page.Mid(bodyEnd);
}

// Returns the logo as a data address, so the page can show it without loading a file. If the image
// cannot be read or encoded the result is empty, and ReloadPage then puts nothing in place of the
// marker.
CString CGEPluginView::LogoDataUrl()
{
    QImage logo(QString::fromUtf8((RootFolder() + "images/logo.png").GetString()));
    if (logo.isNull())
        return CString();
    // The loop below treats each scan line as an array of QRgb, which holds only for a format with
    // 32 bits per pixel.
    logo = logo.convertToFormat(QImage::Format_ARGB32);
    // The near-white of the logo's background is its colour key.
    for (int y = 0; y < logo.height(); ++y) {
        // Only fully opaque pixels with all three channels at 254 or more become transparent:
        // (254, 255, 254) goes, while (253, 255, 255) stays.
        QRgb* line = reinterpret_cast<QRgb*>(logo.scanLine(y));
        for (int x = 0; x < logo.width(); ++x)
            if (qAlpha(line[x]) == 255 && qRed(line[x]) >= 0xfe && qGreen(line[x]) >= 0xfe && qBlue(line[x]) >= 0xfe)
                line[x] = 0;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!logo.save(&buffer, "PNG"))
        return CString();
    return CString("data:image/png;base64,") + CString(png.toBase64().constData());
}

// Puts the view back to its state before the plug-in was ready and loads the page anew, for
// example after a change of planet. m_vLookAt is kept, so OnPluginReady can return to the same
// place.
void CGEPluginView::ReloadPage()
{
    m_hRenderWnd = nullptr;
    if (CDlgSidepaneGP* side = SidePage())
        side->setEnabled(false);
    UpdateStatus();
    ReleaseScript();
    // Must be zero again, since OnDocumentComplete skips the look-up as long as an identifier and
    // a script are held.
    m_idSetLookAt = 0;
    m_bPluginObject = false;
    CString text = LoadPage();
    if (text.IsEmpty()) {
        AfxTraceTime("plug-in view: data file %s.kwp missing", PAGE_DATA);
        AfxMessageBox(MSG_PAGE_MISSING, MB_OK);
        // Cleared before the blank page loads, so that Allowed refuses calls from it and
        // OnDocumentComplete looks for nothing in it.
        m_bOwnPage = false;
        setUrl(QUrl(QStringLiteral("about:blank")));
        return;
    }
    if (theOption && theOption->m_GoogleEarth.m_nPlanet > 0)
        text = RewritePlanetPage(text, theOption->m_GoogleEarth.m_nPlanet,
                                 theServices ? theServices->GetValue(PLANET_HOST_KEY).GetString() : "");
    text.Replace(LOGO_DATA, LogoDataUrl());
    if (!m_pExternal && m_channel) {
        m_pExternal = new CGEPluginExternal(this);
        m_channel->registerObject(QString::fromLatin1(kExternalObject), m_pExternal);
    }
    // The flag and the address are set before the load starts, because IsOwnPage compares the page
    // with them as soon as the document makes its first call.
    m_bOwnPage = true;
    m_ownUrl = QUrl::fromLocalFile(QString::fromUtf8(RootFolder().GetString()));
    SetHtmlData(text);
}

bool CGEPluginView::IsOwnPage() const
{
    // Our page is in-page data based in the program folder; anything the page
    // navigated to has another address.
    return m_bOwnPage && page()->url() == m_ownUrl && page()->requestedUrl().scheme() == QLatin1String("data");
}

// Finds the page's setLookAt function once the document has loaded. The script and the identifier
// are held together or not at all: if the function is missing, the script is released again and
// CallSetLookAt answers 0.
void CGEPluginView::OnDocumentComplete()
{
    // Later load signals of the same page would repeat the look-up for nothing. ReloadPage clears
    // both values, which allows the next one.
    if (m_idSetLookAt != 0 && m_pScript)
        return;
    ReleaseScript();
    m_idSetLookAt = 0;
    if (!IsOwnPage())
        return;
    m_pScript = MakePageScript();
    if (!m_pScript)
        return;
    m_pDocument = page();
    m_idSetLookAt = GetDispID("setLookAt");
    if (!m_idSetLookAt)
        ReleaseScript();
}

// The page function takes longitude first, then latitude, then the range. Answers 0 without
// sending anything when the look-up has not succeeded.
BOOL CGEPluginView::CallSetLookAt(double lon, double lat, double range)
{
    if (!m_pScript || !m_idSetLookAt)
        return 0;
    return PostDispID(m_idSetLookAt, {lon, lat, range}) ? 1 : 0;
}

// Puts a script or handler failure into the form of a COM exception error, so it goes through the
// same trace as other COM errors. A null description is traced as empty text.
void CGEPluginView::TracePageFailure(const char* what, const char* description)
{
    CGE::TraceComError({what, DISP_E_EXCEPTION, "发生意外。", description ? description : ""});
}

// Runs one operation of the __kelvarGP bridge and returns before it has finished. The answer comes
// later in the callback: a failure is traced under the name in what, and done runs only on
// success. Operations started one after another therefore cannot use each other's results here.
void CGEPluginView::RunPluginScript(const char* name, const QVariantList& args, const char* what,
                                    std::function<void(const QVariantMap&)> done)
{
    // Both texts go in with a single arg() call, which replaces the markers in one pass. With two
    // chained calls, a %1 or %2 inside the first text would be taken for a marker. The function
    // name is put in unescaped and must be a plain identifier.
    const QString script = QStringLiteral("(function(){var g=window.__kelvarGP;"
                                          "if(!g||typeof g.%1!=='function')return {error:'the page has no plug-in bridge'};"
                                          "return g.%1.apply(null,%2);})()")
                               .arg(QString::fromLatin1(name), JsonArguments(args));
    const CString operation(what);
    // The callback can come after the view is gone. QPointer turns null then, and the name is held
    // as a CString so that it does not depend on the caller's buffer.
    QPointer<CGEPluginView> self(this);
    page()->runJavaScript(script, [self, operation, done](const QVariant& value) {
        // No value at all: the page went away before it answered.
        if (!self || !value.isValid())
            return;
        const QVariantMap answer = value.toMap();
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString why = answer.contains(QStringLiteral("error")) ? answer.value(QStringLiteral("error")).toString()
                                                                         : QStringLiteral("no answer");
            self->TracePageFailure(operation, why.toUtf8().constData());
            return;
        }
        if (done)
            done(answer);
    });
}

// ---------------------------------------------------------------- protocol

BOOL CGEPluginView::ParseTriple(const char* text, double out[3]) { return ParsePluginTriple(text, out); }

BOOL CGEPluginView::SetGEPluginObject(const QVariant& plugin)
{
    // Gates the settings, region and clear operations. A starting load and ReloadPage clear it
    // again, because a plug-in object does not outlive its document.
    m_bPluginObject = plugin.toBool();
    return m_bPluginObject;
}

// Follows the view while it moves: the triple is longitude, latitude and range, and the range is
// turned into a zoom level for the status bar. Malformed text answers FALSE and leaves the display
// as it was.
BOOL CGEPluginView::OnViewChange(const char* text)
{
    double v[3];
    if (!ParseTriple(text, v))
        return FALSE;
    if (theStatusBar)
        theStatusBar->SetCenterCoord(v[0], float(v[1]), int(CCoordinate::LookatToZoom(float(v[2]))));
    return TRUE;
}

// Like OnViewChange, but the third number is shown as it comes instead of being converted to a
// zoom level.
BOOL CGEPluginView::OnMouseCoordChange(const char* text)
{
    double v[3];
    if (!ParseTriple(text, v))
        return FALSE;
    if (theStatusBar)
        theStatusBar->SetMouseCoord(v[0], float(v[1]), float(v[2]));
    return TRUE;
}

// Stores where the view came to rest, which GetViewCenter and the next OnPluginReady use. The
// three numbers are read before any is stored, so an incomplete look-at leaves the old position
// intact.
BOOL CGEPluginView::OnViewChangeEnd(const QVariant& lookAt)
{
    try {
        // The first finished move after a load serves as the sign that the plug-in works. It is
        // answered with a posted message instead of a direct call, and its look-at is not read;
        // positions count only once a render window is known.
        if (!m_hRenderWnd) {
            PostMessage(this, WM_PLUGIN_READY, 1, 0);
            return TRUE;
        }
        const QVariantMap map = lookAt.toMap();
        double lon = 0, lat = 0, range = 0;
        if (!ReadNumber(map, "longitude", lon) || !ReadNumber(map, "latitude", lat) || !ReadNumber(map, "range", range)) {
            const QString why = map.value(QStringLiteral("error"), QStringLiteral("the look-at has no position")).toString();
            TracePageFailure("OnViewChangeEnd", why.toUtf8().constData());
            return FALSE;
        }
        m_vLookAt = {lon, lat, range};
        m_bHasPosition = true;
        CGEPluginCom::OnViewChangeEnd();
        if (theStatusBar)
            theStatusBar->SetCenterCoord(lon, float(lat), int(CCoordinate::LookatToZoom(float(range))));
        return TRUE;
    } catch (const std::exception& e) {
        TracePageFailure("OnViewChangeEnd", e.what());
        return FALSE;
    }
}

// Hands a click to whichever pick dialog is open, the coordinate dialog first. A click that does
// not suit the dialog still answers TRUE, since FALSE is kept for failures.
BOOL CGEPluginView::OnMouseClick(const QVariant& event)
{
    try {
        const QVariantMap e = event.toMap();
        if (e.contains(QStringLiteral("error"))) {
            TracePageFailure("OnMouseClick", e.value(QStringLiteral("error")).toString().toUtf8().constData());
            return FALSE;
        }
        if (m_pPickCoordDem && m_pPickCoordDem->isVisible()) {
            double lon = 0, lat = 0, alt = 0;
            if (!ReadNumber(e, "longitude", lon) || !ReadNumber(e, "latitude", lat) || !ReadNumber(e, "altitude", alt))
                return TRUE;
            // In ground-only mode a click that missed the globe, for instance in the sky, gives no
            // point.
            if (m_pPickCoordDem->IsGroundOnly() && !e.value(QStringLiteral("didHitGlobe")).toBool())
                return TRUE;
            m_pPickCoordDem->AddCoord({lon, lat, alt});
        } else if (m_pPickPlacemark && m_pPickPlacemark->isVisible()) {
            double lon = 0, lat = 0;
            // The injected script fills in the name only for a placemark whose geometry is a
            // point. Lines, polygons and bare ground therefore have no name and are skipped.
            if (e.value(QStringLiteral("targetType")).toString() == QLatin1String("GEGlobe") ||
                !e.contains(QStringLiteral("name")) || !ReadNumber(e, "pointLongitude", lon) ||
                !ReadNumber(e, "pointLatitude", lat))
                return TRUE;
            m_pPickPlacemark->AddText({lon, lat}, e.value(QStringLiteral("name")).toString().toUtf8().constData());
        }
        return TRUE;
    } catch (const std::exception& ex) {
        TracePageFailure("OnMouseClick", ex.what());
        return FALSE;
    }
}

// Second half of the start, reached by the message OnViewChangeEnd posts. It frees the side page,
// finds the render window and then moves the globe to the stored position.
void CGEPluginView::OnPluginReady()
{
    CDlgSidepaneGP* side = SidePage();
    if (side) {
        side->setEnabled(true);
        side->SelectItem(CDlgSidepaneGP::IDC_MODE, 0);
        side->SelectItem(CDlgSidepaneGP::IDC_NAVIGATION, 2);
    }
    QPointer<CGEPluginView> self(this);
    // The answer arrives after the rest of this method has run. The view or its side page may be
    // gone by then, so both are checked again inside.
    RunPluginScript("readyInfo", {}, TRACE_KML, [self](const QVariantMap& info) {
        if (!self)
            return;
        CDlgSidepaneGP* page = self->SidePage();
        if (!page)
            return;
        page->SetVersionText(info.value(QStringLiteral("version")).toString().toUtf8().constData());
        page->SelectItem(CDlgSidepaneGP::IDC_FLY_SPEED, int(info.value(QStringLiteral("flyToSpeed")).toDouble() * 2));
        page->SelectItem(CDlgSidepaneGP::IDC_EXAGGERATION,
                         int((info.value(QStringLiteral("exaggeration")).toDouble() - 1) * 5));
    });
    FindRenderWnd(this);
    m_hHostWnd = this;
    UpdateStatus();
    // A Locate made before the plug-in existed only stored its target, and this call carries it
    // out.
    CallSetLookAt(m_vLookAt.x, m_vLookAt.y, m_vLookAt.z);
}

// ---------------------------------------------------------------- CChildView

void CGEPluginView::UpdateView(CChildView* previous)
{
    if (!previous || previous == this || !theOption || !theOption->m_bSyncViews)
        return;
    // A view that has no centre of its own answers a negative level.
    const CVec3Temp<double> centre = previous->GetViewCenter();
    if (centre.z >= 0)
        Locate(centre, 0);
}

// Level -1 marks a view that has not yet had a position. UpdateView accepts only levels from 0 up
// and so ignores it.
CVec3Temp<double> CGEPluginView::GetViewCenter()
{
    if (!m_bHasPosition)
        return {0, 0, -1};
    return {m_vLookAt.x, m_vLookAt.y, double(CCoordinate::LookatToZoom(float(m_vLookAt.z)))};
}

// Stores the target even when there is no plug-in yet, so that OnPluginReady can go there. At
// level 0 the page gets range 0, while m_vLookAt keeps its previous range.
void CGEPluginView::Locate(CVec3Temp<double> centre, int)
{
    // Level 0 keeps the plug-in's range.
    const bool keepRange = centre.z == 0;
    // The test for level 0 is made before this call, which works on centre itself and could alter
    // its values.
    CCoordinate::Normalize(centre);
    const double range = keepRange ? 0.0 : double(CCoordinate::ZoomToLookat(float(centre.z)));
    m_vLookAt = {centre.x, centre.y, keepRange ? m_vLookAt.z : range};
    m_bHasPosition = true;
    if (m_bPluginObject)
        CallSetLookAt(centre.x, centre.y, range);
}

// Draws the box as one placemark with a fixed id, so a second call moves its corners and does not
// add another. With lt (10, 50) and br (20, 40) the script gets west 10, north 50, east 20, south
// 40.
void CGEPluginView::SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    if (!m_bPluginObject)
        return;
    // The largest float or double in lt.x means that there is no box. Both are tested because
    // callers may have held the value in either type, and a widened FLT_MAX differs from DBL_MAX.
    if (lt.x == double(FLT_MAX) || lt.x == DBL_MAX)
        RunPluginScript("removeRegionBound", {QString::fromLatin1(REGION_BOUND_ID)}, TRACE_KML);
    else
        RunPluginScript("setRegionBound",
                        {QString::fromLatin1(REGION_BOUND_ID), QString::fromLatin1(REGION_LINE_COLOR), lt.x, lt.y,
                         br.x, br.y},
                        TRACE_KML);
}

void CGEPluginView::OnClearAllDrawitems()
{
    // The region box is a child of the same feature list, so it disappears along with everything
    // else.
    if (m_bPluginObject)
        RunPluginScript("clearAll", {}, TRACE_KML);
}

void CGEPluginView::ImportKmz(const char* path) { OpenKmz(path); }

// Shows the placemark dialog for kind 0 and the coordinate dialog for kind 1, hiding the other so
// that a click has one receiver. Each is created on first use and then kept. The result tells
// whether the dialog was already visible; any other kind shows nothing and returns kind - 1.
int CGEPluginView::ShowPickDialog(int kind)
{
    if (kind == 0) {
        if (m_pPickCoordDem)
            m_pPickCoordDem->hide();
        if (!m_pPickPlacemark)
            m_pPickPlacemark = new CDlgGEPickPlacemark(this);
        // Qt hides a widget when its window flags change, so show() has to come after this.
        m_pPickPlacemark->setWindowFlag(Qt::Tool);
        const BOOL wasVisible = m_pPickPlacemark->isVisible();
        m_pPickPlacemark->show();
        return wasVisible;
    }
    if (kind == 1) {
        if (m_pPickPlacemark)
            m_pPickPlacemark->hide();
        if (!m_pPickCoordDem)
            m_pPickCoordDem = new CDlgGEPickCoordDem(this);
        m_pPickCoordDem->setWindowFlag(Qt::Tool);
        const BOOL wasVisible = m_pPickCoordDem->isVisible();
        m_pPickCoordDem->show();
        return wasVisible;
    }
    return kind - 1;
}

// ---------------------------------------------------------------- tools

void CGEPluginView::DeleteRegion()
{
    delete m_pRegion;
    m_pRegion = nullptr;
    if (m_overlay)
        m_overlay->update();
}

// The rubber-band tracker is created when a box tool is first chosen and reused until the view is
// destroyed. TrackBand refuses to run without it.
void CGEPluginView::SetTool(int tool)
{
    m_nTool = tool;
    if ((tool == TOOL_MOSAIC || tool == TOOL_DEM) && !m_pTracker) {
        m_pTracker = new CTracker(CRect(), CTracker::solidLine | CTracker::hatchedBorder | CTracker::resizeOutside);
        m_pTracker->m_nHandleSize = 8;
    }
}

// Does two jobs: with a ui object it only reports whether a command is enabled or checked, and
// with null it carries the command out. FALSE means the command is not one of this view's.
BOOL CGEPluginView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    switch (id) {
    case ID_TOOL_MOVE:
        if (ui) {
            ui->SetCheck(m_nTool == TOOL_MOVE);
            return TRUE;
        }
        SetTool(TOOL_MOVE);
        DeleteRegion();
        return TRUE;
    // The region and box tools place their points through the plug-in:
    // without it they could do nothing.
    case ID_TOOL_REGION:
        if (ui) {
            ui->Enable(IsReady());
            ui->SetCheck(m_nTool == TOOL_REGION);
            return TRUE;
        }
        // Choosing the active region tool again returns to the move tool but keeps the points, so
        // they can still be exported. ID_TOOL_MOVE and the box tools discard them.
        if (IsReady())
            SetTool(m_nTool == TOOL_REGION ? TOOL_MOVE : TOOL_REGION);
        return TRUE;
    case ID_TOOL_MOSAIC:
    case ID_TOOL_DEM: {
        const int tool = id == ID_TOOL_MOSAIC ? TOOL_MOSAIC : TOOL_DEM;
        if (ui) {
            ui->Enable(IsReady());
            ui->SetCheck(m_nTool == tool);
            return TRUE;
        }
        if (!IsReady())
            return TRUE;
        SetTool(m_nTool == tool ? TOOL_MOVE : tool);
        DeleteRegion();
        return TRUE;
    }
    case ID_REGION_DEM_EXPORT: {
        const bool usable = theOption && theOption->m_ContourOutput.m_nMethod != 0 && m_pRegion &&
                            m_pRegion->m_vCoords.size() >= 2;
        if (ui) {
            ui->Enable(usable);
            return TRUE;
        }
        if (!usable)
            return TRUE;
        // Copied first, because DeleteRegion frees the object that holds the points.
        std::vector<CVec2Temp<double>> points = m_pRegion->m_vCoords;
        DeleteRegion();
        StartDemExport(points);
        SetTool(TOOL_MOVE);
        return TRUE;
    }
    case ID_MOSAIC_EXPORT:
        if (ui)
            return TRUE;
        CGPMosaicExport::OnExportCommand(this, this, *this, RenderSize(), TempFolder());
        return TRUE;
    default:
        return FALSE;
    }
}

CSize CGEPluginView::RenderSize() const
{
    // Until the render window is known the size of the whole view stands in for it.
    const QSize size = m_hRenderWnd ? m_hRenderWnd->size() : this->size();
    return CSize(size.width(), size.height());
}

CString CGEPluginView::TempFolder()
{
    return theOption ? theOption->m_strTempPath : CString();
}

// Lets the user drag a box from the given point. On FALSE band is unchanged, and on TRUE it may be
// inverted if the drag went up or left, so the caller normalises it.
BOOL CGEPluginView::TrackBand(CPoint point, CRect& band)
{
    if (!m_pTracker)
        return FALSE;
    if (!m_pTracker->TrackRubberBand(this, point, TRUE))
        return FALSE;
    band = m_pTracker->m_rect;
    return TRUE;
}

// Lets the user correct the corners before an export. They are written back only on OK, and a
// cancelled dialog leaves lt and br as they were.
int CGEPluginView::RunRegionDialog(int tool, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    CDlgRegion dialog(0, tool == TOOL_MOSAIC ? this : nullptr, this);
    dialog.m_lt = lt;
    dialog.m_br = br;
    if (dialog.DoModal() != IDOK)
        return IDCANCEL;
    dialog.WriteProfile(tool == TOOL_MOSAIC ? "exp" : "dem_exp");
    lt = dialog.m_lt;
    br = dialog.m_br;
    return IDOK;
}

// Asks for the output first, and an empty path means that the user cancelled. The polygon is used
// only when no export is running.
void CGEPluginView::StartDemExport(const std::vector<CVec2Temp<double>>& polygon)
{
    const int method = CDlgWorkDemExport::GetMethod();
    const CString path = CDlgWorkDemExport::AskOutput(method);
    if (path.IsEmpty())
        return;
    if (!m_pDemExport)
        m_pDemExport = std::make_unique<CDlgWorkDemExport>(this);
    CStcWorkDemExport* work = m_pDemExport->GetStcWork();
    // There is one export window per view. A running job is brought to the front and keeps its
    // output and bounds, and the new request is dropped.
    if (work->IsRunning()) {
        m_pDemExport->Show();
        return;
    }
    work->SetOutput(path, method);
    m_pDemExport->Show();
    if (!work->SetExportBound(polygon, DEM_STEP_METRES))
        AfxMessageBox(work->GetMessage(), MB_OK | MB_ICONWARNING);
    m_pDemExport->UpdateData(FALSE);
}

void CGEPluginView::ExportBoxMosaic(CVec2Temp<double> nw, CVec2Temp<double> se)
{
    CGPMosaicExport::Start(this, *this, nw, se, RenderSize(), TempFolder(), this);
}

// The region tool adds one point per click. The box tools handle the whole drag, the dialog and
// the start of the export within this single call.
void CGEPluginView::OnLButtonDown(UINT, CPoint point)
{
    if (m_nTool == TOOL_REGION) {
        // A point the plug-in could not place is not added.
        CVec2Temp<double> coord;
        if (!GetCoordByPos(point, coord))
            return;
        if (!m_pRegion)
            m_pRegion = new CDIPolySelect;
        m_pRegion->AddDrawPoint(point);
        // Screen point and map point are added as a pair, so both lists stay in step. The latitude
        // is rounded to float precision, while the longitude keeps the full double.
        m_pRegion->m_vCoords.emplace_back(coord.x, double(float(coord.y)));
        if (m_overlay) {
            m_overlay->setGeometry(rect());
            m_overlay->raise();
            m_overlay->update();
        }
        return;
    }
    if (m_nTool != TOOL_MOSAIC && m_nTool != TOOL_DEM)
        return;
    // Held in a local, so a change of tool while the band or the dialog is active cannot switch
    // the export that follows.
    const int tool = m_nTool;
    CRect band;
    if (!TrackBand(point, band))
        return;
    band.NormalizeRect();
    // A box must be larger than 10 pixels both ways: 11 by 11 is accepted, 10 by 200 is not. This
    // return leaves the tool active, so the user can drag again at once.
    if (band.Width() <= 10 || band.Height() <= 10)
        return;
    // Corners the plug-in could not place open nothing.
    CVec2Temp<double> lt, br;
    if (GetCoordByPos(band.TopLeft(), lt) && GetCoordByPos(band.BottomRight(), br) &&
        RunRegionDialog(tool, lt, br) == IDOK) {
        if (tool == TOOL_MOSAIC) {
            if (theOption)
                std::remove((theOption->m_strTempPath + "gp.exp").GetString());
            ExportBoxMosaic(lt, br);
        } else {
            // Walks the box as a closed ring. For lt (10, 50) and br (20, 40) that is (10, 50),
            // (20, 50), (20, 40), (10, 40) and again (10, 50).
            StartDemExport({lt, {br.x, lt.y}, br, {lt.x, br.y}, lt});
        }
    }
    // Reached whether the dialog was confirmed, cancelled or never opened, so one completed drag
    // ends the box tool.
    OnCmdMsg(ID_TOOL_MOVE, nullptr);
}

// With the move tool every event goes on to the page. With another tool all listed mouse events
// are kept from it, so the globe does not turn or zoom while points are being placed, and only a
// left press does anything.
BOOL CGEPluginView::PreTranslateMessage(QEvent* event)
{
    if (m_nTool == TOOL_MOVE)
        return FALSE;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The event belongs to a child widget whose own coordinates may be shifted, so the
            // position is taken from the screen and mapped to the view.
            const QPoint p = mapFromGlobal(mouse->globalPosition().toPoint());
            OnLButtonDown(1, CPoint(p.x(), p.y()));
        }
        return TRUE;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return TRUE;
    default:
        return FALSE;
    }
}

bool CGEPluginView::eventFilter(QObject* watched, QEvent* event)
{
    if (PreTranslateMessage(event))
        return true;
    return CHtmlViewEx::eventFilter(watched, event);
}

// Plug-in requests and the posted ready message are consumed here. Child and resize events are
// only observed and still reach the base class.
bool CGEPluginView::event(QEvent* event)
{
    if (HandlePluginRequest(event))
        return true;
    if (const CWindowMessageEvent* message = AsWindowMessage(event)) {
        if (message->m_message == WM_PLUGIN_READY) {
            // A ready message with another parameter is swallowed without effect.
            if (message->m_wParam == 1)
                OnPluginReady();
            return true;
        }
    }
    // The page draws in a child of the view: its mouse goes through the tools.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType() && child != m_overlay && !qobject_cast<QDialog*>(child)) {
            // Both events can arrive for the same child, and removing the filter first leaves it
            // installed once. The test above leaves dialogs out because the filter would swallow
            // their clicks while a tool is active.
            child->removeEventFilter(this);
            child->installEventFilter(this);
        }
    }
    if (event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(rect());
    return CHtmlViewEx::event(event);
}

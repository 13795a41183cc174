/*
 * Runs a web page in a host window as a script engine or as a download channel. In modes 0 to 2
 * Create opens about:blank; its completion finds no script functions, so OnDocumentComplete calls
 * Reload, and the completion of the real page then fills the ids that the conversions and queries
 * use. In mode -1 a completion only sets m_hLoaded, for which QueryHttpsData waits. Page work
 * belongs to the window thread: SendInvoke and EvaluateFromThread queue it there for other threads
 * and wait on a CrossThreadCall.
 */
#include "opt/HtmlWnd.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/PageGuard.h"
#include "opt/Services.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// The callback hears only of abnormal ends of the render process, with Qt's status as an int. The
// connection ends with this window.
void CHtmlWnd::OnPageProcessFailed(std::function<void(int status, int code)> call)
{
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [call = std::move(call)](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                if (status != QWebEnginePage::NormalTerminationStatus)
                    call(int(status), code);
            });
}

namespace {

// The pause between two looks for a fetch result; each look is a round trip to the window thread.
constexpr int FETCH_POLL_MS = 50;

// A JavaScript literal of the text (a JSON string), safe to splice into a
// script whatever the text holds.
QString ScriptLiteral(const QString& text)
{
    // A JSON document needs an array or object on top, so the text is wrapped and the brackets are
    // cut off again: ["ab"] becomes "ab" with its quotes.
    const QByteArray json = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// The state a call from another thread shares with the window thread; a
// call that timed out leaves it to the window thread alone.
struct CrossThreadCall {
    std::mutex lock;
    std::condition_variable cv;
    // Read and written under lock; the result fields are filled before Finish and read by the
    // waiter after Wait succeeded.
    bool done = false;
    LRESULT rc = 0;
    double pair[2] = {0, 0};
    std::string url;
    QVariant value;

    void Finish()
    {
        // Setting done under the lock keeps the waiter from missing the signal between its test
        // and its sleep.
        std::lock_guard guard(lock);
        done = true;
        cv.notify_all();
    }
    bool Wait(int timeoutMs)
    {
        std::unique_lock guard(lock);
        // The predicate covers spurious wake-ups and a Finish that came before the wait began.
        return cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return done; });
    }
};

// The text's two numbers around its first comma (no comma: the second is 0).
void SplitPair(const QString& text, double& first, double& second)
{
    const std::string s = text.toStdString();
    const size_t comma = s.find(',');
    // "12.5,7" gives 12.5 and 7. Without a comma, substr takes the whole text.
    first = ParseDoubleC(s.substr(0, comma).c_str());
    second = comma == std::string::npos ? 0.0 : ParseDoubleC(s.c_str() + comma + 1);
}

} // namespace

CHtmlWnd::CHtmlWnd()
{
    // Queued, so that the lookups of a completion (which wait for the page)
    // never run inside the engine's own signal.
    // The completion is looked at only while the window is there: a signal
    // exit has met one queued for a window already gone.
    connect(
        page(), &QWebEnginePage::loadFinished, this,
        [self = QPointer<CHtmlWnd>(this)](bool) {
            // The load's success flag is ignored, so a failed load is handled as a completion too.
            if (self)
                self->OnDocumentComplete(self->page()->url());
        },
        Qt::QueuedConnection);
}

CHtmlWnd::~CHtmlWnd()
{
    // A completion still queued would reach this window while its bases are
    // being destroyed and call its page functions through their tables.
    disconnect(page(), nullptr, this, nullptr);
    // This also drops calls that other threads have queued for this window; their waiters are not
    // signalled.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    Destroy();
    // The page outlives m_guard, a member that goes before the base class, so it must let go of
    // the guard first.
    page()->setUrlRequestInterceptor(nullptr);
}

// Returns 1 on success and 0 without a page. A second call drops the earlier host, its script and
// its ids first.
int CHtmlWnd::Create(int mode)
{
    if (m_wndHost)
        Destroy();
    m_nMode = mode;
    m_nReloads = 0;
    m_wndHost = std::make_unique<QWidget>(nullptr, Qt::Window);
    m_wndHost->setWindowTitle(QString::fromUtf8(HOST_TITLE));
    m_wndHost->setGeometry(0, 0, 500, 500);
    setParent(m_wndHost.get());
    setGeometry(0, 0, 500, 500);
    if (!page()) {
        Destroy();
        return 0;
    }
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Mode -1 gets neither the guard nor the injected settings.
    if (m_nMode >= 0 && m_nMode <= 2) {
        // Our pages run from the program folder and ask the web service; the
        // guard keeps them to that folder and to the one script allowed.
        page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        InstallPageGuard();
        // The connection survives Destroy, so the test keeps a later Create from connecting twice.
        if (theServices && !m_servicesWatch)
            m_servicesWatch = connect(theServices, &CServices::Changed, this, &CHtmlWnd::OnServicesChanged);
    }
    // The load that replaces this blank page already counts as one of the MAX_PAGE_RELOADS.
    setUrl(QUrl(QStringLiteral("about:blank")));
    return 1;
}

void CHtmlWnd::InstallPageGuard()
{
    m_guard = std::make_unique<CPageGuard>(QString::fromUtf8(RootFolder().GetString()),
                                           QString::fromUtf8(ScriptLibrary().GetString()));
    // The page only borrows the guard; m_guard keeps it alive.
    page()->setUrlRequestInterceptor(m_guard.get());

    QWebEngineScript settings;
    settings.setName(QStringLiteral("kelvar-settings"));
    // Injected at document creation and in the page's own world, so the page's scripts find both
    // variables already set.
    settings.setInjectionPoint(QWebEngineScript::DocumentCreation);
    settings.setWorldId(QWebEngineScript::MainWorld);
    settings.setRunsOnSubFrames(false);
    settings.setSourceCode(QStringLiteral("var KELVAR_SERVICE = %1; var KELVAR_SCRIPT = %2;")
                               .arg(ScriptLiteral(QString::fromUtf8(ServiceAddress().GetString())),
                                    ScriptLiteral(QString::fromUtf8(ScriptLibrary().GetString()))));
    // Without this, a second installation would leave the old script beside the new one.
    for (const QWebEngineScript& old : page()->scripts().find(settings.name()))
        page()->scripts().remove(old);
    page()->scripts().insert(settings);
}

// Does nothing without a host, so Create and the destructor may call it at any time.
void CHtmlWnd::Destroy()
{
    if (!m_wndHost)
        return;
    OnDestroy();
    // The view outlives its host: the owner deletes it.
    setParent(nullptr);
    m_wndHost.reset();
}

void CHtmlWnd::OnDestroy()
{
    ReleaseScript();
    // The ids index the name table that ReleaseScript has just emptied. An old id kept here could
    // later lead to another function.
    m_idCoordPixel = m_idPixelCoord = m_idQuerBusLine = m_idBusResult = m_idQuerPolygon = m_idPolygonResult = 0;
}

CString CHtmlWnd::ServiceAddress() const
{
    // Without services the address is an empty text, and the page's variable becomes an empty
    // string.
    return theServices ? theServices->GetValue(SCRIPT_SERVICE_KEY) : CString();
}

CString CHtmlWnd::ScriptLibrary() const
{
    return theServices ? theServices->GetValue(SCRIPT_LIBRARY_KEY) : CString();
}

void CHtmlWnd::OnServicesChanged()
{
    // The connection may fire after Destroy or in a mode that has no page of ours.
    if (!m_wndHost || m_nMode < 0 || m_nMode > 2)
        return;
    // Injected scripts take effect on documents created later, so the new settings go in before
    // the reload. The cleared counter gives the page its full number of tries again.
    InstallPageGuard();
    m_nReloads = 0;
    Reload();
}

void CHtmlWnd::OnDocumentComplete(const QUrl&)
{
    if (!m_wndHost)
        return;
    if (m_nMode == -1) {
        // Wakes the thread that waits in QueryHttpsData; no script object is made in this mode.
        m_hLoaded.SetEvent();
        return;
    }
    if (m_nMode < 0 || m_nMode > 2)
        return;
    // Ids of the previous page must go before new ones are handed out.
    ReleaseScript();
    m_pDocument = page();
    m_pScript = MakePageScript();
    if (!m_pScript) {
        m_pDocument = nullptr;
        return;
    }
    bool found = false;
    // Each lookup waits for the page, so one that does not answer can hold this method for 2 x
    // 5000 ms. A mode counts as ready only when both of its functions are found.
    switch (m_nMode) {
    case 0:
        m_idCoordPixel = GetDispID("CoordPixel");
        m_idPixelCoord = GetDispID("PixelCoord");
        found = m_idCoordPixel && m_idPixelCoord;
        break;
    case 1:
        m_idBusResult = GetDispID("GetQueryResult");
        m_idQuerBusLine = GetDispID("QuerBusLine");
        found = m_idBusResult && m_idQuerBusLine;
        break;
    case 2:
        // Mode 1 looks up the same name but keeps its id in another field, so the result calls of
        // the two modes stay apart.
        m_idPolygonResult = GetDispID("GetQueryResult");
        m_idQuerPolygon = GetDispID("QuerPolygon");
        found = m_idPolygonResult && m_idQuerPolygon;
        break;
    }
    if (found) {
        m_nReloads = 0;
        return;
    }
    // Ends the cycle of completion and reload for a page that keeps lacking its functions. The
    // script object stays, but calls through an id of 0 fail.
    if (m_nReloads >= MAX_PAGE_RELOADS) {
        AfxTraceTime("script window \"%s\": page %s.kwp lacks its functions after %d loads", m_strName.GetString(),
                     HTML_PAGE_NAMES[m_nMode], m_nReloads);
        return;
    }
    ++m_nReloads;
    Reload();
}

CString CHtmlWnd::LoadModePage()
{
    if (m_nMode < 0 || m_nMode > 2)
        return CString();
    size_t length = 0;
    void* data = LoadCryptData(HTML_PAGE_NAMES[m_nMode], &length);
    if (!data) {
        AfxTraceTime("script window: data file %s.kwp missing", HTML_PAGE_NAMES[m_nMode]);
        return CString();
    }
    // The length is passed along, so the data needs no terminating zero. The text is a copy, and
    // the buffer can be freed at once.
    CString text(static_cast<const char*>(data), int(length));
    std::free(data);
    return text;
}

void CHtmlWnd::Reload()
{
    // Script and ids go first, so calls made while the page loads fail instead of reaching the old
    // page.
    OnDestroy();
    const CString text = LoadModePage();
    // Without a text nothing is loaded, so no completion follows and the window stays without a
    // script.
    if (!text.IsEmpty())
        SetHtmlData(text);
}

int CHtmlWnd::CallCoordinate(long id, double a, double b, double& first, double& second)
{
    QVariant result;
    // On failure first and second keep their values.
    if (!m_pScript || !id || !InvokeDispID(id, {a, b}, result))
        return 0;
    SplitPair(result.toString(), first, second);
    return 1;
}

int CHtmlWnd::CoordinatePixel(double lng, double lat, double& x, double& y)
{
    double px = 0, py = 0;
    if (!CallCoordinate(m_idCoordPixel, lng, lat, px, py))
        return 0;
    // The page's pixels are doubled here and halved again in PixelCoordinate: an answer of
    // "100,40" gives 200 and 80, and 200 and 80 are sent back as 100 and 40.
    x = px * 2;
    y = py * 2;
    return 1;
}

int CHtmlWnd::PixelCoordinate(double x, double y, double& lng, double& lat)
{
    double a = 0, b = 0;
    if (!CallCoordinate(m_idPixelCoord, x / 2, y / 2, a, b))
        return 0;
    lng = a;
    lat = b;
    return 1;
}

int CHtmlWnd::GetCoordinatePixelFromThread(double& a, double& b)
{
    // A local copy, so a and b stay unchanged on failure. They hold longitude and latitude on
    // entry and pixels on return.
    double pair[2] = {a, b};
    if (!SendInvoke(INVOKE_COORDINATE, reinterpret_cast<LPARAM>(pair)))
        return 0;
    // SendInvoke also returns 1 for a conversion that failed; only the mark in the pair shows it.
    if (pair[0] == FAILURE_MARK || pair[1] == FAILURE_MARK)
        return 0;
    // Undoes the doubling of CoordinatePixel: 200 and 80 come back as 100 and 40, the page's own
    // pixels.
    a = pair[0] / 2;
    b = pair[1] / 2;
    return 1;
}

int CHtmlWnd::QueryBusline(const char* first, const char* second)
{
    QVariant ignored;
    if (!m_pScript || !m_idQuerBusLine)
        return 0;
    // 1 means only that the page's function ran; what it found is fetched with QueryBuslineResult.
    // A null text is sent as an empty one.
    return InvokeDispID(m_idQuerBusLine, {QString::fromUtf8(first ? first : ""), QString::fromUtf8(second ? second : "")},
                        ignored)
               ? 1
               : 0;
}

int CHtmlWnd::QueryPolygon(const char* name)
{
    QVariant ignored;
    if (!m_pScript || !m_idQuerPolygon)
        return 0;
    return InvokeDispID(m_idQuerPolygon, {QString::fromUtf8(name ? name : "")}, ignored) ? 1 : 0;
}

int CHtmlWnd::QueryResult(long id, CString& result)
{
    QVariant value;
    if (!m_pScript || !id || !InvokeDispID(id, {}, value))
        return 0;
    if (value.typeId() == QMetaType::QString) {
        result = CString(value.toString().toStdString());
        // "0" gives return value 0 and an empty text, "7" gives 1 and an empty text, and another
        // non-empty text gives 1 and the text itself. A caller must therefore expect 1 with
        // nothing in result.
        if (result == "0") {
            result.Empty();
        } else if (result == "7") {
            result.Empty();
            return 1;
        }
    }
    return result.IsEmpty() ? 0 : 1;
}

int CHtmlWnd::QueryBuslineResult(CString& result) { return QueryResult(m_idBusResult, result); }

int CHtmlWnd::QueryPolygonResult(CString& result) { return QueryResult(m_idPolygonResult, result); }

// Runs on the window thread. The type behind data depends on code: two doubles, overwritten in
// place, or a zero-terminated address. The 1 returned says that the message was handled, not that
// it succeeded.
LRESULT CHtmlWnd::OnInvoke(WPARAM code, LPARAM data)
{
    if (code == INVOKE_COORDINATE) {
        auto* pair = reinterpret_cast<double*>(data);
        double x = 0, y = 0;
        if (CoordinatePixel(pair[0], pair[1], x, y)) {
            pair[0] = x;
            pair[1] = y;
        } else {
            pair[0] = pair[1] = FAILURE_MARK;
        }
    } else if (code == INVOKE_NAVIGATE) {
        const char* url = reinterpret_cast<const char*>(data);
        // The address may carry a service's key: it is not traced.
        AfxTraceTime("script window \"%s\": navigating", m_strName.GetString());
        setUrl(QUrl(QString::fromUtf8(url)));
    }
    return 1;
}

LRESULT CHtmlWnd::SendInvoke(WPARAM code, LPARAM data, int timeoutMs)
{
    // On the window's own thread a queued call could not run while this method waits, so it is
    // made directly.
    if (QThread::currentThread() == thread())
        return OnInvoke(code, data);
    // The data is copied both ways, so a call that times out never touches
    // the caller's memory afterwards.
    auto call = std::make_shared<CrossThreadCall>();
    if (code == INVOKE_COORDINATE) {
        std::memcpy(call->pair, reinterpret_cast<const double*>(data), sizeof call->pair);
    } else if (code == INVOKE_NAVIGATE) {
        call->url = reinterpret_cast<const char*>(data);
    }
    // The lambda holds its own reference to call, so the state lives on even if the waiting thread
    // has given up.
    QMetaObject::invokeMethod(
        this,
        [this, call, code] {
            LPARAM arg = 0;
            if (code == INVOKE_COORDINATE)
                arg = reinterpret_cast<LPARAM>(call->pair);
            else if (code == INVOKE_NAVIGATE)
                arg = reinterpret_cast<LPARAM>(call->url.c_str());
            call->rc = OnInvoke(code, arg);
            call->Finish();
        },
        Qt::QueuedConnection);
    if (!call->Wait(timeoutMs)) {
        AfxTraceTime("script window \"%s\": message %u/%lu not handled in %d ms", m_strName.GetString(), WM_INVOKE,
                     static_cast<unsigned long>(code), timeoutMs);
        // 0 stands for a time-out, as OnInvoke itself returns 1. The queued call may still be
        // carried out later.
        return 0;
    }
    // Copied back only after Finish, when the window thread no longer writes to the pair.
    if (code == INVOKE_COORDINATE)
        std::memcpy(reinterpret_cast<double*>(data), call->pair, sizeof call->pair);
    return call->rc;
}

bool CHtmlWnd::EvaluateFromThread(const QString& script, QVariant& value, int timeoutMs)
{
    // Must not be called on the window's own thread, where the wait would block the very loop that
    // has to run the script.
    auto call = std::make_shared<CrossThreadCall>();
    QMetaObject::invokeMethod(
        this,
        [this, call, script] {
            page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [call](const QVariant& v) {
                call->value = v;
                // A script that yields null finishes the call too, so true can come with an empty
                // value.
                call->Finish();
            });
        },
        Qt::QueuedConnection);
    if (!call->Wait(timeoutMs))
        return false;
    value = call->value;
    return true;
}

// Copies at most size bytes into the caller's buffer and returns their number, without adding a
// terminating zero. An empty answer gives 0, just as a failure does.
int CHtmlWnd::QueryHttpsData(const char* url, char*& buffer, int size)
{
    if (!url || !*url || !buffer || size <= 0)
        return 0;
    if (QThread::currentThread() == thread()) {
        AfxTraceTime("QueryHttpsData called on the window's own thread: refused");
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers navigation, page load and fetch, so each step gets only what the earlier
    // ones left over.
    const auto deadline = Clock::now() + std::chrono::milliseconds(QUERY_HTTPS_TIMEOUT_MS);
    const auto remainingMs = [&] {
        // Never below 0: a negative rest would become a huge wait when converted to DWORD.
        return int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };

    // Must come before the navigation, or a quick completion would be wiped out and the wait below
    // would run to its end.
    m_hLoaded.ResetEvent();
    if (!SendInvoke(INVOKE_NAVIGATE, reinterpret_cast<LPARAM>(url), remainingMs()))
        return 0;
    // The navigation was only started so far; this waits for its completion, which sets the event
    // in mode -1 only.
    if (!m_hLoaded.Lock(DWORD(remainingMs())))
        return 0;

    // The bytes come from the page's own network session (its cookies and
    // cache), fetched in the script world that the page cannot see.
    static std::atomic<int> counter {0};
    // Each query has its own key, so a late result of an abandoned one is not taken for this
    // one's.
    const QString key = QString::number(++counter);
    // The script returns at once and leaves its state under the key: null while pending, Base64
    // text when done, "!" on failure or an HTTP error status. Bytes are converted in pieces, as a
    // call takes a limited number of arguments: 70000 bytes go as 32768, 32768 and 4464.
    const QString start = QStringLiteral(
                              "(function(){var s=window.__kelvarFetch=window.__kelvarFetch||{};s[%1]=null;"
                              "fetch(%2,{credentials:'include'}).then(function(r){if(!r.ok)throw 0;return r.arrayBuffer();})"
                              ".then(function(b){var u=new Uint8Array(b),t='';for(var i=0;i<u.length;i+=32768)"
                              "t+=String.fromCharCode.apply(null,u.subarray(i,i+32768));s[%1]=btoa(t);})"
                              ".catch(function(){s[%1]='!';});return true;})()")
                              .arg(key, ScriptLiteral(QString::fromUtf8(url)));
    // Hands a finished result out once and deletes it from the page; null means still pending.
    const QString poll = QStringLiteral(
                             "(function(){var s=window.__kelvarFetch||{},v=s[%1];"
                             "if(v===null||v===undefined)return null;delete s[%1];return v;})()")
                             .arg(key);
    QVariant value;
    if (!EvaluateFromThread(start, value, remainingMs()))
        return 0;
    while (remainingMs() > 0) {
        if (!EvaluateFromThread(poll, value, remainingMs()))
            return 0;
        if (value.typeId() == QMetaType::QString) {
            // "!" does not occur in Base64, so it cannot be mistaken for data.
            if (value.toString() == QLatin1String("!"))
                return 0;
            const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
            // Data beyond the buffer is cut off without notice: of 2500 bytes, a buffer of 1000
            // gets the first 1000.
            const int n = std::min<int>(size, int(bytes.size()));
            std::memcpy(buffer, bytes.constData(), size_t(n));
            return n;
        }
        // Only the calling thread sleeps; the window thread stays free to run the fetch.
        std::this_thread::sleep_for(std::chrono::milliseconds(FETCH_POLL_MS));
    }
    AfxTraceTime("QueryHttpsData: no answer in %d ms", QUERY_HTTPS_TIMEOUT_MS);
    return 0;
}

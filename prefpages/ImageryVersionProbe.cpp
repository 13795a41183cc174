/*
 * Loads a page in a hidden web window and finds the imagery version in the addresses that page
 * requests. CUrlRecorder sits on the page as its request interceptor, refusing unwanted requests
 * and listing the rest; Run builds the window once, loads the page, and TakeVersion then searches
 * the list. Loading goes on after Run returns, so tile addresses may only be found by a later
 * call.
 */
#include "ImageryVersionProbe.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/HtmlWnd.h"
#include "opt/Services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWidget>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

CString Setting(const char* key)
{
    return theServices ? theServices->GetValue(key) : CString();
}

} // namespace

CUrlRecorder::CUrlRecorder(QString allowedScript) : m_script(std::move(allowedScript)) {}

void CUrlRecorder::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    // These carry their content inline or within the browser, so they pass without being recorded.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("blob"))
        return;
    const auto type = info.resourceType();
    const bool script = type == QWebEngineUrlRequestInfo::ResourceTypeScript ||
                        type == QWebEngineUrlRequestInfo::ResourceTypeWorker ||
                        type == QWebEngineUrlRequestInfo::ResourceTypeSharedWorker ||
                        type == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker;
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // The script address must match as a whole, and an empty m_script refuses scripts altogether.
    // Schemes other than http and https, such as file, are refused for any resource type.
    if (!web || (script && (m_script.isEmpty() || url != QUrl(m_script)))) {
        // The address may be a service's: only its kind is traced.
        AfxTraceTime("version probe: a %s %s request refused", scheme.toUtf8().constData(),
                     script ? "script" : "page");
        info.block(true);
        return;
    }
    // Reached only by requests let through, so refused ones never enter the list. The lock covers
    // the list against Entries and DeleteEntry running at the same time.
    std::lock_guard guard(m_lock);
    m_entries.push_back(url.toString(QUrl::FullyEncoded).toStdString());
}

std::vector<std::string> CUrlRecorder::Entries() const
{
    std::lock_guard guard(m_lock);
    // Returns a copy made under the lock, so callers can walk it while calling DeleteEntry or
    // while new requests arrive.
    return m_entries;
}

void CUrlRecorder::DeleteEntry(const std::string& url)
{
    std::lock_guard guard(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (*it == url) {
            m_entries.erase(it);
            return;
        }
}

CImageryVersionProbe::CImageryVersionProbe() = default;

CImageryVersionProbe::~CImageryVersionProbe()
{
    // The page holds a plain pointer to the recorder, and m_recorder, declared after m_wnd, is
    // destroyed first. Without this the page would briefly keep a dangling interceptor.
    if (m_wnd)
        m_wnd->page()->setUrlRequestInterceptor(nullptr);
}

int CImageryVersionProbe::Run()
{
    const CString host = Setting(IMAGERY_HOST_KEY);
    const CString script = Setting(MAPS_SCRIPT_KEY);
    if (host.IsEmpty() || script.IsEmpty())
        return 0;
    const std::string pattern = std::string(host.GetString()) + "/kh?v=";
    // The window stays in a local until it is fully set up, so a failed Create leaves m_wnd empty
    // and the next press tries again. The script address is built into the recorder and the page
    // here, once.
    if (!m_wnd) {
        auto wnd = std::make_unique<CHtmlWnd>();
        wnd->SetName("GoogleVersion");
        if (!wnd->Create(3))
            return 0;
        wnd->m_wndHost->setWindowTitle(QStringLiteral("GoogleVersion"));
        m_recorder = std::make_unique<CUrlRecorder>(QString::fromUtf8(script.GetString()));
        QWebEnginePage* page = wnd->page();
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        page->setUrlRequestInterceptor(m_recorder.get());
        // The page learns the script's address before its own script runs.
        QWebEngineScript address;
        address.setName(QStringLiteral("kelvar-maps-script"));
        address.setInjectionPoint(QWebEngineScript::DocumentCreation);
        address.setWorldId(QWebEngineScript::MainWorld);
        address.setRunsOnSubFrames(false);
        // The array is there because QJsonDocument takes an array or object at its top; cutting
        // the first and last character turns ["abc"] into "abc", a quoted literal with quotes and
        // backslashes escaped.
        const QByteArray literal =
            QJsonDocument(QJsonArray{QString::fromUtf8(script.GetString())}).toJson(QJsonDocument::Compact);
        address.setSourceCode(QStringLiteral("var KELVAR_SCRIPT = %1;")
                                  .arg(QString::fromUtf8(literal.mid(1, literal.size() - 2))));
        page->scripts().insert(address);
        m_wnd = std::move(wnd);
        // Only the addresses this window asks for from now on count.
        for (const std::string& url : m_recorder->Entries())
            if (url.find(pattern) != std::string::npos)
                m_recorder->DeleteEntry(url);
    }
    size_t length = 0;
    // LoadCryptData is a hook that may be unset. Its buffer is released with std::free, so it must
    // come from malloc.
    void* data = LoadCryptData ? LoadCryptData(VERSION_PAGE_NAME, &length) : nullptr;
    if (data) {
        m_wnd->SetHtmlData(CString(static_cast<const char*>(data), int(length)));
        std::free(data);
    } else {
        AfxTraceTime("version probe: data file %s.kwp missing", VERSION_PAGE_NAME);
    }
    // Runs even when the page data is missing, as addresses from an earlier press may still be
    // waiting.
    return TakeVersion(pattern);
}

// Walks a copy in request order, so the last readable version wins: v=903 then v=904 gives 904. A
// match without a readable number is dropped but does not reset an earlier result. Addresses
// arriving meanwhile stay for the next call.
int CImageryVersionProbe::TakeVersion(const std::string& pattern)
{
    int version = 0;
    for (const std::string& url : m_recorder->Entries()) {
        if (url.find(pattern) == std::string::npos)
            continue;
        if (const int found = ImageryVersionOf(url.c_str(), pattern.c_str()))
            version = found;
        // Removes one entry per pass; an address recorded twice also occurs twice in the copy, so
        // both go.
        m_recorder->DeleteEntry(url);
    }
    return version;
}

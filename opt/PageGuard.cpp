/*
 * Filters the requests of the program's own pages. interceptRequest hands the address and resource
 * type to IsAllowed, which chooses by URL scheme and relies on IsInsideFolder for files and
 * IsScript for remote addresses. A request that passes is left untouched; a refused one is traced
 * and then blocked.
 */
#include "opt/PageGuard.h"

#include "basekit/Trace.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

CPageGuard::CPageGuard(const QString& folder, QString scriptLibrary, bool remote, QStringList schemes)
    : m_library(std::move(scriptLibrary)), m_bRemote(remote), m_schemes(std::move(schemes))
{
    m_folder = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath returns an empty string for a folder that does not exist, so the cleaned
    // path stands in for it.
    if (m_folder.isEmpty() && !folder.isEmpty())
        m_folder = QDir::cleanPath(folder);
}

bool CPageGuard::IsScript(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeScript || type == QWebEngineUrlRequestInfo::ResourceTypeWorker ||
           type == QWebEngineUrlRequestInfo::ResourceTypeSharedWorker ||
           type == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker;
}

bool CPageGuard::IsInsideFolder(const QString& path) const
{
    if (m_folder.isEmpty())
        return false;
    const QFileInfo info(path);
    // Links are resolved on both sides before comparing. A missing file has no canonical path, so
    // its ".." parts are collapsed as text instead.
    const QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // The added slash keeps siblings out: for /a/page, /a/page/x.js matches but /a/page2/x.js does
    // not.
    return real == m_folder || real.startsWith(m_folder + QLatin1Char('/'));
}

bool CPageGuard::IsAllowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("blob"))
        return true;
    if (scheme == QLatin1String("file"))
        return IsInsideFolder(url.toLocalFile());
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return m_bRemote && (!IsScript(type) || (!m_library.isEmpty() && url == QUrl(m_library)));
    return m_schemes.contains(scheme);
}

void CPageGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (IsAllowed(url, info.resourceType()))
        return;
    const QString scheme = url.scheme();
    // A remote address may be a service's, which is never traced.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        AfxTraceTime("page request refused: a %s %s", scheme.toUtf8().constData(),
                     IsScript(info.resourceType()) ? "script other than the page library" : "address");
    else
        AfxTraceTime("page request refused: %s", url.toDisplayString().toUtf8().constData());
    info.block(true);
}

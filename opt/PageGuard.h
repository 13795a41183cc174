#pragma once
// CPageGuard: what the program's own pages may reach. Files inside the page's
// folder, in-page data, and, when allowed, remote data and the one remote
// script a setting names; the program's own schemes where listed. Every other
// request is refused (and traced without its address when that may carry a
// service's key).

#include <QString>
#include <QStringList>
#include <QWebEngineUrlRequestInterceptor>

class CPageGuard : public QWebEngineUrlRequestInterceptor {
public:
    // folder: the folder the page's files lie in ('/' separators); remote:
    // http and https data may be fetched; scriptLibrary: the one remote script
    // allowed (empty: none); schemes: further schemes the page may reach.
    CPageGuard(const QString& folder, QString scriptLibrary, bool remote = true, QStringList schemes = {});

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    // Whether a request of that address and kind passes.
    bool IsAllowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const;

private:
    static bool IsScript(QWebEngineUrlRequestInfo::ResourceType type);
    bool IsInsideFolder(const QString& path) const;

    QString m_folder;
    QString m_library;
    bool m_bRemote;
    QStringList m_schemes;
};

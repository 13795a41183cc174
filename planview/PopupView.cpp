/*
 * Provides the HTML view for item pop-up pages, with scripts, plugins and local storage turned
 * off. A request interceptor owned by the view sees each request of the page and blocks what its
 * rules do not allow.
 */
#include "planview/PopupView.h"

#include "basekit/Trace.h"
#include "opt/HtmlViewEx.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

namespace {

// Pop-up pages come from item files, the item database and imported KML:
// they reach nothing but the page itself and the program's images.
class CPopupGuard : public QWebEngineUrlRequestInterceptor {
public:
    explicit CPopupGuard(QString images) : m_images(std::move(images)) {}

    // Blocked unless a rule allows it. Data and about addresses pass; a file passes when it is the
    // page itself or lies in the images folder; other schemes, http included, are refused and
    // traced.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        bool allowed = false;
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about"))
            allowed = true;
        else if (scheme == QLatin1String("file"))
            allowed = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                      IsInsideImages(url.toLocalFile());
        if (!allowed) {
            AfxTraceTime("pop-up request refused: a %s address", scheme.toUtf8().constData());
            info.block(true);
        }
    }

private:
    bool IsInsideImages(const QString& path) const
    {
        // With an empty folder the prefix below would be just "/", which matches absolute Unix
        // paths.
        if (m_images.isEmpty())
            return false;
        const QFileInfo info(path);
        // The canonical path resolves links and "..", so the comparison uses the file's real
        // place. A missing file has no canonical path and is only cleaned.
        const QString real = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
        // The added slash keeps a sibling such as "images2/a.png" from matching "images".
        return real.startsWith(m_images + QLatin1Char('/'));
    }
    QString m_images;
};

class CPopupView : public CHtmlViewEx {
public:
    explicit CPopupView(QWidget* parent) : CHtmlViewEx(parent)
    {
        const QString root = QString::fromUtf8(RootFolder().GetString()) + QStringLiteral("images");
        QString images = QFileInfo(root).canonicalFilePath();
        // canonicalFilePath is empty when the folder does not exist.
        if (images.isEmpty())
            images = QDir::cleanPath(root);
        m_guard = std::make_unique<CPopupGuard>(images);
        QWebEngineSettings* settings = page()->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        page()->setUrlRequestInterceptor(m_guard.get());
    }
    // Detaches the interceptor while both still exist: m_guard is destroyed right after this body,
    // before the base class.
    ~CPopupView() override { page()->setUrlRequestInterceptor(nullptr); }

private:
    std::unique_ptr<CPopupGuard> m_guard;
};

} // namespace

CPageView* NewPopupView(QWidget* parent)
{
    return new CPopupView(parent);
}

/*
 * Serves map tiles to web pages through a custom URL scheme, as PNG pictures from the program's
 * own tile store. A request picks a tile source, asks the image manager for the tile and is
 * answered at once if its state is final. Otherwise it waits in m_pending, which a timer goes
 * through until the tile settles, the page drops the job or the wait runs out.
 */
#include "app/views/MapTileScheme.h"

#include "app/views/TilePath.h"

#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "layerhub/LayerMgr.h"
#include "planview/ChildView.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"

#include <QBuffer>
#include <QWebEngineProfile>

namespace {

// Failed states count as settled too; Answer turns them into an error reply.
bool IsSettled(int status)
{
    return status != DS_UNLOAD && status != DS_UNDOWN && status != DS_LOADING && status != DS_DOWNING;
}

} // namespace

CMapTileScheme* CMapTileScheme::Install(QWebEngineProfile* profile)
{
    if (!profile)
        return nullptr;
    // A handler of this class already on the profile is reused, so repeated calls do not add a
    // second one. A new one is a child of the profile and is deleted with it.
    if (auto* known = qobject_cast<CMapTileScheme*>(const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(SCHEME))))
        return known;
    auto* handler = new CMapTileScheme(profile);
    profile->installUrlSchemeHandler(SCHEME, handler);
    return handler;
}

BOOL CMapTileScheme::IsPageScheme(COORD_MAP scheme)
{
    // Web Mercator, and ArcGIS, whose tiles are the same one level down.
    return scheme == 1 || scheme == 2 || scheme == 7 || scheme == 9 || scheme == 10;
}

MAPSERVER_PTR CMapTileScheme::GetTileSource()
{
    // The first fitting layer of the 2D map wins, whatever its kind; the fallback list is limited
    // to offline servers.
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
        CSingleLock lock(&map->m_lockLayers, TRUE);
        for (const CMapLayer* layer : map->m_layers)
            if (layer->m_pServer && IsPageScheme(layer->m_pServer->coord))
                return layer->m_pServer;
    }
    if (theLayers)
        for (int pos = 0; pos < theLayers->GetLayerCount(); ++pos)
            if (MAPSERVER_PTR server = theLayers->GetLayer(pos))
                if (server->kind == MAPSERVER_KIND_OFFLINE && IsPageScheme(server->coord))
                    return server;
    return nullptr;
}

CMapTileScheme::CMapTileScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent)
{
    m_timer.setInterval(POLL_MS);
    connect(&m_timer, &QTimer::timeout, this, &CMapTileScheme::Poll);
    m_clock.start();
}

void CMapTileScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    int z = 0;
    long x = 0, y = 0;
    const QByteArray path = job->requestUrl().path().toLatin1();
    const MAPSERVER_PTR server = GetTileSource();
    if (!theImageMgr || !server || !ParseTilePath(path.constData(), z, x, y)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const unsigned __int64 key = server->TileKey(x, y, z);
    std::shared_ptr<CMapImage> tile = key ? theImageMgr->Request(server, key) : nullptr;
    if (!tile) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (Answer(job, *tile))
        return;
    // The entry keeps the tile alive while it waits. The timer is started only when idle, because
    // a restart with each new request would keep putting off the next Poll.
    m_pending.push_back({job, std::move(tile), m_clock.elapsed()});
    if (!m_timer.isActive())
        m_timer.start();
}

// False leaves the job open for a later try; true means it was replied to or failed and must not
// be answered again.
bool CMapTileScheme::Answer(QWebEngineUrlRequestJob* job, CMapImage& tile)
{
    const int status = tile.GetStatus();
    if (!IsSettled(status))
        return false;
    QByteArray png;
    if (status == DS_LOADED) {
        CSingleLock lock(&tile.m_lock, TRUE);
        if (Gdiplus::Bitmap* image = tile.GetImage()) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image->ToQImage().save(&buffer, "PNG");
        }
    }
    // Covers a failed tile, a loaded one without an image and a picture that could not be encoded.
    if (png.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return true;
    }
    // The job owns the buffer it reads from.
    auto* body = new QBuffer(job);
    body->setData(png);
    job->reply("image/png", body);
    return true;
}

void CMapTileScheme::Poll()
{
    const qint64 now = m_clock.elapsed();
    std::erase_if(m_pending, [now](PENDING& p) {
        if (!p.job)
            return true; // the page no longer wants it
        // Tried before the time limit, so a tile that settled since the last tick is still
        // delivered.
        if (Answer(p.job, *p.tile))
            return true;
        if (now - p.since < TILE_WAIT_MS)
            return false;
        p.job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return true;
    });
    if (m_pending.empty())
        m_timer.stop();
}

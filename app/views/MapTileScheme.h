#pragma once
// CMapTileScheme: the program's URL scheme "kelvar-tile", through which the
// web-page map views take their tiles from the tile store: the address
// "kelvar-tile:z/x/y" is the Web Mercator tile (x, y) of level z of the 2D
// map's first shown layer, so the pages show the map the 2D map shows, the
// offline world map included, and reach no network themselves.

#include "layerhub/MapServer.h"
#include "opt/WebParts.h"
#include "tilestore/DownloadItem.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <memory>
#include <vector>

class QWebEngineProfile;

class CMapTileScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static constexpr const char* SCHEME = MAP_TILE_SCHEME;
    // How often the tiles on their way are looked at, and how long a page
    // waits for one.
    static constexpr int POLL_MS = 40;
    static constexpr int TILE_WAIT_MS = 60000;

    // The profile's handler, made on first use and owned by the profile.
    static CMapTileScheme* Install(QWebEngineProfile* profile);

    // Whether a pixel scheme's tiles are the pages' Web Mercator tiles,
    // numbered the same.
    static BOOL IsPageScheme(COORD_MAP scheme);
    // Where the pages' tiles come from: the first of the 2D map's shown
    // layers with the pages' tiles, else the catalogue's first offline map
    // of that kind; null when there is none.
    static MAPSERVER_PTR GetTileSource();

    explicit CMapTileScheme(QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // Tiles asked for and not answered yet.
    size_t GetPendingCount() const { return m_pending.size(); }

private:
    struct PENDING {
        QPointer<QWebEngineUrlRequestJob> job;
        std::shared_ptr<CMapImage> tile;
        qint64 since;
    };
    // Answers the job when its tile has settled; true when it was answered.
    static bool Answer(QWebEngineUrlRequestJob* job, CMapImage& tile);
    void Poll();

    std::vector<PENDING> m_pending;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

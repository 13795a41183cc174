#pragma once
// CStcWorkTileExport: the mosaic export of a region (job kind 1), and the
// pictures made from the tile cache of a map source for the 3D views (a box
// of the map at a level, or the whole world at a level).
//
// The mosaic export draws the tiles of the shown layers (bottom first) of a
// region at one level into one picture or into pages of a number of tiles.
// Tiles missing from the caches are fetched first through the image
// manager's download workers; with "探测" nothing is written and the job
// reports the picture's size, the tile count and the missing tiles. Beside
// every picture go a world file and a ".prj". BMP is written through
// CLargeBmp at any size, TIFF through CGdalImage (tiled); JPG, PNG and GIF
// are made in memory and are refused beyond their size limits.

#include "jobdesk/StcWork.h"
#include "layerhub/MapServer.h"
#include "numerix/Vec.h"
#include "win/Rect.h"

#include <functional>
#include <memory>
#include <vector>

namespace Gdiplus {
class Bitmap;
}
class CImageMgr;

// What a probe found, and what an export made.
struct MOSAIC_REPORT {
    long width = 0, height = 0; // the whole picture in pixels
    int pages = 0;
    int tiles = 0;              // tile places of the picture
    std::vector<CPoint> missing; // tile places without a cached tile (probe)
};

class CStcWorkTileExport : public CStcWork {
public:
    // The largest mosaic made (pixels a side) before it is scaled.
    static constexpr int MAX_MOSAIC = 8192;
    // The largest picture made in memory (JPG, PNG, GIF), in pixels.
    static constexpr long long MAX_MEMORY_PIXELS = 16384LL * 16384LL;
    // The largest side of a JPG and of a GIF.
    static constexpr long MAX_JPEG_SIDE = 65500;
    static constexpr long MAX_GIF_SIDE = 65535;

    // The source of the 2D map's bottom layer at its integer level, from
    // theImageMgr's cache.
    CStcWorkTileExport();
    CStcWorkTileExport(MAPSERVER_PTR server, int level, CImageMgr* images);
    ~CStcWorkTileExport() override;

    // The box (top-left, bottom-right longitude/latitude) at the level,
    // scaled to size; null without a cached tile or for a source whose tiles
    // are not 256-pixel squares numbered from the north-west. Both may run
    // on a worker; stop, asked between the tiles, gives up (null).
    Gdiplus::Bitmap* MakerTexture(CVec2Temp<double> lt, CVec2Temp<double> rb, CSize size,
                                  const std::function<bool()>& stop = {});
    // The whole world at a level: (256 << level) pixels a side, at most MAX_MOSAIC.
    Gdiplus::Bitmap* MakeEarthImage(int level, const std::function<bool()>& stop = {});

    static bool Supports(const MAPSERVER& server);

    // Starts the mosaic export of the region (longitude/latitude points) at
    // the pixel level into path: pages of pages.cx x pages.cy tiles unless
    // single is set; probe writes nothing and reports; geographic has no
    // effect; hollow leaves the picture outside the polygon transparent (PNG,
    // TIFF) or in COption::m_clrHollowFill. With route set the points are a
    // line and the picture holds the tiles within routeWidth / 2 kilometres
    // of it (0: the tiles the line crosses). FALSE, with the reason in
    // GetMessage, when nothing starts.
    BOOL SetExport(const char* path, const std::vector<CVec2Temp<double>>& points, int level, const CSize& pages,
                   int probe, int single, int geographic, int hollow, float routeWidth, int route = 0);
    // Non-zero when a job runs, or when a saved unfinished export was
    // started again from its state file.
    BOOL ContinueExport();

    // Where the tiles come from (default: theImageMgr and the shown layers
    // of theLayers, bottom first).
    void SetImageMgr(CImageMgr* mgr) { m_pImages = mgr; }
    void SetServers(const std::vector<MAPSERVER_PTR>& servers) { m_servers = servers; }
    // Free bytes of the folder that gets the pictures (tests give their own).
    void SetFreeSpace(std::function<ULONGLONG(const char*)> freeSpace) { m_freeSpace = std::move(freeSpace); }
    // Decoding threads (default: up to four).
    void SetThreads(int threads) { m_nThreads = threads; }

    MOSAIC_REPORT GetReport() const;
    // The files the export wrote (pictures only), in page order.
    std::vector<CString> GetPictures() const;
    CString GetPath() const { return m_strPath; }
    int GetLevel() const { return m_nExportLevel; }

    // The picture path of page (row, column) of a picture with more than one
    // page: "<name>_<row>_<column>.<ext>", counted from 1.
    static CString PagePath(const CString& path, int row, int column);

    MAPSERVER_PTR m_pServer;
    int m_nLevel = 0;
    CImageMgr* m_pImages = nullptr;

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueExport(); }
    const char* StateName() const override { return "tileexport"; }

private:
    struct PLAN;
    // World pixels [x0, x1) x [y0, y1) at the level, scaled to size.
    Gdiplus::Bitmap* Mosaic(long x0, long y0, long x1, long y1, int level, CSize size,
                            const std::function<bool()>& stop);
    BOOL Prepare(CString& why);
    BOOL Plan(CString& why);
    void Save();
    int RunProbe();
    int RunPage(int page);

    std::vector<MAPSERVER_PTR> m_servers; // as given (empty: the shown layers)
    std::vector<MAPSERVER_PTR> m_layers;  // of the job
    CString m_strPath;
    std::vector<CVec2Temp<double>> m_points;
    int m_nExportLevel = 0;
    CSize m_pages{19, 27};
    int m_bProbe = 0, m_bSingle = 0, m_bHollow = 0, m_bRoute = 0;
    float m_fRouteWidth = 0;
    int m_nNextPage = 0, m_nNextRow = 0;
    int m_nThreads = 4;
    std::function<ULONGLONG(const char*)> m_freeSpace;
    std::unique_ptr<PLAN> m_plan;
    mutable std::mutex m_reportLock;
    MOSAIC_REPORT m_report;
    std::vector<CString> m_pictures;
};

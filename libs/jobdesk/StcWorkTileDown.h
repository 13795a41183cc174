#pragma once
// The tile download of a region: every tile touching the region's polygon at
// the levels from ... to, for every shown layer, into that layer's cache
// through the image manager's download workers. Tiles already cached are
// counted and skipped; the state file holds the region, the levels, the
// layers and the next tile.

#include "jobdesk/StcWork.h"

#include <memory>
#include <vector>

class CImageMgr;
class QObject;
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

class CStcWorkTileDown : public CStcWork {
public:
    CStcWorkTileDown();
    ~CStcWorkTileDown() override;

    // Starts the download of the region (longitude/latitude points, more than
    // one) for levels.x to levels.y. FALSE, with the reason in GetMessage,
    // while offline, without layers, or for a region without tiles.
    BOOL SetDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels);
    // Non-zero when a job runs, or when a saved unfinished job was started
    // again from its state file.
    BOOL ContinueDowndload();

    // Where the tiles come from and go (default: theImageMgr and the shown
    // layers of theLayers; a saved job finds its layers by id among these).
    void SetImageMgr(CImageMgr* mgr) { m_pMgr = mgr; }
    void SetServers(const std::vector<MAPSERVER_PTR>& servers) { m_servers = servers; }
    // Requests a second at most (0: no limit).
    void SetRequestLimit(double perSecond) { m_fPerSecond = perSecond; }
    // Receives WM_USER + 8 at the end of a complete download; its wParam is
    // the region's points (a std::vector<CVec2Temp<double>> that lives as long
    // as the message).
    void SetNotify(QObject* receiver) { m_pNotify = receiver; }

    std::vector<CVec2Temp<double>> GetPoints() const { return m_points; }
    CPoint GetLevels() const { return m_levels; }

    // The tiles of one layer scheme at a pixel level that touch the polygon,
    // in the order the job fetches them (rows, then columns).
    static std::vector<CPoint> GetRegionTiles(int scheme, const std::vector<CVec2Temp<double>>& points, int level);
    static BOOL TileTouchesRegion(int scheme, const std::vector<CVec2Temp<double>>& points, int level, long x, long y);

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueDowndload(); }
    const char* StateName() const override { return "tiledown"; }

private:
    BOOL Prepare(CString& why);
    void Save(int step);
    int CountAll();

    CImageMgr* m_pMgr = nullptr;
    std::vector<MAPSERVER_PTR> m_servers; // as given (empty: the shown layers)
    std::vector<MAPSERVER_PTR> m_layers;  // of the job
    std::vector<CVec2Temp<double>> m_points;
    CPoint m_levels;
    int m_nNext = 0; // steps already settled
    double m_fPerSecond = 0;
    QObject* m_pNotify = nullptr;
};

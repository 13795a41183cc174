#pragma once
// The address download of a region: for every tile of the address layer
// touching the region at the levels from ... to, the reverse-geocoding reply
// for the tile's centre (CImageMgr::GoogleAddressRARP, the address of
// services.ini's "ReverseGeocodeService") kept in that layer's cache file
// under the tile's key, as tiles are kept. Replies already there are counted
// and skipped; the state file holds the region, the levels, the layer and the
// next tile. The address layer is the one the side bar's address tree shows
// (application profile "recent"/"addr_index", default 8).

#include "jobdesk/StcWork.h"

#include <memory>
#include <vector>

class CImageMgr;
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

class CStcWorkAddrDown : public CStcWork {
public:
    static constexpr int REPLY_SIZE = 512 * 1024;
    static constexpr int DEFAULT_LAYER = 8;

    CStcWorkAddrDown();
    ~CStcWorkAddrDown() override;

    // Starts the download of the region (longitude/latitude points, more than
    // one) for levels.x to levels.y. FALSE, with the reason in GetMessage,
    // while no reverse-geocoding address is set, offline, without the address
    // layer, or for a region without tiles.
    BOOL SetDownload(const std::vector<CVec2Temp<double>>& points, const CPoint& levels);
    // Non-zero when a job runs, or when a saved unfinished job was started
    // again from its state file.
    BOOL ContinueDowndload();

    // Where the replies go (default theImageMgr) and the layer (default the
    // address tree's among theLayers' address layers).
    void SetImageMgr(CImageMgr* mgr) { m_pMgr = mgr; }
    void SetLayer(const MAPSERVER_PTR& layer) { m_given = layer; }

    std::vector<CVec2Temp<double>> GetPoints() const { return m_points; }
    CPoint GetLevels() const { return m_levels; }
    // The address tree's layer id.
    static int GetAddressLayerId();

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueDowndload(); }
    const char* StateName() const override { return "addrdown"; }

private:
    BOOL Prepare(int layerId, CString& why);
    BOOL Begin(const char* verb);
    void Save(int next);
    int CountAll() const;

    CImageMgr* m_pMgr = nullptr;
    MAPSERVER_PTR m_given;
    MAPSERVER_PTR m_layer;
    std::vector<CVec2Temp<double>> m_points;
    CPoint m_levels;
    int m_nNext = 0;
};

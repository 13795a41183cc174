#pragma once
// The offline map of a region: an OruxMaps package made from the tiles of
// the shown layers (drawn over each other, bottom first): a folder holding
// the calibration file "<name>.otrk2.xml", the 512 × 512 JPEG tiles
// "<name>-z_x_y.jpg" in a folder per level, and, when asked, the tile
// database "OruxMapsImages.db" with the same tiles. Tiles missing from the
// caches are fetched through the image manager while online. The state file
// holds the settings and the next tile.

#include "jobdesk/StcWork.h"

#include <memory>
#include <vector>

class CImageMgr;
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

class CStcWorkOfflineMap : public CStcWork {
public:
    // Bits of the flags.
    static constexpr int OM_DATABASE = 1; // the tile database too
    static constexpr int CHUNK = 512;     // pixels a side of a package tile
    static constexpr const char* CALIBRATION_EXT = ".otrk2.xml";

    CStcWorkOfflineMap();
    ~CStcWorkOfflineMap() override;

    // Starts the package. package: its folder, whose last name is the map's
    // name; levels: from, to; quality: of the JPEG tiles; width: kilometres
    // of a band along a line (the points are then a line; 0: a region).
    // FALSE with the reason in GetMessage.
    BOOL SetOfflineBound(int flags, const char* package, const std::vector<CVec2Temp<double>>& points,
                         const CPoint& levels, int quality, float width);
    // Non-zero when a job runs, or when a saved unfinished package was
    // started again from its state file.
    BOOL ContinueOfflineMap();

    void SetImageMgr(CImageMgr* mgr) { m_pMgr = mgr; }
    // The layers drawn (default: the shown layers of theLayers).
    void SetServers(const std::vector<MAPSERVER_PTR>& servers) { m_servers = servers; }

    std::vector<CVec2Temp<double>> GetPoints() const { return m_points; }
    // The package's folder, ending with '/'.
    CString GetPackage() const { return m_strPackage; }
    CPoint GetLevels() const { return m_levels; }

    // The grid of a level: the pixel of its top-left corner (on a tile's
    // corner) and its size in 256-pixel tiles.
    struct LEVEL_GRID {
        int level = 0;
        long long x0 = 0, y0 = 0;
        int cols = 0, rows = 0;
    };
    // The grid over the box of the points (longitude, latitude).
    static BOOL GetLevelGrid(const std::vector<CVec2Temp<double>>& points, int level, LEVEL_GRID& grid);
    // The map's name of a package folder; empty when it cannot name files.
    static CString PackageName(const char* package);
    CString GetCalibrationPath() const;

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueOfflineMap(); }
    const char* StateName() const override { return "offlinemap"; }

private:
    struct LEVEL_CHUNKS {
        LEVEL_GRID grid;
        std::vector<CPoint> chunks; // those touching the region
    };
    BOOL Prepare(CString& why);
    void Plan();
    void Save(int step);
    // Bytes the package will take, from the sizes of cached tiles.
    double EstimateBytes() const;
    std::vector<CVec2Temp<double>> Area() const;
    BOOL FetchTile(const MAPSERVER_PTR& layer, unsigned __int64 key, std::vector<BYTE>& bytes, int& missing);
    BOOL WriteCalibration(CString& why) const;

    CImageMgr* m_pMgr = nullptr;
    std::vector<MAPSERVER_PTR> m_servers;
    std::vector<MAPSERVER_PTR> m_layers;
    int m_nFlags = 0;
    CString m_strPackage; // ends with '/'
    CString m_strName;
    std::vector<CVec2Temp<double>> m_points;
    CPoint m_levels;
    int m_nQuality = 90;
    float m_fWidth = 0;
    std::vector<LEVEL_CHUNKS> m_plan;
    int m_nNext = 0;
};

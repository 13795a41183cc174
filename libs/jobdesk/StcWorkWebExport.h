#pragma once
// The web export of a region (offline tiles): the cached tiles of one layer
// over the region at the levels from ... to, written as a folder "z/x/y.<ext>"
// with a page of its own ("index.html" and "map.js") that shows them in a
// browser without network. Tiles that are not cached are counted as missing;
// nothing is fetched. The state file holds the settings and the next tile.

#include "jobdesk/StcWork.h"

#include <memory>
#include <vector>

class CImageMgr;
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

struct WEB_EXPORT {
    CString folder;                          // output folder
    std::vector<CVec2Temp<double>> points;   // the region (longitude, latitude)
    int from = 0, to = 0;                    // levels
    int layer = 0;                           // server id; 0: the 2D map's bottom layer
    int format = 0;                          // 0 PNG, 1 JPEG
    int quality = 90;                        // JPEG quality
    CString title;                           // the page's title
    int startLevel = 0;                      // the level the page opens at
    int inRegion = 1;                        // only tiles touching the polygon (else its box)
    int overwrite = 0;                       // write tiles already in the folder again
    int page = 1;                            // write the page
};

class CStcWorkWebExport : public CStcWork {
public:
    // The record of twelve pointers that SetExport (void**) reads, in order:
    // the output folder (CString*), the points (std::vector<CVec2Temp<double>>*),
    // then ten fields: from, to, layer, format, quality (int*), title
    // (CString*), startLevel, inRegion, overwrite, page (int*).
    enum RECORD : int {
        REC_FOLDER, REC_POINTS, REC_FROM, REC_TO, REC_LAYER, REC_FORMAT, REC_QUALITY, REC_TITLE,
        REC_START_LEVEL, REC_IN_REGION, REC_OVERWRITE, REC_PAGE, REC_COUNT
    };
    static constexpr const char* PAGE_NAME = "index.html";
    static constexpr const char* SCRIPT_NAME = "map.js";

    CStcWorkWebExport();
    ~CStcWorkWebExport() override;

    // Starts the export; FALSE with the reason in GetMessage.
    BOOL SetExport(void** record);
    BOOL SetExport(const WEB_EXPORT& settings);
    // Non-zero when a job runs, or when a saved unfinished export was started
    // again from its state file.
    BOOL ContinueExport();

    // Where the tiles come from (default: theImageMgr and the catalogue).
    void SetImageMgr(CImageMgr* mgr) { m_pMgr = mgr; }
    void SetServers(const std::vector<MAPSERVER_PTR>& servers) { m_servers = servers; }

    const WEB_EXPORT& GetSettings() const { return m_set; }

    // The page and its script for the levels written: (level, first tile,
    // last tile) each.
    struct LEVEL_RANGE {
        int level;
        CPoint first, last;
    };
    static std::string PageText(const CString& title);
    static std::string ScriptText(const std::vector<LEVEL_RANGE>& levels, const char* ext, int startLevel,
                                  bool rowsNorthward, double centreX, double centreY);

protected:
    int Run() override;
    BOOL ContinueSaved() override { return ContinueExport(); }
    const char* StateName() const override { return "webexport"; }

private:
    BOOL Prepare(CString& why);
    std::vector<CPoint> LevelTiles(int level) const;
    int CountAll() const;
    // Bytes the tiles will take, from the sizes of cached ones.
    double EstimateBytes() const;
    void Save(int step);
    BOOL WritePage(CString& why);

    CImageMgr* m_pMgr = nullptr;
    std::vector<MAPSERVER_PTR> m_servers;
    MAPSERVER_PTR m_pLayer;
    WEB_EXPORT m_set;
    int m_nNext = 0;
};

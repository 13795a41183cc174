#pragma once
// The imagery-date dialog of one layer: for the 2D map's centre, the tile of
// every level the layer has, with the date the tile cache stored it (a tile
// shows the imagery its server gave on that day), and the imagery version
// the layer's addresses ask for beside the newest one the version probe
// found. Nothing is fetched: it shows what this machine already knows.

#include "basekit/DialogEx.h"
#include "layerhub/MapServer.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <vector>

class CImageFile;
class QLabel;
class QTableWidget;

class CDlgImageDate : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 343;
    static constexpr UINT IDC_LAYER = 3441;
    static constexpr UINT IDC_CENTER = 3442;
    static constexpr UINT IDC_VERSION = 3443;
    static constexpr UINT IDC_DATES = 3444;
    static constexpr UINT IDC_SUMMARY = 3445;
    static constexpr UINT IDC_COPY = 3446;
    // Table columns.
    enum { COLUMN_LEVEL, COLUMN_TILE, COLUMN_DATE, COLUMN_SIZE, COLUMN_COUNT };
    static constexpr const char* NOT_CACHED = "未缓存";
    static constexpr const char* DATE_FORMAT = "yyyy-MM-dd HH:mm";
    // The imagery version follows this in a tile address.
    static constexpr const char* VERSION_PATTERN = "kh?v=";

    // One level's tile at the point.
    struct DATE_ROW {
        int level = 0;           // the view level
        int tileLevel = 0;       // the source's tile level
        long x = 0, y = 0;
        unsigned __int64 key = 0;
        __int64 stored = 0;      // seconds since 1970 (UTC); 0: not cached
        int size = 0;            // bytes
    };

    // The layer of that map-server id, at the 2D map's centre.
    explicit CDlgImageDate(int layerId, QWidget* parent = nullptr);

    // Fills the dialog for a point (longitude, latitude, view level).
    void Fill(const CVec3Temp<double>& centre);
    // The rows of the source's tile levels at a point, lowest first; levels
    // without a tile there are left out. file may be null (nothing cached).
    static std::vector<DATE_ROW> GetDates(const MAPSERVER& server, CImageFile* file, double lon, double lat);
    // The imagery version in an address; 0 without one.
    static int GetUrlVersion(const char* url);
    // The 2D map's centre: its work centre, else its view centre; (0, 0, 0)
    // without a 2D map.
    static CVec3Temp<double> GetMapCenter();

    // What the dialog shows, as tab-separated text (the copy).
    CString GetText() const;
    BOOL OnCommand(UINT id) override;

private:
    int m_nLayerId;
    QLabel* m_layer;
    QLabel* m_center;
    QLabel* m_version;
    QTableWidget* m_dates;
    QLabel* m_summary;
};

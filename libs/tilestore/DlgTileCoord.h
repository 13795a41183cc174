#pragma once
// The tile-coordinate dialog: for a chosen layer, a longitude/latitude and a
// (view) level give the tile's numbers, its 64-bit key and its address; a
// key gives the tile's numbers and its north-west corner back. The result
// can be copied to the clipboard.

#include "basekit/DialogEx.h"
#include "layerhub/MapServer.h"
#include "win/String.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

struct TILE_COORD {
    long x = 0, y = 0;
    int tileLevel = 0;
    unsigned __int64 key = 0; // 0: the point has no tile of this source
    CString url;
};

class CDlgTileCoord : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 342;
    static constexpr UINT IDC_LAYER = 3431;
    static constexpr UINT IDC_LONGITUDE = 3432;
    static constexpr UINT IDC_LATITUDE = 3433;
    static constexpr UINT IDC_LEVEL = 3434;
    static constexpr UINT IDC_KEY = 3435;
    static constexpr UINT IDC_RESULT = 3436;
    static constexpr UINT IDC_TO_TILE = 3437;
    static constexpr UINT IDC_TO_POINT = 3438;
    static constexpr UINT IDC_COPY = 3439;

    explicit CDlgTileCoord(QWidget* parent = nullptr);

    // The tile of a point at a view level (the source's tile level may differ).
    static TILE_COORD PointToTile(const MAPSERVER& server, double lon, double lat, int level);
    // A key of the source back to its tile and the tile's north-west corner;
    // FALSE for a key of another source.
    static BOOL KeyToPoint(const MAPSERVER& server, unsigned __int64 key, TILE_COORD& tile, double& lon, double& lat);

    BOOL OnCommand(UINT id) override;
    CString GetResultText() const;

private:
    MAPSERVER_PTR SelectedLayer() const;
    void ToTile();
    void ToPoint();

    QComboBox* m_layer;
    QDoubleSpinBox* m_lon;
    QDoubleSpinBox* m_lat;
    QSpinBox* m_level;
    QLineEdit* m_key;
    QPlainTextEdit* m_result;
};

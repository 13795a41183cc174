#pragma once
// CDlgCacheInfo (dialog 287, "图层离线缓存信息"): what the tile cache holds
// for one layer: its name and tile count, the tiles per level 0 to 22, and
// where the tiles of the chosen level lie, on a flat map or a globe.

#include "basekit/DialogEx.h"
#include "layerhub/MapServer.h"

#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class CTileCoverageGlobe;

class CDlgCacheInfo : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 287;
    static constexpr UINT IDC_INFO = 1518;
    static constexpr UINT IDC_COVERAGE = 1305;
    static constexpr UINT IDC_3D = 1306;
    static constexpr UINT IDC_LEVELS = 1304;
    static constexpr int LEVELS = 23;
    static constexpr int FIRST_LEVEL = 4;

    explicit CDlgCacheInfo(QWidget* parent = nullptr);
    ~CDlgCacheInfo() override;

    // The level list's selection changed: its tiles are painted.
    void OnLevelChange();

    MAPSERVER_PTR m_pServer; // set by the opener before DoModal
    CString m_strInfo;
    std::array<std::vector<unsigned __int64>, LEVELS> m_levels;
    CTileCoverageGlobe* m_pCoverage;
    QListWidget* m_pList;
    QCheckBox* m_p3D;
    QLabel* m_pInfo;

protected:
    BOOL OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSize(int cx, int cy);
    int m_nListWidth = 0, m_nCheckWidth = 0, m_nCheckHeight = 0;
};

// Opens the dialog modally for a layer (the layer list's "缓存信息").
int ShowCacheInfo(QWidget* parent, MAPSERVER_PTR server);
